/*
 * Keeps a library and its cloud copy in step by moving content-addressed blobs between a local
 * replica and a remote transport. The upload, refresh and resolve passes run one at a time on the
 * main actor, while short replica requests use a side actor and blob transfers a third, so a pass
 * can block on its transfers without starving them. An upload pass first settles what the server's
 * head means for this replica, then applies incoming heads to the library, and only then prepares
 * and sends the new snapshot. The account is verified again between the steps, because it may
 * change while one waits. A status holds a failure, so an empty one means success.
 */
#include "core/replica/phone_cloud_sync_session.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QWaitCondition>

#include <algorithm>
#include <memory>
#include <tuple>

namespace sleevebox {

namespace {

using Upload = PhoneCloudReplica::Upload;
using Stage = PhoneCloudProgress::Stage;

// Blocks until the library has answered and turns its result into the cloud's result type, so the
// passes handle one kind of error.
template <class T> PhoneCloudResult<T> fromLibrary(QFuture<StoreResult<T>> future)
{
    future.waitForFinished();
    // A future that ended without a result, as a cancelled one does, has nothing for result() to
    // return, so this is checked first.
    if (future.resultCount() == 0)
        return PhoneCloudCancelled {};
    StoreResult<T> result = future.result();
    if (!result)
        return result.error();
    return std::move(result).value();
}

// Waits for the replica's status as it is at that moment. The copy doesn't follow later changes,
// so the passes ask again after steps that may move the replica.
PhoneCloudReplica::Status statusOf(PhoneCloudReplica &replica)
{
    return replica.status().result();
}

// A QSet has no dependable order. Sorting gives the same hashes the same transfer order each time.
QStringList sorted(const QSet<QString> &hashes)
{
    QStringList list(hashes.cbegin(), hashes.cend());
    std::sort(list.begin(), list.end());
    return list;
}

} // namespace

// Sends the blobs of a snapshot being made while the rest is still encoded:
// a bounded batch at a time, at most transferWindow batches in flight, the
// maker waiting for a free place, so memory stays bounded. The server checks
// the account in each batch's own transaction. A batch that fails is only
// left to the pass's ordinary sending, which sends every blob not sent here.
// Progress counts the blobs sent against `items` (the library's copies), so
// the pane shows a count rather than a busy bar.
class PhoneCloudSyncSession::StreamedUpload {
public:
    StreamedUpload(PhoneCloudSyncSession &session, qint64 items, const PhoneCloudCancellation &cancellation)
        : m_session(session)
        , m_items(items)
        , m_cancellation(cancellation)
    { }
    // The tasks in flight hold a bare pointer to the session and report through it, so leaving the
    // scope has to wait for them even when finish() was not reached.
    ~StreamedUpload() { waitForAll(); }

    // On the replica's thread, for each blob stored.
    PhoneCloudStatus add(const QString &hash, const QByteArray &bytes)
    {
        // A failure returned from here stops the making of the snapshot, which is what a cancelled
        // pass wants.
        if (m_cancellation.cancelled())
            return PhoneCloudCancelled {};
        // Success although nothing is sent: the replica must go on making the snapshot. The hash
        // stays out of `sent`, so sendStored() picks the blob up later.
        if (m_shared->failed)
            return std::nullopt;
        m_batch.append({ hash, bytes });
        m_batchBytes += bytes.size();
        // Either limit closes the batch, and it is tested after the blob went in. A batch can
        // therefore pass uploadBatchBytes by part of its last blob, and a single blob above the
        // limit still goes out.
        if (m_batch.size() >= uploadBatchBlobs || m_batchBytes >= uploadBatchBytes)
            submit();
        return std::nullopt;
    }

    // Sends what is left and waits: the blobs sent, which the server holds.
    QSet<QString> finish()
    {
        // The last batch is usually below both limits, so add() has not submitted it.
        if (!m_batch.isEmpty() && !m_shared->failed && !m_cancellation.cancelled())
            submit();
        // Waiting comes before reading `sent`, since a batch still in flight would be missing from
        // the set and be sent a second time.
        waitForAll();
        QMutexLocker locker(&m_shared->mutex);
        return m_shared->sent;
    }

private:
    // Held by shared pointer because a task still has to release the mutex after it woke the
    // waiter, when the StreamedUpload may already be gone. The mutex guards inFlight and sent;
    // failed is atomic so add() can read it without the lock.
    struct Shared {
        QMutex mutex;
        QWaitCondition changed;
        int inFlight = 0;
        QSet<QString> sent;
        std::atomic_bool failed { false };
    };

