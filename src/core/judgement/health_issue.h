#pragma once

#include <QString>

#include <array>
#include <optional>

namespace sleevebox {

class RecordItem;

// The categories of copies that lack data, as the health page counts them.
enum class HealthIssue {
    covers,
    years,
    conditions,
    locations,
    artistSortNames,
};

inline constexpr std::array<HealthIssue, 5> allHealthIssues = {
    HealthIssue::covers,
    HealthIssue::years,
    HealthIssue::conditions,
    HealthIssue::locations,
    HealthIssue::artistSortNames,
};

namespace HealthIssues {

// The category's title ("Missing covers", ...), also its identity.
QString rawValue(HealthIssue issue);
// The category whose title is exactly this text (case-sensitive).
std::optional<HealthIssue> fromRawValue(const QString &text);

// Whether the copy lacks what the category names. Pure; any thread.
bool matches(HealthIssue issue, const RecordItem &record);

} // namespace HealthIssues

} // namespace sleevebox
