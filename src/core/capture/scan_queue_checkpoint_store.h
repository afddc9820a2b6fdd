#pragma once

#include "core/capture/queued_scan.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace sleevebox {

// Reads the queue file and replaces it only while it still holds exactly the
// bytes this store last read or wrote, so two windows or processes on the same
// library never overwrite each other's queue. Used on one thread.
class ScanQueueCheckpointStore {
public:
    static constexpr qint64 limit = 33'554'432; // 32 MiB, for reads and writes alike

    explicit ScanQueueCheckpointStore(QString path);

    const QString &path() const { return m_path; }
    bool loaded() const { return m_loaded; }
    const std::optional<QByteArray> &baseline() const { return m_baseline; }

    // No file gives an empty queue. A failure changes nothing of the store.
    Result<ScanQueueCheckpoint, ScanQueueError> load();
    Status<ScanQueueError> save(const ScanQueueCheckpoint &checkpoint);

    // "<library file>.scan-queue.json" beside the library file.
    static QString pathForLibrary(const QString &libraryPath);

private:
    Result<std::optional<QByteArray>, ScanQueueError> read() const;

    QString m_path;
    std::optional<QByteArray> m_baseline;
    bool m_loaded = false;
};

} // namespace sleevebox
