// The Discogs import preview file: any bytes decode to a checkpoint or fail; a
// decoded checkpoint that passes its rules writes back to bytes that decode to
// the same checkpoint.
#include "core/imports/discogs_import_checkpoint.h"
#include "core/imports/discogs_import_checkpoint_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    if (size > size_t(DiscogsImportCheckpointStore::limit))
        return 0; // the store refuses larger files before reading them
    const auto decoded
        = DiscogsImportCheckpoint::decoded(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (!decoded || !decoded.value().isValid())
        return 0;
    const auto bytes = decoded.value().encoded();
    if (!bytes)
        return 0; // a value JSON cannot hold
    const auto again = DiscogsImportCheckpoint::decoded(bytes.value());
    if (!again || !(again.value() == decoded.value()))
        std::abort();
    return 0;
}
