#pragma once

#include <QString>

#include <array>

namespace sleevebox {

class RecordItem;

// The single fields of a copy that a health fix can fill.
enum class HealthField {
    artistSortName,
    artist,
    title,
    year,
    cover,
    label,
    catalog,
    country,
    location,
    media,
    sleeve,
};

// The order in which a preview lists the fields.
inline constexpr std::array<HealthField, 11> allHealthFields = {
    HealthField::artistSortName,
    HealthField::artist,
    HealthField::title,
    HealthField::year,
    HealthField::cover,
    HealthField::label,
    HealthField::catalog,
    HealthField::country,
    HealthField::location,
    HealthField::media,
    HealthField::sleeve,
};

namespace HealthFields {

// The field's label in the review sheet ("Sort name", "Catalog No.", ...).
QString rawValue(HealthField field);

// The text shown for the field of this copy.
QString value(HealthField field, const RecordItem &record);

// Whether the copy lacks the field. The grades look at the grade alone (a
// digital copy's unknown grade counts as missing here).
bool isMissing(HealthField field, const RecordItem &record);

// Copies the field's stored value(s) from `from` into `to`; the sort name
// override and custom cover bytes are never touched.
void copy(HealthField field, const RecordItem &from, RecordItem &to);

} // namespace HealthFields

} // namespace sleevebox
