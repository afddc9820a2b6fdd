/*
 * Runs DiscogsImportReview against a fixture server through downloads, refused pages, edition
 * lookups, pauses and crashes, and checks what it keeps in memory and in its checkpoint file. A
 * test restores the review from the file, starts a download or lookup, lets settle work off the
 * pending requests and saves, then reads the state. Resuming is tested by opening a second review
 * on the file the first one left. For the crash test a child process installs a hook on file
 * writes and dies at a chosen point, and the parent continues from what is on disk.
 */
#include "discogs_review_harness.h"

#include "core/imports/discogs_import_checkpoint_store.h"
#include "core/store/atomic_file.h"
#include "support/killed_child.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

using Account = DiscogsAccountFixture;

// These texts are compared in full, so they have to follow any change of wording in the review.
const QString restoredText = u"Saved preview restored. Verify or resume when ready."_s;
const QString overlapText = u"Discogs returned overlapping pages. Close this preview and start again."_s;
const QString incompleteText = u"Discogs returned an incomplete list. Nothing has been imported."_s;
const QString changedText = u"Your Discogs list changed during download. Close this preview and start a new import."_s;

const QList<DiscogsImportKind> collectionOnly { DiscogsImportKind::collection };

// Keeps the order of the entries, because the resume test compares order as well as content.
QList<QUuid> entryIDs(const DiscogsImportReview &review)
{
    QList<QUuid> ids;
    for (const DiscogsImportEntry &entry : review.entries())
        ids.append(entry.id());
    return ids;
}

class DiscogsImportReviewTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so the folder starts empty each time. The
    // crash child puts together the same file name from the folder it is given.
    QString path() const { return m_dir.path() + u"/collection.json.discogs-import.json"_s; }

    // The entries an uninterrupted download of the four standard pages gives.
    QList<QUuid> uninterrupted()
    {
        RemoteHarness h;
        Account::serve(h.server, Account::pages(4));
        DiscogsImportReview review(QString(), h.clock);
        review.start(importClient(h), collectionOnly, {});
        settle(h, review);
        // An ASSERT needs a function returning void, so this one can only EXPECT.
        EXPECT_TRUE(review.complete());
        return entryIDs(review);
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(DiscogsImportReviewTest, ADownloadSavesEveryPageAndSortsItsItems)
{
    RemoteHarness h;
    Account::serve(h.server, Account::pages(2));
    DiscogsImportReview review(path(), h.clock);
    review.restore({});
    settle(h, review);
    ASSERT_TRUE(review.loaded());

    review.start(importClient(h), collectionOnly, {});
    ASSERT_TRUE(review.running());
    settle(h, review);
    EXPECT_FALSE(review.error()) << review.error()->toStdString();
    EXPECT_TRUE(review.complete());
    // Two pages of three items each; all six start out selected.
    EXPECT_EQ(review.progress(), u"6 items downloaded"_s);
    EXPECT_EQ(review.entries().size(), 6);
    EXPECT_EQ(review.selected().size(), 6);
    EXPECT_EQ(review.downloadedPages().size(), 2);
    // Requests keep the shared limiter's spacing.
    const QList<RecordedRequest> requests = h.server.requests();
    // Starts at 1 because a gap needs the request before it.
    for (qsizetype i = 1; i < requests.size(); ++i)
        EXPECT_GE(*requests[i].at - *requests[i - 1].at, std::chrono::milliseconds(2500));

    const auto stored = DiscogsImportCheckpointStore(path()).load();
    // Reading must succeed and must also yield a checkpoint, hence two checks.
    ASSERT_TRUE(stored.ok());
    ASSERT_TRUE(stored.value());
    // Comparing the whole snapshot shows that the last write caught the finished state, not just
    // the last page.
    EXPECT_EQ(*stored.value(), review.snapshot());
}

TEST_F(DiscogsImportReviewTest, RefusedPagesAddNothing)
{
    QList<Account::Page> changedTotal = Account::pages(3);
    // The second page claims 10 items where three pages of three hold 9.
    changedTotal[1].total = 10;
    QList<Account::Page> repeated = Account::pages(3);
    // The last item of page 2 becomes the first item of page 1, so one item arrives twice.
    repeated[1].items[2] = repeated[0].items[0];
    QList<Account::Page> shortLast = Account::pages(3);
    // Page 3 brings two items, which makes 8 of the promised 9.
    shortLast[2].items.removeLast();
    const struct {
        const char *name;
        QList<Account::Page> pages;
        QString error;
        qsizetype entries; // kept from the pages before
    } cases[] = {
        { "total changes", changedTotal, changedText, 3 },
        { "repeated item", repeated, overlapText, 3 },
        { "short last page", shortLast, incompleteText, 6 },
    };
    for (const auto &c : cases) {
        RemoteHarness h;
        Account::serve(h.server, c.pages);
        DiscogsImportReview review(QString(), h.clock);
        review.start(importClient(h), collectionOnly, {});
        settle(h, review);
        ASSERT_TRUE(review.error()) << c.name;
        EXPECT_EQ(*review.error(), c.error) << c.name;
        EXPECT_EQ(review.entries().size(), c.entries) << c.name;
        // A page is kept whole or not at all: 3 entries go with 1 page, 6 entries with 2.
        EXPECT_EQ(review.downloadedPages().size(), c.entries / 3) << c.name;
        EXPECT_EQ(review.selected().size(), c.entries) << c.name;
        EXPECT_FALSE(review.complete()) << c.name;
        EXPECT_TRUE(review.needsVerification()) << c.name;
    }
}

TEST_F(DiscogsImportReviewTest, AResumeAfterAShortLastPageAsksForThatPageAgain)
{
    {
        // The inner scope ends the first review and its server before a second review opens the
        // same file.
        RemoteHarness h;
        QList<Account::Page> pages = Account::pages(3);
        pages[2].items.removeLast();
        Account::serve(h.server, pages);
        DiscogsImportReview review(path(), h.clock);
        review.restore({});
        settle(h, review);
        review.start(importClient(h), collectionOnly, {});
        settle(h, review);
        ASSERT_EQ(review.error(), incompleteText);
        // A choice saved after the refusal must not keep the refused page.
        review.setEntrySelected(review.entries().first().id(), false);
        review.persistChoices();
        settle(h, review);
        ASSERT_FALSE(review.saveError());
    }
    RemoteHarness h;
    // This server has the full last page, so the resumed download can finish.
    Account::serve(h.server, Account::pages(3));
    DiscogsImportReview review(path(), h.clock);
    review.restore({});
    settle(h, review);
    EXPECT_EQ(review.progress(), restoredText);
    review.start(importClient(h), collectionOnly, {});
    settle(h, review);
    EXPECT_FALSE(review.error()) << review.error()->toStdString();
    EXPECT_TRUE(review.complete());
    EXPECT_EQ(review.entries().size(), 9);
    // Nine entries less the one deselected before the restart: the saved choice survives, and
    // newly downloaded items come in selected.
    EXPECT_EQ(review.selected().size(), 8);
}

TEST_F(DiscogsImportReviewTest, EditionLookupsRecordAMissingReleaseAndStopWhenTheServiceIsDown)
{
    RemoteHarness h;
    Account::serve(h.server, Account::pages(2));
    // The three replies cover the three results of a lookup: 404 is noted and the run goes on,
    // 1002 brings details, and 503 ends the run.
    h.server.addReply(u"/releases/1001"_s, CannedReply::withStatus(404));
    h.server.addReply(u"/releases/1002"_s,
        CannedReply::json(R"({"id":1002,"country":"Japan","identifiers":[{"type":"Barcode","value":"4006381333931"}]})"));
    h.server.addReply(u"/releases/1003"_s, CannedReply::withStatus(503));
    DiscogsImportReview review(QString(), h.clock);
    review.start(importClient(h), collectionOnly, {});
    settle(h, review);
    ASSERT_TRUE(review.complete());

    review.fetchIdentifiers(importClient(h), false);
    settle(h, review);
    EXPECT_EQ(review.identifiers().keys(), (QList<qint64> { 1002 }));
    EXPECT_EQ(review.failures().keys(), (QList<qint64> { 1001, 1003 }));
    ASSERT_TRUE(review.error());
    // The review's own error is the one that stopped the run, not the earlier 404.
    EXPECT_EQ(*review.error(), review.failures().value(1003));
    EXPECT_NE(review.failures().value(1001), review.failures().value(1003));
    // The entry at position 1 is release 1002; the looked-up country and barcode are written into
    // its record.
    EXPECT_EQ(review.entries().at(1).record.country(), u"Japan"_s);
    EXPECT_EQ(review.entries().at(1).record.barcodeNormalized(), u"4006381333931"_s);
    // The run stopped at the unavailable service: nothing after it was asked.
    EXPECT_FALSE(Account::asked(h.server).contains(u"/releases/1004"_s));
    EXPECT_TRUE(review.needsVerification());

    // Retrying only the failures verifies the preview, then asks for those two.
    RemoteHarness later;
    Account::serve(later.server, Account::pages(2));
    later.server.addReply(u"/releases/1001"_s, CannedReply::withStatus(404));
    later.server.addReply(u"/releases/1003"_s, CannedReply::json(R"({"id":1003,"country":"Peru"})"));
    review.fetchIdentifiers(importClient(later), true);
    settle(later, review);
    const QStringList asked = Account::asked(later.server);
    // Only the end of the list is compared, since the verifying requests come first. Release 1002
    // already has its details and is not among the retries.
    EXPECT_EQ(asked.mid(asked.size() - 2), (QStringList { u"/releases/1001"_s, u"/releases/1003"_s }));
    EXPECT_FALSE(review.error());
    // A successful retry clears the failure of 1003; 1001 fails again and is the one counted in
    // the progress text.
    EXPECT_EQ(review.failures().keys(), (QList<qint64> { 1001 }));
    EXPECT_EQ(review.progress(), u"Edition details checked \u00B7 1 failed lookups"_s);
}

TEST_F(DiscogsImportReviewTest, SavesRequestedDuringAWriteBecomeOneMoreWrite)
{
    RemoteHarness h;
    Account::serve(h.server, Account::pages(1));
    DiscogsImportReview review(path(), h.clock);
    review.restore({});
    settle(h, review);
    review.start(importClient(h), collectionOnly, {});
    settle(h, review);
    const QUuid first = review.entries().at(0).id();

    int answers = 0;
    bool lastAnswer = false;
    review.setEntrySelected(first, false);
    review.checkpoint([&](bool saved) { ++answers, lastAnswer = saved; });
    // The first write must still be under way here, or the requests below would not overlap it.
    ASSERT_TRUE(review.saving());
    review.setReviewMusic(false);
    review.persistChoices();
    review.persistChoices();
    review.checkpoint([&](bool saved) { ++answers, lastAnswer = saved; });
    settle(h, review);
    // Each checkpoint call gets its own answer even when saves are merged; persistChoices takes no
    // callback and adds none.
    EXPECT_EQ(answers, 2);
    EXPECT_TRUE(lastAnswer);
    const auto stored = DiscogsImportCheckpointStore(path()).load();
    ASSERT_TRUE(stored.ok() && stored.value());
    // This was set after the first checkpoint call, so the file must reflect what was requested
    // while that write ran.
    EXPECT_FALSE(stored.value()->reviewMusic);
    EXPECT_FALSE(stored.value()->selected.contains(first));
}

TEST_F(DiscogsImportReviewTest, ClosingPausesTheDownloadAndSavesWhereItStopped)
{
    RemoteHarness h;
    Account::serve(h.server, Account::pages(4));
    DiscogsImportReview review(path(), h.clock);
    review.restore({});
    settle(h, review);
    review.start(importClient(h), collectionOnly, {});
    // Stops with two of the four pages in, so that close() meets a running download.
    h.drive([&review] { return review.downloadedPages().size() == 2; });

    std::optional<bool> closed;
    review.close([&closed](bool saved) { closed = saved; });
    // No events are run between close() and these checks, so the pause has to take effect within
    // the call; only the save is left for settle.
    EXPECT_FALSE(review.running());
    EXPECT_EQ(review.progress(), u"Paused"_s);
    EXPECT_FALSE(review.error());
    EXPECT_TRUE(review.needsVerification());
    settle(h, review);
    // Also fails if the callback never ran, because an empty optional does not equal true.
    ASSERT_EQ(closed, true);
    const auto stored = DiscogsImportCheckpointStore(path()).load();
    ASSERT_TRUE(stored.ok() && stored.value());
    EXPECT_EQ(*stored.value(), review.snapshot());
    EXPECT_EQ(stored.value()->downloadedPages.size(), 2);
}

TEST_F(DiscogsImportReviewTest, AnUnreadableFileIsNeverOverwrittenUntilDiscarded)
{
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The closing brace is left out, so the file is not valid JSON. The inner scope closes it
        // before the review reads it.
        file.write("{\"version\":1");
    }
    RemoteHarness h;
    Account::serve(h.server, Account::pages(1));
    DiscogsImportReview review(path(), h.clock);
    review.restore({});
    settle(h, review);
    EXPECT_TRUE(review.unreadableCheckpoint());
    ASSERT_TRUE(review.saveError());
    EXPECT_TRUE(review.saveError()->startsWith(u"Saved import could not be read. Your collection is unchanged. "_s));

    // From here to close() come the calls that might write the file: saving choices, a checkpoint,
    // a new download and closing.
    review.setReviewMusic(false);
    review.persistChoices();
    std::optional<bool> saved, closed;
    review.checkpoint([&saved](bool ok) { saved = ok; });
    review.start(importClient(h), collectionOnly, {});
    EXPECT_FALSE(review.running());
    review.close([&closed](bool ok) { closed = ok; });
    // Both answers arrive without running events. The checkpoint reports that nothing was saved,
    // while closing still succeeds, so a bad file does not keep the window open.
    EXPECT_EQ(saved, false);
    EXPECT_EQ(closed, true);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"version\":1"));
    file.close();

    // Discarding removes the file and lifts the block, so the same review can start a download
    // again.
    review.discard();
    settle(h, review);
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_FALSE(review.saveError());
    EXPECT_FALSE(review.unreadableCheckpoint());
    review.start(importClient(h), collectionOnly, {});
    settle(h, review);
    EXPECT_TRUE(review.complete());
}

