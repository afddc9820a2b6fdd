// The folder's size limits at their edges, files that change while they are
// read, cancelled archiving, a cache reset during a read, and the staging
// files a crashed writer leaves.

#include "core/store/bounded_file.h"
#include "core/sync/library_sync_folder.h"
#include "core/sync/sync_history_compression.h"
#include "sync_samples.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

constexpr qint64 mebibyte = 1'048'576;
const Timestamp atNow(800'000'000);

bool sparseFile(const QString &path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// A revision whose backup holds exactly `backupBytes`: one copy whose notes
// fill the rest.
LibrarySyncRevision ofBackupSize(int id, QList<QUuid> parents, qint64 backupBytes, double createdAt)
{
    const auto make = [&](qsizetype notes) {
        RecordItem padded = copy(id);
        padded.setNotes(QString(notes, u'n'));
        return prepared(id, parents, CollectionBackup(documentOf({ padded }), {}, Timestamp(1)), Timestamp(createdAt));
    };
    // The payload is base64, 4 characters per 3 bytes: one or two more notes
    // find a size from which 3 more notes make 4 more bytes. Sizes that are
    // multiples of 4 are reached.
    qsizetype notes = 0;
    for (qsizetype n = 0; n < 3; ++n) {
        const qint64 missing = backupBytes - make(n).backup.size();
        if (missing % 4 == 0)
            notes = n + missing / 4 * 3;
    }
    LibrarySyncRevision revision = make(notes);
    EXPECT_EQ(revision.backup.size(), backupBytes);
    return revision;
}

// The revision as an archive holds it: version 3, its backup compressed.
LibrarySyncRevision asArchived(LibrarySyncRevision revision)
{
    revision.version = LibrarySyncRevision::compressedVersion;
    revision.expandedBackupBytes = revision.backup.size();
    revision.backup = SyncHistoryCompression::encode(revision.backup).value();
    revision.preparedArtwork.reset();
    return revision;
}

void writeRevision(const QTemporaryDir &dir, const LibrarySyncRevision &revision)
{
    ASSERT_TRUE(writeFile(dir.filePath(syncFileName(revision.id)), revision.encoded()));
}

// Small revisions `from`...`to` in one line after `parent`, one second apart.
void writeSmallLine(const QTemporaryDir &dir, int from, int to, QUuid parent, double firstAt)
{
    for (int n = from; n <= to; ++n) {
        writeRevision(dir,
            prepared(n, parent.isNull() ? QList<QUuid>() : QList<QUuid> { parent },
                CollectionBackup(documentOf({ copy(n) }), {}, Timestamp(1)), Timestamp(firstAt + n)));
        parent = uuid(n);
    }
}

QString hookPath;
qint64 hookSize = 0;
QByteArray hookBytes;

// The file read next becomes `hookBytes` once it is open with its size taken.
void rewriteWhenOpened(const QString &path)
{
    if (path != hookPath)
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(hookBytes);
}

void growWhenOpened(const QString &path)
{
    if (path == hookPath)
        QFile(path).resize(hookSize);
}

struct OpenedHook {
    explicit OpenedHook(BoundedFile::OpenedHook hook) { BoundedFile::setOpenedHook(hook); }
    ~OpenedHook() { BoundedFile::setOpenedHook(nullptr); }
};

} // namespace

TEST(LibrarySyncLimits, AFileOfExactlyTheLimitIsMeasuredAndReadOneMoreByteIsNot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(syncFileName(uuid(1)));
    ASSERT_TRUE(sparseFile(path, LibrarySyncFolder::maximumFileBytes));
    const LibrarySyncFolder folder(dir.path(), LibrarySyncFolder::maximumHistoryLimit);
    EXPECT_EQ(folder.storedBytes().value(), LibrarySyncFolder::maximumFileBytes);
    {
        // Past the size check the file is cut short, so no 512 MiB are read:
        // what fails is its content, not its size.
        hookPath = path;
        hookBytes = "{}";
        const OpenedHook hook(&rewriteWhenOpened);
        const auto graph = folder.read();
        ASSERT_FALSE(graph);
        EXPECT_FALSE(graph.error().as<LibrarySyncError>());
        const auto *backup = graph.error().as<CollectionBackupError>();
        EXPECT_FALSE(backup && backup->kind() == CollectionBackupError::Kind::TooLarge);
    }
    ASSERT_TRUE(sparseFile(path, LibrarySyncFolder::maximumFileBytes + 1));
    EXPECT_EQ(syncError(folder.storedBytes()), LibrarySyncError::limit);
    EXPECT_EQ(syncError(folder.read()), LibrarySyncError::limit);
}

