#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <map>
#include <optional>

namespace sleevebox {

// The record fields a column of an imported CSV file can feed. Each is named
// by its header text, which is also the field name in the import's errors.
enum class ImportField {
    originalYear,
    genres,
    styles,
    vinylSize,
    vinylSpeed,
    artistSortName,
    artist,
    title,
    format,
    barcode,
    label,
    catalog,
    country,
    year,
    condition,
    sleeve,
    location,
    paid,
    currency,
    tags,
    notes,
    estimatedValue,
    valueCurrency,
    matrix,
    edition,
    color,
    count,
    discogs,
    musicBrainz,
    pressing,
    linkedLabels,
    storageStatus,
};

// The 32 fields in declared order; the suggested mapping walks them so.
inline constexpr std::array<ImportField, 32> allImportFields = {
    ImportField::originalYear,
    ImportField::genres,
    ImportField::styles,
    ImportField::vinylSize,
    ImportField::vinylSpeed,
    ImportField::artistSortName,
    ImportField::artist,
    ImportField::title,
    ImportField::format,
    ImportField::barcode,
    ImportField::label,
    ImportField::catalog,
    ImportField::country,
    ImportField::year,
    ImportField::condition,
    ImportField::sleeve,
    ImportField::location,
    ImportField::paid,
    ImportField::currency,
    ImportField::tags,
    ImportField::notes,
    ImportField::estimatedValue,
    ImportField::valueCurrency,
    ImportField::matrix,
    ImportField::edition,
    ImportField::color,
    ImportField::count,
    ImportField::discogs,
    ImportField::musicBrainz,
    ImportField::pressing,
    ImportField::linkedLabels,
    ImportField::storageStatus,
};

// Which column (zero-based) feeds each field; a field without an entry is not
// imported.
using ImportMapping = std::map<ImportField, int>;

// The header text ("Catalog Number"); also the field's id.
QString toString(ImportField field);
// Exactly one of the 32 header texts, case-sensitive.
std::optional<ImportField> importFieldFromString(QStringView text);
// The letters-only keys besides the header's own that the suggested mapping
// takes for the field ("catno" for the catalog number).
QStringList furtherKeys(ImportField field);

} // namespace sleevebox
