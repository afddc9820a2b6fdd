/*
 * Labels a copy with the short name of its release country and appends that label to the title in
 * brackets.
 */
#include "core/lookup/edition_display.h"

#include "core/lookup/release_country_preference.h"
#include "core/model/record_item.h"
#include "core/values/text.h"

namespace sleevebox {

QString EditionDisplay::editionCountryLabel(const RecordItem &record)
{
    return ReleaseCountryPreference::shortName(record.country());
}

QString EditionDisplay::editionDisplayTitle(const RecordItem &record)
{
    const QString label = editionCountryLabel(record);
    if (label.isEmpty())
        return record.title();
    const QString suffix = QLatin1Char('(') + label + QLatin1Char(')');
    // Trimming and lower-casing serve the comparison alone; the title is returned as stored. With
    // the label "UK", "Abbey Road (uk)" stays as it is.
    if (Text::lowercased(Text::trimmed(record.title())).endsWith(Text::lowercased(suffix)))
        return record.title();
    return record.title() + QLatin1Char(' ') + suffix;
}

} // namespace sleevebox
