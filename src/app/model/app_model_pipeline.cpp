// The one road by which a library change reaches the file and the model: the
// transform runs on the background pool, the store prepares on the save worker,
// and checks, commit and publication happen on the main thread.
#include "app/boxes/storage_actions.h"
#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/model/app_model_running_change.h"
#include "app/model/owned_copies.h"
#include "app/scan/scan_session.h"

#include "core/base/main_thread.h"
#include "core/base/run_when_idle.h"
#include "core/library/artist_name_review.h"
#include "core/model/record_item.h"
#include "core/sales/sale_batch_progress.h"
#include "core/store/library_store.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <stop_token>
#include <vector>

namespace sleevebox {

struct AppModel::PreparedChange {
    // One value shared with the copy the future keeps, so that taking its
    // bytes for the write leaves none behind on the main thread.
    std::shared_ptr<LibraryStore::PreparedSave> prepared;
    std::optional<ChangeError> error;
    // Whether the prepared library holds what the last saved one does.
    std::optional<bool> savedUnchanged;
};

namespace {

ChangeError changeErrorFrom(const StoreError &error)
{
    if (error.isLibraryError(LibraryStoreError::Kind::recoveryChanged))
        return ChangeError::conflict();
    return ChangeError::failed(error.message());
}

// What the file's write gave.
struct CommitOutcome {
    std::optional<ChangeError> error;
};

// Any failure inside a background step ends as a failed change: an exception
// left in a future would keep the model saving for ever and be thrown again
// when closing waits for it.
template <typename Result, typename Step> Result guarded(Step step)
{
    try {
        return step();
    } catch (const ChangeError &error) {
        Result result;
        result.error = error;
        return result;
    } catch (const ArtistNameReviewError &error) {
        Result result;
        result.error = ChangeError::failed(error.description());
        return result;
    } catch (const CodingError &error) {
        Result result;
        result.error = ChangeError::failed(
            error.underlyingDescription().isEmpty() ? error.debugDescription() : error.underlyingDescription());
        return result;
    } catch (...) {
        Result result;
        result.error = ChangeError::failed(QString());
        return result;
    }
}

} // namespace

template <typename T, typename Handler>
void AppModel::continueOnMainThread(const std::shared_ptr<RunningChange> &running, QFuture<T> stage, Handler handler)
{
    // One handler for both callers of `resume`, let go as it runs: it holds
    // the running change, which holds `resume`, so a kept handler would keep
    // the change and the library it published alive for good.
    auto pending = std::make_shared<std::optional<Handler>>(std::move(handler));
    std::function<void()> resume = [stage, pending] {
        if (!*pending)
            return;
        Handler handler = std::move(**pending);
        pending->reset();
        T result;
        try {
            result = stage.result();
        } catch (...) {
            result.error = ChangeError::failed(QString());
        }
        handler(std::move(result));
    };
    running->stage = QFuture<void>(stage);
    running->resume = resume;
    ++running->step;
    // Always from the event loop, never inside the call that started the step.
    whenFinishedOnMainThread(stage, this, [resume](const QFuture<T> &) { resume(); });
}

void AppModel::finishRunningChanges()
{
    while (const std::shared_ptr<RunningChange> running = m_recordChangeTask) {
        const int step = running->step;
        running->stage.waitForFinished();
        running->resume();
        // A continuation that neither ended the change nor started its next step
        // would otherwise be waited for again.
        if (m_recordChangeTask == running && running->step == step)
            break;
    }
}

void AppModel::prepareRecordChange(const LibraryDocument &document, const QString &actionName, bool forceBackup,
                                   Completion completion)
{
    prepareRecordChange(document, actionName, forceBackup, {}, true, {}, {}, std::move(completion));
}

bool AppModel::saveDocumentInBackground(const LibraryDocument &document, const QString &actionName,
                                        bool forceBackup, bool normalizeArtistNames, BeforeCommit beforeCommit,
                                        Completion done)
{
    if (m_isPreparingRecordChange) {
        setAlert(AlertMessage::make(tr("Change was not saved"),
                                    tr("Wait for the current save to finish, then try again.")));
        return false;
    }
    prepareRecordChange(document, actionName, forceBackup, std::move(beforeCommit), normalizeArtistNames, {}, {},
                        std::move(done));
    return true;
}

bool AppModel::saveJoinedDocumentInBackground(
    const LibraryDocument &document, const QString &actionName, const QString &joinKey, Completion done)
{
    if (m_isPreparingRecordChange) {
        setAlert(AlertMessage::make(tr("Change was not saved"),
                                    tr("Wait for the current save to finish, then try again.")));
        return false;
    }
    prepareRecordChange(document, actionName, false, {}, true, {},
                        [this, actionName, joinKey] { recordSavedChange(actionName, joinKey); }, std::move(done));
    return true;
}

void AppModel::prepareTransformedRecordChange(const LibraryDocument &document, const QString &actionName,
                                              Transform transform)
{
    if (m_isPreparingRecordChange)
        return;
    prepareRecordChange(document, actionName, false, {}, true, std::move(transform), {}, {});
}

void AppModel::cancelRecordChange()
{
    if (m_recordChangeTask)
        m_recordChangeTask->stop.request_stop();
}

void AppModel::prepareRecordChange(const LibraryDocument &document, const QString &actionName, bool forceBackup,
                                   BeforeCommit beforeCommit, bool normalizeArtistNames, Transform transform,
                                   std::function<void()> historyAction, Completion completion)
{
    if (m_isPreparingRecordChange)
        return;

    const LibraryDocument baseline = libraryDocument();
    const LibraryDocument lastSaved = m_lastSaved;
    const qint64 revision = m_historyRevision;
    // Open sale batches follow every listing and sale, whichever change set it;
    // undo and redo restore a whole library as it was and are left alone.
    const bool followSales = !historyAction;
    const Timestamp now = Timestamp::now(*m_clock);

    m_isPreparingRecordChange = true;
    announce(Member::isPreparingRecordChange);
    m_saveStatus = CollectionSaveStatus::saving(actionName);
    announce(Member::saveStatus);

    auto running = std::make_shared<RunningChange>();
    m_recordChangeTask = running;
    const std::stop_token stop = running->stop.get_token();

    // On the save worker, in one job: the transform and the reuse of chosen
    // artist names, then the store checks the file and encodes the new bytes.
    // One job rather than a continuation on the worker's pool: the step
    // between the two needs no thread of its own.
    RecordSaveWorker &worker = recordSaveWorker();
    std::mutex *fileLock = &m_libraryFileLock;
    QFuture<PreparedChange> prepared = QtConcurrent::run(&worker.pool(),
        [&worker, fileLock, document, transform, normalizeArtistNames, baseline, lastSaved, forceBackup, stop,
            followSales, now] {
            return guarded<PreparedChange>([&] {
                PreparedChange result;
                LibraryDocument working = transform ? transform(document) : document;
                if (followSales) {
                    if (auto error = followListingsAndSales(baseline, working, now))
                        throw ChangeError::failed(errorMessage(*error));
                }
                if (normalizeArtistNames)
                    working = ArtistNameReview::reusingKnownNames(working, baseline);
                if (stop.stop_requested()) {
                    result.error = ChangeError::cancelled();
                    return result;
                }
                // Snapshots and blobs are written here too: never beside a
                // synchronous save on the main thread.
                const std::lock_guard writing(*fileLock);
                auto save = worker.store().prepareSave(working, baseline, forceBackup, stop);
                if (stop.stop_requested()) {
                    result.error = ChangeError::cancelled();
                } else if (!save) {
                    result.error = changeErrorFrom(save.error());
                } else {
                    result.prepared = std::make_shared<LibraryStore::PreparedSave>(std::move(save).value());
                    result.savedUnchanged = sameUndoableParts(result.prepared->document, lastSaved);
                }
                return result;
            });
        });
    continueOnMainThread(running, prepared,
              [this, running, revision, baseline, actionName, beforeCommit = std::move(beforeCommit),
               historyAction = std::move(historyAction), completion = std::move(completion)](PreparedChange result) mutable {
                  commitPreparedChange(running, std::move(result), revision, baseline, actionName,
                                       std::move(beforeCommit), std::move(historyAction), std::move(completion));
              });
}

void AppModel::commitPreparedChange(const std::shared_ptr<RunningChange> &running, PreparedChange result,
                                    qint64 revision, const LibraryDocument &baseline, const QString &actionName,
                                    BeforeCommit beforeCommit, std::function<void()> historyAction,
                                    Completion completion)
{
    // Back on the main thread: nothing may have changed meanwhile.
    const std::optional<ChangeError> error = [&]() -> std::optional<ChangeError> {
        if (result.error)
            return result.error;
        if (running->stop.stop_requested())
            return ChangeError::cancelled();
        if (m_historyRevision != revision || libraryDocument() != baseline)
            return ChangeError::conflict();
        if (beforeCommit) {
            if (auto refused = beforeCommit())
                return refused;
        }
        return std::nullopt;
    }();
    if (error) {
        // Its temporary file, tens of megabytes, is removed off the main thread.
        releaseOffMainThread(std::move(result.prepared));
        finishChange(ChangeOutcome::failed(failChange(*error)), completion);
        return;
    }

    // The rename happens on the save worker under the one-writer lock; the
    // store refuses it when the file changed since the preparation. No other
    // change starts meanwhile, so the main thread only publishes. The job holds
    // the prepared file alone, so a refused one is removed on the worker.
    running->savedUnchanged = result.savedUnchanged;
    running->savedRevision = revision;
    RecordSaveWorker &worker = recordSaveWorker();
    std::mutex *fileLock = &m_libraryFileLock;
    const LibraryDocument published = result.prepared->document;
    LibraryStore::PreparedSave save = std::exchange(*result.prepared, {});
    QFuture<CommitOutcome> committing = QtConcurrent::run(&worker.pool(), [&worker, fileLock, save = std::move(save)] {
        return guarded<CommitOutcome>([&] {
            CommitOutcome outcome;
            const std::lock_guard writing(*fileLock);
            if (const auto failure = worker.store().commit(save))
                outcome.error = changeErrorFrom(*failure);
            return outcome;
        });
    });
    continueOnMainThread(running, committing,
              [this, running, published, actionName, historyAction = std::move(historyAction),
               completion = std::move(completion)](CommitOutcome outcome) mutable {
                  if (outcome.error) {
                      finishChange(ChangeOutcome::failed(failChange(*outcome.error)), completion);
                      return;
                  }
                  publishWhenPrepared(running, published, actionName, std::move(historyAction), std::move(completion));
              });
}

namespace {

// What the main thread keeps, made by workers ahead of a bulk change's publication.
struct PublishPreparation {
    std::vector<std::function<void()>> keep;
    std::optional<ChangeError> error;
};

// Whether more than an eighth of a large library's copies differ from those in
// their places before: the views then follow it from what workers make.
bool isBulkChange(const QList<RecordItem> &before, const QList<RecordItem> &after)
{
    constexpr qsizetype largeFrom = 4000;
    if (after.size() < largeFrom)
        return false;
    const qsizetype common = std::min(before.size(), after.size());
    qsizetype differing = std::max(before.size(), after.size()) - common;
    for (qsizetype i = 0; i < common; ++i) {
        if (!before[i].sharesDataWith(after[i]))
            ++differing;
    }
    return differing > after.size() / 8;
}

} // namespace

void AppModel::publishWhenPrepared(const std::shared_ptr<RunningChange> &running, const LibraryDocument &document,
                                   const QString &actionName, std::function<void()> historyAction,
                                   Completion completion)
{
    if (!isBulkChange(records(), document.records()))
        return publishCommittedChange(document, actionName, historyAction, completion);
    std::vector<std::function<std::function<void()>()>> steps;
    for (auto step : { m_browse->bulkPreparation(document.records()),
             m_scan->ownedCopies().bulkPreparation(document.records()),
             m_storageActions->bulkPreparation(document.records()) }) {
        if (step)
            steps.push_back(std::move(step));
    }
    // The steps run side by side; the main thread waits for none of them.
    QFuture<PublishPreparation> preparing = QtConcurrent::run([steps = std::move(steps)] {
        return guarded<PublishPreparation>([&] {
            std::vector<QFuture<std::function<void()>>> others;
            for (size_t i = 1; i < steps.size(); ++i)
                others.push_back(QtConcurrent::run(steps[i]));
            PublishPreparation made;
            made.keep.push_back(steps.front()());
            for (QFuture<std::function<void()>> &other : others)
                made.keep.push_back(other.result());
            return made;
        });
    });
    continueOnMainThread(running, preparing,
        [this, document, actionName, historyAction = std::move(historyAction),
            completion = std::move(completion)](PublishPreparation made) {
            // The file holds the change already: without what the workers made,
            // the views follow it as they would otherwise.
            if (!made.error) {
                for (const std::function<void()> &keep : made.keep)
                    keep();
            }
            publishCommittedChange(document, actionName, historyAction, completion);
        });
}

void AppModel::publishCommittedChange(const LibraryDocument &document, const QString &actionName,
                                      const std::function<void()> &historyAction, const Completion &completion)
{
    // What the file reads back as, so the next change finds its baseline there.
    const bool selected = m_browse->takeSelectionWhenPublished();
    publish(document);
    if (selected)
        m_browse->announceSelection();
    if (historyAction)
        historyAction();
    else
        recordSavedChange(actionName);
    if (const std::optional<QUuid> selected = m_browse->selectedRecordID()) {
        if (!m_browse->holdsRecord(*selected))
            m_browse->setSelectedRecordID(
                records().isEmpty() ? std::nullopt : std::optional<QUuid>(records().first().id()));
    }
    setStatusMessage(actionName + QStringLiteral(" saved."));
    m_saveStatus = CollectionSaveStatus::saved(QDateTime::currentDateTimeUtc());
    announce(Member::saveStatus);
    // The save's encoded blocks were freed on the workers that made them; their
    // pages go back once the window has followed the change.
    releaseFreedMemoryWhenIdle();
    finishChange(ChangeOutcome(true), completion);
}

void AppModel::releaseFreedMemoryWhenIdle()
{
    // The trim holds each heap's lock while it walks that heap, the main
    // thread's too: beside a publication's paint, or the pool's work that
    // follows it, every allocation of the window waited for the trim.
    if (!m_releaseWhenIdle) {
        m_releaseWhenIdle = new RunWhenIdle(
            [this] { return m_isPreparingRecordChange || QThreadPool::globalInstance()->activeThreadCount() > 0; },
            [this] { recordSaveWorker().pool().start([] { releaseFreedMemory(); }); }, std::chrono::milliseconds(250),
            12, this);
        m_releaseWhenIdle->setObjectName(QStringLiteral("release-freed-memory"));
    }
    m_releaseWhenIdle->request();
}

AlertMessage AppModel::failChange(const ChangeError &error)
{
    if (error.kind == ChangeError::Kind::cancelled) {
        setStatusMessage(tr("Change cancelled."));
        m_saveStatus = CollectionSaveStatus::cancelled();
        announce(Member::saveStatus);
        // Nothing is posted: the user asked for it.
        return AlertMessage::make(tr("Change was not saved"), tr("Change cancelled."));
    }
    const QString message = error.kind == ChangeError::Kind::conflict
        ? QStringLiteral("The collection changed while this change was being prepared. Nothing was overwritten. "
                         "Please try again. If this repeats, reopen Sleevebox to load the latest saved collection.")
        : QStringLiteral("Your existing collection has not been replaced. Please try the change again. ")
            + error.description;
    const AlertMessage alert = AlertMessage::make(tr("Change was not saved"), message);
    setAlert(alert);
    m_saveStatus = CollectionSaveStatus::failed(message);
    announce(Member::saveStatus);
    return alert;
}

void AppModel::finishChange(ChangeOutcome outcome, const Completion &completion)
{
    const bool success = outcome.saved;
    // A selection waiting for a change that was not published is dropped.
    m_browse->selectWhenPublished(std::nullopt);
    m_isPreparingRecordChange = false;
    announce(Member::isPreparingRecordChange);
    m_recordChangeTask.reset();

    if (success) {
        // Edits that waited are handed on before the caller hears of the result.
        while (!m_isPreparingRecordChange && !m_pendingRecordEdits.isEmpty()) {
            auto [id, edit] = m_pendingRecordEdits.takeFirst();
            updateRecordInBackground(id, std::move(edit));
        }
    } else if (const qsizetype waiting = m_pendingRecordEdits.size(); waiting > 0) {
        m_pendingRecordEdits.clear();
        const QString count = QString::number(waiting);
        setAlert(AlertMessage::make(tr("Waiting changes were not saved"),
                                    QStringLiteral("The previous save did not complete. ") + count
                                        + QStringLiteral(" waiting field changes were not applied. Please enter "
                                                         "those changes again.")));
        m_saveStatus = CollectionSaveStatus::failed(QStringLiteral("The previous save did not complete. ") + count
                                                    + QStringLiteral(" waiting field changes were not applied."));
        announce(Member::saveStatus);
    }
    if (completion)
        completion(outcome);
    // The scan session replays a deferred addition and takes its next barcode.
    Q_EMIT recordChangeFinished(success);
}

} // namespace sleevebox
