#pragma once

#include <QString>

namespace sleevebox {

// The error of every batch operation.
enum class CollectionBatchError {
    invalid,
    archived,
    changed,
    missingCopies,
    needsPrice,
    needsSale,
};

// The user text.
QString errorMessage(CollectionBatchError error);

} // namespace sleevebox
