#include "app/browser/copy_tally.h"

#include "app/model/app_model_edits_support.h"
#include "app/scan/scan_session_harness.h"

#include <QObject>

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

// Kind 0: vinyl; kind 1: titled "Live"; a copy may be both.
quint8 kinds(const RecordItem &record)
{
    return quint8((record.format() == MediaFormat::vinyl ? 1 : 0) | (record.title() == u"Live"_s ? 2 : 0));
}

RecordItem copy(int n, MediaFormat format, const QString &title)
{
    RecordItem record;
    record.setId(samples::uuid(n));
    record.setFormat(format);
    record.setTitle(title);
    return record;
}

QList<RecordItem> library()
{
    QList<RecordItem> records;
    for (int n = 1; n <= 12; ++n)
        records.append(copy(n, n % 3 == 0 ? MediaFormat::cd : MediaFormat::vinyl, n % 4 == 0 ? u"Live"_s : u"Studio"_s));
    return records;
}

struct Step {
    const char *name;
    std::function<void(QList<RecordItem> &)> change;
};

// Each change in turn on the same tally: the counts are always those of a
// tally made afresh for the new library.
TEST(CopyTally, FollowsEachChangeAsAFreshCount)
{
    const std::vector<Step> steps {
        { "an edit in the middle", [](QList<RecordItem> &r) { r[5].setTitle(u"Live"_s); } },
        { "an edit of the first copy", [](QList<RecordItem> &r) { r[0].setFormat(MediaFormat::cd); } },
        { "a copy added at the front", [](QList<RecordItem> &r) { r.prepend(copy(50, MediaFormat::vinyl, u"Live"_s)); } },
        { "a copy added at the end", [](QList<RecordItem> &r) { r.append(copy(51, MediaFormat::cd, u"Live"_s)); } },
        { "a copy removed", [](QList<RecordItem> &r) { r.removeAt(3); } },
        { "two copies swapped", [](QList<RecordItem> &r) { r.swapItemsAt(1, 8); } },
        { "edits at both ends", [](QList<RecordItem> &r) {
             r.first().setTitle(u"Live"_s);
             r.last().setFormat(MediaFormat::vinyl);
         } },
        { "copies removed and one edited", [](QList<RecordItem> &r) {
             r.remove(2, 3);
             r[4].setFormat(MediaFormat::cassette);
         } },
        { "every copy replaced", [](QList<RecordItem> &r) { r = { copy(70, MediaFormat::vinyl, u"Live"_s) }; } },
        { "the library emptied", [](QList<RecordItem> &r) { r.clear(); } },
        { "a library again", [](QList<RecordItem> &r) { r = library(); } },
    };
    CopyTally tally(kinds);
    QList<RecordItem> records = library();
    tally.follow(records);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change(records);
        tally.follow(records);
        CopyTally fresh(kinds);
        fresh.follow(records);
        EXPECT_EQ(tally.count(0), fresh.count(0));
        EXPECT_EQ(tally.count(1), fresh.count(1));
    }
}

TEST(CopyTally, CountsCopiesOfSeveralKinds)
{
    CopyTally tally(kinds);
    tally.follow(library());
    // Vinyl: all but 3, 6, 9, 12; "Live": 4, 8, 12.
    EXPECT_EQ(tally.count(0), 8);
    EXPECT_EQ(tally.count(1), 3);
}

// A change of more copies than the bulk size is counted on a worker: until
// it lands the counts and the total stay the last library's, then they are
// the new library's and the caller hears of it once. A count overtaken by a
// later library never lands.
TEST(CopyTally, ABulkChangeIsCountedOnAWorkerWhileTheLastCountsStay)
{
    QObject context;
    CopyTally tally(kinds, 3);
    const QList<RecordItem> before = library();
    ASSERT_TRUE(tally.follow(before, &context, [] {}));

    // Every copy made "Live" on CD: far more than three changed.
    QList<RecordItem> after = before;
    for (RecordItem &record : after) {
        record.setFormat(MediaFormat::cd);
        record.setTitle(u"Live"_s);
    }
    int landed = 0;
    EXPECT_FALSE(tally.follow(after, &context, [&] { ++landed; }));
    EXPECT_EQ(tally.count(0), 8);
    EXPECT_EQ(tally.count(1), 3);
    EXPECT_EQ(tally.total(), 12);
    // Asked again meanwhile: still counting, no second worker.
    EXPECT_FALSE(tally.follow(after, &context, [&] { ++landed; }));
    ASSERT_TRUE(test::spinUntil([&] { return landed > 0; }));
    EXPECT_EQ(landed, 1);
    EXPECT_TRUE(tally.follow(after, &context, [&] { ++landed; }));
    EXPECT_EQ(tally.count(0), 0);
    EXPECT_EQ(tally.count(1), 12);

    // A bulk change, then one copy more at once: the worker's count of the
    // first is dropped, and the second is counted too.
    QList<RecordItem> third = before;
    EXPECT_FALSE(tally.follow(third, &context, [&] { ++landed; }));
    QList<RecordItem> fourth = before;
    fourth.append(copy(40, MediaFormat::vinyl, u"Live"_s));
    EXPECT_FALSE(tally.follow(fourth, &context, [&] { ++landed; }));
    ASSERT_TRUE(test::spinUntil([&] { return landed > 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(landed, 2);
    EXPECT_TRUE(tally.follow(fourth, &context, [&] { ++landed; }));
    EXPECT_EQ(tally.count(0), 9);
    EXPECT_EQ(tally.count(1), 4);
    EXPECT_EQ(tally.total(), 13);
}

} // namespace
} // namespace sleevebox
