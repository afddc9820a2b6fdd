/*
 * Drives real main windows and checks that they and the model keep in step, through changes,
 * failures, workspace switches and scanner input. A typical test starts the harness, adds records,
 * opens a window, acts on a widget or on the model, and reads the outcome from the other side.
 * Widgets are found by object name, so those names are part of what is tested. A change runs in
 * two parts: startChange() leaves it being prepared, where the "Saving" state can be checked, and
 * waitForChange() sees it through. Tests about focus activate the window and let events run first,
 * since Qt gives focus only in the active window.
 */
#include "shell_harness.h"

#include "app/model/app_model_edits_support.h"
#include "app/browser/browse_state.h"
#include "app/model/undo_manager.h"
#include "app/scan/automatic_scanner.h"
#include "app/scan/scanner_input.h"
#include "app/scan/scan_session.h"
#include "app/shell/record_details_window.h"
#include "app/shell/save_status_bar.h"
#include "app/widgets/save_overlay.h"
#include "app/shell/sidebar.h"
#include "app/widgets/text_fields.h"
#include "app/shell/window_toolbar.h"
#include "app/shell/workspace_deck.h"
#include "core/base/run_when_idle.h"
#include "core/store/library_store.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QItemSelectionModel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

#include "app/browser/collection_browser.h"
#include "app/browser/record_table_model.h"
#include "app/browser/record_table_view.h"

using namespace sleevebox;

namespace {

// Searches all levels below the root, but not the root itself, and gives null when no widget of
// that type has the name. Tests that go on to use the result mostly assert it first.
template <typename T = QWidget> T *find(QWidget *root, const QString &name)
{
    return root->findChild<T *>(name);
}

// A label that isn't there gives a text of its own, so a comparison fails with a readable reason
// instead of crashing on a null pointer, and can't be mistaken for an empty label.
QString labelText(QWidget *root, const QString &name)
{
    auto *label = find<QLabel>(root, name);
    return label ? label->text() : QStringLiteral("<missing>");
}

} // namespace

namespace {
// The copies the collection table shows, in row order (letter heading rows left out).
QList<QPair<QUuid, QString>> shownCopies(sleevebox::MainWindow *window)
{
    // Read through the table's own model, so the result has the view's order and filtering, not
    // the library's. Each pair holds the copy's id and the text of column 1, the title as
    // displayed.
    QList<QPair<QUuid, QString>> copies;
    QAbstractItemModel *m = window->findChild<sleevebox::CollectionBrowser *>()->table()->model();
    for (int row = 0; row < m->rowCount(); ++row) {
        const QUuid id = m->index(row, 0).data(sleevebox::RecordTableModel::RecordIDRole).toUuid();
        // Heading rows carry no record id, which is how they are told from copies.
        if (!id.isNull())
            copies.append({ id, m->index(row, 1).data().toString() });
    }
    return copies;
}
// Gives the row as the table counts it, headings included, which is what an index or a selection
// needs. The position in shownCopies() is smaller by the headings above: the first copy under one
// heading is 0 there and 1 here. A copy not shown gives -1.
int rowOf(sleevebox::MainWindow *window, const QUuid &id)
{
    QAbstractItemModel *m = window->findChild<sleevebox::CollectionBrowser *>()->table()->model();
    for (int row = 0; row < m->rowCount(); ++row)
        if (m->index(row, 0).data(sleevebox::RecordTableModel::RecordIDRole).toUuid() == id)
            return row;
    return -1;
}
}

TEST(MainWindow, FindsEachPieceOfTheFrameByItsIdentifier)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    // The records are there before the window opens, so what it shows has to come from the model's
    // present state and not from following each change.
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(h.models.addRecord(n));
    MainWindow *window = app.openMainWindow();

    auto *search = find<QLineEdit>(window, QStringLiteral("collection-toolbar-search"));
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->accessibleName(), QStringLiteral("Search collection"));
    EXPECT_EQ(search->placeholderText(), QStringLiteral("Search collection"));
    EXPECT_NE(window->action(CollectionWindowToolbar::searchID), nullptr);
    EXPECT_NE(window->action(CollectionWindowToolbar::actionsID), nullptr);
    // Only the beginning is fixed; the rest of the name differs from one window to the next.
    EXPECT_TRUE(window->windowToolbar()->objectName().startsWith(QStringLiteral("sleevebox.collection.")));

    auto *sidebar = find<Sidebar>(window, QStringLiteral("sidebar"));
    ASSERT_NE(sidebar, nullptr);
    EXPECT_EQ(labelText(window, QStringLiteral("collection-summary-count")), QStringLiteral("3"));

    auto *status = find<CollectionSaveStatusBar>(window, QStringLiteral("collection-save-status"));
    ASSERT_NE(status, nullptr);
    // The time of the save follows this text, so only the beginning can be compared.
    EXPECT_TRUE(status->accessibleName().startsWith(QStringLiteral("Saved. Last saved ")));
    EXPECT_EQ(labelText(window, QStringLiteral("statusMessage")), QStringLiteral("Add Record saved."));

    auto *scanner = find<QLineEdit>(window, QStringLiteral("scanner-barcode-entry"));
    ASSERT_NE(scanner, nullptr);
    EXPECT_EQ(scanner->accessibleName(), QStringLiteral("Scan barcode"));
    EXPECT_NE(find(window, QStringLiteral("collection-workspace-deck")), nullptr);
    EXPECT_NE(find(window, QStringLiteral("workspace-collection")), nullptr);
    EXPECT_EQ(shownCopies(window).size(), 3);
}

