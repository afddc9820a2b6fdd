/*
 * Keeps a library's revision history in a folder that a file-sync client may copy between
 * computers. Reading measures the folder, times copies still arriving, validates each file and
 * joins the revisions into one graph, with a cache sparing files already decoded. Publishing adds
 * a revision as a file that is never overwritten, its pictures first. Archiving packs old revision
 * files into one compressed archive named by a marker file, and deletes the originals only after a
 * second read has confirmed them. Publishing and archiving hold the folder's write lock
 * throughout; reading takes only the cache's mutex.
 */
#include "core/sync/library_sync_folder.h"

#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/store/file_stamp.h"
#include "core/store/folder.h"
#include "core/sync/sync_history_compression.h"
#include "core/values/text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSysInfo>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cerrno>
#include <ctime>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

const QString syncExtension = u".sleeveboxsync"_s;
const QString artExtension = u".sleeveboxart"_s;
const QString historyExtension = u".sleeveboxhistory"_s;
const QString stagingPrefix = u".sleevebox-staging-"_s;
// One day in seconds. It is the grace period for another computer's staging files and also for
// archives that no marker names.
constexpr qint64 foreignStagingAge = 86'400;

// This computer's mark in its staging names, so that its own leftovers are
// known apart from the ones a sync client copied in from another computer.
const QString &machineMark()
{
    // Twelve hex digits are 48 bits of the digest. The value is computed once per process; after a
    // change of host name the old leftovers look foreign and wait out the day.
    static const QString mark = QString::fromLatin1(QCryptographicHash::hash(
        QByteArray(QSysInfo::machineUniqueId() + QSysInfo::machineHostName().toUtf8()), QCryptographicHash::Sha256)
                                                        .toHex()
                                                        .left(12));
    return mark;
}

LibrarySyncFailure fileFailure(FileError error)
{
    return LibrarySyncFailure(CollectionBackupFailure(std::move(error)));
}

LibrarySyncFailure tooLarge()
{
    return LibrarySyncFailure(CollectionBackupFailure(CollectionBackupError::Kind::TooLarge));
}

// A copy that a file-sync client is still bringing in: its temporary or
// conflict file, or a placeholder. Never our own staging files, which carry
// no sync extension.
bool isPending(const QString &name, const QString &extension)
{
    // The extension is searched for anywhere in the name because clients append to it:
    // "a.sleeveboxsync.tmp" and "a (Conflict).sleeveboxsync" are pending, "a.sleeveboxsync" is
    // not.
    if (!name.contains(extension))
        return false;
    return name.endsWith(extension + u".icloud"_s) || name.startsWith(u'.') || name.endsWith(u".tmp"_s)
        || name.contains(u"conflict"_s, Qt::CaseInsensitive);
}

// Pending copies count as well, so that storedBytes charges them against the limit and a pass can
// time them.
bool isCounted(const QString &name, const QString &extension)
{
    return isPending(name, extension) || (name.endsWith(extension) && name.size() > extension.size());
}

// Uses lstat, so a symbolic link is reported as a link and fails the callers' S_ISREG and S_ISDIR
// tests. Nothing is returned for any failure, not just absence; a caller that must tell them apart
// passes `error`.
std::optional<struct stat> linkStatus(const QString &path, int *error = nullptr)
{
    struct stat info { };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        if (error)
            *error = errno;
        return std::nullopt;
    }
    return info;
}

// Every entry of a folder, hidden ones included, in listing order.
FileResult<QStringList> listNames(const QString &path)
{
    DIR *directory = ::opendir(QFile::encodeName(path).constData());
    if (!directory)
        return FileError::fromErrno(errno, path);
    QStringList names;
    while (const dirent *entry = ::readdir(directory)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != u"."_s && name != u".."_s)
            names.append(name);
    }
    ::closedir(directory);
    return names;
}

// Kept names of an optional subfolder; nothing when it is absent.
Result<QStringList, LibrarySyncFailure> countedIn(const QString &folder, const QString &extension)
{
    int error = 0;
    const auto info = linkStatus(folder, &error);
    if (!info) {
        if (error == ENOENT)
            return QStringList();
        return fileFailure(FileError::fromErrno(error, folder));
    }
    // Because the status is of the link itself, a symbolic link to a directory is refused here
    // too.
    if (!S_ISDIR(info->st_mode))
        return LibrarySyncFailure(LibrarySyncError::invalid);
    auto names = listNames(folder);
    if (!names)
        return fileFailure(names.error());
    QStringList kept;
    for (const QString &name : std::as_const(*names)) {
        if (isCounted(name, extension))
            kept.append(name);
    }
    return kept;
}

// Hashes the two parts as one run of bytes. Pass::readFile gives the marker and then its archive,
// or a revision file alone with the second part empty.
QByteArray sha256(QByteArrayView first, QByteArrayView second = {})
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(first);
    hash.addData(second);
    return hash.result();
}

// The existing file at `path` holds exactly `bytes`.
Status<LibrarySyncFailure> sameFile(const QByteArray &bytes, const QString &path)
{
    // Comparing the size first settles most mismatches without opening the file, and gives the
    // read below its bound.
    const auto info = linkStatus(path);
    if (!info || !S_ISREG(info->st_mode) || info->st_size != bytes.size())
        return LibrarySyncFailure(LibrarySyncError::invalid);
    auto existing = BoundedFile::read(path, bytes.size());
    if (!existing) {
        // A file that grew or changed its type after the status was taken is different content, so
        // it counts as a mismatch and not as an input error.
        if (existing.error().kind() == FileError::Kind::TooLarge
            || existing.error().kind() == FileError::Kind::NotRegularFile)
            return LibrarySyncFailure(LibrarySyncError::invalid);
        return fileFailure(existing.error());
    }
    if (*existing != bytes)
        return LibrarySyncFailure(LibrarySyncError::invalid);
    return std::nullopt;
}

// The file in a name-giving folder, moved into place only if nothing is there.
int placeWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    // The kernel checks for the target and moves the file in one step, so a file that appears in
    // the meantime yields EEXIST and is not overwritten.
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // These two codes are what a file system or kernel without the flag answers; any other code is
    // a real result, EEXIST included.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // Without the rename flag, a hard link never replaces a file either.
    if (::link(from.constData(), to.constData()) != 0)
        return errno;
    ::unlink(from.constData());
    // Success is decided by the link. Should the unlink fail, the staging name stays behind as a
    // second name of the same file until removeLeftStaging collects it.
    return 0;
}

// Atomic, so that the hook can be set while another thread is writing.
std::atomic<LibrarySyncFolder::StageHook> stageHook { nullptr };

// The hook is loaded once into a local, so clearing it between the test and the call cannot lead
// to a call through null.
void reached(LibrarySyncFolder::Stage stage, const QString &path)
{
    if (const auto hook = stageHook.load())
        hook(stage, path);
}

