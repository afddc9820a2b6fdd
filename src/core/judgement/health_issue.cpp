/*
 * Decides which categories of missing data a copy falls into, and maps each category to its title
 * and back. HealthFields::isMissing reuses matches for covers, years and sort names, so a changed
 * rule here also changes which fixes a HealthPatch offers.
 */
#include "core/judgement/health_issue.h"

#include "core/model/record_item.h"
#include "core/values/text.h"

using namespace Qt::StringLiterals;

namespace sleevebox::HealthIssues {

QString rawValue(HealthIssue issue)
{
    switch (issue) {
    case HealthIssue::covers:
        return u"Missing covers"_s;
    case HealthIssue::years:
        return u"Missing years"_s;
    case HealthIssue::conditions:
        return u"Missing conditions"_s;
    case HealthIssue::locations:
        return u"Missing locations"_s;
    case HealthIssue::artistSortNames:
        return u"Missing sort names"_s;
    }
    return {};
}

std::optional<HealthIssue> fromRawValue(const QString &text)
{
    // Searching through rawValue keeps both directions in step, but a category left out of
    // allHealthIssues would never be found.
    for (const HealthIssue issue : allHealthIssues) {
        if (rawValue(issue) == text)
            return issue;
    }
    return std::nullopt;
}

bool matches(HealthIssue issue, const RecordItem &record)
{
    switch (issue) {
    case HealthIssue::covers:
        // Either a link or custom bytes is enough; custom data that is present but empty counts as
        // no cover.
        return !record.hasCoverArtURL() && (!record.customCoverData() || record.customCoverData()->isEmpty());
    case HealthIssue::years:
        // A stored year of 0 or below counts as missing, just like no year.
        return !record.releaseYear() || *record.releaseYear() <= 0;
    case HealthIssue::conditions:
        // A digital copy has no grades to give.
        return record.format() != MediaFormat::digital
            && (record.condition() == MediaCondition::unknown || record.sleeveCondition() == MediaCondition::unknown);
    case HealthIssue::locations:
        return Text::isBlank(record.location());
    case HealthIssue::artistSortNames:
        // An override counts as set whatever its text: the owner chose it.
        return !record.artistSortNameOverride()
            && (!record.artistSortName() || Text::isBlank(*record.artistSortName()));
    }
    return false;
}

} // namespace sleevebox::HealthIssues
