/*
 * Runs cloud sync as plain blocking calls: each future is waited for on the spot, so a method
 * returns with its work done or with a failure. PhoneDevice changes its library through apply(),
 * and its PgSyncPeer carries that same library to and from the server. A pass feeds fetched heads
 * to the session, then asks the session for an upload and sends it. Session and engine state live
 * on between passes, while the engine is built anew for each.
 */
#include "support/phone_device.h"

#include "cloud/pg_connection.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace sleevebox::test {
namespace {

template <class T> T waitFor(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// Lost "save if unchanged" races in one pass before it gives up.
constexpr int saveRounds = 5;

} // namespace

PgSyncPeer::PgSyncPeer(CloudLibrary &library, const QString &uri, const QString &replicaFolder, const Clock &clock)
    : m_library(library)
    , m_connection(std::make_shared<PgConnection>(uri, QString()))
    , m_transport(m_connection, clock)
    , m_replica(PhoneCloudReplica::open(replicaFolder))
{ }

PgSyncPeer::~PgSyncPeer() = default;

PhoneCloudStatus PgSyncPeer::sync()
{
    if (!m_replica)
        return m_replica.error();
    PhoneCloudReplica &replica = **m_replica;
    if (!m_session) {
        PhoneCloudResult<QString> account = waitFor(m_transport.ensureZones(true));
        if (!account)
            return account.error();
        // A PhoneCloudStatus that holds a value is a failure, so this returns on an error and an
        // empty one means success.
        if (const PhoneCloudStatus approved = waitFor(replica.approveAccount(*account)))
            return approved;
        // Made only once the account is approved: a pass that fails before this leaves it null,
        // and the next sync() goes through both steps again.
        m_session = std::make_unique<PhoneCloudSyncSession>(m_library, replica, m_transport, *account);
    }
    const QString &account = m_session->accountID();
    PgSyncEngine engine(m_transport, m_engineState);
    for (int round = 0; round < saveRounds; ++round) {
        PhoneCloudResult<QList<PgCloudTransport::Change>> changes = waitFor(engine.fetch(account));
        if (!changes)
            return changes.error();
        for (const PgCloudTransport::Change &change : *changes) {
            if (const PhoneCloudStatus received = waitFor(m_session->receive(change.head)))
                return received;
            // Accepted only after the session has received the change, and the state is saved each
            // time. If the second of three changes fails, m_engineState is still the one taken
            // after the first.
            engine.accept(change);
            m_engineState = engine.state();
        }
        PhoneCloudResult<std::optional<PhoneCloudReplica::Upload>> upload = waitFor(m_session->prepareUpload());
        if (!upload)
            return upload.error();
        if (!*upload)
            return std::nullopt;
        PhoneCloudResult<PgCloudTransport::HeadSave> saved = waitFor(engine.send(**upload, account));
        if (!saved)
            return saved.error();
        if (saved->saved && saved->server) {
            engine.sent(*saved);
            m_engineState = engine.state();
            PhoneCloudResult<bool> acknowledged = waitFor(m_session->acknowledge(**upload, *saved->server));
            return acknowledged ? PhoneCloudStatus() : PhoneCloudStatus(acknowledged.error());
        }
        // The save lost to another writer. The server's head goes into the session before the next
        // round prepares a new upload; a fifth loss ends the loop with serverRecordChanged.
        if (saved->server) {
            if (const PhoneCloudStatus received = waitFor(m_session->receive(*saved->server)))
                return received;
        }
    }
    return PhoneCloudFailure(PhoneCloudTransportError {
        PhoneCloudTransportError::Kind::serverRecordChanged, u"Another writer kept saving first."_s, std::nullopt });
}

// Members are initialised in the order the class declares them: clock and folder, then the
// library, its opening, and the peer, which refers to the library. Moving a declaration would let
// one use another before it exists.
PhoneDevice::PhoneDevice(const QString &uri)
    : m_library(std::make_unique<PhoneLibrary>(m_folder.filePath(u"Phone"_s), m_clock))
    , m_opened([this] {
        QDir().mkpath(m_folder.filePath(u"Phone"_s));
        return waitFor(m_library->open());
    }())
    , m_peer(std::make_unique<PgSyncPeer>(*m_library, uri, m_folder.filePath(u"CloudReplica"_s), m_clock))
{ }

PhoneDevice::~PhoneDevice() = default;

LibraryDocument PhoneDevice::document()
{
    PhoneLibraryResult snapshot = waitFor(m_library->snapshot());
    return snapshot ? snapshot->document : LibraryDocument::newLibrary();
}

Result<MobileMutation::Applied, QString> PhoneDevice::apply(
    const MobileMutation &mutation, const std::optional<QByteArray> &photoData)
{
    // One instant serves both the check and the change, so the two cannot disagree about the time.
    const Timestamp at = Timestamp::now(m_clock);
    if (const std::optional<MobileMutationError> invalid = mutation.validate(at))
        return errorMessage(*invalid);
    StoreResult<LibraryDocument> current = waitFor(m_library->cloudDocument());
    if (!current)
        return current.error().message();
    const auto storedAsSent = [](const QByteArray &bytes) { return Result<QByteArray, CodingError>(bytes); };
    auto applied = mutation.applying(*current, m_deviceID, photoData, storedAsSent, at);
    if (!applied)
        return errorMessage(applied.error());
    StoreResult<LibraryDocument> committed = waitFor(m_library->commitCloudDocument(applied->document, *current));
    if (!committed)
        return committed.error().message();
    return std::move(applied).value();
}

} // namespace sleevebox::test