// An archive's name without its extension: the SHA-256 of its bytes as 64
// lower-case hexadecimal characters, as archiving names them.
bool isArchiveHash(const QString &hash)
{
    // Guards a deletion: a name of 63 digits, or one with an upper-case letter, is not taken for
    // an archive and is left where it is.
    return hash.size() == 64
        && std::all_of(hash.cbegin(), hash.cend(), [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// What must still hold of a file that is about to be deleted.
bool sameIdentity(const FileStamp &a, const FileStamp &b)
{
    // Device and inode tell whether it is the same file, size and modification time whether it was
    // rewritten in place. Every field must agree.
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds
        && a.modifiedNanoseconds == b.modifiedNanoseconds;
}

// Removes the staging files a crashed writer left in `folder`. Called with the
// write lock held, when no writer on this computer has one open: this
// computer's own go at once; another computer's, which may still be on its
// way to its name there, only once a day old. Best effort: readers skip them.
void removeLeftStagingIn(const QString &folder)
{
    const auto names = listNames(folder);
    if (!names)
        return;
    const QString own = LibrarySyncFolder::ownStagingPrefix();
    const qint64 now = std::time(nullptr);
    for (const QString &name : *names) {
        if (!name.startsWith(stagingPrefix))
            continue;
        const QString path = folder + u'/' + name;
        const auto info = linkStatus(path);
        // A foreign file modified at 113,600 goes when the clock reads 200,000, as the difference
        // is exactly 86,400. A modification time in the future gives a negative age, so the file
        // stays.
        if (info && S_ISREG(info->st_mode) && (name.startsWith(own) || now - info->st_mtime >= foreignStagingAge))
            ::unlink(QFile::encodeName(path).constData());
    }
}

} // namespace

void LibrarySyncFolder::setStageHook(StageHook hook)
{
    stageHook.store(hook);
}

// A history limit above maximumHistoryLimit is lowered to it without an error. Zero or a negative
// value is kept as it is, and storedBytes then answers every call with the limit failure.
LibrarySyncFolder::LibrarySyncFolder(QString path, qint64 maximumHistoryBytes, std::optional<qint64> memoryBudget)
    : m_path(std::move(path))
    , m_maximumHistoryBytes(std::min(maximumHistoryBytes, maximumHistoryLimit))
    , m_memoryBudget(memoryBudget.value_or(CollectionBackupError::recoveryArtworkBudget()))
{ }

// The budget is divided by the cost per expanded byte, with the fraction dropped, and held between
// 0 and the format's own maximum. A positive budget smaller than one expansionCost therefore gives
// 0.
qint64 LibrarySyncFolder::maximumRevisionExpandedBytes() const
{
    return std::clamp<qint64>(m_memoryBudget / expansionCost, 0, LibrarySyncRevision::maximumExpandedBackupBytes);
}

QString LibrarySyncFolder::artworkPath() const
{
    return m_path + u"/Artwork"_s;
}

QString LibrarySyncFolder::historyPath() const
{
    return m_path + u"/History"_s;
}

// Adds up the sizes of the counted files in the root, Artwork and History. Each pass starts with
// it, so a missing folder or an entry that is no regular file stops a read before any sync file is
// opened.
Result<qint64, LibrarySyncFailure> LibrarySyncFolder::storedBytes() const
{
    if (m_maximumHistoryBytes < 1)
        return LibrarySyncFailure(LibrarySyncError::limit);
    int error = 0;
    const auto info = linkStatus(m_path, &error);
    if (!info)
        return fileFailure(FileError::fromErrno(error, m_path));
    if (!S_ISDIR(info->st_mode))
        return LibrarySyncFailure(LibrarySyncError::invalid);
    auto rootNames = listNames(m_path);
    if (!rootNames)
        return fileFailure(rootNames.error());
    QStringList counted;
    for (const QString &name : std::as_const(*rootNames)) {
        if (isCounted(name, syncExtension))
            counted.append(m_path + u'/' + name);
    }
    // Both subfolders are optional, as countedIn returns an empty list for an absent one, and each
    // is searched for its own extension only.
    for (const auto &[folder, extension] :
        { std::pair(artworkPath(), artExtension), std::pair(historyPath(), historyExtension) }) {
        auto names = countedIn(folder, extension);
        if (!names)
            return names.error();
        for (const QString &name : std::as_const(*names))
            counted.append(folder + u'/' + name);
    }
    qint64 total = 0;
    for (const QString &path : std::as_const(counted)) {
        // A file that vanished since the listing fails the whole count, so the total is never
        // quietly too low.
        const auto entry = linkStatus(path, &error);
        if (!entry)
            return fileFailure(FileError::fromErrno(error, path));
        if (!S_ISREG(entry->st_mode) || entry->st_size < 0)
            return LibrarySyncFailure(LibrarySyncError::invalid);
        // Compares with the room left, so the sum cannot overflow. With a limit of 100 and 90
        // counted, a file of 10 still fits and one of 11 does not.
        if (m_maximumHistoryBytes - total < entry->st_size)
            return LibrarySyncFailure(LibrarySyncError::limit);
        total += entry->st_size;
    }
    return total;
}

// Fetches the archive a marker describes and proves it is that one. A missing folder or file is
// reported as waiting, because marker and archive travel separately and may arrive in either
// order; contradicting content is invalid.
Result<QByteArray, LibrarySyncFailure> LibrarySyncFolder::readArchive(const SyncArchiveMarker &marker) const
{
    if (auto error = marker.validate())
        return LibrarySyncFailure(*error);
    int error = 0;
    const auto history = linkStatus(historyPath(), &error);
    if (!history) {
        if (error == ENOENT)
            return LibrarySyncFailure(LibrarySyncError::waiting);
        return fileFailure(FileError::fromErrno(error, historyPath()));
    }
    if (!S_ISDIR(history->st_mode))
        return LibrarySyncFailure(LibrarySyncError::invalid);
    const QString path = historyPath() + u'/' + marker.hash + historyExtension;
    const auto info = linkStatus(path, &error);
    if (!info) {
        if (error == ENOENT)
            return LibrarySyncFailure(LibrarySyncError::waiting);
        return fileFailure(FileError::fromErrno(error, path));
    }
    // The exact length from the marker is required before any byte is read, and it is also the
    // bound for the read.
    if (!S_ISREG(info->st_mode) || info->st_size != marker.bytes)
        return LibrarySyncFailure(LibrarySyncError::invalid);
    auto bytes = BoundedFile::read(path, marker.bytes);
    if (!bytes) {
        // The file can still disappear between the status above and this read, which is again a
        // matter of waiting.
        if (bytes.error().kind() == FileError::Kind::NotFound)
            return LibrarySyncFailure(LibrarySyncError::waiting);
        if (bytes.error().kind() == FileError::Kind::TooLarge
            || bytes.error().kind() == FileError::Kind::NotRegularFile)
            return LibrarySyncFailure(LibrarySyncError::invalid);
        return fileFailure(bytes.error());
    }
    // Catches a file that became shorter after its status was taken.
    if (bytes->size() != marker.bytes)
        return LibrarySyncFailure(LibrarySyncError::invalid);
    // The marker is derived anew from its revision list and the bytes just read. Comparing hash
    // and id with the stated ones binds the bytes to both the file name and the marker.
    const SyncArchiveMarker derived = SyncArchiveMarker::describing(marker.revisions, *bytes);
    if (derived.hash != marker.hash || derived.id != marker.id)
        return LibrarySyncFailure(LibrarySyncError::invalid);
    return std::move(bytes.value());
}

// One read of the folder: the files in name order, each from the previous
// entries when its digest is unchanged, else decoded and validated. With a
// cache, a file that failed on its own content fails again at once while its
// stamp is unchanged, and the copies a sync client is still bringing in are
// timed; without one, such a copy is waited for as long as it is there.
class LibrarySyncFolder::Pass {
public:
    // Keeps a reference and a pointer, so folder and cache must outlive the pass. With a budget of
    // 0, as without a cache, retain turns away every entry that has bytes.
    Pass(const LibrarySyncFolder &folder, const LibrarySyncReadCache *cache)
        : m_folder(folder)
        , m_cache(cache)
        , m_budget(cache ? cache->m_maximumRetainedBytes : 0)
    { }

    // Stops at the first failure. What was gathered up to then stays in the members, where keepIn
    // picks it up.
    Result<LibrarySyncGraph, LibrarySyncFailure> run()
    {
        auto stored = m_folder.storedBytes();
        if (!stored)
            return stored.error();
        auto names = listNames(m_folder.path());
        if (!names)
            return fileFailure(names.error());
        for (const QString &name : std::as_const(*names)) {
            if (isCounted(name, syncExtension))
                m_names.append(name);
        }
        // Pending copies are part of this count, and the limit is applied before any of the files
        // is opened.
        if (m_names.size() > maximumSyncFiles)
            return LibrarySyncFailure(LibrarySyncError::limit);
        // Listing order is up to the file system. Sorting makes the order of the revisions, and
        // which failure is reported first, the same from one read to the next.
        std::stable_sort(m_names.begin(), m_names.end());
        // Every copy still arriving is timed before any file is read, so their
        // waits run side by side.
        std::optional<LibrarySyncFailure> waiting;
        QSet<QString> leftAside;
        // Set only after the folder could be measured and listed; before that keepIn must leave
        // the cache as it was.
        m_timedPending = true;
        for (const QString &name : std::as_const(m_names)) {
            if (!isPending(name, syncExtension))
                continue;
            const QString path = m_folder.path() + u'/' + name;
            int error = 0;
            const auto info = linkStatus(path, &error);
            if (!info)
                return fileFailure(FileError::fromErrno(error, path));
            // Nothing to ask a download of: the client brings the file in itself.
            auto blocking = observePending(name, *info);
            // No failure means the copy has stopped changing and is skipped for this pass.
            // Otherwise the first reason to wait is kept while the loop goes on timing the others.
            if (!blocking)
                leftAside.insert(name);
            else if (!waiting)
                waiting = std::move(blocking);
        }
        // One copy still on its way holds up the whole read, since a graph built without it could
        // lack a revision.
        if (waiting)
            return *waiting;
        QList<LibrarySyncRevision> gathered;
        for (const QString &name : std::as_const(m_names)) {
            if (leftAside.contains(name))
                continue;
            const QString path = m_folder.path() + u'/' + name;
            int error = 0;
            const auto info = linkStatus(path, &error);
            if (!info)
                return fileFailure(FileError::fromErrno(error, path));
            // Noted before anything can fail. Otherwise keepIn would bring back the old cache
            // entry of a file that has just failed.
            m_visited.insert(name);
            // The stamp is taken before the content is read. If the file changes during the read,
            // the remembered stamp no longer fits and the next pass looks at the file again.
            const FileStamp stamp = FileStamp::fromStat(*info);
            if (m_cache) {
                const auto verdict = m_cache->m_verdicts.constFind(name);
                if (verdict != m_cache->m_verdicts.cend() && verdict->stamp == stamp) {
                    // Copied over because keepIn replaces the cache's whole table; without this
                    // the verdict would be lost after a single reuse.
                    m_verdicts.insert(name, *verdict);
                    return *verdict->failure;
                }
            }
            if (S_ISLNK(info->st_mode))
                return remember(name, stamp, LibrarySyncError::invalid);
            auto revisions = readFile(name, path, stamp);
            if (!revisions)
                return revisions.error();
            gathered.append(std::move(revisions.value()));
            // Checked again on revisions, because one archive file can contribute many of them
            // while the earlier check counted files.
            if (gathered.size() > maximumSyncFiles)
                return LibrarySyncFailure(LibrarySyncError::limit);
        }
        // A revision can be found twice, as a file of its own and inside an archive, when
        // archiving stopped between writing the marker and deleting the originals. Equal copies
        // are merged here; `first` maps an id to its index in `distinct`, which only grows, so
        // indexes stay valid.
        QHash<QUuid, qsizetype> first;
        QList<LibrarySyncRevision> distinct;
        for (LibrarySyncRevision &revision : gathered) {
            const auto seen = first.constFind(revision.id);
            if (seen == first.cend()) {
                first.insert(revision.id, distinct.size());
                distinct.append(std::move(revision));
                continue;
            }
            auto same = distinct[*seen].hasSameContent(revision);
            if (!same)
                return LibrarySyncFailure(same.error());
            // Two different contents under one id leave no way to choose between them, so the read
            // fails.
            if (!*same)
                return LibrarySyncFailure(LibrarySyncError::invalid);
        }
        auto graph = LibrarySyncGraph::make(distinct, *stored);
        if (!graph)
            return LibrarySyncFailure(graph.error());
        return std::move(graph.value());
    }

    // What the cache keeps after this pass: everything this pass saw and, after
    // a failure, what it did not come to of the files still there.
    void keepIn(LibrarySyncReadCache &cache, bool succeeded)
    {
        // A pass that failed before it looked at the files learnt nothing.
        if (!m_timedPending)
            return;
        // Take files a, b and c with b failing: a's entry comes from this pass, b has at most its
        // new verdict, and c, never reached, keeps its old entry and verdict. After a success
        // nothing is carried over, so removed files drop out.
        if (!succeeded) {
            for (const QString &name : std::as_const(m_names)) {
                if (m_visited.contains(name))
                    continue;
                // Goes through retain, so old entries share the budget with those of this pass and
                // may be turned away.
                if (const auto entry = cache.m_entries.constFind(name); entry != cache.m_entries.cend())
                    retain(name, *entry);
                if (const auto verdict = cache.m_verdicts.constFind(name); verdict != cache.m_verdicts.cend())
                    m_verdicts.insert(name, *verdict);
            }
        }
        cache.m_entries = std::move(m_entries);
        cache.m_verdicts = std::move(m_verdicts);
        cache.m_pending = std::move(m_pending);
    }

    // The archives the markers of a successful pass name.
    const QSet<QString> &namedArchives() const { return m_namedArchives; }

private:
    // Nothing when the copy is left aside, else why the read waits.
    std::optional<LibrarySyncFailure> observePending(const QString &name, const struct stat &info)
    {
        if (!m_cache)
            return LibrarySyncFailure(LibrarySyncError::waiting);
        const auto now = m_cache->m_clock.elapsed();
        // A copy not seen before starts both times at now and so has to wait.
        LibrarySyncReadCache::Pending seen { FileStamp::fromStat(info), now, now };
        // firstSeen survives every change to the copy, while changedAt survives only as long as
        // the stamp is the same.
        if (const auto before = m_cache->m_pending.constFind(name); before != m_cache->m_pending.cend()) {
            seen.firstSeen = before->firstSeen;
            if (before->stamp == seen.stamp)
                seen.changedAt = before->changedAt;
        }
        m_pending.insert(name, seen);
        // A copy that stopped changing is not arriving any more.
        if (now - seen.changedAt >= LibrarySyncReadCache::pendingPatience)
            return std::nullopt;
        // Still waiting, but now with the file named. If the patience were 60, a copy first seen
        // at 0 and last changed at 50 would be named at 70, being there for 70 but still for only
        // 20; unchanged, it would be left aside at 110.
        if (now - seen.firstSeen >= LibrarySyncReadCache::pendingPatience)
            return LibrarySyncFailure::ofFile(name, LibrarySyncError::waiting);
        return LibrarySyncFailure(LibrarySyncError::waiting);
    }

    // A failure the file's own bytes decide: named, and kept while its stamp holds.
    LibrarySyncFailure remember(const QString &name, const FileStamp &stamp, LibrarySyncFailure failure)
    {
        LibrarySyncFailure named = LibrarySyncFailure::ofFile(name, std::move(failure));
        // A file error may be gone at the next attempt although the stamp is the same, so it is
        // passed on without being cached.
        if (!named.as<FileError>())
            m_verdicts.insert(name, { stamp, named });
        return named;
    }

    // Reads the file, tells a marker from a plain revision, then takes the cached result for equal
    // bytes or decodes and validates afresh. Failures that the file's own bytes decide go through
    // remember; those of the disk, the archive or the pictures do not, as they can pass without
    // this file changing.
    Result<QList<LibrarySyncRevision>, LibrarySyncFailure> readFile(
        const QString &name, const QString &path, const FileStamp &stamp)
    {
        auto bytes = BoundedFile::read(path, maximumFileBytes);
        if (!bytes) {
            if (bytes.error().kind() == FileError::Kind::TooLarge
                || bytes.error().kind() == FileError::Kind::NotRegularFile)
                return remember(name, stamp, tooLarge());
            return fileFailure(bytes.error());
        }
        // Only the "kind" field is looked at first: absent means a plain revision, archiveKind
        // means a marker, and any other value is refused.
        auto kind = decodeJsonWith(
            *bytes, [](const JsonValueReader &value) { return value.toObject().optional<QString>("kind"); });
        if (!kind)
            return remember(name, stamp, CollectionBackupFailure(kind.error()));
        if (*kind && **kind != SyncArchiveMarker::archiveKind)
            return remember(name, stamp, LibrarySyncError::invalid);
        // Pending names were left aside earlier, so the name is known to end in the extension.
        // What remains must be the id written inside the file.
        const QString stem = name.chopped(syncExtension.size());
        std::optional<SyncArchiveMarker> marker;
        QByteArray archive;
        if (*kind) {
            auto decoded = SyncArchiveMarker::decode(*bytes);
            if (!decoded)
                return remember(name, stamp, decoded.error());
            if (auto error = decoded->validate())
                return remember(name, stamp, *error);
            // Holds the file name to the id, so a marker that was renamed or copied under another
            // name is not accepted.
            if (stem != Text::uuidString(decoded->id))
                return remember(name, stamp, LibrarySyncError::invalid);
            // The archive may still be arriving: its failures are not the marker's.
            auto read = m_folder.readArchive(*decoded);
            if (!read)
                return read.error();
            archive = std::move(read.value());
            marker = std::move(decoded.value());
            // Collected before the archive is decoded. The set is complete only after a successful
            // run, which is the only time read passes it on.
            m_namedArchives.insert(marker->hash);
        }
        LibrarySyncReadCache::Entry entry;
        // The digest takes in the archive as well as the marker. A cache hit therefore saves
        // decoding and expanding, not the reading of the files.
        entry.digest = sha256(*bytes, archive);
        entry.encodedBytes = bytes->size() + archive.size();
        if (marker)
            entry.archiveHash = marker->hash;

        if (m_cache) {
            const auto cached = m_cache->m_entries.constFind(name);
            if (cached != m_cache->m_entries.cend() && cached->digest == entry.digest) {
                // Not remembered as a verdict, since the cause may be a picture outside this file.
                // The entry is not retained either, so the next pass decodes the file in full.
                if (auto failure = checkCached(*cached, stem, marker))
                    return *failure;
                retain(name, *cached);
                return cached->revisions;
            }
        }
        // The archive's bytes are the ones its marker's hash names, so what
        // follows is decided by the marker file alone, up to the pictures.
        auto decoded = marker ? decodeArchive(*marker, archive) : decodeRevision(*bytes, stem);
        // From here a failure belongs to the marker or revision file and is kept under its stamp,
        // until the picture check below.
        if (!decoded)
            return remember(name, stamp, decoded.error());
        // Validated one at a time, so at most one expanded backup is held.
        for (LibrarySyncRevision &revision : *decoded) {
            // The revision is pointed at this folder's pictures before the checks that look for
            // them.
            revision.artworkFolder = m_folder.artworkPath();
            revision.preparedArtwork.reset();
            // A claimed length past the memory budget is refused before
            // anything is expanded.
            auto backup = revision.decodedBackup(m_folder.maximumRevisionExpandedBytes());
            if (!backup)
                return remember(name, stamp, backup.error());
            // Pictures are separate files and can arrive later, so this failure is returned
            // without a verdict and checked anew by the next pass.
            if (auto failure = revision.checkArtwork(*backup, m_artwork))
                return LibrarySyncFailure(*failure);
            // The validated revision is replaced by its summary, so what gets cached and handed to
            // the graph does not hold on to the expanded backup.
            revision = revision.summarizing(backup->document());
        }
        entry.revisions = std::move(decoded.value());
        retain(name, entry);
        return entry.revisions;
    }

    // Equal bytes do not prove that everything around them is still in order. The ids are compared
    // with the file name or marker again, and the pictures, which the digest does not cover, are
    // validated on every pass.
    Status<LibrarySyncFailure> checkCached(
        const LibrarySyncReadCache::Entry &entry, const QString &stem, const std::optional<SyncArchiveMarker> &marker)
    {
        if (marker) {
            QList<QUuid> ids;
            for (const LibrarySyncRevision &revision : entry.revisions)
                ids.append(revision.id);
            // Compares lists, so the order of the revisions has to match as well as their ids.
            if (ids != marker->revisions)
                return LibrarySyncFailure(LibrarySyncError::invalid);
        } else if (entry.revisions.size() != 1 || Text::uuidString(entry.revisions.first().id) != stem) {
            return LibrarySyncFailure(LibrarySyncError::invalid);
        }
        for (const LibrarySyncRevision &revision : entry.revisions) {
            // Version 1 and revisions without artwork refer to no picture files, so there is
            // nothing to look up.
            if (revision.version <= 1 || !revision.artwork)
                continue;
            if (!revision.artworkFolder)
                return LibrarySyncFailure(LibrarySyncError::invalid);
            if (auto failure = revision.artwork->validateBlobs(revision.artworkFolder, m_artwork))
                return LibrarySyncFailure(*failure);
        }
        return std::nullopt;
    }

    // Decodes one revision and requires its id to equal the file name without its extension; a
    // copy under another name is refused.
    static Result<QList<LibrarySyncRevision>, LibrarySyncFailure> decodeRevision(
        const QByteArray &bytes, const QString &stem)
    {
        auto revision = LibrarySyncRevision::decode(bytes);
        if (!revision)
            return LibrarySyncFailure(revision.error());
        if (Text::uuidString(revision->id) != stem)
            return LibrarySyncFailure(LibrarySyncError::invalid);
        return QList<LibrarySyncRevision> { std::move(revision.value()) };
    }

    // Accepts an archive only if it holds exactly the marker's revisions in the marker's order,
    // each compressed and with a stated expanded length. Nothing is expanded here; readFile does
    // that afterwards, one revision at a time.
    static Result<QList<LibrarySyncRevision>, LibrarySyncFailure> decodeArchive(
        const SyncArchiveMarker &marker, const QByteArray &archive)
    {
        auto revisions = SyncHistoryArchive::decode(archive);
        if (!revisions)
            return LibrarySyncFailure(revisions.error());
        QList<QUuid> ids;
        qint64 expanded = 0;
        for (const LibrarySyncRevision &revision : std::as_const(*revisions))
            ids.append(revision.id);
        if (ids != marker.revisions)
            return LibrarySyncFailure(LibrarySyncError::invalid);
        for (const LibrarySyncRevision &revision : std::as_const(*revisions)) {
            // The stated lengths are added up against one limit for the archive. If that were 100,
            // lengths of 60 and 50 would fail at the second, as only 40 are left; the subtraction
            // keeps the sum from overflowing.
            if (revision.version != LibrarySyncRevision::compressedVersion || !revision.expandedBackupBytes
                || *revision.expandedBackupBytes < 1
                || *revision.expandedBackupBytes > maximumArchiveExpandedBytes - expanded)
                return LibrarySyncFailure(LibrarySyncError::invalid);
            expanded += *revision.expandedBackupBytes;
        }
        return std::move(revisions.value());
    }

    // Entries are kept as they come while the budget lasts. With a budget of 100 and 70 used, one
    // of 40 is passed over and a later one of 30 still fits. A file passed over is merely decoded
    // again next time.
    void retain(const QString &name, const LibrarySyncReadCache::Entry &entry)
    {
        if (m_budget - m_retained < entry.encodedBytes)
            return;
        m_retained += entry.encodedBytes;
        m_entries.insert(name, entry);
    }

    const LibrarySyncFolder &m_folder;
    const LibrarySyncReadCache *m_cache;
    const qint64 m_budget;
    qint64 m_retained = 0;
    QStringList m_names;
    // Names the read loop has reached, whether they succeeded or not; keepIn carries old cache
    // entries over only for the others.
    QSet<QString> m_visited;
    // These three tables are built up beside the cache's own, which the pass only reads until
    // keepIn swaps them in.
    LibrarySyncReadCache::Entries m_entries;
    LibrarySyncReadCache::Verdicts m_verdicts;
    LibrarySyncReadCache::PendingFiles m_pending;
    QSet<QString> m_namedArchives;
    bool m_timedPending = false;
    // One table for the whole pass, handed to the picture checks of fresh and cached revisions
    // alike.
    LibrarySyncRevision::BlobTable m_artwork;
};

Result<LibrarySyncGraph, LibrarySyncFailure> LibrarySyncFolder::read(LibrarySyncReadCache *cache) const
{
    return read(cache, nullptr);
}

// `namedArchives` is written only on success and otherwise left untouched, so a caller must look
// at the result before using it.
Result<LibrarySyncGraph, LibrarySyncFailure> LibrarySyncFolder::read(
    LibrarySyncReadCache *cache, QSet<QString> *namedArchives) const
{
    if (!cache) {
        Pass pass(*this, nullptr);
        auto graph = pass.run();
        if (graph && namedArchives)
            *namedArchives = pass.namedArchives();
        return graph;
    }
    // Held for the whole pass, as Pass reads the cache's tables without locking. Reads that share
    // a cache therefore run one after another.
    const QMutexLocker locker(&cache->m_lock);
    // Makes spellings such as "/music/sync" and "/music/sync/" equal, so that they do not empty
    // the cache in turns.
    const QString standardized = QDir::cleanPath(QFileInfo(m_path).absoluteFilePath());
    // The tables are keyed by bare file name, so entries of one folder must not be offered to
    // another.
    if (cache->m_folder != standardized) {
        cache->m_entries.clear();
        cache->m_verdicts.clear();
        cache->m_pending.clear();
    }
    cache->m_folder = standardized;
    Pass pass(*this, cache);
    auto graph = pass.run();
    if (graph && namedArchives)
        *namedArchives = pass.namedArchives();
    // Called after a failure too; without that, verdicts and the times of pending copies would be
    // lost and a copy would appear new on every read.
    pass.keepIn(*cache, bool(graph));
    return graph;
}

// Writes to a staging file in the same folder, flushes it and then moves it to its name, so
// readers see the whole file or none. A file already at `path` is never replaced: equal bytes
// count as success, which makes repeating an interrupted write possible, and anything else fails.
Status<LibrarySyncFailure> LibrarySyncFolder::writeImmutable(const QByteArray &bytes, const QString &path)
{
    if (linkStatus(path))
        return sameFile(bytes, path);
    const QString folder = QFileInfo(path).absolutePath();
    // Staging names carry no sync extension, so readers never count them.
    const QString staging
        = folder + u'/' + ownStagingPrefix() + QString::number(QRandomGenerator::system()->generate64(), 16);
    const QByteArray stagingName = QFile::encodeName(staging);
    // O_EXCL makes the call fail if the random name is taken, so another writer's staging file is
    // never opened.
    const int descriptor = ::open(stagingName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return fileFailure(FileError::fromErrno(errno, staging));
    qsizetype written = 0;
    // A write may take only part of the bytes or be interrupted by a signal, so it is repeated
    // from where it stopped.
    while (written < bytes.size()) {
        const ssize_t step = ::write(descriptor, bytes.constData() + written, size_t(bytes.size() - written));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0) {
            // Saved at once, since close and unlink may overwrite errno.
            const int error = errno;
            ::close(descriptor);
            ::unlink(stagingName.constData());
            return fileFailure(FileError::fromErrno(error, staging));
        }
        written += step;
    }
    // The content must reach the disk before the name does. Otherwise a power cut could leave the
    // final name on an incomplete file, which this function would then refuse to replace.
    if (::fsync(descriptor) != 0) {
        const int error = errno;
        ::close(descriptor);
        ::unlink(stagingName.constData());
        return fileFailure(FileError::fromErrno(error, staging));
    }
    ::close(descriptor);
    reached(Stage::Staged, path);
    const int error = placeWithoutReplacing(stagingName, QFile::encodeName(path));
    if (error != 0) {
        ::unlink(stagingName.constData());
        // Another file took the name after the check at the top; if its bytes are the same, the
        // aim is reached all the same.
        if (error == EEXIST)
            return sameFile(bytes, path);
        return fileFailure(FileError::fromErrno(error, path));
    }
    reached(Stage::Placed, path);
    // Flushes the directory entry, without which the new name might not outlast a power cut. The
    // file is already in place if this fails, so a second call ends in sameFile.
    if (auto failure = AtomicFile::syncFolder(folder))
        return fileFailure(*failure);
    return std::nullopt;
}

QString LibrarySyncFolder::ownStagingPrefix()
{
    return stagingPrefix + machineMark() + u'-';
}

// A folder that does not exist is passed over, as its listing fails and removeLeftStagingIn
// returns without a report.
void LibrarySyncFolder::removeLeftStaging() const
{
    for (const QString &folder : { m_path, artworkPath(), historyPath() })
        removeLeftStagingIn(folder);
}

// Deletes archives that no marker refers to. `named` has to come from a successful read; a partial
// set would make archives still in use look unneeded. Errors are swallowed, so a file that cannot
// be removed stays for a later run.
void LibrarySyncFolder::removeUnnamedArchives(const QSet<QString> &named, Timestamp now) const
{
    const auto names = listNames(historyPath());
    if (!names)
        return;
    bool removed = false;
    for (const QString &name : *names) {
        if (!name.endsWith(historyExtension))
            continue;
        const QString hash = name.chopped(historyExtension.size());
        if (!isArchiveHash(hash) || named.contains(hash))
            continue;
        const QString path = historyPath() + u'/' + name;
        const auto info = linkStatus(path);
        // The status change time is when the file arrived here, whatever
        // modification time a sync client gave it.
        if (!info || !S_ISREG(info->st_mode)
            || now.secondsSince(Timestamp::fromUnixSeconds(double(info->st_ctime))) < foreignStagingAge)
            continue;
        if (::unlink(QFile::encodeName(path).constData()) == 0)
            removed = true;
    }
    // One flush covers all the removals. Its result is dropped, because an archive that reappears
    // is simply found again.
    if (removed)
        AtomicFile::syncFolder(historyPath());
}

// Validates the revision, then under the lock checks it against the current graph and the space
// left, and writes pictures before the revision file. Publishing the same revision again succeeds
// without writing; the same id with other content is invalid.
Status<LibrarySyncFailure> LibrarySyncFolder::publish(
    const LibrarySyncRevision &revision, bool requiringEmptyFolder, LibrarySyncReadCache *cache) const
{
    // Validation and encoding come before the lock, so an unusable revision fails without keeping
    // other writers waiting.
    auto backup = revision.validatedBackup();
    if (!backup)
        return LibrarySyncFailure(backup.error());
    auto storage = revision.storageRevision();
    if (!storage)
        return LibrarySyncFailure(storage.error());
    const QByteArray encoded = storage->revision.encoded();
    if (encoded.size() > maximumFileBytes)
        return tooLarge();
    const QString destination = m_path + u'/' + Text::uuidString(revision.id) + syncExtension;

    // Held by this local until the function returns, so no other writer that uses the lock can
    // come between the checks and the writes.
    auto lock = LibrarySyncWriteLock::take(m_path);
    if (!lock)
        return fileFailure(lock.error());
    removeLeftStaging();
    if (requiringEmptyFolder) {
        auto names = listNames(m_path);
        if (!names)
            return fileFailure(names.error());
        for (const QString &name : std::as_const(*names)) {
            // The lock file was created just above and another computer's recent staging files may
            // remain, so neither makes the folder count as occupied.
            if (name != u".DS_Store"_s && name != writeLockName && !name.startsWith(stagingPrefix))
                return LibrarySyncFailure(LibrarySyncError::nonemptyDestination);
        }
    }
    // Read under the lock, so it includes whatever the previous holder of the lock published.
    auto graph = read(cache);
    if (!graph)
        return graph.error();
    if (const auto known = graph->revisions().constFind(revision.id); known != graph->revisions().cend()) {
        // Parents and device are compared in their stored form, which is the form the graph's
        // revision was read from.
        if (known->parents != storage->revision.parents || known->device != storage->revision.device
            || known->createdAt != revision.createdAt)
            return LibrarySyncFailure(LibrarySyncError::invalid);
        LibrarySyncRevision::BlobTable blobs;
        auto existing = known->validateStored(blobs);
        if (!existing)
            return LibrarySyncFailure(existing.error());
        // From version 2 on the pictures may be stored apart, so they are put back before the
        // comparison with the complete backup.
        if (known->version >= 2 && known->artwork) {
            existing = known->artwork->restore(*existing, known->artworkFolder, blobs);
            if (!existing)
                return LibrarySyncFailure(existing.error());
        }
        if (!(*existing == *backup))
            return LibrarySyncFailure(LibrarySyncError::invalid);
        return std::nullopt;
    }
    if (graph->revisions().size() >= LibrarySyncGraph::maximumRevisions)
        return LibrarySyncFailure(LibrarySyncError::limit);
    // A revision whose parent is not here yet would leave a gap in the history, so publishing
    // waits for the parent to arrive.
    for (const QUuid &parent : std::as_const(storage->revision.parents)) {
        if (!graph->revisions().contains(parent))
            return LibrarySyncFailure(LibrarySyncError::waiting);
    }
    // Counts only the bytes that will be new. A picture already in place costs nothing but must
    // hold exactly the expected bytes.
    qint64 added = encoded.size();
    for (auto blob = storage->blobs.cbegin(); blob != storage->blobs.cend(); ++blob) {
        if (linkStatus(artworkPath() + u'/' + blob.key() + artExtension)) {
            auto existing = LibrarySyncArtwork::read(blob.key(), artworkPath());
            if (!existing)
                return LibrarySyncFailure(existing.error());
            if (*existing != blob.value())
                return LibrarySyncFailure(LibrarySyncError::invalid);
        } else {
            if (m_maximumHistoryBytes - added < blob.value().size())
                return LibrarySyncFailure(LibrarySyncError::limit);
            added += blob.value().size();
        }
    }
    auto stored = storedBytes();
    if (!stored)
        return stored.error();
    // Both sides are checked before the first write. With a limit of 1,000 and 900 stored, 100 new
    // bytes are accepted and 101 are refused with nothing written.
    if (m_maximumHistoryBytes - *stored < added)
        return LibrarySyncFailure(LibrarySyncError::limit);
    if (!storage->blobs.isEmpty()) {
        if (auto failure = Folder::makePath(artworkPath()))
            return fileFailure(*failure);
        // Pictures go first because readers find a revision by its root file. A stop in between
        // leaves pictures nobody refers to, whereas the other order would leave a revision lacking
        // its pictures.
        for (auto blob = storage->blobs.cbegin(); blob != storage->blobs.cend(); ++blob) {
            if (auto failure = writeImmutable(blob.value(), artworkPath() + u'/' + blob.key() + artExtension))
                return failure;
        }
    }
    return writeImmutable(encoded, destination);
}

// Packs revisions that are old enough and not among the recent ones into one archive with a
// marker, and deletes their files once a fresh read shows them all present with the same heads.
// The result gives the number of revisions and the stored bytes before and after; it is zero and
// unchanged when there is nothing to gain.
Result<LibrarySyncArchiveResult, LibrarySyncFailure> LibrarySyncFolder::archiveHistory(
    qsizetype keepingRecent, double minimumAge, Timestamp now, LibrarySyncReadCache *cache, std::stop_token stop) const
{
    // 64 MiB, the most expanded backup data that one run gathers.
    constexpr qint64 maximumArchiveBackupBytes = 67'108'864;
    const double nowSeconds = now.secondsSinceReferenceDate();
    // The finiteness tests matter because comparisons with NaN are false, so a range check alone
    // would let it through.
    if (keepingRecent < 1 || keepingRecent > LibrarySyncGraph::maximumRevisions || !std::isfinite(minimumAge)
        || minimumAge < 0 || !std::isfinite(nowSeconds))
        return LibrarySyncFailure(LibrarySyncError::invalid);
    auto lock = LibrarySyncWriteLock::take(m_path);
    if (!lock)
        return fileFailure(lock.error());
    removeLeftStaging();
    QSet<QString> namedArchives;
    auto firstGraph = read(cache, &namedArchives);
    if (!firstGraph)
        return firstGraph.error();
    // Comes after a successful read, so the set is complete, and before the count, so the space it
    // frees is not credited to this run.
    removeUnnamedArchives(namedArchives, now);
    auto before = storedBytes();
    if (!before)
        return before.error();
    const LibrarySyncArchiveResult nothing { 0, *before, *before };
    // With more than one head there are branches still to be merged, so the history is left as it
    // is.
    if (firstGraph->heads().size() != 1)
        return nothing;

    QList<LibrarySyncRevision> order = firstGraph->revisions().values();
    // Newest first, with equal times settled by id so that the choice does not depend on the hash
    // table's order.
    std::sort(order.begin(), order.end(), [](const LibrarySyncRevision &a, const LibrarySyncRevision &b) {
        if (a.createdAt != b.createdAt)
            return a.createdAt > b.createdAt;
        return syncIdLess(b.id, a.id);
    });
    // The head is kept expressly, because with clocks that disagree it need not be among the
    // newest by date.
    QSet<QUuid> kept { firstGraph->heads().first().id };
    for (qsizetype i = 0; i < std::min(keepingRecent, order.size()); ++i)
        kept.insert(order[i].id);

    struct Candidate {
        QString path;
        QByteArray data;
        FileStamp stamp;
        LibrarySyncRevision revision;
    };
    QList<Candidate> candidates;
    qint64 total = 0;
    // Goes from the oldest forward and stops once a marker can hold no more revisions; a later run
    // can take the rest.
    for (auto it = order.crbegin(); it != order.crend() && candidates.size() < SyncArchiveMarker::maximumRevisions;
         ++it) {
        // Written as a negated >=, so an age that is not a number also leaves the revision alone.
        if (kept.contains(it->id) || !(nowSeconds - it->createdAt.secondsSinceReferenceDate() >= minimumAge))
            continue;
        const QString path = m_path + u'/' + Text::uuidString(it->id) + syncExtension;
        int error = 0;
        const auto info = linkStatus(path, &error);
        if (!info) {
            // No file of its own means the revision already lives in an archive.
            if (error == ENOENT)
                continue;
            return fileFailure(FileError::fromErrno(error, path));
        }
        if (!S_ISREG(info->st_mode) || info->st_size < 0)
            return LibrarySyncFailure(LibrarySyncError::invalid);
        // Passes over this one and goes on, since a smaller one may still fit: with 60 MiB
        // gathered, 10 MiB is too much but 3 MiB is taken.
        if (info->st_size > maximumArchiveBackupBytes - total)
            continue;
        auto data = BoundedFile::read(path, info->st_size);
        if (!data) {
            if (data.error().kind() == FileError::Kind::TooLarge
                || data.error().kind() == FileError::Kind::NotRegularFile)
                return LibrarySyncFailure(LibrarySyncError::invalid);
            return fileFailure(data.error());
        }
        if (data->size() != info->st_size)
            return LibrarySyncFailure(LibrarySyncError::invalid);
        auto decoded = LibrarySyncRevision::decode(*data);
        if (!decoded)
            return LibrarySyncFailure(decoded.error());
        decoded->artworkFolder = artworkPath();
        decoded->preparedArtwork.reset();
        // The file may have changed since the graph was read, so its content is compared with the
        // revision the graph holds.
        auto same = it->hasSameContent(*decoded);
        if (!same)
            return LibrarySyncFailure(same.error());
        if (!*same)
            return LibrarySyncFailure(LibrarySyncError::invalid);
        // A compressed revision must state a length within bounds and any other must state none,
        // as the archived form depends on that field.
        if (decoded->version == LibrarySyncRevision::compressedVersion
            && (!decoded->expandedBackupBytes || *decoded->expandedBackupBytes < 1
                || *decoded->expandedBackupBytes > LibrarySyncRevision::maximumExpandedBackupBytes))
            return LibrarySyncFailure(LibrarySyncError::invalid);
        if (decoded->version != LibrarySyncRevision::compressedVersion && decoded->expandedBackupBytes)
            return LibrarySyncFailure(LibrarySyncError::invalid);
        // The stated length is trusted for the budget only once the backup expands to it.
        qint64 size = decoded->backup.size();
        if (decoded->expandedBackupBytes) {
            // A stated length beyond the room left is passed over here, before any memory goes
            // into expanding it.
            if (*decoded->expandedBackupBytes > maximumArchiveBackupBytes - total)
                continue;
            auto expanded = decoded->expandedBackup(maximumArchiveBackupBytes - total);
            if (!expanded)
                return LibrarySyncFailure(expanded.error());
            size = expanded->size();
        }
        if (size > maximumArchiveBackupBytes - total)
            continue;
        total += size;
        // The raw bytes and the stamp are kept for the end, when the file to be deleted must still
        // be the one read here.
        candidates.append({ path, std::move(data.value()), FileStamp::fromStat(*info), std::move(decoded.value()) });
    }
    if (candidates.isEmpty())
        return nothing;
    // Puts archive and marker in id order, independent of dates; decodeArchive insists that the
    // two orders agree.
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const Candidate &a, const Candidate &b) { return syncIdLess(a.revision.id, b.revision.id); });
    QList<LibrarySyncRevision> archived;
    QList<QUuid> ids;
    qint64 replacedBytes = 0;
    for (const Candidate &candidate : std::as_const(candidates)) {
        LibrarySyncRevision revision = candidate.revision;
        if (revision.version != LibrarySyncRevision::compressedVersion) {
            auto compressed = SyncHistoryCompression::encode(revision.backup);
            if (!compressed)
                return LibrarySyncFailure(compressed.error());
            // The plain length has to be recorded before the next line replaces the backup with
            // its compressed form.
            revision.expandedBackupBytes = revision.backup.size();
            revision.backup = std::move(compressed.value());
            revision.version = LibrarySyncRevision::compressedVersion;
        }
        // Both fields concern only the working copy on this computer and are cleared before
        // encoding.
        revision.preparedArtwork.reset();
        revision.artworkFolder.reset();
        ids.append(revision.id);
        archived.append(std::move(revision));
        replacedBytes += candidate.data.size();
    }
    const QByteArray archive = SyncHistoryArchive::encode(archived);
    const SyncArchiveMarker marker = SyncArchiveMarker::describing(ids, archive);
    const QByteArray markerBytes = marker.encoded();
    // Archiving must save space outright: 900 bytes of archive and 100 of marker in place of 1,000
    // bytes of files is no gain, so nothing is written.
    if (archive.size() > SyncArchiveMarker::maximumArchiveBytes || archive.size() + markerBytes.size() >= replacedBytes)
        return nothing;
    if (auto error = marker.validate())
        return LibrarySyncFailure(*error);
    const QString archivePath = historyPath() + u'/' + marker.hash + historyExtension;
    const QString markerPath = m_path + u'/' + Text::uuidString(marker.id) + syncExtension;
    // The originals stay until the end, so the limit must hold for old and new files together.
    // Whatever an interrupted run already wrote is part of `before` and is not added again.
    qint64 added = 0;
    if (!linkStatus(archivePath))
        added += archive.size();
    if (!linkStatus(markerPath))
        added += markerBytes.size();
    if (m_maximumHistoryBytes - *before < added)
        return LibrarySyncFailure(LibrarySyncError::limit);
    // The last point at which stopping leaves no new file behind.
    if (stop.stop_requested())
        return fileFailure(FileError::cancelled());
    if (auto failure = Folder::makePath(historyPath()))
        return fileFailure(*failure);
    // The archive goes before the marker, as a marker without its archive makes every reader wait.
    // An archive without a marker is ignored by readers and removed after a day.
    if (auto failure = writeImmutable(archive, archivePath))
        return *failure;
    if (auto failure = writeImmutable(markerBytes, markerPath))
        return *failure;
    // Reads the archive back through the path readers use, before any original is given up.
    auto readBack = readArchive(marker);
    if (!readBack)
        return readBack.error();
    if (*readBack != archive)
        return LibrarySyncFailure(LibrarySyncError::invalid);
    // At this point the originals and the archive are both present, so this read also compares
    // each pair of copies.
    auto secondGraph = read(cache);
    if (!secondGraph)
        return secondGraph.error();
    const auto headSet = [](const LibrarySyncGraph &graph) {
        QSet<QUuid> heads;
        for (const LibrarySyncRevision &head : graph.heads())
            heads.insert(head.id);
        return heads;
    };
    // A different set of heads means the folder changed during the run. All originals stay, next
    // to an archive that holds equal copies.
    if (headSet(*secondGraph) != headSet(*firstGraph))
        return LibrarySyncFailure(LibrarySyncError::unreconciledHistory);
    for (const Candidate &candidate : std::as_const(candidates)) {
        const auto known = secondGraph->revisions().constFind(candidate.revision.id);
        if (known == secondGraph->revisions().cend())
            return LibrarySyncFailure(LibrarySyncError::invalid);
        auto same = known->hasSameContent(candidate.revision);
        if (!same)
            return LibrarySyncFailure(same.error());
        if (!*same)
            return LibrarySyncFailure(LibrarySyncError::invalid);
        // Stopping between two files is allowed: the remaining ones exist twice, and a read merges
        // equal copies.
        if (stop.stop_requested())
            return fileFailure(FileError::cancelled());
        int error = 0;
        if (!linkStatus(candidate.path, &error)) {
            // Someone else has already removed the file, which is the result wanted here.
            if (error == ENOENT)
                continue;
            return fileFailure(FileError::fromErrno(error, candidate.path));
        }
        // Compares the bytes themselves, since the stamp alone does not show that the content is
        // what was archived.
        if (auto failure = sameFile(candidate.data, candidate.path))
            return *failure;
        // A sync client may have put another file in its place since it was
        // read: only the very file that was read and archived goes.
        const auto current = FileStamp::read(candidate.path);
        if (!current || !sameIdentity(*current, candidate.stamp))
            return LibrarySyncFailure(LibrarySyncError::invalid);
        if (::unlink(QFile::encodeName(candidate.path).constData()) != 0)
            return fileFailure(FileError::fromErrno(errno, candidate.path));
        reached(Stage::Removed, candidate.path);
        // Flushed after each removal, so a failure is reported before the next original is
        // deleted.
        if (auto failure = AtomicFile::syncFolder(m_path))
            return fileFailure(*failure);
    }
    // Shows that the folder still forms a valid graph without the originals, and lets the cache
    // drop their entries.
    auto finalGraph = read(cache);
    if (!finalGraph)
        return finalGraph.error();
    auto after = storedBytes();
    if (!after)
        return after.error();
    // The number covers all revisions archived, including those whose files were already gone.
    return LibrarySyncArchiveResult { candidates.size(), *before, *after };
}

