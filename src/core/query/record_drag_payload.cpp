/*
 * Packs the ids of dragged records and a session id into JSON bytes, and reads such bytes back.
 */
#include "core/query/record_drag_payload.h"

#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString RecordDragPayload::mimeType = u"application/x-zq8.sleevebox.records"_s;

QByteArray RecordDragPayload::toJson() const
{
    JsonWriter writer;
    writer.beginObject();
    writer.key("recordIDs");
    writer.beginArray();
    for (const QUuid &id : recordIDs)
        writer.writeUuid(id);
    writer.endArray();
    writer.field("sessionID", sessionID);
    writer.endObject();
    return writer.takeBytes();
}

CodingResult<RecordDragPayload> RecordDragPayload::fromJson(const QByteArray &bytes)
{
    // Checked before parsing, so oversized data is refused without being decoded; exactly
    // maximumBytes still passes.
    if (bytes.size() > maximumBytes)
        return CodingError(CodingError::Kind::dataCorrupted, QString(), u"The dragged data is too large."_s);
    return decodeJsonWith(bytes, [](const JsonValueReader &root) {
        const JsonObjectReader object = root.toObject();
        RecordDragPayload payload;
        // Both keys must match the names toJson writes. They are looked up by name, so the session
        // id can be read first although it is written last.
        payload.sessionID = object.required<QUuid>("sessionID");
        payload.recordIDs = object.required<QList<QUuid>>("recordIDs");
        return payload;
    });
}

} // namespace sleevebox