TEST(MainWindow, StartsReadyForAScan)
{
    test::ShellHarness h;
    // No record is added, so the message, the status title and the count are those of a library
    // that hasn't been changed in this run.
    MainWindow *window = h.start().openMainWindow();
    EXPECT_EQ(labelText(window, QStringLiteral("statusMessage")), QStringLiteral("Ready for a barcode scan."));
    EXPECT_EQ(labelText(window, QStringLiteral("collection-save-status-title")), QStringLiteral("Ready"));
    EXPECT_EQ(labelText(window, QStringLiteral("collection-summary-count")), QStringLiteral("0"));
}

TEST(MainWindow, AChangeShowsSavingThenSaved)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    ASSERT_TRUE(h.models.addRecord(1));
    auto *status = find<CollectionSaveStatusBar>(window, QStringLiteral("collection-save-status"));

    // The change is still being prepared when this returns. Nothing turns the event loop before
    // waitForChange(), so the checks in between all see the window in its "Saving" state.
    h.startChange();
    EXPECT_EQ(labelText(window, QStringLiteral("collection-save-status-title")), QStringLiteral("Saving"));
    EXPECT_EQ(status->toolTip(), QStringLiteral("Edit Record is being saved."));
    EXPECT_TRUE(window->saveOverlay()->isVisible());
    // The overlay has to stay enabled while the rest of the window is shut off, or its "Cancel"
    // couldn't be pressed.
    EXPECT_TRUE(window->saveOverlay()->isEnabled());
    EXPECT_FALSE(window->undoAction()->isEnabled());

    h.models.waitForChange();
    EXPECT_EQ(labelText(window, QStringLiteral("collection-save-status-title")), QStringLiteral("Saved"));
    EXPECT_FALSE(labelText(window, QStringLiteral("collection-save-status-time")).isEmpty());
    EXPECT_TRUE(status->toolTip().startsWith(QStringLiteral("Last saved ")));
    EXPECT_TRUE(window->centralWidget()->isEnabled());
    EXPECT_FALSE(window->saveOverlay()->isVisible());
    // The action takes the name of the change it would undo, so this also shows that the change
    // reached the undo history.
    EXPECT_EQ(window->undoAction()->text(), QStringLiteral("Undo Edit Record"));
}

// While a change is prepared the window takes no input but the overlay's
// "Cancel": a click on a sidebar row, a key in the search field, and a click
// on the search field (which would take the focus) do nothing. Once the change
// is saved or cancelled, the same click and key work.
TEST(MainWindow, WhileAChangeIsPreparedOnlyTheOverlayTakesInput)
{
    // Both ways out of a change have to give the window back, so the same clicks are tried after a
    // save and after a cancel.
    for (const bool cancelled : { false, true }) {
        SCOPED_TRACE(cancelled ? "cancelled" : "saved");
        test::ShellHarness h;
        SleeveboxApp &app = h.start();
        ASSERT_TRUE(h.models.addRecord(1));
        MainWindow *window = app.openMainWindow();
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
        QLineEdit *scanner = window->scannerField()->lineEdit();
        // The scanner field has the focus from opening the window. The checks below rely on that
        // to notice a click that moves it.
        ASSERT_TRUE(scanner->hasFocus());
        auto *search = find<QLineEdit>(window, QStringLiteral("collection-toolbar-search"));
        auto *wantlist = find<QPushButton>(window, QStringLiteral("sidebar-wantlist"));
        ASSERT_TRUE(search && wantlist);

        // As the window system delivers a click: to the window, which hands it on.
        const auto click = [window](QWidget *control) {
            // Goes from the control's centre to the screen and back into window coordinates,
            // because the event is sent to the window. Qt then picks the widget under that point,
            // a step that a click sent straight to the control would skip.
            const QPoint at = window->mapFromGlobal(control->mapToGlobal(control->rect().center()));
            QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
        };

        // The save waits behind this job until the input has been tried, so a
        // busy machine can't end the change before the clicks reach the window.
        QSemaphore held;
        // An ASSERT that fails leaves the test at once; the guard then lets the waiting job go,
        // which would otherwise block its thread for good.
        auto unhold = qScopeGuard([&held] { held.release(); });
        // Queued before the change starts, so that it is ahead of the save. Queued afterwards, the
        // save might already be done by the time the clicks are tried.
        h.model().recordSaveWorker().pool().start([&held] { held.acquire(); });
        h.startChange();
        ASSERT_TRUE(h.model().isPreparingRecordChange());
        click(search);
        EXPECT_TRUE(scanner->hasFocus()) << "a click moves no focus";
        // The keys are sent to the field itself, focus or not, so only its being shut off keeps
        // them out.
        QTest::keyClicks(search, QStringLiteral("blue"));
        click(wantlist);
        // Field and model are both checked: a text that showed in one of them alone would be a
        // fault as well.
        EXPECT_TRUE(search->text().isEmpty());
        EXPECT_TRUE(h.model().browse().searchText().isEmpty());
        EXPECT_EQ(h.model().browse().workspace(), CollectionWorkspace::collection);
        auto *cancel = find<QPushButton>(window, QStringLiteral("save-overlay-cancel"));
        // Pressed while the save is still held back, so the cancel is sure to come before the
        // change can end by itself.
        if (cancelled)
            click(cancel);
        // The release is done by hand from here on, so the guard is switched off first and the
        // semaphore is released once.
        unhold.dismiss();
        held.release();
        h.models.waitForChange();
        QCoreApplication::processEvents();
        EXPECT_EQ(h.model().records().first().title(),
            cancelled ? QStringLiteral("Kind of Blue") : QStringLiteral("Changed"));
        // Disabling a widget takes its focus away, so the window has to hand the focus back to the
        // scanner field when the change ends.
        EXPECT_TRUE(scanner->hasFocus());

        // The same clicks and keys now work, which shows that they had no effect before because of
        // the change and not because they missed their target.
        click(search);
        EXPECT_TRUE(search->hasFocus());
        QTest::keyClicks(search, QStringLiteral("blue"));
        EXPECT_EQ(h.model().browse().searchText(), QStringLiteral("blue"));
        click(wantlist);
        EXPECT_EQ(h.model().browse().workspace(), CollectionWorkspace::wantlist);
    }
}

