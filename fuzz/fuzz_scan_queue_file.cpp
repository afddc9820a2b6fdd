// The scan queue file: any bytes decode to a queue or fail; a decoded queue
// that passes validation writes back to bytes that decode to the same queue.
#include "core/capture/scan_queue_checkpoint_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    if (size > size_t(ScanQueueCheckpointStore::limit))
        return 0; // the store refuses larger files before reading them
    const auto decoded
        = ScanQueueCheckpoint::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!decoded || decoded->validate())
        return 0;
    const auto again = ScanQueueCheckpoint::fromJson(decoded->toJson());
    if (!again || !(*again == *decoded))
        std::abort();
    return 0;
}
