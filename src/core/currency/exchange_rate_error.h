#pragma once

#include <QString>

namespace sleevebox {

// Why rates were refused; either way the previous rates stay in use.
enum class ExchangeRateError {
    invalidRates, // the data itself was refused
    unavailable, // the download gave no usable answer
};

QString errorDescription(ExchangeRateError error);

} // namespace sleevebox