    void submit()
    {
        {
            QMutexLocker locker(&m_shared->mutex);
            // This blocks the replica's thread, and with it the encoding, until a batch ends. With
            // a transferWindow of 4, the fifth batch waits here while its blobs are the only ones
            // piling up.
            while (m_shared->inFlight >= transferWindow)
                m_shared->changed.wait(&m_shared->mutex);
            ++m_shared->inFlight;
        }
        // The exchange moves the blobs into the task and leaves m_batch empty for the next add(),
        // so the task and the maker never share the list.
        m_session.m_transferActor.run([shared = m_shared, session = &m_session, items = m_items,
                                          batch = std::exchange(m_batch, {})](const PhoneCloudCancellation &) {
            const PhoneCloudStatus failure
                = awaitCloud(session->m_transport.uploadBatch(batch, session->m_accountID));
            QMutexLocker locker(&shared->mutex);
            if (failure) {
                // The error itself is dropped, as the ordinary sending meets it again if it lasts.
                // Batches already in flight may still succeed and count as sent.
                shared->failed = true;
            } else {
                for (const PhoneCloudBlob &blob : batch)
                    shared->sent.insert(blob.hash);
                // Reported while the lock is held, so two batches that end together can't report
                // their counts in the wrong order.
                session->report(Stage::uploading, shared->sent.size(), items);
            }
            // Lowered only after `sent` is filled in, so whoever sees zero in flight also sees
            // each hash that went up.
            --shared->inFlight;
            shared->changed.wakeAll();
            return true;
        });
        m_batchBytes = 0;
    }

    void waitForAll()
    {
        QMutexLocker locker(&m_shared->mutex);
        while (m_shared->inFlight > 0)
            m_shared->changed.wait(&m_shared->mutex);
    }

    PhoneCloudSyncSession &m_session;
    qint64 m_items;
    // A reference: the pass's cancellation has to outlive this object.
    const PhoneCloudCancellation &m_cancellation;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    // Needs no lock: the replica's thread fills it while the upload is prepared, and the pass
    // touches it in finish() only after that has ended.
    QList<PhoneCloudBlob> m_batch;
    qint64 m_batchBytes = 0;
};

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
    // The main actor goes first because its passes start work on the transfer actor. Waiting the
    // other way round could find the transfers idle and then have a pass start more.
    m_actor.waitForDone();
    m_sideActor.waitForDone();
    m_transferActor.waitForDone();
}

