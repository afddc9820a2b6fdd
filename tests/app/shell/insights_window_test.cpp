#include "shell_harness.h"
#include "app/browser/inspector_column.h"
#include "app/widgets/selection_value_summary.h"
#include "app/insights/collection_insights_view.h"
#include "app/model/app_model_edits_support.h"
#include "app/shell/window_toolbar.h"
#include "app/shell/workspace_deck.h"
#include "app/widgets/metric_tile.h"

#include <QAbstractButton>
#include <QPaintEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

CollectionInsightsView *shownInsights(MainWindow *window)
{
    auto *deck = window->findChild<CollectionWorkspaceDeck *>();
    return qobject_cast<CollectionInsightsView *>(deck->view(deck->selection()));
}

// The main window of a library of three copies, not yet shown.
MainWindow *windowOfThreeCopies(test::ShellHarness &h)
{
    SleeveboxApp &app = h.start();
    for (int n = 1; n <= 3; ++n) {
        if (!h.models.addRecord(n))
            return nullptr;
    }
    return app.openMainWindow();
}

// Lets the events the last step posted run out.
void settle()
{
    for (int pass = 0; pass < 5; ++pass)
        QCoreApplication::processEvents();
}

// `window` shown at 1600x1000 and settled, as a user first sees it.
bool shownAtFullSize(MainWindow *window)
{
    window->resize(1600, 1000);
    window->show();
    if (!QTest::qWaitForWindowExposed(window))
        return false;
    settle();
    return true;
}

} // namespace

// The sidebar's row shows the insights of the current filters, its value tile
// those of all records; a multiple selection shows its value summary.
TEST(MainWindowInsights, SidebarOpensTheInsightsAndASelectionShowsItsValues)
{
    test::ShellHarness h;
    MainWindow *window = windowOfThreeCopies(h);
    ASSERT_NE(window, nullptr);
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

namespace {

// Paints of one widget over at least half of it.
struct WholePaints : QObject {
    QWidget *widget = nullptr;
    int count = 0;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != widget || event->type() != QEvent::Paint)
            return false;
        const QRect area = static_cast<QPaintEvent *>(event)->rect();
        count += area.width() * area.height() * 2 >= widget->width() * widget->height();
        return false;
    }
};

} // namespace

// The page opened with a click on its sidebar row is painted whole once, not
// again for every widget that showed with it.
TEST(MainWindowInsights, TheFirstOpeningPaintsThePageOnce)
{
    test::ShellHarness h;
    MainWindow *window = windowOfThreeCopies(h);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(shownAtFullSize(window));
    auto *row = window->findChild<QPushButton *>(u"sidebar-insights"_s);
    WholePaints paints;
    qApp->installEventFilter(&paints);
    QTest::mouseMove(row);
    QTest::mouseClick(row, Qt::LeftButton);
    CollectionInsightsView *page = shownInsights(window);
    ASSERT_NE(page, nullptr);
    paints.widget = page;
    ASSERT_TRUE(test::spinUntil([page] { return page->isUpToDate() && page->shown(); }));
    settle();
    qApp->removeEventFilter(&paints);
    EXPECT_EQ(paints.count, 1);
}

namespace {

// How often each widget inside one widget is painted.
struct PaintsInside : QObject {
    QWidget *inside = nullptr;
    std::map<QObject *, int> counts;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && inside->isAncestorOf(static_cast<QWidget *>(watched)))
            ++counts[watched];
        return false;
    }
    int most() const
    {
        int most = 0;
        for (const auto &[widget, count] : counts)
            most = std::max(most, count);
        return most;
    }
};

// A click on the sidebar's row of all copies, counting the paints inside
// `paints.inside` until the window is quiet again; false if it did not
// bring the collection back.
bool comeBackCounting(test::ShellHarness &h, MainWindow *window, PaintsInside &paints)
{
    auto *all = window->findChild<QAbstractButton *>(u"collection-scope-all"_s);
    if (!all)
        return false;
    qApp->installEventFilter(&paints);
    QTest::mouseClick(all, Qt::LeftButton);
    const bool back = test::spinUntil([&] { return h.model().browse().workspace() == CollectionWorkspace::collection; });
    settle();
    qApp->removeEventFilter(&paints);
    return back;
}

} // namespace

// Coming back to the collection from a workspace paints each of its controls
// once, those inside a control that fills its own background too.
TEST(MainWindowInsights, ComingBackToTheCollectionPaintsEachControlOnce)
{
    test::ShellHarness h;
    MainWindow *window = windowOfThreeCopies(h);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(shownAtFullSize(window));
    auto *insights = window->findChild<QPushButton *>(u"sidebar-insights"_s);
    auto *deck = window->findChild<CollectionWorkspaceDeck *>();
    ASSERT_TRUE(insights && deck);
    QTest::mouseClick(insights, Qt::LeftButton);
    CollectionInsightsView *page = shownInsights(window);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(test::spinUntil([page] { return page->isUpToDate() && page->shown(); }));
    settle();
    PaintsInside paints;
    paints.inside = deck;
    ASSERT_TRUE(comeBackCounting(h, window, paints));
    ASSERT_FALSE(paints.counts.empty());
    EXPECT_EQ(paints.most(), 1);
}

// Coming back from a workspace that hides the toolbar's search and the
// collection's buttons shows them again with one paint each: the paint the
// window makes for the change takes them in, none follows for them.
TEST(MainWindowInsights, ComingBackPaintsTheToolbarsControlsOnce)
{
    test::ShellHarness h;
    MainWindow *window = windowOfThreeCopies(h);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(shownAtFullSize(window));
    auto *artists = window->findChild<QPushButton *>(u"sidebar-artists"_s);
    auto *search = window->findChild<QWidget *>(u"collection-toolbar-search"_s);
    auto *findRelease = window->findChild<QWidget *>(u"find-release"_s);
    ASSERT_TRUE(artists && search && findRelease);
    QTest::mouseClick(artists, Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return h.model().browse().workspace() == CollectionWorkspace::artists; }));
    settle();
    ASSERT_FALSE(search->isVisible());
    PaintsInside paints;
    paints.inside = window->windowToolbar();
    ASSERT_TRUE(comeBackCounting(h, window, paints));
    EXPECT_EQ(paints.counts[search], 1);
    EXPECT_EQ(paints.counts[findRelease], 1);
    EXPECT_EQ(paints.most(), 1);
}
