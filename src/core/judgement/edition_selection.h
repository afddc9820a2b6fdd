#pragma once

#include "core/judgement/edition_field.h"
#include "core/lookup/lookup_candidate.h"
#include "core/model/record_item.h"
#include "core/values/timestamp.h"

#include <QSet>

namespace sleevebox {

// Adopting chosen fields of another edition into a saved copy.
namespace EditionSelection {

// The fields (never the cover) that the copy lacks and the candidate's record
// has; the comparison sheet checks them at first.
QSet<EditionField> missingFields(const RecordItem &record, const LookupCandidate &candidate);

// The copy with the chosen fields taken from the candidate's record (an empty
// value never overwrites), linked to the candidate's release, its music data
// and Discogs value dropped when they no longer belong, and updated at `at`.
RecordItem applying(
    const LookupCandidate &candidate, const RecordItem &record, const QSet<EditionField> &fields, Timestamp at);

// Whether applying the candidate would empty the copy's music data (tracks,
// credits) because they belong to the release it is linked to now; whatever
// fields are checked, so the sheet can say so before the user applies.
bool dropsMusicData(const LookupCandidate &candidate, const RecordItem &record);

} // namespace EditionSelection

} // namespace sleevebox
