/*
 * Checks, writes, reads and compares a snapshot of one copy. encode() and decode() use the same
 * six keys, and decode() requires each of them but tests no limits, so a caller that needs those
 * asks isWithinLimits() afterwards.
 */
#include "core/library/inventory_copy.h"

#include "core/model/text_equality.h"
#include "core/values/text.h"

namespace sleevebox {

// The limits are inclusive: an artist of 4000 characters passes, one of 4001 fails.
bool InventoryCopy::isWithinLimits() const
{
    return format != MediaFormat::digital && Text::characterCount(artist) <= maximumTextLength
        && Text::characterCount(title) <= maximumTextLength && Text::characterCount(location) <= maximumTextLength
        && Text::characterCount(barcode) <= maximumBarcodeLength;
}

void InventoryCopy::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("artist", artist);
    writer.field("title", title);
    writer.field("format", toString(format));
    writer.field("barcode", barcode);
    writer.field("location", location);
    writer.endObject();
}

InventoryCopy InventoryCopy::decode(const JsonObjectReader &reader)
{
    InventoryCopy copy;
    copy.id = reader.required<QUuid>("id");
    copy.artist = reader.required<QString>("artist");
    copy.title = reader.required<QString>("title");
    copy.format = reader.requiredEnum("format", mediaFormatFromString);
    copy.barcode = reader.required<QString>("barcode");
    copy.location = reader.required<QString>("location");
    return copy;
}

// Texts go through TextEquality rather than QString's own comparison; id and format are compared
// as they are.
bool operator==(const InventoryCopy &a, const InventoryCopy &b)
{
    return a.id == b.id && TextEquality::equal(a.artist, b.artist) && TextEquality::equal(a.title, b.title)
        && a.format == b.format && TextEquality::equal(a.barcode, b.barcode)
        && TextEquality::equal(a.location, b.location);
}

} // namespace sleevebox
