/*
 * Holds the evidence for the pressing of one copy: runout observations, label text, notes,
 * references to compare with and a confirmation, together with their limits and JSON form.
 * PressingEvidence keeps its fields in a shared Data block that is copied on the first write, and
 * evidence made empty starts on one common block. Setters and decode() store what they are given
 * without checking it; validate() applies the limits and is a separate step for the caller, to be
 * run before the values are relied on. Equality compares texts by canonical equivalence, not by
 * code units.
 */
#include "core/model/pressing_evidence.h"

#include "core/model/text_equality.h"
#include "core/values/enum_text.h"
#include "core/values/text.h"

#include <QSet>
#include <QSharedData>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Limits of stored evidence; an evidence beyond them is refused as a whole.
constexpr qsizetype maximumObservations = 100;
constexpr qint64 maximumDisc = 100;
// Lengths are measured with Text::characterCount(), not QString::size(), so the limits are not in
// UTF-16 units.
constexpr qsizetype maximumSideCharacters = 40;
constexpr qsizetype maximumInscriptionCharacters = 4000;
constexpr qsizetype maximumLabelTextCharacters = 40000;
constexpr qsizetype maximumNotesCharacters = 10000;
constexpr qsizetype maximumReferences = 20;
// Counted in code points, so 64 full-width digits are as long as 64 ASCII ones.
constexpr qsizetype digestLength = 64;
constexpr qsizetype maximumTitleCharacters = 2000;
constexpr qsizetype maximumCountryCharacters = 200;
// Both years are themselves allowed.
constexpr qint64 earliestYear = 1800;
constexpr qint64 latestYear = 2200;
constexpr qsizetype maximumIdentifiers = 2000;
// Applies to an identifier's value and to its description separately, not to their sum.
constexpr qsizetype maximumIdentifierCharacters = 4000;

// Ends the check at the first broken rule: a caller learns of one problem at a time, in the order
// the checks are written.
[[noreturn]] void throwCorrupt(const QString &description)
{
    throw CodingError(CodingError::Kind::dataCorrupted, QString(), description);
}

// ASCII hexadecimal digits and their full-width forms, either case.
bool isHexDigit(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F')
        || (c >= U'\uFF10' && c <= U'\uFF19') || (c >= U'\uFF21' && c <= U'\uFF26')
        || (c >= U'\uFF41' && c <= U'\uFF46');
}

// Walks code points and stops at the first one that is not a digit. An empty text passes the loop
// but fails the count of 64.
bool isDigest(const QString &text)
{
    qsizetype count = 0;
    for (char32_t c : QStringView(text).toUcs4()) {
        if (!isHexDigit(c))
            return false;
        ++count;
    }
    return count == digestLength;
}

} // namespace

// --- RunoutObservation -------------------------------------------------------

QString toString(RunoutObservation::Method method)
{
    // There is no default case, so a compiler can warn when a new method lacks its text. The empty
    // result after the switch is reached only by a value outside the enum.
    switch (method) {
    case RunoutObservation::Method::unknown:
        return u"unknown"_s;
    case RunoutObservation::Method::etched:
        return u"etched"_s;
    case RunoutObservation::Method::stamped:
        return u"stamped"_s;
    }
    return {};
}

std::optional<RunoutObservation::Method> runoutMethodFromString(QStringView text)
{
    // Only methods listed in allRunoutMethods can be found, so a new one has to be added there as
    // well as in toString().
    return enumFromText<RunoutObservation::Method>(text, allRunoutMethods);
}

// Each call draws a new id, so two default observations never compare equal in practice, although
// all their other fields match.
RunoutObservation::RunoutObservation()
    : id(QUuid::createUuid())
    , side(u"A"_s)
{ }

RunoutObservation::RunoutObservation(
    const QUuid &id, qint64 disc, const QString &side, const QString &inscription, Method method)
    : id(id)
    , disc(disc)
    , side(side)
    , inscription(inscription)
    , method(method)
{ }

// The id takes part, so the same inscription recorded twice under two ids makes two different
// observations.
bool operator==(const RunoutObservation &a, const RunoutObservation &b)
{
    return a.id == b.id && a.disc == b.disc && TextEquality::equal(a.side, b.side)
        && TextEquality::equal(a.inscription, b.inscription) && a.method == b.method;
}

void RunoutObservation::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("disc", disc);
    writer.field("side", side);
    writer.field("inscription", inscription);
    writer.field("method", toString(method));
    writer.endObject();
}

