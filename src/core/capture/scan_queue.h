#pragma once

#include "core/capture/queued_scan.h"
#include "core/capture/scan_queue_checkpoint_store.h"
#include "core/remote/cancellation.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace sleevebox {

class ScanQueueHost;

// The persistent scan queue of one library: captured barcodes, their lookup
// state and the user's decisions, written to the queue file after every change,
// with a background worker that looks entries up and saves them through the
// host one at a time. Lives on the main thread; the file is read and written
// on a serial worker of its own, so a capture never waits for the disk. Writes
// asked for while one runs are joined into the next (the newest entries win),
// and what follows a write (signalling a capture, starting the worker) waits
// for the write that holds its change.
class ScanQueue : public QObject {
    Q_OBJECT

public:
    enum class Member {
        entries, loaded, persistenceError, isWorking, paused, revision, savedRevision, completedReviewID
    };
    Q_ENUM(Member)

    static const QString interruptedSaveMessage;
    static const QString retriedSaveMessage;
    static const QString ownedMatchMessage;

    ScanQueue(const QString &path, ScanQueueHost *host, QObject *parent = nullptr);
    ~ScanQueue() override;

    // The host is gone (the app model is being torn down): the worker stops.
    void detachHost();

    const QList<QueuedScan> &entries() const { return m_entries; }
    bool loaded() const { return m_loaded; }
    const std::optional<QString> &persistenceError() const { return m_persistenceError; }
    bool isWorking() const { return m_isWorking; }
    bool paused() const { return m_paused; }
    void setPaused(bool paused);
    qint64 revision() const { return m_revision; }
    qint64 savedRevision() const { return m_savedRevision; }
    bool hasUnsavedChanges() const { return m_revision != m_savedRevision; }
    const std::optional<QUuid> &completedReviewID() const { return m_completedReviewID; }
    bool canCapture() const;
    // Loaded, and writing either works or failed only because the queue grew
    // past the file's limit, which clearing completed scans may cure.
    bool canClearCompleted() const;
    const QString &path() const { return m_path; }
    // The file is being read or a write is running or waiting.
    bool hasPendingFileWork() const { return m_loading || m_writing || m_nextWrite.has_value(); }

    void load();
    bool capture(const QString &text);
    void approve(const QUuid &id, const std::optional<QString> &candidateID, const std::optional<QUuid> &copyID,
        bool manual);
    void retryLookup(const QUuid &id);
    void useCurrentDestination(const QUuid &id);
    void skip(const QUuid &id);
    std::optional<QUuid> nextReviewID(const QUuid &after) const;
    void clearCompleted();
    void retryPersistence();
    void discardUnsavedChanges();

    // The first normalised barcode of scanner text, or none when the text is
    // not plain ASCII digits and blanks of an accepted length.
    static std::optional<QString> acceptedBarcode(const QString &text);

Q_SIGNALS:
    void changed(sleevebox::ScanQueue::Member member);

private:
    void announce(Member member) { Q_EMIT changed(member); }
    void setEntries(QList<QueuedScan> entries);
    void setEntry(qsizetype index, const QueuedScan &entry);
    void setLoaded(bool loaded);
    void setPersistenceError(const std::optional<ScanQueueError> &error);
    void setIsWorking(bool working);
    void setRevision(qint64 revision);
    void setSavedRevision(qint64 revision);
    void setCompletedReviewID(const std::optional<QUuid> &id);

    // revision += 1, then write; `then` learns whether the write holding this
    // change succeeded.
    using AfterWrite = std::function<void(bool written)>;
    void change(AfterWrite then = {});
    void persist(AfterWrite then = {});
    void startWrite();
    void writeFinished(qint64 revision, const std::optional<ScanQueueError> &failure);
    void loadFinished(Result<ScanQueueCheckpoint, ScanQueueError> checkpoint);
    void retryWhenIdle();
    template <class Work> void onStore(Work work);
    std::optional<qsizetype> indexOf(const QUuid &id) const;
    std::optional<qsizetype> editableIndex(const QUuid &id) const;
    void repairInterrupted(bool afterRetry);

    void startWorker();
    void scheduleWorkerStep();
    void workerStep();
    void lookupStep(const QUuid &id);
    void lookUp(const QUuid &id, const QString &barcode);
    void saveStep(const QUuid &id);
    void save(const QueuedScan &picked);
    void stopWorker();

    ScanQueueHost *m_host = nullptr;
    QString m_path;
    // Touched only by jobs on m_io, one at a time.
    std::shared_ptr<ScanQueueCheckpointStore> m_store;
    std::unique_ptr<QThreadPool> m_io;
    bool m_writing = false;
    // The newest entries not yet handed to the worker, with their revision.
    std::optional<std::pair<qint64, QList<QueuedScan>>> m_nextWrite;
    QList<std::pair<qint64, AfterWrite>> m_afterWrite;
    QList<QueuedScan> m_entries;
    bool m_loaded = false;
    bool m_loading = false;
    std::optional<QString> m_persistenceError;
    std::optional<ScanQueueError::Kind> m_persistenceErrorKind;
    bool m_isWorking = false;
    bool m_paused = false;
    qint64 m_revision = 0;
    qint64 m_savedRevision = 0;
    std::optional<QUuid> m_completedReviewID;
    bool m_workerRunning = false;
    bool m_retryAfterWorker = false;
    Cancellation m_workerCancel;
};

} // namespace sleevebox
