/*
 * Tests how a bulk music job is kept on disk. save() writes the whole job, record() puts one
 * result into a journal beside it, load() joins the two, and discard() removes both. Each test has
 * its own temporary folder and reads back through a new store, so what counts is the content on
 * disk and not a store's memory. The last tests cover a journal left from an older file and a
 * process that ends in the middle of a save.
 */
#include "bulk_music_samples.h"
#include "core/reviews/bulk_music_store.h"
#include "core/store/atomic_file.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::samples;

namespace {

using EntryStatus = BulkMusicEntry::Status;

// lstat() looks at the path itself and not at the target of a link. A missing file gives 0, which
// fails any comparison with 0600.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

class BulkMusicStoreTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(u"Support/"_s + BulkMusicStore::fileName()); }

    // load() has three outcomes: an error, success without a job, and a job. The first two are
    // reported as failures here, and an empty job is returned so that the caller can go on without
    // reading an absent value.
    BulkMusicJob loaded(qint64 limit = BulkMusicJob::byteLimit)
    {
        auto read = BulkMusicStore(path(), limit).load();
        EXPECT_TRUE(read.ok() && read.value()) << (read ? "no job" : read.error().message().toStdString());
        return read.ok() && read.value() ? *read.value() : BulkMusicJob();
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(BulkMusicStoreTest, ResultsSurviveInTheJournalAndTheFileIsOwnerOnly)
{
    BulkMusicStore store(path());
    BulkMusicJob job = BulkMusicJob::prepared(linkedCopies(4), u"All copies"_s, Timestamp(790000000));
    ASSERT_FALSE(store.save(job)) << "the folder is made with its parents";
    EXPECT_EQ(modeOf(path()), mode_t(0600));
    const QByteArray file = [&] {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // Entry i is linked to release 1001 + i, so entry 2 takes 1003. Entry 1 gets no journal line
    // and must come back from the job file as it was saved.
    for (int i : { 0, 2 }) {
        ASSERT_FALSE(job.entries[i].receive(fetchedMusic(1001 + i)));
        ASSERT_FALSE(store.record(job, i));
    }
    // A failure has no preview, but its status and message must survive in the journal too.
    job.entries[3].status = EntryStatus::failed;
    job.entries[3].message = u"Lookup interrupted. Retry when ready."_s;
    ASSERT_FALSE(store.record(job, 3));

    QFile again(path());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), file) << "a result is a journal line, not a rewrite";
    EXPECT_EQ(modeOf(ReviewJournal::pathBeside(path())), mode_t(0600));
    EXPECT_EQ(loaded(), job);

    ASSERT_FALSE(store.discard());
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_FALSE(QFile::exists(ReviewJournal::pathBeside(path())));
    const auto none = BulkMusicStore(path()).load();
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value());
}

TEST_F(BulkMusicStoreTest, InvalidJobsAreNeitherWrittenNorRead)
{
    BulkMusicStore store(path());
    BulkMusicJob job = BulkMusicJob::prepared(linkedCopies(2), u"All copies"_s, Timestamp(790000000));
    // Ready without a preview breaks a rule of validate(), so save() refuses before any file
    // appears.
    job.entries[1].status = EntryStatus::ready;
    const auto refused = store.save(job);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), FileError::Kind::Corrupt);
    EXPECT_FALSE(QFile::exists(path()));

    job.entries[1].status = EntryStatus::pending;
    ASSERT_FALSE(store.save(job));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // This matches just the compact form without spaces. If nothing were replaced, the load would
    // succeed and the test would fail, so a change of format cannot go unnoticed.
    bytes.replace("\"version\":1", "\"version\":2");
    file.resize(0);
    file.write(bytes);
    file.close();
    const auto read = BulkMusicStore(path()).load();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind(), FileError::Kind::Corrupt);
    EXPECT_TRUE(QFile::exists(path())) << "an unreadable file is left alone";
}

