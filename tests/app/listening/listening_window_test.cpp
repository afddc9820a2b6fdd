/*
 * Runs one journey through the real main window: two records are queued from the inspector's
 * button, the Listening workspace is opened from the sidebar, and the first entry is marked played
 * and saved. The steps click widgets found by object name, let changes and events finish, then
 * check the model's queue and the view that shows it.
 */
#include "app/shell/shell_harness.h"

#include "app/browser/browse_state.h"
#include "app/listening/listening_actions.h"
#include "app/listening/listening_entry_view.h"
#include "app/listening/listening_rows.h"
#include "app/listening/listening_view.h"
#include "app/listening/play_next_tab.h"

#include <QApplication>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// An object name can occur more than once in the window, so a plain findChild could return a
// hidden widget. This takes the first visible match, or null when none is visible.
template <typename T = QWidget> T *shownChild(QWidget *root, const QString &name)
{
    for (T *widget : root->findChildren<T *>(name)) {
        if (widget->isVisible())
            return widget;
    }
    return nullptr;
}

// The road in the real window: queue two copies from the inspector, open the
// Listening workspace from the sidebar, mark the first as played and save.
TEST(ListeningWindow, QueueFromTheInspectorAndPlayFromTheWorkspace)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    ASSERT_TRUE(h.models.addRecord(1, u"Kind of Blue"_s));
    ASSERT_TRUE(h.models.addRecord(2, u"Blue Train"_s));
    MainWindow *window = app.openMainWindow();
    window->resize(1600, 1000);
    window->show();
    QApplication::setActiveWindow(window);

    for (int n : { 1, 2 }) {
        h.model().browse().setSelectedRecordID(samples::uuid(n));
        QCoreApplication::processEvents();
        auto *enqueue = shownChild<QPushButton>(window, u"record-add-play-next"_s);
        ASSERT_TRUE(enqueue);
        ASSERT_TRUE(enqueue->isEnabled());
        enqueue->click();
        h.models.waitForChange();
        QCoreApplication::processEvents();
        // The button is looked up again rather than reused, because the view may have been rebuilt
        // after the change. A record already in the queue cannot be queued twice.
        EXPECT_FALSE(shownChild<QPushButton>(window, u"record-add-play-next"_s)->isEnabled());
    }
    EXPECT_EQ(h.model().listening().queueIDs(), QList<QUuid>({ samples::uuid(1), samples::uuid(2) }));

    window->findChild<QPushButton *>(u"sidebar-listening"_s)->click();
    QCoreApplication::processEvents();
    auto *view = window->findChild<ListeningView *>();
    ASSERT_TRUE(view);
    ASSERT_TRUE(view->isVisible());
    ASSERT_EQ(view->playNext().rows()->count(), 2);
    view->playNext().rows()->row(0)->findChild<QPushButton *>(u"played"_s)->click();
    ListeningEntryView *sheet = view->sheet();
    ASSERT_TRUE(sheet);
    // Played opens a sheet first; Save on it starts the change that takes uuid 1 out of the queue
    // and leaves uuid 2.
    sheet->findChild<QPushButton *>(u"listening-entry-save"_s)->click();
    h.models.waitForChange();
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->sheet());
    EXPECT_EQ(h.model().listening().queueIDs(), QList<QUuid>({ samples::uuid(2) }));
    EXPECT_EQ(view->playNext().rows()->count(), 1);
}

} // namespace
