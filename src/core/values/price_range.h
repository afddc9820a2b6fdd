#pragma once

#include "core/values/decimal.h"
#include "core/values/timestamp.h"
// LookupSource is one of the record vocabularies; only the enumeration is used
// here (its raw texts are mapped locally, so this area links nothing of model).
#include "core/values/lookup_source.h"

#include <QString>

#include <optional>

namespace sleevebox {

class JsonObjectReader;
class JsonWriter;

// The market value of a copy: up to three amounts in one currency, where the
// value came from and when it was looked up. No rule ties the amounts together.
struct PriceRange {
    QString currency; // not validated here
    std::optional<Decimal> low;
    std::optional<Decimal> median;
    std::optional<Decimal> high;
    std::optional<LookupSource> source;
    std::optional<Timestamp> checkedAt;

    // median, else low, else high.
    std::optional<Decimal> bestValue() const;

    // A value the user typed: source manual (none when there is no amount at
    // all) and no lookup date; amounts and currency unchanged.
    void markAsManuallyEdited();

    // Whether a marketplace (Discogs) value is out of date at `at`: never for
    // other sources, always without a lookup date, else when older than
    // maximumAge seconds (exactly maximumAge is still fresh).
    bool isStale(Timestamp at, double maximumAge) const;

    // Keys currency, low, median, high, source, checkedAt; absent ones left out.
    void encode(JsonWriter &out) const;
    // currency is required; the others may be absent or null; an unknown source
    // text is dataCorrupted.
    static PriceRange decode(const JsonObjectReader &in);

    // Amounts compare numerically (20 == 20.00).
    friend bool operator==(const PriceRange &a, const PriceRange &b) = default;
};

} // namespace sleevebox
