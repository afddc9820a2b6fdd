/*
 * Validates, saves, loads and compares the sale offer of a copy. encode() and decode() share the
 * same five key names, so renaming a key in one alone would break reading back.
 */
#include "core/model/sale_listing.h"

#include "core/values/currency_codes.h"
#include "core/values/text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

std::optional<QString> SaleListing::validationError() const
{
    // Comes before the price check, so a listing without a price still needs a common currency.
    if (!CurrencyCodes::isCommon(currency))
        return u"Choose a valid currency."_s;
    if (!askingPrice)
        return std::nullopt;
    // NaN is tested by itself because an ordering test need not reject it. Zero passes.
    if (askingPrice->isNaN() || *askingPrice < Decimal())
        return u"Enter an asking price of zero or more."_s;
    return std::nullopt;
}

void SaleListing::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.optionalField("askingPrice", askingPrice);
    writer.field("currency", currency);
    writer.field("listedAt", listedAt);
    writer.field("channel", channel);
    writer.field("notes", notes);
    writer.endObject();
}

SaleListing SaleListing::decode(const JsonObjectReader &reader)
{
    SaleListing listing;
    listing.askingPrice = reader.optional<Decimal>("askingPrice");
    listing.currency = reader.required<QString>("currency");
    listing.listedAt = reader.required<Timestamp>("listedAt");
    listing.channel = reader.required<QString>("channel");
    listing.notes = reader.required<QString>("notes");
    return listing;
}

bool SaleListing::operator==(const SaleListing &other) const
{
    // An absent price equals only another absent price, not a price of zero.
    return askingPrice == other.askingPrice && Text::equalNormalized(currency, other.currency)
        && listedAt == other.listedAt && Text::equalNormalized(channel, other.channel)
        && Text::equalNormalized(notes, other.notes);
}

} // namespace sleevebox