// Runs a pass on the main actor, refusing rather than queueing a second one: while a pass works,
// the next caller gets pendingApplication at once. Work on the side actor doesn't take this flag.
template <class R, class F> QFuture<R> PhoneCloudSyncSession::guarded(F work)
{
    // Testing and setting in one exchange means that of two callers arriving together only one
    // gets in.
    if (m_working.exchange(true))
        return QtFuture::makeReadyFuture(R(PhoneCloudFailure(PhoneCloudError::pendingApplication)));
    return m_actor.run([this, work = std::move(work)](const PhoneCloudCancellation &cancellation) {
        R result = work(cancellation);
        // Cleared before the future delivers its result, so a caller that starts the next pass on
        // seeing the result isn't refused.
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
    // On the side actor, so a head can be announced while a pass is running. uploadPass() looks
    // for such a head in status.incoming before it hands its upload back.
    return m_sideActor.run(
        [this, remote](const PhoneCloudCancellation &) { return awaitCloud(m_replica.receive(remote, m_accountID)); });
}

QFuture<PhoneCloudResult<bool>> PhoneCloudSyncSession::acknowledge(
    const Upload &upload, const PhoneCloudRemoteHead &remote)
{
    return m_sideActor.run(
        [this, upload, remote](const PhoneCloudCancellation &cancellation) -> PhoneCloudResult<bool> {
            // An upload is acknowledged only for the account it was made under, so the account is
            // verified before the replica hears of it.
            if (PhoneCloudStatus failure = verifyAccount(cancellation))
                return *failure;
            return awaitCloud(m_replica.acknowledge(upload, remote, m_accountID));
        });
}

QFuture<PhoneCloudStatus> PhoneCloudSyncSession::refresh(const SyncFieldChoices &choices)
{
    // Applies only the heads the replica already knows of; the server isn't asked for its head
    // here and nothing is uploaded.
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
        // The review is built against the library as it is now, not as it was when the conflict
        // arose.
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
    // The callback may be empty. It can also be called from the transfer actor's threads, through
    // StreamedUpload, and then with that object's lock held.
    if (m_progress)
        m_progress(PhoneCloudProgress(stage, completed, total));
}

PhoneCloudResult<LibraryDocument> PhoneCloudSyncSession::currentDocument()
{
    return fromLibrary(m_library.cloudDocument());
}

// Asks the transport who is signed in, tells the replica, and succeeds only if that is this
// session's account and the replica is enabled. If the session was made for A and the transport
// now answers B, the replica hears of B and, unless it fails itself, the caller gets notEnabled.
PhoneCloudStatus PhoneCloudSyncSession::verifyAccount(const PhoneCloudCancellation &cancellation)
{
    if (cancellation.cancelled())
        return PhoneCloudCancelled {};
    PhoneCloudResult<QString> account = awaitCloud(m_transport.accountID());
    if (!account) {
        // Other failures, such as one of the connection, say nothing about the account, so the
        // replica isn't told anything.
        if (!account.error().is(PhoneCloudError::accountChanged))
            return account.error();
        // Pauses a replica bound to an account; its write error wins.
        PhoneCloudStatus observed = awaitCloud(m_replica.observeAccount(std::nullopt));
        // accountChanged is the expected answer to having no account; any other failure is the
        // write error to pass on.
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

// Returns a blob from the replica if it is there and otherwise fetches and stores it. A pass that
// was interrupted thus fetches only what it had not stored yet.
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
    // The account may have changed during the download, and then the bytes must not be stored
    // under the old one.
    if (PhoneCloudStatus failure = verifyAccount(cancellation))
        return *failure;
    if (PhoneCloudStatus failure = awaitCloud(m_replica.storeBlob(hash, *bytes, m_accountID)))
        return *failure;
    return bytes;
}

// Runs the operation once per hash by making batches of one, so progress moves blob by blob. The
// operation is captured by reference, which holds because transferBatches() returns only after its
// running tasks have ended.
PhoneCloudStatus PhoneCloudSyncSession::transfer(
    const QStringList &hashes, Stage stage, const BlobOperation &operation, const PhoneCloudCancellation &cancellation)
{
    QList<QStringList> batches;
    batches.reserve(hashes.size());
    for (const QString &hash : hashes)
        batches.append(QStringList { hash });
    return transferBatches(
        batches, stage,
        [&operation](const QStringList &batch, const PhoneCloudCancellation &child) {
            return operation(batch.first(), child);
        },
        cancellation);
}

// Keeps up to transferWindow batches running and starts the next as one succeeds. With a window of
// 4 and 10 batches, 4 start at once and each success brings in one more until all 10 have run.
// After the first failure no more are started, and the call returns once the running ones have
// ended.
PhoneCloudStatus PhoneCloudSyncSession::transferBatches(const QList<QStringList> &batches, Stage stage,
    const BatchOperation &operation, const PhoneCloudCancellation &cancellation)
{
    qint64 total = 0;
    for (const QStringList &batch : batches)
        total += batch.size();
    report(stage, 0, total);

    // Shared with the tasks, since the last of them may still be letting go of the mutex when this
    // method returns.
    struct Finished {
        QMutex mutex;
        QWaitCondition changed;
        QList<std::pair<PhoneCloudStatus, qsizetype>> results;
        std::atomic_bool stop { false };
    };
    auto finished = std::make_shared<Finished>();
    // One token for both reasons to end early: another batch failed, or the whole pass was
    // cancelled.
    const PhoneCloudCancellation childCancellation(
        [finished, cancellation] { return finished->stop.load() || cancellation.cancelled(); });
    int running = 0;
    qsizetype next = 0;
    const auto startNext = [&] {
        // `running` and `next` are touched by the calling thread alone and need no lock; the tasks
        // speak to it only through `finished`.
        ++running;
        m_transferActor.run(
            [finished, operation, childCancellation, batch = batches[next++]](const PhoneCloudCancellation &) {
                // A task may wait in the actor's queue while another fails, so it looks once more
                // before it begins.
                PhoneCloudStatus result = childCancellation.cancelled() ? PhoneCloudStatus(PhoneCloudCancelled {})
                                                                        : operation(batch, childCancellation);
                QMutexLocker locker(&finished->mutex);
                finished->results.append({ std::move(result), batch.size() });
                finished->changed.wakeAll();
                return 0;
            });
    };

    std::optional<PhoneCloudFailure> failure;
    while (next < std::min<qsizetype>(batches.size(), transferWindow)) {
        if (cancellation.cancelled()) {
            // Batches already started are not abandoned: the loop below still waits for them, then
            // the failure is returned.
            failure = PhoneCloudCancelled {};
            break;
        }
        startNext();
    }
    qint64 completed = 0;
    while (running > 0) {
        PhoneCloudStatus result;
        qsizetype blobs = 0;
        {
            QMutexLocker locker(&finished->mutex);
            while (finished->results.isEmpty())
                finished->changed.wait(&finished->mutex);
            std::tie(result, blobs) = finished->results.takeFirst();
        }
        --running;
        // The first failure is the one returned. Those that follow are often just cancellations
        // caused by `stop`.
        if (failure)
            continue; // waiting for the others to end
        // A batch may succeed although the pass was cancelled meanwhile; treating it as cancelled
        // keeps the next one from starting.
        if (!result && cancellation.cancelled())
            result = PhoneCloudCancelled {};
        if (result) {
            failure = *result;
            finished->stop = true;
            continue;
        }
        // Counts blobs, not batches, to match the total reported at the start.
        completed += blobs;
        report(stage, completed, total);
        if (next < batches.size())
            startNext();
    }
    if (failure)
        return failure;
    // Covers an empty list, for which neither loop ran and no cancellation was noticed.
    if (cancellation.cancelled())
        return PhoneCloudCancelled {};
    return std::nullopt;
}

// Uploads blobs the replica has stored, reading them back only as they are sent. If
// uploadBatchBlobs were 100, 250 hashes would make batches of 100, 100 and 50, each read in pieces
// bounded by uploadBatchBytes.
PhoneCloudStatus PhoneCloudSyncSession::sendStored(
    const QStringList &hashes, const PhoneCloudCancellation &cancellation)
{
    QList<QStringList> batches;
    for (qsizetype at = 0; at < hashes.size(); at += uploadBatchBlobs)
        batches.append(hashes.mid(at, uploadBatchBlobs));
    return transferBatches(
        batches, Stage::uploading,
        [this](const QStringList &batch, const PhoneCloudCancellation &child) -> PhoneCloudStatus {
            if (child.cancelled())
                return PhoneCloudCancelled {};
            if (PhoneCloudStatus failure = verifyAccount(child))
                return failure;
            // The replica may return fewer blobs than asked, because of the byte limit. If 5
            // hashes bring 3 blobs, `done` becomes 3 and the next read asks for the other 2; this
            // counts on blobs coming from the front of the list.
            for (qsizetype done = 0; done < batch.size();) {
                if (child.cancelled())
                    return PhoneCloudCancelled {};
                PhoneCloudResult<QList<PhoneCloudBlob>> read
                    = awaitCloud(m_replica.blobs(batch.mid(done), uploadBatchBytes, m_accountID));
                if (!read)
                    return read.error();
                // Without progress `done` would stay where it is and the loop would never end.
                if (read->isEmpty())
                    return PhoneCloudError::missingContent;
                done += read->size();
                if (PhoneCloudStatus failure = awaitCloud(m_transport.uploadBatch(*read, m_accountID)))
                    return failure;
            }
            return std::nullopt;
        },
        cancellation);
}

// Brings a whole snapshot into the replica: the manifest first, since only it names the other
// blobs. After success the replica can use the head without the transport.
PhoneCloudStatus PhoneCloudSyncSession::fetchSnapshot(const QString &head, const PhoneCloudCancellation &cancellation)
{
    report(Stage::downloading);
    PhoneCloudResult<QByteArray> manifestBytes = download(head, cancellation);
    if (!manifestBytes)
        return manifestBytes.error();
    PhoneCloudResult<PhoneCloudSnapshot::Manifest> manifest = PhoneCloudSnapshot::Manifest::decode(*manifestBytes, head);
    if (!manifest)
        return manifest.error();
    // The referenced hashes leave out the head, whose bytes the download above has already stored.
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

// Works through the replica's queue until no head is waiting, one cycle per application. Each
// cycle stages a merge or takes up one already staged, computes the resulting document, commits it
// to the library and then tells the replica.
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
        // An application already staged, for example by resolvePass(), is finished before any
        // further head is looked at.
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
            // The replica staged nothing to apply, which ends the pass without an error even if a
            // head is still listed.
            if (!*prepared)
                return std::nullopt;
            report(Stage::applying);
            application = **prepared;
        }

        // Read again, since the library may have been edited since the application was staged.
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
            // The document the result was computed from goes along with it, so the library can
            // tell what the commit is based on.
            PhoneCloudResult<LibraryDocument> committed = fromLibrary(m_library.commitCloudDocument(*result, *current));
            if (!committed)
                return committed.error();
            // The replica is told only after the commit succeeded, and gets the document as the
            // library returned it.
            if (PhoneCloudStatus failure
                = awaitCloud(m_replica.finishApplication(application, *committed, m_accountID)))
                return failure;
        }
        // Keeps a library that is edited all the time, or heads that keep arriving, from holding
        // the pass forever. With a maximumCycles of 3, the queue must be found empty by the start
        // of the third cycle.
        if (++cycles >= maximumCycles)
            return PhoneCloudError::pendingApplication;
    }
}

