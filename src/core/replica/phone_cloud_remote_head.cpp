/*
 * Checks a head record received from the server and converts it to and from JSON.
 */
#include "core/replica/phone_cloud_remote_head.h"

#include "core/replica/phone_cloud_snapshot.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

namespace sleevebox {

std::optional<PhoneCloudError> PhoneCloudRemoteHead::validate(const PhoneCloudRemoteHead &remote)
{
    if (!PhoneCloudSnapshot::validHash(remote.head) || remote.generation < 1 || remote.serverFields.isEmpty()
        || remote.serverFields.size() > maximumServerFieldsBytes)
        return PhoneCloudError::invalid;
    return std::nullopt;
}

// The keys must stay the same as those decode() asks for, since states already on disk hold them.
void PhoneCloudRemoteHead::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("generation", generation);
    writer.field("head", head);
    writer.field("serverFields", serverFields);
    writer.endObject();
}

// Only presence and type are checked here; ranges are left to validate(), which State::validate()
// runs on each incoming head.
PhoneCloudRemoteHead PhoneCloudRemoteHead::decode(const JsonObjectReader &reader)
{
    return PhoneCloudRemoteHead(reader.required<QString>("head"), reader.required<qint64>("generation"),
        reader.required<QByteArray>("serverFields"));
}

} // namespace sleevebox
