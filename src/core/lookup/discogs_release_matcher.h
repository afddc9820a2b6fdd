#pragma once

#include "core/lookup/lookup_candidate.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace sleevebox {
class RecordItem;
}

// Which Discogs release a saved copy is. The weights decide which releases are
// linked without asking, so a release is chosen only with a clear lead.
namespace sleevebox::DiscogsReleaseMatcher {

// The Discogs release among `candidates` (only Discogs answers with a release
// number count): the only one; or, of several, the best scored when it scores
// at least 70 and at least 10 more than the next. Nothing otherwise.
std::optional<LookupCandidate> bestMatch(const RecordItem &record, const QList<LookupCandidate> &candidates);

using Scorer = std::function<int(const RecordItem &record, const LookupCandidate &candidate)>;
// The same choice with another scoring (tests pin the thresholds with it).
std::optional<LookupCandidate> bestMatch(
    const RecordItem &record, const QList<LookupCandidate> &candidates, const Scorer &scorer);

// Agreement of a copy and a candidate, 0 to 245: catalogue number 120 or 80,
// title 40, artist 30, format 20, year 15 (7 when one apart), country 10,
// label 10.
int score(const RecordItem &record, const LookupCandidate &candidate);

// 120 when the two catalogue-number lists share a number, 80 when a number of
// at least 6 characters ends the other's, else 0. Numbers are split at "," and
// ";" and compared folded, letters and digits only.
int catalogScore(const QString &a, const QString &b);

} // namespace sleevebox::DiscogsReleaseMatcher
