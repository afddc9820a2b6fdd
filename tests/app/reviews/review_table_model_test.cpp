/*
 * Tests the table model of the bulk value sheet on its own, with entries and a clock reading
 * passed in by hand. The first test calls setEntries twice and compares the dataChanged and
 * modelReset signals of the second call with a table of expected cases. The second reads the cells
 * as text and checks that ticking a row sends a request and leaves the model's own state alone.
 * Both start from the same five entries, and the current time is passed in, so the age of a price
 * does not depend on the real clock.
 */
#include "value_review_fixture.h"

#include "app/reviews/bulk_value_view.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

using Column = BulkValueTableModel::Column;
// First row, last row, first column, last column of one dataChanged.
using Redraw = std::tuple<int, int, int, int>;

// The fixed moment at which the sample price was checked. The ages in the tests are counted from
// here.
const Timestamp checkedTime = Timestamp::fromUnixSeconds(1'800'000'000);

Timestamp secondsAfterCheck(double seconds)
{
    return Timestamp::fromUnixSeconds(1'800'000'000 + seconds);
}

// What the table is handed: five copies, the second with a fetched price.
struct TableInput {
    QList<BulkValueEntry> entries;
    std::optional<QUuid> activeID;
    bool editable = true;
    // 100 seconds after the check, so the fetched price starts out fresh.
    Timestamp now = secondsAfterCheck(100);

    TableInput()
    {
        // The copies are numbered from 1 and the entries from 0, so entries[1] below is
        // linkedCopy(2), or Title 2.
        for (int n = 1; n <= 5; ++n)
            entries.append(BulkValueEntry(linkedCopy(n)));
        PriceRange price = euroValue();
        price.median = Decimal::fromString(u"12.5");
        price.source = LookupSource::discogs;
        price.checkedAt = checkedTime;
        entries[1].preview = price;
        entries[1].status = BulkValueEntry::Status::ready;
        // The first entry is the one being looked up, so row 0 shows this in its status column.
        activeID = entries[0].id();
    }
};

// One change to the input and the signals it must cause. The redraws are compared in order, and a
// case with a reset expects no redraws at all.
struct RedrawCase {
    const char *name;
    std::function<void(TableInput &)> change;
    QList<Redraw> redraws;
    bool reset = false;
};

// A step of a run redraws only what it changed; another job resets the table.
TEST(BulkValueTableModel, RedrawsOnlyTheRowsAndColumnsThatChanged)
{
    // Six hours are 21600 seconds and the limit itself still counts as fresh: at 21600 nothing is
    // redrawn, at 21601 the fetched cell of row 1 is, as no other row has a price.
    const RedrawCase cases[] = {
        { "the same entries", [](TableInput &) {}, {} },
        { "one entry's status", [](TableInput &in) { in.entries[3].status = BulkValueEntry::Status::failed; },
            { { 3, 3, 0, 5 } } },
        { "two neighbours' messages",
            [](TableInput &in) {
                // Changes in the adjoining rows 2 and 3 are joined into one redraw, { 2, 3, 0, 5
                // }. When the lookup moves from row 0 to row 2 there are two redraws, because row
                // 1 between them is unchanged.
                in.entries[2].message = u"a"_s;
                in.entries[3].message = u"b"_s;
            },
            { { 2, 3, 0, 5 } } },
        { "the lookup moves on", [](TableInput &in) { in.activeID = in.entries[2].id(); },
            { { 0, 0, Column::statusColumn, Column::statusColumn },
                { 2, 2, Column::statusColumn, Column::statusColumn } } },
        { "ticks locked", [](TableInput &in) { in.editable = false; },
            { { 0, 4, Column::checkColumn, Column::checkColumn } } },
        { "time passes within six hours", [](TableInput &in) { in.now = secondsAfterCheck(21600); }, {} },
        { "the fetched price grows old", [](TableInput &in) { in.now = secondsAfterCheck(21601); },
            { { 1, 1, Column::fetchedColumn, Column::fetchedColumn } } },
        { "a copy fewer", [](TableInput &in) { in.entries.removeLast(); }, {}, true },
        { "another order", [](TableInput &in) { in.entries.swapItemsAt(0, 4); }, {}, true },
    };
    for (const RedrawCase &c : cases) {
        SCOPED_TRACE(c.name);
        TableInput input;
        BulkValueTableModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
        // This first fill comes before the signals are connected, so whatever it emits is not
        // counted in the case.
        model.setEntries(input.entries, input.activeID, input.editable, input.now);
        QList<Redraw> redraws;
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &model,
            [&](const QModelIndex &from, const QModelIndex &to) {
                redraws.append({ from.row(), to.row(), from.column(), to.column() });
            });
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        TableInput changed = input;
        c.change(changed);
        model.setEntries(changed.entries, changed.activeID, changed.editable, changed.now);
        EXPECT_EQ(redraws, c.redraws);
        EXPECT_EQ(resets.count(), c.reset ? 1 : 0);
        // Has to stop the test on a mismatch, since the loop below uses the model's row numbers as
        // indexes into the entries.
        ASSERT_EQ(model.rowCount(), changed.entries.size());
        // The user role carries the entry's ID, which shows that the rows follow the new list
        // after a removal or a swap.
        for (int row = 0; row < model.rowCount(); ++row)
            EXPECT_EQ(model.index(row, 0).data(Qt::UserRole).toUuid(), changed.entries.at(row).id());
    }
}

TEST(BulkValueTableModel, ShowsTheEntryAndAsksTheRunnerForATick)
{
    TableInput input;
    BulkValueTableModel model;
    // One second past the six hours, so the fetched cell of row 1 must carry the note about its
    // age.
    model.setEntries(input.entries, input.activeID, true, secondsAfterCheck(21601));
    // The active entry has no result yet, and its status cell shows the lookup.
    EXPECT_EQ(model.index(0, Column::statusColumn).data().toString(), u"Looking up"_s);
    EXPECT_EQ(model.index(1, Column::statusColumn).data().toString(), u"Ready"_s);
    EXPECT_EQ(model.index(1, Column::recordColumn).data().toString(), u"Title 2\nArtist 2"_s);
    EXPECT_EQ(model.index(1, Column::formatColumn).data().toString(), u"Vinyl"_s);
    EXPECT_EQ(model.index(1, Column::recordedColumn).data().toString(), u"Not recorded"_s);
    EXPECT_EQ(model.index(2, Column::fetchedColumn).data().toString(), u"Not available"_s);
    EXPECT_TRUE(model.index(1, Column::fetchedColumn).data().toString().endsWith(u"\nOlder than six hours"_s));
    EXPECT_EQ(model.index(1, Column::checkColumn).data(Qt::AccessibleTextRole).toString(),
        u"Save value for Title 2"_s);

    QSignalSpy ticks(&model, &BulkValueTableModel::tickRequested);
    // The ready row asks; its box keeps the job's state until the runner takes it.
    EXPECT_FALSE(model.setData(model.index(1, Column::checkColumn), Qt::Unchecked, Qt::CheckStateRole));
    // Stops here if no request came, because the lines below read the first one. Its arguments are
    // the entry's ID and the wanted state, so Unchecked arrives as false.
    ASSERT_EQ(ticks.count(), 1);
    EXPECT_EQ(ticks.at(0).at(0).toUuid(), input.entries[1].id());
    EXPECT_FALSE(ticks.at(0).at(1).toBool());
    EXPECT_EQ(model.index(1, Column::checkColumn).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    // A waiting row, and any row while ticks are locked, do not ask.
    EXPECT_FALSE(model.setData(model.index(2, Column::checkColumn), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.index(2, Column::checkColumn).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    model.setEntries(input.entries, input.activeID, false, secondsAfterCheck(21601));
    EXPECT_FALSE(model.flags(model.index(1, Column::checkColumn)) & Qt::ItemIsEnabled);
    // Calling setData directly passes by the disabled flag, which only keeps a view from editing.
    // The model has to refuse the tick itself, and the count stays at 1.
    model.setData(model.index(1, Column::checkColumn), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_EQ(ticks.count(), 1);
}

} // namespace
