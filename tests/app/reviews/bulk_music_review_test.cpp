/*
 * Takes a music review through its whole life over a file in a temporary folder, with a table of
 * answers in place of the network. A review has to be restored before a job can be prepared, and a
 * run then asks for the pending entries one after another and stores each result. These steps
 * finish through the event loop, so the tests settle the review between calls, and often read the
 * file again through a new store or review to see what a restart would find. The last test kills a
 * child process during a request or a file write and checks that finished results survive.
 */
#include "app/reviews/bulk_music_review.h"
#include "core/reviews/bulk_music_samples.h"
#include "core/reviews/bulk_music_store.h"
#include "core/store/atomic_file.h"
#include "core/remote/http_transport.h"
#include "support/killed_child.h"
#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::samples;
using namespace sleevebox::test;

namespace {

using EntryStatus = BulkMusicEntry::Status;

// Tests compare only this lead; the reason for the failed read follows it.
const QString g_readLead = u"The saved music review could not be read. Your collection is unchanged. "_s;

// A loader that answers from a table of Discogs releases, or holds its answer
// until the test releases it; it remembers every request.
struct FakeLoader {
    // Keyed by release number. A release that is not listed is answered with sample music data.
    QHash<qint64, RemoteError> failures;
    bool hold = false;
    QList<qint64> requests;
    RemoteCallback<MusicMetadata> held;
    Cancellation heldCancel;

    // The returned function points back to this object, so the loader has to stay alive for as
    // long as a run uses it.
    BulkMusicReview::Loader loader()
    {
        return [this](const RecordItem &record, LookupSource, const Cancellation &cancel,
                   RemoteCallback<MusicMetadata> done) {
            const qint64 release = record.discogsReleaseID().value_or(0);
            // Noted before the answer is chosen, so held and failed requests count as well.
            requests.append(release);
            if (hold) {
                held = done;
                heldCancel = cancel;
                // The transport answers an abort with its cancelled error.
                cancel.onCancel([this] {
                    // Empties the stored callback before calling it, so a second cancel finds
                    // nothing and the request is answered only once.
                    if (auto callback = std::exchange(held, {}))
                        callback(RemoteError::loading({ HttpLoadingError::Code::cancelled, u"cancelled"_s }));
                });
                return;
            }
            const auto failure = failures.constFind(release);
            RemoteResult<MusicMetadata> result = failure != failures.constEnd()
                ? RemoteResult<MusicMetadata>(*failure)
                : RemoteResult<MusicMetadata>(fetchedMusic(release));
            // Queued, so the answer comes from the event loop after the loader has returned, as a
            // network reply would, and not from inside the call.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [done, result] { done(result); }, Qt::QueuedConnection);
        };
    }
};

// Waits up to a minute until the review neither saves nor runs. The assertion ends only this
// helper, so after a failure the calling test still goes on.
void settle(const BulkMusicReview &review)
{
    QDeadlineTimer deadline(60000);
    // The loop turns at least once, so queued work gets a chance to start even when both flags are
    // still false.
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    while ((review.saving() || review.running()) && !deadline.hasExpired());
    ASSERT_FALSE(review.saving() || review.running()) << "the review did not settle";
}

// Waits for file writes alone. While a reply is held the run does not end, and settle() would wait
// out its full minute and fail.
void settleFiles(const BulkMusicReview &review)
{
    QDeadlineTimer deadline(60000);
    while (review.saving() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class BulkMusicReviewTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(BulkMusicStore::fileName()); }

    // A restored review holding a prepared job of `records`.
    std::unique_ptr<BulkMusicReview> preparedReview(const QList<RecordItem> &records)
    {
        // Restoring comes first even without a file, and has to settle before prepare() is called.
        auto review = std::make_unique<BulkMusicReview>(path(), m_clock);
        EXPECT_TRUE(review->restore());
        settle(*review);
        EXPECT_TRUE(review->prepare(records, u"All copies"_s));
        settle(*review);
        return review;
    }

    // Reads through a new store, so the result comes from the file and its journal and not from
    // the memory of the review under test. No value means no job.
    std::optional<BulkMusicJob> onDisk()
    {
        auto read = BulkMusicStore(path()).load();
        EXPECT_TRUE(read.ok());
        return read.ok() ? read.value() : std::nullopt;
    }

    QTemporaryDir m_dir;
    ManualClock m_clock;
};

} // namespace

