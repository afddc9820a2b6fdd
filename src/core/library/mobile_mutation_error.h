#pragma once

#include <QString>

#include <optional>

namespace sleevebox {

// The failure of every operation on phone actions and their receipts.
enum class MobileMutationError {
    invalid,
    changed,
    missing,
    reusedID,
    full,
    photoRequired,
    saveFailed,
};

// The raw value: the case name.
QString toString(MobileMutationError error);
std::optional<MobileMutationError> mobileMutationErrorFromString(const QString &text);
// The user text.
QString errorMessage(MobileMutationError error);

} // namespace sleevebox