namespace {

// Paint events of `root` and the widgets inside it (or of `root` alone, at
// least `minimumHeight` tall).
struct PaintCounter : QObject {
    // Has to be set before the counter is installed, since the filter uses it for every widget
    // that paints.
    QWidget *root = nullptr;
    // Leaves out the widgets inside the root, which receive paint events of their own.
    bool rootAlone = false;
    // Compared with the height of the area to be painted, not of the widget, so a small repaint of
    // a tall widget can be left out. Zero lets every repaint count.
    int minimumHeight = 0;
    int count = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Installed on the application, the filter sees the events of every object, so the order
        // of the tests matters: the event type is known before the cast to a paint event, and the
        // object is known to be a widget before the cast to one.
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && (watched == root || (!rootAlone && root->isAncestorOf(static_cast<QWidget *>(watched))))
            && static_cast<QPaintEvent *>(event)->rect().height() >= minimumHeight)
            ++count;
        // False passes the event on, so counting doesn't stop the widget from painting.
        return false;
    }
};

} // namespace

// A change repaints what it changed: the toolbar, which it leaves as it was,
// paints nothing, while the save status shows "Saving" and then "Saved".
TEST(MainWindow, AChangeRepaintsOnlyWhatItChanged)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    ASSERT_TRUE(h.models.addRecord(1));
    window->resize(1200, 800);
    // A window paints only once it is exposed. Its first painting has to be over before the
    // counters go in, or the toolbar would be counted for merely appearing; the two passes below
    // let that finish.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    PaintCounter toolbar;
    toolbar.root = window->windowToolbar();
    PaintCounter status;
    status.root = find(window, QStringLiteral("collection-save-status"));
    ASSERT_NE(status.root, nullptr);
    qApp->installEventFilter(&toolbar);
    qApp->installEventFilter(&status);

    h.startChange();
    h.models.waitForChange();
    // Painting is asked for now and done in a later pass of the event loop, so the count may still
    // be zero when the change itself has ended.
    EXPECT_TRUE(test::spinUntil([&] { return status.count > 0; }));
    // Every part the window asks to repaint has its turn.
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
    qApp->removeEventFilter(&toolbar);
    qApp->removeEventFilter(&status);
    EXPECT_EQ(labelText(window, QStringLiteral("collection-save-status-title")), QStringLiteral("Saved"));
    EXPECT_GT(status.count, 0);
    // The count takes in the buttons and fields inside the toolbar too, so not one of them may
    // repaint.
    EXPECT_EQ(toolbar.count, 0);
}