namespace {

const char *crashVariable = "SLEEVEBOX_DISCOGS_REVIEW_CRASH";
const char *folderVariable = "SLEEVEBOX_DISCOGS_REVIEW_FOLDER";

// No stage has the value -1, so the hook kills nothing until the child picks a stage. The values
// are atomic so that the hook may run on a different thread from the test.
std::atomic<int> g_killStage { -1 };
std::atomic<int> g_killWrite { 0 };
// Indexed by the stage's number, so a stage numbered 3 or higher would need a larger array.
std::atomic<int> g_writes[3];

// Counts how often each stage was reached, starting at 1. With Renamed and 3, the process dies
// right after the third rename.
void killAtStage(AtomicFile::Stage stage, const QString &)
{
    const int seen = ++g_writes[int(stage)];
    if (int(stage) == g_killStage && seen == g_killWrite)
        killThisProcess();
}

} // namespace

// Runs only as the child of the test below: a download of four pages that
// dies once page 2 is in the file (writes: the start, page 1, page 2, page 3),
// at a stage of a write or when page 3 is asked for.
TEST(DiscogsImportReviewCrash, Child)
{
    // Holds either the word "request" or the number of a write stage.
    const QByteArray crash = qgetenv(crashVariable);
    if (crash.isEmpty())
        GTEST_SKIP() << "runs only as the child of AKillAfterPageTwoResumesWhereItStopped";
    RemoteHarness h;
    Account::serve(h.server, Account::pages(4));
    const QString path = QString::fromUtf8(qgetenv(folderVariable)) + u"/collection.json.discogs-import.json"_s;
    DiscogsImportReview review(path, h.clock);
    review.restore({});
    settle(h, review);
    if (crash == "request") {
        QObject::connect(&h.server, &FixtureServer::requestReceived, [&h] {
            // Page 3 is asked for after page 2 has been saved, so the file holds two pages at this
            // moment.
            if (h.server.requests().last().queryValue(u"page"_s) == u"3"_s)
                killThisProcess();
        });
    } else {
        const auto stage = AtomicFile::Stage(crash.toInt());
        g_killStage = int(stage);
        // A rename ends the write of page 2; a write cut before it is page 3's.
        g_killWrite = stage == AtomicFile::Stage::Renamed ? 3 : 4;
        // Installed after both values are set and before the download starts, so counting begins
        // with the download's first write.
        AtomicFile::setStageHook(killAtStage);
    }
    review.start(importClient(h), collectionOnly, {});
    settle(h, review);
    ::_exit(3); // not reached
}

