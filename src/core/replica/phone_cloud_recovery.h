#pragma once

#include "core/backup/collection_backup.h"
#include "core/replica/phone_cloud_actor.h"
#include "core/replica/phone_cloud_recovery_transport.h"

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <memory>
#include <optional>

namespace sleevebox {

// Read-only access to the recovery checkpoints of one account: lists them page
// by page and rebuilds a chosen one into a complete backup, in memory, within
// the machine's artwork budget. Never writes to the server or the replica.
// An actor: operations run one at a time on its own thread.
class PhoneCloudRecovery {
public:
    // notEnabled for an empty account. `artworkBudget` replaces the machine's
    // (a quarter of its memory, at most 8 GiB), for tests.
    static PhoneCloudResult<std::unique_ptr<PhoneCloudRecovery>> make(PhoneCloudRecoveryTransport &transport,
        const QString &accountID, std::optional<qint64> artworkBudget = std::nullopt);
    ~PhoneCloudRecovery();

    const QString &accountID() const { return m_accountID; }

    QFuture<PhoneCloudResult<PhoneCloudRecoveryPage>> page(const std::optional<QByteArray> &cursor);
    QFuture<PhoneCloudResult<CollectionBackup>> backup(const PhoneCloudRecoveryPoint &point);

private:
    PhoneCloudRecovery(PhoneCloudRecoveryTransport &transport, QString accountID, qint64 artworkBudget);
    PhoneCloudStatus checkAccount(const PhoneCloudCancellation &cancellation);
    PhoneCloudResult<QByteArray> download(const QString &hash, const PhoneCloudCancellation &cancellation);
    PhoneCloudResult<CollectionBackup> rebuild(
        const PhoneCloudRecoveryPoint &point, const PhoneCloudCancellation &cancellation);

    PhoneCloudRecoveryTransport &m_transport;
    QString m_accountID;
    qint64 m_artworkBudget;
    PhoneCloudActor m_actor;
};

} // namespace sleevebox