TEST_F(BulkMusicReviewTest, AFailedLookupEndsTheRunAndResumeGoesOnAfterIt)
{
    auto review = preparedReview(linkedCopies(5));
    FakeLoader fake;
    // The copies carry the releases 1001 to 1005, so this makes the third lookup fail.
    fake.failures.insert(1003, RemoteError::invalidData(u"Discogs is temporarily unavailable. Try again later."_s));
    ASSERT_TRUE(review->start(fake.loader()));
    EXPECT_TRUE(review->running());
    settle(*review);

    const BulkMusicJob &job = *review->job();
    // The failure ends the run, so the last two entries are left pending and not marked as failed.
    const EntryStatus expected[] = { EntryStatus::ready, EntryStatus::ready, EntryStatus::failed,
        EntryStatus::pending, EntryStatus::pending };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(job.entries[i].status, expected[i]) << i;
    EXPECT_EQ(job.entries[2].message, u"Discogs is temporarily unavailable. Try again later."_s);
    EXPECT_EQ(fake.requests, (QList<qint64> { 1001, 1002, 1003 }));
    // A failed entry counts as completed: two ready and one failed make 3, while ready() returns
    // just the two.
    EXPECT_EQ(review->completed(), 3);
    EXPECT_EQ(review->ready().size(), 2);
    EXPECT_EQ(onDisk(), job) << "the file holds exactly that";

    // A second start passes over the failed entry and goes on with 1004 and 1005.
    ASSERT_TRUE(review->start(fake.loader()));
    settle(*review);
    EXPECT_EQ(fake.requests, (QList<qint64> { 1001, 1002, 1003, 1004, 1005 }));
    EXPECT_EQ(review->job()->entries[2].status, EntryStatus::failed) << "skipped until retried";
    EXPECT_FALSE(review->start(fake.loader())) << "nothing is waiting";

    fake.failures.clear();
    // This only puts failed entries back in the queue; another start is needed to look them up.
    ASSERT_TRUE(review->retryFailed());
    settle(*review);
    ASSERT_TRUE(review->start(fake.loader()));
    settle(*review);
    EXPECT_EQ(review->job()->entries[2].status, EntryStatus::ready);
    EXPECT_TRUE(review->job()->entries[2].message.isEmpty());
    EXPECT_EQ(onDisk(), review->job());
}

TEST_F(BulkMusicReviewTest, CopiesOfOneEditionCostOneRequestAndKnownPreviewsNone)
{
    // Three copies share release 777, so a single answer has to serve all of them.
    QList<RecordItem> records { linkedCopy(1, 777), linkedCopy(2, 777), linkedCopy(3, 777) };
    auto review = preparedReview(records);
    FakeLoader fake;
    ASSERT_TRUE(review->start(fake.loader()));
    settle(*review);
    EXPECT_EQ(fake.requests, QList<qint64> { 777 });

    // After a restart the stored preview answers a new copy of the same edition.
    records.append(linkedCopy(4, 777));
    review.reset();
    ASSERT_FALSE(BulkMusicStore(path()).discard());
    review = preparedReview(records);
    BulkMusicJob job = *review->job();
    // Puts a result into the first entry alone and saves it directly, so the restored review finds
    // one stored preview and three pending copies of the same release.
    ASSERT_FALSE(job.entries[0].receive(fetchedMusic(777)));
    ASSERT_FALSE(BulkMusicStore(path()).save(job));
    review = std::make_unique<BulkMusicReview>(path(), m_clock);
    ASSERT_TRUE(review->restore());
    settle(*review);
    FakeLoader none;
    ASSERT_TRUE(review->start(none.loader()));
    settle(*review);
    // The run starts and ends without one request, because the stored preview fills the pending
    // entries.
    EXPECT_TRUE(none.requests.isEmpty());
    EXPECT_EQ(review->pending(), 0);
}

TEST_F(BulkMusicReviewTest, PausingDuringAHeldReplyRewritesNothing)
{
    auto review = preparedReview(linkedCopies(3));
    FakeLoader fake;
    fake.hold = true;
    ASSERT_TRUE(review->start(fake.loader()));
    // Lets the writes made at the start of the run finish, so the bytes and the time taken below
    // are the resting state.
    settleFiles(*review);
    ASSERT_TRUE(fake.held);
    const QByteArray file = contentsOf(path());
    const QByteArray journal = contentsOf(ReviewJournal::pathBeside(path()));
    // A rewrite with the same bytes would pass a comparison of contents; the modification time is
    // there to catch it.
    const QDateTime modified = QFileInfo(path()).lastModified();

    review->pause();
    settle(*review);
    EXPECT_FALSE(review->running());
    // The held request ends in a cancelled error, but after a pause the entry goes back to
    // waiting, with no message, and does not count as failed.
    EXPECT_EQ(review->job()->entries[0].status, EntryStatus::pending);
    EXPECT_TRUE(review->job()->entries[0].message.isEmpty());
    EXPECT_EQ(contentsOf(path()), file);
    EXPECT_EQ(contentsOf(ReviewJournal::pathBeside(path())), journal);
    EXPECT_EQ(QFileInfo(path()).lastModified(), modified);
}

