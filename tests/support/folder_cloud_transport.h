#pragma once

#include "core/base/clock.h"
#include "core/replica/phone_cloud_recovery_transport.h"

#include <QString>

#include <optional>

namespace sleevebox::test {

// A cloud server kept in a folder, for tests whose server must outlive a
// killed process: "Blobs/<hash>", "Recovery/<head>" (its creation time) and
// "head.json", each written whole with AtomicFile. The head record is
// replaced under an flock on ".head.lock", and only while its change tag (its
// server fields) is still the one the writer read. Safe to use from several
// threads and processes at once.
class FolderCloudTransport final : public PhoneCloudRecoveryTransport {
public:
    FolderCloudTransport(QString folder, QString accountID, const Clock &clock = SystemClock::instance());

    QFuture<PhoneCloudResult<QString>> accountID() override;
    QFuture<PhoneCloudResult<std::optional<PhoneCloudRemoteHead>>> head(const QString &accountID) override;
    QFuture<PhoneCloudResult<QByteArray>> download(const QString &hash, const QString &accountID) override;
    QFuture<PhoneCloudStatus> upload(const QString &hash, const QByteArray &data, const QString &accountID) override;
    QFuture<PhoneCloudStatus> preserveRecoveryPoint(const QString &head, const QString &accountID) override;
    QFuture<PhoneCloudResult<PhoneCloudRecoveryPage>> recoveryPoints(
        const std::optional<QByteArray> &cursor, const QString &accountID) override;

    // Saves the head record if its change tag is still `expectedTag` (nothing
    // for no record); the saved record, or serverRecordChanged.
    PhoneCloudResult<PhoneCloudRemoteHead> saveHead(
        const QString &head, qint64 generation, const std::optional<QByteArray> &expectedTag);

    const QString &folder() const { return m_folder; }

private:
    PhoneCloudResult<std::optional<PhoneCloudRemoteHead>> readHead() const;
    std::optional<PhoneCloudFailure> checkAccount(const QString &accountID) const;

    QString m_folder;
    QString m_accountID;
    const Clock &m_clock;
};

} // namespace sleevebox::test
