#include "app/browser/inspector_column.h"
#include "app/model/record_editing.h"
#include "browser_harness.h"

#include <QLineEdit>
#include <QPointer>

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
