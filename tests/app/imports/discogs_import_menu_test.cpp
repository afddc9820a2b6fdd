/*
 * Drives the main window to check that the File menu and the toolbar menu share one action, and
 * that this action opens a single window-modal view over the model's own review, which is
 * destroyed after Done is clicked.
 */
#include "app/shell/shell_harness.h"

#include "app/imports/discogs_import_review.h"
#include "app/imports/discogs_import_view.h"
#include "app/model/app_model_edits_support.h"
#include "app/shell/export_menu.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

TEST(DiscogsImportMenu, TheFileMenuAndTheToolbarMenuOpenOneWindowOverTheModelsPreview)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    QAction *item = test::fileMenuAction(window, u"importDiscogsAction"_s);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), u"Import from Discogs"_s);
    // The toolbar's "Import / Export" menu holds the same item, beside "Import CSV…".
    const QList<QAction *> toolbarItems = window->exportMenu()->menu()->actions();
    // A missing action gives -1, which must be ruled out before looking one place further.
    const qsizetype csv = toolbarItems.indexOf(window->exportMenu()->importCSVAction());
    ASSERT_GE(csv, 0);
    EXPECT_EQ(toolbarItems.value(csv + 1), item);

    item->trigger();
    DiscogsImportView *opened = window->discogsImportWindow();
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->isVisible());
    EXPECT_EQ(opened->parentWidget(), window);
    EXPECT_EQ(opened->windowModality(), Qt::WindowModal);
    EXPECT_EQ(&opened->review(), &h.model().discogsImportReview());
    // Triggering again while the window is open must keep the same view.
    item->trigger();
    EXPECT_EQ(window->discogsImportWindow(), opened);

    ASSERT_TRUE(test::spinUntil([&] { return opened->review().loaded(); }));
    // QPointer turns null when the view is destroyed, so the wait below can notice a deletion that
    // comes after the click.
    QPointer<DiscogsImportView> watched(opened);
    opened->findChild<QPushButton *>(u"discogs-import-done"_s)->click();
    ASSERT_TRUE(test::spinUntil([&] { return !watched; }));
    EXPECT_EQ(window->discogsImportWindow(), nullptr);
    EXPECT_TRUE(window->isEnabled());
}

} // namespace