// Uploads blobs held in memory, leaving out those named in `onServer`. `blobs` must stay unchanged
// until this returns, as several transfers read it at once.
PhoneCloudStatus PhoneCloudSyncSession::sendBlobs(const PhoneCloudSnapshot::Blobs &blobs,
    const QSet<QString> &onServer, const PhoneCloudCancellation &cancellation)
{
    const QList<QString> keys = blobs.keys();
    const QStringList missing = sorted(QSet<QString>(keys.cbegin(), keys.cend()) - onServer);
    return transfer(
        missing, Stage::uploading,
        [this, &blobs](const QString &hash, const PhoneCloudCancellation &child) -> PhoneCloudStatus {
            if (child.cancelled())
                return PhoneCloudCancelled {};
            if (PhoneCloudStatus failure = verifyAccount(child))
                return failure;
            // constFind() is a pure read, which concurrent transfers can share.
            const auto bytes = blobs.constFind(hash);
            if (bytes == blobs.cend())
                return PhoneCloudError::invalid;
            return awaitCloud(m_transport.upload(hash, *bytes, m_accountID));
        },
        cancellation);
}

// Handles a server whose head carries a restore point this replica's baseline doesn't share.
// Returns true once the replica has been told to merge over the server, and false when the caller
// should go on in the ordinary way.
PhoneCloudResult<bool> PhoneCloudSyncSession::mergeOverRestorePoint(const std::optional<PhoneCloudRemoteHead> &server,
    const PhoneCloudReplica::Status &status, const PhoneCloudCancellation &cancellation)
{
    // Without a head or a baseline there is nothing to compare, a staged application has to be
    // finished first, and a baseline equal to the head means nothing has moved.
    if (!server || !status.baseline || status.application || *status.baseline == server->head)
        return false;
    PhoneCloudResult<std::optional<PhoneCloudRestorePoint>> serverPoint
        = awaitCloud(m_transport.restorePoint(server->head, m_accountID));
    if (!serverPoint)
        return serverPoint.error();
    if (!*serverPoint)
        return false;
    PhoneCloudResult<std::optional<PhoneCloudRestorePoint>> ownPoint
        = awaitCloud(m_transport.restorePoint(*status.baseline, m_accountID));
    if (!ownPoint)
        return ownPoint.error();
    // A baseline saved since that restore takes the ordinary road.
    if (*ownPoint == *serverPoint)
        return false;
    // A baseline from before the restore point is one the server's head
    // descends from, whatever its generation: it stays the merge's base.
    // A later one went on past the point on a line the server lost: the
    // point is the base both sides descend from.
    const PhoneCloudRestorePoint &point = **serverPoint;
    // With a point of generation 7, a baseline of generation 9 went past it and the point's head
    // becomes the base; a baseline of generation 5 is kept as the base itself.
    const bool pastPoint = status.generation >= point.generation;
    const QString base = pastPoint ? point.head : *status.baseline;
    if (PhoneCloudStatus failure = verifyAccount(cancellation))
        return *failure;
    // The merge needs both sides in the replica, so they are fetched before it is asked for.
    for (const QString &head : { base, server->head }) {
        if (PhoneCloudStatus failure = fetchSnapshot(head, cancellation))
            return *failure;
    }
    if (PhoneCloudStatus failure = awaitCloud(m_replica.mergeOverServer(*server, base, m_accountID)))
        return *failure;
    if (pastPoint || PhoneCloudReplica::isBehind(status, *server))
        m_serverWentBack = true;
    return true;
}

