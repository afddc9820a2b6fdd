#pragma once

#include "core/values/decimal.h"

#include <QString>

#include <optional>

namespace sleevebox {

class ExchangeRates;
struct CollectionInsights;

// The collection's paid and recorded-value totals in one currency, with the
// copies that could and could not be counted. A display value only.
struct ConvertedCollectionTotals {
    QString currency; // as given
    Decimal paid;
    Decimal value;
    qsizetype paidCount = 0;
    qsizetype valueCount = 0;
    qsizetype excludedPaidCount = 0;
    qsizetype excludedValueCount = 0;

    ConvertedCollectionTotals() = default;
    // Entries in `currency` (exact text) count as they are; others are
    // converted, or excluded without rates or a usable conversion. Excluded
    // counts start at the insights' invalid counts.
    ConvertedCollectionTotals(
        const CollectionInsights &insights, const QString &currency, const std::optional<ExchangeRates> &rates);

    friend bool operator==(const ConvertedCollectionTotals &, const ConvertedCollectionTotals &) = default;
};

} // namespace sleevebox
