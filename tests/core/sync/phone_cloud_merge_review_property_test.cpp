// Properties of the merge review over 1,000 triples: a realistic base and
// local and remote versions made from it by random edits on both sides.

#include "core/sync/library_merge.h"
#include "core/sync/phone_cloud_merge_review.h"
#include "core/values/json_writer.h"
#include "library_edits.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

constexpr int triples = 1000;

struct Triple {
    LibraryDocument base;
    LibraryDocument local;
    LibraryDocument remote;
};

// Triple n: the same on every run.
Triple triple(int n)
{
    // Built once and then only copied, so all triples start from the same library and the edits
    // below never reach it.
    static const LibraryDocument base = edits::baseLibrary(20);
    // The seed depends on n alone: 0 gives 1, 1 gives 7920 and 999 gives 7911082, so a failing n
    // can be run again by itself.
    QRandomGenerator random(quint32(7919 * n + 1));
    const edits::Pick pick = [&random](quint32 bound) { return random.bounded(bound); };
    Triple made { base, base, base };
    // Both editors draw from the one generator, so the local edits must stay first: another order
    // or number of draws would change the remote versions. bounded(12) gives 0 to 11, which makes
    // 1 to 12 edits a side.
    edits::LibraryEditor(pick, 1).edit(made.local, 1 + int(random.bounded(12)));
    edits::LibraryEditor(pick, 2).edit(made.remote, 1 + int(random.bounded(12)));
    return made;
}

QByteArray bytesOf(const LibraryDocument &document)
{
    JsonWriter writer;
    document.encode(writer);
    return writer.takeBytes();
}

QStringList idsOf(const PhoneCloudMergeReview &review)
{
    QStringList ids;
    for (const PhoneCloudConflict &conflict : review.conflicts())
        ids.append(conflict.id);
    return ids;
}

} // namespace

TEST(PhoneCloudMergeReviewProperties, AnUnchangedRemoteGivesNoConflictAndTheLocalLibrary)
{
    for (int n = 0; n < triples; ++n) {
        const Triple versions = triple(n);
        const auto review = PhoneCloudMergeReview::make(versions.base, versions.local, versions.base);
        ASSERT_TRUE(review) << n << ": " << qPrintable(review.error().message());
        EXPECT_TRUE(review->conflicts().isEmpty()) << n << ": " << qPrintable(idsOf(*review).join(u' '));
        const auto merged = LibraryMerge::merge(versions.base, versions.local, versions.base, {});
        ASSERT_TRUE(merged) << n << ": " << qPrintable(merged.error().message());
        // Compared inside EXPECT_TRUE so that a failure prints the triple's number and not two
        // whole libraries.
        EXPECT_TRUE(bytesOf(*merged) == bytesOf(versions.local)) << n;
    }
}

TEST(PhoneCloudMergeReviewProperties, OneSideEverywhereGivesAValidLibraryTheSameWayEachTime)
{
    int reviewed = 0;
    for (int n = 0; n < triples; ++n) {
        const Triple versions = triple(n);
        const auto review = PhoneCloudMergeReview::make(versions.base, versions.local, versions.remote);
        ASSERT_TRUE(review) << n << ": " << qPrintable(review.error().message());
        const auto again = PhoneCloudMergeReview::make(versions.base, versions.local, versions.remote);
        ASSERT_TRUE(again);
        EXPECT_EQ(idsOf(*review), idsOf(*again)) << n;
        // resolved() refuses a review that has no conflicts, so such triples end here and are not
        // counted.
        if (review->conflicts().isEmpty())
            continue;
        ++reviewed;
        PhoneCloudChoices choices;
        for (const PhoneCloudConflict &conflict : review->conflicts())
            choices.insert(conflict.id, PhoneCloudChoice::local);
        const auto merged = review->resolved(choices);
        ASSERT_TRUE(merged) << n << ": " << qPrintable(merged.error().message()) << "\n"
                            << qPrintable(idsOf(*review).join(u'\n'));
        // validate() returns an error or nothing, so false means a valid library.
        EXPECT_FALSE(merged->validate()) << n;
        const auto repeated = again->resolved(choices);
        ASSERT_TRUE(repeated);
        EXPECT_EQ(bytesOf(*merged), bytesOf(*repeated)) << n;
        // Iterating a Qt associative container by reference yields its values, so the keys are
        // kept and every answer turns to the remote side.
        for (PhoneCloudChoice &choice : choices)
            choice = PhoneCloudChoice::remote;
        const auto remote = review->resolved(choices);
        ASSERT_TRUE(remote) << n << ": " << qPrintable(remote.error().message());
    }
    // The edits reach the review often enough to mean something.
    EXPECT_GT(reviewed, triples / 4);
}
