#include "core/capture/scan_queue.h"

#include "core/capture/scan_queue_host.h"
#include "core/judgement/scan_match_assessment.h"
#include "core/values/barcode.h"

#include <QPointer>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString ScanQueue::interruptedSaveMessage
    = u"The previous save was interrupted. Review before adding this copy again."_s;
const QString ScanQueue::retriedSaveMessage = u"Check the previous save before adding again."_s;
const QString ScanQueue::ownedMatchMessage = u"A matching or related copy is already in your collection."_s;

ScanQueue::ScanQueue(const QString &path, ScanQueueHost *host, QObject *parent)
    : QObject(parent)
    , m_host(host)
    , m_store(path)
{
}

ScanQueue::~ScanQueue()
{
    m_workerCancel.cancel();
}

void ScanQueue::detachHost()
{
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
    m_entries[index] = entry;
    announce(Member::entries);
}

void ScanQueue::setLoaded(bool loaded)
{
    m_loaded = loaded;
    announce(Member::loaded);
}

void ScanQueue::setPersistenceError(const std::optional<QString> &error)
{
    m_persistenceError = error;
    announce(Member::persistenceError);
}

void ScanQueue::setIsWorking(bool working)
{
    m_isWorking = working;
    announce(Member::isWorking);
}

void ScanQueue::setPaused(bool paused)
{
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

// --- Writing ---------------------------------------------------------------

bool ScanQueue::change()
{
    setRevision(m_revision + 1);
    return persist();
}

// Writes are synchronous on the main thread: they happen in the order they are
// asked for, and a write that failed blocks later ones until the error is cleared.
bool ScanQueue::persist()
{
    if (m_persistenceError)
        return false;
    const qint64 snapshotRevision = m_revision;
    ScanQueueCheckpoint checkpoint;
    checkpoint.entries = m_entries;
    if (auto failure = m_store.save(checkpoint)) {
        setPersistenceError(failure->description);
        return false;
    }
    if (snapshotRevision > m_savedRevision)
        setSavedRevision(snapshotRevision);
    return true;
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
            entry.status = QueuedScan::Status::waiting;
        } else if (entry.status == QueuedScan::Status::saving) {
            // The copy bears the entry's id, so the library tells whether the save happened.
            const bool saved = m_host && m_host->queuedCopyWasSaved(entry.id);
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
    if (m_loaded || m_loading)
        return;
    m_loading = true;
    auto checkpoint = m_store.load();
    if (!checkpoint) {
        setPersistenceError(checkpoint.error().description);
        m_loading = false;
        return;
    }
    m_entries = std::move(checkpoint).value().entries;
    repairInterrupted(false);
    setLoaded(true);
    setPersistenceError(std::nullopt);
    if (change())
        startWorker();
    m_loading = false;
}

// --- Capture ---------------------------------------------------------------

std::optional<QString> ScanQueue::acceptedBarcode(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (QChar c : trimmed) {
        const bool digit = c >= u'0' && c <= u'9';
        const bool blank = c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f';
        if (!digit && !blank)
            return std::nullopt;
    }
    const QStringList codes = Barcode::normalizedCandidates(trimmed);
    if (codes.isEmpty() || !ScanQueueBarcode::isValid(codes.first()))
        return std::nullopt;
    return codes.first();
}

bool ScanQueue::capture(const QString &text)
{
    if (!canCapture() || !m_host)
        return false;
    const auto barcode = acceptedBarcode(text);
    if (!barcode)
        return false;
    QList<QueuedScan> entries = m_entries;
    entries.append(m_host->makeQueuedScan(*barcode));
    setEntries(std::move(entries));
    if (!change())
        return true; // queued in memory; the error tells the user the file lags behind
    if (m_host && m_host->scanSessionActive())
        m_host->signalScanSessionCapture(*barcode);
    startWorker();
    return true;
}

// --- Decisions -------------------------------------------------------------

void ScanQueue::approve(const QUuid &id, const std::optional<QString> &candidateID,
    const std::optional<QUuid> &copyID, bool manual)
{
    const auto index = editableIndex(id);
    if (!index)
        return;
    if (int(candidateID.has_value()) + int(copyID.has_value()) + int(manual) != 1)
        return;
    QueuedScan entry = m_entries[*index];
    if (candidateID
        && std::none_of(entry.candidates.cbegin(), entry.candidates.cend(),
            [&](const LookupCandidate &candidate) { return candidate.id == *candidateID; }))
        return;
    if (copyID && (!m_host || !m_host->hasRecord(*copyID)))
        return;
    entry.candidateID = candidateID;
    entry.additionalCopyID = copyID;
    entry.manual = manual;
    entry.approved = true;
    entry.status = QueuedScan::Status::found;
    entry.message.clear();
    setEntry(*index, entry);
    if (change())
        startWorker();
}

void ScanQueue::retryLookup(const QUuid &id)
{
    const auto index = editableIndex(id);
    if (!index)
        return;
    const QueuedScan &old = m_entries[*index];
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
    if (change())
        startWorker();
}

void ScanQueue::useCurrentDestination(const QUuid &id)
{
    const auto index = editableIndex(id);
    if (!index || !m_host)
        return;
    QueuedScan entry = m_entries[*index];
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
    if (change())
        setCompletedReviewID(id);
}

std::optional<QUuid> ScanQueue::nextReviewID(const QUuid &after) const
{
    const auto position = indexOf(after);
    if (!position)
        return std::nullopt;
    const qsizetype count = m_entries.size();
    for (qsizetype step = 1; step < count; ++step) {
        const QueuedScan &entry = m_entries[(*position + step) % count];
        if (entry.status == QueuedScan::Status::review)
            return entry.id;
    }
    return std::nullopt;
}

void ScanQueue::clearCompleted()
{
    if (!m_loaded || m_persistenceError)
        return;
    QList<QueuedScan> kept;
    kept.reserve(m_entries.size());
    for (const QueuedScan &entry : std::as_const(m_entries)) {
        if (entry.status != QueuedScan::Status::saved && entry.status != QueuedScan::Status::skipped)
            kept.append(entry);
    }
    setEntries(std::move(kept));
    change();
}

// --- Recovering from failed writes ---------------------------------------------

void ScanQueue::retryPersistence()
{
    if (!m_loaded) {
        load();
        return;
    }
    if (m_workerRunning) {
        // The worker stops after its current step; the retry follows then.
        m_retryAfterWorker = true;
        return;
    }
    repairInterrupted(true);
    setRevision(m_revision + 1);
    setPersistenceError(std::nullopt);
    if (persist())
        startWorker();
}

void ScanQueue::discardUnsavedChanges()
{
    if (m_workerRunning || !m_persistenceError)
        return;
    setPaused(true);
    setEntries({});
    setLoaded(false);
    setRevision(m_savedRevision);
    auto checkpoint = m_store.load();
    if (!checkpoint) {
        setPersistenceError(checkpoint.error().description);
        return;
    }
    setEntries(std::move(checkpoint).value().entries);
    setPersistenceError(std::nullopt);
}

// --- Worker ----------------------------------------------------------------

void ScanQueue::startWorker()
{
    if (m_workerRunning)
        return;
    if (!m_loaded || m_paused || m_persistenceError)
        return;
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
    if (m_retryAfterWorker) {
        m_retryAfterWorker = false;
        retryPersistence();
    }
}

void ScanQueue::workerStep()
{
    if (m_paused || m_persistenceError || m_workerCancel.isCancelled()) {
        stopWorker();
        return;
    }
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
    const qsizetype index = *indexOf(id);
    QueuedScan entry = m_entries[index];
    entry.status = QueuedScan::Status::lookingUp;
    setEntry(index, entry);
    if (!change()) {
        stopWorker();
        return;
    }
    const QString barcode = entry.barcode;
    QPointer<ScanQueue> self(this);
    const Cancellation cancel = m_workerCancel;
    m_host->lookupQueuedBarcode(barcode, cancel, [self, id, barcode, cancel](QueuedLookup found) {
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
            const bool addable = found.candidates.size() == 1 && !assessment.requiresReview() && !owned;
            entry.candidates = found.candidates;
            if (addable) {
                entry.candidateID = found.candidates.first().id;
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
        if (!queue.change()) {
            queue.stopWorker();
            return;
        }
        queue.scheduleWorkerStep();
    });
}

void ScanQueue::saveStep(const QUuid &id)
{
    const qsizetype index = *indexOf(id);
    QueuedScan entry = m_entries[index];
    entry.status = QueuedScan::Status::saving;
    setEntry(index, entry);
    if (!change()) {
        stopWorker();
        return;
    }
    const QueuedScan picked = m_entries[index];
    QPointer<ScanQueue> self(this);
    const Cancellation cancel = m_workerCancel;
    m_host->saveQueuedScan(picked, cancel, [self, picked, cancel](std::optional<QString> refusal) {
        if (!self || cancel.isCancelled())
            return;
        ScanQueue &queue = *self;
        if (const auto current = queue.indexOf(picked.id)) {
            QueuedScan entry = queue.m_entries[*current];
            if (refusal) {
                entry.status = QueuedScan::Status::review;
                entry.message = *refusal;
                entry.approved = false;
            } else {
                entry.status = QueuedScan::Status::saved;
                entry.message.clear();
            }
            queue.setEntry(*current, entry);
        }
        if (!queue.change()) {
            queue.stopWorker();
            return;
        }
        if (!refusal && picked.approved)
            queue.setCompletedReviewID(picked.id);
        queue.scheduleWorkerStep();
    });
}

} // namespace sleevebox
