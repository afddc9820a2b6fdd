/*
 * Records a copy's way through a batch as a list of dated events. The current stage is not stored
 * separately but read from the last event, so setStage changes it by appending. Encoding and
 * decoding carry the whole history, without checking its order.
 */
#include "core/library/collection_batch_entry.h"

#include "core/model/record_item.h"
#include "core/model/text_equality.h"

namespace sleevebox {

void BatchProgressEvent::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("stage", toString(stage));
    writer.field("date", date);
    writer.endObject();
}

BatchProgressEvent BatchProgressEvent::decode(const JsonObjectReader &reader)
{
    BatchProgressEvent event;
    event.id = reader.required<QUuid>("id");
    event.stage = reader.requiredEnum("stage", batchStageFromString);
    event.date = reader.required<Timestamp>("date");
    return event;
}

// Artist, title, format and barcode are taken from the record as it is now; nothing here refreshes
// them later. The history starts with one event, so a new entry has a stage at once.
CollectionBatchEntry::CollectionBatchEntry(const RecordItem &record, BatchStage stage, Timestamp date)
    : recordID(record.id())
    , artist(record.artist())
    , title(record.title())
    , format(record.format())
    , barcode(record.barcodeNormalized())
    , history({ BatchProgressEvent { QUuid::createUuid(), stage, date } })
{ }

BatchStage CollectionBatchEntry::stage() const
{
    // last() needs a non-empty list, so an entry without events counts as removed.
    return history.isEmpty() ? BatchStage::removed : history.last().stage;
}

std::optional<CollectionBatchError> CollectionBatchEntry::setStage(BatchStage newStage, Timestamp date)
{
    if (!date.isFinite())
        return CollectionBatchError::invalid;
    // No event is added for the stage the entry already has. The date is checked before this, so a
    // non-finite one fails even then.
    if (newStage == stage())
        return std::nullopt;
    Timestamp eventDate = date;
    // Keeps the history in order: if the last event is at 10:00 and the date given is 09:00, the
    // new event is stored at 10:00.
    if (!history.isEmpty() && history.last().date > eventDate)
        eventDate = history.last().date;
    history.append(BatchProgressEvent { QUuid::createUuid(), newStage, eventDate });
    return std::nullopt;
}

void CollectionBatchEntry::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("recordID", recordID);
    writer.field("artist", artist);
    writer.field("title", title);
    writer.field("format", toString(format));
    writer.field("barcode", barcode);
    writer.field("history", history);
    writer.endObject();
}

CollectionBatchEntry CollectionBatchEntry::decode(const JsonObjectReader &reader)
{
    CollectionBatchEntry entry;
    entry.recordID = reader.required<QUuid>("recordID");
    entry.artist = reader.required<QString>("artist");
    entry.title = reader.required<QString>("title");
    entry.format = reader.requiredEnum("format", mediaFormatFromString);
    entry.barcode = reader.required<QString>("barcode");
    entry.history = reader.required<QList<BatchProgressEvent>>("history");
    return entry;
}

// Texts go through TextEquality; events are compared one by one, in order.
bool operator==(const CollectionBatchEntry &a, const CollectionBatchEntry &b)
{
    return a.recordID == b.recordID && TextEquality::equal(a.artist, b.artist) && TextEquality::equal(a.title, b.title)
        && a.format == b.format && TextEquality::equal(a.barcode, b.barcode) && a.history == b.history;
}

} // namespace sleevebox
