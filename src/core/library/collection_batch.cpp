/*
 * Keeps the rules of a batch and carries out its changes. add and setStages check their arguments,
 * edit a copy, run validate on the result and only then move it over the batch, so an error on the
 * way changes nothing. setStage builds a map and passes it to setStages. decode fills the fields
 * without calling validate, so a batch just read can still break the rules.
 */
#include "core/library/collection_batch.h"

#include "core/model/record_item.h"
#include "core/values/currency_codes.h"
#include "core/values/text.h"

namespace sleevebox {

// A listing without an asking price fails even if its own validation accepts it.
bool hasValidSaleListing(const RecordItem &record)
{
    const std::optional<SaleListing> &listing = record.saleListing();
    return listing && listing->askingPrice && !listing->validationError();
}

CollectionBatch::CollectionBatch(const QUuid &batchID, CollectionBatchKind batchKind,
    const CollectionBatchDetails &batchDetails, Timestamp batchCreatedAt)
    : id(batchID)
    , kind(batchKind)
    , createdAt(batchCreatedAt)
    , details(batchDetails)
{ }

// Returns copies, so editing them does not touch the batch. Removed entries stay in `entries` with
// their history, which lets add bring them back.
QList<CollectionBatchEntry> CollectionBatch::activeEntries() const
{
    QList<CollectionBatchEntry> result;
    for (const CollectionBatchEntry &entry : entries) {
        if (entry.stage() != BatchStage::removed)
            result.append(entry);
    }
    return result;
}

std::optional<CollectionBatchError> CollectionBatch::validate() const
{
    constexpr auto invalid = CollectionBatchError::invalid;

    // The name is measured after trimming, so outer blanks do not count towards its limit; the
    // location and notes are measured as stored.
    const QString trimmedName = Text::trimmed(details.name);
    if (trimmedName.isEmpty() || Text::characterCount(trimmedName) > CollectionBatchDetails::maximumNameLength)
        return invalid;
    if (Text::characterCount(details.initialLocation) > CollectionBatchDetails::maximumInitialLocationLength
        || Text::characterCount(details.notes) > CollectionBatchDetails::maximumNotesLength)
        return invalid;
    if (!CurrencyCodes::isCommon(details.currency))
        return invalid;
    // A total of zero passes, as does an absent one.
    if (details.totalPrice && (details.totalPrice->isNaN() || *details.totalPrice < Decimal()))
        return invalid;
    if (!createdAt.isFinite())
        return invalid;
    if (details.purchaseDate && !details.purchaseDate->isFinite())
        return invalid;
    // Archiving at the very moment of creation is allowed. The purchase date above has no such
    // bound and may lie before createdAt.
    if (details.archivedAt && (!details.archivedAt->isFinite() || *details.archivedAt < createdAt))
        return invalid;

    // A repeated copy makes the set smaller than the list: entries for a, b and a give two ids
    // against three entries.
    QSet<QUuid> recordIDs;
    recordIDs.reserve(entries.size());
    for (const CollectionBatchEntry &entry : entries)
        recordIDs.insert(entry.recordID);
    if (recordIDs.size() != entries.size())
        return invalid;

    if (kind == CollectionBatchKind::sale && (details.purchaseDate || details.totalPrice))
        return invalid;

    const QList<BatchStage> kindStages = batchStages(kind);
    // Declared outside the loop, so an event id must be unique in the whole batch and not just
    // within one entry.
    QSet<QUuid> eventIDs;
    for (const CollectionBatchEntry &entry : entries) {
        if (entry.history.isEmpty() || entry.history.first().stage == BatchStage::removed)
            return invalid;
        // Dates may repeat but not go back. In a batch created on day 5, events on days 5, 7 and 7
        // pass, while 5, 7 and 6 fail at the third.
        Timestamp previous = createdAt;
        for (const BatchProgressEvent &event : entry.history) {
            if (event.stage != BatchStage::removed && !kindStages.contains(event.stage))
                return invalid;
            if (!event.date.isFinite() || event.date < previous)
                return invalid;
            if (eventIDs.contains(event.id))
                return invalid;
            eventIDs.insert(event.id);
            previous = event.date;
        }
    }
    return std::nullopt;
}

std::optional<CollectionBatchError> CollectionBatch::add(const QList<RecordItem> &records, Timestamp date)
{
    // Runs before the archived test, so a broken batch reports its broken rule even when it is
    // archived.
    if (auto error = validate())
        return error;
    if (isArchived())
        return CollectionBatchError::archived;
    if (!date.isFinite())
        return CollectionBatchError::invalid;
    QSet<QUuid> givenIDs;
    for (const RecordItem &record : records)
        givenIDs.insert(record.id());
    if (givenIDs.size() != records.size())
        return CollectionBatchError::invalid;

    CollectionBatch changed = *this;
    QHash<QUuid, qsizetype> positions;
    for (qsizetype i = 0; i < changed.entries.size(); ++i)
        positions.insert(changed.entries[i].recordID, i);
    // A date before the batch's creation is raised to it, since validate would refuse the event
    // otherwise: with creation at 10:00, a date of 09:00 becomes 10:00.
    const Timestamp start = date > createdAt ? date : createdAt;

    for (const RecordItem &record : records) {
        BatchStage stage = BatchStage::scanned;
        if (kind == CollectionBatchKind::sale) {
            // Only the presence of a price counts here; the listing's own validation is not asked.
            const bool hasPrice = record.saleListing() && record.saleListing()->askingPrice.has_value();
            stage = hasPrice ? BatchStage::priced : BatchStage::unpriced;
        }
        const auto position = positions.constFind(record.id());
        if (position != positions.cend()) {
            CollectionBatchEntry &entry = changed.entries[*position];
            // A returning entry gets a new event after its old ones and keeps its place in the
            // list and its stored artist and title.
            if (entry.stage() == BatchStage::removed) {
                if (auto error = entry.setStage(stage, start))
                    return error;
            }
            continue;
        }
        // Must come before the append, while size() is still the index the new entry will get.
        positions.insert(record.id(), changed.entries.size());
        changed.entries.append(CollectionBatchEntry(record, stage, start));
    }

    if (auto error = changed.validate())
        return error;
    *this = std::move(changed);
    return std::nullopt;
}

std::optional<CollectionBatchError> CollectionBatch::setStages(const QHash<QUuid, BatchStage> &stages, Timestamp date)
{
    if (isArchived())
        return CollectionBatchError::archived;
    // An empty map is an error, whereas add accepts an empty list.
    if (stages.isEmpty())
        return CollectionBatchError::invalid;
    QSet<QUuid> entryIDs;
    for (const CollectionBatchEntry &entry : entries)
        entryIDs.insert(entry.recordID);
    const QList<BatchStage> kindStages = batchStages(kind);
    // One unknown id fails the whole call; the other moves are not made either.
    for (auto it = stages.cbegin(); it != stages.cend(); ++it) {
        if (!entryIDs.contains(it.key()))
            return CollectionBatchError::invalid;
    }
    for (auto it = stages.cbegin(); it != stages.cend(); ++it) {
        if (it.value() != BatchStage::removed && !kindStages.contains(it.value()))
            return CollectionBatchError::invalid;
    }

    CollectionBatch changed = *this;
    for (CollectionBatchEntry &entry : changed.entries) {
        const auto stage = stages.constFind(entry.recordID);
        if (stage == stages.cend())
            continue;
        // The date is not raised to createdAt as in add. The entry raises it to its last event's
        // date instead, and validate below catches what is still too early.
        if (auto error = entry.setStage(*stage, date))
            return error;
    }
    if (auto error = changed.validate())
        return error;
    *this = std::move(changed);
    return std::nullopt;
}

// An empty set of ids gives an empty map, which setStages refuses as invalid.
std::optional<CollectionBatchError> CollectionBatch::setStage(
    BatchStage stage, const QSet<QUuid> &recordIDs, Timestamp date)
{
    QHash<QUuid, BatchStage> stages;
    for (const QUuid &recordID : recordIDs)
        stages.insert(recordID, stage);
    return setStages(stages, date);
}

// decode requires each of these keys, so a renamed key has to change in both places.
void CollectionBatch::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("kind", toString(kind));
    writer.field("createdAt", createdAt);
    writer.field("details", details);
    writer.field("entries", entries);
    writer.endObject();
}

CollectionBatch CollectionBatch::decode(const JsonObjectReader &reader)
{
    CollectionBatch batch;
    batch.id = reader.required<QUuid>("id");
    batch.kind = reader.requiredEnum("kind", collectionBatchKindFromString);
    batch.createdAt = reader.required<Timestamp>("createdAt");
    batch.details = reader.required<CollectionBatchDetails>("details");
    batch.entries = reader.required<QList<CollectionBatchEntry>>("entries");
    return batch;
}

} // namespace sleevebox