// Another copy of another height in the inspector: Qt hands the new height on
// to one ancestor per pass of the event loop, and the window waits for every
// level before it paints, so the inspector paints once, as it ends up.
TEST(MainWindow, AnotherCopyOfAnotherHeightPaintsTheInspectorOnce)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    ASSERT_TRUE(h.models.addRecord(1, QStringLiteral("Blue")));
    {
        // The second copy is built by hand, as it needs a long title and many tags to make the
        // inspector taller than the first copy does.
        LibraryDocument document = h.model().libraryDocument();
        QList<RecordItem> records = document.records();
        RecordItem::Init fields = samples::init();
        fields.id = samples::uuid(2);
        fields.title = QStringLiteral("A title long enough to wrap onto a second line in the inspector's column");
        fields.tags = { QStringLiteral("Jazz"), QStringLiteral("Favourite"), QStringLiteral("Signed"),
            QStringLiteral("Original pressing"), QStringLiteral("Gatefold"), QStringLiteral("Mono") };
        records.append(RecordItem(fields));
        document.setRecords(records);
        // Set by the callback when the change ends, so a copy that didn't get into the library
        // stops the test here and not in some later comparison.
        bool committed = false;
        h.model().prepareRecordChange(document, QStringLiteral("Add Record"), false, [&](bool ok) { committed = ok; });
        h.models.waitForChange();
        ASSERT_TRUE(committed);
    }
    window->resize(1400, 900);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    BrowseState &browse = h.model().browse();
    // Each round settles on copy n and then switches to 3 - n, so the three rounds go 1 to 2, 2 to
    // 1 and 1 to 2: the inspector is seen both growing and shrinking.
    for (const int n : { 1, 2, 1 }) {
        browse.setSelectedRecordID(samples::uuid(n));
        // The copy selected and the copy shown as selected are separate values in the browse
        // state; the second one tells when the list has caught up.
        ASSERT_TRUE(test::spinUntil([&] { return browse.shownSelectedRecordID() == samples::uuid(n); }));
        // Lets the new height climb through every level of the layout, so that no painting left
        // over from choosing copy n is counted for the switch below.
        for (int pass = 0; pass < 10; ++pass)
            QCoreApplication::processEvents();
        QWidget *inspector = find(window, QStringLiteral("record-inspector"));
        ASSERT_NE(inspector, nullptr);
        const int height = inspector->height();
        PaintCounter painted;
        painted.root = inspector;
        // The parts inside paint with events of their own, which say nothing about how often the
        // inspector as a whole was painted.
        painted.rootAlone = true;
        // A line that fills in later (a link looked up) repaints alone.
        painted.minimumHeight = 200;
        qApp->installEventFilter(&painted);
        browse.setSelectedRecordID(samples::uuid(3 - n));
        for (int pass = 0; pass < 10; ++pass)
            QCoreApplication::processEvents();
        qApp->removeEventFilter(&painted);
        // Two copies of equal height would need no second layout, and the count below would then
        // prove nothing.
        ASSERT_NE(inspector->height(), height) << "the two copies should differ in height";
        // Two would mean that a height on the way was painted as well; none, that the new copy was
        // not painted at this size.
        EXPECT_EQ(painted.count, 1);
    }
}

TEST(MainWindow, AFailedChangeShowsItsAlertAndTheFailedState)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    ASSERT_TRUE(h.models.addRecord(1));
    {
        // Someone else writes the library meanwhile.
        LibraryStore other(h.models.libraryPath());
        // Starts from the model's own document and empties it, so the file no longer holds what
        // the model last read or wrote.
        LibraryDocument theirs = h.model().libraryDocument();
        theirs.setRecords({});
        // save() returns an error if there is one, so an empty result means that the other store
        // did write the file.
        ASSERT_FALSE(other.save(theirs, false).has_value());
    }
    // The change is prepared from a library that the file no longer matches, so it has to be
    // refused; saving it would bring back the record removed on disk.
    h.startChange();
    h.models.waitForChange();

    EXPECT_EQ(labelText(window, QStringLiteral("collection-save-status-title")), QStringLiteral("Change not saved"));
    auto *box = find<QMessageBox>(window, QStringLiteral("alert"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), QStringLiteral("Change was not saved"));
    auto *status = find<CollectionSaveStatusBar>(window, QStringLiteral("collection-save-status"));
    // The alert goes away once it is answered, while the status bar still gives the same reason in
    // its tooltip.
    EXPECT_EQ(status->toolTip(), box->informativeText());
    // Closes the box as a press on OK would, without a user. The model has to drop its alert with
    // it, as the next line checks.
    box->done(QMessageBox::Ok);
    EXPECT_FALSE(h.model().alert().has_value());
}

TEST(MainWindow, CancelOnTheOverlayCancelsTheChange)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    ASSERT_TRUE(h.models.addRecord(1));
    h.startChange();
    // Pressed straight after the start, while the change is still being prepared; afterwards there
    // would be nothing left to cancel.
    find<QPushButton>(window, QStringLiteral("save-overlay-cancel"))->click();
    // The press doesn't finish the change there and then, so its end is waited for as with a save.
    h.models.waitForChange();
    EXPECT_EQ(labelText(window, QStringLiteral("collection-save-status-title")), QStringLiteral("Change cancelled"));
    EXPECT_EQ(labelText(window, QStringLiteral("statusMessage")), QStringLiteral("Change cancelled."));
    EXPECT_EQ(h.model().records().first().title(), QStringLiteral("Kind of Blue"));
}

