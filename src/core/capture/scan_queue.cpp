/*
 * Moves scans through a small state machine: a captured entry is waiting, then lookingUp, then
 * found or review, then saving, then saved, while the user can skip an entry in review or send it
 * back. A step edits m_entries, announces it and calls change(), which raises the revision and
 * hands a snapshot to a single-threaded pool; the next step starts from the callback of that
 * write. The worker is a chain of queued events on the queue's own thread, and the host's answers
 * re-enter it through callbacks. load() has to succeed before captures are accepted or the worker
 * starts.
 */
#include "core/capture/scan_queue.h"

#include "core/capture/scan_queue_host.h"
#include "core/judgement/scan_match_assessment.h"
#include "core/values/barcode.h"

#include <QPointer>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString ScanQueue::interruptedSaveMessage
    = u"The previous save was interrupted. Review before adding this copy again."_s;
const QString ScanQueue::retriedSaveMessage = u"Check the previous save before adding again."_s;
const QString ScanQueue::ownedMatchMessage = u"A matching or related copy is already in your collection."_s;

ScanQueue::ScanQueue(const QString &path, ScanQueueHost *host, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_path(path)
    , m_store(std::make_shared<ScanQueueCheckpointStore>(path))
    , m_io(std::make_unique<QThreadPool>())
{
    // One thread makes jobs run one after another in the order they were started, so a load and a
    // save cannot overlap and an older snapshot cannot overwrite a newer one.
    m_io->setMaxThreadCount(1);
}

ScanQueue::~ScanQueue()
{
    // Cancelling first makes host answers that arrive from now on return early instead of touching
    // a queue that is being torn down.
    m_workerCancel.cancel();
    // No job may outlive the queue it reports to.
    m_io->waitForDone();
    // A change not yet on disk is written before the queue goes.
    if (m_nextWrite && !m_persistenceError) {
        // The pool is idle by now, so the store can be used directly from this thread. After a
        // failed write this is skipped, as persist() would skip it too.
        ScanQueueCheckpoint checkpoint;
        checkpoint.entries = m_nextWrite->second;
        m_store->save(checkpoint);
    }
}

// Runs `work` with the store on the serial worker. Jobs report back with
// events to this object; the destructor waits for them first.
template <class Work> void ScanQueue::onStore(Work work)
{
    // The job shares ownership of the store. It is mutable because a work object may move its own
    // captures out, as the one from startWrite() does with its entries.
    m_io->start([store = m_store, work = std::move(work)]() mutable { work(*store); });
}

void ScanQueue::detachHost()
{
    // Both lines are needed: the null pointer stops new calls to the host, and the cancellation
    // silences answers to calls already made. A worker step queued later sees the cancellation and
    // stops.
    m_host = nullptr;
    m_workerCancel.cancel();
}

// --- Observable members ----------------------------------------------------

void ScanQueue::setEntries(QList<QueuedScan> entries)
{
    m_entries = std::move(entries);
    announce(Member::entries);
}

void ScanQueue::setEntry(qsizetype index, const QueuedScan &entry)
{
    // The index must be fresh. Callers look it up again by id after any wait, because
    // clearCompleted() can shift positions in between.
    m_entries[index] = entry;
    announce(Member::entries);
}

void ScanQueue::setLoaded(bool loaded)
{
    m_loaded = loaded;
    announce(Member::loaded);
}

void ScanQueue::setPersistenceError(const std::optional<ScanQueueError> &error)
{
    // Text and kind change together under one announcement. The kind is kept so that
    // canClearCompleted() can tell an oversized queue from other failures.
    m_persistenceError = error ? std::optional<QString>(error->description) : std::nullopt;
    m_persistenceErrorKind = error ? std::optional<ScanQueueError::Kind>(error->kind) : std::nullopt;
    announce(Member::persistenceError);
}

void ScanQueue::setIsWorking(bool working)
{
    m_isWorking = working;
    announce(Member::isWorking);
}

void ScanQueue::setPaused(bool paused)
{
    // Pausing does not break off a lookup or save under way; workerStep() reads the flag before it
    // picks the next entry.
    m_paused = paused;
    announce(Member::paused);
    if (!paused)
        startWorker();
}

void ScanQueue::setRevision(qint64 revision)
{
    m_revision = revision;
    announce(Member::revision);
}

void ScanQueue::setSavedRevision(qint64 revision)
{
    m_savedRevision = revision;
    announce(Member::savedRevision);
}

void ScanQueue::setCompletedReviewID(const std::optional<QUuid> &id)
{
    m_completedReviewID = id;
    announce(Member::completedReviewID);
}

bool ScanQueue::canCapture() const
{
    return m_loaded && !m_persistenceError && m_entries.size() < ScanQueueCheckpoint::maximumEntries;
}

bool ScanQueue::canClearCompleted() const
{
    return m_loaded && (!m_persistenceError || m_persistenceErrorKind == ScanQueueError::Kind::tooLargeToWrite);
}

// --- Writing ---------------------------------------------------------------

void ScanQueue::change(AfterWrite then)
{
    // Raised before persist(), which tags both the snapshot and the callback with the current
    // revision.
    setRevision(m_revision + 1);
    persist(std::move(then));
}

// Writes happen in the order their changes were made, one at a time; changes
// made while a write runs are written together next. A write that failed
// blocks later ones until the error is cleared.
void ScanQueue::persist(AfterWrite then)
{
    // The callback hears of the failure at once, inside this call. The change itself stays in
    // m_entries and reaches the file with a later successful retry.
    if (m_persistenceError) {
        if (then)
            then(false);
        return;
    }
    if (then)
        m_afterWrite.append({m_revision, std::move(then)});
    // Replaces a snapshot that has not started yet. If revision 3 is being written while changes 4
    // and 5 arrive, this ends up holding revision 5 alone, and the callbacks of 4 and 5 are both
    // settled when that write ends.
    m_nextWrite = std::make_pair(m_revision, m_entries);
    if (!m_writing)
        startWrite();
}

void ScanQueue::startWrite()
{
    if (!m_nextWrite)
        return;
    // Plain names, not a structured binding: lambdas capture them below.
    const qint64 revision = m_nextWrite->first;
    QList<QueuedScan> entries = std::move(m_nextWrite->second);
    m_nextWrite.reset();
    m_writing = true;
    onStore([this, revision, entries = std::move(entries)](ScanQueueCheckpointStore &store) mutable {
        ScanQueueCheckpoint checkpoint;
        checkpoint.entries = std::move(entries);
        const std::optional<ScanQueueError> failure = store.save(checkpoint);
        // Let go of the snapshot before the main thread hears of it, so its next
        // change appends in place instead of copying every entry.
        checkpoint.entries = {};
        // Posted to the queue's thread, since m_writing, the revisions and the callbacks are
        // handled there without locks.
        QMetaObject::invokeMethod(
            this, [this, revision, failure] { writeFinished(revision, failure); }, Qt::QueuedConnection);
    });
}

void ScanQueue::writeFinished(qint64 revision, const std::optional<ScanQueueError> &failure)
{
    m_writing = false;
    // A failure also drops the waiting snapshot, so no further write starts until the error is
    // cleared. The saved revision keeps its old value and hasUnsavedChanges() stays true.
    if (failure) {
        m_nextWrite.reset();
        setPersistenceError(*failure);
    } else if (revision > m_savedRevision) {
        setSavedRevision(revision);
    }
    // The changes this write held are settled; after a failure every waiting one is.
    QList<AfterWrite> settled;
    // Callbacks are moved to a local list before any is run, because one may call change() and
    // append to m_afterWrite during the loop.
    for (auto it = m_afterWrite.begin(); it != m_afterWrite.end();) {
        if (failure || it->first <= revision) {
            settled.append(std::move(it->second));
            it = m_afterWrite.erase(it);
        } else {
            ++it;
        }
    }
    // A waiting snapshot starts before the callbacks run, so a change made by one of them finds
    // m_writing set and queues behind it instead of starting a second write.
    if (!failure)
        startWrite();
    for (const AfterWrite &then : std::as_const(settled))
        then(!failure);
    // Comes last because the callbacks may have stopped the worker or begun another write, and a
    // postponed retry needs both to be idle.
    retryWhenIdle();
}

std::optional<qsizetype> ScanQueue::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == id)
            return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> ScanQueue::editableIndex(const QUuid &id) const
{
    // Shared gate of the user's decisions: an entry can be changed only in review and while no
    // write error stands. One that the worker is looking up or saving is therefore refused.
    if (m_persistenceError)
        return std::nullopt;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].id == id && m_entries[i].status == QueuedScan::Status::review)
            return i;
    }
    return std::nullopt;
}

