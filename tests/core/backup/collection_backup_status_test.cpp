/*
 * Runs CollectionBackupStatus on temporary folders with a clock the tests move by hand. Checks,
 * looks at the file and receipt writes end later, on the event loop, so a test starts one, may
 * read the pending state at once, then pumps events until a flag or callback shows the end. The
 * title, warning, receipt and error are then compared with what that outcome should leave. Two
 * tests replace the stamp reader or the receipt writer by one that blocks on an atomic flag, which
 * holds the work half done until the test releases it.
 */
#include "core/backup/collection_backup_status.h"
#include "core/store/library_store.h"

#include "backup_file_samples.h"
#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

// Processes events on the calling thread, since results are delivered there, and gives up after 20
// seconds so that a lost answer fails the test instead of hanging it.
bool spinUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition met in the very pass in which the time ran out still counts.
    return done();
}

struct StatusFolders {
    QTemporaryDir dir;
    test::ManualClock clock;

    QString support() const { return dir.filePath(u"Support"_s); }
    QString snapshots() const { return dir.filePath(u"Support/Backups"_s); }
    // The name is relative to the temporary root: "Support/Backups/a.json" lands among the
    // snapshots the local check reads, "a.json" outside them. write() returns a failure or
    // nothing, hence the EXPECT_FALSE.
    QString backup(const QString &name, const CollectionBackup &content = goldenBackup()) const
    {
        const QString path = dir.filePath(name);
        EXPECT_FALSE(content.write(path, CollectionBackupFormat::json));
        return path;
    }
    StatusFolders() { QDir().mkpath(snapshots()); }
};

// False stands both for a failed check and for one that gave no answer before spinUntil() ran out
// of time.
bool check(CollectionBackupStatus &status, const QString &path)
{
    std::optional<bool> answer;
    status.checkPortable(path, [&](bool ok) { answer = ok; });
    spinUntil([&] { return answer.has_value(); });
    return answer.value_or(false);
}

TEST(CollectionBackupStatus, RequestsDuringACheckCoalesceIntoOneMoreForcedIfAnyWas)
{
    StatusFolders f;
    f.backup(u"Support/Backups/a.json"_s);
    CollectionBackupStatus status(f.snapshots(), f.support(), f.clock);
    status.refresh(false);
    ASSERT_TRUE(spinUntil([&] { return !status.checkingLocal(); }));
    const Timestamp first = status.local()->verifiedAt;

    // The clock stands still unless moved, so without this a second reading would carry the same
    // time as the first.
    f.clock.advance(std::chrono::minutes(10));
    status.refresh(false);
    // The four requests below must find this check still running, so no events are processed in
    // between.
    ASSERT_TRUE(status.checkingLocal());
    status.refresh(false);
    status.refresh(true);
    status.refresh(false);
    status.refresh(false);
    // One first check, one from the refresh after the clock moved, and one for the four requests
    // together, forced by one of them: 1 + 1 + 1 = 3.
    ASSERT_TRUE(spinUntil([&] { return status.localChecksStarted() == 3 && !status.checkingLocal(); }));
    // Lets anything still running finish and delivers what it queued, so a surplus fourth check
    // would show in the count.
    status.waitForChecks();
    QCoreApplication::processEvents();
    EXPECT_EQ(status.localChecksStarted(), 3);
    // Only a forced check reads the unchanged snapshot again.
    EXPECT_GT(status.local()->verifiedAt, first);
    EXPECT_EQ(status.title(), u"Backup last verified"_s);
}

TEST(CollectionBackupStatus, SecondPortableCheckIsRefusedAtOnceChangingNothing)
{
    StatusFolders f;
    CollectionBackupStatus status(f.snapshots(), f.support(), f.clock);
    std::optional<bool> first;
    status.checkPortable(f.backup(u"a.json"_s), [&](bool ok) { first = ok; });
    ASSERT_TRUE(status.checkingPortable());
    std::optional<bool> second;
    status.checkPortable(f.backup(u"b.json"_s), [&](bool ok) { second = ok; });
    // No events have been processed since the call, so the refusal came from inside
    // checkPortable().
    EXPECT_EQ(second, false);
    EXPECT_TRUE(status.checkingPortable());
    EXPECT_FALSE(status.portable());
    EXPECT_FALSE(status.portableError());
    ASSERT_TRUE(spinUntil([&] { return first.has_value(); }));
    EXPECT_TRUE(*first);
    EXPECT_EQ(status.portable()->path, f.dir.filePath(u"a.json"_s));
}

