#pragma once

#include "core/model/record_item.h"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace sleevebox {

// The rows of the owned-copy comparison, in row order; the raw text is the
// row label and the field's identifier.
enum class OwnedCopyField {
    artist,
    title,
    format,
    year,
    country,
    label,
    catalog,
    barcode,
    media,
    sleeve,
    storage,
    location,
    matrix,
    pressing,
    observations,
    pressingNotes,
    editionNotes,
    color,
    discs,
    value,
    paid,
    asking,
    listing,
    notes,
    discogs,
    musicBrainz,
};

inline constexpr std::array<OwnedCopyField, 26> allOwnedCopyFields = {
    OwnedCopyField::artist,
    OwnedCopyField::title,
    OwnedCopyField::format,
    OwnedCopyField::year,
    OwnedCopyField::country,
    OwnedCopyField::label,
    OwnedCopyField::catalog,
    OwnedCopyField::barcode,
    OwnedCopyField::media,
    OwnedCopyField::sleeve,
    OwnedCopyField::storage,
    OwnedCopyField::location,
    OwnedCopyField::matrix,
    OwnedCopyField::pressing,
    OwnedCopyField::observations,
    OwnedCopyField::pressingNotes,
    OwnedCopyField::editionNotes,
    OwnedCopyField::color,
    OwnedCopyField::discs,
    OwnedCopyField::value,
    OwnedCopyField::paid,
    OwnedCopyField::asking,
    OwnedCopyField::listing,
    OwnedCopyField::notes,
    OwnedCopyField::discogs,
    OwnedCopyField::musicBrainz,
};

QString toString(OwnedCopyField field);
std::optional<OwnedCopyField> ownedCopyFieldFromString(QStringView text);

namespace OwnedCopyFields {

// The text the comparison shows for the field of one copy. Amounts are plain
// decimals without trailing zeros, so equal amounts always read the same.
QString value(OwnedCopyField field, const RecordItem &record);

} // namespace OwnedCopyFields

} // namespace sleevebox
