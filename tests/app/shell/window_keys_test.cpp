// The keys of the real main window and the windows over it: Ctrl+Q quits from
// any of them (through the quit guard), Ctrl+W closes what Escape closes, Tab
// leaves the record table for the next pane, and the wheel over a menu the
// user only tabbed to scrolls the inspector rather than changing the copy.
#include "shell_harness.h"

#include "app/browser/browse_state.h"
#include "app/browser/collection_browser.h"
#include "app/browser/inspector_column.h"
#include "app/browser/record_table_view.h"
#include "app/imports/csv_import_view.h"
#include "app/imports/discogs_import_view.h"
#include "app/scan/release_search_view.h"
#include "app/scan/scan_session_view.h"
#include "app/shell/export_menu.h"
#include "app/workspace/record_workspace_sheet.h"
#include "app/workspace/record_workspace_state.h"
#include "core/capture/scan_queue.h"

#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <functional>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// The real main window over two copies, the first selected, active as for a user.
struct KeysWindow : test::TwoCopyWindow {
    KeysWindow()
    {
        h.model().browse().setSelectedRecordID(samples::uuid(1));
        QCoreApplication::processEvents();
    }

    // Makes the window active and presses the keys in whatever has the focus.
    static void press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        activate(window);
        click(window, key, modifiers);
        QCoreApplication::processEvents();
    }
    static void activate(QWidget *window)
    {
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
    }
    // The keys alone, with no event handled before them.
    static void click(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus && focus->window() == window ? focus : window, key, modifiers);
    }
};

struct Secondary {
    const char *name;
    std::function<QWidget *(KeysWindow &)> open;
};

// The windows and sheets besides the main window that a user works in.
QList<Secondary> secondaries()
{
    return {
        { "Settings", [](KeysWindow &w) { return static_cast<QWidget *>(w.h.app->openSettings()); } },
        { "Record Details", [](KeysWindow &w) {
             w.window->openRecordDetails(samples::uuid(1));
             return static_cast<QWidget *>(w.window->recordWorkspace());
         } },
        { "Record Details window",
            [](KeysWindow &w) { return static_cast<QWidget *>(w.h.app->openRecordDetails(samples::uuid(1))); } },
        { "Scan Session", [](KeysWindow &w) {
             w.window->showScanSession();
             return static_cast<QWidget *>(w.window->scanSessionSheet());
         } },
        { "Find Release", [](KeysWindow &w) {
             w.window->showReleaseSearch();
             return static_cast<QWidget *>(w.window->releaseSearchSheet());
         } },
        { "Import Collection", [](KeysWindow &w) {
             w.window->exportMenu()->importCSV();
             return static_cast<QWidget *>(w.window->exportMenu()->importSheet());
         } },
        { "Import from Discogs", [](KeysWindow &w) {
             w.window->openDiscogsImport();
             return static_cast<QWidget *>(w.window->discogsImportWindow());
         } },
    };
}

void turnWheel(QWidget *over)
{
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
        Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &wheel);
}

} // namespace

