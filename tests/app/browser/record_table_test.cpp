/*
 * Drives the collection browser's table in a harness window and checks rows, header, selection,
 * scrolling and pixels against a reference: the browse state's own list, a model or view made
 * afresh, or the style's own drawing. Changes go in through the browse state, the library, the
 * settings or simulated clicks; events are then run where the table answers later. Lists of 4500
 * copies are made on the thread pool, so those tests spin until the list is ready before they read
 * the result. The paint tests count paint events, item panels or delegate calls, which tells a
 * picture copied from an earlier paint from one drawn again.
 */
#include "app/backup/backup_actions.h"
#include "app/browser/collection_alphabet_index.h"
#include "app/browser/collection_filter_bar.h"
#include "app/browser/collection_table_columns.h"
#include "app/browser/record_table_model.h"
#include "app/browser/record_table_view.h"
#include "app/widgets/empty_state_panel.h"
#include "app/model/app_model_edits_support.h"
#include "browser_harness.h"
#include "core/backup/collection_backup.h"
#include "core/backup/collection_backup_format.h"
#include "core/base/settings_store.h"
#include "core/library/smart_collection.h"
#include "core/model/record_item_samples.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStyledItemDelegate>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

// Copies in row order. Section headings give no id and are left out, so the result can be compared
// with shownIDs() whether the list is grouped or not.
QList<QUuid> rowIDs(const RecordTableModel &model)
{
    QList<QUuid> ids;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (const auto id = model.recordIDAt(row))
            ids.append(*id);
    }
    return ids;
}

// The reference for rowIDs(): the browse state's filtered copies in their order, so an equal list
// proves both the same copies and the same order.
QList<QUuid> shownIDs(const BrowseState &browse)
{
    QList<QUuid> ids;
    for (const RecordItem &record : browse.filteredRecords())
        ids.append(record.id());
    return ids;
}

// Takes the logical column, so it still hits the right one after columns were moved. The click
// lands in the middle of the section, away from the edges where a press would start a resize, and
// goes to the viewport, where a scroll area receives its mouse events. The column has to be
// showing: a hidden one has no width to click on.
void clickHeader(RecordTableView &table, RecordTableColumn::Id column)
{
    QHeaderView *header = table.horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
}

TEST(RecordTable, PassesTheModelTesterWithAndWithoutSections)
{
    test::BrowserHarness h;
    RecordTableModel *model = h.browser->tableModel();
    // Attached before the sort changes, so it also checks the signals the model sends while its
    // heading rows go away. In Fatal mode a broken model rule ends the run at once instead of
    // being logged.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(model->hasSections());
    // Every section starts with a header row that holds no copy.
    EXPECT_TRUE(model->isSectionHeader(0));
    EXPECT_EQ(model->recordIDAt(0), std::nullopt);
    EXPECT_EQ(rowIDs(*model), shownIDs(h.browse()));
    h.browse().setCollectionSort(CollectionSort::title);
    EXPECT_FALSE(model->hasSections());
    // Without sections there are no heading rows, so the row count is exactly the number of
    // copies.
    EXPECT_EQ(model->rowCount(), h.browse().filteredRecords().size());
}

// The sort is kept in the browse state and the header only reflects it: the first click on a
// column sorts by it ascending, a second click on the same column turns the order round, and rows
// and indicator are read after both.
TEST(RecordTable, HeaderClickWritesTheModelSortAndTheOrderFollows)
{
    test::BrowserHarness h;
    RecordTableView &table = *h.browser->table();
    clickHeader(table, RecordTableColumn::value);
    EXPECT_EQ(h.browse().collectionSort(), CollectionSort::value);
    EXPECT_TRUE(h.browse().sortAscending());
    EXPECT_EQ(rowIDs(*h.browser->tableModel()), shownIDs(h.browse()));
    EXPECT_EQ(table.horizontalHeader()->sortIndicatorSection(), int(RecordTableColumn::value));

    clickHeader(table, RecordTableColumn::value);
    EXPECT_FALSE(h.browse().sortAscending());
    EXPECT_EQ(rowIDs(*h.browser->tableModel()), shownIDs(h.browse()));
    EXPECT_EQ(table.horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);

    // "Paid" has no sort field: nothing changes.
    CollectionTableColumns::write(h.app().settings(), CollectionTableColumns::preferenceKey(h.browse()),
        { {}, { { u"paid"_s, TableColumnLayout::Visibility::visible } }, {} });
    // The layout was written straight to the settings, past the column menu, so the signal is sent
    // by hand to make the table read it. Until then "Paid" is hidden, as it is by default, and the
    // click below would have nothing to hit.
    Q_EMIT h.browser->filterBar()->preferencesChanged();
    clickHeader(table, RecordTableColumn::paid);
    EXPECT_EQ(h.browse().collectionSort(), CollectionSort::value);
    EXPECT_FALSE(h.browse().sortAscending());
    EXPECT_EQ(table.horizontalHeader()->sortIndicatorSection(), int(RecordTableColumn::value));

    // A sort without a column shows no indicator; rows keep the model's order.
    h.browse().setCollectionSort(CollectionSort::year);
    // Qt gives -1 when no section carries the indicator.
    EXPECT_EQ(table.horizontalHeader()->sortIndicatorSection(), -1);
    EXPECT_EQ(rowIDs(*h.browser->tableModel()), shownIDs(h.browse()));
}

TEST(RecordTable, SearchShowsTheMatchColumnAndDropsLetterSections)
{
    test::BrowserHarness h;
    QHeaderView *header = h.browser->table()->horizontalHeader();
    ASSERT_TRUE(h.browser->tableModel()->hasSections());
    EXPECT_TRUE(header->isSectionHidden(RecordTableColumn::searchMatch));
    EXPECT_FALSE(h.browser->tableIndex()->isHidden());

    h.search(u"blue"_s);
    EXPECT_FALSE(h.browser->tableModel()->hasSections());
    EXPECT_TRUE(h.browser->tableIndex()->isHidden());
    EXPECT_FALSE(header->isSectionHidden(RecordTableColumn::searchMatch));
    ASSERT_GT(h.browser->tableModel()->rowCount(), 0);
    // The comparison is case-sensitive: the query was typed as "blue", so a cell that merely
    // repeated it would not pass. The text has to come from the copy.
    EXPECT_TRUE(h.browser->tableModel()->index(0, RecordTableColumn::searchMatch).data().toString().contains(u"Blue"_s));

    h.search(QString());
    EXPECT_TRUE(header->isSectionHidden(RecordTableColumn::searchMatch));
    EXPECT_TRUE(h.browser->tableModel()->hasSections());
    // Forcing the column never touched the stored layout.
    EXPECT_FALSE(h.app().settings().contains(CollectionTableColumns::preferenceKey(h.browse())));
}

// A list that shows the "Match" column, or stops showing it, paints the table
// once, with the column as it ends up: not again from that column on when the
// view's own turn follows the column's change. Typed, or saved in a smart
// collection chosen and left again.
TEST(RecordTable, TheMatchColumnComingOrGoingPaintsTheTableOnce)
{
    // One change of the shown list; searching tells whether the "Match" column has to be showing
    // once it is done. The steps run in order on one window, each starting from the state the one
    // before left.
    struct Step {
        const char *name;
        std::function<void(BrowseState &)> change;
        bool searching;
    };
    const SmartCollection blue { samples::uuid(900), u"Blue ones"_s,
        SmartCollectionQuery(u"blue"_s, CollectionFormatFilter::all, CollectionValueFilter::all,
            CollectionCopyFilter::all, CollectionCoverFilter::all, QString(), {}, CollectionSort::title, true) };
    // The third step holds the collection by reference, so the collection is declared before this
    // list and outlives it.
    const QList<Step> steps {
        { "search typed", [](BrowseState &browse) { browse.setSearchText(u"blue"_s); }, true },
        { "search cleared", [](BrowseState &browse) { browse.setSearchText(QString()); }, false },
        { "collection chosen", [&](BrowseState &browse) { browse.selectSmartCollection(blue); }, true },
        { "collection left",
            [](BrowseState &browse) { browse.selectStorageScope(CollectionStorageFilter::active); }, false },
    };
    test::BrowserHarness h;
    h.app().setSmartCollections({ blue });
    RecordTableView *table = h.browser->table();
    QHeaderView *header = table->horizontalHeader();
    // Counts the paint events that reach the viewport and returns false, so the view still gets
    // them and paints as usual.
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Paints still queued from opening the window or from the step before are let through
        // first; otherwise they would be counted against this step.
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
        Paints paints;
        table->viewport()->installEventFilter(&paints);
        step.change(h.browse());
        // The search and the shown list can become ready at different moments, so both are waited
        // for before the column and rows are checked.
        ASSERT_TRUE(test::spinUntil([&] { return h.browse().isSearchReady() && h.browse().isShownListReady(); }));
        // The filter stays on for a few more turns of the event loop, so a second paint posted
        // late would be counted and fail the test.
        for (int pass = 0; pass < 5; ++pass)
            QCoreApplication::processEvents();
        table->viewport()->removeEventFilter(&paints);
        EXPECT_EQ(header->isSectionHidden(RecordTableColumn::searchMatch), !step.searching);
        EXPECT_EQ(rowIDs(*h.browser->tableModel()), shownIDs(h.browse()));
        EXPECT_EQ(paints.count, 1);
    }
}

