#include "core/base/large_buffer.h"

#include <sys/mman.h>

#include <cstdint>

namespace sleevebox {

namespace {
constexpr std::uintptr_t largePage = 2 * 1024 * 1024;
} // namespace

QByteArray largeBuffer(qsizetype size)
{
    QByteArray buffer(size, Qt::Uninitialized);
    if (size < qsizetype(2 * largePage))
        return buffer;
    // Only whole large pages inside the buffer; the advice is a hint, and the
    // buffer is as good without it.
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (start + largePage - 1) & ~(largePage - 1);
    const std::uintptr_t last = (start + std::uintptr_t(size)) & ~(largePage - 1);
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);
    return buffer;
}

} // namespace sleevebox
