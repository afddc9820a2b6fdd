/*
 * Gives uniform access to the single fields of a copy: a label, the shown text, a test for missing
 * data and a copy step. HealthPatch combines them, using isMissing and value to decide which
 * fields to offer and copy to write the chosen ones. The four switches have no default label, so a
 * new field needs a case in each of them as well as an entry in allHealthFields.
 */
#include "core/judgement/health_field.h"

#include "core/judgement/health_issue.h"
#include "core/model/record_item.h"
#include "core/values/text.h"

using namespace Qt::StringLiterals;

namespace sleevebox::HealthFields {

QString rawValue(HealthField field)
{
    switch (field) {
    case HealthField::artistSortName:
        return u"Sort name"_s;
    case HealthField::artist:
        return u"Artist"_s;
    case HealthField::title:
        return u"Title"_s;
    case HealthField::year:
        return u"Year"_s;
    case HealthField::cover:
        return u"Cover"_s;
    case HealthField::label:
        return u"Label"_s;
    case HealthField::catalog:
        return u"Catalog No."_s;
    case HealthField::country:
        return u"Country"_s;
    case HealthField::location:
        return u"Location"_s;
    case HealthField::media:
        return u"Media condition"_s;
    case HealthField::sleeve:
        return u"Sleeve condition"_s;
    }
    return {};
}

QString value(HealthField field, const RecordItem &record)
{
    switch (field) {
    case HealthField::artistSortName:
        // Only the presence of an override is tested, so one with empty text still wins over the
        // stored sort name.
        if (record.artistSortNameOverride())
            return *record.artistSortNameOverride();
        return record.artistSortName().value_or(QString());
    case HealthField::artist:
        return record.artist();
    case HealthField::title:
        return record.title();
    case HealthField::year:
        // No year gives empty text, while a stored year of 0 gives "0"; isMissing treats both as
        // missing.
        return record.releaseYear() ? QString::number(*record.releaseYear()) : QString();
    case HealthField::cover:
        // Shows the link alone. A copy with only custom cover bytes is not missing a cover, even
        // if this text is empty.
        return record.coverArtURLText();
    case HealthField::label:
        return record.label();
    case HealthField::catalog:
        return record.catalogNumber();
    case HealthField::country:
        return record.country();
    case HealthField::location:
        return record.location();
    case HealthField::media:
        return toString(record.condition());
    case HealthField::sleeve:
        return toString(record.sleeveCondition());
    }
    return {};
}

// Sort name, year and cover defer to HealthIssues::matches, so the health page and the offered
// fixes follow one rule for them.
bool isMissing(HealthField field, const RecordItem &record)
{
    switch (field) {
    case HealthField::artistSortName:
        return HealthIssues::matches(HealthIssue::artistSortNames, record);
    case HealthField::year:
        return HealthIssues::matches(HealthIssue::years, record);
    case HealthField::cover:
        return HealthIssues::matches(HealthIssue::covers, record);
    case HealthField::media:
        // HealthIssue::conditions cannot serve here, because it is true when either grade is
        // unknown. With a known media grade and an unknown sleeve grade, only the sleeve field is
        // missing.
        return record.condition() == MediaCondition::unknown;
    case HealthField::sleeve:
        return record.sleeveCondition() == MediaCondition::unknown;
    case HealthField::artist:
    case HealthField::title:
    case HealthField::label:
    case HealthField::catalog:
    case HealthField::country:
    case HealthField::location:
        return Text::isBlank(value(field, record));
    }
    return false;
}

// Works on stored values rather than on the text from value, which may show an override. An empty
// source value is written too, so the caller must first make sure that `from` has the field, as
// HealthPatch does through availableFields.
void copy(HealthField field, const RecordItem &from, RecordItem &to)
{
    switch (field) {
    case HealthField::artistSortName:
        to.setArtistSortName(from.artistSortName());
        return;
    case HealthField::artist:
        to.setArtist(from.artist());
        return;
    case HealthField::title:
        to.setTitle(from.title());
        return;
    case HealthField::year:
        to.setReleaseYear(from.releaseYear());
        return;
    case HealthField::cover:
        to.setCoverArtURL(from.coverArtURL());
        return;
    case HealthField::label:
        to.setLabel(from.label());
        return;
    case HealthField::catalog:
        to.setCatalogNumber(from.catalogNumber());
        return;
    case HealthField::country:
        to.setCountry(from.country());
        return;
    case HealthField::location:
        to.setLocation(from.location());
        return;
    case HealthField::media:
        to.setCondition(from.condition());
        return;
    case HealthField::sleeve:
        to.setSleeveCondition(from.sleeveCondition());
        return;
    }
}

} // namespace sleevebox::HealthFields