TEST_F(DiscogsImportReviewTest, AKillAfterPageTwoResumesWhereItStopped)
{
    // The reference is a download that was never cut, compared below in order.
    const QList<QUuid> expected = uninterrupted();
    ASSERT_EQ(expected.size(), 12);
    const QString stages[] = { u"request"_s, QString::number(int(AtomicFile::Stage::Created)),
        QString::number(int(AtomicFile::Stage::Written)), QString::number(int(AtomicFile::Stage::Renamed)) };
    for (const QString &crash : stages) {
        // The round before leaves a finished preview behind, and the child would restore that
        // instead of starting afresh.
        QFile::remove(path());
        ASSERT_TRUE(runKilledChild(u"DiscogsImportReviewCrash.Child"_s,
            { { crashVariable, crash }, { folderVariable, m_dir.path() } }))
            << crash.toStdString();

        RemoteHarness h;
        Account::serve(h.server, Account::pages(4));
        DiscogsImportReview review(path(), h.clock);
        review.restore({});
        settle(h, review);
        // Wherever the kill fell, the file must still be readable: a write that was cut short
        // leaves the previous checkpoint in place.
        ASSERT_FALSE(review.saveError()) << crash.toStdString() << ": " << review.saveError()->toStdString();
        EXPECT_EQ(review.progress(), restoredText) << crash.toStdString();
        EXPECT_TRUE(review.needsVerification());
        // Two pages of three items, whichever point the child died at.
        EXPECT_EQ(review.entries().size(), 6) << crash.toStdString();

        review.start(importClient(h), collectionOnly, {});
        settle(h, review);
        EXPECT_FALSE(review.error()) << crash.toStdString() << ": " << review.error()->toStdString();
        const QStringList account { u"/oauth/identity"_s, u"/users/collector/collection/folders"_s,
            u"/users/collector/collection/fields"_s };
        // Resuming reads the account and pages 1 and 2 again to verify them, then the account once
        // more before it goes on to pages 3 and 4.
        const QStringList resumed = account + QStringList { u"page 1"_s, u"page 2"_s } + account
            + QStringList { u"page 3"_s, u"page 4"_s };
        EXPECT_EQ(Account::asked(h.server), resumed) << crash.toStdString();
        EXPECT_EQ(entryIDs(review), expected) << crash.toStdString();
        EXPECT_TRUE(review.complete());
    }
}
