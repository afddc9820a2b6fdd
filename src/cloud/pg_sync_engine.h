#pragma once

#include "cloud/pg_cloud_transport.h"
#include "core/replica/phone_cloud_replica.h"

#include <QByteArray>
#include <QFuture>
#include <QList>

#include <optional>

namespace sleevebox {

// What the driver needs of a sync engine, over the transport's head row: it
// fetches the head changes since the last one it saw and sends a pending
// head with "save if unchanged". Its state (the last sequence seen and the
// change tag last saved) is the opaque engine state the replica keeps.
class PgSyncEngine {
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
    PgCloudTransport &m_transport;
    State m_state;
};

} // namespace sleevebox
