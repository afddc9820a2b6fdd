#pragma once

#include "core/judgement/health_field.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/record_item.h"

#include <QList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <set>

namespace sleevebox {

class Clock;

// The previewed fix of one copy: the copy as it was, the same copy with every
// proposed value written in, and the fields the user chose to apply. A value;
// staleness is decided when it is applied.
class HealthPatch {
public:
    // Proposals from a compatible candidate (sort name, artist, title, year,
    // cover, label, catalogue number, country) and from typed details (a
    // location, grades for a copy that is not digital). A candidate's cover
    // link is proposed only when it is a safe https link. `fields` starts as
    // every available field.
    HealthPatch(const RecordItem &record, const std::optional<LookupCandidate> &candidate,
        const std::optional<QString> &location, std::optional<MediaCondition> media,
        std::optional<MediaCondition> sleeve, const std::optional<QUrl> &missingCoverURL, bool sortNamesOnly);

    const QUuid &id() const { return m_original.id(); }
    const RecordItem &original() const { return m_original; }
    const RecordItem &proposed() const { return m_proposed; }
    const std::optional<LookupCandidate> &candidate() const { return m_candidate; }
    const std::optional<QUrl> &missingCoverURL() const { return m_missingCoverURL; }
    bool sortNamesOnly() const { return m_sortNamesOnly; }

    const std::set<HealthField> &fields() const { return m_fields; }
    void setFields(const std::set<HealthField> &fields) { m_fields = fields; }

    // The fields the preview offers, in allHealthFields order: each fills an
    // empty field (or replaces the broken cover link) with a different,
    // non-empty value.
    QList<HealthField> availableFields() const;

    // Whether the candidate may describe the copy: same format (or the copy's
    // is "other"), and release ids that both sides have agree.
    static bool isCompatible(const RecordItem &record, const LookupCandidate &candidate);

    // The current copy with the chosen fields written in and updatedAt now;
    // nothing when the copy changed since the preview, no field is chosen, or
    // a chosen field is not available.
    std::optional<RecordItem> applying(const RecordItem &current) const;
    std::optional<RecordItem> applying(const RecordItem &current, const Clock &clock) const;

private:
    RecordItem m_original;
    RecordItem m_proposed;
    std::optional<LookupCandidate> m_candidate;
    std::optional<QUrl> m_missingCoverURL;
    bool m_sortNamesOnly = false;
    std::set<HealthField> m_fields;
};

} // namespace sleevebox
