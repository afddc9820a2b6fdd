#pragma once

#include "cloud/pg_cloud_transport.h"
#include "cloud/phone_cloud_engine.h"
#include "core/replica/phone_cloud_replica.h"

#include <QByteArray>
#include <QFuture>
#include <QList>

#include <atomic>
#include <optional>

namespace sleevebox {

// The sync engine over the transport's head row: it fetches the head changes
// since the last one it saw and sends a pending head with "save if unchanged".
// Its state (the last sequence seen and the change tag last saved) is the
// opaque engine state the replica keeps. Made with a delegate, it reports what
// it learns as the driver's events.
class PgSyncEngine final : public PhoneCloudEngine {
public:
    struct State {
        qint64 lastSeq = 0;
        std::optional<qint64> lastTag;
        friend bool operator==(const State &, const State &) = default;
    };
    static constexpr qsizetype maximumStateBytes = 1'048'576;
    static QByteArray encodeState(const State &state);
    // invalid for anything but what encodeState() writes.
    static PhoneCloudResult<State> decodeState(const QByteArray &bytes);

    // The transport must outlive the engine.
    explicit PgSyncEngine(PgCloudTransport &transport);
    PgSyncEngine(PgCloudTransport &transport, State state);
    // The engine of `accountID` that reports to `delegate` (which must outlive it).
    PgSyncEngine(PgCloudTransport &transport, State state, QString accountID, PhoneCloudEngineDelegate &delegate);

    // The driver's engine over `transport`: from the replica's saved state
    // (invalid when it is not ours), reporting to the driver.
    static PhoneCloudEngineFactory factory(PgCloudTransport &transport);

    PhoneCloudStatus fetchHeadChanges() override;
    PhoneCloudStatus sendHeadChanges() override;
    void cancelOperations() override { m_cancelled = true; }
    void setHeadSavePending(bool pending) override { m_pending = pending; }
    bool isHeadSavePending() const override { return m_pending; }

    const State &state() const { return m_state; }

    // The head changes since the last fetch, in order; each moves the state on
    // once the driver calls accept().
    QFuture<PhoneCloudResult<QList<PgCloudTransport::Change>>> fetch(const QString &accountID);
    void accept(const PgCloudTransport::Change &change);
    // Saves the pending head if the server's head is still the one it was
    // prepared over; a lost race comes back with the server's head.
    QFuture<PhoneCloudResult<PgCloudTransport::HeadSave>> send(
        const PhoneCloudReplica::Upload &upload, const QString &accountID);
    void sent(const PgCloudTransport::HeadSave &save);

private:
    void report(const PhoneCloudDriverEvent &event);

    PgCloudTransport &m_transport;
    State m_state;
    QString m_accountID;
    PhoneCloudEngineDelegate *m_delegate = nullptr;
    std::atomic_bool m_cancelled = false;
    std::atomic_bool m_pending = false;
};

} // namespace sleevebox
