/*
 * Lets a sync driver on another thread read and replace the app model's library through futures.
 * cloudDocument() and commitCloudDocument() both go through onMainThread(), which files a promise
 * under a number in the shared Calls table and queues the work on this object's thread. The work
 * ends in a Reply that looks the number up and completes the promise. commit() is built on read():
 * it compares the fresh document with the one the driver started from before it saves. close()
 * answers from the same table, so whichever comes first, the work or the close, settles the call.
 */
#include "app/sync/cloud_library_adapter.h"

#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/sync/cloud_synchronization.h"
#include "core/backup/collection_backup.h"
#include "core/base/clock.h"
#include "core/replica/phone_cloud_error.h"

#include <QHash>
#include <QMutex>
#include <QPromise>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString CloudLibraryAdapter::actionName = u"Sync Cloud Library"_s;

namespace {

using DocumentResult = StoreResult<LibraryDocument>;

StoreError refusal(CloudSynchronization::Error error)
{
    return LibraryStoreError::refused(CloudSynchronization::errorText(error));
}

QString staleText()
{
    return errorDescription(PhoneCloudError::staleOperation);
}

StoreError storeErrorOf(const SyncLibraryError &error)
{
    // The store's own error is passed on unchanged; other failures keep just their message text.
    if (error.kind == SyncLibraryError::Kind::store && error.storeError)
        return *error.storeError;
    return LibraryStoreError::refused(error.message());
}

StoreError storeErrorOf(const CollectionBackupFailure &failure)
{
    // The two typed failures convert to a StoreError as they are; anything else is reduced to its
    // text.
    if (const auto *backup = failure.as<CollectionBackupError>())
        return *backup;
    if (const auto *validation = failure.as<LibraryValidationError>())
        return *validation;
    return LibraryStoreError::refused(failure.message());
}

} // namespace

// The calls waiting for the main thread, answered exactly once each.
struct CloudLibraryAdapter::Calls {
    QMutex mutex;
    bool closed = false;
    // Starts at 1 so that onMainThread() can use 0 for a call that was never filed.
    quint64 nextID = 1;
    QHash<quint64, std::shared_ptr<QPromise<DocumentResult>>> waiting;

    // take() removes the promise under the lock, so of two competing answers one gets it and the
    // other finds null and returns. The promise is completed after the lock is released, so
    // nothing that reacts to the future runs with the mutex held.
    void answer(quint64 id, const DocumentResult &result)
    {
        std::shared_ptr<QPromise<DocumentResult>> promise;
        {
            QMutexLocker locker(&mutex);
            promise = waiting.take(id);
        }
        if (!promise)
            return;
        promise->addResult(result);
        promise->finish();
    }
};

CloudLibraryAdapter::CloudLibraryAdapter(AppModel &model, std::function<bool()> allowed, QObject *parent)
    : QObject(parent)
    , m_model(&model)
    , m_allowed(std::move(allowed))
    , m_calls(std::make_shared<Calls>())
{ }

CloudLibraryAdapter::~CloudLibraryAdapter()
{
    close();
}

void CloudLibraryAdapter::close()
{
    QList<quint64> ids;
    {
        QMutexLocker locker(&m_calls->mutex);
        // Set under the same lock that copies the ids: a call is either in this list or sees the
        // flag in onMainThread() and is refused there.
        m_calls->closed = true;
        ids = m_calls->waiting.keys();
    }
    // answer() locks the same non-recursive mutex, so this loop must run after the block above has
    // released it.
    for (const quint64 id : std::as_const(ids))
        m_calls->answer(id, refusal(CloudSynchronization::Error::disconnected));
}

