// Every window and sheet reachable from the main window, opened on a laptop's
// 1366x768 screen: its frame lies within the screen's available area and every
// push button outside a scrolling pane shows whole, so each can be clicked.
#include "app/shell/sample_library.h"
#include "app/shell/shell_harness.h"

#include "app/batches/batch_editor.h"
#include "app/boxes/locations_dialog.h"
#include "app/browser/collection_browser.h"
#include "app/imports/discogs_import_view.h"
#include "app/planner/box_planner_view.h"
#include "app/reviews/bulk_music_view.h"
#include "app/scan/release_search_view.h"
#include "app/scan/scan_session_view.h"
#include "app/listening/listening_entry_view.h"
#include "app/loans/loan_editor.h"
#include "app/browser/browse_state.h"
#include "app/sales/sales_editor.h"
#include "app/shell/export_menu.h"
#include "app/smart/smart_collection_editor.h"
#include "app/wantlist/wanted_release_editor.h"
#include "app/workspace/record_workspace_sheet.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <functional>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Set while the statics are made, before the test main makes the screen.
const bool laptopScreen = [] {
    qputenv("SLEEVEBOX_TEST_SCREEN", "1366x768");
    // The result gives the constant an initialiser, which is what makes the lambda run during
    // static initialisation.
    return true;
}();

// Writes position and size for failure messages: a rectangle at 0,0 of 1366 by 768 reads "0,0
// 1366x768".
QString describe(const QRect &rect)
{
    return u"%1,%2 %3x%4"_s.arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The walk starts at the parent and stops at the window, so neither the widget itself nor anything
// around the window counts as the pane.
bool insideScrollingPane(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *parent = widget->parentWidget(); parent && parent != window; parent = parent->parentWidget()) {
        if (qobject_cast<const QAbstractScrollArea *>(parent))
            return true;
    }
    return false;
}

// The window's frame within the available area, its push buttons whole.
void expectFits(QWidget *window)
{
    // Lets pending show and layout events run first, so that the frame and the visible regions are
    // up to date.
    QCoreApplication::processEvents();
    // A failed ASSERT returns from this function only; the caller carries on, so one sheet that
    // doesn't open doesn't end the whole run.
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->isVisible());
    const QRect available = window->screen()->availableGeometry();
    // frameGeometry includes the title bar and borders, unlike geometry. A frame exactly as large
    // as the available area still passes.
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << window->objectName().toStdString() << " frame " << describe(window->frameGeometry()).toStdString()
        << " in " << describe(available).toStdString();
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        // findChildren also reaches into sheets parented to this window; their buttons have
        // another window() and are measured when that sheet is opened itself. Buttons in a
        // scrolling pane may be cut, since the user can scroll to them.
        if (!button->isVisibleTo(window) || button->window() != window || insideScrollingPane(button, window))
            continue;
        // The visible region is in the button's own coordinates and is clipped by its parents. A
        // 100x30 button with its lowest 10 pixels cut off gives 0,0 100x20, which differs from its
        // rect.
        const QRect shown = button->visibleRegion().boundingRect();
        EXPECT_EQ(shown, button->rect()) << "\"" << button->text().toStdString() << "\" ("
                                         << button->objectName().toStdString() << ") is cut to "
                                         << describe(shown).toStdString();
    }
}

// The real main window over forty copies, on the laptop's screen.
struct LaptopWindow {
    test::ShellHarness h;
    MainWindow *window = nullptr;

    // The order matters: the app starts, the forty records are saved, and only then does the main
    // window open, so it is laid out with a full library.
    LaptopWindow()
    {
        SleeveboxApp &app = h.start();
        LibraryDocument document = h.model().libraryDocument();
        document.setRecords(test::fortyCopies());
        bool saved = false;
        // The callback writes to a local variable by reference, so the wait below has to see the
        // change through before the constructor returns.
        h.model().prepareRecordChange(document, u"Import Records"_s, false, [&](bool ok) { saved = ok; });
        h.models.waitForChange();
        // EXPECT rather than ASSERT, because a fatal assertion returns from its function and can't
        // be used in a constructor.
        EXPECT_TRUE(saved);
        window = app.openMainWindow();
        QApplication::setActiveWindow(window);
        h.model().browse().setSelectedRecordID(h.model().records().first().id());
        QCoreApplication::processEvents();
    }

    // Looks the record up on each call, so openers that run later use the library as it is then.
    QUuid firstID() { return h.model().records().first().id(); }
};