// While a search or a new order is made on the pool, the table shows the last
// list as it was (its letter sections and index, no "Match" column), and
// changes once, when the list lands.
TEST(RecordTable, ChangesOnceWhenAListMadeOnThePoolLands)
{
    // A change that takes the list to the pool; searching tells whether the "Match" column has to
    // show after the list has landed. Both changes also drop the letter sections, which makes the
    // moment of the change visible.
    struct Case {
        const char *name;
        std::function<void(BrowseState &)> change;
        bool searching;
    };
    const QList<Case> cases {
        { "search", [](BrowseState &browse) { browse.setSearchText(u"blue"_s); }, true },
        { "order", [](BrowseState &browse) { browse.setCollectionSort(CollectionSort::title); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, so both start from a grouped list with no search. 4500
        // copies are over the 4,000 from which lists are made on the pool.
        test::BrowserHarness h(4500);
        h.browse().setStorageFilter(CollectionStorageFilter::all);
        // The index and the list's map to it, made on the pool, are in.
        int quiet = 0;
        // Wants three checks in a row with nothing going on, since the result of one finished job
        // may start the next. Any busy check sets the count back: idle, idle, busy, idle counts 1,
        // 2, 0, 1 and goes on waiting.
        ASSERT_TRUE(test::spinUntil([&] {
            quiet = h.browse().isShownListReady() && h.browse().currentSearchIndex()
                    && QThreadPool::globalInstance()->activeThreadCount() == 0
                ? quiet + 1
                : 0;
            return quiet >= 3;
        }));
        RecordTableModel &model = *h.browser->tableModel();
        QHeaderView *header = h.browser->table()->horizontalHeader();
        ASSERT_TRUE(model.hasSections());
        const int rows = model.rowCount();
        // Made after the window has settled, so it records only the resets caused by the change
        // below.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

        c.change(h.browse());
        // Has to hold for the checks that follow to mean anything: if the list were made at once,
        // there would be no time in which the last one stays.
        ASSERT_FALSE(h.browse().isShownListReady());
        EXPECT_TRUE(model.hasSections());
        EXPECT_EQ(model.rowCount(), rows);
        EXPECT_FALSE(h.browser->tableIndex()->isHidden());
        EXPECT_TRUE(header->isSectionHidden(RecordTableColumn::searchMatch));
        // No reset yet, and exactly one after the list has landed: a table that first dropped its
        // sections and then took the new rows would count two.
        EXPECT_EQ(resets.size(), 0);

        ASSERT_TRUE(test::spinUntil([&] { return h.browse().isShownListReady(); }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(model.hasSections());
        EXPECT_TRUE(h.browser->tableIndex()->isHidden());
        EXPECT_EQ(header->isSectionHidden(RecordTableColumn::searchMatch), !c.searching);
        EXPECT_EQ(rowIDs(model), shownIDs(h.browse()));
        // The reset that brought the new rows also dropped the sections; there was none before it
        // and none after.
        EXPECT_EQ(resets.size(), 1);
    }
}

// A letter typed while its finds are made on the pool: the bar shows the new
// query at once (a smart collection's update button), the table keeps its
// rows and selection, and when the finds land it shows them with the
// selected copy selected and current.
TEST(RecordTable, ASearchMadeOnThePoolShowsItsFindsAndTheSelectionWhenTheyLand)
{
    test::BrowserHarness h(4500);
    // Its query is empty and sorts by artist, so choosing it lists the whole library. The update
    // button stays hidden as long as the browse state matches the stored query, and shows as soon
    // as a text is typed.
    const SmartCollection every { samples::uuid(901), u"Every copy"_s,
        SmartCollectionQuery(QString(), CollectionFormatFilter::all, CollectionValueFilter::all,
            CollectionCopyFilter::all, CollectionCoverFilter::all, QString(), {}, CollectionSort::artist, true) };
    h.app().setSmartCollections({ every });
    h.browse().selectSmartCollection(every);
    // Same wait as in the test above: three idle checks in a row. It returns what spinUntil()
    // returns, so the callers can assert that the wait did not run out.
    const auto settled = [&] {
        int quiet = 0;
        return test::spinUntil([&] {
            quiet = h.browse().isShownListReady() && h.browse().currentSearchIndex()
                    && QThreadPool::globalInstance()->activeThreadCount() == 0
                ? quiet + 1
                : 0;
            return quiet >= 3;
        });
    };
    ASSERT_TRUE(settled());
    // A copy the search below finds, selected with the search cleared.
    h.browse().setSearchText(u"blue"_s);
    ASSERT_TRUE(settled());
    ASSERT_FALSE(h.browse().filteredRecords().isEmpty());
    // Taken from the finds of "blue", so the shorter "blu" typed later has to find this copy too,
    // and it has a row in both lists.
    const QUuid chosen = h.browse().filteredRecords().last().id();
    h.browse().setSearchText(QString());
    ASSERT_TRUE(settled());
    h.browse().setSelectedRecordIDs({ chosen });
    h.browse().setSelectedRecordID(chosen);
    QCoreApplication::processEvents();

    RecordTableView &table = *h.browser->table();
    const RecordTableModel &model = *h.browser->tableModel();
    auto *update = h.browser->findChild<QAbstractButton *>(u"collection-update-smart-collection"_s);
    ASSERT_NE(update, nullptr);
    EXPECT_TRUE(update->isHidden());
    const QList<QUuid> before = rowIDs(model);
    // Row numbers rather than ids, so that a selection left on its old row while the copies moved
    // under it is noticed.
    const auto selectedRows = [&] {
        QList<int> rows;
        for (const QModelIndex &index : table.selectionModel()->selectedRows())
            rows.append(index.row());
        return rows;
    };
    const QList<int> selectedBefore = selectedRows();
    // The copy's row now, with the whole library listed. The row is looked up again after the
    // finds land, where the same copy can stand elsewhere.
    ASSERT_EQ(selectedBefore, QList<int> { model.rowOf(chosen) });

    h.browse().setSearchText(u"blu"_s);
    // The finds are still being made here: the button already answers the typed text, while rows
    // and selected rows are those of the last list.
    ASSERT_FALSE(h.browse().isShownListReady());
    EXPECT_FALSE(update->isHidden());
    EXPECT_EQ(rowIDs(model), before);
    EXPECT_EQ(selectedRows(), selectedBefore);

    ASSERT_TRUE(test::spinUntil([&] { return h.browse().isShownListReady(); }));
    QCoreApplication::processEvents();
    // Guards the comparison below: if the list had not changed, equal ids would say nothing about
    // the finds having landed.
    EXPECT_NE(rowIDs(model), before);
    EXPECT_EQ(rowIDs(model), shownIDs(h.browse()));
    ASSERT_GE(model.rowOf(chosen), 0);
    EXPECT_EQ(selectedRows(), QList<int> { model.rowOf(chosen) });
    // The current index is checked besides the selection, because Qt keeps the two apart and
    // keyboard moves start from the current one.
    EXPECT_EQ(table.selectionModel()->currentIndex().row(), model.rowOf(chosen));
    EXPECT_FALSE(update->isHidden());
    EXPECT_EQ(h.browser->findChild<QLabel *>(u"collection-filter-count"_s)->text(),
        u"Showing %1 of 4500"_s.arg(h.browse().filteredRecords().size()));
}

TEST(RecordTable, SwitchingScopeAndBackRestoresTheScrollPosition)
{
    test::BrowserHarness h(400);
    QScrollBar *bar = h.browser->table()->verticalScrollBar();
    // The bar clamps values above its maximum, so without this room the 900 set below would not be
    // read back as 900.
    ASSERT_GT(bar->maximum(), 900);
    bar->setValue(900);
    h.browse().selectStorageScope(CollectionStorageFilter::inStorage);
    // A scope shown for the first time starts at the top and does not take over the other scope's
    // 900.
    EXPECT_EQ(bar->value(), 0);
    bar->setValue(40);
    h.browse().selectStorageScope(CollectionStorageFilter::active);
    EXPECT_EQ(bar->value(), 900);
    h.browse().selectStorageScope(CollectionStorageFilter::inStorage);
    EXPECT_EQ(bar->value(), 40);

    // Table to shelf and back keeps each mode's own place.
    h.browse().selectStorageScope(CollectionStorageFilter::active);
    // The mode changes in the settings and refresh() applies it. The table is left at 900 and the
    // shelf is shown in between, so the 900 read at the end has survived the trip.
    h.app().settings().setValue(u"zq8.sleevebox.collectionViewMode"_s, u"shelf"_s);
    h.browser->refresh();
    h.app().settings().setValue(u"zq8.sleevebox.collectionViewMode"_s, u"table"_s);
    h.browser->refresh();
    EXPECT_EQ(bar->value(), 900);
}

TEST(RecordTable, ARevealRequestScrollsTheCopyIntoViewOnce)
{
    test::BrowserHarness h(400);
    RecordTableView &table = *h.browser->table();
    const QUuid target = h.browse().filteredRecords().at(300).id();
    // Copy 300 of 400 is far below the first page, so it cannot be in view without scrolling. The
    // call both selects the copy and asks for it to be revealed.
    ASSERT_TRUE(h.browse().openRecordInCollection(target));
    const int revealed = table.verticalScrollBar()->value();
    EXPECT_GT(revealed, 0);
    // The bar has to stand exactly where the table itself says a reveal of this copy belongs, not
    // just somewhere that happens to show it.
    EXPECT_EQ(std::optional(revealed), table.revealOffset(target));
    const int row = h.browser->tableModel()->rowOf(target);
    // The top edge of the row lies inside the viewport: 0 is its first pixel line and height() is
    // already below it.
    EXPECT_GE(table.rowViewportPosition(row), 0);
    EXPECT_LT(table.rowViewportPosition(row), table.viewport()->height());
    EXPECT_TRUE(h.browse().selectedRecordIDs().contains(target));

    // The same request delivered again (any redraw) does not scroll again.
    table.verticalScrollBar()->setValue(0);
    // The bar was moved to 0 by hand, as a user would scroll away. Setting the sort and refreshing
    // redraw the list while the old request is still there, and the 0 has to remain.
    h.browse().setCollectionSort(CollectionSort::artist);
    h.browser->refresh();
    EXPECT_EQ(table.verticalScrollBar()->value(), 0);
}

TEST(RecordTable, AlphabetJumpPublishesARevealOfTheSectionsFirstCopyAndKeepsTheSelection)
{
    test::BrowserHarness h(400);
    // Any copy would do. The jump has to leave this selection alone, which tells it from opening a
    // copy, where the copy becomes selected.
    const QSet<QUuid> selection { test::sampleID(3) };
    h.browse().setSelectedRecordIDs(selection);
    auto *button = h.browser->tableIndex()->findChild<QAbstractButton *>(u"alphabet-jump-W"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->toolTip().startsWith(u"W: "_s));
    button->click();
    ASSERT_TRUE(h.browse().collectionNavigation());
    // The jump goes through the browse state: the button publishes a navigation that names the
    // section's first copy, and the table answers by scrolling.
    const QUuid first = *h.browse().collectionNavigation()->recordID;
    EXPECT_EQ(h.browse().selectedRecordIDs(), selection);
    RecordTableView &table = *h.browser->table();
    // The section's heading row comes to the top with its first copy.
    EXPECT_EQ(table.rowViewportPosition(h.browser->tableModel()->rowOf(first) - 1), 0);
}

// Each button an A-Z index shows, in layout order: its name, text, tip and
// spoken name, and the section id a click on it asks for.
QStringList indexButtons(CollectionAlphabetIndex &index)
{
    QStringList shown;
    QUuid asked;
    QObject::connect(&index, &CollectionAlphabetIndex::jump, &index, [&](const QUuid &id) { asked = id; });
    QLayout *row = index.widget()->layout();
    for (int i = 0; i < row->count(); ++i) {
        auto *button = qobject_cast<QAbstractButton *>(row->itemAt(i)->widget());
        // Buttons that are hidden stay in the layout, so they are skipped: only what the user can
        // see is compared.
        if (!button || button->isHidden())
            continue;
        // Reset before the click, so a button that asks for nothing gives a null id here and not
        // the id of the button before it.
        asked = QUuid();
        button->click();
        shown.append(QStringList { button->objectName(), button->text(), button->toolTip(), button->accessibleName(),
            asked.toString() }
                .join(u'|'));
    }
    return shown;
}

TEST(RecordTable, AlphabetIndexFollowingChangedSectionsShowsWhatAFreshIndexShows)
{
    // The copies differ just in id and artist, so the letter sections depend on nothing else.
    const auto copy = [](int n, const QString &artist) {
        RecordItem::Init fields = samples::init();
        fields.id = test::sampleID(n);
        fields.artist = artist;
        return RecordItem(fields);
    };
    const QList<RecordItem> start { copy(1, u"Abba"_s), copy(2, u"Björk"_s), copy(3, u"Miles Davis"_s) };
    // Whole libraries, given one after another to the same index. They add a copy to a section,
    // change a section's first copy, bring a letter, take one away, empty the index and fill it
    // again, so old buttons meet every one of these changes.
    const struct {
        const char *change;
        QList<RecordItem> records;
    } changes[] = {
        { "first list", start },
        { "a copy added to a section", { start[0], start[1], copy(4, u"Björk"_s), start[2] } },
        { "a copy at a section's front", { start[0], copy(5, u"Bach"_s), start[1], copy(4, u"Björk"_s), start[2] } },
        { "a new letter", { start[0], start[1], copy(6, u"Coltrane"_s), start[2] } },
        { "a letter gone", { start[0], start[2] } },
        { "a copy taken away", { start[0], copy(7, u"Mingus"_s), start[2] } },
        { "nothing", {} },
        { "again", start },
    };
    // Kept through the whole loop, while a fresh index is made in each round. Anything left over
    // from the round before shows as a difference between the two.
    CollectionAlphabetIndex kept;
    for (const auto &change : changes) {
        SCOPED_TRACE(change.change);
        const QList<ArtistAlphabetSection> sections = ArtistAlphabetSection::sections(change.records);
        kept.setSections(sections);
        CollectionAlphabetIndex fresh;
        fresh.setSections(sections);
        const QStringList keptButtons = indexButtons(kept);
        // One visible button for each section: a button of a letter that is gone has to be hidden.
        // It also makes the index into keptButtons below valid.
        ASSERT_EQ(keptButtons.size(), sections.size());
        EXPECT_EQ(keptButtons, indexButtons(fresh));
        for (qsizetype i = 0; i < sections.size(); ++i) {
            const ArtistAlphabetSection &section = sections.at(i);
            const QString count = CollectionAlphabetIndex::countText(section.size());
            // Spelled out from the section, since two indexes that were wrong in the same way
            // would still be equal. Section "B" gives "alphabet-jump-B", "B", "B: " with the
            // count, "Jump to B, " with the count, and the section's id, joined by bars.
            const QStringList expected { u"alphabet-jump-"_s + section.letter, section.letter,
                section.letter + u": "_s + count, u"Jump to "_s + section.letter + u", "_s + count,
                section.id().toString() };
            EXPECT_EQ(keptButtons.at(i), expected.join(u'|'));
        }
    }
}

TEST(RecordTable, ColumnLayoutSurvivesARestartPerScope)
{
    test::BrowserHarness h;
    QMenu *menu = h.browser->filterBar()->columnMenu();
    // The menu's actions are brought up to date when it is about to show. The test never opens it,
    // so the signal is sent by hand before each lookup, again after the first action has changed
    // the columns.
    Q_EMIT menu->aboutToShow();
    menu->findChild<QAction *>(u"column-paid"_s)->trigger();
    Q_EMIT menu->aboutToShow();
    menu->findChild<QAction *>(u"column-location"_s)->trigger();
    QHeaderView *header = h.browser->table()->horizontalHeader();
    // moveSection() takes visual places, so the logical column is translated first. Place 0 makes
    // "Value" the leftmost column.
    header->moveSection(header->visualIndex(RecordTableColumn::value), 0);
    header->resizeSection(RecordTableColumn::artist, 233);
    EXPECT_FALSE(header->isSectionHidden(RecordTableColumn::paid));
    EXPECT_TRUE(header->isSectionHidden(RecordTableColumn::location));

    // Opens a new window over the same settings, as a restart would. The old header goes with the
    // old window, so the pointer is fetched anew, and the filter bar's menu is fetched again
    // further down.
    h.open();
    header = h.browser->table()->horizontalHeader();
    EXPECT_FALSE(header->isSectionHidden(RecordTableColumn::paid));
    EXPECT_TRUE(header->isSectionHidden(RecordTableColumn::location));
    EXPECT_EQ(header->visualIndex(RecordTableColumn::value), 0);
    EXPECT_EQ(header->sectionSize(RecordTableColumn::artist), 233);

    // Another scope has its own layout; defaults there.
    h.browse().selectStorageScope(CollectionStorageFilter::inStorage);
    // The changes made above belong to the first scope. Here "Paid" is hidden and "Location"
    // shown, the opposite of what was chosen there.
    EXPECT_TRUE(header->isSectionHidden(RecordTableColumn::paid));
    EXPECT_FALSE(header->isSectionHidden(RecordTableColumn::location));
    EXPECT_FALSE(header->isSectionHidden(RecordTableColumn::title));

    // Restoring the defaults brings back the defaults of that scope only.
    h.browse().selectStorageScope(CollectionStorageFilter::active);
    // Still showing on return, which proves that the visit to the other scope did not write its
    // layout over this one.
    EXPECT_FALSE(header->isSectionHidden(RecordTableColumn::paid));
    menu = h.browser->filterBar()->columnMenu();
    Q_EMIT menu->aboutToShow();
    menu->findChild<QAction *>(u"restore-default-columns"_s)->trigger();
    EXPECT_TRUE(header->isSectionHidden(RecordTableColumn::paid));
    // "Value" had been moved to the front, so "Artist" in place 0 shows that the order is restored
    // along with the visibility.
    EXPECT_EQ(header->visualIndex(RecordTableColumn::artist), 0);
}

TEST(RecordTable, AnUnreadableStoredLayoutGivesTheDefaults)
{
    test::BrowserHarness h;
    const QString key = CollectionTableColumns::preferenceKey(h.browse());
    h.app().settings().setValue(key, u"{\"visibility\":{\"paid\":7}}"_s);
    h.open();
    EXPECT_TRUE(h.browser->table()->horizontalHeader()->isSectionHidden(RecordTableColumn::paid));
    // Falling back to the defaults must not store them: the text stays as it was, so opening a
    // window loses nothing that was saved.
    EXPECT_EQ(h.app().settings().value(key).toString(), u"{\"visibility\":{\"paid\":7}}"_s);
}

TEST(RecordTable, SelectingRowsMakesTheFirstShownCopyPrimary)
{
    test::BrowserHarness h;
    // Sorting by title drops the heading rows, so row n of the table is copy n of the shown list
    // and the clicks on rows 4 and 1 can be checked as shown[4] and shown[1].
    h.browse().setCollectionSort(CollectionSort::title);
    RecordTableView &table = *h.browser->table();
    // A point just inside the row, ten pixels into column 1 and five below the row's top edge.
    const auto rowCentre = [&table](int row) {
        return QPoint(table.columnViewportPosition(1) + 10, table.rowViewportPosition(row) + 5);
    };
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, rowCentre(4));
    // Every selection the window hears of on the way to two rows.
    QList<QSet<QUuid>> heard;
    QObject::connect(&h.browse(), &BrowseState::changed, [&](BrowseState::Member member) {
        // Both members are listened to, since a window may read the selection on either notice.
        // Whichever is written first, the set read at that moment has to be one that was meant.
        if (member == BrowseState::Member::selectedRecordIDs || member == BrowseState::Member::selectedRecordID)
            heard.append(h.browse().selectedRecordIDs());
    });
    QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::ControlModifier, rowCentre(1));
    const auto &shown = h.browse().filteredRecords();
    EXPECT_EQ(h.browse().selectedRecordIDs(), (QSet<QUuid> { shown[1].id(), shown[4].id() }));
    // Row 1 was clicked last but stands above row 4, so it becomes the primary copy: the place in
    // the list decides, and the row clicked first does not stay primary.
    EXPECT_EQ(h.browse().selectedRecordID(), shown[1].id());
    // The new primary copy is never shown alone before the two.
    EXPECT_FALSE(heard.contains(QSet<QUuid> { shown[1].id() }));
}

TEST(RecordTable, DoubleClickOpensACopyAndNotAHeadingRow)
{
    test::BrowserHarness h;
    RecordTableView &table = *h.browser->table();
    QList<QUuid> opened;
    QObject::connect(h.browser.get(), &CollectionBrowser::openRecordRequested,
        [&opened](const QUuid &id) { opened.append(id); });
    // The list is grouped by default, so row 0 is the first section's heading and row 1 its first
    // copy.
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, QPoint(20, table.rowViewportPosition(0) + 5));
    EXPECT_TRUE(opened.isEmpty());
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {}, QPoint(20, table.rowViewportPosition(1) + 5));
    EXPECT_EQ(opened, QList<QUuid> { *h.browser->tableModel()->recordIDAt(1) });
    // With Shift held, a double click belongs to extending the selection: nothing more is opened
    // and the count stays at the one copy opened before.
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, Qt::ShiftModifier, QPoint(20, table.rowViewportPosition(1) + 5));
    EXPECT_EQ(opened.size(), 1);
}

