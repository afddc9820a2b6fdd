// The central bank's reference-rate file: any bytes give a table or a refusal.
#include "core/currency/exchange_rates.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // A download time far after any day the input can name.
    const auto rates = ExchangeRates::parseECB(bytes, Timestamp(4e9));
    if (rates.ok()) {
        // An accepted table survives the cache coding unchanged.
        const auto back = ExchangeRates::fromJson(rates->toJson());
        if (!back.ok() || !(*back == *rates) || !back->validated().ok())
            __builtin_trap();
    }
    return 0;
}
