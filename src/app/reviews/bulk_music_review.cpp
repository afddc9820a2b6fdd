/*
 * Works through a review job as a chain of callbacks: start() leads to step(), which picks a
 * pending entry and asks the loader, received() puts the answer into the job, recordEntry() writes
 * it, and the finished write calls step() again until stop(). File work goes through
 * runFileWork(), which runs it on the worker and brings the outcome back to this object's thread.
 * m_saving bars a second operation in the meantime, and m_run lets late answers from an earlier
 * run be recognised and dropped.
 */
#include "app/reviews/bulk_music_review.h"

#include "core/base/clock.h"
#include "core/reviews/bulk_music_store.h"
#include "core/remote/http_transport.h"

#include <QFuture>
#include <QPointer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace sleevebox {

namespace {

using EntryStatus = BulkMusicEntry::Status;

// The platform's cancelled request (the transport's abort) reads the same as a
// cancellation of the loader itself.
bool isInterruption(const RemoteError &error)
{
    return error.isCancelled()
        || (error.loadingError() && error.loadingError()->code == HttpLoadingError::Code::cancelled);
}

} // namespace

BulkMusicReview::BulkMusicReview(const QString &path, const Clock &clock, qint64 limit, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_store(std::make_shared<BulkMusicStore>(path, limit))
    , m_worker(std::make_unique<QThreadPool>())
{
    // One thread makes file operations run in the order they were queued, so two of them never use
    // the store together.
    m_worker->setMaxThreadCount(1);
}

BulkMusicReview::~BulkMusicReview()
{
    m_cancel.cancel();
    m_worker->waitForDone();
}

QList<BulkMusicEntry> BulkMusicReview::ready() const
{
    QList<BulkMusicEntry> entries;
    if (!m_job)
        return entries;
    for (const BulkMusicEntry &entry : m_job->entries) {
        if (entry.status == EntryStatus::ready && !entry.fields.isEmpty())
            entries.append(entry);
    }
    return entries;
}

// Reads 0 while file work runs, because the worker may be changing the store at that time.
qint64 BulkMusicReview::bytesWritten() const { return m_saving ? 0 : m_store->bytesWritten(); }

void BulkMusicReview::runFileWork(FileWork work, std::function<void(const FileStatus &)> after)
{
    m_saving = true;
    Q_EMIT changed();
    auto compactionNeeded = std::make_shared<bool>(m_uncompacted);
    QtConcurrent::run(m_worker.get(),
        [store = m_store, work = std::move(work), compactionNeeded] {
            FileStatus status = work(*store);
            *compactionNeeded = store->needsCompaction();
            return status;
        })
        .then(this, [this, after = std::move(after), compactionNeeded](const FileStatus &status) {
            // Cleared before after() because that callback may queue the next write, as
            // recordEntry() does by way of step(). In that case m_saving is already true again
            // when changed is emitted.
            m_saving = false;
            m_uncompacted = *compactionNeeded;
            after(status);
            Q_EMIT changed();
        });
}

void BulkMusicReview::setError(const QString &lead, const FileError &error)
{
    m_error = lead + error.message();
}

bool BulkMusicReview::restore(Done done)
{
    if (m_loaded || m_saving)
        return false;
    // A load yields a value or an error, which FileStatus cannot carry, so it travels in this
    // shared holder and the work itself reports success.
    auto read = std::make_shared<FileResult<std::optional<BulkMusicJob>>>(std::optional<BulkMusicJob>());
    runFileWork(
        [read](BulkMusicStore &store) {
            *read = store.load();
            return FileStatus();
        },
        [this, read, done](const FileStatus &) {
            if (read->ok())
                m_job = std::move(read->value());
            else
                setError(tr("The saved music review could not be read. Your collection is unchanged. "),
                    read->error());
            // Set after a failed read too. The error then keeps prepare() and start() from running
            // until discard() succeeds, so an unreadable file is not overwritten by a new job.
            m_loaded = true;
            if (done)
                done();
        });
    return true;
}

std::function<void(const FileStatus &)> BulkMusicReview::afterCheckpoint(Done done)
{
    return [this, done = std::move(done)](const FileStatus &status) {
        // A filled status holds the error and an empty one means success, which also clears an
        // earlier failure and lets start() run again.
        if (status)
            setError(tr("The review checkpoint could not be saved. Retry Save before continuing. "), *status);
        else
            m_error.reset();
        if (done)
            done();
    };
}

void BulkMusicReview::checkpoint(Done done)
{
    if (!m_job) {
        if (done)
            done();
        return;
    }
    runFileWork([job = *m_job](BulkMusicStore &store) { return store.save(job); }, afterCheckpoint(std::move(done)));
}

bool BulkMusicReview::prepare(const QList<RecordItem> &records, const QString &scope, Done done)
{
    if (!m_loaded || m_job || m_error || m_saving || m_running)
        return false;
    m_job = BulkMusicJob::prepared(records, scope, Timestamp::now(m_clock));
    checkpoint(std::move(done));
    return true;
}

bool BulkMusicReview::discard(Done done)
{
    if (m_running || m_saving)
        return false;
    runFileWork([](BulkMusicStore &store) { return store.discard(); },
        [this, done](const FileStatus &status) {
            if (status) {
                setError(tr("The saved review could not be removed. "), *status);
            } else {
                // The job is let go once the file is removed, so a failed removal leaves the
                // review as it was.
                m_job.reset();
                m_error.reset();
                m_cache.clear();
            }
            if (done)
                done();
        });
    return true;
}

bool BulkMusicReview::setField(MusicMetadataField field, bool enabled, const QUuid &id, Done done)
{
    if (m_running || m_saving || !m_job)
        return false;
    const qsizetype index = m_job->indexOf(id);
    if (index < 0 || !m_job->entries.at(index).availableFields().contains(field))
        return false;
    BulkMusicEntry &entry = m_job->entries[index];
    if (enabled)
        entry.fields.insert(field);
    else
        entry.fields.remove(field);
    runFileWork([job = *m_job, index](BulkMusicStore &store) { return store.record(job, index); },
        afterCheckpoint(std::move(done)));
    return true;
}

bool BulkMusicReview::retryFailed(Done done)
{
    if (m_running || m_saving || !m_job)
        return false;
    for (BulkMusicEntry &entry : m_job->entries) {
        if (entry.status == EntryStatus::failed) {
            entry.status = EntryStatus::pending;
            entry.message.clear();
        }
    }
    checkpoint(std::move(done));
    return true;
}

bool BulkMusicReview::markApplied(const QSet<QUuid> &ids, Done done)
{
    if (m_running || m_saving || !m_job)
        return false;
    for (BulkMusicEntry &entry : m_job->entries) {
        if (ids.contains(entry.id))
            entry.status = EntryStatus::applied;
    }
    checkpoint(std::move(done));
    return true;
}

bool BulkMusicReview::retryCheckpoint(Done done)
{
    if (m_running || m_saving)
        return false;
    checkpoint(std::move(done));
    return true;
}

bool BulkMusicReview::start(Loader load)
{
    // pending() is 0 without a job, so the loop below can use m_job.
    if (m_running || m_saving || m_error || pending() == 0)
        return false;
    m_running = true;
    m_pauseRequested = false;
    // pause() may have cancelled the old object, which would stop the new run at its first step.
    m_cancel = Cancellation();
    m_load = std::move(load);
    const quint64 run = ++m_run;
    // Previews fetched earlier, in this process or before a restart, cost no request.
    m_cache.clear();
    for (const BulkMusicEntry &entry : m_job->entries) {
        // Copies with the same source key share one result: if three pending ones have the same
        // key, the first costs a request and step() serves the other two from the cache.
        if (const auto key = entry.sourceKey(); key && entry.preview)
            m_cache.insert(*key, *entry.preview);
    }
    Q_EMIT changed();
    // Earlier journal results are written into the whole file first; if that fails the run ends
    // before any request is made.
    if (!m_uncompacted) {
        step();
        return true;
    }
    checkpoint([this, run] {
        if (run != m_run)
            return;
        if (m_error)
            stop();
        else
            step();
    });
    return true;
}

void BulkMusicReview::pause()
{
    m_pauseRequested = true;
    m_cancel.cancel();
    // With no run active, nothing else would now move the journal results into the file; during a
    // run that is left to stop().
    if (!m_running && !m_saving && m_uncompacted && !m_error)
        checkpoint({});
}

void BulkMusicReview::step()
{
    if (!m_running)
        return;
    if (m_pauseRequested || m_cancel.isCancelled() || !m_job)
        return stop();
    // Searching from the front works since handled entries are no longer pending, so the loop
    // resumes at the first one left after a pause or restart.
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_job->entries.size(); ++i) {
        if (m_job->entries.at(i).status == EntryStatus::pending) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return stop();
    const BulkMusicEntry &entry = m_job->entries.at(index);
    const quint64 run = m_run;
    if (const auto key = entry.sourceKey(); key && m_cache.contains(*key))
        return received(run, index, m_cache.value(*key));
    // This counts as a failed lookup and so ends the run, like an error from the loader.
    if (!entry.source)
        return received(run, index, RemoteError::invalidData(tr("This copy has no linked edition.")));
    // The loader may answer after this object is destroyed. The run number and index are kept in
    // place of the entry reference, which would dangle if the job were replaced.
    QPointer<BulkMusicReview> self(this);
    m_load(entry.lookupRecord(Timestamp::now(m_clock)), *entry.source, m_cancel,
        [self, run, index](RemoteResult<MusicMetadata> result) {
            if (self)
                self->received(run, index, std::move(result));
        });
}

void BulkMusicReview::received(quint64 run, qsizetype index, RemoteResult<MusicMetadata> result)
{
    if (run != m_run || !m_running)
        return;
    if (!m_job || index >= m_job->entries.size())
        return stop();
    // A pause or cancelled run drops whatever came back; the entry stays waiting.
    if (m_pauseRequested || m_cancel.isCancelled())
        return stop();
    BulkMusicEntry &entry = m_job->entries[index];
    QString failure;
    if (result.ok()) {
        // receive() returns something only when it refuses the data, so a result is cached after
        // an entry has accepted it.
        if (!entry.receive(result.value())) {
            if (const auto key = entry.sourceKey())
                m_cache.insert(*key, result.value());
            return recordEntry(index);
        }
        failure = tr("The fetched music data is not this copy's linked edition or breaks a limit.");
    } else {
        failure = isInterruption(result.error()) ? tr("Lookup interrupted. Retry when ready.")
                                                 : result.error().message();
    }
    entry.status = EntryStatus::failed;
    entry.message = failure;
    // The first failed lookup ends the run once its result is kept.
    m_pauseRequested = true;
    // With A ready, B just failed and C pending, B is recorded with its message, then step() sees
    // the pause flag and stops; C stays pending for the next start().
    recordEntry(index);
}

void BulkMusicReview::recordEntry(qsizetype index)
{
    const quint64 run = m_run;
    runFileWork([job = *m_job, index](BulkMusicStore &store) { return store.record(job, index); },
        [this, run](const FileStatus &status) {
            if (status)
                afterCheckpoint({})(status);
            if (run != m_run)
                return;
            // A result that could not be stored ends the run, so no further lookups pile up
            // unsaved.
            if (m_error)
                return stop();
            step();
        });
}

void BulkMusicReview::stop()
{
    m_running = false;
    // Frees whatever the loader captured. m_running is already false when the signal goes out, so
    // a listener sees the run as ended.
    m_load = {};
    Q_EMIT changed();
    // A paused or ended run leaves its results in the file itself, not only in
    // the journal; a run stopped before any result writes nothing.
    if (m_pauseRequested && m_uncompacted && !m_saving && !m_error)
        checkpoint({});
}

} // namespace sleevebox