TEST_F(BulkMusicReviewTest, AnInterruptedLoaderMarksTheEntryUnlessTheRunWasPaused)
{
    // An interruption can arrive in two forms, as the general cancelled error or as a cancelled
    // transport error, and both must lead to the same entry.
    for (const RemoteError &interruption :
        { RemoteError::cancelled(), RemoteError::loading({ HttpLoadingError::Code::cancelled, u"x"_s }) }) {
        // Removes the job of the previous round, since prepare() is refused while one exists. In
        // the first round there is no file, which is no error.
        ASSERT_FALSE(BulkMusicStore(path()).discard());
        auto review = preparedReview(linkedCopies(2));
        FakeLoader fake;
        fake.failures.insert(1001, interruption);
        ASSERT_TRUE(review->start(fake.loader()));
        settle(*review);
        // Nobody paused this run, so the entry is marked as failed and has to be retried, and the
        // run stops before the second entry.
        EXPECT_EQ(review->job()->entries[0].status, EntryStatus::failed);
        EXPECT_EQ(review->job()->entries[0].message, u"Lookup interrupted. Retry when ready."_s);
        EXPECT_EQ(review->job()->entries[1].status, EntryStatus::pending);
    }
}

TEST_F(BulkMusicReviewTest, RefusalsChangeAndWriteNothing)
{
    auto review = preparedReview(linkedCopies(2));
    EXPECT_FALSE(review->restore()) << "restored once per process";
    EXPECT_FALSE(review->prepare(linkedCopies(3), u"Other"_s)) << "a job exists";
    const QByteArray file = contentsOf(path());
    EXPECT_FALSE(review->setField(MusicMetadataField::genres, true, uuid(1))) << "no preview yet";
    // No entry has this id, so the call is refused as well.
    EXPECT_FALSE(review->setField(MusicMetadataField::genres, true, uuid(9)));
    EXPECT_EQ(contentsOf(path()), file);

    FakeLoader fake;
    ASSERT_TRUE(review->start(fake.loader()));
    settle(*review);
    EXPECT_FALSE(review->setField(MusicMetadataField::styles, true, uuid(1))) << "the copy has styles";
    // Genres were switched on by the fetched result, so this is a real change and has to reach the
    // file.
    ASSERT_TRUE(review->setField(MusicMetadataField::genres, false, uuid(1)));
    settle(*review);
    EXPECT_FALSE(review->job()->entries[0].fields.contains(MusicMetadataField::genres));
    EXPECT_EQ(onDisk(), review->job());

    // Only the first of these ids belongs to the job. The unknown one is passed over and does not
    // spoil the call.
    ASSERT_TRUE(review->markApplied({ uuid(2), uuid(7) }));
    settle(*review);
    EXPECT_EQ(review->job()->entries[1].status, EntryStatus::applied);
    EXPECT_EQ(onDisk(), review->job());

    ASSERT_TRUE(review->discard());
    settle(*review);
    EXPECT_FALSE(review->job());
    EXPECT_FALSE(QFile::exists(path()));
    ASSERT_TRUE(review->discard()) << "no file is fine";
    settle(*review);
    EXPECT_FALSE(review->error());
}

TEST_F(BulkMusicReviewTest, AFileOverTheLimitIsReportedAndCanBeDiscarded)
{
    ASSERT_FALSE(BulkMusicStore(path()).save(BulkMusicJob::prepared(linkedCopies(3), u"All"_s, Timestamp())));
    const qint64 size = QFileInfo(path()).size();
    // The limit is inclusive: a file of exactly that size loads, and one byte less is enough to
    // refuse it.
    for (const qint64 limit : { size, size - 1 }) {
        BulkMusicReview review(path(), m_clock, limit);
        ASSERT_TRUE(review.restore());
        settle(review);
        EXPECT_TRUE(review.loaded());
        if (limit == size) {
            EXPECT_FALSE(review.error());
            EXPECT_TRUE(review.job());
            continue;
        }
        ASSERT_TRUE(review.error());
        EXPECT_TRUE(review.error()->startsWith(g_readLead)) << review.error()->toStdString();
        // Longer than the lead, so a reason must follow it.
        EXPECT_GT(review.error()->size(), g_readLead.size());
        EXPECT_FALSE(review.job());
        // Preparing a new job here would replace a file that could not be read, so the user has to
        // discard it first.
        EXPECT_FALSE(review.prepare(linkedCopies(1), u"All"_s)) << "refused while the error stands";
        EXPECT_TRUE(QFile::exists(path())) << "left alone until discarded";
        ASSERT_TRUE(review.discard());
        settle(review);
        EXPECT_FALSE(review.error());
        EXPECT_FALSE(QFile::exists(path()));
    }
}