// Opens or creates the lock file and waits without a time limit until no one else holds it. flock
// belongs to the opened file, so a second take for the same folder in this process waits too; code
// that holds the lock must not call publish or archiveHistory.
Result<std::unique_ptr<LibrarySyncWriteLock>, FileError> LibrarySyncWriteLock::take(const QString &folder)
{
    const QString path = folder + u'/' + LibrarySyncFolder::writeLockName;
    // O_NOFOLLOW refuses a symbolic link under the lock's name, and O_CLOEXEC keeps a started
    // program from inheriting the descriptor and with it the lock.
    const int descriptor = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0)
        return FileError::fromErrno(errno, path);
    // A signal can interrupt the wait, in which case it is simply taken up again.
    while (::flock(descriptor, LOCK_EX) != 0) {
        if (errno != EINTR) {
            const int error = errno;
            ::close(descriptor);
            return FileError::fromErrno(error, path);
        }
    }
    return std::unique_ptr<LibrarySyncWriteLock>(new LibrarySyncWriteLock(descriptor));
}

// Closing the descriptor releases the lock. The file itself stays, because deleting it would let
// one writer lock the old file while another locks a new one of the same name.
LibrarySyncWriteLock::~LibrarySyncWriteLock()
{
    ::close(m_descriptor);
}

} // namespace sleevebox
