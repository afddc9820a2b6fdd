/*
 * Keeps the stages of open sale batches in step with the listings and sales of a library.
 * followListingsAndSales() compares two library states, and the copies that differ go to
 * refreshSaleBatchProgress(), which works out a target stage per entry. New stages are set on a
 * copy of the batch list, and that list goes into the document only after each changed batch has
 * accepted its stages.
 */
#include "core/sales/sale_batch_progress.h"

#include "core/library/collection_batch.h"
#include "core/library/library_document.h"
#include "core/library/sold_record.h"

#include <QHash>

#include <algorithm>

namespace sleevebox {

namespace {

BatchStage targetStage(BatchStage current, const QUuid &id, const QSet<QUuid> &soldIDs,
    const QHash<QUuid, const RecordItem *> &records)
{
    // A sale is looked at before the record, so it wins even when the copy is still among the
    // owned records.
    if (soldIDs.contains(id))
        return current == BatchStage::delivered ? current : BatchStage::sold;
    const RecordItem *record = records.value(id);
    // A copy neither owned nor sold any more keeps the stage it reached.
    if (!record)
        return current;
    // Stages can also go back: a sold copy that is owned again with its sale gone becomes priced
    // when its listing is valid, and unpriced when it isn't.
    if (hasValidSaleListing(*record))
        return current == BatchStage::prepared ? current : BatchStage::priced;
    return BatchStage::unpriced;
}

} // namespace

std::optional<CollectionBatchError> refreshSaleBatchProgress(
    LibraryDocument &document, const QSet<QUuid> &recordIDs, Timestamp date)
{
    QHash<QUuid, const RecordItem *> records;
    for (const RecordItem &record : document.records()) {
        if (records.contains(record.id()))
            return CollectionBatchError::invalid;
        // The map holds pointers to the document's records, so these must not change until the
        // last targetStage() call.
        records.insert(record.id(), &record);
    }
    QSet<QUuid> soldIDs;
    for (const SoldRecord &sale : document.sales())
        soldIDs.insert(sale.id());

    QList<CollectionBatch> batches = document.batches();
    bool changed = false;
    for (CollectionBatch &batch : batches) {
        if (batch.kind != CollectionBatchKind::sale || batch.isArchived())
            continue;
        QHash<QUuid, BatchStage> stages;
        for (const CollectionBatchEntry &entry : batch.entries) {
            const BatchStage current = entry.stage();
            if (current == BatchStage::removed || !recordIDs.contains(entry.recordID))
                continue;
            const BatchStage target = targetStage(current, entry.recordID, soldIDs, records);
            if (target != current)
                stages.insert(entry.recordID, target);
        }
        if (stages.isEmpty())
            continue;
        // An error here drops the whole copied list, including batches already updated in this
        // loop.
        if (auto error = batch.setStages(stages, date))
            return error;
        changed = true;
    }
    if (changed)
        document.setBatches(batches);
    return std::nullopt;
}

QSet<QUuid> copiesWithChangedListingOrSale(const LibraryDocument &before, const LibraryDocument &after)
{
    QSet<QUuid> changed;
    if (before.records() != after.records()) {
        QHash<QUuid, const std::optional<SaleListing> *> listings;
        listings.reserve(before.records().size());
        for (const RecordItem &record : before.records())
            listings.insert(record.id(), &record.saleListing());
        for (const RecordItem &record : after.records()) {
            // A null pointer means the copy wasn't owned before; it counts as changed even without
            // a listing. A copy that only disappeared isn't found here, since the loop walks the
            // later records.
            const std::optional<SaleListing> *previous = listings.value(record.id());
            if (!previous || *previous != record.saleListing())
                changed.insert(record.id());
        }
    }
    if (before.sales() != after.sales()) {
        QSet<QUuid> soldBefore;
        for (const SoldRecord &sale : before.sales())
            soldBefore.insert(sale.id());
        QSet<QUuid> soldAfter;
        for (const SoldRecord &sale : after.sales())
            soldAfter.insert(sale.id());
        // Both differences are needed: with sales {A, B} before and {B, C} after, the first gives
        // A (taken back) and the second C (newly sold). A sale edited under the same id gives
        // neither.
        changed.unite(soldBefore - soldAfter);
        changed.unite(soldAfter - soldBefore);
    }
    return changed;
}

std::optional<CollectionBatchError> followListingsAndSales(
    const LibraryDocument &before, LibraryDocument &after, Timestamp date)
{
    const QList<CollectionBatch> &batches = after.batches();
    const bool anyOpenSaleBatch = std::any_of(batches.cbegin(), batches.cend(),
        [](const CollectionBatch &batch) { return batch.kind == CollectionBatchKind::sale && !batch.isArchived(); });
    if (!anyOpenSaleBatch)
        return std::nullopt;
    const QSet<QUuid> changed = copiesWithChangedListingOrSale(before, after);
    if (changed.isEmpty())
        return std::nullopt;
    return refreshSaleBatchProgress(after, changed, date);
}

} // namespace sleevebox