TEST(CollectionBackupStatus, ChosenSnapshotKeepsTheReceiptAndShowsTheFailure)
{
    StatusFolders f;
    // A real snapshot of the store: a forced save keeps the earlier file, its
    // images in the shared folder.
    LibraryStore store(f.dir.filePath(u"Support/collection.json"_s));
    const LibraryDocument withImages = imageBackup().document();
    ASSERT_FALSE(store.save(withImages, false));
    LibraryDocument changed = withImages;
    changed.setRecords({ copy(3) });
    ASSERT_FALSE(store.save(changed, true));
    ASSERT_FALSE(store.automaticBackupURLs().isEmpty());
    const QString snapshot = store.automaticBackupURLs().constFirst();
    ASSERT_TRUE(snapshot.endsWith(u".sleeveboxsnapshot"_s)) << qPrintable(snapshot);

    CollectionBackupStatus status(f.snapshots(), f.support(), f.clock);
    // A passed check comes first, so that there is a receipt the failure could wrongly replace.
    ASSERT_TRUE(check(status, f.backup(u"good.json"_s)));
    const auto kept = status.portable();
    status.setOpenPanel([&] { return std::optional<QString>(snapshot); });
    status.choosePortable();
    ASSERT_TRUE(spinUntil([&] { return !status.checkingPortable(); }));
    EXPECT_EQ(status.portable(), kept);
    // The snapshot's images lie outside it, so as a portable backup it is incomplete, while the
    // local side below accepts it and notes the shared images.
    EXPECT_EQ(status.portableError(), CollectionBackupError(CollectionBackupError::Kind::Incomplete).message());
    EXPECT_EQ(status.title(), u"Backup check failed"_s);
    EXPECT_TRUE(status.showsWarning());

    // The local side takes the same snapshot as its verification.
    status.refresh(false);
    ASSERT_TRUE(spinUntil([&] { return !status.checkingLocal(); }));
    ASSERT_TRUE(status.local());
    EXPECT_TRUE(status.local()->requiresSharedArtwork);
}

TEST(CollectionBackupStatus, ReceiptSurvivesARestartAndIsNoLongerVerifiedOnceItsFileChanges)
{
    StatusFolders f;
    const QString path = f.backup(u"a.json"_s);
    {
        CollectionBackupStatus status(f.snapshots(), f.support(), f.clock);
        EXPECT_EQ(status.title(), u"No verified backup"_s);
        ASSERT_TRUE(check(status, path));
    }
    CollectionBackupStatus restarted(f.snapshots(), f.support(), f.clock);
    // No events have run yet, so the receipt was read back while the object was constructed.
    ASSERT_TRUE(restarted.portable());
    EXPECT_EQ(restarted.title(), u"Backup last verified"_s);

    // The same sample is written again, so it is the change of file and not a different library
    // that ends the verification.
    f.backup(u"a.json"_s); // replaced by another file of the same name
    restarted.recheckPortableFile();
    EXPECT_TRUE(spinUntil([&] { return restarted.portableIsStale(); }));
    EXPECT_EQ(restarted.title(), u"Backup no longer verified"_s);
    QFile::remove(path);
    restarted.recheckPortableFile();
    // The receipt is already stale here, so waiting for staleness would return before the look at
    // the missing file had ended.
    ASSERT_TRUE(spinUntil([&] { return !restarted.checkingPortableFile(); }));
    EXPECT_EQ(restarted.title(), u"Backup no longer verified"_s);
    EXPECT_TRUE(restarted.showsWarning());
}