TEST_F(BulkMusicStoreTest, TheSizeLimitFollowsTheEntryCapAndHoldsAtItsEdge)
{
    EXPECT_EQ(BulkMusicStore(path()).limit(), BulkMusicJob::maximumEntries * BulkMusicJob::bytesPerEntry);
    BulkMusicStore store(path());
    ASSERT_FALSE(store.save(BulkMusicJob::prepared(linkedCopies(2), u"All copies"_s, Timestamp())));
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    const QByteArray job = file.readAll();
    // Padding after the job keeps it valid JSON; the size test alone decides.
    ASSERT_TRUE(file.resize(BulkMusicJob::byteLimit));
    // resize() fills the new part with zero bytes, which JSON does not allow between or after
    // values. The blanks must therefore cover everything from the end of the job to the limit.
    ASSERT_TRUE(file.seek(job.size()));
    constexpr qint64 chunk = 1 << 24;
    const QByteArray spaces(chunk, ' ');
    // Writes blocks of 16 MiB; std::min shortens the last one so that the file does not grow past
    // the limit.
    for (qint64 at = job.size(); at < BulkMusicJob::byteLimit; at += chunk)
        file.write(spaces.constData(), std::min(chunk, BulkMusicJob::byteLimit - at));
    // The store opens the file on its own, so bytes still in this object's buffer would be missing
    // from what it reads.
    file.flush();
    EXPECT_EQ(loaded().entries.size(), 2) << "exactly at the limit";
    // The added byte is a zero and would also spoil the JSON. Getting TooLarge and not Corrupt
    // shows that the size is tested first.
    ASSERT_TRUE(file.resize(BulkMusicJob::byteLimit + 1));
    file.close();
    const auto over = BulkMusicStore(path()).load();
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind(), FileError::Kind::TooLarge);

    BulkMusicJob large = BulkMusicJob::prepared(linkedCopies(40), u"All copies"_s, Timestamp());
    // The limit is the exact encoded size. The 'x' added to the scope below takes one byte in
    // UTF-8, so the second save is one byte over.
    const qint64 size = large.encoded()->size();
    BulkMusicStore small(path(), size);
    ASSERT_FALSE(small.discard());
    EXPECT_FALSE(small.save(large)) << "exactly at the limit";
    large.scope += u'x';
    const auto refused = small.save(large);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), FileError::Kind::TooLarge);
}

TEST_F(BulkMusicStoreTest, AJournalOfAnOlderFileIsNotReplayed)
{
    BulkMusicStore store(path());
    BulkMusicJob job = BulkMusicJob::prepared(linkedCopies(2), u"All copies"_s, Timestamp());
    ASSERT_FALSE(store.save(job));
    ASSERT_FALSE(job.entries[0].receive(fetchedMusic(1001)));
    ASSERT_FALSE(store.record(job, 0));
    const QString journal = ReviewJournal::pathBeside(path());
    const QString olderJournal = journal + u".old"_s;
    // Keeps the journal that belongs to the first file, with its line that makes entry 0 ready.
    ASSERT_TRUE(QFile::copy(journal, olderJournal));
    // The entry is applied and the job written whole.
    job.entries[0].status = EntryStatus::applied;
    ASSERT_FALSE(store.save(job));
    // QFile::rename() does not overwrite, so any journal in place has to go first. The result is a
    // new job file beside the journal of the old one.
    QFile::remove(journal);
    ASSERT_TRUE(QFile::rename(olderJournal, journal));
    EXPECT_EQ(loaded(), job) << "the stale 'ready' line must not undo 'Applied'";
}

namespace {
// The hook receives just a stage and a text, so the stage to stop at reaches it through this
// variable. It is set in the child, and the parent's value does not change.
AtomicFile::Stage g_killAt = AtomicFile::Stage::Created;
void killAt(AtomicFile::Stage stage, const QString &)
{
    // _exit() runs no destructors and flushes no buffers, which comes close to a kill. Code 9
    // tells this end from the 0 at the end of the child.
    if (stage == g_killAt)
        ::_exit(9);
}
} // namespace

TEST_F(BulkMusicStoreTest, AKillAtAnyStageOfACompactionLosesNoResult)
{
    BulkMusicJob job = BulkMusicJob::prepared(linkedCopies(6), u"All copies"_s, Timestamp());
    {
        BulkMusicStore store(path());
        ASSERT_FALSE(store.save(job));
    }
    int n = 0;
    // Each round puts a result into the next entry, so the results of earlier rounds must survive
    // the later kills as well.
    for (const AtomicFile::Stage stage :
        { AtomicFile::Stage::Created, AtomicFile::Stage::Written, AtomicFile::Stage::Renamed }) {
        // A result in the journal, then a compaction the kill interrupts.
        ASSERT_FALSE(job.entries[n].receive(fetchedMusic(1001 + n)));
        // The child gets its own copy of the job with the new result. The parent keeps the same
        // job as the expected state and judges by the files alone.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            BulkMusicStore store(path());
            (void)store.load();
            (void)store.save(job); // the load's journal into a new file
            (void)store.record(job, n);
            // Armed after the first save and the record, so that these finish and the kill hits
            // the second save.
            g_killAt = stage;
            AtomicFile::setStageHook(killAt);
            (void)store.save(job);
            ::_exit(0); // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << int(stage);
        // A kill before the rename can leave a temporary file behind; it is cleared before the
        // next round.
        AtomicFile::removeStaleTemporaryFiles(path());
        EXPECT_EQ(loaded(), job) << "old file with its journal or the new file, at stage " << int(stage);
        EXPECT_EQ(modeOf(path()), mode_t(0600));
        ++n;
    }
}