// --- Loading and repair -------------------------------------------------------

void ScanQueue::repairInterrupted(bool afterRetry)
{
    QList<QueuedScan> entries = m_entries;
    for (QueuedScan &entry : entries) {
        if (entry.status == QueuedScan::Status::lookingUp) {
            // A lookup leaves no result in the entry until it is answered, so it can simply be run
            // again.
            entry.status = QueuedScan::Status::waiting;
        } else if (entry.status == QueuedScan::Status::saving) {
            // The copy bears the entry's id, so the library tells whether the save happened.
            const bool saved = m_host && m_host->queuedCopyWasSaved(entry.id);
            // Without a host the answer counts as no, and the entry goes to review rather than
            // being added a second time unasked.
            if (saved) {
                entry.status = QueuedScan::Status::saved;
                if (afterRetry) {
                    entry.approved = false;
                    entry.message = retriedSaveMessage;
                }
            } else {
                entry.status = QueuedScan::Status::review;
                entry.approved = false;
                entry.message = afterRetry ? retriedSaveMessage : interruptedSaveMessage;
            }
        }
    }
    setEntries(std::move(entries));
}

void ScanQueue::load()
{
    // m_loading covers the time until the first write after reading is settled, so a repeated call
    // in that span starts no second read.
    if (m_loaded || m_loading)
        return;
    m_loading = true;
    onStore([this](ScanQueueCheckpointStore &store) {
        // The shared pointer carries the result to the other thread, where it is moved out, so the
        // entries are not copied on the way.
        auto checkpoint = std::make_shared<Result<ScanQueueCheckpoint, ScanQueueError>>(store.load());
        QMetaObject::invokeMethod(
            this, [this, checkpoint] { loadFinished(std::move(*checkpoint)); }, Qt::QueuedConnection);
    });
}

