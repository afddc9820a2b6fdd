/*
 * Drives the collection browser with synthetic clicks, keys and triggered actions, then checks the
 * browse state, settings, menus and widget geometry that result. Input enters through the widgets,
 * and its effect is read back from the browse state, the app model or signals collected into local
 * lists. Changes to stored copies are prepared in the background, so a test that starts one waits
 * for it before reading the records again. The shelf tests share a harness that switches the view
 * mode first, while the filter bar's layout tests put a bar of their own on a bare page to control
 * its width.
 */
#include "app/browser/collection_alphabet_index.h"
#include "app/browser/collection_filter_bar.h"
#include "app/browser/collection_scroll_memory.h"
#include "app/browser/record_table_model.h"
#include "app/browser/shelf_grid.h"
#include "app/widgets/record_drag_drop.h"
#include "browser_harness.h"
#include "core/base/settings_store.h"
#include "core/library/library_document.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

struct ShelfHarness : test::BrowserHarness {
    // The base constructor has already built the browser in its stored mode, so the new mode is
    // written to the settings first and the refresh then makes the browser take it up.
    explicit ShelfHarness(int copies = 40)
        : BrowserHarness(copies)
    {
        app().settings().setValue(u"zq8.sleevebox.collectionViewMode"_s, u"shelf"_s);
        browser->refresh();
    }
    ShelfGrid &shelf() { return *browser->shelf(); }
    // Tile rectangles are in the coordinates of the whole scrolled content, while mouse events
    // need those of the viewport, so the scroll offset is taken off. A tile centred at y 900 with
    // the bar at 700 is clicked at y 200. The point falls outside the viewport when the tile is
    // scrolled out of view, so click only tiles that are on screen.
    QPoint tileCentre(const QUuid &id)
    {
        return shelf().tileRect(id).center() - QPoint(0, shelf().verticalScrollBar()->value());
    }
};

// Separators become "-", so an expected list also fixes where the groups of items are divided.
// Disabled actions are listed like enabled ones, and a submenu gives only its own title.
QStringList titles(const QMenu &menu)
{
    QStringList items;
    for (const QAction *action : menu.actions())
        items.append(action->isSeparator() ? u"-"_s : action->text());
    return items;
}

TEST(Shelf, ShowsLetterSectionsAndSearchGroups)
{
    ShelfHarness h;
    EXPECT_EQ(h.browser->viewMode(), u"shelf"_s);
    ASSERT_FALSE(h.shelf().groups().isEmpty());
    EXPECT_TRUE(h.shelf().groups().first().letterSection);
    EXPECT_FALSE(h.browser->shelfIndex()->isHidden());

    // A search replaces the letter sections with result groups, so the letter index has nothing to
    // jump to and must hide.
    h.search(u"blue"_s);
    ASSERT_FALSE(h.shelf().groups().isEmpty());
    for (const ShelfGrid::Group &group : h.shelf().groups()) {
        EXPECT_FALSE(group.letterSection);
        EXPECT_EQ(group.count, group.records.size());
    }
    EXPECT_TRUE(h.browser->shelfIndex()->isHidden());
}

TEST(Shelf, ClicksSelectExtendAndToggleInShownOrder)
{
    ShelfHarness h;
    const auto &shown = h.browse().filteredRecords();
    QTest::mouseClick(h.shelf().viewport(), Qt::LeftButton, {}, h.tileCentre(shown[1].id()));
    EXPECT_EQ(h.browse().selectedRecordIDs(), QSet<QUuid> { shown[1].id() });
    // Shift extends from the copy clicked last, so 1 to 3 takes in 2 as well. The range follows
    // the shown order, which is why the IDs come from the filtered records and not from the
    // library.
    QTest::mouseClick(h.shelf().viewport(), Qt::LeftButton, Qt::ShiftModifier, h.tileCentre(shown[3].id()));
    EXPECT_EQ(h.browse().selectedRecordIDs(), (QSet<QUuid> { shown[1].id(), shown[2].id(), shown[3].id() }));
    // Control takes copy 2 out of the middle and leaves 1 and 3, a selection with a gap that the
    // drag payload below has to keep.
    QTest::mouseClick(h.shelf().viewport(), Qt::LeftButton, Qt::ControlModifier, h.tileCentre(shown[2].id()));
    EXPECT_EQ(h.browse().selectedRecordIDs(), (QSet<QUuid> { shown[1].id(), shown[3].id() }));

    // Dragging a selected tile carries the whole selection in shown order; an
    // unselected one carries itself.
    EXPECT_EQ(recordDragPayload(h.app(), shown[3].id(), true).recordIDs, (QList<QUuid> { shown[1].id(), shown[3].id() }));
    EXPECT_EQ(recordDragPayload(h.app(), shown[5].id(), true).recordIDs, QList<QUuid> { shown[5].id() });
    EXPECT_EQ(recordDragPayload(h.app(), shown[5].id(), true).sessionID, h.app().recordDragSessionID());
}

