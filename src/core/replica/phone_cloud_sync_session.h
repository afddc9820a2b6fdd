#pragma once

#include "core/editing/record_field_merge.h"
#include "core/replica/phone_cloud_actor.h"
#include "core/replica/phone_cloud_content_transport.h"
#include "core/replica/phone_cloud_progress.h"
#include "core/replica/phone_cloud_replica.h"
#include "core/replica/phone_cloud_review_seam.h"
#include "core/store/cloud_library.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <optional>

namespace sleevebox {

// The sync work of one cloud account: moves blobs between the replica and the
// server, applies received heads to the library (download, merge, stage,
// commit, finish) and prepares the library's next head for upload.
//
// The three guarded operations (prepareUpload, refresh, resolve) run one at a
// time on the session's thread: one asked for while another runs fails at once
// with pendingApplication. receive, acknowledge and conflictReview run on a
// second thread and may come between the steps of a guarded one; the replica's
// own checks and the upload pass's last check catch what they change. Blobs
// move four at a time (batches of stored blobs when sending). Progress is reported, in order, on the session's thread.
class PhoneCloudSyncSession {
public:
    using Progress = std::function<void(const PhoneCloudProgress &)>;
    static constexpr int transferWindow = 4;
    // A batch of stored blobs sent together: at most this many blobs, read
    // and sent in pieces of about this many bytes.
    static constexpr qsizetype uploadBatchBlobs = 512;
    static constexpr qint64 uploadBatchBytes = 4 * 1024 * 1024;
    // Cycles of one incoming application before it stops with pendingApplication.
    static constexpr int maximumCycles = 100;

    // The collaborators must outlive the session.
    PhoneCloudSyncSession(CloudLibrary &library, PhoneCloudReplica &replica, PhoneCloudContentTransport &transport,
        QString accountID, Progress progress = {});
    ~PhoneCloudSyncSession();
    PhoneCloudSyncSession(const PhoneCloudSyncSession &) = delete;
    PhoneCloudSyncSession &operator=(const PhoneCloudSyncSession &) = delete;

    const QString &accountID() const { return m_accountID; }

    // The sync pass: receive the server's head, apply what arrived, snapshot
    // the library, send the blobs the server lacks, save a recovery
    // checkpoint; the pending upload, or nothing when the library is the
    // baseline. The merge's conflict passes through (isConflict()): the
    // replica keeps its state and the waiting head, and a review is needed.
    QFuture<PhoneCloudResult<std::optional<PhoneCloudReplica::Upload>>> prepareUpload(
        const SyncFieldChoices &choices = {});
    QFuture<PhoneCloudStatus> receive(const PhoneCloudRemoteHead &remote);
    QFuture<PhoneCloudResult<bool>> acknowledge(
        const PhoneCloudReplica::Upload &upload, const PhoneCloudRemoteHead &remote);
    QFuture<PhoneCloudStatus> refresh(const SyncFieldChoices &choices = {});
    QFuture<PhoneCloudResult<std::optional<PhoneCloudReplica::ConflictReview>>> conflictReview();
    QFuture<PhoneCloudStatus> resolve(
        const PhoneCloudReplica::ConflictReview &review, const PhoneCloudReviewChoices &choices);

    // Whether an upload pass since the last call found the server's head
    // behind this computer's baseline (a server put back to an earlier state,
    // or emptied) and set this computer's library to go over it or to merge
    // with what another computer saved over it.
    bool takeServerWentBack() { return m_serverWentBack.exchange(false); }

private:
    // The steps, run on the session's threads; each fails with its first failure.
    PhoneCloudStatus verifyAccount(const PhoneCloudCancellation &cancellation);
    PhoneCloudResult<QByteArray> download(const QString &hash, const PhoneCloudCancellation &cancellation);
    // Brings a head's manifest and blobs into the replica.
    PhoneCloudStatus fetchSnapshot(const QString &head, const PhoneCloudCancellation &cancellation);
    using BlobOperation = std::function<PhoneCloudStatus(const QString &hash, const PhoneCloudCancellation &)>;
    PhoneCloudStatus transfer(const QStringList &hashes, PhoneCloudProgress::Stage stage,
        const BlobOperation &operation, const PhoneCloudCancellation &cancellation);
    // As transfer(), a batch of hashes per operation; progress counts blobs.
    using BatchOperation = std::function<PhoneCloudStatus(const QStringList &hashes, const PhoneCloudCancellation &)>;
    PhoneCloudStatus transferBatches(const QList<QStringList> &batches, PhoneCloudProgress::Stage stage,
        const BatchOperation &operation, const PhoneCloudCancellation &cancellation);
    // Sends the blobs the replica holds under `hashes`, read and sent a
    // bounded batch at a time.
    PhoneCloudStatus sendStored(const QStringList &hashes, const PhoneCloudCancellation &cancellation);
    PhoneCloudStatus applyIncoming(const SyncFieldChoices &choices, const PhoneCloudCancellation &cancellation);
    // Sends those of `blobs` not in `onServer`.
    PhoneCloudStatus sendBlobs(const PhoneCloudSnapshot::Blobs &blobs, const QSet<QString> &onServer,
        const PhoneCloudCancellation &cancellation);
    // Whether the server's head was saved over a server put back to an
    // earlier state (it has a restore point) on a line this computer's
    // baseline is not on; if so the server's head waits to be merged over a
    // base both descend from.
    PhoneCloudResult<bool> mergeOverRestorePoint(const std::optional<PhoneCloudRemoteHead> &server,
        const PhoneCloudReplica::Status &status, const PhoneCloudCancellation &cancellation);
    // Saves this computer's library over a server that went back (or was
    // emptied), after recording its baseline as the new head's restore point.
    PhoneCloudStatus goOverServer(const std::optional<PhoneCloudRemoteHead> &server,
        const PhoneCloudReplica::Status &status, const PhoneCloudCancellation &cancellation);
    // Carries the restore point of an upload's base head over to the upload.
    PhoneCloudStatus carryRestorePoint(const PhoneCloudReplica::Upload &upload);
    PhoneCloudResult<std::optional<PhoneCloudReplica::Upload>> uploadPass(
        const SyncFieldChoices &choices, const PhoneCloudCancellation &cancellation);
    PhoneCloudStatus resolvePass(const PhoneCloudReplica::ConflictReview &review,
        const PhoneCloudReviewChoices &choices, const PhoneCloudCancellation &cancellation);
    PhoneCloudResult<LibraryDocument> currentDocument();
    void report(PhoneCloudProgress::Stage stage, qint64 completed = 0, std::optional<qint64> total = std::nullopt);

    class StreamedUpload;

    // Takes the guard or fails at once; the guarded work releases it.
    template <class R, class F> QFuture<R> guarded(F work);

    CloudLibrary &m_library;
    PhoneCloudReplica &m_replica;
    PhoneCloudContentTransport &m_transport;
    QString m_accountID;
    Progress m_progress;
    std::atomic_bool m_working { false };
    std::atomic_bool m_serverWentBack { false };
    PhoneCloudActor m_actor;
    PhoneCloudActor m_sideActor;
    PhoneCloudActor m_transferActor { transferWindow };
};

} // namespace sleevebox