// Prepares the replica to put this library over the server's head, or over nothing if the server
// has none. With a baseline, that baseline is first made the restore point of the head about to be
// made.
PhoneCloudStatus PhoneCloudSyncSession::goOverServer(const std::optional<PhoneCloudRemoteHead> &server,
    const PhoneCloudReplica::Status &status, const PhoneCloudCancellation &cancellation)
{
    QSet<QString> onServer;
    if (server) {
        if (PhoneCloudStatus failure = fetchSnapshot(server->head, cancellation))
            return failure;
        PhoneCloudResult<PhoneCloudSnapshot> held = awaitCloud(m_replica.snapshot(server->head, m_accountID));
        if (!held)
            return held.error();
        const QList<QString> keys = held->blobs().keys();
        // What the server's own snapshot consists of needn't be sent again. Without a server head
        // the set stays empty and the whole baseline goes up.
        onServer = QSet<QString>(keys.cbegin(), keys.cend());
    }
    PhoneCloudResult<LibraryDocument> current = currentDocument();
    if (!current)
        return current.error();
    if (status.baseline) {
        // This computer's baseline is what every other computer's library and
        // this one's descend from: the server keeps it as the new head's
        // restore point, so the others merge over it rather than go over.
        PhoneCloudResult<PhoneCloudSnapshot> baseline = awaitCloud(m_replica.snapshot(*status.baseline, m_accountID));
        if (!baseline)
            return baseline.error();
        // The blobs go up before the restore point is recorded, so the point doesn't name a
        // baseline whose content was still on its way.
        if (PhoneCloudStatus sent = sendBlobs(baseline->blobs(), onServer, cancellation))
            return sent;
        // Made only to learn the head under which the restore point is recorded; the blobs
        // themselves are sent later by the upload pass.
        PhoneCloudResult<PhoneCloudSnapshot> going = PhoneCloudSnapshot::make(*current);
        if (!going)
            return going.error();
        if (PhoneCloudStatus failure = verifyAccount(cancellation))
            return failure;
        if (PhoneCloudStatus failure = awaitCloud(m_transport.recordRestorePoint(
                going->head(), PhoneCloudRestorePoint { *status.baseline, status.generation }, m_accountID)))
            return failure;
    }
    return awaitCloud(m_replica.goOverServer(server, *current, m_accountID));
}