TEST(Shelf, RevealScrollsTheTileToTheMiddleOnceAndJumpsScrollHeadersToTheTop)
{
    // With 400 copies the content is far taller than the viewport, so copy 320 can only be seen
    // after scrolling.
    ShelfHarness h(400);
    const QUuid target = h.browse().filteredRecords().at(320).id();
    ASSERT_TRUE(h.browse().openRecordInCollection(target));
    const int revealed = h.shelf().verticalScrollBar()->value();
    EXPECT_GT(revealed, 0);
    // The two pixels of tolerance absorb integer rounding: half of a 601 pixel viewport is 300,
    // and the centre of a tile of even height is rounded as well.
    EXPECT_NEAR(h.tileCentre(target).y(), h.shelf().viewport()->height() / 2, 2);
    // Going back to the top by hand stands for the user scrolling away. A refresh must not carry
    // out the same reveal a second time, so the bar has to stay at 0.
    h.shelf().verticalScrollBar()->setValue(0);
    h.browser->refresh();
    EXPECT_EQ(h.shelf().verticalScrollBar()->value(), 0);

    auto *button = h.browser->shelfIndex()->findChild<QAbstractButton *>(u"alphabet-jump-N"_s);
    ASSERT_NE(button, nullptr);
    // Taken before the click, because a letter jump may move the view but must leave the selection
    // alone. The bar is at 0 here, so a value above 0 afterwards can only come from the jump.
    const QSet<QUuid> selection = h.browse().selectedRecordIDs();
    button->click();
    EXPECT_GT(h.shelf().verticalScrollBar()->value(), 0);
    EXPECT_EQ(h.browse().selectedRecordIDs(), selection);
}

TEST(Shelf, DoubleClickOpensAndSpaceAsksForTheQuickViewOnce)
{
    ShelfHarness h;
    QList<QUuid> opened;
    // Each emission adds one inner list, so the outer size counts the requests and the inner lists
    // hold the copies asked for.
    QList<QList<QUuid>> quick;
    QObject::connect(h.browser.get(), &CollectionBrowser::openRecordRequested, [&](const QUuid &id) { opened.append(id); });
    QObject::connect(h.browser.get(), &CollectionBrowser::quickViewRequested, [&](const QList<QUuid> &ids) { quick.append(ids); });
    const QUuid first = h.browse().filteredRecords().first().id();
    // The plain click selects the copy, which is what Space acts on later. It must not open
    // anything, as the single entry expected in the opened list shows.
    QTest::mouseClick(h.shelf().viewport(), Qt::LeftButton, {}, h.tileCentre(first));
    QTest::mouseDClick(h.shelf().viewport(), Qt::LeftButton, {}, h.tileCentre(first));
    EXPECT_EQ(opened, QList<QUuid> { first });
    QTest::keyClick(&h.shelf(), Qt::Key_Space);
    // Space with Shift held is not a quick view request, so the number of requests stays at one.
    QTest::keyClick(&h.shelf(), Qt::Key_Space, Qt::ShiftModifier);
    ASSERT_EQ(quick.size(), 1);
    EXPECT_EQ(quick.first(), QList<QUuid> { first });
}

