// The ways into the tools from the real main window: the sidebar's rows and
// tool buttons, the record actions of the collection, and the filter bar's
// "Update Smart Collection".
#include "sample_library.h"
#include "shell_harness.h"

#include "app/browser/collection_browser.h"
#include "app/comparison/owned_copy_comparison_view.h"
#include "app/listening/listening_actions.h"
#include "app/planner/box_planner_view.h"
#include "app/reviews/bulk_music_view.h"
#include "app/sales/bulk_sale_view.h"
#include "app/shell/export_menu.h"
#include "app/shell/sidebar.h"
#include "app/shell/workspace_deck.h"
#include "app/widgets/metric_tile.h"
#include "app/workspace/record_workspace_sheet.h"
#include "core/library/smart_collection.h"
#include "support/fixture_server.h"

#include <QAction>
#include <QTest>
#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <algorithm>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Catches the addresses handed to the desktop instead of starting a browser.
class UrlCatcher : public QObject {
    Q_OBJECT

public:
    // The registration is process-wide: openUrl() with an https address then calls the slot "open"
    // by its name, so the class needs its Q_OBJECT and the slot must keep that name. Addresses of
    // other schemes are not caught.
    UrlCatcher() { QDesktopServices::setUrlHandler(u"https"_s, this, "open"); }
    // Must run before the object is gone, or https would still be routed to it. Tests therefore
    // keep a catcher in a small scope around the one action they watch.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(u"https"_s); }
    // In the order of the calls, repeats included, so the size tells how often an address was
    // handed over.
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

// openSampleWindow() finds the copy to store by this ID rather than by position, and the tests use
// the same ID to tell the stored copy from the active ones.
const QUuid storedID = samples::uuid(1003);
const QUuid smartID = samples::uuid(950);

// The 40 copies with the fourth in storage, and a collection that asks for a tag.
MainWindow *openSampleWindow(test::ShellHarness &h)
{
    // The changed library is saved through the model before the main window opens, so the window
    // is built over the finished data and no test has to wait for it.
    SleeveboxApp &app = h.start();
    QList<RecordItem> records = test::fortyCopies();
    for (RecordItem &record : records) {
        if (record.id() == storedID)
            record.setStorageStatus(RecordStorageStatus::inStorage);
    }
    // Starting from the model's current document and replacing only the records and the smart
    // collections leaves its other parts as they were.
    LibraryDocument document = h.model().libraryDocument();
    document.setRecords(records);
    // Every filter is open except the tag, so "Crate" is the one thing a copy needs to get in. The
    // format filter starts at "all", which is why a later switch to vinyl makes the filters differ
    // from the collection.
    document.setSmartCollections({ SmartCollection { smartID, u"Crate Digs"_s,
        SmartCollectionQuery(QString(), CollectionFormatFilter::all, CollectionValueFilter::all,
            CollectionCopyFilter::all, CollectionCoverFilter::all, QString(), { u"Crate"_s }, CollectionSort::artist,
            true) } });
    bool saved = false;
    // The callback writes to a local variable through a reference and comes only when the change
    // ends, so waitForChange() has to follow before this function returns. Until then saved stays
    // false.
    h.model().prepareRecordChange(document, u"Import Records"_s, false, [&](bool ok) { saved = ok; });
    h.models.waitForChange();
    // ASSERT_TRUE cannot be used here, as it needs a function that returns void. A failed save is
    // reported and the window opens all the same.
    EXPECT_TRUE(saved);
    MainWindow *window = app.openMainWindow();
    window->resize(1600, 1000);
    return window;
}

// Runs the event loop, deleting closed sheets, until `gone` holds.
bool until(const std::function<bool()> &gone)
{
    // processEvents() alone does not deliver deferred deletions, so a sheet closed with
    // deleteLater() would stay findable. They are sent by hand before each check. The predicate
    // may run many times and should only look, not change anything.
    return test::processEventsUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return gone();
    }, 5000);
}

