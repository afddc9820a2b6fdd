/*
 * Builds, stores and compares the description of a batch. The constructor trims two of the texts,
 * while decode assigns the stored values directly, so decoded texts can keep outer blanks. Length,
 * currency and price limits are enforced by CollectionBatch::validate and not here.
 */
#include "core/library/collection_batch_details.h"

#include "core/model/text_equality.h"
#include "core/values/text.h"

namespace sleevebox {

CollectionBatchDetails::CollectionBatchDetails(const QString &batchName, std::optional<Timestamp> batchPurchaseDate,
    const QString &batchInitialLocation, const std::optional<Decimal> &batchTotalPrice, const QString &batchCurrency,
    const QString &batchNotes, std::optional<Timestamp> batchArchivedAt)
    : name(Text::trimmed(batchName))
    , purchaseDate(batchPurchaseDate)
    , initialLocation(Text::trimmed(batchInitialLocation))
    , totalPrice(batchTotalPrice)
    , currency(batchCurrency)
    , notes(batchNotes)
    , archivedAt(batchArchivedAt)
{ }

// decode reads the same keys with the same split into required and optional, so a key that becomes
// optional here must become optional there too.
void CollectionBatchDetails::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("name", name);
    writer.optionalField("purchaseDate", purchaseDate);
    writer.field("initialLocation", initialLocation);
    writer.optionalField("totalPrice", totalPrice);
    writer.field("currency", currency);
    writer.field("notes", notes);
    writer.optionalField("archivedAt", archivedAt);
    writer.endObject();
}

CollectionBatchDetails CollectionBatchDetails::decode(const JsonObjectReader &reader)
{
    CollectionBatchDetails details;
    details.name = reader.required<QString>("name");
    details.purchaseDate = reader.optional<Timestamp>("purchaseDate");
    details.initialLocation = reader.required<QString>("initialLocation");
    details.totalPrice = reader.optional<Decimal>("totalPrice");
    details.currency = reader.required<QString>("currency");
    details.notes = reader.required<QString>("notes");
    details.archivedAt = reader.optional<Timestamp>("archivedAt");
    return details;
}

// Written out because the four texts are compared through TextEquality, while the dates and the
// price use their own operator. A new field has to be added by hand, or details differing only in
// it would compare equal.
bool operator==(const CollectionBatchDetails &a, const CollectionBatchDetails &b)
{
    return TextEquality::equal(a.name, b.name) && a.purchaseDate == b.purchaseDate
        && TextEquality::equal(a.initialLocation, b.initialLocation) && a.totalPrice == b.totalPrice
        && TextEquality::equal(a.currency, b.currency) && TextEquality::equal(a.notes, b.notes)
        && a.archivedAt == b.archivedAt;
}

} // namespace sleevebox