QFuture<DocumentResult> CloudLibraryAdapter::onMainThread(std::function<void(Reply)> work)
{
    auto promise = std::make_shared<QPromise<DocumentResult>>();
    promise->start();
    QFuture<DocumentResult> future = promise->future();
    quint64 id = 0;
    {
        QMutexLocker locker(&m_calls->mutex);
        if (!m_calls->closed) {
            id = m_calls->nextID++;
            m_calls->waiting.insert(id, promise);
        }
    }
    if (id == 0) {
        promise->addResult(refusal(CloudSynchronization::Error::disconnected));
        promise->finish();
        return future;
    }
    // Dropped with this object, whose close() has answered the call by then.
    QMetaObject::invokeMethod(
        this,
        [calls = m_calls, id, work = std::move(work)] {
            // The reply holds the table by shared pointer, so one that arrives after this object
            // is destroyed still has a table to look in.
            work([calls, id](const DocumentResult &result) { calls->answer(id, result); });
        },
        Qt::QueuedConnection);
    return future;
}

QFuture<DocumentResult> CloudLibraryAdapter::cloudDocument()
{
    return onMainThread([this](Reply reply) { read(std::move(reply)); });
}

QFuture<DocumentResult> CloudLibraryAdapter::commitCloudDocument(
    const LibraryDocument &document, const LibraryDocument &replacing)
{
    return onMainThread([this, document, replacing](Reply reply) { commit(document, replacing, std::move(reply)); });
}

void CloudLibraryAdapter::read(Reply reply)
{
    if (!m_model || !m_allowed())
        return reply(refusal(CloudSynchronization::Error::disconnected));
    m_model->synchronizableLibraryInBackground([this, guard = QPointer(this), reply](SyncLibraryResult result) {
        if (!result)
            return reply(storeErrorOf(result.error()));
        // Sync may have stopped while the file was read.
        if (!guard || !m_allowed())
            return reply(refusal(CloudSynchronization::Error::disconnected));
        reply(*result);
    });
}

void CloudLibraryAdapter::commit(const LibraryDocument &document, const LibraryDocument &base, Reply reply)
{
    if (!m_model)
        return reply(LibraryStoreError::refused(staleText()));
    // A slot shared with the callback below, which is created before validate() has run and looks
    // into it once the document has arrived. Empty means valid.
    auto invalid = std::make_shared<std::optional<CollectionBackupFailure>>();
    read([this, guard = QPointer(this), document, base, invalid, reply](const DocumentResult &current) {
        if (!current)
            return reply(current.error());
        // Staleness is judged before validity: an outdated base gets the stale error even if the
        // new document is also invalid.
        if (!guard || !m_model || *current != base)
            return reply(LibraryStoreError::refused(staleText()));
        if (*invalid)
            return reply(storeErrorOf(**invalid));
        // Nothing differs, so the call succeeds without a save and undo and redo are kept.
        if (document == base)
            return reply(base);

        AppModel &model = *m_model;
        const std::optional<QUuid> selected = model.browse().selectedRecordID();
        // The comparison above holds for that moment alone. The pipeline gets the same tests to
        // repeat, because the library may be edited or sync switched off while the save is under
        // way.
        const AppModel::BeforeCommit stillCurrent
            = [guard, model = QPointer(&model), base]() -> std::optional<ChangeError> {
            if (!guard || !model || !guard->m_allowed())
                return ChangeError::failed(CloudSynchronization::errorText(CloudSynchronization::Error::disconnected));
            if (model->libraryDocument() != base)
                return ChangeError::failed(staleText());
            return std::nullopt;
        };
        const bool accepted = model.saveDocumentInBackground(document, actionName, true, false, stillCurrent,
            [model = QPointer(&model), selected, document, reply](bool committed) {
                if (!committed || !model)
                    return reply(refusal(CloudSynchronization::Error::saveFailed));
                model->forgetHistoryAfterSync(selected);
                reply(document);
            });
        if (!accepted)
            reply(refusal(CloudSynchronization::Error::saveFailed));
    });
    // Checked here while the worker reads the file; a read that failed has
    // answered already, a read that succeeded is answered from the event loop.
    *invalid = CollectionBackup(document, {}, Timestamp::now(m_model->clock())).validate();
}

} // namespace sleevebox