void ScanQueue::loadFinished(Result<ScanQueueCheckpoint, ScanQueueError> checkpoint)
{
    // m_loaded stays false here, which makes retryPersistence() read the file again instead of
    // writing over it.
    if (!checkpoint) {
        setPersistenceError(checkpoint.error());
        m_loading = false;
        return;
    }
    m_entries = std::move(checkpoint).value().entries;
    // Runs before the entries are announced, so listeners do not see scans stuck in lookingUp or
    // saving from the last session.
    repairInterrupted(false);
    setLoaded(true);
    // Must come before change(), since persist() refuses to write while an error is set.
    setPersistenceError(std::nullopt);
    change([this](bool written) {
        if (written)
            startWorker();
        m_loading = false;
    });
}

// --- Capture ---------------------------------------------------------------

std::optional<QString> ScanQueue::acceptedBarcode(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (QChar c : trimmed) {
        const bool digit = c >= u'0' && c <= u'9';
        // ASCII is spelled out because Qt's own digit test also accepts digits of other scripts.
        // Blanks inside the text pass, so "0 12345 67890 5" goes on to normalisation, while
        // "12-34" is refused at the hyphen.
        const bool blank = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
        if (!digit && !blank)
            return std::nullopt;
    }
    // The first candidate alone decides: if it is not valid, later ones are not tried.
    const QStringList codes = Barcode::normalizedCandidates(trimmed);
    if (codes.isEmpty() || !ScanQueueBarcode::isValid(codes.first()))
        return std::nullopt;
    return codes.first();
}

bool ScanQueue::capture(const QString &text)
{
    // A true result means the entry is in the queue, not that it has reached the file; the
    // callback below deals with that.
    if (!canCapture() || !m_host)
        return false;
    const auto barcode = acceptedBarcode(text);
    if (!barcode)
        return false;
    // In place: a copy of the list would copy every entry on the main thread.
    m_entries.append(m_host->makeQueuedScan(*barcode));
    announce(Member::entries);
    // Only a capture that is in the file is announced; one that is not stays
    // in memory and the error tells the user the file lags behind.
    change([this, code = *barcode](bool written) {
        if (!written)
            return;
        // The host is tested again because it may have been detached while the write ran.
        if (m_host && m_host->scanSessionActive())
            m_host->signalScanSessionCapture(code);
        startWorker();
    });
    return true;
}

// --- Decisions -------------------------------------------------------------