TEST(MainWindow, ASecondWindowAndRecordDetailsFollowAChangeInTheFirst)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    ASSERT_TRUE(h.models.addRecord(1));
    MainWindow *first = app.openMainWindow();
    // The second window is opened by the menu action, not by openMainWindow(), so the action's
    // connection is tested along with it.
    first->action(QStringLiteral("newWindowAction"))->trigger();
    ASSERT_EQ(app.mainWindows().size(), 2);
    MainWindow *second = app.mainWindows().last();
    // Each window's toolbar has a name of its own, which is why other tests compare only the
    // beginning of it.
    EXPECT_NE(first->windowToolbar()->objectName(), second->windowToolbar()->objectName());

    const QUuid id = h.model().records().first().id();
    RecordDetailsWindow *details = app.openRecordDetails(id);
    EXPECT_EQ(app.openRecordDetails(id), details); // one window per copy
    EXPECT_EQ(details->windowTitle(), QStringLiteral("Record Details"));
    EXPECT_EQ(labelText(details, QStringLiteral("record-details-title")), QStringLiteral("Kind of Blue"));

    // The windows are not told about this change; each of the three has to learn of it from the
    // model.
    h.startChange(QStringLiteral("Sketches of Spain"));
    h.models.waitForChange();
    EXPECT_EQ(labelText(details, QStringLiteral("record-details-title")), QStringLiteral("Sketches of Spain"));
    for (MainWindow *window : { first, second }) {
        ASSERT_FALSE(shownCopies(window).isEmpty());
        // The title column names the edition too ("Sketches of Spain (US)").
        EXPECT_TRUE(shownCopies(window).first().second.startsWith(QStringLiteral("Sketches of Spain")));
        EXPECT_EQ(labelText(window, QStringLiteral("collection-save-status-title")), QStringLiteral("Saved"));
    }

    // A copy that leaves the collection is said to be gone.
    LibraryDocument empty = h.model().libraryDocument();
    empty.setRecords({});
    h.model().prepareRecordChange(empty, QStringLiteral("Delete Records"), false, [](bool) {});
    h.models.waitForChange();
    // The details window stays open when its copy goes and shows a notice in place of the record.
    EXPECT_TRUE(find(details, QStringLiteral("record-details-missing"))->isVisible());
}