RunoutObservation RunoutObservation::decode(const JsonObjectReader &reader)
{
    // Each key is read into a local first because C++ leaves the evaluation order of function
    // arguments open. Reading inside the constructor call could change which bad key is met first.
    const QUuid id = reader.required<QUuid>("id");
    const qint64 disc = reader.required<qint64>("disc");
    const QString side = reader.required<QString>("side");
    const QString inscription = reader.required<QString>("inscription");
    const Method method = reader.requiredEnum("method", runoutMethodFromString);
    return RunoutObservation(id, disc, side, inscription, method);
}

// --- PressingIdentifier ------------------------------------------------------

bool operator==(const PressingIdentifier &a, const PressingIdentifier &b)
{
    return TextEquality::equal(a.value, b.value) && TextEquality::equal(a.description, b.description);
}

void PressingIdentifier::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("value", value);
    writer.field("description", description);
    writer.endObject();
}

PressingIdentifier PressingIdentifier::decode(const JsonObjectReader &reader)
{
    PressingIdentifier identifier;
    identifier.value = reader.required<QString>("value");
    identifier.description = reader.required<QString>("description");
    return identifier;
}

// --- PressingReference -------------------------------------------------------

QUrl PressingReference::sourceURL(const ProviderSites &sites) const
{
    // The path is relative, so reference 42 gives "release/42" after whichever Discogs address the
    // sites hold, a mirror's included.
    return ProviderSites::page(sites.discogsWeb, u"release/"_s + QString::number(id));
}

// Checks this reference alone; that ids are unique and that the selected one exists is checked by
// PressingEvidence::validate(), which calls this for each of its references. An empty title or
// country passes, as only their lengths are limited.
void PressingReference::validate() const
{
    if (id <= 0)
        throwCorrupt(u"The reference has no valid release id."_s);
    if (Text::characterCount(title) > maximumTitleCharacters)
        throwCorrupt(u"The reference title is too long."_s);
    if (Text::characterCount(country) > maximumCountryCharacters)
        throwCorrupt(u"The reference country is too long."_s);
    // An absent year is valid; a present one must lie from 1800 to 2200, so 1799 and 2201 are
    // refused.
    if (year && (*year < earliestYear || *year > latestYear))
        throwCorrupt(u"The reference year is out of range."_s);
    if (!checkedAt.isFinite())
        throwCorrupt(u"The reference check date is not a finite time."_s);
    if (identifiers.size() > maximumIdentifiers)
        throwCorrupt(u"The reference has too many identifiers."_s);
    for (const PressingIdentifier &identifier : identifiers) {
        // White space is a value here: only a truly empty identifier is refused.
        if (identifier.value.isEmpty() || Text::characterCount(identifier.value) > maximumIdentifierCharacters
            || Text::characterCount(identifier.description) > maximumIdentifierCharacters)
            throwCorrupt(u"A reference identifier is empty or too long."_s);
    }
}

// Identifiers are compared as a list, so the same ones in another order make the references
// unequal. The check date counts too: a reference checked again at another time is no longer
// equal.
bool operator==(const PressingReference &a, const PressingReference &b)
{
    return a.id == b.id && TextEquality::equal(a.title, b.title) && TextEquality::equal(a.country, b.country)
        && a.year == b.year && a.identifiers == b.identifiers && a.checkedAt == b.checkedAt;
}

void PressingReference::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("title", title);
    writer.field("country", country);
    writer.optionalField("year", year);
    writer.field("identifiers", identifiers);
    writer.field("checkedAt", checkedAt);
    writer.endObject();
}

PressingReference PressingReference::decode(const JsonObjectReader &reader)
{
    PressingReference reference;
    reference.id = reader.required<qint64>("id");
    reference.title = reader.required<QString>("title");
    reference.country = reader.required<QString>("country");
    // The only key of a reference that may be absent; encode() leaves it out when there is no
    // year.
    reference.year = reader.optional<qint64>("year");
    reference.identifiers = reader.required<QList<PressingIdentifier>>("identifiers");
    reference.checkedAt = reader.required<Timestamp>("checkedAt");
    return reference;
}

// --- PressingEvidence --------------------------------------------------------

class PressingEvidence::Data : public QSharedData {
public:
    QList<RunoutObservation> observations;
    QString labelText;
    QString notes;
    QList<PressingReference> references;
    std::optional<qint64> selectedReferenceID;
    std::optional<QString> confirmationDigest;
    std::optional<Timestamp> confirmedAt;

