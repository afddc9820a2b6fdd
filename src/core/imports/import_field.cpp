/*
 * Translates between import fields and the texts that name them in a CSV header. toString gives
 * the one official text of a field, importFieldFromString goes the other way over the list of all
 * fields, and furtherKeys adds alternative spellings for guessing a column's field.
 */
#include "core/imports/import_field.h"

#include "core/values/enum_text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString toString(ImportField field)
{
    // Without a default, compilers that check enum switches can point out a new field that has no
    // text here.
    switch (field) {
    case ImportField::originalYear:
        return u"Original Year"_s;
    case ImportField::genres:
        return u"Genres"_s;
    case ImportField::styles:
        return u"Styles"_s;
    case ImportField::vinylSize:
        return u"Vinyl Size"_s;
    case ImportField::vinylSpeed:
        return u"Vinyl Speed"_s;
    case ImportField::artistSortName:
        return u"Artist Sort Name"_s;
    case ImportField::artist:
        return u"Artist"_s;
    case ImportField::title:
        return u"Title"_s;
    case ImportField::format:
        return u"Format"_s;
    case ImportField::barcode:
        return u"Barcode"_s;
    case ImportField::label:
        return u"Label"_s;
    case ImportField::catalog:
        return u"Catalog Number"_s;
    case ImportField::country:
        return u"Country"_s;
    case ImportField::year:
        return u"Year"_s;
    case ImportField::condition:
        return u"Media Condition"_s;
    case ImportField::sleeve:
        return u"Sleeve Condition"_s;
    case ImportField::location:
        return u"Location"_s;
    case ImportField::paid:
        return u"Purchase Price"_s;
    case ImportField::currency:
        return u"Paid Currency"_s;
    case ImportField::tags:
        return u"Tags"_s;
    case ImportField::notes:
        return u"Notes"_s;
    case ImportField::estimatedValue:
        return u"Estimated Value"_s;
    case ImportField::valueCurrency:
        return u"Value Currency"_s;
    case ImportField::matrix:
        return u"Matrix Runout"_s;
    case ImportField::edition:
        return u"Edition Notes"_s;
    case ImportField::color:
        return u"Vinyl Color"_s;
    case ImportField::count:
        return u"Record Count"_s;
    case ImportField::discogs:
        return u"Discogs ID"_s;
    case ImportField::musicBrainz:
        return u"MusicBrainz ID"_s;
    case ImportField::pressing:
        return u"Pressing Evidence"_s;
    case ImportField::linkedLabels:
        return u"Linked Labels"_s;
    case ImportField::storageStatus:
        return u"Storage Status"_s;
    }
    // Reached only by a value outside the enumerators; the result is a null string.
    return {};
}

std::optional<ImportField> importFieldFromString(QStringView text)
{
    // Candidates come from allImportFields, so a new field has to be listed there as well.
    return enumFromText<ImportField>(text, allImportFields);
}

QStringList furtherKeys(ImportField field)
{
    switch (field) {
    case ImportField::artistSortName:
        return { u"sortartist"_s, u"artistsort"_s, u"sortname"_s };
    case ImportField::title:
        return { u"album"_s, u"releasetitle"_s };
    case ImportField::catalog:
        return { u"catno"_s, u"catalognumber"_s, u"catalogn"_s };
    case ImportField::year:
        // A column such as "Edition Year" feeds the year of the edition, not originalYear.
        return { u"editionyear"_s };
    case ImportField::paid:
        return { u"paid"_s, u"price"_s };
    case ImportField::valueCurrency:
        // A bare "Currency" column goes to the estimated value's currency; the paid one has its
        // own header, "Paid Currency".
        return { u"currency"_s };
    case ImportField::discogs:
        return { u"releaseid"_s };
    // The remaining fields have no alternative keys. Unlike in toString, a new field lands here
    // without a compiler warning.
    default:
        return {};
    }
}

} // namespace sleevebox
