// Comparing owned copies in the real main window, offscreen: from the record
// actions on to the bulk sale sheet.
#include "app/shell/shell_harness.h"

#include "app/browser/browse_state.h"
#include "app/browser/collection_browser.h"
#include "app/comparison/owned_copy_comparison_view.h"
#include "app/sales/bulk_sale_view.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

MainWindow *openWindow(test::ShellHarness &h)
{
    MainWindow *window = h.app->openMainWindow();
    window->resize(1600, 1000);
    window->show();
    QApplication::setActiveWindow(window);
    QCoreApplication::processEvents();
    return window;
}

} // namespace

TEST(ComparisonWindow, ThreeCopiesAreComparedAndTwoGoOnToPricing)
{
    test::ShellHarness h;
    h.start();
    for (int n = 1; n <= 3; ++n)
        ASSERT_TRUE(h.models.addRecord(n, u"Kind of Blue"_s));
    MainWindow *window = openWindow(h);
    const QSet<QUuid> ids { samples::uuid(1), samples::uuid(2), samples::uuid(3) };
    h.model().browse().setSelectedRecordIDs(ids);
    auto *browser = window->findChild<CollectionBrowser *>();
    ASSERT_TRUE(browser);
    std::unique_ptr<QMenu> menu(browser->recordActionsMenu(ids, window));
    QAction *compare = menu->findChild<QAction *>(u"record-action-compare"_s);
    ASSERT_TRUE(compare);
    compare->trigger();
    auto *comparison = window->findChild<OwnedCopyComparisonView *>();
    ASSERT_TRUE(comparison);
    ASSERT_TRUE(comparison->isVisible());
    EXPECT_EQ(comparison->comparison().records().size(), 3);
    comparison->findChild<QCheckBox *>(u"compare-sale-0"_s)->click();
    comparison->findChild<QCheckBox *>(u"compare-sale-2"_s)->click();
    EXPECT_EQ(comparison->footerLabel()->text(), u"2 selected for sale"_s);
    comparison->priceButton()->click();
    auto *sale = comparison->findChild<BulkSaleView *>();
    ASSERT_TRUE(sale);
    EXPECT_TRUE(sale->isVisible());
}
