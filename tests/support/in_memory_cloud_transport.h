#pragma once

#include "core/replica/phone_cloud_recovery_transport.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QStringList>

#include <functional>
#include <optional>

namespace sleevebox::test {

// A cloud server in memory for unit tests: one account, the head record with
// a change tag, content blobs and recovery points. Every call is recorded, and
// tests may make the next calls of an operation fail or run a hook inside one.
// Safe to call from several threads.
class InMemoryCloudTransport final : public PhoneCloudRecoveryTransport {
public:
    explicit InMemoryCloudTransport(QString accountID = QStringLiteral("account-1"));

    QFuture<PhoneCloudResult<QString>> accountID() override;
    QFuture<PhoneCloudResult<std::optional<PhoneCloudRemoteHead>>> head(const QString &accountID) override;
    QFuture<PhoneCloudResult<QByteArray>> download(const QString &hash, const QString &accountID) override;
    QFuture<PhoneCloudStatus> upload(const QString &hash, const QByteArray &data, const QString &accountID) override;
    QFuture<PhoneCloudStatus> preserveRecoveryPoint(const QString &head, const QString &accountID) override;
    QFuture<PhoneCloudResult<PhoneCloudRecoveryPage>> recoveryPoints(
        const std::optional<QByteArray> &cursor, const QString &accountID) override;

    // What the driver does after a pass: saves the head record if its change
    // tag is still `expectedTag` (nothing for no record); the saved record.
    PhoneCloudResult<PhoneCloudRemoteHead> saveHead(
        const QString &head, qint64 generation, const std::optional<QByteArray> &expectedTag);

    // --- Setting up and looking in ---
    // Nothing: no usable account (accountChanged).
    void setSignedIn(const std::optional<QString> &accountID);
    void putBlob(const QString &hash, const QByteArray &bytes);
    void setHead(const std::optional<PhoneCloudRemoteHead> &head);
    void addRecoveryPoint(const PhoneCloudRecoveryPoint &point);
    void setPageSize(qsizetype size);
    QHash<QString, QByteArray> blobs() const;
    std::optional<PhoneCloudRemoteHead> currentHead() const;
    QStringList recoveryHeads() const;
    // "accountID", "head", "download <hash>", "upload <hash>",
    // "preserve <head>", "recoveryPoints", in call order.
    QStringList calls() const;
    int count(const QString &prefix) const;
    void clearCalls();

    // The next `times` calls whose record starts with `prefix` fail so.
    void failNext(const QString &prefix, PhoneCloudFailure failure, int times = 1);
    // Runs inside every call whose record starts with `prefix`, before it acts.
    void setHook(const QString &prefix, std::function<void(const QString &call)> hook);

private:
    std::optional<PhoneCloudFailure> enter(const QString &call, const QString &accountID);

    mutable QMutex m_mutex;
    std::optional<QString> m_signedIn;
    std::optional<PhoneCloudRemoteHead> m_head;
    QHash<QString, QByteArray> m_blobs;
    QList<PhoneCloudRecoveryPoint> m_recovery;
    qsizetype m_pageSize = 50;
    QStringList m_calls;
    struct Failure {
        QString prefix;
        PhoneCloudFailure failure;
        int times;
    };
    QList<Failure> m_failures;
    QList<std::pair<QString, std::function<void(const QString &)>>> m_hooks;
    qint64 m_tags = 0;
};

} // namespace sleevebox::test
