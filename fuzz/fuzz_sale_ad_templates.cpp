// The saved advertisement templates as read from the settings, which another
// copy of the app or a hand edit may have written: any bytes.
#include "core/sales/sale_ad_templates.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto decoded = SaleAdTemplates::decode(bytes);
    if (!decoded.ok())
        return 0;
    // What was accepted writes back to bytes that read the same.
    const auto again = SaleAdTemplates::decode(decoded->encode());
    if (!again.ok() || again->items != decoded->items)
        std::abort();
    return 0;
}