    // Every field has to be listed here. decode() also uses this comparison to recognize empty
    // evidence, so a field left out would be lost whenever it was the only one set.
    bool operator==(const Data &other) const
    {
        return observations == other.observations && TextEquality::equal(labelText, other.labelText)
            && TextEquality::equal(notes, other.notes) && references == other.references
            && selectedReferenceID == other.selectedReferenceID
            && TextEquality::equal(confirmationDigest, other.confirmationDigest) && confirmedAt == other.confirmedAt;
    }
};

PressingEvidence::PressingEvidence()
{
    // Every copy without evidence shares this one empty value.
    static const QSharedDataPointer<Data> empty(new Data);
    // The static pointer keeps its own reference to the block, so the first write through any
    // other holder finds it shared and copies it. The common value itself never changes.
    d = empty;
}

// Data is complete only in this source file, and QSharedDataPointer needs the complete type to
// copy or destroy its block; that is why these defaulted members are defined here and not in the
// header. A moved-from object holds a null pointer and must be assigned a new value before its
// accessors are used again.
PressingEvidence::PressingEvidence(const PressingEvidence &other) = default;
PressingEvidence::PressingEvidence(PressingEvidence &&other) noexcept = default;
PressingEvidence &PressingEvidence::operator=(const PressingEvidence &other) = default;
PressingEvidence &PressingEvidence::operator=(PressingEvidence &&other) noexcept = default;
PressingEvidence::~PressingEvidence() = default;

// The accessors that return references point into the block this object holds. Copy the value if
// it has to outlive the object or a later setter call.
const QList<RunoutObservation> &PressingEvidence::observations() const
{
    return d->observations;
}
const QString &PressingEvidence::labelText() const
{
    return d->labelText;
}
const QString &PressingEvidence::notes() const
{
    return d->notes;
}
const QList<PressingReference> &PressingEvidence::references() const
{
    return d->references;
}
std::optional<qint64> PressingEvidence::selectedReferenceID() const
{
    return d->selectedReferenceID;
}
const std::optional<QString> &PressingEvidence::confirmationDigest() const
{
    return d->confirmationDigest;
}
std::optional<Timestamp> PressingEvidence::confirmedAt() const
{
    return d->confirmedAt;
}

// Access through the non-const pointer detaches first, so a setter changes this object and leaves
// other copies as they were. Setting an equal value detaches just the same. The setters for
// observations, texts and references leave the confirmation in place.
void PressingEvidence::setObservations(const QList<RunoutObservation> &observations)
{
    d->observations = observations;
}
void PressingEvidence::setLabelText(const QString &text)
{
    d->labelText = text;
}
void PressingEvidence::setNotes(const QString &notes)
{
    d->notes = notes;
}
// Stores both halves as given, without checking that they come together; validate() refuses a
// digest without a date or a date without a digest.
void PressingEvidence::setConfirmation(const std::optional<QString> &digest, std::optional<Timestamp> at)
{
    d->confirmationDigest = digest;
    d->confirmedAt = at;
}
void PressingEvidence::setReferences(const QList<PressingReference> &references)
{
    d->references = references;
}
// The id is not looked up here, so the references and the selection can be set in either order.
// Until both agree, selectedReference() returns nothing and validate() fails.
void PressingEvidence::setSelectedReferenceID(std::optional<qint64> id)
{
    d->selectedReferenceID = id;
}

std::optional<PressingReference> PressingEvidence::selectedReference() const
{
    // No selection and a selection whose reference is gone give the same empty result;
    // selectedReferenceID() tells them apart.
    if (!d->selectedReferenceID)
        return std::nullopt;
    for (const PressingReference &reference : d->references) {
        if (reference.id == *d->selectedReferenceID)
            return reference;
    }
    return std::nullopt;
}

std::optional<QString> PressingEvidence::labelTextKeeping(const QString &labelText, const QString &recognized)
{
    // Skipping empty texts avoids a stray line feed: "A" and "" give "A", while "A" and "B" give
    // "A", a line feed and "B". Two empty texts give an empty text, not a missing result.
    QStringList parts;
    for (const QString &text : {labelText, recognized})
        if (!text.isEmpty())
            parts.append(text);
    QString joined = parts.join(u'\n');
    // The limit is applied to the joined text, separator included, so two texts that fit on their
    // own can still be refused together. Nothing is cut short.
    if (Text::characterCount(joined) > maximumLabelTextCharacters)
        return std::nullopt;
    return joined;
}

QString PressingEvidence::searchableText() const
{
    // Label text and notes first, then every inscription; empty parts still
    // take their place so the text has a fixed shape.
    QStringList parts{d->labelText, d->notes};
    // With no label text and no notes, an inscription "X" comes out as two spaces and "X".
    for (const RunoutObservation &observation : d->observations)
        parts.append(observation.inscription);
    return parts.join(u' ');
}

