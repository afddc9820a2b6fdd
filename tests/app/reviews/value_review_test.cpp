/*
 * Runs bulk value reviews against canned replies and checks the job in memory, the job file and
 * the records along the way. Entries go from pending to ready when a price arrives, or to a failed
 * or changed state, and from ready to applied once their value has been saved. Replies are queued
 * before the run starts, and the waits drive the loop until a stated condition holds. A held reply
 * keeps a lookup open while a test edits the copy or pauses the run.
 */
#include "value_review_fixture.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;
using St = BulkValueEntry::Status;

namespace {

TEST(BulkValueReview, AnUnavailableThirdCopyStopsTheRunAndResumeGoesOnAtTheFourth)
{
    ValueHarness h;
    h.start();
    ASSERT_TRUE(h.addCopies(5));
    for (int n : {1, 2, 4, 5})
        h.remote.server.addReply(statsPath(n), CannedReply::json(stats("10.5")));
    // Replies for one path are used in the order added: the first request for copy 3 gets the 503,
    // and the price 7 waits for the retry.
    h.remote.server.addReply(statsPath(3), CannedReply::withStatus(503));
    h.remote.server.addReply(statsPath(3), CannedReply::json(stats("7")));
    h.prepare();
    ASSERT_TRUE(h.review().job());
    EXPECT_EQ(h.review().pending(), 5);

    ValueReviewActions::of(*h.model).startBulkValueReview();
    EXPECT_TRUE(h.review().running());
    h.settle();

    // The failure ends the run where it happened. Copies 4 and 5 stay pending instead of failing
    // too, so a later start can still look them up.
    const QList<St> expected
        = {St::ready, St::ready, St::failed, St::pending, St::pending};
    EXPECT_EQ(h.statuses(*h.review().job()), expected);
    const BulkValueEntry &third = h.review().job()->entries[2];
    EXPECT_EQ(BulkValueEntry::toString(third.status), u"Lookup failed"_s);
    EXPECT_EQ(third.message, u"Discogs is temporarily unavailable. Try again later."_s);
    EXPECT_TRUE(third.attemptedAt);
    EXPECT_TRUE(h.review().canRetry());
    EXPECT_FALSE(h.review().activeID());
    // The file holds exactly that, without waiting for a pause or close.
    EXPECT_EQ(h.jobOnDisk().entries, h.review().job()->entries);

    const qsizetype before = h.remote.server.requestCount();
    ValueReviewActions::of(*h.model).startBulkValueReview();
    h.settle();
    EXPECT_EQ(h.statuses(*h.review().job()),
              (QList<St> {St::ready, St::ready, St::failed, St::ready, St::ready}));
    QStringList resumed;
    for (const RecordedRequest &request : h.remote.server.requests().mid(before))
        resumed.append(request.path);
    EXPECT_EQ(resumed.first(), statsPath(4)) << "the failed third copy waits for Retry Unavailable";

    // Taken over both runs: the five requests have four gaps, and the one across the stop must
    // keep the 2.5 second spacing too.
    const auto times = h.requestTimes();
    for (qsizetype i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(2500)) << i;

    // Only puts the failed entry back to pending; the lookup itself needs another start.
    h.review().retryUnavailable();
    EXPECT_EQ(h.review().job()->entries[2].status, St::pending);
    ValueReviewActions::of(*h.model).startBulkValueReview();
    h.settle();
    EXPECT_EQ(h.review().job()->entries[2].status, St::ready);
    EXPECT_EQ(h.review().job()->entries[2].preview->low, Decimal::fromString(u"7"));
}

TEST(BulkValueReview, ACopyEditedDuringItsLookupBecomesCopyChangedAndTheRunGoesOn)
{
    ValueHarness h;
    h.start();
    ASSERT_TRUE(h.addCopies(3));
    CannedReply held = CannedReply::json(stats("10"));
    // Holding the reply leaves time to edit copy 1 after its request was sent and before its price
    // arrives.
    held.hold = true;
    h.remote.server.addReply(statsPath(1), held);
    for (int n : {2, 3})
        h.remote.server.addReply(statsPath(n), CannedReply::json(stats("10")));
    h.prepare();
    ValueReviewActions::of(*h.model).startBulkValueReview();
    h.remote.drive([&] { return h.remote.server.heldCount() == 1; });
    EXPECT_EQ(h.review().activeID(), linkedCopy(1).id());
    h.model->updateRecordInBackground(linkedCopy(1).id(), [](RecordItem &copy) { copy.setTitle(u"Retitled"_s); });
    // The edit has to be committed before the reply is released, or the price could be matched
    // against the unedited copy.
    h.remote.drive([&] { return !h.model->isPreparingRecordChange(); });
    h.remote.server.releaseHeld();
    h.settle();
    const BulkValueJob &job = *h.review().job();
    // A new title is enough to refuse the price. Unlike a 503 reply, this does not stop the run,
    // so copies 2 and 3 become ready.
    EXPECT_EQ(BulkValueEntry::toString(job.entries[0].status), u"Copy changed"_s);
    EXPECT_EQ(job.entries[1].status, St::ready);
    EXPECT_EQ(job.entries[2].status, St::ready);
}

TEST(BulkValueReview, PausingDuringAHeldReplyWritesNothingOfThatCopyAndResumeAsksAgain)
{
    ValueHarness h;
    h.start();
    ASSERT_TRUE(h.addCopies(3));
    h.remote.server.addReply(statsPath(1), CannedReply::json(stats("10")));
    CannedReply held = CannedReply::json(stats("11"));
    held.hold = true;
    h.remote.server.addReply(statsPath(2), held);
    // The second reply for copy 2 differs from the held one, so a final low of 12 proves that the
    // price was asked for again and the 11 was not used.
    h.remote.server.addReply(statsPath(2), CannedReply::json(stats("12")));
    h.remote.server.addReply(statsPath(3), CannedReply::json(stats("13")));
    h.prepare();
    ValueReviewActions::of(*h.model).startBulkValueReview();
    h.remote.drive([&] { return h.remote.server.heldCount() == 1; });
    // Read while the second lookup is still open: copy 1 is already saved as ready, so progress
    // reaches the disk before the run ends.
    const BulkValueJob onDisk = h.jobOnDisk();
    EXPECT_EQ(onDisk.entries[0].status, St::ready);
    h.review().pause();
    EXPECT_FALSE(h.review().running());
    EXPECT_EQ(h.review().job()->entries[1].status, St::pending);
    // An interrupted lookup leaves no attempt time, so the entry looks as if it had not been asked
    // for yet.
    EXPECT_FALSE(h.review().job()->entries[1].attemptedAt);
    EXPECT_EQ(h.jobOnDisk().entries, onDisk.entries);

    // A restart: a new model reads the job and resumes at the second copy.
    h.remote.server.releaseHeld();
    // The request for copy 1 and the held one are already counted, so at(before) is the first
    // request of the new model.
    const qsizetype before = h.remote.server.requestCount();
    h.start();
    h.review().restore();
    ASSERT_TRUE(h.review().job());
    EXPECT_EQ(h.review().job()->entries, onDisk.entries);
    ValueReviewActions::of(*h.model).startBulkValueReview();
    h.settle();
    EXPECT_EQ(h.remote.server.requests().at(before).path, statsPath(2)) << "only the interrupted lookup repeats";
    EXPECT_EQ(h.review().job()->entries[1].preview->low, Decimal::fromString(u"12"));
    EXPECT_EQ(h.review().job()->entries[2].status, St::ready);
}

TEST(BulkValueReview, SavingTheChosenValuesIsOneUndoableChangeAndRepeatingItIsHarmless)
{
    ValueHarness h;
    h.runThreeToReady("20");
    h.review().select(linkedCopy(3).id(), false);
    const QList<BulkValueEntry> chosen = h.review().ready();
    ASSERT_EQ(chosen.size(), 2);

    std::optional<ChangeOutcome> outcome;
    ValueReviewActions::of(*h.model).applyBulkValues(chosen, [&](const ChangeOutcome &o) { outcome = o; });
    h.remote.drive([&] { return outcome.has_value(); });
    ASSERT_TRUE(outcome->saved);
    EXPECT_EQ(h.model->records()[0].value().low, Decimal::fromString(u"20"));
    EXPECT_EQ(h.model->records()[2].value().low, std::nullopt);
    const qsizetype undoSteps = h.model->undoSnapshotCount();

    // Ended before the job learnt of the save: saving again changes nothing.
    outcome.reset();
    ValueReviewActions::of(*h.model).applyBulkValues(chosen, [&](const ChangeOutcome &o) { outcome = o; });
    h.remote.drive([&] { return outcome.has_value(); });
    EXPECT_TRUE(outcome->saved);
    EXPECT_EQ(h.model->undoSnapshotCount(), undoSteps);

    h.review().markApplied({chosen[0].id(), chosen[1].id()});
    EXPECT_EQ(h.jobOnDisk().entries[0].status, St::applied);
    // Copy 3 still has its price but is deselected, so ready() has nothing left to offer.
    EXPECT_TRUE(h.review().ready().isEmpty());
}

TEST(BulkValueReview, SavingRefusesAChangedCopyNamingItAndWritesNothing)
{
    ValueHarness h;
    h.runThreeToReady("20");
    const QList<BulkValueEntry> chosen = h.review().ready();
    h.model->updateRecordInBackground(linkedCopy(2).id(), [](RecordItem &copy) { copy.setTitle(u"Other"_s); });
    h.remote.drive([&] { return !h.model->isPreparingRecordChange(); });
    const QList<RecordItem> before = h.model->records();

    std::optional<ChangeOutcome> outcome;
    ValueReviewActions::of(*h.model).applyBulkValues(chosen, [&](const ChangeOutcome &o) { outcome = o; });
    // No waiting here: the refusal arrives before applyBulkValues() returns.
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->saved);
    ASSERT_TRUE(outcome->failure);
    EXPECT_EQ(outcome->failure->title, u"Value was not saved"_s);
    EXPECT_EQ(outcome->failure->message,
              u"Artist 2 - Title 2: The edition or recorded value changed. Start a new value review for this copy. "
              u"No values were changed. Deselect this copy or start a new review."_s);
    // Copies 1 and 3 were still valid, so equality shows that one changed copy holds back the
    // whole save.
    EXPECT_EQ(h.model->records(), before);

    outcome.reset();
    ValueReviewActions::of(*h.model).applyBulkValues({chosen[0], chosen[0]}, [&](const ChangeOutcome &o) { outcome = o; });
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->saved);
    EXPECT_FALSE(outcome->failure) << "the same copy twice is refused without a word";
}

TEST(BulkValueReview, AnUnreadableFileIsReportedAndKeptUntilDiscarded)
{
    ValueHarness h;
    h.start();
    QFile file(h.path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{");
    file.close();
    h.review().restore();
    ASSERT_TRUE(h.review().error());
    EXPECT_TRUE(h.review().error()->startsWith(
        u"The saved value review could not be read. Your collection is unchanged. "_s));
    EXPECT_TRUE(h.review().loaded());
    // No new job is made while the error stands, so the unreadable file is not overwritten.
    h.review().prepare(h.model->records(), u"All"_s);
    EXPECT_FALSE(h.review().job());
    EXPECT_TRUE(QFile::exists(h.path()));
    h.review().discard();
    EXPECT_FALSE(h.review().error());
    EXPECT_FALSE(QFile::exists(h.path()));
}

} // namespace