// Writing separators as "-" lets one list comparison check the items, their order and their
// grouping. It lists every action the menu has, whether or not it would be drawn.
QStringList itemTitles(const QMenu &menu)
{
    QStringList titles;
    for (QAction *action : menu.actions())
        titles.append(action->isSeparator() ? u"-"_s : action->text());
    return titles;
}

// The caller owns the menu. Tests declare it after the harness, so it is deleted first. A menu
// used as a temporary lives to the end of its statement, long enough for a trigger() in the same
// statement.
std::unique_ptr<QMenu> recordActions(MainWindow *window, const QSet<QUuid> &ids)
{
    return std::unique_ptr<QMenu>(window->findChild<CollectionBrowser *>()->recordActionsMenu(ids, window));
}

QAction *item(const QMenu &menu, const QString &name)
{
    auto *action = menu.findChild<QAction *>(name);
    if (!action) {
        for (QMenu *sub : menu.findChildren<QMenu *>()) {
            if (sub->menuAction()->objectName() == name)
                return sub->menuAction();
        }
    }
    return action;
}

} // namespace

// Each row is clicked in turn, and after each click all nine are looked at, so a row that stays
// highlighted when another is chosen is caught as well as one that fails to light up.
TEST(SidebarRows, EachRowShowsItsWorkspaceAndAloneIsHighlighted)
{
    test::ShellHarness h;
    MainWindow *window = openSampleWindow(h);
    struct Row {
        QString name;
        CollectionWorkspace workspace;
        QString accessibleName;
    };
    const QList<Row> rows {
        { u"sidebar-batches"_s, CollectionWorkspace::batches, u"Batches"_s },
        { u"sidebar-boxes"_s, CollectionWorkspace::boxes, u"Boxes and Shelves"_s },
        { u"sidebar-wantlist"_s, CollectionWorkspace::wantlist, u"Wantlist, 0 wanted releases"_s },
        { u"sidebar-sales"_s, CollectionWorkspace::sales, u"Sales, 0 copies for sale"_s },
        { u"sidebar-loans"_s, CollectionWorkspace::loans, u"Loans, 0 active"_s },
        { u"sidebar-insights"_s, CollectionWorkspace::insights, u"Collection Insights"_s },
        { u"sidebar-listening"_s, CollectionWorkspace::listening, u"Listening, Play Next and Rediscovery"_s },
        { u"sidebar-artists"_s, CollectionWorkspace::artists, u"Artists, owned albums and editions"_s },
        { u"sidebar-health"_s, CollectionWorkspace::health, u"Collection Health"_s },
    };
    // In this order, top to bottom, and only the first five with a count.
    int lastY = -1;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        auto *button = window->findChild<QPushButton *>(row.name);
        ASSERT_NE(button, nullptr);
        EXPECT_GT(button->y(), lastY);
        lastY = button->y();
        EXPECT_EQ(button->accessibleName(), row.accessibleName);
        // The row's index, taken from its address: batches is 0 and loans is 4, so both are
        // counted, while insights is 5 and is not. This works only because the loop holds a
        // reference into rows; a copy of the row would have an unrelated address.
        const bool counted = &row - rows.data() < 5;
        EXPECT_EQ(window->findChild<QLabel *>(row.name + u"-count"_s) != nullptr, counted);

        button->click();
        EXPECT_EQ(h.model().browse().workspace(), row.workspace);
        EXPECT_EQ(window->deck()->selection(), row.workspace);
        // A second click keeps it shown and highlighted.
        button->click();
        for (const Row &other : rows)
            EXPECT_EQ(window->findChild<QPushButton *>(other.name)->isChecked(), other.name == row.name)
                << other.name.toStdString();
    }
    // The tools open sheets instead of choosing a workspace, so they must not be checkable. lastY
    // still holds the position of the last row, health, which puts every tool below all the rows.
    for (const QString &tool : { u"music-review-button"_s, u"box-planner-button"_s, u"bulk-values-open"_s }) {
        auto *button = window->findChild<QPushButton *>(tool);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->isCheckable()) << tool.toStdString();
        EXPECT_GT(button->y(), lastY) << tool.toStdString();
    }
}

