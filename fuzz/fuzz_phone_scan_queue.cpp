// The phone's scan queue file: any bytes give a queue or nothing; a queue
// read writes back to bytes that read as the same queue.
#include "core/phone/phone_scan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    const auto scans = PhoneScanQueue::decoded(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!scans)
        return 0;
    const auto again = PhoneScanQueue::decoded(PhoneScanQueue::encoded(*scans));
    if (!again || !(*again == *scans))
        std::abort();
    return 0;
}