TEST(WindowKeys, CtrlQQuitsFromEveryWindowAndSheet)
{
    for (const Secondary &secondary : secondaries()) {
        SCOPED_TRACE(secondary.name);
        KeysWindow w;
        QWidget *opened = secondary.open(w);
        ASSERT_NE(opened, nullptr);
        ASSERT_TRUE(opened->isVisible());
        // What the window started (the scan queue read from its file on a
        // worker, then written back) is done; before the read ends nothing is unsaved yet.
        ASSERT_TRUE(test::processEventsUntil(
            [&] {
                return !w.h.model().scanQueue().hasPendingFileWork() && !w.h.app->quitGuard().holdsUnsavedWork();
            },
            5000));
        KeysWindow::press(opened, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(w.h.exits, 1);
        EXPECT_TRUE(w.h.warnings.isEmpty()) << w.h.warnings.join(u"\n"_s).toStdString();
    }
}

// The guard still holds: a change being saved keeps the program open, and so
// does a copy's draft in its Record Details sheet.
TEST(WindowKeys, CtrlQKeepsTheGuardsForUnsavedWork)
{
    {
        KeysWindow w;
        QWidget *details = w.h.app->openRecordDetails(samples::uuid(1));
        KeysWindow::activate(details);
        // No event between the change and the key: its end, which reaches
        // the window through the event loop, cannot come first.
        w.h.startChange();
        KeysWindow::click(details, Qt::Key_Q, Qt::ControlModifier);
        ASSERT_TRUE(w.h.model().isPreparingRecordChange());
        QCoreApplication::processEvents();
        EXPECT_EQ(w.h.exits, 0);
        EXPECT_EQ(w.h.warnings.size(), 1);
        w.h.models.waitForChange();
    }
    {
        KeysWindow w;
        w.window->openRecordDetails(samples::uuid(1));
        RecordWorkspaceSheet *sheet = w.window->recordWorkspace();
        ASSERT_NE(sheet, nullptr);
        sheet->state().report(RecordWorkspaceState::Editor::details, true, false);
        ASSERT_TRUE(sheet->state().hasUnsavedChanges());
        KeysWindow::press(sheet, Qt::Key_Q, Qt::ControlModifier);
        EXPECT_EQ(w.h.exits, 0);
        EXPECT_EQ(w.h.warnings.size(), 1);
        EXPECT_TRUE(sheet->isVisible());
    }
}

TEST(WindowKeys, CtrlWClosesWhatEscapeCloses)
{
    for (const Secondary &secondary : secondaries()) {
        SCOPED_TRACE(secondary.name);
        QList<bool> closed;
        for (const Qt::Key key : { Qt::Key_Escape, Qt::Key_W }) {
            KeysWindow w;
            QPointer<QWidget> opened = secondary.open(w);
            ASSERT_NE(opened, nullptr);
            ASSERT_TRUE(opened->isVisible());
            // Both keys meet the window in the same state: what it started is done.
            ASSERT_TRUE(test::processEventsUntil([&] { return !w.h.app->quitGuard().holdsUnsavedWork(); }, 5000));
            QCoreApplication::processEvents();
            KeysWindow::press(opened, key, key == Qt::Key_W ? Qt::ControlModifier : Qt::NoModifier);
            // A window that saves before it goes (Import from Discogs) closes once that is done.
            closed.append(test::processEventsUntil([&] { return !opened || !opened->isVisible(); }, 2000));
            EXPECT_EQ(w.h.exits, 0);
        }
        EXPECT_EQ(closed.first(), closed.last()) << "Escape closed it: " << closed.first();
        // Import from Discogs without a preview has only "Done", which waits for one.
        if (QByteArray(secondary.name) != "Import from Discogs")
            EXPECT_TRUE(closed.last());
    }
}

// Tab moves from the record table to the inspector beside it, Shift+Tab
// back; Ctrl+Tab leaves it too. The arrows still move within the list.
TEST(WindowKeys, TabLeavesTheRecordTableForTheNextPane)
{
    KeysWindow w;
    auto *browser = w.window->findChild<CollectionBrowser *>();
    ASSERT_NE(browser, nullptr);
    RecordTableView *table = browser->table();
    const auto inInspector = [&] {
        QWidget *focus = QApplication::focusWidget();
        return focus && browser->inspector()->isAncestorOf(focus);
    };
    for (const Qt::KeyboardModifiers modifiers : { Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ControlModifier) }) {
        table->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(table->hasFocus());
        const QModelIndex current = table->currentIndex();
        KeysWindow::press(w.window, Qt::Key_Tab, modifiers);
        EXPECT_TRUE(inInspector()) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
        EXPECT_EQ(table->currentIndex(), current) << "Tab moved within the table";
        KeysWindow::press(w.window, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(table->hasFocus());
    }
    KeysWindow::press(w.window, Qt::Key_Down);
    EXPECT_TRUE(table->hasFocus());
    EXPECT_EQ(w.h.model().browse().selectedRecordID(), std::optional(samples::uuid(2)));
}

// Five notches over the Format menu that Tab reached leave the copy as it was
// and scroll the inspector.
TEST(WindowKeys, TheWheelOverATabbedMenuLeavesTheCopyUnchanged)
{
    KeysWindow w;
    w.window->resize(1200, 640);
    QCoreApplication::processEvents();
    auto *format = w.window->findChild<QComboBox *>(u"record-format"_s);
    ASSERT_NE(format, nullptr);
    const MediaFormat before = w.h.model().records().first().format();
    const QString shown = format->currentText();
    format->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(format->hasFocus());
    for (int notch = 0; notch < 5; ++notch)
        turnWheel(format);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.h.model().isPreparingRecordChange());
    EXPECT_EQ(w.h.model().records().first().format(), before);
    EXPECT_EQ(format->currentText(), shown);
    auto *column = w.window->findChild<InspectorColumn *>();
    ASSERT_NE(column, nullptr);
    EXPECT_GT(column->verticalScrollBar()->value(), 0) << "the inspector scrolled instead";
}
