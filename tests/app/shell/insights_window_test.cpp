#include "shell_harness.h"
#include "app/browser/inspector_column.h"
#include "app/widgets/selection_value_summary.h"
#include "app/insights/collection_insights_view.h"
#include "app/model/app_model_edits_support.h"
#include "app/shell/workspace_deck.h"
#include "app/widgets/metric_tile.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

CollectionInsightsView *shownInsights(MainWindow *window)
{
    auto *deck = window->findChild<CollectionWorkspaceDeck *>();
    return qobject_cast<CollectionInsightsView *>(deck->view(deck->selection()));
}

} // namespace

// The sidebar's row shows the insights of the current filters, its value tile
// those of all records; a multiple selection shows its value summary.
TEST(MainWindowInsights, SidebarOpensTheInsightsAndASelectionShowsItsValues)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(h.models.addRecord(n));
    MainWindow *window = app.openMainWindow();
    window->show();
    BrowseState &browse = h.model().browse();
    browse.setInsightsUseFilters(false);

    window->findChild<QPushButton *>(u"sidebar-insights"_s)->click();
    EXPECT_EQ(browse.workspace(), CollectionWorkspace::insights);
    EXPECT_TRUE(browse.insightsUseFilters());
    CollectionInsightsView *page = shownInsights(window);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::spinUntil([page] { return page->isUpToDate() && page->shown(); }));
    EXPECT_EQ(page->shown()->insights.copyCount, 3);

    browse.setWorkspace(CollectionWorkspace::collection);
    window->findChild<RecordedValueTile *>()->click();
    EXPECT_EQ(browse.workspace(), CollectionWorkspace::insights);
    EXPECT_FALSE(browse.insightsUseFilters());
    EXPECT_EQ(shownInsights(window), page);

    browse.setWorkspace(CollectionWorkspace::collection);
    QSet<QUuid> all;
    for (const RecordItem &record : h.model().records())
        all.insert(record.id());
    browse.setSelectedRecordIDs(all);
    SelectionValueSummary *summary = window->findChild<InspectorColumn *>()->valueSummary();
    ASSERT_TRUE(test::spinUntil([summary] { return summary->isUpToDate() && summary->shown(); }));
    EXPECT_TRUE(summary->isVisibleTo(window));
    EXPECT_EQ(summary->shown()->insights.copyCount, 3);

    browse.setSelectedRecordIDs({ h.model().records().first().id() });
    EXPECT_FALSE(summary->isVisibleTo(window));
}