TEST(LibrarySyncLimits, AFileThatGrowsPastTheLimitWhileReadIsTooLarge)
{
    QTemporaryDir dir;
    const LibrarySyncRevision revision = prepared(1);
    writeRevision(dir, revision);
    hookPath = dir.filePath(syncFileName(revision.id));
    hookSize = LibrarySyncFolder::maximumFileBytes + 1;
    const LibrarySyncFolder folder(dir.path(), LibrarySyncFolder::maximumHistoryLimit);
    const OpenedHook hook(&growWhenOpened);
    const auto graph = folder.read();
    ASSERT_FALSE(graph);
    const auto *backup = graph.error().as<CollectionBackupError>();
    ASSERT_TRUE(backup) << qPrintable(graph.error().message());
    EXPECT_EQ(backup->kind(), CollectionBackupError::Kind::TooLarge);
}

TEST(LibrarySyncLimits, AnArchiveTakesBackupsOfExactlySixtyFourMebibytes)
{
    QTemporaryDir dir;
    // Three files read whole (their size fits what is left), then one whose
    // stated expanded size fills the budget to the byte.
    for (int n = 1; n <= 4; ++n) {
        const QList<QUuid> parents = n == 1 ? QList<QUuid>() : QList<QUuid> { uuid(n - 1) };
        const LibrarySyncRevision revision = ofBackupSize(n, parents, 16 * mebibyte, 700'000'000 + n);
        writeRevision(dir, n < 4 ? revision : asArchived(revision));
    }
    writeSmallLine(dir, 5, 6, uuid(4), 700'000'000);
    const LibrarySyncFolder folder(dir.path(), LibrarySyncFolder::maximumHistoryLimit);
    const auto result = folder.archiveHistory(1, 0, atNow);
    ASSERT_TRUE(result) << qPrintable(result.error().message());
    // The four fill the budget exactly; the fifth no longer fits.
    EXPECT_EQ(result->archivedCount, 4);
    EXPECT_TRUE(QFile::exists(dir.filePath(syncFileName(uuid(5)))));
    const auto graph = folder.read();
    ASSERT_TRUE(graph) << qPrintable(graph.error().message());
    EXPECT_EQ(graph->revisions().size(), 6);
}

TEST(LibrarySyncLimits, ARevisionOverSixtyFourMebibytesIsNeverArchived)
{
    QTemporaryDir dir;
    writeRevision(dir, asArchived(ofBackupSize(1, {}, 64 * mebibyte + 4, 700'000'001)));
    writeSmallLine(dir, 2, 7, uuid(1), 700'000'000);
    const LibrarySyncFolder folder(dir.path(), LibrarySyncFolder::maximumHistoryLimit);
    const auto result = folder.archiveHistory(1, 0, atNow);
    ASSERT_TRUE(result) << qPrintable(result.error().message());
    EXPECT_EQ(result->archivedCount, 5);
    EXPECT_TRUE(QFile::exists(dir.filePath(syncFileName(uuid(1)))));
    EXPECT_TRUE(QFile::exists(dir.filePath(syncFileName(uuid(7)))));
}

namespace {

std::stop_source *stopAfterDeletion = nullptr;

void stopOnRemoval(LibrarySyncFolder::Stage stage, const QString &)
{
    if (stage == LibrarySyncFolder::Stage::Removed && stopAfterDeletion)
        stopAfterDeletion->request_stop();
}

bool isCancelled(const Result<LibrarySyncArchiveResult, LibrarySyncFailure> &result)
{
    const auto *file = result ? nullptr : result.error().as<FileError>();
    return file && file->kind() == FileError::Kind::Cancelled;
}

} // namespace

