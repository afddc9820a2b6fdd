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
};

// The raw value: the case name.
QString toString(StorageLayoutError error);
std::optional<StorageLayoutError> storageLayoutErrorFromString(const QString &text);
// The user text.
QString errorMessage(StorageLayoutError error);

} // namespace sleevebox
