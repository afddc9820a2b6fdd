/*
 * Builds the working parts of a cloud sync for one server and forwards the CloudSyncDriver calls
 * to the PgCloudSync among them. The factory's function opens the replica, then makes the
 * connection, the transport, the sync object and the listener, and passes the sync object's status
 * reports on as this class's own changed signal. The forwarding methods use m_sync without a
 * check, which holds because the constructor is private and the factory hands a driver out only
 * once it is complete.
 */
#include "app/sync/pg_cloud_sync_driver.h"

#include "cloud/pg_cloud_transport.h"
#include "cloud/pg_connection.h"
#include "cloud/pg_notify_listener.h"
#include "core/replica/phone_cloud_merge_reviews.h"

namespace sleevebox {

PgCloudSyncDriver::~PgCloudSyncDriver()
{
    // Reset here, while the driver is still a whole object, because a status sent during the
    // shutdown would come back through the changed handler.
    m_sync.reset();
}

CloudSyncDriverFactory PgCloudSyncDriver::factory(const QString &uri, const QString &password, const Clock &clock)
{
    // The URI and password are copied, but the clock is held by reference, so it must outlive this
    // function and the drivers it makes.
    return [uri, password, &clock](CloudLibrary &library,
               const QString &replicaFolder) -> Result<std::unique_ptr<CloudSyncDriver>, QString> {
        // Opened before anything else: a replica that fails to open returns its message and no
        // connection object is made.
        auto replica = PhoneCloudReplica::open(replicaFolder, phoneCloudMergeReviews());
        if (!replica)
            return replica.error().message();
        std::unique_ptr<PgCloudSyncDriver> driver(new PgCloudSyncDriver);
        driver->m_replica = std::move(replica).value();
        driver->m_connection = std::make_shared<PgConnection>(uri, password);
        driver->m_transport = std::make_unique<PgCloudTransport>(driver->m_connection, clock);
        // The sync object is given the replica and transport the driver owns; both sit on the
        // heap, so they stay put when the driver's pointer is moved out.
        driver->m_sync = std::make_unique<PgCloudSync>(library, *driver->m_replica, *driver->m_transport, clock);
        driver->m_listener = std::make_unique<PgNotifyListener>(uri, password);
        driver->m_sync->setListener(driver->m_listener.get());
        driver->m_listener->start();
        PgCloudSyncDriver *self = driver.get();
        // The document in the signal is dropped, as the interface reports only status and review.
        // With the driver as context, the connection ends when it does.
        QObject::connect(self->m_sync.get(), &PgCloudSync::changed, self,
            [self](const PhoneCloudSyncStatus &status, const std::optional<LibraryDocument> &,
                const std::optional<PhoneCloudReplica::ConflictReview> &review) {
                Q_EMIT self->changed(status, review);
            });
        return std::unique_ptr<CloudSyncDriver>(std::move(driver));
    };
}

void PgCloudSyncDriver::setForeground(bool foreground)
{
    m_sync->setForeground(foreground);
}

void PgCloudSyncDriver::start(bool approve, bool userInitiated)
{
    m_sync->start(approve, userInitiated);
}

void PgCloudSyncDriver::refresh(bool userInitiated)
{
    m_sync->refresh(userInitiated);
}

// Connects before it asks for the pause, so a status published at once is not missed.
void PgCloudSyncDriver::pause(std::function<void()> done)
{
    // The driver's pause publishes the status it came to once, later.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(this, &CloudSyncDriver::changed, this, [connection, done = std::move(done)] {
        // Disconnected before done runs, so a further status caused by done cannot call it again.
        QObject::disconnect(*connection);
        done();
    });
    m_sync->pause();
}

QFuture<bool> PgCloudSyncDriver::resolve(
    const PhoneCloudReplica::ConflictReview &review, const PhoneCloudReviewChoices &choices)
{
    return m_sync->resolve(review, choices);
}

QFuture<PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>>> PgCloudSyncDriver::authorizeRecovery()
{
    return m_sync->authorizeRecovery();
}

QFuture<PgRecoveryResult<PhoneCloudRecoveryPage>> PgCloudSyncDriver::recoveryPage(
    const std::optional<QByteArray> &cursor)
{
    return m_sync->recoveryPage(cursor);
}

QFuture<PgRecoveryResult<CollectionBackup>> PgCloudSyncDriver::recoveryBackup(const PhoneCloudRecoveryPoint &point)
{
    return m_sync->recoveryBackup(point);
}

} // namespace sleevebox
