#pragma once

#include <QString>

#include <optional>

namespace sleevebox {

// The errors of box addresses and box inventory checks.
enum class StorageLayoutError {
    invalid,
    changed,
    contentsChanged,
    closed,
    alreadyObserved,
    wrongCopy,
    invalidBarcode,
    missingCopy,
    activeCheck,
    // A check holds as many observations as it may (see BoxInventoryCheck).
    observationLimit,
};

// The raw value: the case name.
QString toString(StorageLayoutError error);
std::optional<StorageLayoutError> storageLayoutErrorFromString(const QString &text);
// The user text.
QString errorMessage(StorageLayoutError error);

} // namespace sleevebox