TEST(RecordTable, EmptyListShowsTheUnavailableText)
{
    test::BrowserHarness h(0);
    EXPECT_TRUE(h.browser->emptyState()->isVisible());
    EXPECT_EQ(h.browser->emptyState()->titleLabel()->text(), u"No records"_s);
    // With no copies there are no letters to jump to, so the index goes away while the panel takes
    // the table's place.
    EXPECT_TRUE(h.browser->tableIndex()->isHidden());
}

TEST(RecordTable, CellsShowTheColumnTexts)
{
    test::BrowserHarness h;
    RecordItem record = h.app().records().first();
    // An empty artist has to show as "Unknown artist" and not as a blank cell.
    record.setArtist(QString());
    record.setCountry(QString());
    QList<RecordItem> records = h.app().records();
    records[0] = record;
    h.app().setRecords(records);
    h.browse().setCollectionSort(CollectionSort::title);
    const RecordTableModel &model = *h.browser->tableModel();
    // Looked up by id, because the sort by title decides where the changed copy stands.
    const int row = model.rowOf(record.id());
    EXPECT_EQ(model.index(row, RecordTableColumn::artist).data().toString(), u"Unknown artist"_s);
    EXPECT_EQ(model.index(row, RecordTableColumn::askingPrice).data().toString(), u"-"_s);
    EXPECT_EQ(model.index(row, RecordTableColumn::format).data().toString(), u"Vinyl"_s);
    EXPECT_EQ(model.index(row, RecordTableColumn::title).data().toString(), record.title());
}