TEST(RecordActions, ItemsFollowTheCopiesAndTheRunningChange)
{
    test::BrowserHarness h;
    const QList<RecordItem> &records = h.app().records();
    // The IDs are copied out because the list they come from belongs to the model and changes when
    // a move is saved.
    const QUuid active = records[0].id();
    const QUuid stored = records[6].id();
    // The expected titles below depend on this copy being in storage, so the sample data is
    // checked before they are compared.
    ASSERT_EQ(records[6].storageStatus(), RecordStorageStatus::inStorage);
    std::unique_ptr<QMenu> one(h.browser->recordActionsMenu({ active }));
    EXPECT_EQ(titles(*one),
        (QStringList { u"Edit Record"_s, u"Find on Apple Music"_s, u"-"_s, u"Quick View"_s,
            u"List Selected Records for Sale"_s, u"Move to Storage"_s, u"Location"_s, u"Add to Smart Collection"_s,
            u"Add to Play Next"_s, u"-"_s, u"Delete Record"_s }));
    // With two copies the items for a single record drop out and the comparison comes in. One copy
    // is active and one stored, so both move directions are offered, and the delete item names the
    // number of copies.
    std::unique_ptr<QMenu> two(h.browser->recordActionsMenu({ active, stored }));
    EXPECT_EQ(titles(*two),
        (QStringList { u"Quick View"_s, u"Compare Your Copies"_s, u"List Selected Records for Sale"_s,
            u"Move to Storage"_s, u"Move to Active Records"_s, u"Location"_s, u"Add to Smart Collection"_s,
            u"Add to Play Next"_s, u"-"_s, u"Delete 2 Records"_s }));
    // Quick View steps through the chosen copies the list shows, in its order.
    QList<QList<QUuid>> quickViews;
    QObject::connect(h.browser.get(), &CollectionBrowser::quickViewRequested,
        [&](const QList<QUuid> &ids) { quickViews.append(ids); });
    two->findChild<QAction *>(u"record-action-quick-view"_s)->trigger();
    // The expected order is built by walking the shown list, since the order in which the menu was
    // given its IDs need not match it.
    QList<QUuid> shown;
    for (const RecordItem &record : h.browse().filteredRecords()) {
        if (record.id() == active || record.id() == stored)
            shown.append(record.id());
    }
    EXPECT_EQ(quickViews, QList<QList<QUuid>> { shown });
    // An ID that no record has yields a menu without any actions, not a null pointer, so callers
    // can check for emptiness.
    std::unique_ptr<QMenu> gone(h.browser->recordActionsMenu({ test::sampleID(999) }));
    EXPECT_TRUE(gone->actions().isEmpty());

    QList<QUuid> opened;
    QObject::connect(h.browser.get(), &CollectionBrowser::openRecordRequested, [&](const QUuid &id) { opened.append(id); });
    one->actions().first()->trigger();
    EXPECT_EQ(opened, QList<QUuid> { active });

    // Moving through the menu starts one change; while it is prepared the
    // changing items are disabled and "Edit Record" stays usable.
    one->findChild<QAction *>(u"record-action-move-to-storage"_s)->trigger();
    ASSERT_TRUE(h.app().isPreparingRecordChange());
    std::unique_ptr<QMenu> busy(h.browser->recordActionsMenu({ active }));
    EXPECT_TRUE(busy->actions().first()->isEnabled());
    // Comparing changes nothing in the library, so it stays usable during a running change, while
    // deleting has to wait.
    std::unique_ptr<QMenu> busyTwo(h.browser->recordActionsMenu({ active, stored }));
    EXPECT_TRUE(busyTwo->findChild<QAction *>(u"record-action-compare"_s)->isEnabled());
    EXPECT_FALSE(busy->findChild<QAction *>(u"record-action-delete"_s)->isEnabled());
    // The trigger only starts the move. The new storage status can be read once the prepared
    // change has been applied.
    h.model.waitForChange();
    EXPECT_EQ(h.app().records()[0].storageStatus(), RecordStorageStatus::inStorage);
}

