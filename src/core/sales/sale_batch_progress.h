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

} // namespace sleevebox