void ScanQueue::approve(const QUuid &id, const std::optional<QString> &candidateID,
    const std::optional<QUuid> &copyID, bool manual)
{
    const auto index = editableIndex(id);
    if (!index)
        return;
    // Exactly one kind of decision is allowed. A candidate alone gives 1 + 0 + 0 = 1 and passes; a
    // candidate together with manual gives 2, and no choice gives 0, so both are ignored.
    if (int(candidateID.has_value()) + int(copyID.has_value()) + int(manual) != 1)
        return;
    QueuedScan entry = m_entries[*index];
    // The candidate has to come from this entry's own lookup, so a choice made on an outdated list
    // is refused.
    if (candidateID
        && std::none_of(entry.candidates.cbegin(), entry.candidates.cend(),
            [&](const LookupCandidate &candidate) { return candidate.id == *candidateID; }))
        return;
    if (copyID && (!m_host || !m_host->hasRecord(*copyID)))
        return;
    // All three are overwritten, so an earlier decision or suggestion cannot linger beside the new
    // one.
    entry.candidateID = candidateID;
    entry.additionalCopyID = copyID;
    entry.manual = manual;
    entry.approved = true;
    // workerStep() sends found entries straight to saveStep(), so an approved scan is not looked
    // up again.
    entry.status = QueuedScan::Status::found;
    entry.message.clear();
    setEntry(*index, entry);
    change([this](bool written) {
        if (written)
            startWorker();
    });
}

void ScanQueue::retryLookup(const QUuid &id)
{
    const auto index = editableIndex(id);
    if (!index)
        return;
    const QueuedScan &old = m_entries[*index];
    // Starts from an empty entry so that old candidates, notes and decisions fall away. A field
    // that has to survive a retry must be copied here. `old` refers into m_entries and must not be
    // read once setEntry() has replaced it.
    QueuedScan fresh;
    fresh.id = old.id;
    fresh.barcode = old.barcode;
    fresh.capturedAt = old.capturedAt;
    fresh.location = old.location;
    fresh.currency = old.currency;
    fresh.batchID = old.batchID;
    fresh.autoAdd = old.autoAdd;
    fresh.status = QueuedScan::Status::waiting;
    setEntry(*index, fresh);
    change([this](bool written) {
        if (written)
            startWorker();
    });
}

void ScanQueue::useCurrentDestination(const QUuid &id)
{
    const auto index = editableIndex(id);
    if (!index || !m_host)
        return;
    QueuedScan entry = m_entries[*index];
    // A throwaway entry that tells where a scan captured now would go; its other fields, such as
    // its id, are ignored.
    const QueuedScan current = m_host->makeQueuedScan(entry.barcode);
    entry.batchID = current.batchID;
    entry.location = current.location;
    entry.currency = current.currency;
    setEntry(*index, entry);
    change();
}

void ScanQueue::skip(const QUuid &id)
{
    const auto index = editableIndex(id);
    if (!index)
        return;
    QueuedScan entry = m_entries[*index];
    entry.status = QueuedScan::Status::skipped;
    setEntry(*index, entry);
    // The review counts as completed only once the skip is in the file. The entry itself stays in
    // the list until clearCompleted() removes it.
    change([this, id](bool written) {
        if (written)
            setCompletedReviewID(id);
    });
}

std::optional<QUuid> ScanQueue::nextReviewID(const QUuid &after) const
{
    const auto position = indexOf(after);
    if (!position)
        return std::nullopt;
    const qsizetype count = m_entries.size();
    // Walks on from the given entry and wraps round once, leaving that entry out: with 4 entries
    // and position 2 it looks at 3, 0 and 1.
    for (qsizetype step = 1; step < count; ++step) {
        const QueuedScan &entry = m_entries[(*position + step) % count];
        if (entry.status == QueuedScan::Status::review)
            return entry.id;
    }
    return std::nullopt;
}

void ScanQueue::clearCompleted()
{
    if (!canClearCompleted())
        return;
    QList<QueuedScan> kept;
    kept.reserve(m_entries.size());
    for (const QueuedScan &entry : std::as_const(m_entries)) {
        if (entry.status != QueuedScan::Status::saved && entry.status != QueuedScan::Status::skipped)
            kept.append(entry);
    }
    setEntries(std::move(kept));
    // A queue too large for its file is written again once it is smaller, as
    // the error's advice promises; the retry settles what the failed write stopped.
    if (m_persistenceError) {
        // change() would be refused here while the error is still set.
        retryPersistence();
        return;
    }
    change();
}