// The table's cells look as the style draws them: plain and selected, on
// either row colour, wide and too narrow for the text (elided at the end,
// in the middle or not at all), with a secondary
// colour, a fixed font, an icon, a section heading, and painted twice (the
// second time from the texts kept since the first).
TEST(RecordTable, CellsAreDrawnAsTheStyleDrawsThem)
{
    // initStyleOption() is protected; the using line opens it, so the test can fill an option from
    // an index the way Qt's standard delegate does.
    struct StyleOptions : QStyledItemDelegate {
        using QStyledItemDelegate::initStyleOption;
    };
    test::BrowserHarness h;
    QList<RecordItem> records = h.app().records();
    records[1].setStorageStatus(RecordStorageStatus::inStorage); // an icon in its location cell
    records[2].setTitle(u"Line one\nline two"_s);
    records[3].setTitle(u"Aaa ﬁnale Ünïcödé – موسيقى الليل الطويلة 夜の音楽"_s);
    h.app().setRecords(records);
    // The copy put in storage above has to be in the list for its icon to be drawn, so the filter
    // shows copies of every storage status.
    h.browse().setStorageFilter(CollectionStorageFilter::all);
    h.browse().setCollectionSort(CollectionSort::title);
    RecordTableView &table = *h.browser->table();
    const RecordTableModel &model = *h.browser->tableModel();
    QAbstractItemDelegate *delegate = table.itemDelegate();
    QStyle *style = table.style();
    const StyleOptions options;
    // Paints onto a transparent image, so pixels that one paint touches and the other leaves alone
    // differ as well.
    const auto render = [](const QSize &size, const std::function<void(QPainter &)> &paint) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        paint(painter);
        return image;
    };
    // Twelve rows hold the special titles and the icon at less cost: each cell is drawn in sixteen
    // ways, from four widths with elide modes, two selection states and two row colours.
    for (int row = 0; row < std::min(model.rowCount(), 12); ++row) {
        if (model.isSectionHeader(row))
            continue;
        for (int column = 0; column < model.columnCount(); ++column) {
            const QModelIndex index = model.index(row, column);
            for (const auto &[width, elide] : { std::pair { 160, Qt::ElideRight }, std::pair { 36, Qt::ElideRight },
                     std::pair { 36, Qt::ElideMiddle }, std::pair { 36, Qt::ElideNone } }) {
                for (const bool selected : { false, true }) {
                    for (const bool alternate : { false, true }) {
                        SCOPED_TRACE("row " + std::to_string(row) + " column " + std::to_string(column) + " width "
                            + std::to_string(width) + " elide " + std::to_string(int(elide))
                            + (selected ? " selected" : "") + (alternate ? " alternate" : ""));
                        QStyleOptionViewItem option;
                        option.initFrom(table.viewport());
                        option.widget = &table;
                        // The cell stands off the image's edges: with a width of 36 the image is
                        // 42 by 30, leaving 3 pixels on either side and 2 above and below. A
                        // delegate that paints outside its cell would colour that margin.
                        option.rect = QRect(3, 2, width, 26);
                        option.state |= QStyle::State_Enabled | QStyle::State_Active;
                        if (selected)
                            option.state |= QStyle::State_Selected;
                        if (alternate)
                            option.features |= QStyleOptionViewItem::Alternate;
                        option.showDecorationSelected = true;
                        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
                        option.textElideMode = elide;
                        const QSize size(width + 6, 30);
                        // A copy is filled from the index for the style. The bare option goes to
                        // the delegate, which has to fill in text, icon and colours itself, as it
                        // does when the view calls it.
                        QStyleOptionViewItem cell = option;
                        options.initStyleOption(&cell, index);
                        const QImage expected = render(
                            size, [&](QPainter &p) { style->drawControl(QStyle::CE_ItemViewItem, &cell, &p, &table); });
                        for (int time = 0; time < 2; ++time)
                            EXPECT_EQ(render(size, [&](QPainter &p) { delegate->paint(&p, option, index); }), expected);
                    }
                }
            }
        }
    }
}