namespace {

// Its presence makes the process the child. The value is either "request" or the number of a file
// stage.
const char *crashVariable = "SLEEVEBOX_MUSIC_REVIEW_CRASH";
const char *folderVariable = "SLEEVEBOX_MUSIC_REVIEW_FOLDER";

} // namespace

// Runs only as the child of the test below: a run over a prepared job of five
// copies that dies during the third request, or (with a stage) while the
// starting compaction writes the file.
TEST(BulkMusicReviewCrash, Child)
{
    const QByteArray crash = qgetenv(crashVariable);
    if (crash.isEmpty())
        GTEST_SKIP() << "runs only as the child of AKillLosesAtMostTheRequestInFlight";
    ManualClock clock;
    BulkMusicReview review(
        QString::fromUtf8(qgetenv(folderVariable)) + u"/"_s + BulkMusicStore::fileName(), clock);
    review.restore();
    settle(review);
    // The hook is set after the restore has settled, so writes made there cannot set it off and
    // the kill falls in the start that follows.
    if (crash != "request") {
        AtomicFile::setStageHook(test::killAt(AtomicFile::Stage(crash.toInt())));
    }
    review.start([](const RecordItem &record, LookupSource, const Cancellation &, RemoteCallback<MusicMetadata> done) {
        const qint64 release = record.discogsReleaseID().value_or(0);
        // Dies inside the third call, before any answer to it exists; the parent expects the first
        // two results to be stored by then.
        if (release == 1003)
            test::killThisProcess();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done, release] { done(fetchedMusic(release)); }, Qt::QueuedConnection);
    });
    settle(review);
    ::_exit(3); // not reached
}

TEST_F(BulkMusicReviewTest, AKillLosesAtMostTheRequestInFlight)
{
    // One kill during a request, then one at each of three stages of replacing the file: created,
    // written and renamed.
    const QString stages[] = { u"request"_s, QString::number(int(AtomicFile::Stage::Created)),
        QString::number(int(AtomicFile::Stage::Written)), QString::number(int(AtomicFile::Stage::Renamed)) };
    for (const QString &crash : stages) {
        ASSERT_FALSE(BulkMusicStore(path()).discard());
        BulkMusicJob job = BulkMusicJob::prepared(linkedCopies(5), u"All"_s, Timestamp());
        ASSERT_FALSE(BulkMusicStore(path()).save(job));
        // For the request case the file holds five pending entries and the child fetches the first
        // two itself. For a stage case the two results are stored here, so that every case should
        // leave the same progress.
        if (crash != u"request"_s) {
            // Two results in the journal, so the start compacts.
            BulkMusicStore store(path());
            ASSERT_TRUE(store.load().ok());
            ASSERT_FALSE(store.save(job));
            for (int i : { 0, 1 }) {
                // Entry 0 gets release 1001 and entry 1 gets 1002, matching the copies they were
                // prepared from.
                ASSERT_FALSE(job.entries[i].receive(fetchedMusic(1001 + i)));
                ASSERT_FALSE(store.record(job, i));
            }
        }
        ASSERT_TRUE(test::runKilledChild(u"BulkMusicReviewCrash.Child"_s,
            { { crashVariable, crash }, { folderVariable, m_dir.path() } }))
            << crash.toStdString();
        // A kill before the rename can leave a temporary file beside the real one; it is removed
        // before the review is opened again.
        AtomicFile::removeStaleTemporaryFiles(path());

        // A new review on the same path plays the next start of the app.
        BulkMusicReview review(path(), m_clock);
        ASSERT_TRUE(review.restore());
        settle(review);
        ASSERT_FALSE(review.error()) << crash.toStdString() << ": " << review.error()->toStdString();
        ASSERT_TRUE(review.job());
        // Both results must be there whether the kill left the old file with its journal or the
        // newly compacted file.
        EXPECT_EQ(review.job()->entries[0].status, EntryStatus::ready) << crash.toStdString();
        EXPECT_EQ(review.job()->entries[1].status, EntryStatus::ready) << crash.toStdString();
        FakeLoader fake;
        ASSERT_TRUE(review.start(fake.loader()));
        settle(review);
        // The same three requests in every case: 1003 is asked for again because its answer was
        // lost, while 1001 and 1002 are not repeated.
        EXPECT_EQ(fake.requests, (QList<qint64> { 1003, 1004, 1005 })) << crash.toStdString();
        EXPECT_EQ(review.pending(), 0);
    }
}
