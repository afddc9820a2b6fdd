// The value review file: any bytes decode to a job or fail; a decoded job that
// passes its rules writes back to bytes that decode to the same job.
#include "core/reviews/bulk_value_job.h"
#include "core/reviews/bulk_value_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    if (size > size_t(BulkValueStore::defaultLimit))
        return 0; // the store refuses larger files before reading them
    const auto decoded = BulkValueJob::decoded(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!decoded)
        return 0;
    BulkValueJob job = decoded.value();
    const Timestamp now = Timestamp::fromUnixSeconds(1'800'000'000);
    job.returnValuesDatedAhead(now);
    if (job.validate(now))
        return 0;
    const auto bytes = job.encoded();
    if (!bytes)
        return 0; // a value JSON cannot hold
    const auto again = BulkValueJob::decoded(bytes.value());
    if (!again || !(again.value() == job))
        std::abort();
    return 0;
}
