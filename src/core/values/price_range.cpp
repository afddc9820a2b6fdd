/*
 * Picks, ages and serializes a market value. encode() and decode() must agree on the key names,
 * and the source travels as text through toString() and lookupSourceFromString().
 */
#include "core/values/price_range.h"

#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

} // namespace

std::optional<Decimal> PriceRange::bestValue() const
{
    if (median)
        return median;
    if (low)
        return low;
    return high;
}

void PriceRange::markAsManuallyEdited()
{
    // Tests presence, not size: an amount of 0 still counts.
    const bool hasAmount = low || median || high;
    source = hasAmount ? std::optional(LookupSource::manual) : std::nullopt;
    checkedAt.reset();
}

bool PriceRange::isStale(Timestamp at, double maximumAge) const
{
    // An absent source also differs from discogs, so it is never stale.
    if (source != LookupSource::discogs)
        return false;
    if (!checkedAt)
        return true;
    return at.secondsSince(*checkedAt) > maximumAge;
}

void PriceRange::encode(JsonWriter &out) const
{
    out.beginObject();
    out.field("currency", currency);
    out.optionalField("low", low);
    out.optionalField("median", median);
    out.optionalField("high", high);
    // Written as text because JsonWriter::value() has no branch for the enumeration and would not
    // compile with it.
    if (source)
        out.field("source", toString(*source));
    out.optionalField("checkedAt", checkedAt);
    out.endObject();
}

PriceRange PriceRange::decode(const JsonObjectReader &in)
{
    PriceRange range;
    range.currency = in.required<QString>("currency");
    range.low = in.optional<Decimal>("low");
    range.median = in.optional<Decimal>("median");
    range.high = in.optional<Decimal>("high");
    range.source = in.optionalEnum("source", lookupSourceFromString);
    range.checkedAt = in.optional<Timestamp>("checkedAt");
    return range;
}

} // namespace sleevebox
