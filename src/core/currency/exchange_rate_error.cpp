/*
 * Maps each refusal to its user text; with no default in the switch, a compiler can warn when a
 * new reason has no case.
 */
#include "core/currency/exchange_rate_error.h"

namespace sleevebox {

QString errorDescription(ExchangeRateError error)
{
    switch (error) {
    case ExchangeRateError::invalidRates:
        return QStringLiteral("The exchange-rate response was invalid. Previous rates were kept.");
    case ExchangeRateError::unavailable:
        break;
    }
    return QStringLiteral("Exchange rates are unavailable. Previous rates were kept.");
}

} // namespace sleevebox