TEST(MainWindow, MenuCommandsFollowTheModel)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    QAction *remove = window->action(QStringLiteral("deleteRecordAction"));
    EXPECT_EQ(remove->text(), QStringLiteral("Delete Record…"));
    // Nothing is selected in the empty library, so there is nothing to delete.
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_FALSE(window->undoAction()->isEnabled());
    ASSERT_TRUE(h.models.addRecord(1));
    // The copy is selected by hand here, so that the action has something to work on whatever
    // adding a record does to the selection.
    h.model().browse().setSelectedRecordID(h.model().records().first().id());
    EXPECT_TRUE(remove->isEnabled());
    h.startChange();
    // The copy is still selected. It is the change being prepared that turns the action off, while
    // Focus Scanner stays available.
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_TRUE(window->action(QStringLiteral("focusScannerAction"))->isEnabled());
    h.models.waitForChange();

    EXPECT_EQ(window->action(QStringLiteral("focusScannerAction"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    EXPECT_EQ(window->action(QStringLiteral("quitAction"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(window->undoAction()->shortcut(), QKeySequence(QKeySequence::Undo));
    EXPECT_NE(window->action(QStringLiteral("helpAction")), nullptr);
    EXPECT_NE(window->action(QStringLiteral("privacyAction")), nullptr);
    // No SUPPORT.md is installed here.
    EXPECT_EQ(window->action(QStringLiteral("offlineHelpAction")), nullptr);
}

TEST(MainWindow, FocusScannerGivesTheBarcodeFieldTheFocusInEveryWindow)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    MainWindow *window = app.openMainWindow();
    QApplication::setActiveWindow(window);
    QLineEdit *search = find<QLineEdit>(window, QStringLiteral("collection-toolbar-search"));
    // Opening the window puts the focus in the scanner field already, so it is moved away first;
    // otherwise the test would pass without the action doing anything.
    search->setFocus();
    window->action(QStringLiteral("focusScannerAction"))->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->focusWidget(), window->scannerField()->lineEdit());
}

TEST(MainWindow, EachKeystrokeInTheSearchFieldReachesTheModelAndEveryWindowShowsIt)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    ASSERT_TRUE(h.models.addRecord(1));
    ASSERT_TRUE(h.models.addRecord(2, QStringLiteral("Milestones")));
    MainWindow *first = app.openMainWindow();
    MainWindow *second = app.openMainWindow();
    auto *search = find<QLineEdit>(first, QStringLiteral("collection-toolbar-search"));
    BrowseState &browse = h.model().browse();
    // Lets the first search over the two records finish, so that the wait after typing is for the
    // typed text alone.
    test::spinUntil([&] { return browse.isSearchReady(); });
    // The text comes from the middle of "Milestones", so the search has to match inside a word and
    // not just at its start. It leaves out the other record.
    QTest::keyClicks(search, QStringLiteral("stones"));
    test::spinUntil([&] { return browse.isSearchReady(); });
    EXPECT_EQ(h.model().browse().searchText(), QStringLiteral("stones"));
    // Nothing was typed in the second window; its field gets the text from the model.
    EXPECT_EQ(find<QLineEdit>(second, QStringLiteral("collection-toolbar-search"))->text(), QStringLiteral("stones"));
    ASSERT_EQ(shownCopies(first).size(), 1);
    EXPECT_TRUE(shownCopies(first).first().second.startsWith(QStringLiteral("Milestones")));

    h.model().browse().setSearchText(QString()); // cleared elsewhere
    EXPECT_EQ(search->text(), QString());
    // The field is emptied at once, but the list grows back only when the new result is ready, so
    // the number of rows is waited for.
    test::spinUntil([&] { return shownCopies(first).size() == 2; });
    EXPECT_EQ(shownCopies(first).size(), 2);

    // A click in the table selects in the model; the model's selection shows in every window.
    const QUuid selected = shownCopies(first).first().first;
    auto *table = first->findChild<CollectionBrowser *>()->table();
    // rowOf() counts the heading rows too, so the row is the right one for the table even though
    // the copy was taken from shownCopies().
    table->selectionModel()->select(table->model()->index(rowOf(first, selected), 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The selection goes from the first table to the model and from there to the second table,
    // both within the call above: no events are run before the checks.
    EXPECT_EQ(browse.selectedRecordID(), selected);
    const QModelIndexList inSecond
        = second->findChild<CollectionBrowser *>()->table()->selectionModel()->selectedRows();
    ASSERT_EQ(inSecond.size(), 1);
    EXPECT_EQ(inSecond.first().data(RecordTableModel::RecordIDRole).toUuid(), selected);
}

TEST(MainWindow, TheSearchFieldShowsOnlyInTheCollectionAndInsights)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    // The window opens on the collection, so Sales comes first as a real switch, and the
    // collection comes last to show that the field returns after being hidden.
    const QList<std::pair<CollectionWorkspace, bool>> cases = {
        { CollectionWorkspace::sales, false },
        { CollectionWorkspace::insights, true },
        { CollectionWorkspace::listening, false },
        { CollectionWorkspace::collection, true },
    };
    for (const auto &[workspace, shows] : cases) {
        h.model().browse().setWorkspace(workspace);
        EXPECT_EQ(window->windowToolbar()->showsSearch(), shows) << toString(workspace).toStdString();
    }
    // Focus Scanner from another workspace returns to the collection first.
    h.model().browse().setWorkspace(CollectionWorkspace::sales);
    window->action(QStringLiteral("focusScannerAction"))->trigger();
    EXPECT_EQ(h.model().browse().workspace(), CollectionWorkspace::collection);
}

// A page's first build frees what it worked with on the workers: the window
// asks for those pages back once, a kept page shown again builds nothing.
TEST(MainWindow, AWorkspaceBuiltTheFirstTimeGivesBackWhatItsBuildFreed)
{
    test::ShellHarness h;
    h.start().openMainWindow();
    QCoreApplication::processEvents();
    // Looked up again on each call, because the object may not exist until a page first asks for
    // it. Null therefore means that nothing has been asked for yet.
    const auto release = [&] { return h.model().findChild<RunWhenIdle *>(QStringLiteral("release-freed-memory")); };
    const auto runRelease = [&] {
        // Calls check() directly rather than waiting for the application to be idle. One call may
        // not be enough, so it is repeated, at most 20 times; if it is still waiting then, the
        // assertion after the call fails and the loop doesn't run for ever.
        for (int check = 0; check < 20 && release()->isWaiting(); ++check)
            release()->check();
    };
    // Opening the window must not leave a request waiting, or the one seen after the switch to
    // Loans could be left over from the opening.
    ASSERT_TRUE(!release() || !release()->isWaiting());
    h.model().browse().setWorkspace(CollectionWorkspace::loans);
    ASSERT_TRUE(release());
    EXPECT_TRUE(release()->isWaiting());
    runRelease();
    ASSERT_FALSE(release()->isWaiting());
    // Both pages have been built by now, so going there and back is just a change of page and must
    // ask for nothing.
    h.model().browse().setWorkspace(CollectionWorkspace::collection);
    h.model().browse().setWorkspace(CollectionWorkspace::loans);
    EXPECT_FALSE(release()->isWaiting());
    // A page not shown before asks again: the request is made once for each page built, not once
    // for the whole run.
    h.model().browse().setWorkspace(CollectionWorkspace::wantlist);
    EXPECT_TRUE(release()->isWaiting());
    runRelease();
}

TEST(MainWindow, OpeningFocusesTheScannerField)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    ASSERT_TRUE(h.models.addRecord(1));
    MainWindow *window = app.openMainWindow();
    QApplication::setActiveWindow(window);
    QCoreApplication::processEvents();
    // The window's own focusWidget() is asked, not the application's, so the answer is about this
    // window alone.
    EXPECT_EQ(window->focusWidget(), window->scannerField()->lineEdit());
}

TEST(MainWindow, RecordDetailsForACopyNotInTheCollectionSaySo)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    app.openMainWindow();
    // A new random id belongs to no copy. The window opens all the same and explains itself, as it
    // does when a copy is deleted while its details are open.
    RecordDetailsWindow *details = app.openRecordDetails(QUuid::createUuid());
    auto *missing = find<QLabel>(details, QStringLiteral("record-details-missing"));
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->isVisible());
    EXPECT_EQ(missing->text(), QStringLiteral("This copy is no longer in the collection."));
    EXPECT_EQ(details->minimumSize(), QSize(720, 480));
}