// Copies the restore point of the head this upload is based on to the upload's own head. Repeated
// for each upload, this keeps the point reachable from the newest head. A first upload has no base
// and a base may have no point; both are fine.
PhoneCloudStatus PhoneCloudSyncSession::carryRestorePoint(const Upload &upload)
{
    if (!upload.baseHead)
        return std::nullopt;
    PhoneCloudResult<std::optional<PhoneCloudRestorePoint>> point
        = awaitCloud(m_transport.restorePoint(*upload.baseHead, m_accountID));
    if (!point)
        return point.error();
    if (!*point)
        return std::nullopt;
    return awaitCloud(m_transport.recordRestorePoint(upload.head, **point, m_accountID));
}

// One upload from start to end: look at the server, settle a head that went back, apply what came
// in, make the snapshot, send its blobs and preserve a recovery point. Returns nothing when there
// is nothing to upload. The transport isn't told here to make the upload its head; acknowledge()
// later takes the upload together with a remote head.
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
    // Taken once, so the decisions below about merging and going over rest on the same state.
    const PhoneCloudReplica::Status before = statusOf(m_replica);
    PhoneCloudResult<bool> merging = mergeOverRestorePoint(*serverHead, before, cancellation);
    if (!merging)
        return merging.error();
    bool wentOver = false;
    // With a server head, its position against the replica decides. With none, a baseline, a
    // waiting head or a staged application shows that there was one before, so the server lost it.
    // A replica with none of these is new and goes straight on to its first upload.
    if (!*merging
        && (*serverHead ? PhoneCloudReplica::isBehind(before, **serverHead)
                        : before.baseline || !before.incoming.isEmpty() || before.application)) {
        // The server went back, or lost everything, and no other computer
        // went over it yet: this computer's library goes over it.
        if (PhoneCloudStatus failure = goOverServer(*serverHead, before, cancellation))
            return *failure;
        m_serverWentBack = true;
        wentOver = true;
    } else if (!*merging && *serverHead) {
        if (PhoneCloudStatus failure = awaitCloud(m_replica.receive(**serverHead, m_accountID)))
            return *failure;
    }
    if (PhoneCloudStatus failure = applyIncoming(choices, cancellation))
        return *failure;

    report(Stage::preparing);
    // Read after the incoming changes were applied, so the snapshot contains them.
    PhoneCloudResult<LibraryDocument> current = currentDocument();
    if (!current)
        return current.error();
    // A first upload sends its blobs while the snapshot is made.
    StreamedUpload streamed(*this, current->records().size(), cancellation);
    PhoneCloudResult<std::optional<Upload>> prepared = awaitCloud(m_replica.prepareUpload(*current, m_accountID,
        [&streamed](const QString &hash, const QByteArray &bytes) { return streamed.add(hash, bytes); }));
    // Called before the result is looked at, so no batch is still in flight when an error returns.
    const QSet<QString> onServer = streamed.finish();
    if (!prepared || !*prepared)
        return prepared;
    const Upload upload = **prepared;
    // The restore point of a head saved over a server that went back was
    // recorded before it; later heads carry it on.
    if (!wentOver) {
        if (PhoneCloudStatus failure = carryRestorePoint(upload))
            return *failure;
    }
    // Only what the server lacks is read back, a bounded batch at a time.
    PhoneCloudResult<QStringList> missing = awaitCloud(m_replica.uploadContent(upload, m_accountID));
    if (!missing)
        return missing.error();
    // Blobs streamed during the making are already there. If streaming failed partway, only those
    // it confirmed are taken out.
    missing->removeIf([&onServer](const QString &hash) { return onServer.contains(hash); });
    const PhoneCloudStatus sent = sendStored(*missing, cancellation);
    if (sent)
        return *sent;
    if (cancellation.cancelled())
        return PhoneCloudCancelled {};
    if (PhoneCloudStatus failure = verifyAccount(cancellation))
        return *failure;
    report(Stage::savingRecovery);
    // Comes after all blobs were sent, so the recovery point is for a head whose content is there.
    if (PhoneCloudStatus failure = awaitCloud(m_transport.preserveRecoveryPoint(upload.head, m_accountID)))
        return *failure;
    if (PhoneCloudStatus failure = verifyAccount(cancellation))
        return *failure;
    // Only an upload whose basis nothing changed meanwhile is handed back.
    const PhoneCloudReplica::Status status = statusOf(m_replica);
    // A head may have been received on the side actor while the blobs went up. The upload would
    // then be based on an outdated state, so the caller gets pendingApplication instead.
    if (!status.upload || !(*status.upload == upload) || !status.incoming.isEmpty() || status.application)
        return PhoneCloudError::pendingApplication;
    return std::optional<Upload>(upload);
}

