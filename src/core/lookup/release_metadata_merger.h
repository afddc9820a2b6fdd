#pragma once

namespace sleevebox {

class RecordItem;
struct LookupCandidate;

// Completing a copy from a second release suggestion, and moving a copy to
// another release while it keeps everything that belongs to the physical copy.
namespace ReleaseMetadataMerger {

// Fills only what the copy lacks (an empty text, a missing number or link, the
// format "other", an empty value, a needed sort name for the same artist); a
// saved value is never overwritten. A blank text is not empty.
void fillMissing(RecordItem &record, const LookupCandidate &candidate);

// The copy takes the candidate's release data, its barcode and its value (an
// empty value keeps the copy's currency); music data go unless edited by hand.
void replaceRelease(RecordItem &record, const LookupCandidate &candidate);

} // namespace ReleaseMetadataMerger

} // namespace sleevebox