TEST(LibrarySyncLimits, CancelledArchivingStopsBeforeItsWritesOrItsNextDeletion)
{
    QTemporaryDir dir;
    writeSmallLine(dir, 1, 6, QUuid(), 700'000'000);
    const LibrarySyncFolder folder(dir.path(), LibrarySyncFolder::maximumHistoryLimit);
    const QStringList files = QDir(dir.path()).entryList({ u"*.sleeveboxsync"_s }, QDir::Files);

    std::stop_source early;
    early.request_stop();
    EXPECT_TRUE(isCancelled(folder.archiveHistory(1, 0, atNow, nullptr, early.get_token())));
    EXPECT_EQ(QDir(dir.path()).entryList({ u"*.sleeveboxsync"_s }, QDir::Files), files);
    EXPECT_FALSE(QDir(dir.filePath(u"History"_s)).exists());

    std::stop_source late;
    stopAfterDeletion = &late;
    LibrarySyncFolder::setStageHook(&stopOnRemoval);
    const auto stopped = folder.archiveHistory(1, 0, atNow, nullptr, late.get_token());
    LibrarySyncFolder::setStageHook(nullptr);
    stopAfterDeletion = nullptr;
    EXPECT_TRUE(isCancelled(stopped));
    EXPECT_EQ(QDir(dir.path()).entryList({ u"*.sleeveboxsync"_s }, QDir::Files).size(), 6 + 1 - 1);
    // Nothing is lost, and the next run archives the four files still there.
    EXPECT_EQ(folder.read()->revisions().size(), 6);
    const auto finished = folder.archiveHistory(1, 0, atNow);
    ASSERT_TRUE(finished) << qPrintable(finished.error().message());
    EXPECT_EQ(finished->archivedCount, 4);
    EXPECT_EQ(QDir(dir.path()).entryList({ u"*.sleeveboxsync"_s }, QDir::Files).size(), 3);
    EXPECT_EQ(folder.read()->revisions().size(), 6);
}

namespace {

LibrarySyncReadCache *resetCache = nullptr;
std::future<void> pendingReset;
bool resetWhileReading = true;

// Asks for a reset from another thread in the middle of a read.
void resetWhenOpened(const QString &)
{
    if (!resetCache || pendingReset.valid())
        return;
    pendingReset = std::async(std::launch::async, [] { resetCache->reset(); });
    // The read holds the cache's lock: the reset cannot have finished.
    resetWhileReading = pendingReset.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

} // namespace

TEST(LibrarySyncLimits, AResetDuringAReadWaitsForItAndEmptiesTheCache)
{
    QTemporaryDir dir;
    writeSmallLine(dir, 1, 3, QUuid(), 700'000'000);
    const LibrarySyncFolder folder(dir.path(), LibrarySyncFolder::maximumHistoryLimit);
    LibrarySyncReadCache cache(LibrarySyncReadCache::maximumBudget);
    resetCache = &cache;
    {
        const OpenedHook hook(&resetWhenOpened);
        const auto graph = folder.read(&cache);
        ASSERT_TRUE(graph) << qPrintable(graph.error().message());
        EXPECT_EQ(graph->revisions().size(), 3);
    }
    ASSERT_TRUE(pendingReset.valid());
    pendingReset.get();
    resetCache = nullptr;
    EXPECT_TRUE(resetWhileReading);
    EXPECT_TRUE(cache.retainedFiles().isEmpty());
    ASSERT_TRUE(folder.read(&cache));
    EXPECT_EQ(cache.retainedFiles().size(), 3);
}

TEST(LibrarySyncLimits, StagingFilesLeftByACrashAreRemovedByTheNextWriter)
{
    QTemporaryDir dir;
    const QString own = LibrarySyncFolder::ownStagingPrefix();
    const QStringList left
        = { own + u"1"_s, own + u"2"_s, u".sleevebox-staging-0123456789ab-3"_s, u".sleevebox-staging-4"_s };
    const QStringList foreignFresh = { u".sleevebox-staging-ba9876543210-5"_s };
    for (const QString &name : left + foreignFresh)
        ASSERT_TRUE(writeFile(dir.filePath(name), "partial"));
    // Another computer's, two days old.
    for (const QString &name : { left[2], left[3] }) {
        const struct timespec old[2] = { { 0, UTIME_OMIT }, { ::time(nullptr) - 2 * 86'400, 0 } };
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(dir.filePath(name)).constData(), old, 0), 0);
    }
    const LibrarySyncFolder folder(dir.path(), LibrarySyncFolder::maximumHistoryLimit);
    // They are no content: a folder that holds only them counts as empty.
    const auto failure = folder.publish(prepared(1), true);
    ASSERT_FALSE(failure) << qPrintable(failure->message());
    for (const QString &name : left)
        EXPECT_FALSE(QFile::exists(dir.filePath(name))) << qPrintable(name);
    for (const QString &name : foreignFresh)
        EXPECT_TRUE(QFile::exists(dir.filePath(name))) << qPrintable(name);
    // Archiving clears them too, in the subfolders as well.
    QDir(dir.path()).mkpath(u"History"_s);
    for (const QString &name : QStringList { own + u"6"_s, u"History/"_s + own + u"7"_s })
        ASSERT_TRUE(writeFile(dir.filePath(name), "partial"));
    ASSERT_TRUE(folder.archiveHistory(1, 0, atNow));
    EXPECT_FALSE(QFile::exists(dir.filePath(own + u"6"_s)));
    EXPECT_FALSE(QFile::exists(dir.filePath(u"History/"_s + own + u"7"_s)));
}
