/*
 * Follows the server's head changes by sequence number and saves the local head if the server's is
 * unchanged. The two blocking calls, fetchHeadChanges() and sendHeadChanges(), wait for fetch()
 * and send(), move m_state on through accept() and sent(), and report to the delegate. The encoded
 * state goes out as an event, and factory() decodes such bytes to start the next engine. The
 * cancel and pending flags are atomic, but m_state has no lock, so fetching and sending must not
 * overlap.
 */
#include "cloud/pg_sync_engine.h"

#include "cloud/pg_cloud_records.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

// decodeState() compares its input with this output byte for byte, so a change to the field names,
// their order or the leaving out of an unset lastTag makes states saved earlier invalid.
QByteArray PgSyncEngine::encodeState(const State &state)
{
    JsonWriter writer;
    writer.beginObject();
    writer.field("lastSeq", state.lastSeq);
    if (state.lastTag)
        writer.field("lastTag", *state.lastTag);
    writer.endObject();
    return writer.takeBytes();
}

PhoneCloudResult<PgSyncEngine::State> PgSyncEngine::decodeState(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > maximumStateBytes)
        return PhoneCloudError::invalid;
    // A lastSeq of 0 is valid and means no change seen yet, while a lastTag must be at least 1.
    // Encoding the result again also turns away well-formed JSON with, say, an extra field.
    CodingResult<State> decoded = decodeJsonWith(bytes, [](const JsonValueReader &root) {
        const JsonObjectReader object = root.toObject();
        State state;
        state.lastSeq = object.required<qint64>(u"lastSeq");
        state.lastTag = object.optional<qint64>(u"lastTag");
        return state;
    });
    // Only what we write: the same bytes come out again.
    if (!decoded || decoded->lastSeq < 0 || (decoded->lastTag && *decoded->lastTag < 1)
        || encodeState(*decoded) != bytes)
        return PhoneCloudError::invalid;
    return *decoded;
}

// Without a delegate, report() drops its events and sendHeadChanges() sends nothing; fetch(),
// accept(), send() and sent() can still be called directly.
PgSyncEngine::PgSyncEngine(PgCloudTransport &transport)
    : m_transport(transport)
{ }

PgSyncEngine::PgSyncEngine(PgCloudTransport &transport, State state)
    : m_transport(transport)
    , m_state(state)
{ }

PgSyncEngine::PgSyncEngine(
    PgCloudTransport &transport, State state, QString accountID, PhoneCloudEngineDelegate &delegate)
    : m_transport(transport)
    , m_state(state)
    , m_accountID(std::move(accountID))
    , m_delegate(&delegate)
{ }

PhoneCloudEngineFactory PgSyncEngine::factory(PgCloudTransport &transport)
{
    // The lambda holds the transport by reference, so the transport must outlive the factory as
    // well as its engines.
    return [&transport](const std::optional<QByteArray> &savedState, const QString &accountID,
               PhoneCloudEngineDelegate &delegate) -> PhoneCloudResult<std::shared_ptr<PhoneCloudEngine>> {
        State state;
        if (savedState) {
            PhoneCloudResult<State> saved = decodeState(*savedState);
            if (!saved)
                return saved.error();
            state = *saved;
        }
        return std::shared_ptr<PhoneCloudEngine>(std::make_shared<PgSyncEngine>(transport, state, accountID, delegate));
    };
}

void PgSyncEngine::report(const PhoneCloudDriverEvent &event)
{
    if (m_delegate)
        m_delegate->handleEvent(event, *this);
}

namespace {

// Blocks the calling thread, so it must not be the thread the future needs in order to finish.
template <class T> T engineWait(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

} // namespace

PhoneCloudStatus PgSyncEngine::fetchHeadChanges()
{
    if (m_cancelled)
        return PhoneCloudCancelled {};
    PhoneCloudResult<QList<PgCloudTransport::Change>> changes = engineWait(fetch(m_accountID));
    if (!changes)
        return changes.error();
    // The delegate handles each head before the state moves past it. From lastSeq 5, changes 6 and
    // 8 give two Received events and then one State event with lastSeq 8; an empty fetch reports
    // nothing.
    for (const PgCloudTransport::Change &change : *changes) {
        report({ PhoneCloudDriverEvent::Received { change.head } });
        accept(change);
    }
    if (!changes->isEmpty())
        report({ PhoneCloudDriverEvent::State { encodeState(m_state) } });
    return std::nullopt;
}

PhoneCloudStatus PgSyncEngine::sendHeadChanges()
{
    if (m_cancelled)
        return PhoneCloudCancelled {};
    if (!m_pending || !m_delegate)
        return std::nullopt;
    // The pending flag stays set when the delegate has no upload or the request fails, so a later
    // call tries again.
    const std::optional<PhoneCloudReplica::Upload> upload = m_delegate->nextHeadToSend(*this);
    if (!upload)
        return std::nullopt;
    PhoneCloudResult<PgCloudTransport::HeadSave> saved = engineWait(send(*upload, m_accountID));
    if (!saved)
        return saved.error();
    if (saved->saved && saved->server) {
        // Cleared before the events go out, so the delegate sees no pending save while it handles
        // Saved, and a new one it sets then is not wiped here.
        m_pending = false;
        sent(*saved);
        report({ PhoneCloudDriverEvent::Saved { *saved->server, saved->seq } });
        report({ PhoneCloudDriverEvent::State { encodeState(m_state) } });
        return std::nullopt;
    }
    // Another writer saved first: the save stays pending until the driver
    // takes the server's head in and drops it.
    report({ PhoneCloudDriverEvent::SaveFailed {
        PhoneCloudTransportError { PhoneCloudTransportError::Kind::serverRecordChanged,
            QStringLiteral("Another computer saved the collection first."), std::nullopt },
        saved->server } });
    // The lost race has gone out as an event, so it is not returned as a failure too.
    return std::nullopt;
}

QFuture<PhoneCloudResult<QList<PgCloudTransport::Change>>> PgSyncEngine::fetch(const QString &accountID)
{
    return m_transport.changesAfter(m_state.lastSeq, accountID);
}

void PgSyncEngine::accept(const PgCloudTransport::Change &change)
{
    // Never moves back: at 8, a change with sequence 6 leaves 8.
    m_state.lastSeq = std::max(m_state.lastSeq, change.seq);
}

QFuture<PhoneCloudResult<PgCloudTransport::HeadSave>> PgSyncEngine::send(
    const PhoneCloudReplica::Upload &upload, const QString &accountID)
{
    return m_transport.saveHead(upload.head, upload.generation, upload.baseHead, upload.serverFields, accountID);
}

void PgSyncEngine::sent(const PgCloudTransport::HeadSave &save)
{
    if (!save.saved || !save.server)
        return;
    // Counts our own save as seen: if it got sequence 9, the next fetch asks only for changes
    // after 9.
    m_state.lastSeq = std::max(m_state.lastSeq, save.seq);
    // A tag that cannot be read leaves the earlier lastTag in place.
    if (PhoneCloudResult<qint64> tag = PgCloudRecords::changeTag(save.server->serverFields))
        m_state.lastTag = *tag;
}

} // namespace sleevebox