namespace {

// Fusion, counting the panels it draws under item cells: a cell copied back
// from an earlier paint draws none (nor its text).
class PanelCountingStyle : public QProxyStyle {
public:
    // Fusion is asked for by name, so the drawing does not depend on the desktop's own style. The
    // proxy takes ownership of the style it is given.
    PanelCountingStyle()
        : QProxyStyle(QStyleFactory::create(u"Fusion"_s))
    { }
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
        const QWidget *widget) const override
    {
        // The base style draws its parts through the proxy, so the panel under an item comes past
        // here even when the delegate asks for the whole item.
        if (element == PE_PanelItemViewItem)
            ++panels;
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    // Mutable, as drawing is const in QStyle. Tests set it to 0 just before the paint they
    // measure.
    mutable int panels = 0;
};

// A palette whose every group and row colour differs, so a cell drawn in the
// wrong one shows.
QPalette distinctPalette()
{
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(200, 120, 40));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(10, 60, 10));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(150, 30, 150));
    palette.setColor(QPalette::Disabled, QPalette::Base, QColor(230, 230, 200));
    palette.setColor(QPalette::AlternateBase, QColor(220, 235, 250));
    return palette;
}

// A style, a window for the tables and a second window. The style stands first, so it is destroyed
// last: a widget does not own the style set on it and may still use it while it goes. Tables are
// handed out as unique pointers although the window is their parent, so they have to be gone
// before this object is; the tests declare it first for that.
struct CellsWindow {
    PanelCountingStyle style;
    QWidget window;

    // Another window, to make this one inactive.
    QWidget other;

    CellsWindow()
    {
        window.resize(900, 700);
        other.resize(100, 100);
    }

    // Makes a table over a model that other tables may share. Style, palette and geometry are the
    // same for each one, so two tables in the same state can be compared pixel by pixel. Events
    // are run before it returns, so its layout has settled.
    std::unique_ptr<RecordTableView> table(RecordTableModel &model)
    {
        auto view = std::make_unique<RecordTableView>(&window);
        view->setStyle(&style);
        view->setPalette(distinctPalette());
        view->setRecordModel(&model);
        view->setGeometry(0, 0, 880, 320);
        view->show();
        QCoreApplication::processEvents();
        return view;
    }
};

// Renders the viewport into an image by a paint made at once, so it also works in the tests that
// never show the window. The black ground stays wherever the table paints nothing.
QImage cellsPaint(RecordTableView &view)
{
    QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    view.viewport()->render(&image);
    return image;
}

// Replaces the selection with whole rows, first to last inclusive. The numbers are model rows, so
// heading rows count too. It goes to the view's own selection model and leaves the browse state
// alone.
void selectRows(RecordTableView &view, int first, int last)
{
    const QModelIndex top = view.model()->index(first, 0);
    const QModelIndex bottom = view.model()->index(last, view.model()->columnCount() - 1);
    view.selectionModel()->select(QItemSelection(top, bottom), QItemSelectionModel::ClearAndSelect);
}

}

