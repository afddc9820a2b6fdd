/*
 * Supplies the text for both sides of the owned-copy comparison: the label of a row and what one
 * copy holds in that row. Labels come from a plain switch, and reading a label back searches the
 * array of fields declared in the header. Values are taken from the record on each call and
 * nothing is kept between calls, so a row follows the copy as it is now. Data the copy lacks
 * mostly ends up as an empty string, while pressing rows are worked out by PressingJudgement.
 */
#include "core/judgement/owned_copy_field.h"

#include "core/judgement/pressing_judgement.h"
#include "core/values/enum_text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// The currency is added only when there is a number, so a missing amount gives an empty text and
// not a lone currency: 12.5 with EUR reads "12.5 EUR".
QString amount(const std::optional<Decimal> &number, const QString &currency)
{
    return number ? number->toString() + u' ' + currency : QString();
}

// Tests for presence, not for zero: a stored 0 is shown as "0" and only an absent number becomes
// empty.
QString optionalNumber(std::optional<qint64> number)
{
    return number ? QString::number(*number) : QString();
}

} // namespace

QString toString(OwnedCopyField field)
{
    // There is no default label, so a compiler that checks enum switches can point out a field
    // added without a label here.
    switch (field) {
    case OwnedCopyField::artist:
        return u"Artist"_s;
    case OwnedCopyField::title:
        return u"Title"_s;
    case OwnedCopyField::format:
        return u"Format"_s;
    case OwnedCopyField::year:
        return u"Edition year"_s;
    case OwnedCopyField::country:
        return u"Country"_s;
    case OwnedCopyField::label:
        return u"Label"_s;
    case OwnedCopyField::catalog:
        return u"Catalog number"_s;
    case OwnedCopyField::barcode:
        return u"Barcode"_s;
    case OwnedCopyField::media:
        return u"Media grade"_s;
    case OwnedCopyField::sleeve:
        return u"Sleeve grade"_s;
    case OwnedCopyField::storage:
        return u"Storage status"_s;
    case OwnedCopyField::location:
        return u"Location"_s;
    case OwnedCopyField::matrix:
        return u"Matrix / Runout"_s;
    case OwnedCopyField::pressing:
        return u"Pressing identification"_s;
    case OwnedCopyField::observations:
        return u"Observed inscriptions"_s;
    case OwnedCopyField::pressingNotes:
        return u"Physical comparison"_s;
    case OwnedCopyField::editionNotes:
        return u"Edition notes"_s;
    case OwnedCopyField::color:
        return u"Vinyl color"_s;
    case OwnedCopyField::discs:
        return u"Disc count"_s;
    case OwnedCopyField::value:
        return u"Recorded value"_s;
    case OwnedCopyField::paid:
        return u"Paid"_s;
    case OwnedCopyField::asking:
        return u"Asking price"_s;
    case OwnedCopyField::listing:
        return u"Sale listing"_s;
    case OwnedCopyField::notes:
        return u"Copy notes"_s;
    case OwnedCopyField::discogs:
        return u"Discogs release"_s;
    case OwnedCopyField::musicBrainz:
        return u"MusicBrainz release"_s;
    }
    return {};
}

std::optional<OwnedCopyField> ownedCopyFieldFromString(QStringView text)
{
    // A new field has to be added to allOwnedCopyFields as well as to the enum, since that array
    // supplies the candidates for this search.
    return enumFromText<OwnedCopyField>(text, allOwnedCopyFields);
}

namespace OwnedCopyFields {

QString value(OwnedCopyField field, const RecordItem &record)
{
    switch (field) {
    case OwnedCopyField::artist:
        // This is the effective name, which need not equal record.artist(); the pressing seal is
        // computed from record.artist().
        return ArtistNamePreference::effectiveArtistName(record);
    case OwnedCopyField::title:
        return record.title();
    case OwnedCopyField::format:
        return toString(record.format());
    case OwnedCopyField::year:
        return optionalNumber(record.releaseYear());
    case OwnedCopyField::country:
        return record.country();
    case OwnedCopyField::label:
        return record.label();
    case OwnedCopyField::catalog:
        return record.catalogNumber();
    case OwnedCopyField::barcode:
        // Shows the barcode in its original form; the comparisons in ShoppingCheck prefer the
        // normalized one.
        return record.barcodeOriginal();
    case OwnedCopyField::media:
        return toString(record.condition());
    case OwnedCopyField::sleeve:
        return toString(record.sleeveCondition());
    case OwnedCopyField::storage:
        return toString(record.storageStatus());
    case OwnedCopyField::location:
        return record.location();
    case OwnedCopyField::matrix:
        return record.matrixRunout();
    case OwnedCopyField::pressing:
        // Judged against this very record, so the row can change after an edit to the copy even
        // though its evidence was not touched.
        return toString(PressingJudgement::status(record.pressing(), record));
    case OwnedCopyField::observations:
        // Holds one line per observation, so this value can contain line breaks.
        return PressingJudgement::summary(record.pressing());
    case OwnedCopyField::pressingNotes:
        return record.pressing().notes();
    case OwnedCopyField::editionNotes:
        return record.editionNotes();
    case OwnedCopyField::color:
        return record.vinylColor();
    case OwnedCopyField::discs:
        return optionalNumber(record.recordCount());
    case OwnedCopyField::value:
        return amount(record.value().bestValue(), record.value().currency);
    case OwnedCopyField::paid:
        return amount(record.purchasePrice(), record.effectivePurchaseCurrency());
    case OwnedCopyField::asking:
        // The listing must be checked before it is dereferenced below. A copy without one has an
        // empty asking price, while the listing row says so in words.
        if (!record.saleListing())
            return QString();
        return amount(record.saleListing()->askingPrice, record.saleListing()->currency);
    case OwnedCopyField::listing:
        return record.saleListing() ? u"Listed"_s : u"Not listed"_s;
    case OwnedCopyField::notes:
        return record.notes();
    case OwnedCopyField::discogs:
        return optionalNumber(record.discogsReleaseID());
    case OwnedCopyField::musicBrainz:
        return record.musicBrainzReleaseID().value_or(QString());
    }
    // Reached only by a value outside the declared enumerators.
    return {};
}

} // namespace OwnedCopyFields

} // namespace sleevebox
