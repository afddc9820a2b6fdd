#pragma once

#include "core/values/decimal.h"

#include <QList>
#include <QString>

#include <optional>

namespace sleevebox {

class RecordItem;

// Counts a list of copies and totals their values in one currency. Values in
// other currencies are left out, not converted.
struct CollectionSummary {
    qsizetype itemCount = 0;
    qsizetype vinylCount = 0;
    qsizetype cdCount = 0;
    qsizetype cassetteCount = 0;
    Decimal estimatedValue; // 0 when nothing was counted
    QString currency;

    CollectionSummary() = default;
    // `currency` is normalised to a known code when it names one (trimmed,
    // upper-cased) and kept as given otherwise. Each copy valued in that
    // currency adds its best amount (median, else low, else high) unless the
    // amount is negative or not a number.
    CollectionSummary(const QList<RecordItem> &records, const QString &currency);

    // A known ISO 4217 code: the text trimmed and upper-cased, when it is one.
    static std::optional<QString> currencyCode(const QString &text);

    friend bool operator==(const CollectionSummary &a, const CollectionSummary &b) = default;
};

} // namespace sleevebox
