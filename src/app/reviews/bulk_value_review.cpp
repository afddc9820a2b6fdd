/*
 * Runs a saved value review, looking up one entry at a time. prepare() builds the job and start()
 * queues the first step(), which hands the first pending entry to the loader; finish() records the
 * answer and queues the next step, until nothing is pending, a lookup or save fails, or pause() is
 * called. Each run has its own Run object, and answers belonging to any other run are ignored.
 * Single results go through the store's record(), while checkpoint() saves the whole job. A
 * standing error blocks prepare(), start() and retryUnavailable().
 */
#include "app/reviews/bulk_value_review.h"

#include "core/base/clock.h"
#include "core/values/timestamp.h"

#include <QPointer>

namespace sleevebox {

namespace {

// Each prefix ends in a space because setError() appends the description directly.
const QString readFailure = QStringLiteral("The saved value review could not be read. Your collection is unchanged. ");
const QString saveFailure = QStringLiteral("The value review could not be saved. Retry Save before continuing. ");
const QString removeFailure = QStringLiteral("The saved value review could not be removed. ");

// Names the outcomes that retryUnavailable() puts back to pending. An entry with status changed is
// not among them and keeps its result.
bool isUnavailable(BulkValueEntry::Status status)
{
    using S = BulkValueEntry::Status;
    return status == S::failed || status == S::noPrice || status == S::noRelease || status == S::ambiguous;
}

} // namespace

// Shared by the review and its pending callbacks, so the cancel flag and loader live as long as
// one of them needs them. Its address also serves as the identity of the run.
struct BulkValueReview::Run {
    Cancellation cancel;
    Loader load;
};

BulkValueReview::BulkValueReview(const QString &path, const Clock &clock, QObject *parent, qint64 limit)
    : QObject(parent)
    , m_clock(clock)
    , m_store(path, limit)
{ }

// Only signals the loader to stop; callbacks that still arrive find their QPointer empty.
BulkValueReview::~BulkValueReview()
{
    if (m_run)
        m_run->cancel.cancel();
}

// Counts every entry that is no longer pending, failures included: 10 entries with 3 pending give
// 7.
int BulkValueReview::completed() const
{
    return m_job ? int(m_job->entries.size()) - pending() : 0;
}

int BulkValueReview::pending() const
{
    if (!m_job)
        return 0;
    return int(std::count_if(m_job->entries.cbegin(), m_job->entries.cend(),
                             [](const BulkValueEntry &e) { return e.status == BulkValueEntry::Status::pending; }));
}

QList<BulkValueEntry> BulkValueReview::ready() const
{
    QList<BulkValueEntry> entries;
    if (!m_job)
        return entries;
    for (const BulkValueEntry &entry : m_job->entries) {
        if (entry.status == BulkValueEntry::Status::ready && entry.selected)
            entries.append(entry);
    }
    return entries;
}

bool BulkValueReview::canRetry() const
{
    return m_job
        && std::any_of(m_job->entries.cbegin(), m_job->entries.cend(),
                       [](const BulkValueEntry &e) { return isUnavailable(e.status); });
}

// Stays true after retryUnavailable(), which resets status and message but leaves attemptedAt.
bool BulkValueReview::anyAttempted() const
{
    return m_job
        && std::any_of(m_job->entries.cbegin(), m_job->entries.cend(),
                       [](const BulkValueEntry &e) { return e.attemptedAt.has_value(); });
}

void BulkValueReview::setError(const QString &prefix, const QString &description)
{
    m_error = prefix + description;
}

// Works once: m_loaded is set even when reading fails. The error then blocks prepare(), so the
// unreadable review is not overwritten; with no job to save, only a successful discard() clears
// it.
void BulkValueReview::restore()
{
    if (m_loaded || m_saving)
        return;
    m_saving = true;
    const auto loaded = m_store.load(Timestamp::now(m_clock));
    if (loaded) {
        if (loaded.value()) {
            m_job = loaded.value()->job;
            if (const int returned = loaded.value()->returnedValues)
                m_notice = QString::number(returned)
                    + QStringLiteral(" fetched values were dated after this computer's clock and wait to be "
                                     "fetched again.");
        }
    } else {
        setError(readFailure, loaded.error().message());
    }
    m_saving = false;
    m_loaded = true;
    Q_EMIT changed();
}

// Saves the whole job and sets or clears m_error accordingly. It does not emit changed, which is
// left to the callers, and without a job it reports success and leaves the error as it is.
bool BulkValueReview::checkpoint()
{
    if (!m_job)
        return true;
    m_saving = true;
    const auto failed = m_store.save(*m_job, Timestamp::now(m_clock));
    if (failed)
        setError(saveFailure, failed->message());
    else
        m_error.reset();
    m_saving = false;
    return !failed;
}

void BulkValueReview::prepare(const QList<RecordItem> &records, const QString &scope)
{
    if (!m_loaded || m_job || m_error || m_saving || m_running)
        return;
    m_job = BulkValueJob::make(records, scope, Timestamp::now(m_clock));
    m_notice.clear();
    // If this save fails, the job stays in memory with the error set, and retryCheckpoint() can
    // try again.
    checkpoint();
    Q_EMIT changed();
}

bool BulkValueReview::start(Loader load)
{
    if (!m_loaded || m_running || m_saving || m_error || pending() == 0)
        return false;
    // Results journalled by an earlier run are taken into the job file first.
    if (!checkpoint()) {
        Q_EMIT changed();
        return false;
    }
    m_running = true;
    m_run = std::make_shared<Run>(Run {Cancellation(), std::move(load)});
    QPointer<BulkValueReview> self(this);
    const std::shared_ptr<Run> run = m_run;
    // The first step is queued, so start() returns before the loader is called.
    QMetaObject::invokeMethod(this, [self, run] {
        if (self)
            self->step(run);
    }, Qt::QueuedConnection);
    Q_EMIT changed();
    return true;
}

// Keeps no position of its own: each call searches for the first pending entry, so entries put
// back to pending are found again wherever they are.
void BulkValueReview::step(const std::shared_ptr<Run> &run)
{
    // A step queued before a pause may arrive after a new start(); it then carries the old Run and
    // must not drive the new one.
    if (run != m_run)
        return;
    if (run->cancel.isCancelled() || !m_job) {
        stop();
        return;
    }
    const auto found = std::find_if(m_job->entries.cbegin(), m_job->entries.cend(),
                                    [](const BulkValueEntry &e) { return e.status == BulkValueEntry::Status::pending; });
    if (found == m_job->entries.cend()) {
        stop();
        return;
    }
    const qsizetype index = found - m_job->entries.cbegin();
    // A copy, so the loader does not depend on the job's list while it works.
    const BulkValueEntry entry = *found;
    m_activeID = entry.id();
    Q_EMIT changed();
    QPointer<BulkValueReview> self(this);
    run->load(entry, run->cancel, [self, run, index](LoadOutcome outcome) {
        if (self)
            self->finish(run, index, outcome);
    });
}

void BulkValueReview::finish(const std::shared_ptr<Run> &run, qsizetype index, const LoadOutcome &outcome)
{
    // A paused run's answer is dropped: the entry stays waiting as it was.
    if (run != m_run || run->cancel.isCancelled() || !m_job || index >= m_job->entries.size())
        return;
    const Timestamp now = Timestamp::now(m_clock);
    BulkValueEntry &entry = m_job->entries[index];
    bool stopAfter = false;
    std::optional<std::variant<BulkValueError, RemoteError>> failure;
    // There are three kinds of answer: a result, which receive() may still refuse, a value error
    // and a remote error. All refusals meet in failure.
    if (const auto *result = std::get_if<BulkValueResult>(&outcome)) {
        if (const auto refused = entry.receive(*result, now))
            failure = *refused;
    } else if (const auto *refused = std::get_if<BulkValueError>(&outcome)) {
        failure = *refused;
    } else {
        failure = std::get<RemoteError>(outcome);
    }
    if (failure) {
        entry.attemptedAt = now;
        const auto *valueError = std::get_if<BulkValueError>(&*failure);
        // A changed record concerns this entry alone, so the run goes on. Any other failure ends
        // the run, leaving the remaining entries pending instead of failing them one after
        // another.
        if (valueError && *valueError == BulkValueError::changed) {
            entry.status = BulkValueEntry::Status::changed;
            entry.message = toString(*valueError);
        } else {
            entry.status = BulkValueEntry::Status::failed;
            stopAfter = true;
            if (valueError)
                entry.message = toString(*valueError);
            else if (std::get<RemoteError>(*failure).isCancelled())
                entry.message = QStringLiteral("Lookup interrupted. Retry when ready.");
            else
                entry.message = std::get<RemoteError>(*failure).message();
        }
    }
    m_saving = true;
    const auto failed = m_store.record(*m_job, index, now);
    m_saving = false;
    // If the result cannot be saved, the run stops, so no further lookups are made whose results
    // might be lost.
    if (failed) {
        setError(saveFailure, failed->message());
        stopAfter = true;
    } else {
        m_error.reset();
    }
    if (stopAfter) {
        stop();
        return;
    }
    m_activeID.reset();
    Q_EMIT changed();
    QPointer<BulkValueReview> self(this);
    // Queued rather than called directly: a loader that answers at once would otherwise nest
    // step() and finish() deeper with each entry. It also lets a pause in between.
    QMetaObject::invokeMethod(this, [self, run] {
        if (self)
            self->step(run);
    }, Qt::QueuedConnection);
}

// Dropping m_run is what makes late steps and answers stale, as they compare their own Run with
// it.
void BulkValueReview::stop()
{
    m_run.reset();
    m_running = false;
    m_activeID.reset();
    Q_EMIT changed();
}

// Also useful when nothing is running, as results journalled by a finished run are still saved
// into the job file. With a standing error that save is left to retryCheckpoint().
void BulkValueReview::pause()
{
    const bool wasRunning = m_run != nullptr;
    if (m_run)
        m_run->cancel.cancel();
    if (wasRunning)
        stop();
    // The journalled results go into the job file; the entry that was being
    // looked up stays waiting and nothing of it is written.
    if (!m_saving && !m_error && m_store.hasJournalled()) {
        checkpoint();
        Q_EMIT changed();
    }
}

// Accepts only ready entries. A standing error does not block it, so the save made here may also
// clear that error.
void BulkValueReview::select(const QUuid &id, bool enabled)
{
    if (m_running || m_saving || !m_job)
        return;
    for (BulkValueEntry &entry : m_job->entries) {
        if (entry.id() == id && entry.status == BulkValueEntry::Status::ready) {
            entry.selected = enabled;
            checkpoint();
            Q_EMIT changed();
            return;
        }
    }
}

// Only resets the entries; fetching them again takes a separate start().
void BulkValueReview::retryUnavailable()
{
    if (m_running || m_saving || m_error || !m_job)
        return;
    for (BulkValueEntry &entry : m_job->entries) {
        if (isUnavailable(entry.status)) {
            entry.status = BulkValueEntry::Status::pending;
            entry.message.clear();
        }
    }
    checkpoint();
    Q_EMIT changed();
}

// An applied entry is neither pending, ready nor unavailable, so it is not fetched, offered or
// retried again.
void BulkValueReview::markApplied(const QSet<QUuid> &ids)
{
    if (m_running || m_saving || !m_job)
        return;
    for (BulkValueEntry &entry : m_job->entries) {
        if (ids.contains(entry.id()))
            entry.status = BulkValueEntry::Status::applied;
    }
    checkpoint();
    Q_EMIT changed();
}

// A successful save clears the error, which makes start() possible again.
void BulkValueReview::retryCheckpoint()
{
    if (m_running || m_saving)
        return;
    checkpoint();
    Q_EMIT changed();
}

// The job in memory is dropped only after the store has removed the saved one, so a failed removal
// leaves both in place. m_loaded stays set, so prepare() can follow directly.
void BulkValueReview::discard()
{
    if (m_running || m_saving)
        return;
    m_saving = true;
    const auto failed = m_store.discard();
    m_saving = false;
    if (failed) {
        setError(removeFailure, failed->message());
    } else {
        m_job.reset();
        m_error.reset();
        m_notice.clear();
    }
    Q_EMIT changed();
}

} // namespace sleevebox