TEST(StorageDrop, MovesTheDroppedCopiesOfThisRunAndRefusesOthers)
{
    test::BrowserHarness h;
    QWidget activeRow;
    QWidget allRow;
    // The target sets up the row it is given, including its tooltip and whether it accepts drops.
    StorageDropTarget toActive(h.app(), CollectionStorageFilter::active, &activeRow);
    // "All" is no storage state a copy could be moved to, so this row must neither accept drops
    // nor show a hint.
    StorageDropTarget toAll(h.app(), CollectionStorageFilter::all, &allRow);
    EXPECT_EQ(activeRow.toolTip(), u"Move records to Active Records"_s);
    EXPECT_FALSE(allRow.acceptDrops());
    EXPECT_TRUE(allRow.toolTip().isEmpty());

    const QUuid a = h.app().records()[6].id();
    const QUuid b = h.app().records()[13].id();
    // The record ID is a real one and only the session ID is new, so the refusal comes from the
    // session and not from an unknown copy.
    std::unique_ptr<QMimeData> foreign(makeRecordDragMimeData({ QUuid::createUuid(), { a } }));
    EXPECT_FALSE(toActive.drop(foreign.get()));
    QMimeData broken;
    // This is well-formed JSON with a session ID but without a list of records.
    broken.setData(RecordDragPayload::mimeType, R"({"sessionID":"5C3F2E0A-1B2C-4D5E-8F90-A1B2C3D4E5F6"})");
    EXPECT_FALSE(toActive.drop(&broken));
    // The same payload is refused by one target and taken by the other further down, so the target
    // alone makes the difference.
    std::unique_ptr<QMimeData> ours(makeRecordDragMimeData({ h.app().recordDragSessionID(), { a, b } }));
    EXPECT_FALSE(toAll.drop(ours.get()));
    // Checked after all the refusals, to show that none of them started a change before returning
    // false.
    EXPECT_FALSE(h.app().isPreparingRecordChange());

    ASSERT_TRUE(toActive.drop(ours.get()));
    h.model.waitForChange();
    for (const RecordItem &record : h.app().records()) {
        if (record.id() == a || record.id() == b) {
            EXPECT_EQ(record.storageStatus(), RecordStorageStatus::active);
        }
    }
}

TEST(CollectionScrollMemory, KeepsPositionsPerCollectionAndClaimsEachRequestOnce)
{
    CollectionScrollMemory memory;
    memory.remember({ 0, 120 }, u"scope.Storage"_s, u"table"_s);
    memory.remember({ 0, 30 }, u"scope.Storage"_s, u"shelf"_s);
    // This scope's name begins with the other's whole name. It must survive the removal below,
    // which therefore has to match the full scope and not a prefix.
    memory.remember({ 0, 77 }, u"scope.StorageX"_s, u"table"_s);
    // A position that is not a number is ignored and does not overwrite the earlier one, so 120 is
    // still there afterwards.
    memory.remember({ 0, std::nan("") }, u"scope.Storage"_s, u"table"_s);
    EXPECT_EQ(memory.position(u"scope.Storage"_s, u"table"_s), QPointF(0, 120));
    // Removing a scope drops its positions for both view modes at once.
    memory.remove(u"scope.Storage"_s);
    EXPECT_EQ(memory.position(u"scope.Storage"_s, u"table"_s), std::nullopt);
    EXPECT_EQ(memory.position(u"scope.Storage"_s, u"shelf"_s), std::nullopt);
    EXPECT_EQ(memory.position(u"scope.StorageX"_s, u"table"_s), QPointF(0, 77));

    const SystemNavigation request = SystemNavigation::toRecord(test::sampleID(1));
    memory.remember({ 0, 5 }, u"reveal"_s, u"table"_s);
    // The first claim succeeds and also forgets the position remembered for that scope and mode,
    // so an old offset cannot compete with the reveal. The same request is then used up, even when
    // another view mode asks for it.
    EXPECT_TRUE(memory.claimNavigation(request, u"reveal"_s, u"table"_s));
    EXPECT_EQ(memory.position(u"reveal"_s, u"table"_s), std::nullopt);
    EXPECT_FALSE(memory.claimNavigation(request, u"reveal"_s, u"shelf"_s));
}

