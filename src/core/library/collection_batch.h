#pragma once

#include "core/library/batch_stage.h"
#include "core/library/collection_batch_details.h"
#include "core/library/collection_batch_entry.h"
#include "core/library/collection_batch_error.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QUuid>

#include <optional>

namespace sleevebox {

class RecordItem;

// A listing with an asking price that passes the listing's own validation: what
// priced and prepared copies of a sale batch need.
bool hasValidSaleListing(const RecordItem &record);

// A named group of owned copies that move through the stages of the batch's
// kind, each change dated in the copy's history. Every changing operation
// works on a copy and leaves the batch as it was when it fails.
struct CollectionBatch {
    QUuid id;
    CollectionBatchKind kind = CollectionBatchKind::acquisition;
    Timestamp createdAt; // no event is dated before it
    CollectionBatchDetails details;
    QList<CollectionBatchEntry> entries; // in the order the copies joined

    CollectionBatch() = default;
    // No entries; checks nothing.
    CollectionBatch(
        const QUuid &id, CollectionBatchKind kind, const CollectionBatchDetails &details, Timestamp createdAt);

    bool isArchived() const { return details.archivedAt.has_value(); }
    // The entries whose stage is not `removed`, in stored order.
    QList<CollectionBatchEntry> activeEntries() const;

    // invalid at the first broken invariant.
    std::optional<CollectionBatchError> validate() const;

    // Adds copies at their kind's first stage (a sale batch: `priced` when the
    // copy's listing has an asking price); removed entries come back, active
    // ones stay as they are.
    std::optional<CollectionBatchError> add(const QList<RecordItem> &records, Timestamp date);
    // Moves the named entries to their stages.
    std::optional<CollectionBatchError> setStages(const QHash<QUuid, BatchStage> &stages, Timestamp date);
    std::optional<CollectionBatchError> setStage(BatchStage stage, const QSet<QUuid> &recordIDs, Timestamp date);

    void encode(JsonWriter &writer) const;
    static CollectionBatch decode(const JsonObjectReader &reader);

    friend bool operator==(const CollectionBatch &, const CollectionBatch &) = default;
};

} // namespace sleevebox
