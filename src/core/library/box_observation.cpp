/*
 * Writes and reads one observation as a JSON object and compares two of them. The id, date and
 * barcode are required on reading, so an item picked by hand still carries an empty barcode; only
 * the copy may be absent.
 */
#include "core/library/box_observation.h"

#include "core/model/text_equality.h"

namespace sleevebox {

void BoxObservation::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("date", date);
    writer.field("barcode", barcode);
    writer.optionalField("copy", copy);
    writer.endObject();
}

BoxObservation BoxObservation::decode(const JsonObjectReader &reader)
{
    BoxObservation observation;
    observation.id = reader.required<QUuid>("id");
    observation.date = reader.required<Timestamp>("date");
    observation.barcode = reader.required<QString>("barcode");
    observation.copy = reader.optional<InventoryCopy>("copy");
    return observation;
}

bool operator==(const BoxObservation &a, const BoxObservation &b)
{
    return a.id == b.id && a.date == b.date && TextEquality::equal(a.barcode, b.barcode) && a.copy == b.copy;
}

} // namespace sleevebox
