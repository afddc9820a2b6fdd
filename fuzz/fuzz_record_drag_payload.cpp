// A dropped item's bytes: any input decodes to a payload or fails, and a
// decoded payload writes back to bytes that decode to the same payload.
#include "core/query/record_drag_payload.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    const auto decoded = RecordDragPayload::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (decoded.ok()) {
        const auto again = RecordDragPayload::fromJson(decoded->toJson());
        if (!again.ok() || !(*again == *decoded))
            std::abort();
    }
    return 0;
}
