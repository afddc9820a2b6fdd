// The rate cache file: any bytes decode to a table or fail, and a decoded
// table is trusted only after validation.
#include "core/currency/exchange_rates.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    if (size > size_t(ExchangeRates::maximumFeedBytes))
        return 0; // the cache reader refuses larger files before decoding
    const auto decoded = ExchangeRates::fromJson(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    if (decoded.ok()) {
        const auto checked = decoded->validated();
        if (checked.ok())
            (void)checked->convert(Decimal(100), QStringLiteral("USD"), QStringLiteral("GBP"));
    }
    return 0;
}
