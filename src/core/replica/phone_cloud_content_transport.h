#pragma once

#include "core/replica/phone_cloud_error.h"
#include "core/replica/phone_cloud_remote_head.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <optional>

namespace sleevebox {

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
    // A recovery checkpoint for `head` exists on the server once this ends.
    virtual QFuture<PhoneCloudStatus> preserveRecoveryPoint(const QString &head, const QString &accountID) = 0;
};

} // namespace sleevebox