TEST(FilterBar, MenusWriteTheBrowseStateAndTheCountFollows)
{
    test::BrowserHarness h;
    auto *format = h.browser->findChild<QComboBox *>(u"collection-filter-format"_s);
    ASSERT_NE(format, nullptr);
    // Emits the signal that a user's choice would send, without opening the list. The combo box's
    // own current index is not changed by this.
    format->activated(format->findText(u"CD"_s));
    EXPECT_EQ(h.browse().formatFilter(), CollectionFormatFilter::cd);
    auto *count = h.browser->findChild<QLabel *>(u"collection-filter-count"_s);
    // The total stays at the harness's 40 copies while the first number follows the filter.
    EXPECT_EQ(count->text(), u"Showing %1 of 40"_s.arg(h.browse().filteredRecords().size()));
    auto *clear = h.browser->findChild<QAbstractButton *>(u"collection-clear-filters"_s);
    EXPECT_TRUE(clear->isEnabled());
    clear->click();
    EXPECT_EQ(h.browse().formatFilter(), CollectionFormatFilter::all);
    EXPECT_FALSE(clear->isEnabled());

    auto *direction = h.browser->findChild<QAbstractButton *>(u"collection-sort-direction"_s);
    // The tooltip names what a click will do, so it reads "descending" while the order is still
    // ascending.
    EXPECT_EQ(direction->toolTip(), u"Sort descending"_s);
    direction->click();
    EXPECT_FALSE(h.browse().sortAscending());

    auto *group = h.browser->findChild<QAbstractButton *>(u"group-by-letter"_s);
    h.browse().setSortAscending(true);
    ASSERT_TRUE(group->isChecked());
    group->click();
    EXPECT_FALSE(h.browser->tableModel()->hasSections());
    EXPECT_FALSE(h.app().settings().value(u"zq8.sleevebox.artistAlphabet.scope.Active Records"_s).toBool());
    // Grouping is stored per scope. Switching it off for the active records leaves this scope
    // grouped, and the button has to follow the scope shown.
    h.browse().selectStorageScope(CollectionStorageFilter::inStorage);
    EXPECT_TRUE(group->isChecked());

    h.browser->findChild<QAbstractButton *>(u"collection-view-shelf"_s)->click();
    EXPECT_EQ(h.app().settings().value(u"zq8.sleevebox.collectionViewMode"_s).toString(), u"shelf"_s);
    EXPECT_EQ(h.browser->viewMode(), u"shelf"_s);
}


// Sizes given to the bar and to its cells.
struct Resizes : QObject {
    // Set this before installing the filter. While it is null, the parent test would match each
    // object that has no parent.
    QWidget *bar = nullptr;
    QMap<QObject *, QList<QSize>> sizes;
    // Installed on the application, so it sees the events of all widgets and keeps only the
    // resizes of the bar and its direct children. Returning false passes each event on, so the
    // layout runs as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && (watched == bar || watched->parent() == bar))
            sizes[watched].append(static_cast<QResizeEvent *>(event)->size());
        return false;
    }
};

// A bar shown the first time takes the columns of the width it is given at
// once: it and its cells get one size each, the cells four to a row at a
// window's width and two in a narrow one, and they follow a later width.
TEST(FilterBar, TheFirstShowLaysTheCellsOutOnceAtTheColumnsOfTheWidthGiven)
{
    test::BrowserHarness h(3);
    const struct {
        int width;
        int otherWidth;
        // The switch between two and four columns lies between 647 and 648, so the middle cases
        // test both sides of it. In each case the second width falls on the other side of the
        // switch from the first.
        bool fourColumns;
    } cases[] = { { 1276, 600, true }, { 648, 647, true }, { 647, 648, false }, { 600, 1276, false } };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        QWidget page;
        auto *stack = new QVBoxLayout(&page);
        // Without margins the bar gets the page's full width, so the widths in the table apply to
        // the bar itself.
        stack->setContentsMargins(0, 0, 0, 0);
        auto *bar = new CollectionFilterBar(h.app(), &page);
        stack->addWidget(bar);
        // This stretching widget takes the spare height. Otherwise the bar would be given it, and
        // its height could not be compared with the one it asks for.
        stack->addWidget(new QWidget(&page), 1);
        page.resize(c.width, 700);
        Resizes resizes;
        resizes.bar = bar;
        // Has to be in place before the page is shown, because the first layout happens during the
        // show.
        qApp->installEventFilter(&resizes);
        page.show();
        QCoreApplication::processEvents();
        // The second pass handles events that were posted while the first one ran.
        QCoreApplication::processEvents();
        qApp->removeEventFilter(&resizes);
        for (auto size = resizes.sizes.cbegin(); size != resizes.sizes.cend(); ++size)
            EXPECT_EQ(size->size(), 1) << size.key()->metaObject()->className() << " " << size->size();
        // Each menu sits in a cell of the bar, so the parent's y tells which row it is in.
        const auto rowOf = [bar](const QString &name) {
            return bar->findChild<QWidget *>(name)->parentWidget()->y();
        };
        // Sort shares the format menu's row only with four columns and wraps to a later row with
        // two. Location is beside format in both layouts.
        EXPECT_EQ(rowOf(u"collection-filter-sort"_s) == rowOf(u"collection-filter-format"_s), c.fourColumns);
        EXPECT_EQ(rowOf(u"collection-filter-location"_s), rowOf(u"collection-filter-format"_s));
        EXPECT_EQ(bar->height(), bar->heightForWidth(bar->width()));

        page.resize(c.otherWidth, 700);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(rowOf(u"collection-filter-sort"_s) == rowOf(u"collection-filter-format"_s), !c.fourColumns);
        EXPECT_EQ(bar->height(), bar->heightForWidth(bar->width()));
    }
}

