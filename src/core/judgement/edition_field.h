#pragma once

#include "core/model/record_item.h"

#include <QLocale>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace sleevebox {

// The fields shown when a saved copy is compared with another edition of its
// release; the raw text is the row label and the identifier.
enum class EditionField {
    catalogNumber,
    country,
    year,
    label,
    format,
    artist,
    title,
    cover,
};

inline constexpr std::array<EditionField, 8> allEditionFields = {
    EditionField::catalogNumber,
    EditionField::country,
    EditionField::year,
    EditionField::label,
    EditionField::format,
    EditionField::artist,
    EditionField::title,
    EditionField::cover,
};

QString toString(EditionField field);
std::optional<EditionField> editionFieldFromString(QStringView text);

// How one field of two editions compares.
enum class EditionEvidence {
    same,
    different,
    unavailable, // one side has no value
};

QString toString(EditionEvidence evidence);

namespace EditionFields {

// The field's text in the copy, untrimmed: the year in decimal, the format's
// name (empty for "Other"), the cover link only when it is a safe https link.
QString value(EditionField field, const RecordItem &record);

// The text to show: "Not provided" for a blank value, countries by name.
QString displayValue(EditionField field, const RecordItem &record, const QLocale &locale = QLocale());

// Same, different or unavailable, ignoring letter case and spacing (but not
// punctuation); countries compare by region, so GB, UK and United Kingdom agree.
EditionEvidence evidence(EditionField field, const RecordItem &a, const RecordItem &b);

// The display name of a release country, reading "UK", "Europe" and
// "Worldwide" (and their numeric region codes) as the codes GB, XE and XW.
QString countryName(const QString &country, const QLocale &locale);

} // namespace EditionFields

} // namespace sleevebox