// --- Recovering from failed writes ---------------------------------------------

void ScanQueue::retryPersistence()
{
    if (!m_loaded) {
        load();
        return;
    }
    // Repairing now would take the entry the worker is busy with for an interrupted one and reset
    // it.
    if (m_workerRunning || m_writing) {
        // The worker stops after its current step and the write ends; the retry follows then.
        m_retryAfterWorker = true;
        return;
    }
    repairInterrupted(true);
    setRevision(m_revision + 1);
    // Cleared before persist(), which would otherwise report failure without writing. If the new
    // write fails too, writeFinished() sets the error again.
    setPersistenceError(std::nullopt);
    persist([this](bool written) {
        if (written)
            startWorker();
    });
}

void ScanQueue::retryWhenIdle()
{
    // Called when the worker stops and when a write ends; whichever comes last finds both idle and
    // runs the retry. The flag is cleared first, so one request leads to one retry.
    if (m_retryAfterWorker && !m_workerRunning && !m_writing) {
        m_retryAfterWorker = false;
        retryPersistence();
    }
}

void ScanQueue::discardUnsavedChanges()
{
    if (m_workerRunning || !m_persistenceError || m_loading)
        return;
    setPaused(true);
    setEntries({});
    setLoaded(false);
    setRevision(m_savedRevision);
    m_loading = true;
    onStore([this](ScanQueueCheckpointStore &store) {
        auto checkpoint = std::make_shared<Result<ScanQueueCheckpoint, ScanQueueError>>(store.load());
        QMetaObject::invokeMethod(
            this,
            [this, checkpoint] {
                m_loading = false;
                if (!*checkpoint) {
                    setPersistenceError(checkpoint->error());
                    return;
                }
                setEntries(std::move(*checkpoint).value().entries);
                setPersistenceError(std::nullopt);
            },
            Qt::QueuedConnection);
    });
}

// --- Worker ----------------------------------------------------------------

void ScanQueue::startWorker()
{
    if (m_workerRunning)
        return;
    if (!m_loaded || m_paused || m_persistenceError)
        return;
    // Set before the announcement and the queued step, so a further call, even from a listener,
    // cannot start a second chain of steps.
    m_workerRunning = true;
    setIsWorking(true);
    scheduleWorkerStep();
}

// Each step starts from the event loop, so a host that answers at once does not
// deepen the stack with every entry.
void ScanQueue::scheduleWorkerStep()
{
    QMetaObject::invokeMethod(this, &ScanQueue::workerStep, Qt::QueuedConnection);
}

void ScanQueue::stopWorker()
{
    m_workerRunning = false;
    setIsWorking(false);
    retryWhenIdle();
}

void ScanQueue::workerStep()
{
    // Between two entries is where a pause, a write error or a cancellation takes effect.
    if (m_paused || m_persistenceError || m_workerCancel.isCancelled()) {
        stopWorker();
        return;
    }
    // Takes the first entry in list order that needs work, whether a lookup or a save. Entries in
    // review are passed over and do not hold up those behind them.
    const auto next = std::find_if(m_entries.cbegin(), m_entries.cend(), [](const QueuedScan &entry) {
        return entry.status == QueuedScan::Status::waiting || entry.status == QueuedScan::Status::found;
    });
    if (next == m_entries.cend() || !m_host) {
        stopWorker();
        return;
    }
    if (next->status == QueuedScan::Status::found)
        saveStep(next->id);
    else
        lookupStep(next->id);
}

void ScanQueue::lookupStep(const QUuid &id)
{
    // Dereferenced unchecked: workerStep() has just taken the id from the list.
    const qsizetype index = *indexOf(id);
    QueuedScan entry = m_entries[index];
    entry.status = QueuedScan::Status::lookingUp;
    setEntry(index, entry);
    // The status is in the file before the slow work begins.
    change([this, id, barcode = entry.barcode](bool written) {
        if (!written || !m_host) {
            // Without this the running flag would stay set and startWorker() would return early
            // from then on.
            stopWorker();
            return;
        }
        lookUp(id, barcode);
    });
}

