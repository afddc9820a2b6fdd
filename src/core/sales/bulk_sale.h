#pragma once

#include "core/currency/exchange_rates.h"
#include "core/model/record_item.h"
#include "core/model/sale_listing.h"
#include "core/values/decimal.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// One asking-price rule for many copies: a percentage of each copy's recorded
// value or one fixed price, rounded to a step and raised to a minimum.
struct BulkSaleRule {
    bool percentage = true;
    Decimal amount; // the percentage (80 = 80 %) or the fixed price
    QString currency;
    int rounding = 5; // 1, 5 or 10 whole units
    Decimal minimum;

    bool isValid() const;
    // The proposed asking price in `currency`, or nothing when this copy can't
    // be priced (no usable value, no rate).
    std::optional<Decimal> price(const RecordItem &record, const std::optional<ExchangeRates> &rates) const;
};

// A copy as it was previewed and the listing proposed for it.
struct BulkSaleEntry {
    RecordItem original;
    SaleListing listing;

    const QUuid &id() const { return original.id(); }
};

} // namespace sleevebox
