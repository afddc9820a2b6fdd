#pragma once

#include "core/replica/phone_cloud_actor.h"
#include "core/replica/phone_cloud_error.h"
#include "core/replica/phone_cloud_remote_head.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

namespace sleevebox {

// Where the collection stood when a computer found the server put back to an
// earlier state and saved its library over it: that computer's last
// synchronised head and generation. Every computer's library since then
// descends from it, so it is the base a behind computer merges over.
struct PhoneCloudRestorePoint {
    QString head;
    qint64 generation = 0;
    friend bool operator==(const PhoneCloudRestorePoint &, const PhoneCloudRestorePoint &) = default;
};

// A blob to send: its hash and its bytes.
struct PhoneCloudBlob {
    QString hash;
    QByteArray bytes;
};

// The server side of a sync session. Every operation runs asynchronously and
// may fail; the session passes failures on unchanged. Implementations must be
// safe to call from several threads at once: a transfer runs up to four blob
// operations in parallel. Hashes are 64 lower-case hexadecimal characters.
class PhoneCloudContentTransport {
public:
    virtual ~PhoneCloudContentTransport() = default;

    // The account signed in now; fails with PhoneCloudError::accountChanged
    // when no usable account is available.
    virtual QFuture<PhoneCloudResult<QString>> accountID() = 0;
    // The collection head on the server; nothing when the server holds none.
    virtual QFuture<PhoneCloudResult<std::optional<PhoneCloudRemoteHead>>> head(const QString &accountID) = 0;
    // The content blob stored under `hash`.
    virtual QFuture<PhoneCloudResult<QByteArray>> download(const QString &hash, const QString &accountID) = 0;
    // Stores the blob under its hash. A blob already stored under that hash
    // counts as success: a pass sends again what an interrupted pass sent.
    virtual QFuture<PhoneCloudStatus> upload(const QString &hash, const QByteArray &data, const QString &accountID) = 0;
    // Stores each blob as upload() does, failing with the first failure. A
    // server that can stores a batch in one exchange: a first upload of many
    // small entries then costs a few round trips per batch, not per blob.
    virtual QFuture<PhoneCloudStatus> uploadBatch(const QList<PhoneCloudBlob> &blobs, const QString &accountID)
    {
        for (const PhoneCloudBlob &blob : blobs) {
            if (PhoneCloudStatus failure = awaitCloud(upload(blob.hash, blob.bytes, accountID)))
                return QtFuture::makeReadyFuture(failure);
        }
        return QtFuture::makeReadyFuture(PhoneCloudStatus());
    }
    // A recovery checkpoint for `head` exists on the server once this ends.
    virtual QFuture<PhoneCloudStatus> preserveRecoveryPoint(const QString &head, const QString &accountID) = 0;
    // The restore point recorded for the collection head `head`, if any. A
    // server that keeps none answers nothing.
    virtual QFuture<PhoneCloudResult<std::optional<PhoneCloudRestorePoint>>> restorePoint(
        const QString &head, const QString &accountID)
    {
        Q_UNUSED(head);
        Q_UNUSED(accountID);
        return QtFuture::makeReadyFuture(PhoneCloudResult<std::optional<PhoneCloudRestorePoint>>(std::nullopt));
    }
    // Records `point` for the head `head` (replacing an earlier one), before
    // that head is saved. A server that keeps none drops it.
    virtual QFuture<PhoneCloudStatus> recordRestorePoint(
        const QString &head, const PhoneCloudRestorePoint &point, const QString &accountID)
    {
        Q_UNUSED(head);
        Q_UNUSED(point);
        Q_UNUSED(accountID);
        return QtFuture::makeReadyFuture(PhoneCloudStatus());
    }
};

} // namespace sleevebox
