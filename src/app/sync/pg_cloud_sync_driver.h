#pragma once

#include "app/sync/cloud_sync_driver.h"

#include <memory>

namespace sleevebox {

class Clock;
class PgConnection;
class PgCloudTransport;
class PgNotifyListener;
class PhoneCloudReplica;

// The cloud sync driver over the configured server: its connection,
// transport, notification listener, the replica and the driver that uses them.
class PgCloudSyncDriver final : public CloudSyncDriver {
    Q_OBJECT
public:
    ~PgCloudSyncDriver() override;

    // The factory for the server at `uri` with its `password`.
    static CloudSyncDriverFactory factory(const QString &uri, const QString &password, const Clock &clock);

    void setForeground(bool foreground) override;
    void start(bool approve, bool userInitiated) override;
    void refresh(bool userInitiated) override;
    void pause(std::function<void()> done) override;
    QFuture<bool> resolve(
        const PhoneCloudReplica::ConflictReview &review, const PhoneCloudReviewChoices &choices) override;
    QFuture<PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>>> authorizeRecovery() override;
    QFuture<PgRecoveryResult<PhoneCloudRecoveryPage>> recoveryPage(const std::optional<QByteArray> &cursor) override;
    QFuture<PgRecoveryResult<CollectionBackup>> recoveryBackup(const PhoneCloudRecoveryPoint &point) override;

private:
    PgCloudSyncDriver() = default;

    std::shared_ptr<PgConnection> m_connection;
    std::unique_ptr<PgCloudTransport> m_transport;
    std::unique_ptr<PhoneCloudReplica> m_replica;
    std::unique_ptr<PgNotifyListener> m_listener;
    // Last, so it stops before what it uses goes.
    std::unique_ptr<PgCloudSync> m_sync;
};

} // namespace sleevebox
