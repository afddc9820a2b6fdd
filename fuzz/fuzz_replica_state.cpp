// The replica's "state.json": the checksummed envelope and the state inside.
// Input that is no envelope is also tried as the payload of a correct one, so
// the state reader is reached. A state that reads writes back to itself.
#include "core/replica/phone_cloud_replica.h"
#include "core/values/json_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

namespace {

void check(const QByteArray &envelope)
{
    const auto state = PhoneCloudReplica::State::fromEnvelope(envelope);
    if (!state)
        return;
    const auto again = PhoneCloudReplica::State::fromEnvelope(state->envelope());
    if (!again || !(*again == *state))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    check(bytes);
    JsonWriter writer;
    writer.beginObject();
    writer.field("checksum", PhoneCloudSnapshot::digest(bytes));
    writer.field("payload", bytes);
    writer.endObject();
    check(writer.takeBytes());
    return 0;
}
