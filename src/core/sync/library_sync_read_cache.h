#pragma once

#include "core/sync/library_sync_revision.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

namespace sleevebox {

class LibrarySyncFolder;

// The validated revisions of the sync files that did not change since the last
// read, within a byte budget, so an unchanged file costs one read and one hash.
// One per folder-sync controller; its lock is held for a whole read, so reads
// sharing it run one at a time and reset() waits for a read in progress.
class LibrarySyncReadCache {
public:
    static constexpr qint64 maximumBudget = 67'108'864;

    // The budget clamped into 0...64 MiB.
    explicit LibrarySyncReadCache(qint64 maximumRetainedBytes);
    LibrarySyncReadCache(const LibrarySyncReadCache &) = delete;
    LibrarySyncReadCache &operator=(const LibrarySyncReadCache &) = delete;

    // Forgets the folder and every entry.
    void reset();

    qint64 maximumRetainedBytes() const { return m_maximumRetainedBytes; }
    // The names of the files kept, sorted.
    QStringList retainedFiles() const;

private:
    friend class LibrarySyncFolder;

    struct Entry {
        QByteArray digest; // of the file's bytes and, for a marker, its archive's
        QList<LibrarySyncRevision> revisions;
        qint64 encodedBytes = 0;
    };
    using Entries = QHash<QString, Entry>;

    mutable QMutex m_lock;
    std::optional<QString> m_folder;
    Entries m_entries;
    const qint64 m_maximumRetainedBytes;
};

} // namespace sleevebox
