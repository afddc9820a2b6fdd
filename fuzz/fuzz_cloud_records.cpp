// The cloud transport's readers of what a server holds: the head record's
// fields (and a restore point's, which share their form), its server fields, the recovery cursor and the engine state. The
// first byte picks the reader; each value read writes back to what it read.
#include "cloud/pg_cloud_records.h"
#include "cloud/pg_sync_engine.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 4) {
    case 0:
        if (const auto head = PgCloudRecords::validateHead(PgCloudRecords::headType, bytes)) {
            if (!PgCloudRecords::validateHead(PgCloudRecords::headType, PgCloudRecords::headFields(*head)))
                std::abort();
        }
        if (const auto point = PgCloudRecords::validateRestorePoint(PgCloudRecords::restorePointType, bytes)) {
            if (!PgCloudRecords::validateRestorePoint(
                    PgCloudRecords::restorePointType, PgCloudRecords::headFields(*point)))
                std::abort();
        }
        break;
    case 1:
        if (const auto tag = PgCloudRecords::changeTag(bytes)) {
            if (PgCloudRecords::serverFields(*tag) != bytes)
                std::abort();
        }
        break;
    case 2:
        if (const auto cursor = PgCloudRecords::decodeCursor(bytes)) {
            const auto again = PgCloudRecords::decodeCursor(PgCloudRecords::encodeCursor(*cursor));
            if (!again || !(*again == *cursor))
                std::abort();
        }
        break;
    default:
        if (const auto state = PgSyncEngine::decodeState(bytes)) {
            if (PgSyncEngine::encodeState(*state) != bytes)
                std::abort();
        }
        break;
    }
    return 0;
}
