/*
 * Tests the bulk value job and its store together. A job is made from copies, its entries take
 * lookup results through receive(), and validate() checks it against a given time. The store
 * writes the whole job with save(), adds single results to a journal with record(), and joins both
 * in load(), which also sends values dated in the future back to waiting. The time is passed in as
 * an argument, so the tests can set the clock back. Faults come back as optionals, where
 * std::nullopt means success.
 */
#include "core/reviews/bulk_value_job.h"
#include "core/reviews/bulk_value_store.h"
#include "core/store/atomic_file.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

// A recorded value in euros without amounts.
PriceRange euroValue()
{
    PriceRange value;
    value.currency = u"EUR"_s;
    return value;
}

// One fixed moment for making, receiving and saving, so the results do not depend on the machine's
// clock.
const Timestamp now = Timestamp::fromUnixSeconds(1'800'000'000);

// The id is new on each call, so two copies with the same number are still different copies. The
// recorded value is in euros, and a preview has to be in the same currency.
RecordItem copyNumbered(int n)
{
    RecordItem copy;
    copy.setId(QUuid::createUuid());
    copy.setArtist(u"Artist "_s + QString::number(n));
    copy.setTitle(u"Title "_s + QString::number(n));
    copy.setBarcodeNormalized(u"4006381333931"_s);
    copy.setValue(euroValue());
    return copy;
}

// A price in the currency of copyNumbered(). The time can be moved to test values of different
// age.
PriceRange fetched(Timestamp at = now)
{
    PriceRange price;
    price.currency = u"EUR"_s;
    price.median = *Decimal::fromString(u"9.99");
    price.source = LookupSource::discogs;
    price.checkedAt = at;
    return price;
}

BulkValueJob jobOf(int count)
{
    QList<RecordItem> copies;
    for (int i = 0; i < count; ++i)
        copies.append(copyNumbered(i));
    return BulkValueJob::make(copies, u"All records"_s, now);
}

// Gives 0 for a file that cannot be read, so a missing file fails a comparison with 0600.
mode_t modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// The job without its write counter: the state the user sees.
BulkValueJob logical(BulkValueJob job)
{
    // The parameter is a copy, so the caller's job keeps its revision. Without the reset, a job
    // read back could differ from the one in memory by the counter alone.
    job.revision = 0;
    return job;
}

class BulkValueStoreTest : public ::testing::Test {
protected:
    QTemporaryDir m_dir;
    QString path() const { return m_dir.path() + u"/support/ValueReview.json"_s; }
};

TEST(BulkValueJob, MakingKeepsTheFirstCopyOfEachId)
{
    const RecordItem copy = copyNumbered(1);
    // The first and third items are the same copy with the same id, so three items give two
    // entries.
    const BulkValueJob job = BulkValueJob::make({copy, copyNumbered(2), copy}, u"Scope"_s, now);
    EXPECT_EQ(job.version, 1);
    EXPECT_EQ(job.entries.size(), 2);
    EXPECT_EQ(job.scope, u"Scope"_s);
    EXPECT_FALSE(job.id.isNull());
    EXPECT_EQ(job.validate(now), std::nullopt);
}

TEST(BulkValueJob, ValidationRefusesBrokenJobs)
{
    struct Case {
        const char *name;
        std::function<void(BulkValueJob &)> breakIt;
        BulkValueJobFault fault;
    };
    // The fault tells a job whose structure is broken from one whose result does not fit the copy,
    // such as a price in dollars for a value in euros.
    const QList<Case> cases = {
        {"version 2", [](BulkValueJob &j) { j.version = 2; }, BulkValueJobFault::corrupt},
        {"two entries for one copy", [](BulkValueJob &j) { j.entries.append(j.entries.first()); },
         BulkValueJobFault::corrupt},
        {"ready without preview", [](BulkValueJob &j) { j.entries[0].status = BulkValueEntry::Status::ready; },
         BulkValueJobFault::corrupt},
        {"preview without release", [](BulkValueJob &j) { j.entries[0].preview = fetched(); },
         BulkValueJobFault::corrupt},
        {"preview in another currency",
         [](BulkValueJob &j) {
             j.entries[0].preview = fetched();
             j.entries[0].preview->currency = u"USD"_s;
             // The release is set as well, because a preview without one is already corrupt, as
             // the case above shows. This leaves the currency as the one thing wrong.
             j.entries[0].releaseID = 4;
         },
         BulkValueJobFault::invalidResult},
    };
    for (const Case &c : cases) {
        BulkValueJob job = jobOf(3);
        c.breakIt(job);
        EXPECT_EQ(job.validate(now), c.fault) << c.name;
    }
    BulkValueJob tooMany = jobOf(1);
    // A copy and not a reference, since the list it comes from grows in the loop.
    const BulkValueEntry first = tooMany.entries.first();
    tooMany.entries.reserve(BulkValueJob::maximumEntries + 1);
    for (uint i = 1; i <= BulkValueJob::maximumEntries; ++i) {
        BulkValueEntry entry = first;
        // Ids made from the counter differ from each other and also from the first entry's random
        // id, which carries version bits that are zero here. The cap is then the one rule broken.
        entry.record.setId(QUuid(i, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
        tooMany.entries.append(entry);
    }
    // One entry from jobOf(1) and 100000 from the loop. Removing the last brings the job exactly
    // to the cap, which is still valid.
    EXPECT_EQ(tooMany.entries.size(), 100001);
    EXPECT_EQ(tooMany.validate(now), BulkValueJobFault::corrupt);
    tooMany.entries.removeLast();
    EXPECT_EQ(tooMany.validate(now), std::nullopt);
}

TEST_F(BulkValueStoreTest, SavedJobReadsBackOwnerOnlyAndNoFileIsNoJob)
{
    BulkValueStore store(path());
    // The support folder does not exist yet either; this too is success without a job and not an
    // error.
    const auto none = store.load(now);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value());
    BulkValueJob job = jobOf(3);
    // A result received before the save goes into the job file itself, so its preview is part of
    // the comparison below.
    job.entries[1].receive(BulkValueResult::found(8, fetched()), now);
    ASSERT_EQ(store.save(job, now), std::nullopt);
    EXPECT_EQ(modeOf(path()), mode_t(0600));
    const auto loaded = BulkValueStore(path()).load(now);
    ASSERT_TRUE(loaded.ok() && loaded.value());
    EXPECT_EQ(logical(loaded.value()->job), logical(job));
    ASSERT_EQ(store.discard(), std::nullopt);
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_EQ(store.discard(), std::nullopt) << "no file is no error";
}

TEST_F(BulkValueStoreTest, LimitHoldsAtItsSizeAndOneBytePast)
{
    const BulkValueJob job = jobOf(2);
    ASSERT_EQ(BulkValueStore(path()).save(job, now), std::nullopt);
    QFile file(path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // The job is padded with 100 blanks to exactly this size. The same file then passes with this
    // limit and fails with a limit one byte lower.
    const qint64 limit = bytes.size() + 100;
    // Trailing blanks keep the JSON valid and make the file exactly the limit.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes + QByteArray(100, ' '));
    file.close();
    EXPECT_TRUE(BulkValueStore(path(), limit).load(now).ok());
    const auto tooLarge = BulkValueStore(path(), limit - 1).load(now);
    ASSERT_FALSE(tooLarge.ok());
    ASSERT_TRUE(tooLarge.error().file);
    EXPECT_EQ(tooLarge.error().file->kind(), FileError::Kind::TooLarge);
    // The limit holds for writing too, so a store does not write a job that it would refuse to
    // load.
    EXPECT_EQ(BulkValueStore(path(), 10).save(job, now)->file->kind(), FileError::Kind::TooLarge);
    EXPECT_EQ(BulkValueStore::defaultLimit, 100000 * BulkValueStore::maximumEntryBytes + 65536);
}

TEST_F(BulkValueStoreTest, JournalledResultsReadBackAndATornLastLineIsDropped)
{
    BulkValueStore store(path());
    BulkValueJob job = jobOf(4);
    ASSERT_EQ(store.save(job, now), std::nullopt);
    // Taken before the results come in; the file must still have this size after both are
    // recorded.
    const qint64 fileSize = QFileInfo(path()).size();
    for (int i : {0, 1}) {
        job.entries[i].receive(BulkValueResult::found(10 + i, fetched()), now);
        ASSERT_EQ(store.record(job, i, now), std::nullopt);
    }
    EXPECT_EQ(QFileInfo(path()).size(), fileSize) << "results go to the journal, not the job file";
    auto loaded = BulkValueStore(path()).load(now);
    ASSERT_TRUE(loaded.ok() && loaded.value());
    EXPECT_EQ(logical(loaded.value()->job), logical(job));

    QFile journal(ReviewJournal::pathBeside(path()));
    EXPECT_EQ(modeOf(journal.fileName()), mode_t(0600));
    ASSERT_TRUE(journal.open(QIODevice::Append));
    // An object cut off inside a text and without a line end, as an interrupted write would leave
    // it. The two complete lines before it must still count.
    journal.write(R"({"id":"1234)");
    journal.close();
    loaded = BulkValueStore(path()).load(now);
    ASSERT_TRUE(loaded.ok() && loaded.value());
    EXPECT_EQ(logical(loaded.value()->job), logical(job));
}

TEST_F(BulkValueStoreTest, ValuesDatedAheadOfTheClockGoBackToWaiting)
{
    BulkValueJob job = jobOf(3);
    job.entries[0].receive(BulkValueResult::found(10, fetched()), now);
    // This value is a minute older than the first, but an hour's setback puts both ahead of the
    // clock.
    job.entries[1].receive(BulkValueResult::found(11, fetched(now.addingSeconds(-60))), now);
    ASSERT_EQ(BulkValueStore(path()).save(job, now), std::nullopt);
    // The clock was set back an hour: the first value is dated ahead of it.
    const Timestamp setBack = now.addingSeconds(-3600);
    BulkValueStore store(path());
    const auto loaded = store.load(setBack);
    ASSERT_TRUE(loaded.ok() && loaded.value());
    // Against the earlier clock the two values lie 3600 and 3540 seconds in the future, so both
    // are returned. The third entry has no value and is compared unchanged below.
    EXPECT_EQ(loaded.value()->returnedValues, 2);
    const BulkValueEntry &first = loaded.value()->job.entries[0];
    EXPECT_EQ(first.status, BulkValueEntry::Status::pending);
    EXPECT_FALSE(first.preview);
    // The entry carries a message, so the loss of its value does not go without a word.
    EXPECT_FALSE(first.message.isEmpty());
    EXPECT_EQ(loaded.value()->job.entries[2], job.entries[2]);
}

// Shared with the hook, which gets no other data from the test. Once false it stays false, so a
// file open to others at an early stage still counts when the process ends at a later one.
bool g_everyFilePrivate = true;
QString g_folder;
AtomicFile::Stage g_killAt = AtomicFile::Stage::Created;
void checkAndKill(AtomicFile::Stage stage, const QString &)
{
    // Hidden files are included so that a temporary file with a leading dot is checked as well.
    // Any permission bit for group or others fails the check.
    QDirIterator files(g_folder, QDir::Files | QDir::Hidden);
    while (files.hasNext()) {
        if ((modeOf(files.next()) & 0077) != 0)
            g_everyFilePrivate = false;
    }
    // The exit code is the one thing the parent learns from the child: 9 for private files, 8 for
    // a file that others could access.
    if (stage == g_killAt)
        ::_exit(g_everyFilePrivate ? 9 : 8);
}

TEST_F(BulkValueStoreTest, AKillAtAnyStageOfACheckpointLeavesTheOldOrTheNewJob)
{
    // The result of entry 0 is recorded after the save and so lies in the journal alone. A kill
    // before the rename must not lose it.
    BulkValueJob before = jobOf(4);
    {
        BulkValueStore store(path());
        ASSERT_EQ(store.save(before, now), std::nullopt);
        before.entries[0].receive(BulkValueResult::found(10, fetched()), now);
        ASSERT_EQ(store.record(before, 0, now), std::nullopt);
    }
    for (const AtomicFile::Stage stage :
         {AtomicFile::Stage::Created, AtomicFile::Stage::Written, AtomicFile::Stage::Renamed}) {
        // Differs from "before" in a result and in a selection, so the old and the new job can be
        // told apart after the kill.
        BulkValueJob after = before;
        after.entries[1].receive(BulkValueResult::noRelease(), now);
        after.entries[2].selected = !after.entries[2].selected;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // With a umask of 0 the system removes no permission bits. Files are then private just
        // when the store asks for it, not because of the user's settings.
        if (child == 0) {
            ::umask(0);
            g_killAt = stage;
            g_folder = QFileInfo(path()).absolutePath();
            AtomicFile::setStageHook(checkAndKill);
            BulkValueStore store(path());
            (void)store.load(now);
            (void)store.save(after, now);
            ::_exit(0); // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << int(stage);
        // 0 would mean that the save ended without passing the stage, and 8 that a file was open
        // to others.
        EXPECT_EQ(WEXITSTATUS(status), 9) << "a file readable by others at stage " << int(stage);
        AtomicFile::removeStaleTemporaryFiles(path());
        const auto loaded = BulkValueStore(path()).load(now);
        ASSERT_TRUE(loaded.ok() && loaded.value()) << int(stage);
        // The rename is the moment of change: a kill at Created or Written leaves the old job, a
        // kill at Renamed the new one. Nothing in between is accepted.
        EXPECT_EQ(logical(loaded.value()->job), logical(stage == AtomicFile::Stage::Renamed ? after : before))
            << int(stage);
        EXPECT_EQ(modeOf(path()), mode_t(0600));
        // The next round starts from what is really on disk, including its revision.
        before = loaded.value()->job;
    }
}

TEST_F(BulkValueStoreTest, DamagedFilesAreRefusedAndLeftAlone)
{
    // QFile does not create missing folders, and no save has run here that would have made this
    // one.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    // Three kinds of damage: JSON that breaks off, an object with nothing but its version, and an
    // array where an object is expected.
    for (const QByteArray &bytes : {QByteArray("{"), QByteArray(R"({"version":1})"), QByteArray("[]")}) {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        const auto loaded = BulkValueStore(path()).load(now);
        ASSERT_FALSE(loaded.ok()) << bytes.constData();
        EXPECT_FALSE(loaded.error().message().isEmpty());
        // A refused load must not delete the file, so its content stays there for the user.
        EXPECT_TRUE(QFile::exists(path()));
    }
}

} // namespace
} // namespace sleevebox