void ScanQueue::lookUp(const QUuid &id, const QString &barcode)
{
    // The host may answer after the queue is gone, so the callback holds a guarded pointer rather
    // than `this`.
    QPointer<ScanQueue> self(this);
    const Cancellation cancel = m_workerCancel;
    m_host->lookupQueuedBarcode(barcode, cancel, [self, id, barcode, cancel](QueuedLookup found) {
        // Nothing is written on cancellation. The file still says lookingUp, which the next load
        // turns back into waiting.
        if (!self || cancel.isCancelled())
            return;
        ScanQueue &queue = *self;
        if (!queue.m_host) {
            queue.stopWorker();
            return;
        }
        const ScanMatchAssessment assessment(found.candidates, barcode, std::nullopt, !found.warning.isEmpty());
        const auto current = queue.indexOf(id);
        if (current) {
            QueuedScan entry = queue.m_entries[*current];
            const bool owned = queue.m_host->queuedScanHasOwnedMatch(entry, found.candidates);
            // Three conditions must hold: one single candidate, an assessment that asks for no
            // review, and no owned match. Two candidates, or one that is already owned, send the
            // scan to review without a suggestion.
            const bool addable = found.candidates.size() == 1 && !assessment.requiresReview() && !owned;
            entry.candidates = found.candidates;
            if (addable) {
                entry.candidateID = found.candidates.first().id;
                // With autoAdd the scan goes on to be saved; otherwise the candidate is kept as a
                // suggestion and the user decides.
                entry.status = entry.autoAdd ? QueuedScan::Status::found : QueuedScan::Status::review;
            } else {
                entry.candidateID = std::nullopt;
                entry.status = QueuedScan::Status::review;
            }
            // A choice the user made while the lookup ran must not stand beside the new suggestion.
            if (entry.candidateID) {
                entry.additionalCopyID = std::nullopt;
                entry.manual = false;
            }
            QStringList notes;
            if (!found.warning.isEmpty())
                notes.append(found.warning);
            if (owned)
                notes.append(ownedMatchMessage);
            for (ScanMatchAssessment::Issue issue : assessment.issues())
                notes.append(ScanMatchAssessment::toString(issue));
            entry.message = notes.join(u' ');
            queue.setEntry(*current, entry);
        }
        // Called even when the entry has left the list, because the next step is scheduled from
        // this callback and the worker would stall without it.
        queue.change([&queue](bool written) {
            if (written)
                queue.scheduleWorkerStep();
            else
                queue.stopWorker();
        });
    });
}

void ScanQueue::saveStep(const QUuid &id)
{
    const qsizetype index = *indexOf(id);
    QueuedScan entry = m_entries[index];
    entry.status = QueuedScan::Status::saving;
    setEntry(index, entry);
    // "Saving" is in the file before the copy is saved, so a crash in between
    // is settled from the library at the next load.
    change([this, picked = m_entries[index]](bool written) {
        if (!written || !m_host) {
            stopWorker();
            return;
        }
        save(picked);
    });
}

void ScanQueue::save(const QueuedScan &picked)
{
    QPointer<ScanQueue> self(this);
    const Cancellation cancel = m_workerCancel;
    // The host works on the snapshot in `picked`; the live entry is looked up again by id when the
    // answer comes.
    m_host->saveQueuedScan(picked, cancel, [self, picked, cancel](std::optional<QString> refusal) {
        if (!self || cancel.isCancelled())
            return;
        ScanQueue &queue = *self;
        if (const auto current = queue.indexOf(picked.id)) {
            QueuedScan entry = queue.m_entries[*current];
            if (refusal) {
                // A refused scan goes back to review with its approval withdrawn, so the worker
                // does not try it again until the user decides.
                entry.status = QueuedScan::Status::review;
                entry.message = *refusal;
                entry.approved = false;
            } else {
                entry.status = QueuedScan::Status::saved;
                entry.message.clear();
            }
            queue.setEntry(*current, entry);
        }
        queue.change([&queue, picked, saved = !refusal](bool written) {
            if (!written) {
                queue.stopWorker();
                return;
            }
            // Reported only for a scan with its approved flag set, and only after "saved" is in
            // the file. lookUp() passes auto-added scans on without setting that flag.
            if (saved && picked.approved)
                queue.setCompletedReviewID(picked.id);
            // Reached after a refusal as well, so one rejected scan does not stop the rest of the
            // queue.
            queue.scheduleWorkerStep();
        });
    });
}

} // namespace sleevebox
