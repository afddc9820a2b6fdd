// A stored column layout from the settings file: any bytes decode to a layout
// or fail, and a decoded layout survives its own round trip.
#include "core/query/table_column_layout.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    const auto decoded = TableColumnLayout::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (decoded.ok()) {
        const auto again = TableColumnLayout::fromJson(decoded->toJson());
        if (!again.ok() || !(*again == *decoded))
            std::abort();
    }
    return 0;
}
