// The batch operations of the library document.
#include "core/library/library_document.h"

#include <algorithm>

namespace sleevebox {

namespace {

// Only addBatch raises a document to this version; the other operations need a batch that is
// already stored and leave the version alone.
constexpr qint64 batchesFormatVersion = 16;

// The copies of `records` named in `ids`, in library order; nothing when one
// of the ids is no copy of the collection.
std::optional<QList<RecordItem>> selectRecords(const QList<RecordItem> &records, const QSet<QUuid> &ids)
{
    QList<RecordItem> selected;
    for (const RecordItem &record : records) {
        if (ids.contains(record.id()))
            selected.append(record);
    }
    // The ids form a set, so comparing counts is enough as long as each record id occurs once in
    // the library: three ids with two matches gives 2 != 3 and no result. An empty set gives an
    // empty list, not a failure.
    if (selected.size() != ids.size())
        return std::nullopt;
    return selected;
}

} // namespace

std::optional<CollectionBatchError> LibraryDocument::addBatch(
    const CollectionBatch &batch, const QSet<QUuid> &recordIDs, Timestamp date)
{
    const QList<CollectionBatch> &stored = batches();
    if (std::any_of(stored.cbegin(), stored.cend(), [&](const CollectionBatch &b) { return b.id == batch.id; }))
        return CollectionBatchError::invalid;
    // A new batch must arrive without entries, because its entries are made below from copies
    // looked up in the library.
    if (!batch.entries.isEmpty())
        return CollectionBatchError::invalid;
    const std::optional<QList<RecordItem>> selected = selectRecords(records(), recordIDs);
    if (!selected)
        return CollectionBatchError::missingCopies;
    // The work happens on a copy, so a failing add returns before the document is touched.
    CollectionBatch added = batch;
    if (auto error = added.add(*selected, date))
        return error;
    QList<CollectionBatch> changed = stored;
    changed.append(added);
    setBatches(changed);
    // The version only ever goes up here: 15 becomes 16, while 19 stays 19.
    if (formatVersion() < batchesFormatVersion)
        setFormatVersion(batchesFormatVersion);
    return std::nullopt;
}

std::optional<CollectionBatchError> LibraryDocument::updateBatch(
    const CollectionBatch &batch, const CollectionBatch &expected)
{
    const QList<CollectionBatch> &stored = batches();
    const auto found = std::find_if(
        stored.cbegin(), stored.cend(), [&](const CollectionBatch &b) { return b.id == expected.id; });
    // The whole value is compared, not just the id, so a batch that was edited or removed since
    // the caller read it is reported as changed.
    if (found == stored.cend() || !(*found == expected))
        return CollectionBatchError::changed;
    if (batch.id != expected.id || batch.kind != expected.kind || !(batch.createdAt == expected.createdAt))
        return CollectionBatchError::invalid;
    if (batch.validate())
        return CollectionBatchError::invalid;
    QList<CollectionBatch> changed = stored;
    // The index comes from the untouched stored list; writing to the copy detaches it and leaves
    // that list and its iterator intact.
    changed[found - stored.cbegin()] = batch;
    setBatches(changed);
    return std::nullopt;
}

std::optional<CollectionBatchError> LibraryDocument::addToBatch(
    const CollectionBatch &batch, const QSet<QUuid> &recordIDs, Timestamp date)
{
    const std::optional<QList<RecordItem>> selected = selectRecords(records(), recordIDs);
    if (!selected)
        return CollectionBatchError::missingCopies;
    CollectionBatch changed = batch;
    if (auto error = changed.add(*selected, date))
        return error;
    // The caller's batch doubles as the expected value, so staleness is noticed only here, after
    // any error from the add.
    return updateBatch(changed, batch);
}

std::optional<CollectionBatchError> LibraryDocument::progressBatch(
    const CollectionBatch &batch, const QSet<QUuid> &recordIDs, BatchStage stage, Timestamp date)
{
    // These stages look for the ids among the sales instead of the records, so a copy need not be
    // in the collection any more.
    if (stage == BatchStage::sold || stage == BatchStage::delivered) {
        QSet<QUuid> soldIDs;
        for (const SoldRecord &sale : sales())
            soldIDs.insert(sale.id());
        for (const QUuid &id : recordIDs) {
            if (!soldIDs.contains(id))
                return CollectionBatchError::needsSale;
        }
    } else if (stage != BatchStage::removed) {
        // The removed stage skips this lookup, so it also accepts ids that are in neither the
        // records nor the sales.
        const std::optional<QList<RecordItem>> selected = selectRecords(records(), recordIDs);
        if (!selected)
            return CollectionBatchError::missingCopies;
        if (stage == BatchStage::priced || stage == BatchStage::prepared) {
            // One copy without a valid listing rejects the whole request.
            for (const RecordItem &record : *selected) {
                if (!hasValidSaleListing(record))
                    return CollectionBatchError::needsPrice;
            }
        }
    }
    CollectionBatch changed = batch;
    if (auto error = changed.setStage(stage, recordIDs, date))
        return error;
    return updateBatch(changed, batch);
}

} // namespace sleevebox