// Closes a sheet or window and lets it go.
void dismiss(QWidget *window)
{
    // An opener may have returned null, which expectFits has already reported as a failure.
    if (!window)
        return;
    if (auto *sheet = qobject_cast<QDialog *>(window))
        sheet->done(QDialog::Rejected);
    // The pointer is still good after done(): a delete-on-close dialog is deleted by a posted
    // event, not at once.
    window->close();
    QCoreApplication::processEvents();
    // processEvents doesn't deliver deferred deletes, so they are sent here. Without this, closed
    // sheets would pile up as children of the main window. The caller must not use the pointer
    // afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

TEST(LaptopScreen, TheTestRunsOnALaptopScreen)
{
    EXPECT_TRUE(laptopScreen);
    // Checks that the variable set above took effect; on a larger screen the other tests could
    // pass without showing anything about a laptop.
    EXPECT_EQ(QGuiApplication::primaryScreen()->size(), QSize(1366, 768));
}

// The main window, sized for a larger screen, comes up within this one with its frame.
TEST(LaptopScreen, TheMainWindowFitsWithItsFrame)
{
    LaptopWindow w;
    expectFits(w.window);
    // The status row isn't a push button, so expectFits doesn't cover it. This asks only that some
    // of its height shows.
    EXPECT_TRUE(w.window->findChild<QWidget *>(u"status-row"_s)->visibleRegion().boundingRect().height() > 0);
}

// The sheets and windows the main window opens, each on its own.
TEST(LaptopScreen, EverySheetAndWindowFitsWithItsFrame)
{
    LaptopWindow w;
    MainWindow *window = w.window;
    AppModel &model = w.h.model();
    SleeveboxApp &app = *w.h.app;
    const RecordItem copy = model.records().first();
    // The name labels failures; open shows one window and returns it, or null if none came up.
    struct Opener {
        const char *name;
        std::function<QWidget *()> open;
    };
    // The lambdas capture this test's locals by reference, so they must run before it returns, as
    // the loop at the end does.
    QList<Opener> openers = {
        { "Settings", [&] { return static_cast<QWidget *>(app.openSettings()); } },
        { "Record Details window", [&] { return static_cast<QWidget *>(app.openRecordDetails(w.firstID())); } },
        { "Scan Session", [&] {
             window->showScanSession();
             return static_cast<QWidget *>(window->scanSessionSheet());
         } },
        { "Find Release", [&] {
             window->showReleaseSearch();
             return static_cast<QWidget *>(window->releaseSearchSheet());
         } },
        { "Box Planner", [&] {
             window->showBoxPlanner();
             return static_cast<QWidget *>(window->boxPlannerSheet());
         } },
        { "Update Values", [&] {
             window->showValueReview();
             return static_cast<QWidget *>(window->valueReviewSheet());
         } },
        { "Music Review", [&] {
             window->showMusicReview();
             return static_cast<QWidget *>(window->musicReviewSheet());
         } },
        { "Import from Discogs", [&] {
             window->openDiscogsImport();
             return static_cast<QWidget *>(window->discogsImportWindow());
         } },
        { "Import Collection", [&] {
             window->exportMenu()->importCSV();
             return static_cast<QWidget *>(window->exportMenu()->importSheet());
         } },
        { "Collection Report", [&] {
             window->exportMenu()->makeCollectionReport();
             return static_cast<QWidget *>(window->exportMenu()->reportSheet());
         } },
        { "Export Shown Records", [&] {
             window->exportMenu()->exportShownRecordsAsMarkdown();
             return static_cast<QWidget *>(window->exportMenu()->sheet());
         } },
        { "Compare Your Copies", [&] {
             // Comparing needs two different copies, so the first two records are taken.
             const QSet<QUuid> ids { model.records().at(0).id(), model.records().at(1).id() };
             // The menu is never shown: its action is triggered directly, and the menu is deleted
             // when the lambda returns, while the sheet stays open.
             std::unique_ptr<QMenu> menu(window->findChild<CollectionBrowser *>()->recordActionsMenu(ids, window));
             menu->findChild<QAction *>(u"record-action-compare"_s)->trigger();
             // The sheet is found as the active modal widget. If none opened this is null, and
             // expectFits fails on it.
             return QApplication::activeModalWidget();
         } },
        { "List for Sale", [&] {
             const QSet<QUuid> ids { model.records().at(0).id(), model.records().at(1).id() };
             std::unique_ptr<QMenu> menu(window->findChild<CollectionBrowser *>()->recordActionsMenu(ids, window));
             menu->findChild<QAction *>(u"record-action-list-for-sale"_s)->trigger();
             return QApplication::activeModalWidget();
         } },
    };
    for (RecordWorkspaceTab tab : allRecordWorkspaceTabs) {
        // The tab is captured by value because the loop variable is gone by the time the opener
        // runs.
        openers.append({ "Record Details sheet", [&, tab] {
                            window->openRecordWorkspace(w.firstID(), tab);
                            return static_cast<QWidget *>(window->recordWorkspace());
                        } });
    }
    // These sheets are built directly with the main window as parent, not through its menus. Each
    // entry makes its dialog only when called, so no two exist side by side.
    const QList<std::pair<const char *, std::function<QDialog *()>>> editors = {
        { "New Wanted Release", [&] { return new WantedReleaseEditor(model, std::nullopt, u"EUR"_s, window); } },
        { "Lend Copy", [&] { return new LoanEditor(model, copy, std::nullopt, window); } },
        { "Save Smart Collection", [&] { return new SmartCollectionEditor(model, std::nullopt, window); } },
        { "Mark as Sold", [&] { return new SalesEditor(model, copy, std::nullopt, true, u"EUR"_s, window); } },
        { "New Batch", [&] { return new BatchEditor(model, std::nullopt, window); } },
        { "Saved Locations", [&] { return new LocationsDialog(model, window); } },
        { "Log Listening", [&] { return new ListeningEntryView(model, copy, std::nullopt, window); } },
    };
    for (const auto &[name, make] : editors) {
        openers.append({ name, [make] {
                            QDialog *sheet = make();
                            // The dialog was made with new; this attribute lets dismiss free it by
                            // closing it.
                            sheet->setAttribute(Qt::WA_DeleteOnClose);
                            // open() shows the sheet as modal and returns at once, whereas exec()
                            // would block here before anything could be measured.
                            sheet->open();
                            return static_cast<QWidget *>(sheet);
                        } });
    }
    // Each window is dismissed before the next one opens, so a modal sheet left behind can't be
    // mistaken for the next opener's result.
    for (const Opener &opener : openers) {
        SCOPED_TRACE(opener.name);
        QWidget *opened = opener.open();
        expectFits(opened);
        dismiss(opened);
    }
}
