#include "cloud/pg_sync_engine.h"

#include "cloud/pg_cloud_records.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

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

PgSyncEngine::PgSyncEngine(PgCloudTransport &transport)
    : m_transport(transport)
{ }

PgSyncEngine::PgSyncEngine(PgCloudTransport &transport, State state)
    : m_transport(transport)
    , m_state(state)
{ }

QFuture<PhoneCloudResult<QList<PgCloudTransport::Change>>> PgSyncEngine::fetch(const QString &accountID)
{
    return m_transport.changesAfter(m_state.lastSeq, accountID);
}

void PgSyncEngine::accept(const PgCloudTransport::Change &change)
{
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
    m_state.lastSeq = std::max(m_state.lastSeq, save.seq);
    if (PhoneCloudResult<qint64> tag = PgCloudRecords::changeTag(save.server->serverFields))
        m_state.lastTag = *tag;
}

} // namespace sleevebox
