#pragma once

#include "cloud/phone_cloud_driver_transport.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

class Clock;
class PgConnection;

// The cloud collection on a PostgreSQL server: the schema with its account
// row, content blobs as large objects, the head record with its change tag and
// the recovery points. Every operation runs as one job (most as one
// transaction) on the connection's thread and first checks that the server's
// account is still the expected one.
class PgCloudTransport final : public PhoneCloudDriverTransport {
public:
    // Bytes moved to and from a large object per call.
    static constexpr qsizetype pieceBytes = 1'048'576;
    static constexpr qint64 schemaVersion = 1;

    PgCloudTransport(std::shared_ptr<PgConnection> connection, const Clock &clock);

    // Makes sure the schema and the three zones exist (creating them in one
    // transaction when allowed) and answers the account ID. missingContent
    // when something is missing and creation is not allowed; unsupported for
    // a schema newer than ours.
    QFuture<PhoneCloudResult<QString>> ensureZones(bool allowCreation) override;

    QFuture<PhoneCloudResult<QString>> accountID() override;
    QFuture<PhoneCloudResult<std::optional<PhoneCloudRemoteHead>>> head(const QString &accountID) override;
    QFuture<PhoneCloudResult<QByteArray>> download(const QString &hash, const QString &accountID) override;
    QFuture<PhoneCloudStatus> upload(const QString &hash, const QByteArray &data, const QString &accountID) override;
    // The whole batch in one transaction: which blobs are there already in
    // one statement, then each new one in one more.
    QFuture<PhoneCloudStatus> uploadBatch(const QList<PhoneCloudBlob> &blobs, const QString &accountID) override;
    QFuture<PhoneCloudStatus> preserveRecoveryPoint(const QString &head, const QString &accountID) override;
    QFuture<PhoneCloudResult<PhoneCloudRecoveryPage>> recoveryPoints(
        const std::optional<QByteArray> &cursor, const QString &accountID) override;
    QFuture<PhoneCloudResult<std::optional<PhoneCloudRestorePoint>>> restorePoint(
        const QString &head, const QString &accountID) override;
    QFuture<PhoneCloudStatus> recordRestorePoint(
        const QString &head, const PhoneCloudRestorePoint &point, const QString &accountID) override;

    // The outcome of saving the head if unchanged: the head now on the server
    // and whether it is ours. When another writer got there first, `saved` is
    // false and `server` is its head (nothing if the row is gone).
    struct HeadSave {
        bool saved = false;
        std::optional<PhoneCloudRemoteHead> server;
        qint64 seq = 0;
    };
    // Saves the head of an upload if the server's head still carries the
    // change tag in its server fields (or, without them, if there is none).
    QFuture<PhoneCloudResult<HeadSave>> saveHead(const QString &head, qint64 generation,
        const std::optional<QString> &baseHead, const std::optional<QByteArray> &serverFields,
        const QString &accountID);

    // A change of the collection zone: the head after it and its sequence.
    struct Change {
        PhoneCloudRemoteHead head;
        qint64 seq = 0;
    };
    // The head changes after `seq`, in order.
    QFuture<PhoneCloudResult<QList<Change>>> changesAfter(qint64 seq, const QString &accountID);

    // Crash tests: runs after each piece of a blob is written or read.
    enum class Stage { uploadPiece, downloadPiece };
    using StageHook = void (*)(Stage stage);
    static void setStageHook(StageHook hook);

private:
    std::shared_ptr<PgConnection> m_connection;
    const Clock &m_clock;
};

} // namespace sleevebox