TEST(SidebarRows, TheInsightsRowAndTheValueTileChooseTheirCopiesBeforeShowing)
{
    test::ShellHarness h;
    MainWindow *window = openSampleWindow(h);
    // The flag is set before the workspace shows, never after.
    QList<bool> flagWhenShown;
    // The flag is read inside the signal, at the moment the workspace is announced. Reading it
    // after the click would also pass if it were set too late, when the workspace had already been
    // shown with the wrong copies.
    QObject::connect(&h.model().browse(), &BrowseState::changed, [&](BrowseState::Member member) {
        if (member == BrowseState::Member::workspace
            && h.model().browse().workspace() == CollectionWorkspace::insights)
            flagWhenShown.append(h.model().browse().insightsUseFilters());
    });
    window->findChild<QPushButton *>(u"sidebar-insights"_s)->click();
    window->findChild<RecordedValueTile *>()->click();
    window->findChild<QPushButton *>(u"sidebar-insights"_s)->click();
    // The sidebar row asks for the filtered copies, the value tile for all of them, then the row
    // for the filtered ones again. The last two clicks come while Insights is already the
    // workspace, yet each must announce it again for three entries to be here.
    EXPECT_EQ(flagWhenShown, (QList<bool> { true, false, true }));
    EXPECT_TRUE(window->findChild<QPushButton *>(u"sidebar-insights"_s)->isChecked());
}

TEST(SidebarTools, EachButtonOpensItsSheetOnce)
{
    test::ShellHarness h;
    MainWindow *window = openSampleWindow(h);
    struct Tool {
        QString name;
        // A function rather than a pointer, because the sheet is asked for again after the second
        // click and after it closes, when an earlier pointer would be stale.
        std::function<QDialog *()> sheet;
    };
    const QList<Tool> tools {
        { u"music-review-button"_s, [window] { return static_cast<QDialog *>(window->musicReviewSheet()); } },
        { u"box-planner-button"_s, [window] { return static_cast<QDialog *>(window->boxPlannerSheet()); } },
        { u"bulk-values-open"_s, [window] { return window->valueReviewSheet(); } },
    };
    for (const Tool &tool : tools) {
        SCOPED_TRACE(tool.name.toStdString());
        auto *button = window->findChild<QPushButton *>(tool.name);
        button->click();
        QDialog *sheet = tool.sheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->parentWidget(), window);
        // Asking again raises the same sheet rather than a second one.
        button->click();
        EXPECT_EQ(tool.sheet(), sheet);
        sheet->reject();
        // The next tool starts only once the window has let go of this sheet, so two sheets are
        // never open together.
        EXPECT_TRUE(until([&] { return tool.sheet() == nullptr; }));
    }
}

