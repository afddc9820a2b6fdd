#include "core/replica/phone_cloud_sync_session.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QWaitCondition>

#include <algorithm>
#include <memory>

namespace sleevebox {

namespace {

using Upload = PhoneCloudReplica::Upload;
using Stage = PhoneCloudProgress::Stage;

template <class T> PhoneCloudResult<T> fromLibrary(QFuture<StoreResult<T>> future)
{
    future.waitForFinished();
    if (future.resultCount() == 0)
        return PhoneCloudCancelled {};
    StoreResult<T> result = future.result();
    if (!result)
        return result.error();
    return std::move(result).value();
}

PhoneCloudReplica::Status statusOf(PhoneCloudReplica &replica)
{
    return replica.status().result();
}

QStringList sorted(const QSet<QString> &hashes)
{
    QStringList list(hashes.cbegin(), hashes.cend());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

PhoneCloudSyncSession::PhoneCloudSyncSession(CloudLibrary &library, PhoneCloudReplica &replica,
    PhoneCloudContentTransport &transport, QString accountID, Progress progress)
    : m_library(library)
    , m_replica(replica)
    , m_transport(transport)
    , m_accountID(std::move(accountID))
    , m_progress(std::move(progress))
{ }

PhoneCloudSyncSession::~PhoneCloudSyncSession()
{
    m_actor.waitForDone();
    m_sideActor.waitForDone();
    m_transferActor.waitForDone();
}

template <class R, class F> QFuture<R> PhoneCloudSyncSession::guarded(F work)
{
    if (m_working.exchange(true))
        return QtFuture::makeReadyFuture(R(PhoneCloudFailure(PhoneCloudError::pendingApplication)));
    return m_actor.run([this, work = std::move(work)](const PhoneCloudCancellation &cancellation) {
        R result = work(cancellation);
        m_working = false;
        return result;
    });
}

// --- Operations --------------------------------------------------------------------

QFuture<PhoneCloudResult<std::optional<Upload>>> PhoneCloudSyncSession::prepareUpload(const SyncFieldChoices &choices)
{
    return guarded<PhoneCloudResult<std::optional<Upload>>>(
        [this, choices](const PhoneCloudCancellation &cancellation) { return uploadPass(choices, cancellation); });
}

QFuture<PhoneCloudStatus> PhoneCloudSyncSession::receive(const PhoneCloudRemoteHead &remote)
{
    return m_sideActor.run(
        [this, remote](const PhoneCloudCancellation &) { return awaitCloud(m_replica.receive(remote, m_accountID)); });
}

QFuture<PhoneCloudResult<bool>> PhoneCloudSyncSession::acknowledge(
    const Upload &upload, const PhoneCloudRemoteHead &remote)
{
    return m_sideActor.run(
        [this, upload, remote](const PhoneCloudCancellation &cancellation) -> PhoneCloudResult<bool> {
            if (PhoneCloudStatus failure = verifyAccount(cancellation))
                return *failure;
            return awaitCloud(m_replica.acknowledge(upload, remote, m_accountID));
        });
}

QFuture<PhoneCloudStatus> PhoneCloudSyncSession::refresh(const SyncFieldChoices &choices)
{
    return guarded<PhoneCloudStatus>([this, choices](const PhoneCloudCancellation &cancellation) -> PhoneCloudStatus {
        if (PhoneCloudStatus failure = verifyAccount(cancellation))
            return failure;
        return applyIncoming(choices, cancellation);
    });
}

QFuture<PhoneCloudResult<std::optional<PhoneCloudReplica::ConflictReview>>> PhoneCloudSyncSession::conflictReview()
{
    using Review = std::optional<PhoneCloudReplica::ConflictReview>;
    return m_sideActor.run([this](const PhoneCloudCancellation &cancellation) -> PhoneCloudResult<Review> {
        if (PhoneCloudStatus failure = verifyAccount(cancellation))
            return *failure;
        PhoneCloudResult<LibraryDocument> current = currentDocument();
        if (!current)
            return current.error();
        return awaitCloud(m_replica.conflictReview(*current, m_accountID));
    });
}

QFuture<PhoneCloudStatus> PhoneCloudSyncSession::resolve(
    const PhoneCloudReplica::ConflictReview &review, const PhoneCloudReviewChoices &choices)
{
    return guarded<PhoneCloudStatus>([this, review, choices](const PhoneCloudCancellation &cancellation) {
        return resolvePass(review, choices, cancellation);
    });
}

// --- Steps ---------------------------------------------------------------------------

void PhoneCloudSyncSession::report(Stage stage, qint64 completed, std::optional<qint64> total)
{
    if (m_progress)
        m_progress(PhoneCloudProgress(stage, completed, total));
}

PhoneCloudResult<LibraryDocument> PhoneCloudSyncSession::currentDocument()
{
    return fromLibrary(m_library.cloudDocument());
}

PhoneCloudStatus PhoneCloudSyncSession::verifyAccount(const PhoneCloudCancellation &cancellation)
{
    if (cancellation.cancelled())
        return PhoneCloudCancelled {};
    PhoneCloudResult<QString> account = awaitCloud(m_transport.accountID());
    if (!account) {
        if (!account.error().is(PhoneCloudError::accountChanged))
            return account.error();
        // Pauses a replica bound to an account; its write error wins.
        PhoneCloudStatus observed = awaitCloud(m_replica.observeAccount(std::nullopt));
        if (observed && !observed->is(PhoneCloudError::accountChanged))
            return observed;
        return PhoneCloudError::accountChanged;
    }
    if (PhoneCloudStatus observed = awaitCloud(m_replica.observeAccount(*account)))
        return observed;
    if (*account != m_accountID || !statusOf(m_replica).enabled)
        return PhoneCloudError::notEnabled;
    return std::nullopt;
}

PhoneCloudResult<QByteArray> PhoneCloudSyncSession::download(
    const QString &hash, const PhoneCloudCancellation &cancellation)
{
    PhoneCloudResult<std::optional<QByteArray>> held = awaitCloud(m_replica.blob(hash, m_accountID));
    if (!held)
        return held.error();
    if (*held)
        return **held;
    if (PhoneCloudStatus failure = verifyAccount(cancellation))
        return *failure;
    PhoneCloudResult<QByteArray> bytes = awaitCloud(m_transport.download(hash, m_accountID));
    if (!bytes)
        return bytes.error();
    if (PhoneCloudStatus failure = verifyAccount(cancellation))
        return *failure;
    if (PhoneCloudStatus failure = awaitCloud(m_replica.storeBlob(hash, *bytes, m_accountID)))
        return *failure;
    return bytes;
}

PhoneCloudStatus PhoneCloudSyncSession::transfer(
    const QStringList &hashes, Stage stage, const BlobOperation &operation, const PhoneCloudCancellation &cancellation)
{
    const qint64 total = hashes.size();
    report(stage, 0, total);

    struct Finished {
        QMutex mutex;
        QWaitCondition changed;
        QList<PhoneCloudStatus> results;
        std::atomic_bool stop { false };
    };
    auto finished = std::make_shared<Finished>();
    const PhoneCloudCancellation childCancellation(
        [finished, cancellation] { return finished->stop.load() || cancellation.cancelled(); });
    int running = 0;
    qsizetype next = 0;
    const auto startNext = [&] {
        ++running;
        m_transferActor.run(
            [finished, operation, childCancellation, hash = hashes[next++]](const PhoneCloudCancellation &) {
                PhoneCloudStatus result = childCancellation.cancelled() ? PhoneCloudStatus(PhoneCloudCancelled {})
                                                                        : operation(hash, childCancellation);
                QMutexLocker locker(&finished->mutex);
                finished->results.append(std::move(result));
                finished->changed.wakeAll();
                return 0;
            });
    };

    std::optional<PhoneCloudFailure> failure;
    while (next < std::min<qsizetype>(total, transferWindow)) {
        if (cancellation.cancelled()) {
            failure = PhoneCloudCancelled {};
            break;
        }
        startNext();
    }
    qint64 completed = 0;
    while (running > 0) {
        PhoneCloudStatus result;
        {
            QMutexLocker locker(&finished->mutex);
            while (finished->results.isEmpty())
                finished->changed.wait(&finished->mutex);
            result = finished->results.takeFirst();
        }
        --running;
        if (failure)
            continue; // waiting for the others to end
        if (!result && cancellation.cancelled())
            result = PhoneCloudCancelled {};
        if (result) {
            failure = *result;
            finished->stop = true;
            continue;
        }
        ++completed;
        report(stage, completed, total);
        if (next < total)
            startNext();
    }
    if (failure)
        return failure;
    if (cancellation.cancelled())
        return PhoneCloudCancelled {};
    return std::nullopt;
}

PhoneCloudStatus PhoneCloudSyncSession::fetchSnapshot(const QString &head, const PhoneCloudCancellation &cancellation)
{
    report(Stage::downloading);
    PhoneCloudResult<QByteArray> manifestBytes = download(head, cancellation);
    if (!manifestBytes)
        return manifestBytes.error();
    PhoneCloudResult<PhoneCloudSnapshot::Manifest> manifest = PhoneCloudSnapshot::Manifest::decode(*manifestBytes, head);
    if (!manifest)
        return manifest.error();
    return transfer(
        sorted(manifest->referencedHashes()), Stage::downloading,
        [this](const QString &hash, const PhoneCloudCancellation &child) -> PhoneCloudStatus {
            PhoneCloudResult<QByteArray> bytes = download(hash, child);
            if (!bytes)
                return bytes.error();
            return std::nullopt;
        },
        cancellation);
}

PhoneCloudStatus PhoneCloudSyncSession::applyIncoming(
    const SyncFieldChoices &choices, const PhoneCloudCancellation &cancellation)
{
    int cycles = 0;
    for (;;) {
        if (cancellation.cancelled())
            return PhoneCloudCancelled {};
        if (PhoneCloudStatus failure = verifyAccount(cancellation))
            return failure;
        const PhoneCloudReplica::Status status = statusOf(m_replica);
        PhoneCloudReplica::Application application;
        if (status.application) {
            report(Stage::applying);
            application = *status.application;
        } else {
            if (status.incoming.isEmpty())
                return std::nullopt;
            const PhoneCloudRemoteHead remote = status.incoming.constFirst();
            if (PhoneCloudStatus fetched = fetchSnapshot(remote.head, cancellation))
                return fetched;
            report(Stage::applying);
            PhoneCloudResult<LibraryDocument> current = currentDocument();
            if (!current)
                return current.error();
            PhoneCloudResult<std::optional<PhoneCloudReplica::Application>> prepared
                = awaitCloud(m_replica.prepareApplication(*current, m_accountID, choices));
            if (!prepared)
                return prepared.error();
            if (!*prepared)
                return std::nullopt;
            report(Stage::applying);
            application = **prepared;
        }

        PhoneCloudResult<LibraryDocument> current = currentDocument();
        if (!current)
            return current.error();
        PhoneCloudResult<LibraryDocument> result
            = awaitCloud(m_replica.applicationDocument(application, *current, m_accountID));
        if (!result) {
            if (!result.error().is(PhoneCloudError::staleOperation))
                return result.error();
            // The library or the replica moved: stage again in the next cycle.
            if (PhoneCloudStatus failure
                = awaitCloud(m_replica.invalidateApplication(application, *current, m_accountID)))
                return failure;
        } else {
            if (PhoneCloudStatus failure = verifyAccount(cancellation))
                return failure;
            PhoneCloudResult<LibraryDocument> committed = fromLibrary(m_library.commitCloudDocument(*result, *current));
            if (!committed)
                return committed.error();
            if (PhoneCloudStatus failure
                = awaitCloud(m_replica.finishApplication(application, *committed, m_accountID)))
                return failure;
        }
        if (++cycles >= maximumCycles)
            return PhoneCloudError::pendingApplication;
    }
}

PhoneCloudResult<std::optional<Upload>> PhoneCloudSyncSession::uploadPass(
    const SyncFieldChoices &choices, const PhoneCloudCancellation &cancellation)
{
    report(Stage::checkingChanges);
    if (PhoneCloudStatus failure = verifyAccount(cancellation))
        return *failure;
    PhoneCloudResult<std::optional<PhoneCloudRemoteHead>> serverHead = awaitCloud(m_transport.head(m_accountID));
    if (!serverHead)
        return serverHead.error();
    if (PhoneCloudStatus failure = verifyAccount(cancellation))
        return *failure;
    if (*serverHead && PhoneCloudReplica::isBehind(statusOf(m_replica), **serverHead)) {
        // The server went back: its head becomes the basis this computer's
        // library is saved over, with a generation past every one seen.
        if (PhoneCloudStatus failure = fetchSnapshot((*serverHead)->head, cancellation))
            return *failure;
        PhoneCloudResult<LibraryDocument> current = currentDocument();
        if (!current)
            return current.error();
        if (PhoneCloudStatus failure = awaitCloud(m_replica.goOverServer(**serverHead, *current, m_accountID)))
            return *failure;
        m_serverWentBack = true;
    } else if (*serverHead) {
        if (PhoneCloudStatus failure = awaitCloud(m_replica.receive(**serverHead, m_accountID)))
            return *failure;
    } else {
        const PhoneCloudReplica::Status status = statusOf(m_replica);
        // The server lost what the replica knows of it.
        if (status.baseline || !status.incoming.isEmpty() || status.application)
            return PhoneCloudError::missingContent;
    }
    if (PhoneCloudStatus failure = applyIncoming(choices, cancellation))
        return *failure;

    report(Stage::preparing);
    PhoneCloudResult<LibraryDocument> current = currentDocument();
    if (!current)
        return current.error();
    PhoneCloudResult<std::optional<Upload>> prepared = awaitCloud(m_replica.prepareUpload(*current, m_accountID));
    if (!prepared || !*prepared)
        return prepared;
    const Upload upload = **prepared;
    PhoneCloudResult<PhoneCloudSnapshot> snapshot = awaitCloud(m_replica.snapshot(upload.head, m_accountID));
    if (!snapshot)
        return snapshot.error();
    QSet<QString> onServer;
    if (upload.baseHead) {
        PhoneCloudResult<PhoneCloudSnapshot> base = awaitCloud(m_replica.snapshot(*upload.baseHead, m_accountID));
        if (!base)
            return base.error();
        const QList<QString> keys = base->blobs().keys();
        onServer = QSet<QString>(keys.cbegin(), keys.cend());
    }
    const QList<QString> keys = snapshot->blobs().keys();
    const QStringList missing = sorted(QSet<QString>(keys.cbegin(), keys.cend()) - onServer);
    const PhoneCloudSnapshot::Blobs &blobs = snapshot->blobs();
    const PhoneCloudStatus sent = transfer(
        missing, Stage::uploading,
        [this, &blobs](const QString &hash, const PhoneCloudCancellation &child) -> PhoneCloudStatus {
            if (child.cancelled())
                return PhoneCloudCancelled {};
            if (PhoneCloudStatus failure = verifyAccount(child))
                return failure;
            const auto bytes = blobs.constFind(hash);
            if (bytes == blobs.cend())
                return PhoneCloudError::invalid;
            return awaitCloud(m_transport.upload(hash, *bytes, m_accountID));
        },
        cancellation);
    if (sent)
        return *sent;
    if (cancellation.cancelled())
        return PhoneCloudCancelled {};
    if (PhoneCloudStatus failure = verifyAccount(cancellation))
        return *failure;
    report(Stage::savingRecovery);
    if (PhoneCloudStatus failure = awaitCloud(m_transport.preserveRecoveryPoint(upload.head, m_accountID)))
        return *failure;
    if (PhoneCloudStatus failure = verifyAccount(cancellation))
        return *failure;
    // Only an upload whose basis nothing changed meanwhile is handed back.
    const PhoneCloudReplica::Status status = statusOf(m_replica);
    if (!status.upload || !(*status.upload == upload) || !status.incoming.isEmpty() || status.application)
        return PhoneCloudError::pendingApplication;
    return std::optional<Upload>(upload);
}

PhoneCloudStatus PhoneCloudSyncSession::resolvePass(const PhoneCloudReplica::ConflictReview &review,
    const PhoneCloudReviewChoices &choices, const PhoneCloudCancellation &cancellation)
{
    if (PhoneCloudStatus failure = verifyAccount(cancellation))
        return failure;
    PhoneCloudResult<std::optional<PhoneCloudRemoteHead>> serverHead = awaitCloud(m_transport.head(m_accountID));
    if (!serverHead)
        return serverHead.error();
    if (!*serverHead)
        return PhoneCloudError::missingContent;
    if (PhoneCloudStatus failure = verifyAccount(cancellation))
        return failure;
    if (PhoneCloudStatus failure = awaitCloud(m_replica.receive(**serverHead, m_accountID)))
        return failure;
    PhoneCloudResult<LibraryDocument> current = currentDocument();
    if (!current)
        return current.error();
    PhoneCloudResult<PhoneCloudReplica::Application> staged
        = awaitCloud(m_replica.resolve(review, *current, choices, m_accountID));
    if (!staged)
        return staged.error();
    return applyIncoming({}, cancellation);
}

} // namespace sleevebox