// Cells copied back from an earlier paint are the very pixels a table drawn
// afresh shows: selected rows, either row colour, texts cut short, a disabled
// table, in an active and an inactive window, the rows moved by a row and by
// a few pixels, and a repaint of only part of the table over the last paint.
void expectKeptCellsAsFresh(bool active)
{
    test::BrowserHarness h;
    RecordTableModel &model = *h.browser->tableModel();
    CellsWindow cells;
    cells.window.show();
    cells.other.show();
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(active ? &cells.window : &cells.other);
    const std::unique_ptr<RecordTableView> kept = cells.table(model);
    // Activation is up to the platform, so it is checked: in the wrong state the test would
    // compare the wrong palette group and prove nothing about the other.
    ASSERT_EQ(cells.window.isActiveWindow(), active);
    struct Step {
        const char *name;
        std::function<void(RecordTableView &)> apply;
        // Painted over the last paint in this area only.
        QRect partial;
    };
    // Read from the table, so the scroll steps and the partly painted area fit whatever height the
    // font gives.
    const int rowHeight = kept->verticalHeader()->defaultSectionSize();
    const QList<Step> steps {
        { "plain", [](RecordTableView &) { }, {} },
        { "selected rows", [](RecordTableView &view) { selectRows(view, 3, 5); }, {} },
        { "another selection over part", [](RecordTableView &view) { selectRows(view, 4, 7); },
            QRect(50, rowHeight * 2 + 5, 400, rowHeight * 5) },
        { "texts cut short",
            [](RecordTableView &view) { view.horizontalHeader()->resizeSection(RecordTableColumn::title, 40); }, {} },
        { "a row down",
            [rowHeight](RecordTableView &view) {
                // The bar counts in pixels, so one row height moves the list by exactly one row.
                // Where a row of one colour stood there is now one of the other.
                view.verticalScrollBar()->setValue(rowHeight);
            },
            {} },
        // Other texts over rows of the same colour where others were.
        { "two rows down",
            [rowHeight](RecordTableView &view) {
                view.verticalScrollBar()->setValue(rowHeight * 2);
            },
            {} },
        { "a few pixels down",
            [rowHeight](RecordTableView &view) {
                // Seven pixels past a whole row, so cells stand at heights that the steps before
                // did not use. With rows 24 pixels high the bar goes from 48 back to 31.
                view.verticalScrollBar()->setValue(rowHeight + 7);
            },
            {} },
        { "disabled", [](RecordTableView &view) { view.setEnabled(false); }, {} },
        { "enabled again", [](RecordTableView &view) { view.setEnabled(true); }, {} },
        { "back to the top", [](RecordTableView &view) { view.verticalScrollBar()->setValue(0); }, {} },
    };
    // The picture that the partly painted step paints over; it has to hold the state from before
    // the step.
    QImage shown = cellsPaint(*kept);
    for (qsizetype step = 0; step < steps.size(); ++step) {
        SCOPED_TRACE(steps[step].name);
        steps[step].apply(*kept);
        QCoreApplication::processEvents();
        const std::unique_ptr<RecordTableView> fresh = cells.table(model);
        // The fresh table goes through the same steps up to this one, without being rendered in
        // between. It ends in the same state as the kept table but without that table's earlier
        // renders.
        for (qsizetype done = 0; done <= step; ++done)
            steps[done].apply(*fresh);
        QCoreApplication::processEvents();
        const QImage expected = cellsPaint(*fresh);
        if (steps[step].partial.isValid()) {
            // Only this area is painted, at its own place, onto the last full picture. With rows
            // 24 pixels high it starts at 53, five pixels into a row, so cells are cut at its
            // edge. The rest still shows the old selection, hence only the area is compared.
            kept->viewport()->render(&shown, steps[step].partial.topLeft(), QRegion(steps[step].partial));
            EXPECT_EQ(shown.copy(steps[step].partial), expected.copy(steps[step].partial));
        }
        // Drawn, kept, copied.
        for (int time = 0; time < 3; ++time)
            EXPECT_EQ(cellsPaint(*kept), expected);
        // A full picture again, ready to be painted over in the next step.
        shown = cellsPaint(*kept);
    }
}

TEST(RecordTable, KeptCellsShowWhatAFreshTableShows)
{
    for (const bool active : { true, false }) {
        // The palette gives selected cells other colours in an inactive window, so a cell drawn
        // for the wrong state fails the comparison of pixels.
        SCOPED_TRACE(active ? "active window" : "inactive window");
        expectKeptCellsAsFresh(active);
    }
}

// The same cells painted again over the same pixels are copied from a paint
// before: no panel or text is drawn anew. Cells are kept from their second
// paint on, so a list shown once keeps nothing.
TEST(RecordTable, APaintOfTheSameCellsAgainDrawsNone)
{
    test::BrowserHarness h;
    CellsWindow cells;
    const std::unique_ptr<RecordTableView> table = cells.table(*h.browser->tableModel());
    // Every text whole: a text cut short is the style's own drawing.
    table->resizeColumnsToContents();
    // Two selected rows, so that cells with a highlight have to be copied back too and not just
    // plain ones.
    selectRows(*table, 2, 3);
    QCoreApplication::processEvents();
    cells.style.panels = 0;
    const QImage first = cellsPaint(*table);
    // Shows that the counter works: cells really were drawn, so the 0 at the end means copying and
    // not a style that was never asked.
    EXPECT_GT(cells.style.panels, 20);
    // The second paint, from which cells are kept. It may still draw, so its panels are not
    // checked, just its pixels.
    EXPECT_EQ(cellsPaint(*table), first);
    // Set back after the second paint, so just the third one is counted, and that one has to draw
    // no panel.
    cells.style.panels = 0;
    EXPECT_EQ(cellsPaint(*table), first);
    EXPECT_EQ(cells.style.panels, 0);
}

// A page kept and shown now and then among many cells shown once (as a long
// session's other lists) is copied back every time: those cells, never kept,
// do not make the table forget that it painted the page lately.
TEST(RecordTable, APageShownAgainAmongManyOtherCellsDrawsNone)
{
    test::BrowserHarness h;
    CellsWindow cells;
    const std::unique_ptr<RecordTableView> table = cells.table(*h.browser->tableModel());
    table->resizeColumnsToContents();
    QCoreApplication::processEvents();
    // Painted twice in a row, which is what it takes for the page's cells to be kept.
    const QImage first = cellsPaint(*table);
    cellsPaint(*table);
    // Each paint of the others with a wider first column: every cell in a
    // place of its own, so none is kept.
    QHeaderView &header = *table->horizontalHeader();
    const int first0 = header.logicalIndex(0);
    const int width = header.sectionSize(first0);
    int wider = 0;
    // Paints other cells until at least count panels were drawn. If a paint draws 200, then 7000
    // take 35 paints. The widening lives outside the lambda and keeps growing, so no width comes
    // twice, not even in a later call. A paint that drew nothing would add nothing to the count,
    // so every round has to show something new.
    const auto showOthers = [&](int count) {
        for (int others = 0; others < count;) {
            header.resizeSection(first0, width + ++wider);
            table->verticalScrollBar()->setValue(wider % 3);
            cells.style.panels = 0;
            cellsPaint(*table);
            others += cells.style.panels;
        }
        // Width and scroll position go back to what they were when the page was first painted;
        // otherwise its cells would stand elsewhere and could not be copied.
        header.resizeSection(first0, width);
        table->verticalScrollBar()->setValue(0);
    };
    // Three rounds, at least 21,000 other cells in all. The page has to be copied back after each,
    // so a single return to it is not enough.
    for (const int others : { 7000, 7000, 7000 }) {
        SCOPED_TRACE(others);
        showOthers(others);
        cells.style.panels = 0;
        EXPECT_EQ(cellsPaint(*table), first);
        EXPECT_EQ(cells.style.panels, 0);
    }
}

