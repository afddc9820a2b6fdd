#include "core/backup/verified_backup_write.h"

#include "core/backup/collection_archive_v2.h"
#include "core/store/atomic_file.h"
#include "core/store/staging_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <atomic>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

std::atomic<VerifiedBackupWrite::StageHook> g_stageHook { nullptr };
std::atomic<VerifiedBackupWrite::WrittenHook> g_writtenHook { nullptr };

// The folder a new backup is written into before it replaces the destination.
constexpr QLatin1StringView stagingPrefix(".sleevebox-verify-");
// Loose files of the same prefix left by earlier versions, which locked
// nothing: removed only when older than any back-up still running could be.
constexpr qint64 looseFileAgeSeconds = 24 * 60 * 60;

void reach(VerifiedBackupWrite::Stage stage, const QString &destination)
{
    if (auto hook = g_stageHook.load())
        hook(stage, destination);
}

bool isLooseFileName(const QString &name)
{
    if (!name.startsWith(stagingPrefix))
        return false;
    const QString rest = name.sliced(stagingPrefix.size());
    const qsizetype dot = rest.indexOf(u'.');
    return dot == 36 && !QUuid::fromString(rest.first(dot)).isNull();
}

// The canonical form of a path that may not exist yet: its folder resolved,
// its own name kept.
QString canonical(const QString &path)
{
    const QFileInfo info(path);
    const QString resolved = info.canonicalFilePath();
    if (!resolved.isEmpty())
        return resolved;
    const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
    return folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + u'/' + info.fileName();
}

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa {
    }, sb {};
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0 || ::stat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

} // namespace

void VerifiedBackupWrite::setStageHook(StageHook hook)
{
    g_stageHook = hook;
}
void VerifiedBackupWrite::setWrittenHook(WrittenHook hook)
{
    g_writtenHook = hook;
}

std::optional<VerifiedBackupWrite::Refusal> VerifiedBackupWrite::refusal(
    const QString &destination, const QString &libraryFile, const QString &supportFolder)
{
    const QString target = canonical(destination);
    if (target == canonical(libraryFile) || sameFile(destination, libraryFile))
        return Refusal::libraryFile;
    const QString support = canonical(supportFolder);
    if (!support.isEmpty() && (target == support || target.startsWith(support + u'/')))
        return Refusal::supportFolder;
    return std::nullopt;
}

int VerifiedBackupWrite::removeStaleFiles(const QString &folder, Timestamp now)
{
    int removed = StagingFolder::removeAbandoned(folder, stagingPrefix);
    removed += CollectionArchiveV2::removeStaleReplacementFolders(folder);
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries) {
        if (!isLooseFileName(entry.fileName()) || entry.ownerId() != ::getuid())
            continue;
        const double age = now.secondsSinceReferenceDate()
            - Timestamp::fromDateTime(entry.lastModified()).secondsSinceReferenceDate();
        if (age > double(looseFileAgeSeconds) && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

Result<BackupVerification, CollectionBackupFailure> VerifiedBackupWrite::write(const CollectionBackup &backup,
    const QString &destination, CollectionBackupFormat format, Timestamp at, std::stop_token stop, const Clock &clock,
    bool *readingBack, ReadBack readBack)
{
    const QString folder = QFileInfo(destination).absolutePath();
    // The new file is made in a locked folder of its own under the
    // destination's very name, so its read-back picks the reader a restore
    // of the destination will pick; the folder goes on every way out.
    StagingFolder staging;
    if (FileStatus failed = staging.create(folder, stagingPrefix))
        return *failed;
    const QString temporary = staging.path() + u'/' + QFileInfo(destination).fileName();

    if (auto failed = backup.write(temporary, format, stop))
        return *failed;
    reach(Stage::Written, destination);
    if (auto hook = g_writtenHook.load())
        hook(temporary);

    if (readingBack)
        *readingBack = true;
    // Read back as the backup's own records: equal ones share their data, so
    // the check holds no second library beside the one being backed up.
    auto receipt = BackupVerification::check(temporary, at, stop, clock,
        readBack == ReadBack::identical ? &backup : nullptr, backup.document().records());
    if (!receipt)
        return receipt.error();
    reach(Stage::Verified, destination);
    if (stop.stop_requested())
        return FileError::cancelled();

    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(destination).constData()) != 0)
        return FileError::fromErrno(errno, destination);
    staging.remove();
    reach(Stage::Renamed, destination);
    if (auto failed = AtomicFile::syncFolder(folder))
        return *failed;

    // The rename moves only the status-change time; anything else means the
    // file is not the one that was read back.
    auto stamp = FileStamp::read(destination);
    if (!stamp)
        return stamp.error();
    const FileStamp &read = *receipt->stamp;
    if (stamp->device != read.device || stamp->inode != read.inode || stamp->size != read.size
        || stamp->modifiedSeconds != read.modifiedSeconds || stamp->modifiedNanoseconds != read.modifiedNanoseconds)
        return CollectionBackupError::Kind::CollectionChanged;
    receipt->path = destination;
    receipt->stamp = *stamp;
    return receipt;
}

} // namespace sleevebox
