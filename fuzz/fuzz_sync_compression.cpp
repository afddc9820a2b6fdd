// A compressed history backup with the length stored beside it: eight bytes of
// claimed length (little-endian) and the stream. Whatever the claim, nothing
// larger than the stream can expand to is allocated, and what expands is
// exactly the claimed length and compresses back to the same bytes.
#include "core/sync/sync_history_compression.h"

#include <QtEndian>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 8)
        return 0;
    const qint64 count = qFromLittleEndian<qint64>(data);
    const QByteArrayView stream(reinterpret_cast<const char *>(data + 8), qsizetype(size - 8));
    const auto expanded = SyncHistoryCompression::decode(stream, count);
    if (!expanded)
        return 0;
    if (expanded->size() != count)
        std::abort();
    const auto compressed = SyncHistoryCompression::encode(*expanded);
    if (!compressed)
        std::abort();
    const auto back = SyncHistoryCompression::decode(*compressed, count);
    if (!back || *back != *expanded)
        std::abort();
    return 0;
}