// A list kept behind another page and changed there meanwhile shows, once in
// front again, what drawing its cells afresh shows: each change makes its
// paint of the whole list draw the cells anew.
TEST(RecordTable, AListShownAgainAfterChangesWhileHiddenShowsWhatAFreshTableShows)
{
    test::BrowserHarness h;
    RecordTableModel &model = *h.browser->tableModel();
    CellsWindow cells;
    // Two pages, of which one shows at a time. The window owns the stack, and the stack its pages.
    auto *stack = new QStackedWidget(&cells.window);
    stack->setGeometry(0, 0, 880, 400);
    auto *page = new QWidget(stack);
    auto *other = new QWidget(stack);
    stack->addWidget(page);
    stack->addWidget(other);
    const std::unique_ptr<RecordTableView> table = cells.table(model);
    // A change of parent hides the table and moves it, so this is done before the window is shown,
    // and the geometry is given again.
    table->setParent(page);
    table->setGeometry(0, 0, 880, 320);
    cells.window.show();
    QApplication::setActiveWindow(&cells.window);
    QCoreApplication::processEvents();
    // The list as the window shows it.
    const auto shown = [&] {
        // Taken from the screen and not rendered: render() would make the table paint, while this
        // shows what the window had really put up. The area is worked out anew in each call,
        // because one of the steps makes the table smaller.
        const QImage window = cells.window.screen()->grabWindow(cells.window.winId()).toImage();
        const QRect area(table->viewport()->mapTo(&cells.window, QPoint(0, 0)), table->viewport()->size());
        return window.copy(area).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    };
    struct Step {
        const char *name;
        std::function<void(RecordTableView &)> apply;
    };
    // The steps add up on one table: each starts from the state left by those before. The first
    // and last change nothing, which covers a list that is merely hidden and shown again.
    const QList<Step> steps {
        { "nothing", [](RecordTableView &) { } },
        { "an edit",
            [&h](RecordTableView &) {
                QList<RecordItem> records = h.app().records();
                records[1].setLocation(u"Shelf Z"_s);
                h.app().setRecords(records);
            } },
        { "a sort", [&h](RecordTableView &) { h.browse().setCollectionSort(CollectionSort::title); } },
        { "a search", [&h](RecordTableView &) { h.browse().setSearchText(u"a"_s); } },
        { "a selection", [](RecordTableView &view) { selectRows(view, 1, 2); } },
        { "a wider column",
            [](RecordTableView &view) { view.horizontalHeader()->resizeSection(RecordTableColumn::title, 90); } },
        { "a smaller table", [](RecordTableView &view) { view.resize(700, 260); } },
        { "a scroll", [](RecordTableView &view) { view.verticalScrollBar()->setValue(7); } },
        { "a palette",
            [](RecordTableView &view) {
                QPalette palette = view.palette();
                palette.setColor(QPalette::Text, QColor(20, 90, 160));
                view.setPalette(palette);
            } },
        { "a font",
            [](RecordTableView &view) {
                QFont font = view.font();
                font.setPointSizeF(font.pointSizeF() + 2);
                view.setFont(font);
            } },
        { "nothing again", [](RecordTableView &) { } },
    };
    for (qsizetype step = 0; step < steps.size(); ++step) {
        SCOPED_TRACE(steps[step].name);
        // Shown twice before, so its cells and the whole list are kept.
        for (int time = 0; time < 2; ++time) {
            table->viewport()->repaint();
            QCoreApplication::processEvents();
        }
        // The other page is in front before the change is made, so the table cannot paint the
        // change as it happens and has to notice it when it comes back.
        stack->setCurrentWidget(other);
        QCoreApplication::processEvents();
        steps[step].apply(*table);
        QCoreApplication::processEvents();
        stack->setCurrentWidget(page);
        QCoreApplication::processEvents();
        // Grabbed before the forced drawing below. That drawing then gives the reference, so a
        // difference means that something old was shown on return.
        const QImage afterChanges = shown();
        // Drawn afresh: any change of its state forgets the whole list's paint.
        QEvent change(QEvent::LocaleChange);
        QCoreApplication::sendEvent(table.get(), &change);
        table->viewport()->repaint();
        QCoreApplication::processEvents();
        EXPECT_EQ(afterChanges, shown());
    }
}

// The whole list painted again while nothing it shows changed is copied from
// its last paint: no cell is drawn.
TEST(RecordTable, TheWholeListPaintedAgainUnchangedDrawsNoCell)
{
    // Counts calls for a cell instead of panels. A count of 0 says that the table did not even go
    // through its cells, which is more than a cell being copied back by its delegate.
    struct CountingDelegate : QStyledItemDelegate {
        using QStyledItemDelegate::QStyledItemDelegate;
        void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
        {
            ++cells;
            QStyledItemDelegate::paint(painter, option, index);
        }
        mutable int cells = 0;
    };
    test::BrowserHarness h;
    CellsWindow cells;
    const std::unique_ptr<RecordTableView> table = cells.table(*h.browser->tableModel());
    CountingDelegate delegate;
    table->setItemDelegate(&delegate);
    const QImage first = cellsPaint(*table);
    EXPECT_GT(delegate.cells, 20);
    // Back to 0 for the second paint. One paint has been enough for the whole list to be kept,
    // whereas single cells need two.
    delegate.cells = 0;
    EXPECT_EQ(cellsPaint(*table), first);
    EXPECT_EQ(delegate.cells, 0);
    // Only part of it is drawn as always.
    QImage part = first;
    table->viewport()->render(&part, QPoint(0, 0), QRegion(0, 0, 200, 40));
    EXPECT_GT(delegate.cells, 0);
}

// The roles asked together (as a cell is drawn) are what each asked alone
// gives, on header rows and copies, with and without sections.
TEST(RecordTable, RolesAskedTogetherAreTheRolesAskedAlone)
{
    // Roles of Qt that views ask for, together with the model's own, so a role answered in one way
    // and forgotten in the other is found.
    const QList<int> roles = { Qt::DisplayRole, Qt::DecorationRole, Qt::FontRole, Qt::TextAlignmentRole,
        Qt::ForegroundRole, Qt::BackgroundRole, Qt::CheckStateRole, Qt::ToolTipRole, Qt::AccessibleTextRole,
        RecordTableModel::RecordIDRole, RecordTableModel::SectionHeaderRole, RecordTableModel::SectionLetterRole,
        RecordTableModel::SectionCountRole };
    for (const bool grouped : { true, false }) {
        SCOPED_TRACE(grouped ? "with sections" : "without");
        test::BrowserHarness h;
        if (!grouped)
            h.browse().setCollectionSort(CollectionSort::title);
        QCoreApplication::processEvents();
        const RecordTableModel &model = *h.browser->tableModel();
        ASSERT_EQ(model.hasSections(), grouped);
        for (int row = 0; row < model.rowCount(); ++row) {
            for (int column = 0; column < model.columnCount(); ++column) {
                const QModelIndex index = model.index(row, column);
                QList<QModelRoleData> together;
                for (const int role : roles)
                    together.append(QModelRoleData(role));
                // Fills the entries in place, all roles in one call. The loop then asks for each
                // role by itself; where the model has no value, both have to be an invalid
                // variant.
                model.multiData(index, together);
                for (const QModelRoleData &asked : std::as_const(together))
                    EXPECT_EQ(asked.data(), index.data(asked.role())) << row << " " << column << " " << asked.role();
            }
        }
    }
}

// Every cell's text and every row's copy, for comparing a followed table with
// one made afresh.
QStringList cellTexts(const RecordTableModel &model)
{
    // One entry for the row's copy, or "header", and then one for each column, row after row. Two
    // models give equal lists when they have the same rows in the same order with the same texts.
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto id = model.recordIDAt(row);
        texts.append(id ? id->toString() : u"header"_s);
        for (int column = 0; column < model.columnCount(); ++column)
            texts.append(model.index(row, column).data().toString());
    }
    return texts;
}

