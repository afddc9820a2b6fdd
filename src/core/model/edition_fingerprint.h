#pragma once

#include <QString>

#include <optional>

namespace sleevebox {

class RecordItem;

namespace MobileMutation {

// SHA-256 (64 lower-case hex digits) of the JSON array of the copy's twelve
// edition texts: id, artist, title, format, both barcodes, label, catalogue
// number, country, release year and both release ids (absent ones empty).
// Views compare it to notice that a copy's edition changed under them; none
// when it cannot be computed, which counts as a change.
std::optional<QString> editionFingerprint(const RecordItem &record);

// Whether two fingerprints are both computable and equal.
bool sameEdition(const RecordItem &a, const RecordItem &b);

} // namespace MobileMutation

} // namespace sleevebox
