#pragma once

#include "app/sync/cloud_sync_driver_factory.h"
#include "cloud/phone_cloud_sync_status.h"
#include "cloud/pg_cloud_sync.h"
#include "core/replica/phone_cloud_replica.h"
#include "core/replica/phone_cloud_review_seam.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

class CloudLibrary;

// What the cloud sync controller asks of a sync driver. The real one runs over
// the cloud server; tests give the controller one of their own.
class CloudSyncDriver : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void setForeground(bool foreground) = 0;
    virtual void start(bool approve, bool userInitiated) = 0;
    virtual void refresh(bool userInitiated) = 0;
    // Stops syncing; `done` runs once the driver has reported where it came to.
    virtual void pause(std::function<void()> done) = 0;
    virtual QFuture<bool> resolve(
        const PhoneCloudReplica::ConflictReview &review, const PhoneCloudReviewChoices &choices)
        = 0;
    // A recovery reader authorised for the account signed in now.
    virtual QFuture<PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>>> authorizeRecovery() = 0;
    // The recovery screens' reading of the server's recovery points.
    virtual QFuture<PgRecoveryResult<PhoneCloudRecoveryPage>> recoveryPage(const std::optional<QByteArray> &cursor) = 0;
    virtual QFuture<PgRecoveryResult<CollectionBackup>> recoveryBackup(const PhoneCloudRecoveryPoint &point) = 0;

Q_SIGNALS:
    void changed(const PhoneCloudSyncStatus &status, const std::optional<PhoneCloudReplica::ConflictReview> &review);
};

} // namespace sleevebox
