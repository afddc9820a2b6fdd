/*
 * Checks the text lengths of an advertisement template and moves its fields to and from JSON.
 * Decoding does not validate, so a caller that needs the limits kept has to run the check itself.
 * Encoding and decoding name the same nine keys, and a field added to one must be added to the
 * other.
 */
#include "core/currency/sale_ad_template.h"

#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/text.h"

namespace sleevebox {

std::optional<SaleAdError> SaleAdTemplate::validate() const
{
    // Only the name must have content; the other texts may be empty. A text exactly at its limit
    // passes, and every breach gives the same reason, so the caller does not learn which field
    // caused it.
    const bool valid = !Text::isBlank(name) && Text::characterCount(name) <= maximumNameCharacters
        && Text::characterCount(introduction) <= maximumTextCharacters
        && Text::characterCount(pickup) <= maximumPickupCharacters
        && Text::characterCount(closing) <= maximumTextCharacters;
    if (!valid)
        return SaleAdError::invalidTemplate;
    return std::nullopt;
}

void SaleAdTemplate::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("name", name);
    writer.field("danish", danish);
    writer.field("introduction", introduction);
    writer.field("pickup", pickup);
    writer.field("closing", closing);
    writer.field("includeCondition", includeCondition);
    writer.field("includeEdition", includeEdition);
    writer.field("includeListingNotes", includeListingNotes);
    writer.endObject();
}

SaleAdTemplate SaleAdTemplate::decode(const JsonObjectReader &reader)
{
    SaleAdTemplate result;
    // No default is given here for any key, so a field added in this way is also asked of
    // templates stored before it existed.
    result.id = reader.required<QUuid>("id");
    result.name = reader.required<QString>("name");
    result.danish = reader.required<bool>("danish");
    result.introduction = reader.required<QString>("introduction");
    result.pickup = reader.required<QString>("pickup");
    result.closing = reader.required<QString>("closing");
    result.includeCondition = reader.required<bool>("includeCondition");
    result.includeEdition = reader.required<bool>("includeEdition");
    result.includeListingNotes = reader.required<bool>("includeListingNotes");
    return result;
}

} // namespace sleevebox
