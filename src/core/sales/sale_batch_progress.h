#pragma once

#include "core/library/collection_batch_error.h"
#include "core/values/timestamp.h"

#include <QSet>
#include <QUuid>

#include <optional>

namespace sleevebox {

class LibraryDocument;

// Moves the given copies of every open sale batch to the stage their listing
// or sale implies: sold when the document holds a sale of the copy (delivered
// stays), priced when it has a listing with a valid asking price (prepared
// stays), else unpriced. On failure the document is unchanged.
std::optional<CollectionBatchError> refreshSaleBatchProgress(
    LibraryDocument &document, const QSet<QUuid> &recordIDs, Timestamp date);

// The copies whose listing or sale differs between the two libraries: a copy
// listed, re-priced or unlisted, sold or taken back, or restored with its listing.
QSet<QUuid> copiesWithChangedListingOrSale(const LibraryDocument &before, const LibraryDocument &after);

// Brings the open sale batches of `after` in line with every listing or sale
// that changed since `before`, whatever change made it. Nothing to do (and no
// cost beyond a comparison) when no open sale batch exists.
std::optional<CollectionBatchError> followListingsAndSales(
    const LibraryDocument &before, LibraryDocument &after, Timestamp date);

} // namespace sleevebox
