// Adding a copy by hand from the File menu and the toolbar, and requests from
// outside the windows that open a copy's "Record Details" window.
#include "shell_harness.h"

#include "app/browser/browse_state.h"
#include "support/fixture_server.h"
#include "app/shell/record_details_window.h"
#include "app/shell/window_toolbar.h"

#include <QAction>

#include <algorithm>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// The toolbar's buttons that are shown, left to right.
QStringList shownButtons(MainWindow *window)
{
    QList<QToolButton *> buttons;
    // The search is recursive and its order follows the object tree, not the screen, so hidden
    // buttons are dropped and the rest are sorted afterwards.
    for (QToolButton *button : window->windowToolbar()->actionsView()->findChildren<QToolButton *>()) {
        // Visibility is asked relative to the window, so a button counts as shown if nothing
        // between it and the window hides it, even when the window itself is not on screen.
        if (button->isVisibleTo(window))
            buttons.append(button);
    }
    // x() is relative to a button's parent, so this gives left-to-right order for buttons that
    // share one parent.
    std::sort(buttons.begin(), buttons.end(), [](QToolButton *a, QToolButton *b) { return a->x() < b->x(); });
    QStringList names;
    for (QToolButton *button : buttons)
        names.append(button->accessibleName());
    return names;
}

} // namespace

TEST(ManualRecord, CtrlNAddsAManualRecordAndIsOffWhileAChangeIsPrepared)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    // Qt matches a window's shortcuts only while that window is active, so the Ctrl+N sent below
    // depends on this.
    QApplication::setActiveWindow(window);
    QAction *add = window->action(u"newManualRecordAction"_s);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->text(), u"New Manual Record"_s);
    EXPECT_EQ(add->shortcut(), QKeySequence(u"Ctrl+N"_s));
    // First in the File menu, before "Focus Scanner".
    const QList<QAction *> file = window->findChild<QMenu *>(u"menu-file"_s)->actions();
    // Stops the test here if the menu is too short, because at(0) and at(1) need two entries.
    ASSERT_GE(file.size(), 2);
    EXPECT_EQ(file.at(0), add);
    EXPECT_EQ(file.at(1)->objectName(), u"focusScannerAction"_s);

    QTest::keySequence(window, QKeySequence(u"Ctrl+N"_s));
    // The key press only starts the change; the record list is read after it has finished.
    h.models.waitForChange();
    ASSERT_EQ(h.model().records().size(), 1);
    EXPECT_EQ(h.model().records().first().title(), u"Untitled record"_s);
    // Selection may arrive later than the record itself, so events are pumped until the two ids
    // match. The expectation after it reports the failure if the wait ends without a match.
    test::processEventsUntil([&] { return h.model().browse().selectedRecordID() == h.model().records().first().id(); });
    EXPECT_EQ(h.model().browse().selectedRecordID(), h.model().records().first().id()) << "the new copy is selected";
    EXPECT_EQ(window->undoAction()->text(), u"Undo Add Manual Record"_s);

    // Starts a second change and leaves it pending, so the action can be seen disabled before the
    // wait and enabled after it.
    h.startChange();
    EXPECT_FALSE(add->isEnabled());
    h.models.waitForChange();
    EXPECT_TRUE(add->isEnabled());
}

TEST(ManualRecord, TheToolbarOffersFindingAndAddingACopyInTheCollectionOnly)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    // The whole list is compared, so an extra, missing or reordered button fails as well.
    EXPECT_EQ(shownButtons(window),
        (QStringList { u"Scan Session"_s, u"Find Release"_s, u"Add a manual record"_s, u"Import / Export"_s,
            u"Settings"_s }));
    QToolButton *add = window->addManualRecordButton();
    EXPECT_EQ(add->toolTip(), u"Add a manual record"_s);

    h.model().browse().setWorkspace(CollectionWorkspace::sales);
    EXPECT_EQ(shownButtons(window), (QStringList { u"Scan Session"_s, u"Import / Export"_s, u"Settings"_s }));
    // The add button is offered in the collection only, so that workspace is restored before the
    // click.
    h.model().browse().setWorkspace(CollectionWorkspace::collection);

    add->click();
    h.models.waitForChange();
    EXPECT_EQ(h.model().records().size(), 1);
}

TEST(SystemNavigation, ARequestForACopyOpensItsRecordDetailsWindowOnce)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    // Must succeed before going on, since first() on an empty list is undefined.
    ASSERT_TRUE(h.models.addRecord(1));
    const QUuid id = h.model().records().first().id();
    // Published before any window exists: served when the first one is shown.
    h.model().setSystemNavigation(SystemNavigation::toRecord(id));
    EXPECT_EQ(app.recordDetails(id), nullptr);
    MainWindow *window = app.openMainWindow();
    RecordDetailsWindow *details = app.recordDetails(id);
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(details->isVisible());
    EXPECT_EQ(details->findChild<QLabel *>(u"record-details-title"_s)->text(), u"Kind of Blue"_s);

    // Closed, it is not opened again by another window; a new request opens it.
    details->close();
    // Lets events queued by the close run before another window is opened.
    QCoreApplication::processEvents();
    window->action(u"newWindowAction"_s)->trigger();
    // Holds both when no details window exists and when one exists but is hidden; the null check
    // comes first so that isVisible() is not called on a null pointer.
    EXPECT_FALSE(app.recordDetails(id) && app.recordDetails(id)->isVisible());
    // This request names the same copy as the first one, so an equal, repeated request must still
    // take effect.
    h.model().setSystemNavigation(SystemNavigation::toRecord(id));
    // The window is looked up afresh, because the earlier pointer may not outlive the close.
    ASSERT_NE(app.recordDetails(id), nullptr);
    EXPECT_TRUE(app.recordDetails(id)->isVisible());

    // Without a copy it shows the Listening workspace.
    h.model().setSystemNavigation(SystemNavigation {});
    EXPECT_EQ(h.model().browse().workspace(), CollectionWorkspace::listening);
}