TEST(RecordActionsWindow, EachActionHasItsEffectInTheRealWindow)
{
    test::ShellHarness h;
    MainWindow *window = openSampleWindow(h);
    // A copy taken before any action runs. The steps below share one window and change the library
    // as they go, so later checks read the model again instead of this list.
    const QList<RecordItem> records = h.model().records();
    const QUuid first = records.at(0).id(); // Miles Davis, Kind of Blue, active
    const QUuid second = records.at(1).id();
    const QUuid third = records.at(2).id();

    // One copy: the items of the table, in its order.
    std::unique_ptr<QMenu> one = recordActions(window, { first });
    // A single active copy gets the edit and search items but no "Compare Your Copies", which
    // needs more than one, and no "Move to Active Records", as it is not in storage.
    EXPECT_EQ(itemTitles(*one),
        (QStringList { u"Edit Record"_s, u"Find on Apple Music"_s, u"-"_s, u"Quick View"_s,
            u"List Selected Records for Sale"_s, u"Move to Storage"_s, u"Location"_s, u"Add to Smart Collection"_s,
            u"Add to Play Next"_s, u"-"_s, u"Delete Record"_s }));
    // Only collections that ask for a tag are offered.
    EXPECT_EQ(itemTitles(*one->findChild<QMenu *>(u"record-action-add-to-smart-collection"_s)),
        QStringList { u"Crate Digs"_s });

    {
        // A default-constructed QLocale is the current default, so this keeps it for putting back.
        // It is restored straight after the trigger and before the first ASSERT, since a failed
        // ASSERT leaves the test at once and would pass the German locale on to the tests that
        // follow.
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        UrlCatcher catcher;
        recordActions(window, { first })->findChild<QAction *>(u"record-action-apple-music"_s)->trigger();
        QLocale::setDefault(before);
        // Has to stop the test when nothing was caught, because first() on an empty list is not
        // allowed.
        ASSERT_EQ(catcher.opened.size(), 1);
        const QUrl url = catcher.opened.first();
        EXPECT_EQ(url.scheme(), u"https"_s);
        EXPECT_FALSE(url.host().isEmpty());
        // The country of the locale chooses the storefront: Germany gives "de" in the path.
        EXPECT_EQ(url.path(), u"/de/search"_s);
        // Fully decoded, so the encoded spaces compare as plain ones. The term is the artist
        // followed by the title.
        EXPECT_EQ(QUrlQuery(url).queryItemValue(u"term"_s, QUrl::FullyDecoded), u"Miles Davis Kind of Blue"_s);
    }

    one->findChild<QAction *>(u"record-action-edit"_s)->trigger();
    ASSERT_NE(window->recordWorkspace(), nullptr);
    static_cast<QDialog *>(window->recordWorkspace())->reject();
    EXPECT_TRUE(until([&] { return window->recordWorkspace() == nullptr; }));

    // Several copies, one of them stored.
    std::unique_ptr<QMenu> three = recordActions(window, { first, second, storedID });
    // With active and stored copies mixed, both moves are offered. Editing and the Apple Music
    // search, which take one copy, are gone, and the delete item counts the whole selection, the
    // stored copy included.
    EXPECT_EQ(itemTitles(*three),
        (QStringList { u"Quick View"_s, u"Compare Your Copies"_s, u"List Selected Records for Sale"_s,
            u"Move to Storage"_s, u"Move to Active Records"_s, u"Location"_s, u"Add to Smart Collection"_s,
            u"Add to Play Next"_s, u"-"_s, u"Delete 3 Records"_s }));

    three->findChild<QAction *>(u"record-action-quick-view"_s)->trigger();
    // The stored copy is hidden by the active-records scope: the shown two, in shown order.
    QList<QUuid> shown;
    // The selection is a set and has no order, so the expected order is taken from the list on
    // show. Of the three chosen copies the stored one is not in that list, which leaves two.
    for (const RecordItem &record : h.model().browse().filteredRecords()) {
        if (record.id() == first || record.id() == second || record.id() == storedID)
            shown.append(record.id());
    }
    ASSERT_EQ(shown.size(), 2);
    ASSERT_TRUE(window->quickViewRequest().has_value());
    EXPECT_EQ(window->quickViewRequest()->recordIDs, shown);
    // Cleared so that the next steps start without a quick view.
    window->setQuickViewRequest(std::nullopt);

    three->findChild<QAction *>(u"record-action-compare"_s)->trigger();
    auto *comparison = window->findChild<OwnedCopyComparisonView *>();
    ASSERT_NE(comparison, nullptr);
    EXPECT_TRUE(comparison->isVisible());
    static_cast<QDialog *>(comparison)->reject();
    // findChild() goes on finding a closed view until it is really deleted, so this waits for the
    // deletion and not just for the view to hide.
    EXPECT_TRUE(until([&] { return !window->findChild<OwnedCopyComparisonView *>(); }));

    three->findChild<QAction *>(u"record-action-list-for-sale"_s)->trigger();
    auto *sale = window->findChild<BulkSaleView *>();
    ASSERT_NE(sale, nullptr);
    EXPECT_TRUE(sale->isVisible());
    static_cast<QDialog *>(sale)->reject();
    EXPECT_TRUE(until([&] { return !window->findChild<BulkSaleView *>(); }));

    // Play Next takes the active copies in library order, the stored one not.
    three->findChild<QAction *>(u"record-action-add-play-next"_s)->trigger();
    // The result of the wait is not checked: if the queue never reaches two, the comparison below
    // fails and prints what it holds.
    test::processEventsUntil([&] { return h.model().listening().queueIDs().size() == 2; }, 20000);
    h.models.waitForChange();
    EXPECT_EQ(h.model().listening().queueIDs(), (QList<QUuid> { first, second }));

    // Location: only the location changes, as one undoable edit.
    std::unique_ptr<QMenu> pair = recordActions(window, { second, third });
    // This submenu is looked up by its visible title. The ASSERT after the loop keeps a missing
    // menu from being used as a null pointer.
    QMenu *location = nullptr;
    for (QMenu *sub : pair->findChildren<QMenu *>()) {
        if (sub->title() == u"Location"_s)
            location = sub;
    }
    ASSERT_NE(location, nullptr);
    EXPECT_TRUE(location->isEnabled());
    QAction *study = nullptr;
    for (QAction *choice : location->actions()) {
        if (choice->text() == u"Study"_s)
            study = choice;
    }
    ASSERT_NE(study, nullptr);
    // Kept to show that setting a location for several copies leaves their other details alone;
    // the title of the second copy stands for them.
    const QString titleBefore = h.model().records().at(1).title();
    study->trigger();
    h.models.waitForChange();
    EXPECT_EQ(h.model().records().at(1).location(), u"Study"_s);
    EXPECT_EQ(h.model().records().at(2).location(), u"Study"_s);
    EXPECT_EQ(h.model().records().at(1).title(), titleBefore);
    EXPECT_EQ(window->undoAction()->text(), u"Undo Edit Selected Records"_s);

    // Add to Smart Collection tags the copies in.
    std::unique_ptr<QMenu> tagging = recordActions(window, { third });
    // The submenu holds only "Crate Digs", as checked above, so the first action is that
    // collection. Choosing it gives the copy the tag the collection's query asks for.
    tagging->findChild<QMenu *>(u"record-action-add-to-smart-collection"_s)->actions().first()->trigger();
    h.models.waitForChange();
    EXPECT_TRUE(h.model().records().at(2).tags().contains(u"Crate"_s));
}