// Carries out the user's choices for a reviewed conflict: the replica turns them into a staged
// application, which the ordinary applying then commits to the library.
PhoneCloudStatus PhoneCloudSyncSession::resolvePass(const PhoneCloudReplica::ConflictReview &review,
    const PhoneCloudReviewChoices &choices, const PhoneCloudCancellation &cancellation)
{
    if (PhoneCloudStatus failure = verifyAccount(cancellation))
        return failure;
    PhoneCloudResult<std::optional<PhoneCloudRemoteHead>> serverHead = awaitCloud(m_transport.head(m_accountID));
    if (!serverHead)
        return serverHead.error();
    // A conflict has two sides, so without a server head there is nothing to resolve against.
    if (!*serverHead)
        return PhoneCloudError::missingContent;
    if (PhoneCloudStatus failure = verifyAccount(cancellation))
        return failure;
    // The newest head is handed over first, so the replica weighs the review against what the
    // server holds now.
    if (PhoneCloudStatus failure = awaitCloud(m_replica.receive(**serverHead, m_accountID)))
        return failure;
    PhoneCloudResult<LibraryDocument> current = currentDocument();
    if (!current)
        return current.error();
    PhoneCloudResult<PhoneCloudReplica::Application> staged
        = awaitCloud(m_replica.resolve(review, *current, choices, m_accountID));
    if (!staged)
        return staged.error();
    // The choices already went into the staged application, which applyIncoming() finds and takes
    // up first, so none are passed on.
    return applyIncoming({}, cancellation);
}

} // namespace sleevebox
