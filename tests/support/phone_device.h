#pragma once

// A phone-like device for end-to-end sync tests: a phone library in a
// temporary folder that takes phone actions and syncs with a PostgreSQL
// database, and the same sync for any other library (standing in for the
// desktop).

#include "cloud/pg_cloud_transport.h"
#include "cloud/pg_sync_engine.h"
#include "core/library/mobile_mutation.h"
#include "core/phone/phone_library.h"
#include "core/replica/phone_cloud_replica.h"
#include "core/replica/phone_cloud_sync_session.h"
#include "support/manual_clock.h"

#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace sleevebox {
class PgConnection;
}

namespace sleevebox::test {

// One library's side of cloud sync over the database at `uri`: its replica in
// `replicaFolder`, a session over `library` and the transport. Passes run to
// their end before sync() returns. The collaborators must outlive it.
class PgSyncPeer {
public:
    PgSyncPeer(CloudLibrary &library, const QString &uri, const QString &replicaFolder, const Clock &clock);
    ~PgSyncPeer();
    PgSyncPeer(const PgSyncPeer &) = delete;
    PgSyncPeer &operator=(const PgSyncPeer &) = delete;

    // One pass: takes in the server's head changes, applies them to the
    // library and saves the library's new head if the server's is unchanged.
    // Fails with the first failure (a merge conflict included).
    PhoneCloudStatus sync();

private:
    CloudLibrary &m_library;
    std::shared_ptr<PgConnection> m_connection;
    PgCloudTransport m_transport;
    PhoneCloudResult<std::unique_ptr<PhoneCloudReplica>> m_replica;
    std::unique_ptr<PhoneCloudSyncSession> m_session;
    PgSyncEngine::State m_engineState;
};

// A phone: its library folder and cloud replica in a temporary folder, a
// manual clock, and sync with the database at `uri`.
class PhoneDevice {
public:
    explicit PhoneDevice(const QString &uri);
    ~PhoneDevice();
    PhoneDevice(const PhoneDevice &) = delete;
    PhoneDevice &operator=(const PhoneDevice &) = delete;

    // The library as opened, or why it could not be.
    const PhoneLibraryResult &opened() const { return m_opened; }
    PhoneLibrary &library() { return *m_library; }
    ManualClock &clock() { return m_clock; }
    // This phone's id in the receipts of the actions apply() applies.
    const QUuid &deviceID() const { return m_deviceID; }
    // The library's document now; a new library's when it cannot be read.
    LibraryDocument document();

    // Applies an action as the phone does to its own library: checked, then
    // applied to the stored document and committed only if that is unchanged.
    // A photo's bytes are stored as they came.
    Result<MobileMutation::Applied, QString> apply(
        const MobileMutation &mutation, const std::optional<QByteArray> &photoData = std::nullopt);

    PhoneCloudStatus sync() { return m_peer->sync(); }

private:
    ManualClock m_clock;
    QTemporaryDir m_folder;
    QUuid m_deviceID = QUuid::createUuid();
    std::unique_ptr<PhoneLibrary> m_library;
    PhoneLibraryResult m_opened;
    std::unique_ptr<PgSyncPeer> m_peer;
};

} // namespace sleevebox::test
