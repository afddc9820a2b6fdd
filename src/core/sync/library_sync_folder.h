#pragma once

#include "core/base/result.h"
#include "core/sync/library_sync_failure.h"
#include "core/sync/library_sync_graph.h"
#include "core/sync/library_sync_read_cache.h"
#include "core/sync/library_sync_revision.h"
#include "core/sync/sync_history_archive.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <memory>
#include <stop_token>

namespace sleevebox {

// The shared sync folder every engine operation runs on. Its files are
// immutable and named after their identity: "<UUID>.sleeveboxsync" revisions
// and archive markers in the root, "History/<hash>.sleeveboxhistory" archives,
// "Artwork/<hash>.sleeveboxart" blobs. Writers on this computer take an
// exclusive lock on ".sleevebox-sync-write" for their whole work; no write
// ever replaces a file, which is what protects the files of other computers.
//
// File-sync clients have no placeholders here; the temporary and conflict
// copies they leave (a leading ".", ".tmp", a name with "conflict") of a sync
// file count as that file still arriving. A read through a cache waits for
// such a copy only while it changes: one unchanged for the cache's patience is
// left aside, and a wait longer than that names the file.
// What one archiving run did: how many revision files went into the new
// archive, and the stored size before and after.
struct LibrarySyncArchiveResult {
    qsizetype archivedCount = 0;
    qint64 bytesBefore = 0;
    qint64 bytesAfter = 0;

    friend bool operator==(const LibrarySyncArchiveResult &, const LibrarySyncArchiveResult &) = default;
};

class LibrarySyncFolder {
public:
    static constexpr qint64 maximumHistoryLimit = 536'870'912;
    static constexpr qint64 maximumFileBytes = 536'870'912;
    static constexpr qsizetype maximumSyncFiles = 200'000;
    static constexpr qint64 maximumArchiveExpandedBytes = 67'108'864;
    // Validating a revision holds about five times its expanded backup (the
    // bytes, the payload, its tree and the document).
    static constexpr qint64 expansionCost = 5;
    static inline const QString writeLockName = QStringLiteral(".sleevebox-sync-write");

    // A limit above 512 MiB is lowered to it; zero or less makes every
    // measurement fail with `limit`. `memoryBudget` is what a read may hold
    // (by default the recovery budget: a quarter of the memory this process
    // may use, at most 8 GiB).
    LibrarySyncFolder(QString path, qint64 maximumHistoryBytes, std::optional<qint64> memoryBudget = std::nullopt);

    const QString &path() const { return m_path; }
    qint64 maximumHistoryBytes() const { return m_maximumHistoryBytes; }
    // What one revision's compressed backup may claim to expand to, checked
    // before anything is expanded: 512 MiB or the share of the memory budget
    // its validation needs, whichever is less.
    qint64 maximumRevisionExpandedBytes() const;

    // The bytes the counted files (and their pending copies) occupy.
    Result<qint64, LibrarySyncFailure> storedBytes() const;
    // Every file read, checked and validated into one graph; one bad file fails
    // the whole read, and a failure of one root file names it. Unchanged files
    // are taken from `cache`, and a file that failed on its own bytes fails
    // again from it until the file changes.
    Result<LibrarySyncGraph, LibrarySyncFailure> read(LibrarySyncReadCache *cache = nullptr) const;
    // The archive's bytes, proven to be the one the marker names.
    Result<QByteArray, LibrarySyncFailure> readArchive(const SyncArchiveMarker &marker) const;

    // Adds the revision and its blobs, blobs first; the same revision again
    // changes nothing, another under its id is `invalid`.
    Status<LibrarySyncFailure> publish(
        const LibrarySyncRevision &revision, bool requiringEmptyFolder, LibrarySyncReadCache *cache = nullptr) const;

    // Packs up to 100 old revision files (not the single head, not among the
    // newest `keepingRecent`, at least `minimumAge` seconds old at `now`) into
    // one archive with its marker, proves both by reading them back, then
    // deletes each archived file only while it is the very file that was read.
    // Nothing is packed while the history has more than one head. First it
    // removes the archives a writer stopped before their marker left: named
    // as archives are, no marker naming them, a day old at `now` (another
    // computer's marker may arrive after its archive) and taken under the
    // write lock, so no writer here holds one.
    Result<LibrarySyncArchiveResult, LibrarySyncFailure> archiveHistory(qsizetype keepingRecent, double minimumAge,
        Timestamp now, LibrarySyncReadCache *cache = nullptr, std::stop_token stop = {}) const;

    // Moments of a write or deletion at which crash tests stop the process.
    enum class Stage {
        Staged, // the new file's bytes are synced under their staging name
        Placed, // the file has its name, the folder is not yet synced
        Removed, // an archived revision file was deleted
    };
    using StageHook = void (*)(Stage stage, const QString &path);
    static void setStageHook(StageHook hook);

    // Writes a file that is never replaced: an existing file with the same
    // bytes counts as written, with other bytes it is `invalid`. The file and
    // its folder are synced before this returns.
    static Status<LibrarySyncFailure> writeImmutable(const QByteArray &bytes, const QString &path);
    // How this computer's staging files begin (".sleevebox-staging-<mark>-").
    // Publishing and archiving remove its own left ones at once and another
    // computer's once they are a day old.
    static QString ownStagingPrefix();

    QString artworkPath() const;
    QString historyPath() const;

private:
    class Pass;

    // Staging files of writers that crashed; needs the write lock.
    void removeLeftStaging() const;
    // Archives no marker of `named` names; needs the write lock.
    void removeUnnamedArchives(const QSet<QString> &named, Timestamp now) const;
    Result<LibrarySyncGraph, LibrarySyncFailure> read(LibrarySyncReadCache *cache, QSet<QString> *namedArchives) const;

    QString m_path;
    qint64 m_maximumHistoryBytes;
    qint64 m_memoryBudget;
};

// An exclusive lock on a folder's ".sleevebox-sync-write", held while it lives.
class LibrarySyncWriteLock {
public:
    static Result<std::unique_ptr<LibrarySyncWriteLock>, FileError> take(const QString &folder);
    ~LibrarySyncWriteLock();
    LibrarySyncWriteLock(const LibrarySyncWriteLock &) = delete;
    LibrarySyncWriteLock &operator=(const LibrarySyncWriteLock &) = delete;

private:
    explicit LibrarySyncWriteLock(int descriptor)
        : m_descriptor(descriptor)
    { }
    int m_descriptor;
};

} // namespace sleevebox
