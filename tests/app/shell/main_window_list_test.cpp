// The collection list in the real main window: what the inspector and the Edit
// menu may reach after a search, a filter or a deletion, the empty texts, and
// the keys of the list.
#include "sample_library.h"
#include "shell_harness.h"

#include "app/browser/collection_browser.h"
#include "app/browser/collection_browser_preferences.h"
#include "app/browser/record_table_model.h"
#include "app/browser/record_table_view.h"
#include "app/browser/shelf_grid.h"
#include "app/inspector/field_controls.h"
#include "app/inspector/record_inspector.h"
#include "app/model/app_model_edits_support.h"
#include "app/browser/browse_state.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/text_fields.h"
#include "app/shell/window_toolbar.h"
#include "app/workspace/record_workspace_sheet.h"
#include "app/workspace/record_workspace_state.h"
#include "core/lookup/edition_display_title.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QItemSelectionModel>
#include <QLabel>
#include <QScrollBar>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Copies of the forty: 1000 "Kind of Blue" (vinyl, the library's first),
// 1003 "Homogenic" (CD), 1005 "OK Computer" (CD).
QUuid copy(int n)
{
    // The same number must give the same id here and in the sample records, which is what lets a
    // test name a copy without looking it up first.
    return samples::uuid(n);
}

// Runs the app on a sample library behind one real window, so a test works through the widgets and
// actions a user has. typeSearch() and selectRows() act on the window and wait for it to catch up;
// browse() and inspected() then tell what came of it. Tests with several cases build a new harness
// for each one, since a case may delete copies or leave a filter set.
struct ListHarness {
    test::ShellHarness h;
    test::FakeConfirmer confirmer;
    MainWindow *window = nullptr;

    // Without copies the library stays as start() leaves it, which is how the empty-library cases
    // get their list.
    explicit ListHarness(bool withCopies = true)
    {
        SleeveboxApp &app = h.start();
        if (withCopies) {
            // The copies go in as one ordinary change to the model: a local document is edited and
            // handed over. The change is finished later, so it is waited for below; otherwise the
            // window could open on a library still being filled.
            LibraryDocument document = h.model().libraryDocument();
            document.setRecords(test::fortyCopies());
            h.model().prepareRecordChange(document, u"Import Records"_s, false, {});
            h.models.waitForChange();
        }
        // The fake takes the question a deletion asks and notes it in `asked`, so a test can tell
        // a command that got as far as asking from one that did nothing.
        h.model().setConfirmer(&confirmer);
        window = app.openMainWindow();
        // A fixed size gives the geometry checks something to hold to: the empty-text test wants a
        // list area more than 600 wide, and the shelf test more than two columns.
        window->resize(1600, 1000);
        window->show();
        // Qt gives a widget the keyboard focus only in the active window, so this comes before any
        // test calls setFocus() or types.
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
    }

    BrowseState &browse() { return h.model().browse(); }
    CollectionBrowser &browser() { return *window->findChild<CollectionBrowser *>(); }
    RecordTableView &table() { return *browser().table(); }
    QAction &deleteRecord() { return *window->action(u"deleteRecordAction"_s); }

    void settle()
    {
        // The search is ready some time after the text changes, so the event loop is turned until
        // then. After 20 seconds the wait gives up without failing; the caller's next expectation
        // shows the trouble instead of a test that hangs.
        QDeadlineTimer deadline(20000);
        while (!browse().isSearchReady() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // One more pass delivers what the finished search has queued for the widgets.
        QCoreApplication::processEvents();
    }

    // The copy the inspector column shows, if any.
    std::optional<QUuid> inspected()
    {
        // The window can hold more than one inspector, so the first one not hidden inside the
        // window counts. isVisibleTo() leaves the window's own visibility out of it. No such
        // inspector gives an empty result, which the tests read as "nothing is inspected".
        for (RecordInspector *inspector : window->findChildren<RecordInspector *>()) {
            if (inspector->isVisibleTo(window))
                return inspector->item().id();
        }
        return std::nullopt;
    }

    void typeSearch(const QString &text)
    {
        QLineEdit *field = window->windowToolbar()->searchField();
        field->setFocus();
        // Selecting everything first makes the typed text replace an earlier search rather than
        // add to it.
        field->selectAll();
        QTest::keyClicks(field, text);
        settle();
    }

    void selectRows(const QList<QUuid> &ids)
    {
        // The rows are gathered and selected in one step, so the model sees one new selection and
        // not a row at a time. The ids must be in the shown list: rowOf() gives -1 for a hidden
        // copy, and that makes no valid index.
        QItemSelection selection;
        for (const QUuid &id : ids) {
            const int row = browser().tableModel()->rowOf(id);
            selection.select(browser().tableModel()->index(row, 0), browser().tableModel()->index(row, 1));
        }
        table().setFocus();
        // ClearAndSelect drops the earlier rows, and Rows widens the two columns given to whole
        // rows.
        table().selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        QCoreApplication::processEvents();
    }
};

} // namespace

