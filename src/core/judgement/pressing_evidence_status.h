#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace sleevebox {

// How far a copy's pressing evidence identifies its pressing. Never stored:
// it is computed afresh against the copy as it is now.
enum class PressingEvidenceStatus {
    unresolved,
    likely,
    confirmed,
};

inline constexpr std::array<PressingEvidenceStatus, 3> allPressingEvidenceStatuses = {
    PressingEvidenceStatus::unresolved,
    PressingEvidenceStatus::likely,
    PressingEvidenceStatus::confirmed,
};

// "Unresolved", "Likely", "Confirmed by you": shown and exported as is.
QString toString(PressingEvidenceStatus status);
std::optional<PressingEvidenceStatus> pressingEvidenceStatusFromString(QStringView text);

} // namespace sleevebox