TEST(RecordTable, AChangedLibraryShowsWhatAFreshTableShows)
{
    struct Case {
        const char *name;
        std::function<void(QList<RecordItem> &)> change;
        bool keepsRows; // the copies keep their rows: no reset
    };
    // The numbers are places in the library, not rows of the table. The selected copy is the one
    // with sample id 8, at place 7. The first three changes leave the order alone; the others
    // move, remove or add rows.
    const QList<Case> cases = {
        { "location of the selected copy", [](QList<RecordItem> &r) { r[7].setLocation(u"Shelf Z"_s); }, true },
        { "title that keeps its place", [](QList<RecordItem> &r) { r[33].setTitle(r[33].title() + u"!"_s); }, true },
        { "two copies apart", [](QList<RecordItem> &r) {
              // Two rows with unchanged ones between them, so both ends of the change have to
              // reach the table.
              r[3].setLocation(u"Shelf Y"_s);
              r[30].setLocation(u"Shelf X"_s);
          }, true },
        { "title that moves among its artist's", [](QList<RecordItem> &r) { r[0].setTitle(u"Zebra"_s); }, false },
        { "artist and title under another letter", [](QList<RecordItem> &r) {
              r[2].setArtist(u"Zappa"_s);
              r[2].setTitle(u"Zoot Allures"_s);
          }, false },
        { "a copy deleted", [](QList<RecordItem> &r) { r.removeAt(11); }, false },
        { "a copy added", [](QList<RecordItem> &r) { r.append(test::sampleLibrary(41).last()); }, false },
    };
    for (const bool grouped : { true, false }) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (grouped ? " with sections" : " without"));
            test::BrowserHarness h;
            if (!grouped)
                h.browse().setCollectionSort(CollectionSort::title);
            RecordTableModel &model = *h.browser->tableModel();
            // Watches the model while it follows the change, so a row moved or changed without the
            // right signals ends the run.
            QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
            const QUuid selected = test::sampleID(8);
            h.browse().setSelectedRecordIDs({ selected });
            h.browse().setSelectedRecordID(selected);
            QCoreApplication::processEvents();
            // Made after the selection was delivered, so a reset counted here comes from the
            // change of the library.
            QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

            QList<RecordItem> records = h.app().records();
            c.change(records);
            h.app().setRecords(records);
            QCoreApplication::processEvents();

            RecordTableModel fresh(h.app());
            // Built from the browse state as it is now, with the sections when grouped and with
            // none otherwise.
            fresh.setContent(h.browse().filteredRecords(), grouped ? h.browse().artistSections() : QList<ArtistAlphabetSection>());
            EXPECT_EQ(cellTexts(model), cellTexts(fresh));
            // A change that keeps the rows has to do without a reset, which would make the view
            // drop its selection and lay itself out again. The other changes have to make one.
            EXPECT_EQ(resets.isEmpty(), c.keepsRows);
            const QModelIndexList rows = h.browser->table()->selectionModel()->selectedRows();
            ASSERT_EQ(rows.size(), 1);
            // The selection belongs to the copy and not to the row: when rows above it come or go,
            // the one selected row has to be where that copy now stands.
            EXPECT_EQ(model.recordIDAt(rows.first().row()), selected);
        }
    }
}

// A later list with every copy changed: one of the order shown is taken
// without comparing ids, one of another or no known order when its ids are in
// place; either way every row is announced and shows what a fresh table shows.
// Copies moved are refused.
TEST(RecordTable, AListWhereEveryCopyChangedIsFollowedByItsOrderOrItsIDs)
{
    struct Case {
        const char *name;
        quint64 order;
        bool swapped; // two copies change places
        bool followed;
    };
    const QList<Case> cases = {
        { "the order shown", 7, false, true },
        { "another order", 8, false, true },
        { "no known order", 0, false, true },
        { "another order with two copies swapped", 8, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::BrowserHarness h;
        const QList<RecordItem> before = h.app().records();
        RecordTableModel model(h.app());
        // The list is shown under order 7, and the cases are measured against that number: 7 again
        // is the order shown, 8 is another, and 0 stands for none known.
        model.setContent(before, {}, 7);
        QList<RecordItem> after;
        // Each record is copied and then renamed, so the list from before keeps its titles. The
        // refused case needs them for its comparison.
        for (RecordItem record : before) {
            record.setTitle(record.title() + u" (first pressing)"_s);
            after.append(record);
        }
        if (c.swapped)
            after.swapItemsAt(2, 5);
        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        EXPECT_EQ(model.followContent(after, {}, c.order), c.followed);
        RecordTableModel fresh(h.app());
        // A refused list must leave the model as it was, so the fresh model then gets the old list
        // and not the new one.
        fresh.setContent(c.followed ? after : before, {});
        EXPECT_EQ(cellTexts(model), cellTexts(fresh));
        if (c.followed) {
            // One announcement that spans the first to the last row, and not one for each row.
            ASSERT_EQ(changed.size(), 1);
            EXPECT_EQ(changed.first().at(0).value<QModelIndex>().row(), 0);
            EXPECT_EQ(changed.first().at(1).value<QModelIndex>().row(), model.rowCount() - 1);
        } else {
            EXPECT_TRUE(changed.isEmpty());
        }
    }
}

// A restored backup in which every copy differs: the table shows the restored
// copies as a fresh table does, the inspector the restored first copy, and that
// copy, now selected, is scrolled into view. 4,000 copies and more take the
// road through the pool.
TEST(RecordTable, ARestoreWhereEveryCopyDiffersShowsTheRestoredCopiesAndRevealsTheSelectedOne)
{
    // Under 4,000 copies the list is made at once and from there on by the pool, so both ways are
    // taken.
    for (const int copies : { 400, 4500 }) {
        SCOPED_TRACE(copies);
        test::BrowserHarness h(copies);
        RecordTableView &table = *h.browser->table();
        BackupActions &actions = h.app().backup();
        test::FakeConfirmer confirmer;
        actions.setConfirmer(&confirmer);
        QTemporaryDir elsewhere;
        const QString path = elsewhere.filePath(u"old.json"_s);
        LibraryDocument old = h.app().libraryDocument();
        // With 400 copies the list below is rotated by 300: the copy at place 300 becomes the
        // library's first, while the table goes on showing copies in its own order. That is why
        // the restored first copy has to be scrolled to.
        QList<RecordItem> records = old.records();
        // The library's first copy is shown far down the list.
        std::rotate(records.begin(), records.begin() + copies * 3 / 4, records.end());
        for (RecordItem &record : records)
            record.setTitle(record.title() + u" (first pressing)"_s);
        old.setRecords(records);
        // The assertion passes when write() reports no error. Without a good file the restore
        // would fail for a reason that has nothing to do with the table.
        ASSERT_FALSE(CollectionBackup(old, {}, Timestamp(1)).write(path, CollectionBackupFormat::json));
        // Answers the question for a file with the path written above, so the restore runs without
        // a dialog.
        actions.setOpenPanel([&] { return std::optional(path); });
        // A large list comes from the pool.
        ASSERT_TRUE(test::spinUntil([&] { return h.browse().isShownListReady(); }));
        ASSERT_FALSE(h.browse().filteredRecords().isEmpty());
        const QUuid before = h.browse().filteredRecords().first().id();
        h.browse().setSelectedRecordIDs({ before });
        h.browse().setSelectedRecordID(before);
        // The table starts at the top with the first copy selected. The restored library's first
        // copy stands far below, so it can be in view later only if the table scrolled.
        table.verticalScrollBar()->setValue(0);

        // Empty while the restore runs, then its result. The wait ends on failure as well, and the
        // assertion after it prints the alert's message.
        std::optional<bool> restored;
        QObject::connect(&actions, &BackupActions::restoreFinished, &table, [&](bool ok) { restored = ok; });
        actions.restoreCollection();
        ASSERT_TRUE(test::spinUntil([&] { return restored.has_value(); }));
        ASSERT_TRUE(*restored) << test::alertMessage(h.app()).toStdString();
        // The end of the restore is not yet the end of the change: the model's change is waited
        // for, then the shown list, which may come from the pool, and then the events that bring
        // it to the table.
        h.model.waitForChange();
        ASSERT_TRUE(test::spinUntil([&] { return h.browse().isShownListReady(); }));
        QCoreApplication::processEvents();

        RecordTableModel &model = *h.browser->tableModel();
        RecordTableModel fresh(h.app());
        fresh.setContent(h.browse().filteredRecords(), h.browse().artistSections());
        EXPECT_EQ(model.rowCount(), fresh.rowCount());
        EXPECT_EQ(cellTexts(model), cellTexts(fresh));
        // The last row holds a copy, grouped or not, since a heading is followed by its section's
        // copies. Its new ending shows that the list was replaced down to the end.
        EXPECT_TRUE(model.recordAt(model.rowCount() - 1)->title().endsWith(u" (first pressing)"_s));

        const QUuid first = records.first().id();
        // The copy selected before gives way to the restored library's first one, in library order
        // and not in the table's.
        EXPECT_EQ(h.browse().selectedRecordID(), std::optional(first));
        auto *title = h.browser->findChild<QLabel *>(u"record-title"_s);
        ASSERT_TRUE(title);
        // The edition's country follows the title.
        EXPECT_TRUE(title->text().startsWith(records.first().title())) << title->text().toStdString();
        // The copy has to be in the list and the top edge of its row inside the viewport.
        const int row = model.rowOf(first);
        ASSERT_GE(row, 0);
        EXPECT_GE(table.rowViewportPosition(row), 0);
        EXPECT_LT(table.rowViewportPosition(row), table.viewport()->height());
    }
}

} // namespace
} // namespace sleevebox
