/*
 * Appends the short release country to a title that does not yet end with it.
 */
#include "core/lookup/edition_display_title.h"

#include "core/lookup/release_country_preference.h"
#include "core/model/record_item.h"

namespace sleevebox {

QString editionDisplayTitle(const RecordItem &record)
{
    const QString country = ReleaseCountryPreference::shortName(record.country());
    if (country.isEmpty())
        return record.title();
    const QString suffix = QStringLiteral(" (") + country + u')';
    // Trimming the suffix drops its leading space, so a title ending in "Road(UK)" also counts as
    // already marked.
    if (record.title().trimmed().endsWith(suffix.trimmed(), Qt::CaseInsensitive))
        return record.title();
    return record.title() + suffix;
}

} // namespace sleevebox
