/*
 * Reads single fields of a copy as text and compares them between two editions. value() supplies
 * the raw text, on which displayValue() and evidence() both build, so a field that value() leaves
 * empty is shown as not provided and compared as unavailable. Both also send countries through
 * countryName(), one in the reader's locale and the other in a fixed one.
 */
#include "core/judgement/edition_field.h"

#include "core/judgement/collapsed_whitespace.h"
#include "core/judgement/edition_source_links.h"
#include "core/lookup/release_country_preference.h"
#include "core/values/enum_text.h"
#include "core/values/text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString toString(EditionField field)
{
    switch (field) {
    case EditionField::catalogNumber:
        return u"Catalog number"_s;
    case EditionField::country:
        return u"Country"_s;
    case EditionField::year:
        return u"Year"_s;
    case EditionField::label:
        return u"Label"_s;
    case EditionField::format:
        return u"Format"_s;
    case EditionField::artist:
        return u"Artist"_s;
    case EditionField::title:
        return u"Title"_s;
    case EditionField::cover:
        return u"Cover"_s;
    }
    return {};
}

std::optional<EditionField> editionFieldFromString(QStringView text)
{
    // Only fields listed in allEditionFields are searched, so a new enumerator needs an entry
    // there besides its cases in the switches.
    return enumFromText<EditionField>(text, allEditionFields);
}

QString toString(EditionEvidence evidence)
{
    switch (evidence) {
    case EditionEvidence::same:
        return u"Same metadata"_s;
    case EditionEvidence::different:
        return u"Different"_s;
    case EditionEvidence::unavailable:
        return u"Incomplete"_s;
    }
    return {};
}

namespace EditionFields {

namespace {

// Countries compare by their names in "en_US_POSIX", whose region names are
// those of en_US; QLocale::c() is named "C", for which ICU has no region names.
const QLocale &comparisonLocale()
{
    // One fixed language keeps the outcome of evidence() independent of the user's locale.
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString comparedForm(const QString &text)
{
    return Text::lowercased(collapsedWhitespace(text));
}

} // namespace

QString value(EditionField field, const RecordItem &record)
{
    switch (field) {
    case EditionField::catalogNumber:
        return record.catalogNumber();
    case EditionField::country:
        return record.country();
    case EditionField::year:
        return record.releaseYear() ? QString::number(*record.releaseYear()) : QString();
    case EditionField::label:
        return record.label();
    case EditionField::format:
        // An unspecified format counts as missing, so evidence() does not call it different from a
        // known one.
        return record.format() == MediaFormat::other ? QString() : toString(record.format());
    case EditionField::artist:
        return record.artist();
    case EditionField::title:
        return record.title();
    case EditionField::cover:
        if (const std::optional<QUrl> cover = EditionSourceLinks::safeHTTPS(record.coverArtURL()))
            return cover->toString(QUrl::FullyEncoded);
        return QString();
    }
    return {};
}

QString displayValue(EditionField field, const RecordItem &record, const QLocale &locale)
{
    const QString text = Text::trimmed(value(field, record));
    if (text.isEmpty())
        return u"Not provided"_s;
    if (field == EditionField::country)
        return countryName(text, locale);
    return text;
}

EditionEvidence evidence(EditionField field, const RecordItem &a, const RecordItem &b)
{
    QString first = comparedForm(value(field, a));
    QString second = comparedForm(value(field, b));
    // Has to precede the comparison, or two blank values would be reported as the same.
    if (first.isEmpty() || second.isEmpty())
        return EditionEvidence::unavailable;
    if (field == EditionField::country) {
        // The text is already folded: "UK" arrives as "uk", is read as GB and becomes that
        // region's name, which is folded again to compare like with like.
        first = comparedForm(countryName(first, comparisonLocale()));
        second = comparedForm(countryName(second, comparisonLocale()));
    }
    return first == second ? EditionEvidence::same : EditionEvidence::different;
}

QString countryName(const QString &country, const QLocale &locale)
{
    const QString lowered = Text::lowercased(Text::trimmed(country));
    // The lowered, trimmed form serves only to recognise the aliases; other text goes on exactly
    // as given.
    QString code = country;
    if (lowered == u"uk"_s)
        code = u"GB"_s;
    else if (lowered == u"europe"_s || lowered == u"150"_s)
        code = u"XE"_s;
    else if (lowered == u"worldwide"_s || lowered == u"001"_s)
        code = u"XW"_s;
    return ReleaseCountryPreference::displayName(code, locale);
}

} // namespace EditionFields

} // namespace sleevebox