TEST(RecordActionsWindow, WhileAChangeIsPreparedOnlyTheReadingItemsWork)
{
    test::ShellHarness h;
    MainWindow *window = openSampleWindow(h);
    const QUuid first = h.model().records().at(0).id();
    const QUuid second = h.model().records().at(1).id();
    // The change stays in preparation until its end is handled, so the menus below are built and
    // checked without running the event loop in between. The ASSERT confirms that the state really
    // holds.
    h.startChange();
    ASSERT_TRUE(h.model().isPreparingRecordChange());
    std::unique_ptr<QMenu> menu = recordActions(window, { first, second });
    for (QAction *action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // With two copies only these two items read without changing the library. Everything else,
        // the submenus included, must be disabled.
        const bool reads = action->text() == u"Quick View"_s || action->text() == u"Compare Your Copies"_s;
        EXPECT_EQ(action->isEnabled(), reads) << action->text().toStdString();
    }
    // Editing stays enabled for one copy, as it only opens the record's sheet, and the Apple Music
    // search only opens an address.
    std::unique_ptr<QMenu> single = recordActions(window, { first });
    EXPECT_TRUE(single->findChild<QAction *>(u"record-action-edit"_s)->isEnabled());
    EXPECT_TRUE(single->findChild<QAction *>(u"record-action-apple-music"_s)->isEnabled());
    // Lets the change end before the harness is torn down.
    h.models.waitForChange();
}

