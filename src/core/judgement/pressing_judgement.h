#pragma once

#include "core/base/clock.h"
#include "core/judgement/pressing_evidence_error.h"
#include "core/judgement/pressing_evidence_status.h"
#include "core/base/result.h"
#include "core/model/pressing_evidence.h"
#include "core/model/record_item.h"
#include "core/values/timestamp.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace sleevebox {

// Judging, confirming and saving a copy's pressing evidence. A confirmation is
// sealed by a SHA-256 digest over the copy's identifying data and the evidence;
// it stops counting as soon as either changes, because the status is always
// recomputed against the copy as it is now.
namespace PressingJudgement {

// White space runs collapsed to one space, ends trimmed, upper-cased: the form
// in which inscriptions and identifiers are compared.
QString normalizedInscription(QStringView text);

// The observations whose normalised inscription has at least 6 characters and
// equals one of the reference's identifier values (normalised the same way).
qsizetype matchCount(const PressingEvidence &evidence, const PressingReference &reference);

// Confirmed while the stored seal still matches the copy; likely when every
// distinct observation matches the selected reference; unresolved otherwise,
// and always when the copy is not linked to the selected Discogs release.
PressingEvidenceStatus status(const PressingEvidence &evidence, const RecordItem &record);

// Seals the selected reference as the copy's pressing at `at`. Refused (and the
// evidence left unchanged) unless the evidence validates, a reference is
// selected and linked by the copy, every observation has an inscription and
// the notes say something.
std::optional<PressingEvidenceError> confirm(PressingEvidence &evidence, const RecordItem &record, Timestamp at);

// Drops the seal; nothing else changes.
void removeConfirmation(PressingEvidence &evidence);

// The copy now in the library with the edited evidence, updated now. Refused
// when the evidence is invalid, or when the copy's evidence or identifying
// data changed since editing began (`original` is the copy as it was then).
// A seal inside the evidence is kept; status() decides whether it counts.
Result<RecordItem, PressingEvidenceError> applying(
    const PressingEvidence &evidence, const RecordItem &current, const RecordItem &original, const Clock &clock);

// "Disc 1, A [etched]: XYZ-1" per observation, one per line.
QString summary(const PressingEvidence &evidence);

} // namespace PressingJudgement

} // namespace sleevebox
