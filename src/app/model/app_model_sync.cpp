// What the sync mechanisms and backups read and replace: the library exactly as
// the file holds it, and the replacement by a library received from folder sync.
#include "app/browser/browse_state.h"
#include "app/model/app_model.h"

#include "core/base/main_thread.h"
#include "core/library/mobile_mutation_receipt.h"
#include "core/model/record_item.h"
#include "core/store/library_store.h"

#include <QFileInfo>
#include <QFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace sleevebox {

namespace {
const QString kInvalidText = QStringLiteral("Sync history is invalid or incomplete. Your local library was kept.");
const QString kConflictText
    = QStringLiteral("Both computers changed the same data. Review the library versions before continuing.");
} // namespace

// A store error that arrives without its detail falls back to the text for an invalid history, so
// there are words to show for each kind.
QString SyncLibraryError::message() const
{
    switch (kind) {
    case Kind::invalid:
        return kInvalidText;
    case Kind::store:
        return storeError ? storeError->message() : kInvalidText;
    case Kind::cancelled:
        return FileError::cancelled().message();
    }
    return kInvalidText;
}

// Hands done the open library only when the file was verified against it and nothing moved
// meanwhile. The document and revision are captured first, the store compares that copy on the
// worker while the model stays free to change, and the continuation checks both again before it
// answers.
void AppModel::synchronizableLibraryInBackground(std::function<void(SyncLibraryResult)> done, std::stop_token stop)
{
    if (m_isPreparingRecordChange) {
        // Answered from the event loop like every other outcome, never inside this call.
        QMetaObject::invokeMethod(
            this, [done] { done(SyncLibraryError::invalid()); }, Qt::QueuedConnection);
        return;
    }
    const LibraryDocument document = libraryDocument();
    const qint64 revision = m_historyRevision;
    RecordSaveWorker &worker = recordSaveWorker();

    // On the save worker, so the comparison never overlaps a change's preparation.
    QFuture<StoreStatus> verified = QtConcurrent::run(&worker.pool(), [&worker, document, stop] {
        return worker.store().verifyCurrentDocument(document, stop);
    });
    deliverToMainThread(
        verified, this,
        [this, done, document, revision, stop](StoreStatus failure) {
            // A store failure is reported ahead of a stop, so the caller sees cancelled only when
            // the verification itself came back without an error.
            if (failure)
                return done(SyncLibraryError::store(*failure));
            if (stop.stop_requested())
                return done(SyncLibraryError::cancelled());
            // Anything changed while the file was read makes the answer worthless.
            if (m_isPreparingRecordChange || m_historyRevision != revision || libraryDocument() != document)
                return done(SyncLibraryError::invalid());
            done(document);
        },
        [done](const QString &) { done(SyncLibraryError::invalid()); });
}

// Blocking counterpart of the background check: it loads the whole file on the calling thread and
// compares it with the open library.
SyncLibraryResult AppModel::synchronizableLibrary()
{
    const QFileInfo file(m_store->fileURL());
    // A dangling link counts as a file here, as it does at start-up, so it goes on to the load
    // instead of being answered as invalid at once.
    if (!file.exists() && !file.isSymLink())
        return SyncLibraryError::invalid();
    auto loaded = m_store->loadDocument();
    if (!loaded)
        return SyncLibraryError::store(loaded.error());
    const LibraryDocument current = libraryDocument();
    if (*loaded != current)
        return SyncLibraryError::invalid();
    return current;
}

// Replaces the open library with the received one in three steps: confirm that the file matches
// the model, unite the mobile receipts, then send the result through the change pipeline. Each
// early exit calls done(false) before anything is replaced.
void AppModel::applySyncBackup(const LibraryDocument &received, std::function<bool()> isCurrent,
    std::function<void(bool)> done, std::stop_token stop)
{
    synchronizableLibraryInBackground(
        [this, received, isCurrent = std::move(isCurrent), done = std::move(done), stop](SyncLibraryResult local) {
            if (!local) {
                setAlert(AlertMessage::make(tr("Sync paused"),
                    tr("The saved collection no longer matches the open library. Nothing was replaced. Reopen the "
                       "collection or restore a backup before syncing again.")));
                return done(false);
            }
            // Kept by id, since the records themselves are about to be swapped.
            const std::optional<QUuid> selected = m_browse->selectedRecordID();

            // The received document supplies the other parts, but the receipts of both sides are
            // kept: taking only the received ones would forget those recorded only here. Receipts
            // that cannot be united end the sync.
            const auto receipts = MobileMutationReceipt::unite({ mobileReceipts(), received.mobileReceipts() });
            if (!receipts) {
                setAlert(AlertMessage::make(tr("Mobile history conflict"), errorMessage(receipts.error())));
                return done(false);
            }
            LibraryDocument document = received;
            document.setMobileReceipts(*receipts);

            if (stop.stop_requested() || m_isPreparingRecordChange) {
                setAlert(AlertMessage::make(
                    tr("Change was not saved"), tr("Wait for the current save to finish, then try again.")));
                return done(false);
            }
            // Turns the caller's condition into a pipeline check. An empty isCurrent sets no
            // condition; one that returns false gives the conflict text as the failure.
            const BeforeCommit stillCurrent = [isCurrent]() -> std::optional<ChangeError> {
                if (isCurrent && !isCurrent())
                    return ChangeError::failed(kConflictText);
                return std::nullopt;
            };
            prepareRecordChange(
                document, tr("Sync Library"), true, stillCurrent, true, {}, {}, [this, selected, done](bool committed) {
                    if (!committed)
                        return done(false);
                    forgetHistoryAfterSync(selected);
                    setStatusMessage(tr("Library updated from sync."));
                    done(true);
                });
        },
        stop);
}

void AppModel::forgetHistoryAfterSync(const std::optional<QUuid> &selected)
{
    // Nothing before the sync can be undone any more, the sync neither.
    forgetUndoHistory();
    // When the sync removed the selected copy, its id is absent from the new records and the
    // selection is cleared rather than left pointing at nothing.
    const bool present = selected
        && std::any_of(records().cbegin(), records().cend(), [&](const RecordItem &r) { return r.id() == *selected; });
    m_browse->setSelectedRecordID(present ? selected : std::nullopt);
}

} // namespace sleevebox
