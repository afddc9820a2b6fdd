#pragma once

#include "core/remote/cancellation.h"
#include "core/remote/remote_error.h"
#include "core/reviews/bulk_music_job.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace sleevebox {

class BulkMusicStore;
class Clock;

// The resumable bulk music review: prepares a job from chosen copies, fetches
// the music data of each copy's linked edition one copy at a time, keeps the
// user's field choices, and keeps every result in "MusicReview.json" (a journal
// line per result, the file rewritten whole on start, pause and now and then)
// so a pause, a closed window or a quit loses at most the request in flight.
// Never changes the library. Lives on the main thread; file work runs on a
// worker of its own, one operation at a time.
class BulkMusicReview : public QObject {
    Q_OBJECT

public:
    using Loader = std::function<void(
        const RecordItem &record, LookupSource source, const Cancellation &cancel, RemoteCallback<MusicMetadata> done)>;
    using Done = std::function<void()>;

    BulkMusicReview(const QString &path, const Clock &clock, qint64 limit = BulkMusicJob::byteLimit,
        QObject *parent = nullptr);
    ~BulkMusicReview() override;

    const std::optional<BulkMusicJob> &job() const { return m_job; }
    bool running() const { return m_running; }
    bool saving() const { return m_saving; }
    bool loaded() const { return m_loaded; }
    const std::optional<QString> &error() const { return m_error; }

    qsizetype completed() const { return m_job ? m_job->completed() : 0; }
    qsizetype pending() const { return m_job ? m_job->pending() : 0; }
    // Ready entries with at least one chosen field, in job order.
    QList<BulkMusicEntry> ready() const;

    // Each operation refuses (returns false, changes nothing, `done` not
    // called) in the states its rule names; otherwise `done` runs once the file
    // work has finished.
    bool restore(Done done = {});
    bool prepare(const QList<RecordItem> &records, const QString &scope, Done done = {});
    bool discard(Done done = {});
    bool setField(MusicMetadataField field, bool enabled, const QUuid &id, Done done = {});
    bool retryFailed(Done done = {});
    bool markApplied(const QSet<QUuid> &ids, Done done = {});
    bool retryCheckpoint(Done done = {});
    // Starts a run and returns at once.
    bool start(Loader load);
    // Ends the run at its next check and cancels the request in flight; the
    // results so far go into the file whole.
    void pause();

    // Bytes the store wrote since this runner was made (for measurements).
    qint64 bytesWritten() const;

Q_SIGNALS:
    void changed();

private:
    using FileWork = std::function<FileStatus(BulkMusicStore &store)>;
    // Runs `work` on the store's worker with `saving` set; `after` gets the
    // outcome on the main thread.
    void runFileWork(FileWork work, std::function<void(const FileStatus &)> after);
    void checkpoint(Done done);
    // Sets or clears the checkpoint error, then runs `done`.
    std::function<void(const FileStatus &)> afterCheckpoint(Done done);
    void recordEntry(qsizetype index);
    void step();
    void received(quint64 run, qsizetype index, RemoteResult<MusicMetadata> result);
    void stop();
    void setError(const QString &lead, const FileError &error);

    const Clock &m_clock;
    std::shared_ptr<BulkMusicStore> m_store;
    std::unique_ptr<QThreadPool> m_worker;
    std::optional<BulkMusicJob> m_job;
    bool m_running = false;
    bool m_saving = false;
    bool m_loaded = false;
    std::optional<QString> m_error;
    bool m_pauseRequested = false;
    // Results recorded in the journal since the file was last written whole.
    bool m_uncompacted = false;
    Loader m_load;
    Cancellation m_cancel;
    quint64 m_run = 0;
    QHash<QString, MusicMetadata> m_cache;
};

} // namespace sleevebox