// Checks the list sizes and ids first, then the texts and the confirmation, and the inside of each
// reference last. It reads only, so a failure leaves the evidence as it was.
void PressingEvidence::validate() const
{
    if (d->observations.size() > maximumObservations)
        throwCorrupt(u"Too many runout observations."_s);
    QSet<QUuid> observationIDs;
    for (const RunoutObservation &observation : d->observations)
        observationIDs.insert(observation.id);
    // A set drops duplicates, so a smaller set proves a repeated id: ids a, b, a make a set of 2
    // for 3 observations.
    if (observationIDs.size() != d->observations.size())
        throwCorrupt(u"Two runout observations share an id."_s);
    for (const RunoutObservation &observation : d->observations) {
        if (observation.disc < 1 || observation.disc > maximumDisc)
            throwCorrupt(u"A runout observation's disc is out of range."_s);
        // The side must hold something other than white space, whereas the inscription below may
        // be empty, as it is in a fresh observation.
        if (Text::isBlank(observation.side) || Text::characterCount(observation.side) > maximumSideCharacters)
            throwCorrupt(u"A runout observation's side is empty or too long."_s);
        if (Text::characterCount(observation.inscription) > maximumInscriptionCharacters)
            throwCorrupt(u"A runout inscription is too long."_s);
    }
    if (Text::characterCount(d->labelText) > maximumLabelTextCharacters)
        throwCorrupt(u"The label text is too long."_s);
    if (Text::characterCount(d->notes) > maximumNotesCharacters)
        throwCorrupt(u"The pressing notes are too long."_s);
    if (d->references.size() > maximumReferences)
        throwCorrupt(u"Too many pressing references."_s);
    QSet<qint64> referenceIDs;
    for (const PressingReference &reference : d->references)
        referenceIDs.insert(reference.id);
    if (referenceIDs.size() != d->references.size())
        throwCorrupt(u"Two pressing references share an id."_s);
    // Needs the id set filled above. Removing a reference therefore means clearing or changing a
    // selection that named it.
    if (d->selectedReferenceID && !referenceIDs.contains(*d->selectedReferenceID))
        throwCorrupt(u"The selected pressing reference is missing."_s);
    // Either both are present or neither is; the next two checks then look at whichever values
    // exist.
    if (d->confirmationDigest.has_value() != d->confirmedAt.has_value())
        throwCorrupt(u"A confirmation needs both its digest and its date."_s);
    if (d->confirmationDigest && !isDigest(*d->confirmationDigest))
        throwCorrupt(u"The confirmation digest is not 64 hexadecimal digits."_s);
    if (d->confirmedAt && !d->confirmedAt->isFinite())
        throwCorrupt(u"The confirmation date is not a finite time."_s);
    for (const PressingReference &reference : d->references)
        reference.validate();
}

void PressingEvidence::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("observations", d->observations);
    writer.field("labelText", d->labelText);
    writer.field("notes", d->notes);
    writer.field("references", d->references);
    writer.optionalField("selectedReferenceID", d->selectedReferenceID);
    writer.optionalField("confirmationDigest", d->confirmationDigest);
    writer.optionalField("confirmedAt", d->confirmedAt);
    writer.endObject();
}

PressingEvidence PressingEvidence::decode(const JsonObjectReader &reader)
{
    PressingEvidence evidence;
    // Dereferencing the non-const pointer detaches from the common empty block, so the assignments
    // below fill a block of this object's own. The reference stays valid because nothing else
    // shares that block while it is being filled.
    Data &data = *evidence.d;
    data.observations = reader.required<QList<RunoutObservation>>("observations");
    data.labelText = reader.required<QString>("labelText");
    data.notes = reader.required<QString>("notes");
    data.references = reader.required<QList<PressingReference>>("references");
    data.selectedReferenceID = reader.optional<qint64>("selectedReferenceID");
    data.confirmationDigest = reader.optional<QString>("confirmationDigest");
    data.confirmedAt = reader.optional<Timestamp>("confirmedAt");
    // Most copies hold no evidence: they share the one empty value.
    if (evidence == PressingEvidence())
        return PressingEvidence();
    return evidence;
}

bool PressingEvidence::operator==(const PressingEvidence &other) const
{
    // The pointer comparison answers at once for copies that still share a block; only separate
    // blocks are compared field by field.
    return d == other.d || *d == *other.d;
}

} // namespace sleevebox
