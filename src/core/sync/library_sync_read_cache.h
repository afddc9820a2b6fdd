#pragma once

#include "core/base/clock.h"
#include "core/store/file_stamp.h"
#include "core/sync/library_sync_failure.h"
#include "core/sync/library_sync_revision.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace sleevebox {

class LibrarySyncFolder;

// The validated revisions of the sync files that did not change since the last
// read, within a byte budget, so an unchanged file costs one read and one hash;
// the verdict on a file that failed on its own content, kept until the file
// changes, so a damaged or oversized file is not decoded again each pass; and
// when each copy a sync client is still bringing in was first seen and last
// changed. One per folder-sync controller; its lock is held for a whole read,
// so reads sharing it run one at a time and reset() waits for a read in progress.
class LibrarySyncReadCache {
public:
    static constexpr qint64 maximumBudget = 67'108'864;
    // How long a root file that is not a revision's own name (a sync client's
    // temporary or conflict copy, a placeholder) is waited for: one unchanged
    // for this long is left aside, and a wait longer than this names the file.
    static constexpr std::chrono::minutes pendingPatience { 10 };

    // The budget clamped into 0...64 MiB; `clock` times the pending copies.
    explicit LibrarySyncReadCache(qint64 maximumRetainedBytes, const Clock &clock = SystemClock::instance());
    LibrarySyncReadCache(const LibrarySyncReadCache &) = delete;
    LibrarySyncReadCache &operator=(const LibrarySyncReadCache &) = delete;

    // Forgets the folder and every entry.
    void reset();

    qint64 maximumRetainedBytes() const { return m_maximumRetainedBytes; }
    // The names of the files kept, sorted.
    QStringList retainedFiles() const;
    // The names of the files whose failure is kept, sorted.
    QStringList failedFiles() const;

private:
    friend class LibrarySyncFolder;

    struct Entry {
        QByteArray digest; // of the file's bytes and, for a marker, its archive's
        QList<LibrarySyncRevision> revisions;
        qint64 encodedBytes = 0;
        QString archiveHash; // the archive a marker names
    };
    using Entries = QHash<QString, Entry>;
    struct Verdict {
        FileStamp stamp;
        std::optional<LibrarySyncFailure> failure;
    };
    using Verdicts = QHash<QString, Verdict>;
    struct Pending {
        FileStamp stamp;
        std::chrono::milliseconds firstSeen {};
        std::chrono::milliseconds changedAt {};
    };
    using PendingFiles = QHash<QString, Pending>;

    mutable QMutex m_lock;
    std::optional<QString> m_folder;
    Entries m_entries;
    Verdicts m_verdicts;
    PendingFiles m_pending;
    const qint64 m_maximumRetainedBytes;
    const Clock &m_clock;
};

} // namespace sleevebox
