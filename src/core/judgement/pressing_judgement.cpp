/*
 * Decides how well a copy's inscriptions identify its pressing, and seals, unseals and saves that
 * evidence. Everything rests on two helpers: a normalised form for comparing inscriptions, and a
 * digest over copy and evidence. confirm() stores the digest with a time, status() computes it
 * again and compares, and applying() uses it to notice that the copy changed during editing.
 * Refusals are returned as values, and the caller's evidence is replaced only after every check
 * has passed.
 */
#include "core/judgement/pressing_judgement.h"

#include "core/judgement/collapsed_whitespace.h"
#include "core/values/json_writer.h"
#include "core/values/text.h"

#include <QCryptographicHash>
#include <QSet>

using namespace Qt::StringLiterals;

namespace sleevebox::PressingJudgement {

namespace {

// Counted on the normalised inscription, inner spaces included: "ABC 12" has 6 characters and
// qualifies, "ABC12" has 5 and does not.
constexpr qsizetype minimumMatchingCharacters = 6;

// The SHA-256 of the copy's identifying data and the evidence, as 64
// lower-case hexadecimal digits; nothing when the data cannot be written.
// Stored seals only verify while this produces the same bytes, so the basis
// and its writing must never change.
std::optional<QString> digest(const PressingEvidence &evidence, const RecordItem &record)
{
    // Sorted keys keep the order of the calls below out of the bytes; the key names and the form
    // of each value still determine them.
    JsonWriter out(JsonWriter::KeyOrder::sorted);
    out.beginObject();
    out.field("copy", record.id());
    out.field("artist", record.artist());
    out.field("title", record.title());
    out.field("format", toString(record.format()));
    out.field("label", record.label());
    out.field("catalog", record.catalogNumber());
    out.field("country", record.country());
    out.optionalField("year", record.releaseYear());
    // Uses the normalized barcode, so retyping the barcode in a way that normalizes to the same
    // text leaves a seal intact.
    out.field("barcode", record.barcodeNormalized());
    out.field("matrix", record.matrixRunout());
    out.optionalField("mb", record.musicBrainzReleaseID());
    out.optionalField("discogs", record.discogsReleaseID());
    // The label text and the references that are not selected stay out of the digest, so changing
    // them does not break a seal. The stored confirmation is left out too, which lets status() get
    // the same digest after confirm() has added it.
    out.field("observations", evidence.observations());
    out.optionalField("reference", evidence.selectedReference());
    out.field("notes", evidence.notes());
    out.endObject();
    if (out.error())
        return std::nullopt;
    const QByteArray hash = QCryptographicHash::hash(out.takeBytes(), QCryptographicHash::Sha256);
    return QString::fromLatin1(hash.toHex());
}

// The editable fields of `evidence` with the given seal.
PressingEvidence withSeal(
    const PressingEvidence &evidence, const std::optional<QString> &sealDigest, std::optional<Timestamp> at)
{
    // Built from an empty object, so a new editable field must be copied here as well, or
    // confirm() and removeConfirmation() would lose it.
    PressingEvidence result;
    result.setObservations(evidence.observations());
    result.setLabelText(evidence.labelText());
    result.setNotes(evidence.notes());
    result.setReferences(evidence.references());
    result.setSelectedReferenceID(evidence.selectedReferenceID());
    result.setConfirmation(sealDigest, at);
    return result;
}

std::optional<CodingError> validationError(const PressingEvidence &evidence)
{
    // Turns the thrown CodingError into a value the callers can return; exceptions of other types
    // pass through.
    try {
        evidence.validate();
    } catch (const CodingError &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace

QString normalizedInscription(QStringView text)
{
    // Unicode default upper-casing is what the fixed POSIX locale does.
    return Text::uppercased(collapsedWhitespace(text));
}

qsizetype matchCount(const PressingEvidence &evidence, const PressingReference &reference)
{
    // A set, so identifiers that normalise to the same text count as one.
    QSet<QString> identifiers;
    for (const PressingIdentifier &identifier : reference.identifiers)
        identifiers.insert(normalizedInscription(identifier.value));
    // Counts observations, not distinct inscriptions: the same matching inscription entered twice
    // adds 2. status() checks for such repeats itself.
    qsizetype count = 0;
    for (const RunoutObservation &observation : evidence.observations()) {
        const QString inscription = normalizedInscription(observation.inscription);
        // Short fragments such as "A1" match far too many pressings to count.
        if (Text::characterCount(inscription) >= minimumMatchingCharacters && identifiers.contains(inscription))
            ++count;
    }
    return count;
}

PressingEvidenceStatus status(const PressingEvidence &evidence, const RecordItem &record)
{
    const std::optional<PressingReference> reference = evidence.selectedReference();
    // A copy without a Discogs ID also ends here, because an empty optional never equals a value.
    if (!reference || record.discogsReleaseID() != reference->id)
        return PressingEvidenceStatus::unresolved;

    // A seal needs both its time and its digest. If the digest no longer matches or cannot be
    // computed, the evidence is not rejected but judged by its inscriptions below.
    if (evidence.confirmedAt() && evidence.confirmationDigest()) {
        const std::optional<QString> current = digest(evidence, record);
        if (current && *current == *evidence.confirmationDigest())
            return PressingEvidenceStatus::confirmed;
    }

    const QList<RunoutObservation> &observations = evidence.observations();
    // Without this exit, no observations would mean 0 equal to 0 in both tests below, and the
    // result would be likely.
    if (observations.isEmpty())
        return PressingEvidenceStatus::unresolved;
    QSet<QString> inscriptions;
    for (const RunoutObservation &observation : observations)
        inscriptions.insert(normalizedInscription(observation.inscription));
    // Every observation must be distinct and must match. Two different matching inscriptions give
    // 2, 2 and 2, so likely; "ABC-123" entered twice gives 1 distinct against 2 observations, so
    // unresolved. One fragment under 6 characters is enough to prevent likely.
    if (inscriptions.size() == observations.size() && matchCount(evidence, *reference) == observations.size())
        return PressingEvidenceStatus::likely;
    return PressingEvidenceStatus::unresolved;
}

std::optional<PressingEvidenceError> confirm(PressingEvidence &evidence, const RecordItem &record, Timestamp at)
{
    // Validation comes first, so evidence that breaks a limit is reported with its details and not
    // as a general invalidValue.
    if (const std::optional<CodingError> error = validationError(evidence))
        return PressingEvidenceError::invalidEvidence(*error);

    const std::optional<PressingReference> reference = evidence.selectedReference();
    if (!reference || record.discogsReleaseID() != reference->id || evidence.observations().isEmpty()
        || Text::isBlank(evidence.notes()) || !at.isFinite())
        return PressingEvidenceError::invalidValue();
    for (const RunoutObservation &observation : evidence.observations()) {
        // An inscription of white space alone normalises to nothing and would identify no
        // pressing.
        if (normalizedInscription(observation.inscription).isEmpty())
            return PressingEvidenceError::invalidValue();
    }

    const std::optional<QString> seal = digest(evidence, record);
    if (!seal)
        return PressingEvidenceError::invalidValue();
    // The only change to the caller's object, made after the last possible refusal. The time is
    // stored beside the digest but is not part of it.
    evidence = withSeal(evidence, seal, at);
    return std::nullopt;
}

void removeConfirmation(PressingEvidence &evidence)
{
    if (!evidence.confirmationDigest() && !evidence.confirmedAt())
        return;
    evidence = withSeal(evidence, std::nullopt, std::nullopt);
}

Result<RecordItem, PressingEvidenceError> applying(
    const PressingEvidence &evidence, const RecordItem &current, const RecordItem &original, const Clock &clock)
{
    if (const std::optional<CodingError> error = validationError(evidence))
        return PressingEvidenceError::invalidEvidence(*error);
    // Someone else changed the evidence meanwhile: saving would drop their edit.
    if (current.pressing() != original.pressing())
        return PressingEvidenceError::invalidValue();
    // The copy's identity changed meanwhile: the evidence may describe another pressing.
    const std::optional<QString> currentDigest = digest(evidence, current);
    // Both digests use the same edited evidence, so they can differ only through the copy's own
    // data. A changed location or price does not block saving, a changed title or matrix does.
    const std::optional<QString> originalDigest = digest(evidence, original);
    if (!currentDigest || !originalDigest || *currentDigest != *originalDigest)
        return PressingEvidenceError::invalidValue();

    // Starts from the current copy, not the original, so unrelated edits made in the meantime
    // survive.
    RecordItem result = current;
    result.setPressing(evidence);
    result.setUpdatedAt(Timestamp::now(clock));
    return result;
}

QString summary(const PressingEvidence &evidence)
{
    QStringList lines;
    for (const RunoutObservation &observation : evidence.observations()) {
        lines.append(u"Disc "_s + QString::number(observation.disc) + u", "_s + observation.side + u" ["_s
            + toString(observation.method) + u"]: "_s + observation.inscription);
    }
    // Joining puts breaks only between lines: there is no trailing one, and no observations give
    // an empty string.
    return lines.join(u'\n');
}

} // namespace sleevebox::PressingJudgement