// The model can have a primary copy that the list hides, so the inspector and the Delete action
// must go by what is shown, not by the selection alone. Each case hides copy 1000 by another route
// and ends with it still, or again, primary.
TEST(MainWindowList, NothingReachesACopyTheListNoLongerShows)
{
    struct Case {
        const char *name;
        std::function<void(ListHarness &)> hide;
        std::optional<QUuid> selectedAfter; // the model's primary copy afterwards
    };
    const Case cases[] = {
        { "search", [](ListHarness &l) { l.typeSearch(u"Radiohead"_s); }, copy(1000) },
        { "filter", [](ListHarness &l) { l.browse().setFormatFilter(CollectionFormatFilter::cd); }, copy(1000) },
        { "deletion",
            [](ListHarness &l) {
                // Deleting the one copy the search shows (by its barcode) leaves
                // no neighbour to take its place: the primary goes to the
                // library's first copy, a vinyl the search hides.
                l.typeSearch(u"5012345678903"_s);
                // This moves the primary from 1000 to 1003, so finding 1000 primary at the end
                // shows that the deletion put it back.
                l.selectRows({ copy(1003) });
                l.window->action(u"deleteRecordAction"_s)->trigger();
                l.h.models.waitForChange();
                QCoreApplication::processEvents();
                // The deletion above asked its own question. Forgetting it lets the check at the
                // end count only what the second trigger asks.
                l.confirmer.asked.clear();
            },
            copy(1000) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListHarness l;
        l.selectRows({ copy(1000) });
        // Shows that the inspector and the action do work for 1000 while it is listed; without
        // this the negative checks below could pass for the wrong reason.
        ASSERT_EQ(l.inspected(), copy(1000));
        ASSERT_TRUE(l.deleteRecord().isEnabled());

        c.hide(l);
        QCoreApplication::processEvents();
        // These two lines together are the situation under test: 1000 is the primary copy and yet
        // has no row.
        EXPECT_EQ(l.browse().selectedRecordID(), c.selectedAfter);
        EXPECT_EQ(l.browser().tableModel()->rowOf(copy(1000)), -1);
        EXPECT_FALSE(l.inspected().has_value());
        EXPECT_FALSE(l.deleteRecord().isEnabled());
        // Counted after hiding, because the deletion case has already taken one copy out by now.
        const qsizetype before = l.h.model().records().size();
        l.deleteRecord().trigger();
        EXPECT_TRUE(l.confirmer.asked.isEmpty());
        EXPECT_EQ(l.h.model().records().size(), before);
    }
}

// The text depends on the search, not on the size of the library: a filter that leaves nothing
// says "No records" just as an empty library does, and only a search says "No matches". Table and
// shelf have a panel each, so both are tried.
TEST(MainWindowList, EmptyListsShowTheirTextsCentred)
{
    struct Case {
        const char *name;
        bool copies;
        QString mode;
        std::function<void(ListHarness &)> empty;
        QString title;
        QString description;
    };
    const Case cases[] = {
        { "empty library, table", false, u"table"_s, [](ListHarness &) {}, u"No records"_s,
            u"Scan a barcode or add a manual record."_s },
        { "filter without results, table", true, u"table"_s,
            [](ListHarness &l) {
                // The filters add up: a copy has to pass both to be listed, and none of the forty
                // does.
                l.browse().setFormatFilter(CollectionFormatFilter::cassette);
                l.browse().setLocationFilter(u"Study"_s);
            },
            u"No records"_s, u"Scan a barcode or add a manual record."_s },
        { "search without results, table", true, u"table"_s, [](ListHarness &l) { l.typeSearch(u"zzzz"_s); },
            u"No matches"_s, u"No records match this search and the current filters."_s },
        { "empty library, shelf", false, u"shelf"_s, [](ListHarness &) {}, u"No records"_s,
            u"Scan a barcode or add a manual record."_s },
        { "search without results, shelf", true, u"shelf"_s, [](ListHarness &l) { l.typeSearch(u"zzzz"_s); },
            u"No matches"_s, u"No records match this search and the current filters."_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListHarness l(c.copies);
        // The view mode is kept in the settings, and refresh() makes the browser take it up. This
        // comes before the list is emptied, so the panel checked belongs to the view in front.
        CollectionBrowserPreferences::setViewMode(l.h.model().settings(), c.mode);
        l.browser().refresh();
        c.empty(l);
        QCoreApplication::processEvents();
        const bool table = c.mode == u"table"_s;
        EmptyStatePanel *panel = table ? l.browser().emptyState() : l.browser().shelfEmptyState();
        ASSERT_TRUE(panel->isVisible());
        EXPECT_EQ(panel->titleLabel()->text(), c.title);
        EXPECT_EQ(panel->descriptionLabel()->text(), c.description);
        // Centred in the whole list area, not clipped into a corner.
        QWidget *area = table ? l.table().viewport() : panel->parentWidget();
        // Guards the next check, which a panel filling a tiny, not yet laid out area would pass as
        // well.
        EXPECT_GT(area->width(), 600);
        // geometry() counts from the parent's corner and rect() starts at 0,0, so equality means
        // that the panel covers the area exactly.
        EXPECT_EQ(panel->geometry(), area->rect());
        const QRect title(panel->titleLabel()->mapTo(area, QPoint(0, 0)), panel->titleLabel()->size());
        EXPECT_NEAR(title.center().x(), area->rect().center().x(), 2);
        // The title has to start below the top quarter: in an area 800 high, lower than 200.
        EXPECT_GT(title.top(), area->height() / 4);
        EXPECT_GE(title.width(), panel->titleLabel()->sizeHint().width());
    }
}

TEST(MainWindowList, CtrlFReachesTheSearchFieldFromAnyWorkspace)
{
    ListHarness l;
    // The toolbar shows no search field in Sales, so the shortcut has to bring the collection back
    // before it can give the field the focus.
    l.browse().setWorkspace(CollectionWorkspace::sales);
    QCoreApplication::processEvents();
    QTest::keyClick(l.window, Qt::Key_F, Qt::ControlModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(l.browse().workspace(), CollectionWorkspace::collection);
    EXPECT_EQ(l.window->focusWidget(), l.window->windowToolbar()->searchField());
}

TEST(MainWindowList, DeleteAndReturnActOnTheSelectedRows)
{
    ListHarness l;
    // Delete asks for every selected copy the list shows.
    l.selectRows({ copy(1003), copy(1005) });
    QTest::keyClick(&l.table(), Qt::Key_Delete);
    // One question covers both copies; asking once per row would make this 2.
    ASSERT_EQ(l.confirmer.asked.size(), 1);
    EXPECT_EQ(l.confirmer.asked.first().text, u"Delete 2 records?"_s);
    l.h.models.waitForChange();
    // Forty less the two confirmed.
    EXPECT_EQ(l.h.model().records().size(), 38);

    // Return opens one selected copy's record workspace, never several.
    l.selectRows({ copy(1000), copy(1001) });
    QTest::keyClick(&l.table(), Qt::Key_Return);
    // Checked before the single row is tried, while no workspace has been opened yet and a null
    // pointer still proves something.
    EXPECT_EQ(l.window->recordWorkspace(), nullptr);
    l.selectRows({ copy(1001) });
    QTest::keyClick(&l.table(), Qt::Key_Return);
    ASSERT_NE(l.window->recordWorkspace(), nullptr);
    EXPECT_EQ(l.window->recordWorkspace()->state().record().id(), copy(1001));
}

TEST(MainWindowList, ArrowKeysMoveTheSelectionOnTheShelf)
{
    ListHarness l;
    CollectionBrowserPreferences::setViewMode(l.h.model().settings(), u"shelf"_s);
    // One flat grid: no letter sections.
    CollectionBrowserPreferences::setArtistAlphabet(l.h.model().settings(), l.browse().collectionBrowseKey(), false);
    l.browser().refresh();
    QCoreApplication::processEvents();
    ShelfGrid &shelf = *l.browser().shelf();
    ASSERT_EQ(shelf.groups().size(), 1);
    const QList<RecordItem> tiles = shelf.groups().first().records;
    const int columns = shelf.columns();
    // More than two columns keeps tiles 0, 1 and 2 in the top row, which the steps below count on.
    ASSERT_GT(columns, 2);
    shelf.setFocus();
    // The primary copy's place among the tiles, or -1 when nothing is selected or the copy isn't
    // on the shelf.
    const auto primaryRow = [&] {
        for (qsizetype i = 0; i < tiles.size(); ++i) {
            if (tiles[i].id() == l.browse().selectedRecordID())
                return i;
        }
        return qsizetype(-1);
    };

    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        qsizetype primary;
        qsizetype selected;
    };
    // Each step starts where the one before ended, so their order matters. With 5 columns the
    // primary goes 0, 1, 6, 5, 0 and stays at 0; Shift then stretches the selection to tiles 0-1
    // and 0-2, and End drops it to the last tile alone.
    const Step steps[] = {
        { Qt::Key_Right, {}, 0, 1 }, // no selection yet: the first tile
        { Qt::Key_Right, {}, 1, 1 },
        { Qt::Key_Down, {}, 1 + columns, 1 },
        { Qt::Key_Left, {}, columns, 1 },
        { Qt::Key_Up, {}, 0, 1 },
        { Qt::Key_Up, {}, 0, 1 }, // the top row stays
        { Qt::Key_Right, Qt::ShiftModifier, 1, 2 },
        { Qt::Key_Right, Qt::ShiftModifier, 2, 3 },
        { Qt::Key_End, {}, tiles.size() - 1, 1 },
        { Qt::Key_Home, {}, 0, 1 },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(int(step.key));
        QTest::keyClick(&shelf, step.key, step.modifiers);
        EXPECT_EQ(primaryRow(), step.primary);
        EXPECT_EQ(l.browse().selectedRecordIDs().size(), step.selected);
    }
    // The last tile was scrolled into view on the way.
    QTest::keyClick(&shelf, Qt::Key_End);
    // tileRect() counts from the top of the whole shelf. Taking off the scroll position gives the
    // place in the viewport: a tile at 3000 with the shelf scrolled by 2500 lies at 500.
    const QRect last = shelf.tileRect(tiles.last().id()).translated(0, -shelf.verticalScrollBar()->value());
    EXPECT_TRUE(shelf.viewport()->rect().contains(last));

    QTest::keyClick(&shelf, Qt::Key_Return);
    ASSERT_NE(l.window->recordWorkspace(), nullptr);
    EXPECT_EQ(l.window->recordWorkspace()->state().record().id(), tiles.last().id());
}

// Moving the selection shows the next copy in the same inspector, every bound
// field following it; a field being typed in keeps its draft for its own copy.
TEST(MainWindowList, TheInspectorFollowsTheSelectionAndEditsTheCopyShown)
{
    ListHarness l;
    // Looks the copy up afresh on each call, so it gives the title as it is after a change. An
    // unknown id gives a blank record, which fails the comparison and doesn't crash.
    const auto record = [&](const QUuid &id) {
        for (const RecordItem &r : l.h.model().records()) {
            if (r.id() == id)
                return r;
        }
        return RecordItem();
    };
    // Finds the inspector as inspected() does, but returns the widget, so the test can tell
    // whether it is the same one after the selection moves.
    const auto inspector = [&]() -> RecordInspector * {
        for (RecordInspector *shown : l.window->findChildren<RecordInspector *>()) {
            if (shown->isVisibleTo(l.window))
                return shown;
        }
        return nullptr;
    };
    const auto editor = [&](const QString &name) {
        return inspector()->findChild<TextCommitField *>(name)->editor();
    };
    // An edit can be pending as well as a change being prepared, so both have to be over before
    // the records are read.
    const auto waitForEdits = [&] {
        QDeadlineTimer deadline(20000);
        while ((l.h.model().isPreparingRecordChange() || l.h.model().pendingRecordEditCount() > 0)
            && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    };

    l.selectRows({ copy(1003) });
    RecordInspector *first = inspector();
    ASSERT_NE(first, nullptr);
    QTest::keyClick(&l.table(), Qt::Key_Down);
    QCoreApplication::processEvents();
    const auto next = l.browse().selectedRecordID();
    ASSERT_TRUE(next && *next != copy(1003));
    EXPECT_EQ(l.browse().shownRow(*next), l.browse().shownRow(copy(1003)) + 1);
    ASSERT_EQ(l.inspected(), next);
    // The widget is kept and filled again, so a field that missed the new copy would still show
    // the old one. That is why the fields are compared one by one below.
    EXPECT_EQ(inspector(), first);
    const RecordItem shown = record(*next);
    EXPECT_EQ(editor(u"record-title-field"_s)->text(), shown.title());
    EXPECT_EQ(editor(u"record-artist-field"_s)->text(), shown.artist());
    EXPECT_EQ(inspector()->findChild<QLabel *>(u"record-title"_s)->text(), editionDisplayTitle(shown));

    // A commit goes to the copy shown now, never to the one shown before.
    QLineEdit *title = editor(u"record-title-field"_s);
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, u"Moved Title"_s);
    QTest::keyClick(title, Qt::Key_Return);
    waitForEdits();
    EXPECT_EQ(record(*next).title(), u"Moved Title"_s);
    EXPECT_EQ(record(copy(1003)).title(), u"Homogenic"_s);

    // Typed but not committed: the draft goes to its own copy when another is shown.
    title = editor(u"record-title-field"_s);
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, u"Draft Title"_s);
    // The selection changes in the model, with no click or Return to commit the field first. The
    // change of copy alone has to send the draft off, and under the id it was typed for.
    l.browse().setSelectedRecordIDs({ copy(1005) });
    l.browse().setSelectedRecordID(copy(1005));
    waitForEdits();
    EXPECT_EQ(record(*next).title(), u"Draft Title"_s);
    EXPECT_EQ(record(copy(1005)).title(), u"OK Computer"_s);
    ASSERT_EQ(l.inspected(), copy(1005));
    EXPECT_EQ(editor(u"record-title-field"_s)->text(), u"OK Computer"_s);
}
