#pragma once

#include <QString>

namespace sleevebox {

class RecordItem;

// The title followed by " (<short country>)" unless the country has no short
// name or the title already ends with that suffix (trimmed, any case).
QString editionDisplayTitle(const RecordItem &record);

} // namespace sleevebox