TEST(MainWindow, AHandHeldScannerCodeGoesIntoTheScannerFieldInTheCollectionOnly)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    auto *scanner = window->findChild<AutomaticScanner *>();
    ASSERT_NE(scanner, nullptr);
    EXPECT_TRUE(scanner->isEnabled());
    // Kept for comparison: the field is empty before and after a code, so the changed message is
    // the sign that the code was taken.
    const QString ready = h.model().statusMessage();
    // Emitted by hand, so this covers what the window does with a captured code and not how the
    // scanner recognises one from its keys.
    Q_EMIT scanner->captured(QStringLiteral("602547288103"));
    // Handed to the scan entry like a typed code and Return: the field is emptied for the next one.
    EXPECT_EQ(window->scannerField()->lineEdit()->text(), QString());
    EXPECT_NE(h.model().statusMessage(), ready);

    h.model().browse().setWorkspace(CollectionWorkspace::sales);
    EXPECT_FALSE(scanner->isEnabled());
}

// The way back from another workspace: a scope row shows the collection in
// that scope and is the one drawn chosen.
TEST(MainWindow, SidebarScopeRowsShowTheCollectionInTheirScope)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    BrowseState &browse = h.model().browse();
    auto *active = find<QPushButton>(window, QStringLiteral("collection-scope-active"));
    auto *storage = find<QPushButton>(window, QStringLiteral("collection-scope-storage"));
    auto *all = find<QPushButton>(window, QStringLiteral("collection-scope-all"));
    ASSERT_TRUE(active && storage && all);
    EXPECT_EQ(active->text(), QStringLiteral("Active Records"));
    EXPECT_EQ(all->text(), QStringLiteral("All Records"));
    // The scope chosen when the app starts, and so the one that has to lose its mark below.
    EXPECT_TRUE(active->isChecked());

    browse.setWorkspace(CollectionWorkspace::sales);
    EXPECT_FALSE(active->isChecked()) << "no scope is chosen while another workspace shows";
    // One click does two things, bringing the collection back and setting the scope, and both are
    // checked.
    storage->click();
    EXPECT_EQ(browse.workspace(), CollectionWorkspace::collection);
    EXPECT_EQ(browse.storageFilter(), CollectionStorageFilter::inStorage);
    EXPECT_TRUE(storage->isChecked());
    // The scopes exclude one another: choosing one has to clear the mark of the last.
    EXPECT_FALSE(active->isChecked());

    browse.setWorkspace(CollectionWorkspace::sales);
    all->click();
    EXPECT_EQ(browse.workspace(), CollectionWorkspace::collection);
    EXPECT_EQ(browse.storageFilter(), CollectionStorageFilter::all);
    EXPECT_TRUE(all->isChecked());
}

// A hand-held scanner goes on typing while a change is saved and the window
// takes no input: its keys reach the scanner field once the save is done, in
// order, so a code is neither lost nor cut (a cut code can be another release).
TEST(MainWindow, ScannerKeysTypedWhileAChangeIsSavedReachTheScannerField)
{
    const QString code = QStringLiteral("9780201379624");
    struct Case {
        const char *name;
        // In the second case left(5) gives "97802" and mid(5) gives "01379624", which together
        // make the 13 digits again. An empty afterSave means that the whole code, with its Return,
        // falls within the save.
        QString duringSave; // typed while the change is prepared
        QString afterSave; // typed once the window takes input again
    };
    const QList<Case> cases = {
        { "the whole burst during the save", code, {} },
        { "a burst cut by the end of the save", code.left(5), code.mid(5) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::ShellHarness h;
        SleeveboxApp &app = h.start();
        ASSERT_TRUE(h.models.addRecord(1));
        MainWindow *window = app.openMainWindow();
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
        QLineEdit *field = window->scannerField()->lineEdit();
        // Needed for the rest: keys are held only if the scanner field had the focus when the
        // change began.
        ASSERT_TRUE(field->hasFocus());

        h.startChange();
        ASSERT_TRUE(h.model().isPreparingRecordChange());
        // Keys go where a key press goes: the focus widget, else the window.
        const auto typeKeys = [&](const QString &text, bool withReturn) {
            // The target is asked for anew at each call, because the change can leave no widget
            // with the focus; the keys then go to the window, where they are picked up.
            QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
            QTest::keyClicks(target, text);
            if (withReturn)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Return);
        };
        // Return ends a code, so it is sent here only when the whole code is typed during the
        // save. In the cut case it follows the second part.
        typeKeys(c.duringSave, c.afterSave.isEmpty());
        EXPECT_TRUE(field->text().isEmpty()) << "the field takes no keys during the save";
        // The Return is held as a character like the digits: the first case holds the 13 digits
        // and "\r", the second just "97802".
        EXPECT_EQ(window->scannerKeyHold()->heldText(), c.duringSave + (c.afterSave.isEmpty() ? QStringLiteral("\r") : QString()));
        // Escape is not the scanner's: the overlay's Cancel still gets it.
        EXPECT_TRUE(window->saveOverlay()->isVisible());

        h.models.waitForChange();
        QCoreApplication::processEvents();
        ASSERT_TRUE(window->centralWidget()->isEnabled());
        EXPECT_EQ(window->focusWidget(), field);
        // Only the cut case still has text in the field at this point. In the other one the held
        // Return has already ended the code, so there is nothing more to type.
        if (!c.afterSave.isEmpty()) {
            EXPECT_EQ(field->text(), c.duringSave);
            typeKeys(c.afterSave, true);
        }
        test::spinUntil([&] { return !h.model().scan().pendingBarcode().isEmpty(); });
        // The complete code in one piece: a lost or repeated key, or two parts taken as two codes,
        // would show here.
        EXPECT_EQ(h.model().scan().pendingBarcode(), code);
        EXPECT_TRUE(field->text().isEmpty());
        // The held keys have to be gone once they are handed on, or the next change could deliver
        // them again.
        EXPECT_TRUE(window->scannerKeyHold()->heldText().isEmpty());
    }
}