TEST(FilterBarUpdate, TheButtonShowsWhileTheFiltersDifferAndUpdatesTheCollection)
{
    test::ShellHarness h;
    MainWindow *window = openSampleWindow(h);
    auto *update = window->findChild<QToolButton *>(u"collection-update-smart-collection"_s);
    ASSERT_NE(update, nullptr);
    // isVisibleTo() asks whether the button itself is hidden below the window, whatever the state
    // of the window on screen. The button goes through hidden, hidden, shown and hidden again in
    // this test.
    EXPECT_FALSE(update->isVisibleTo(window));
    h.model().browse().selectSmartCollection(h.model().smartCollections().first());
    EXPECT_FALSE(update->isVisibleTo(window)) << "the collection's own rules are shown";
    EXPECT_EQ(update->accessibleName(), u"Update Smart Collection"_s);
    EXPECT_EQ(update->toolTip(), u"Update this Smart Collection with the current filters and sorting"_s);

    // The collection was saved with "all" formats, so vinyl is the one difference and enough to
    // bring the button up.
    h.model().browse().setFormatFilter(CollectionFormatFilter::vinyl);
    EXPECT_TRUE(update->isVisibleTo(window));
    update->click();
    h.models.waitForChange();
    // The saved query has taken over the filter, so the two agree again and the button goes away.
    EXPECT_EQ(h.model().smartCollections().first().query.format(), CollectionFormatFilter::vinyl);
    EXPECT_FALSE(update->isVisibleTo(window));
}

TEST(ToolbarSettings, TheButtonOpensTheSettingsWhichWaitWhileAChangeIsPrepared)
{
    test::ShellHarness h;
    MainWindow *window = openSampleWindow(h);
    auto *button = window->findChild<QToolButton *>(u"settings"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    button->click();
    SettingsWindow *settings = h.app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    // The clicks below go to the native window, so it has to be on screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    // A click on a pane's row, as the window system delivers it.
    auto *panes = settings->findChild<QListWidget *>(u"settings-panes"_s);
    ASSERT_NE(panes, nullptr);
    // The row's centre is in the coordinates of the list's viewport and is mapped to the settings
    // window, since the click is sent to the window and finds the row from there. A failed ASSERT
    // in here leaves only this lambda, not the test.
    const auto clickPane = [&](const QString &title) {
        const QList<QListWidgetItem *> items = panes->findItems(title, Qt::MatchExactly);
        ASSERT_EQ(items.size(), 1);
        const QPoint at = panes->viewport()->mapTo(settings, panes->visualItemRect(items.first()).center());
        QTest::mouseClick(settings->windowHandle(), Qt::LeftButton, {}, at);
    };
    const QString first = settings->currentPane();
    h.startChange();
    // The window waits: it takes no input, and keeps its look.
    clickPane(u"Records"_s);
    EXPECT_EQ(settings->currentPane(), first);
    EXPECT_TRUE(settings->isEnabled());
    // close() is a direct call and no input, so it works while the window waits.
    settings->close();
    // mouseClick() sends real mouse events, which can be refused on their way to the button.
    // click(), used above, would act on the button without any.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(settings->isVisible()) << "the whole toolbar row waits too";
    h.models.waitForChange();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(settings->isVisible());
    // The window was closed in between, so its exposure is waited for again before the next click.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(settings));
    clickPane(u"Records"_s);
    EXPECT_EQ(settings->currentPane(), u"Records"_s);
}

TEST(ImportExportMenu, ItemsInOrderWithTheirSeparatorsDrawn)
{
    test::ShellHarness h;
    MainWindow *window = openSampleWindow(h);
    QMenu *menu = window->exportMenu()->menu();
    // popup() returns at once, where exec() would block the test. It also lays the menu out, which
    // the geometry read below depends on.
    menu->popup(window->mapToGlobal(QPoint(100, 100)));
    QStringList drawn;
    for (QAction *action : menu->actions()) {
        // An action that is not drawn has an empty rectangle, as does a separator the menu
        // collapses because it is at an edge or next to another. The list thus holds what the user
        // sees, unlike itemTitles().
        if (menu->actionGeometry(action).height() <= 0)
            continue;
        drawn.append(action->isSeparator() ? u"-"_s : action->text());
    }
    menu->hide();
    EXPECT_EQ(drawn,
        (QStringList { u"Collection Report (PDF)..."_s, u"-"_s, u"Import CSV…"_s, u"Import from Discogs"_s, u"-"_s,
            u"Export Entire Collection"_s,
            u"Export Shown Records (Markdown)"_s }));
}

#include "window_openers_test.moc"
