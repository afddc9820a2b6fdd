#include "app/browser/inspector_column.h"
#include "app/inspector/record_editing.h"
#include "app/scan/scan_panel.h"
#include "browser_harness.h"

#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

InspectorColumn *column(BrowserHarness &h)
{
    return h.browser->findChild<InspectorColumn *>();
}

void select(BrowserHarness &h, const QUuid &id)
{
    h.browse().setSelectedRecordID(id);
    h.browse().setSelectedRecordIDs({ id });
    QCoreApplication::processEvents();
}

} // namespace

// A search that hides the shown copy and is taken back again brings the same
// inspector back, showing the same copy, instead of building a new one.
TEST(InspectorColumn, ACopyHiddenByASearchAndShownAgainKeepsItsInspector)
{
    BrowserHarness h;
    const QUuid id = h.browse().filteredRecords().at(3).id();
    select(h, id);
    QPointer<RecordInspector> first = column(h)->inspector();
    ASSERT_TRUE(first);

    h.search(u"zzqx no such copy"_s);
    EXPECT_EQ(column(h)->inspector(), nullptr) << "no copy shown, no inspector";

    h.search(QString());
    ASSERT_TRUE(first) << "kept, not deleted";
    EXPECT_EQ(column(h)->inspector(), first.data());
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->item().id(), id);
}

// A change of the browse state that keeps the shown copy leaves the inspector
// and the field being typed in as they are.
TEST(InspectorColumn, AFilterChangeThatKeepsTheCopyLeavesTheTypingAlone)
{
    BrowserHarness h;
    h.browser->activateWindow();
    const QUuid id = h.browse().filteredRecords().at(2).id();
    select(h, id);
    RecordInspector *inspector = column(h)->inspector();
    ASSERT_TRUE(inspector);
    auto *title = inspector->findChild<QLineEdit *>();
    ASSERT_TRUE(title);
    title->setFocus();
    title->insert(u"draft"_s);

    h.browse().setSortAscending(!h.browse().sortAscending());
    QCoreApplication::processEvents();
    EXPECT_EQ(column(h)->inspector(), inspector);
    EXPECT_TRUE(title->text().endsWith(u"draft"_s));
}

// A copy whose fields overflow the column brings the scroll bar into room the
// column always keeps: the scan panel above keeps its width, so it is neither
// laid out nor painted again, and with nothing to scroll the room stays blank.
TEST(InspectorColumn, ACopyThatOverflowsTheColumnLeavesTheScanPanelAsItWas)
{
    BrowserHarness h;
    h.browse().setSelectedRecordIDs({});
    h.browse().setSelectedRecordID(std::nullopt);
    QCoreApplication::processEvents();
    InspectorColumn *inspector = column(h);
    QScrollBar *bar = inspector->verticalScrollBar();
    auto *scan = inspector->findChild<ScanPanel *>();
    ASSERT_NE(scan, nullptr);
    ASSERT_EQ(bar->minimum(), bar->maximum()) << "the scan panel and the placeholder fit";
    const QImage blank = bar->grab().toImage();
    ASSERT_FALSE(blank.isNull());
    EXPECT_EQ(blank.pixel(blank.width() / 2, blank.height() / 2), blank.pixel(0, 0)) << "no handle drawn";
    EXPECT_EQ(blank.pixel(blank.width() / 2, blank.height() - 1), blank.pixel(0, 0)) << "no arrow drawn";

    struct Resizes : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Resize;
            return false;
        }
    } resizes;
    scan->installEventFilter(&resizes);
    const int width = scan->width();
    for (int step = 0; step < 2; ++step) {
        SCOPED_TRACE(step);
        select(h, h.browse().filteredRecords().at(step).id());
        ASSERT_NE(inspector->inspector(), nullptr);
        ASSERT_GT(bar->maximum(), bar->minimum()) << "the copy's fields overflow";
        EXPECT_EQ(scan->width(), width);
        h.browse().setSelectedRecordIDs({});
        h.browse().setSelectedRecordID(std::nullopt);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->minimum(), bar->maximum());
        EXPECT_EQ(scan->width(), width);
    }
    EXPECT_EQ(resizes.count, 0);
    const QImage scrolling = [&] {
        select(h, h.browse().filteredRecords().at(0).id());
        return bar->grab().toImage();
    }();
    EXPECT_NE(scrolling, blank) << "a bar with something to scroll is drawn";
}