// Keys meant for another control are not the scanner's to keep.
TEST(MainWindow, KeysTypedDuringASaveAreNotHeldWhenTheScannerFieldHadNoFocus)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    ASSERT_TRUE(h.models.addRecord(1));
    MainWindow *window = app.openMainWindow();
    QApplication::setActiveWindow(window);
    QCoreApplication::processEvents();
    QLineEdit *search = find<QLineEdit>(window, QStringLiteral("collection-toolbar-search"));
    // Moves the focus off the scanner field before the change starts, which is what decides
    // whether keys are held.
    search->setFocus();
    ASSERT_TRUE(search->hasFocus());

    h.startChange();
    // Checked while the change is still being prepared, when a hold would be in force if there
    // were one.
    EXPECT_FALSE(window->scannerKeyHold()->isHolding());
    h.models.waitForChange();
    EXPECT_TRUE(window->scannerField()->lineEdit()->text().isEmpty());
}

// A workspace kept behind the front one takes no input through a change,
// even one whose view disables its own controls while the change is prepared
// and enables them again after it: a focus request of its controls leaves
// the focus where it was.
TEST(MainWindow, AKeptWorkspaceTakesNoFocusThroughAChange)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(h.models.addRecord(1));
    auto *deck = window->findChild<CollectionWorkspaceDeck *>();
    // A page is built when it is first shown, so each workspace is visited once. After that the
    // deck keeps them all behind the collection, and view() has one to return for each.
    for (CollectionWorkspace workspace : allCollectionWorkspaces)
        h.model().browse().setWorkspace(workspace);
    h.model().browse().setWorkspace(CollectionWorkspace::collection);
    QCoreApplication::processEvents();

    // The change has to run to its end, because what is tested is the state the kept pages are
    // left in when the window is enabled again.
    h.startChange();
    h.models.waitForChange();
    QLineEdit *search = find<QLineEdit>(window, QStringLiteral("collection-toolbar-search"));
    // The search field lies outside the deck, so it serves as a marker: as long as it has the
    // focus, no kept page has taken it.
    search->setFocus(Qt::OtherFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), search);
    for (CollectionWorkspace workspace : allCollectionWorkspaces) {
        SCOPED_TRACE(toString(workspace).toStdString());
        QWidget *view = deck->view(workspace);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->isVisible(), workspace == CollectionWorkspace::collection);
        if (workspace == CollectionWorkspace::collection)
            continue;
        for (QWidget *control : view->findChildren<QWidget *>()) {
            // Controls that would refuse the focus anyway are passed over. isEnabled() is also
            // false for a control inside a disabled parent.
            if (control->focusPolicy() == Qt::NoFocus || !control->isEnabled())
                continue;
            control->setFocus(Qt::OtherFocusReason);
            // Stops at the first control that takes the focus and names its class; every later
            // check would fail just because the focus had already moved.
            ASSERT_EQ(QApplication::focusWidget(), search) << control->metaObject()->className();
        }
    }

    // Brought forward again, such a workspace takes input.
    h.model().browse().setWorkspace(CollectionWorkspace::boxes);
    EXPECT_TRUE(deck->view(CollectionWorkspace::boxes)->isEnabled());
    EXPECT_TRUE(deck->view(CollectionWorkspace::boxes)->isVisible());
    EXPECT_FALSE(deck->view(CollectionWorkspace::collection)->isVisible());
}
