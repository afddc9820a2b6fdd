/*
 * Walks from the sidebar to the health page and back to the collection with one copy in the
 * library. The page and its button both update with a delay, so the test waits for the page before
 * it reads the table, and for the button before it clicks.
 */
#include "shell_harness.h"
#include "app/health/collection_health_view.h"
#include "app/model/app_model_edits_support.h"
#include "app/shell/workspace_deck.h"

#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

// The sidebar row opens the health page on "Missing covers"; opening a copy
// from it shows the copy selected in the collection.
TEST(MainWindowHealth, TheSidebarRowOpensThePageOnMissingCovers)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    ASSERT_TRUE(h.models.addRecord(1));
    MainWindow *window = app.openMainWindow();
    window->show();
    BrowseState &browse = h.model().browse();

    auto *row = window->findChild<QPushButton *>(u"sidebar-health"_s);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->accessibleName(), u"Collection Health"_s);
    row->click();
    EXPECT_EQ(browse.workspace(), CollectionWorkspace::health);
    EXPECT_TRUE(row->isChecked());
    auto *deck = window->findChild<CollectionWorkspaceDeck *>();
    // The cast gives null if the deck shows some other page, so the assertion also proves that the
    // click switched the view.
    auto *page = qobject_cast<CollectionHealthView *>(deck->view(deck->selection()));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->issue(), HealthIssue::covers);
    EXPECT_TRUE(page->isEmbedded());
    ASSERT_TRUE(test::spinUntil([page] { return page->isUpToDate(); }));

    // The added copy has no cover: it is the table's one row.
    ASSERT_EQ(page->table()->model()->rowCount(), 1);
    // The Rows flag extends the selection from the one cell to its whole row.
    page->table()->selectionModel()->select(
        page->table()->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    auto *open = page->findChild<QPushButton *>(u"health-open-in-collection"_s);
    // click() does nothing on a disabled button, so the test waits until the selection has enabled
    // it.
    ASSERT_TRUE(test::spinUntil([open] { return open->isEnabled(); }));
    open->click();
    EXPECT_EQ(browse.workspace(), CollectionWorkspace::collection);
    EXPECT_EQ(browse.selectedRecordIDs(), QSet<QUuid> { h.model().records().first().id() });
    // Leaving the health workspace has to clear the sidebar row's check mark too.
    EXPECT_FALSE(row->isChecked());
}