// A portable backup on a share that stopped answering: asking for the state,
// however often, never waits for the file system, and the last known state
// stays shown until the look at the file ends.
TEST(CollectionBackupStatus, TheFileIsLookedAtOffTheMainThreadAndNeverWaitedFor)
{
    StatusFolders f;
    const QString path = f.backup(u"a.json"_s);
    CollectionBackupStatus status(f.snapshots(), f.support(), f.clock);
    ASSERT_TRUE(check(status, path));
    ASSERT_TRUE(spinUntil([&] { return !status.checkingPortableFile(); }));

    static std::atomic<bool> release = false;
    static std::atomic<int> calls = 0;
    static std::atomic<int> onMainThread = 0;
    status.setStampReader([mainThread = QThread::currentThread()](const QString &file) {
        ++calls;
        if (QThread::currentThread() == mainThread)
            ++onMainThread;
        while (!release)
            std::this_thread::yield();
        return FileStamp::read(file);
    });
    QFile::remove(path);
    // The first request starts a look that the reader holds; the other two come during it and
    // merge into one more, giving the 2 calls expected at the end.
    for (int i = 0; i < 3; ++i) {
        status.recheckPortableFile();
        EXPECT_EQ(status.title(), u"Backup last verified"_s);
        EXPECT_FALSE(status.portableIsStale());
        EXPECT_FALSE(status.showsWarning());
    }
    EXPECT_TRUE(status.checkingPortableFile());
    ASSERT_TRUE(spinUntil([&] { return calls == 1; }));
    release = true;
    // Both conditions are needed: the first look can already report the file as changed while the
    // second is still to run.
    ASSERT_TRUE(spinUntil([&] { return status.portableIsStale() && !status.checkingPortableFile(); }));
    EXPECT_EQ(status.title(), u"Backup no longer verified"_s);
    // The requests made meanwhile came to one more look.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(onMainThread, 0);
}

// The receipt is written and synced on a worker, a slow disk never holding
// the window; the check counts as passed, and a second one stays refused,
// until it is kept, in the order the receipts came.
TEST(CollectionBackupStatus, ReceiptsAreWrittenOffTheMainThreadBeforeTheyAreShown)
{
    StatusFolders f;
    const QString first = f.backup(u"a.json"_s);
    const QString second = f.backup(u"b.json"_s);
    CollectionBackupStatus status(f.snapshots(), f.support(), f.clock);
    static std::atomic<bool> release = false;
    static std::atomic<int> entered = 0;
    static std::atomic<int> onMainThread = 0;
    static QStringList written;
    status.setReceiptWriter([mainThread = QThread::currentThread()](const QString &path, const BackupVerification &r) {
        ++entered;
        if (QThread::currentThread() == mainThread)
            ++onMainThread;
        // The main thread is let through, so a write made there fails the onMainThread count
        // instead of freezing the test.
        while (!release && QThread::currentThread() != mainThread)
            std::this_thread::yield();
        written.append(QFileInfo(r.path).fileName());
        return BackupVerification::writeReceipt(path, r);
    });

    std::optional<bool> answer;
    status.checkPortable(first, [&](bool ok) { answer = ok; });
    // The check itself has passed by now and its receipt is held in the writer, so nothing may be
    // shown yet.
    ASSERT_TRUE(spinUntil([&] { return entered > 0; }));
    EXPECT_EQ(onMainThread, 0);
    EXPECT_FALSE(answer.has_value());
    EXPECT_FALSE(status.portable());
    EXPECT_TRUE(status.checkingPortable());
    bool refused = true;
    status.checkPortable(second, [&](bool ok) { refused = !ok; });
    EXPECT_TRUE(refused);

    // A hand-made receipt with only a path; accepting it runs no check, just another write, queued
    // behind the one for a.json.
    BackupVerification other;
    other.path = second;
    std::optional<bool> kept;
    status.acceptPortable(other, [&](bool ok) { kept = ok; });
    release = true;
    ASSERT_TRUE(spinUntil([&] { return answer.has_value() && kept.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_TRUE(*kept);
    EXPECT_FALSE(status.checkingPortable());
    EXPECT_EQ(written, QStringList({ u"a.json"_s, u"b.json"_s }));
    ASSERT_TRUE(status.portable());
    EXPECT_EQ(status.portable()->path, second);
    const auto stored = BackupVerification::readReceipt(status.receiptPath());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->path, second);
}

TEST(CollectionBackupStatus, PassedCheckWhoseReceiptCannotBeSavedStillCounts)
{
    StatusFolders f;
    // The support folder's place is taken by a file, so no receipt can be written.
    const QString blocked = f.dir.filePath(u"Blocked"_s);
    ASSERT_TRUE(QFile(blocked).open(QIODevice::WriteOnly));
    CollectionBackupStatus status(f.snapshots(), blocked, f.clock);
    // The check answers true and the receipt is held in memory; only the error text tells that it
    // was not saved.
    EXPECT_TRUE(check(status, f.backup(u"a.json"_s)));
    EXPECT_TRUE(status.portable());
    ASSERT_TRUE(status.portableError());
    EXPECT_TRUE(status.portableError()->startsWith(
        u"The backup passed verification, but its verification history could not be saved. "_s));
}

} // namespace
