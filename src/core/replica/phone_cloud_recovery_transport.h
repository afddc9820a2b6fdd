#pragma once

#include "core/replica/phone_cloud_content_transport.h"
#include "core/replica/phone_cloud_recovery_point.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <optional>

namespace sleevebox {

// A content transport that also lists the account's recovery checkpoints. The
// recovery reader uses only accountID(), download() and recoveryPoints().
class PhoneCloudRecoveryTransport : public PhoneCloudContentTransport {
public:
    // One page of checkpoints, newest first, starting after `cursor` (the
    // previous page's, passed back unchanged) or at the newest without one.
    virtual QFuture<PhoneCloudResult<PhoneCloudRecoveryPage>> recoveryPoints(
        const std::optional<QByteArray> &cursor, const QString &accountID)
        = 0;
};

} // namespace sleevebox
