// The one road by which a library change reaches the file and the model: the
// transform runs on the background pool, the store prepares on the save worker,
// and checks, commit and publication happen on the main thread.
#include "app/model/app_model.h"
#include "app/model/browse_state.h"

#include "app/model/main_thread.h"
#include "core/library/artist_name_review.h"
#include "core/model/record_item.h"
#include "core/store/library_store.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <stop_token>

namespace sleevebox {

struct AppModel::RunningChange {
    std::stop_source stop;
};

struct AppModel::PreparedChange {
    std::optional<LibraryDocument> document;
    std::optional<LibraryStore::PreparedSave> prepared;
    std::optional<ChangeError> error;
};

namespace {

ChangeError changeErrorFrom(const StoreError &error)
{
    if (error.isLibraryError(LibraryStoreError::Kind::recoveryChanged))
        return ChangeError::conflict();
    return ChangeError::failed(error.message());
}

} // namespace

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
    const qint64 revision = m_historyRevision;
    RecordSaveWorker &worker = recordSaveWorker();

    m_isPreparingRecordChange = true;
    announce(Member::isPreparingRecordChange);
    m_saveStatus = CollectionSaveStatus::saving(actionName);
    announce(Member::saveStatus);

    auto running = std::make_shared<RunningChange>();
    m_recordChangeTask = running;
    const std::stop_token stop = running->stop.get_token();

    // Background: the transform and the reuse of chosen artist names.
    QFuture<PreparedChange> preparation =
        QtConcurrent::run(QThreadPool::globalInstance(), [document, transform, normalizeArtistNames, baseline, stop] {
            PreparedChange result;
            try {
                LibraryDocument working = transform ? transform(document) : document;
                if (normalizeArtistNames)
                    working = ArtistNameReview::reusingKnownNames(working, baseline);
                if (stop.stop_requested())
                    result.error = ChangeError::cancelled();
                else
                    result.document = std::move(working);
            } catch (const ChangeError &error) {
                result.error = error;
            } catch (const ArtistNameReviewError &error) {
                result.error = ChangeError::failed(error.description());
            } catch (const CodingError &error) {
                result.error = ChangeError::failed(
                    error.underlyingDescription().isEmpty() ? error.debugDescription() : error.underlyingDescription());
            }
            return result;
        });

    // The save worker: the store checks the file and encodes the new bytes.
    std::mutex *fileLock = &m_libraryFileLock;
    QFuture<PreparedChange> prepared = preparation.then(&worker.pool(),
              [&worker, fileLock, baseline, forceBackup, stop](PreparedChange result) {
                  if (result.error)
                      return result;
                  // Snapshots and blobs are written here too: never beside a
                  // synchronous save on the main thread.
                  const std::lock_guard writing(*fileLock);
                  auto prepared = worker.store().prepareSave(*result.document, baseline, forceBackup, stop);
                  if (stop.stop_requested()) {
                      result.error = ChangeError::cancelled();
                  } else if (!prepared) {
                      result.error = changeErrorFrom(prepared.error());
                  } else {
                      result.prepared = std::move(prepared).value();
                  }
                  return result;
              });
    // Kept so that tearing the model down waits for both background steps.
    m_preparation = QFuture<void>(prepared);
    deliverToMainThread(prepared, this,
              [this, running, stop, revision, baseline, actionName, beforeCommit = std::move(beforeCommit),
               historyAction = std::move(historyAction), completion = std::move(completion)](PreparedChange result) {
                  // Back on the main thread: nothing may have changed meanwhile.
                  const std::optional<ChangeError> error = [&]() -> std::optional<ChangeError> {
                      if (result.error)
                          return result.error;
                      if (stop.stop_requested())
                          return ChangeError::cancelled();
                      if (m_historyRevision != revision || libraryDocument() != baseline)
                          return ChangeError::conflict();
                      if (beforeCommit) {
                          if (auto refused = beforeCommit())
                              return refused;
                      }
                      const std::lock_guard writing(m_libraryFileLock);
                      if (const auto failure = m_store->commit(*result.prepared))
                          return changeErrorFrom(*failure);
                      return std::nullopt;
                  }();
                  if (error) {
                      failChange(*error);
                      finishChange(false, error, completion);
                      return;
                  }

                  publish(*result.document);
                  if (historyAction)
                      historyAction();
                  else
                      recordSavedChange(actionName);
                  if (const std::optional<QUuid> selected = m_browse->selectedRecordID()) {
                      const bool present = std::any_of(records().cbegin(), records().cend(),
                          [&](const RecordItem &r) { return r.id() == *selected; });
                      if (!present)
                          m_browse->setSelectedRecordID(
                              records().isEmpty() ? std::nullopt : std::optional<QUuid>(records().first().id()));
                  }
                  setStatusMessage(actionName + QStringLiteral(" saved."));
                  m_saveStatus = CollectionSaveStatus::saved(QDateTime::currentDateTimeUtc());
                  announce(Member::saveStatus);
                  finishChange(true, std::nullopt, completion);
              });
}

void AppModel::failChange(const ChangeError &error)
{
    if (error.kind == ChangeError::Kind::cancelled) {
        setStatusMessage(tr("Change cancelled."));
        m_saveStatus = CollectionSaveStatus::cancelled();
        announce(Member::saveStatus);
        return;
    }
    const QString message = error.kind == ChangeError::Kind::conflict
        ? QStringLiteral("The collection changed while this change was being prepared. Nothing was overwritten. "
                         "Please try again. If this repeats, reopen Sleevebox to load the latest saved collection.")
        : QStringLiteral("Your existing collection has not been replaced. Please try the change again. ")
            + error.description;
    setAlert(AlertMessage::make(tr("Change was not saved"), message));
    m_saveStatus = CollectionSaveStatus::failed(message);
    announce(Member::saveStatus);
}

void AppModel::finishChange(bool success, const std::optional<ChangeError> &, const Completion &completion)
{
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
        completion(success);
    // The scan session replays a deferred addition and takes its next barcode.
    Q_EMIT recordChangeFinished(success);
}

} // namespace sleevebox
