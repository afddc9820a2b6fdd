#pragma once

#include "core/lookup/lookup_candidate.h"

#include <QList>
#include <QString>

// Turns the answers of every provider and barcode variant of one lookup into
// the list the user chooses from.
namespace sleevebox::LookupMerge {

// Ordered by ReleaseCountryPreference::sorted, then each release kept once: a
// candidate is dropped when an earlier one has the same release identifiers,
// artist, title and catalogue number (these three ignoring case), format and
// barcode.
QList<LookupCandidate> merge(const QList<LookupCandidate> &candidates, const QString &preferredCountry);

} // namespace sleevebox::LookupMerge
