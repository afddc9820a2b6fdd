// Reply bodies in their content coding. The first byte picks the coding.
#include "core/remote/content_decoding.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The first byte is the selector, so an empty input has none, and size - 1 below would wrap
    // around.
    if (size == 0)
        return 0;
    static const QByteArrayView codings[] = { "gzip", "deflate", "identity", "br" };
    const QByteArrayView coding = codings[data[0] % 4];
    const QByteArray body(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    // Decoded bytes may number at most 1048576, however small the body; a result without bytes
    // passes, since only an oversized one aborts.
    constexpr qint64 limit = 1024 * 1024;
    const auto decoded = ContentDecoding::decode(coding, body, limit);
    if (const auto *bytes = std::get_if<QByteArray>(&decoded); bytes && bytes->size() > limit)
        std::abort();
    return 0;
}
