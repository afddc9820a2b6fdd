#pragma once

#include <QString>

namespace sleevebox {

class RecordItem;

// How lists tell editions of one album apart: by their release country.
namespace EditionDisplay {

// The short name of the copy's release country; empty when none is known.
QString editionCountryLabel(const RecordItem &record);

// The title with " (<short country>)" added, unless the country has no short
// name or the title (trimmed, ignoring case) already ends with it.
QString editionDisplayTitle(const RecordItem &record);

} // namespace EditionDisplay

} // namespace sleevebox