// A bar shown makes no menu's pop-up list before that menu opens, and each
// menu asks for the room of a short text with an icon, whatever its items.
TEST(FilterBar, MenusMakeTheirListsOnlyWhenOpenedAndAskForTheRoomOfAnIcon)
{
    test::BrowserHarness h(3);
    QWidget page;
    auto *stack = new QVBoxLayout(&page);
    auto *bar = new CollectionFilterBar(h.app(), &page);
    stack->addWidget(bar);
    page.resize(1276, 700);
    page.show();
    QCoreApplication::processEvents();
    const QList<QComboBox *> menus = bar->findChildren<QComboBox *>();
    ASSERT_EQ(menus.size(), 7);
    // Must come before anything asks a menu for its view, since QComboBox creates the list on the
    // first such call.
    EXPECT_TRUE(bar->findChildren<QAbstractItemView *>().isEmpty());
    QComboBox reference(&page);
    reference.setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The text is longer than the bar's own choices, so equal size hints show that the items do
    // not affect the width.
    reference.addItem(u"A much longer choice than any of the bar's"_s);
    reference.show();
    for (QComboBox *menu : menus) {
        SCOPED_TRACE(menu->objectName().toStdString());
        EXPECT_EQ(menu->sizeHint(), reference.sizeHint());
        EXPECT_EQ(menu->minimumSizeHint(), reference.minimumSizeHint());
    }
    auto *location = bar->findChild<QComboBox *>(u"collection-filter-location"_s);
    location->showPopup();
    EXPECT_TRUE(location->view()->isVisible());
    location->hidePopup();
}

} // namespace
} // namespace sleevebox

// The tag menu is offered while some copy has a tag, and follows the library
// when a first tag comes or the last one goes.
TEST(FilterBar, TheTagMenuIsOfferedWhileSomeCopyHasATag)
{
    test::BrowserHarness h;
    auto *tags = h.browser->findChild<QAbstractButton *>(u"collection-filter-tags"_s);
    ASSERT_NE(tags, nullptr);
    const QList<RecordItem> untagged = h.app().records();
    ASSERT_TRUE(std::all_of(untagged.cbegin(), untagged.cend(), [](const RecordItem &r) { return r.tags().isEmpty(); }));
    EXPECT_FALSE(tags->isEnabled());

    // Works on a copy of the list, so the untagged records stay as they are for the other steps.
    const auto withTagAt = [&](qsizetype place) {
        QList<RecordItem> records = untagged;
        records[place].setTags({ u"Signed"_s });
        return records;
    };
    // The tag is put on the last, the first and a middle copy, so looking at one end of the list
    // is not enough. Going from place 0 to place 7 moves the tag while the menu stays offered.
    const struct {
        QList<RecordItem> records;
        bool offered;
    } steps[] = { { withTagAt(untagged.size() - 1), true }, { untagged, false }, { withTagAt(0), true },
        { withTagAt(7), true }, { untagged, false } };
    for (const auto &step : steps) {
        h.app().setRecords(step.records);
        QCoreApplication::processEvents();
        EXPECT_EQ(tags->isEnabled(), step.offered);
    }
}
