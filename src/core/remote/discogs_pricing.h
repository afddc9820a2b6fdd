#pragma once

#include "core/values/price_range.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace sleevebox::DiscogsPricing {

// The market value of a release from the bodies of its marketplace statistics
// and price suggestions (either may be missing): low from the lowest price and
// the suggestions, median and high from the suggestions, all in one currency.
// Bodies that are not JSON objects, and entries of another shape, contribute
// nothing; this never fails.
PriceRange priceRange(const std::optional<QByteArray> &statisticsData, const std::optional<QByteArray> &suggestionsData,
    const QString &fallbackCurrency);

} // namespace sleevebox::DiscogsPricing
