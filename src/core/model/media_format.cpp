/*
 * Turns formats, conditions and storage states into their stored texts and back. The switches hold
 * the spelling of each text, while the reading functions have no table of their own: each passes
 * its list of cases to enumFromText. A changed text here changes what gets stored.
 */
#include "core/model/media_format.h"

#include "core/values/enum_text.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

QString toString(MediaFormat format)
{
    switch (format) {
    case MediaFormat::vinyl: return u"Vinyl"_s;
    case MediaFormat::cd: return u"CD"_s;
    case MediaFormat::sacd: return u"SACD"_s;
    case MediaFormat::miniDisc: return u"MiniDisc"_s;
    case MediaFormat::dvdAudio: return u"DVD-Audio"_s;
    case MediaFormat::bluRayAudio: return u"Blu-ray Audio"_s;
    case MediaFormat::cassette: return u"Cassette"_s;
    case MediaFormat::digital: return u"Digital"_s;
    case MediaFormat::other: return u"Other"_s;
    }
    // With no default label, a compiler that warns about switches can report a case that has no
    // text. A value outside the enumerators ends here as a null string.
    return {};
}

QString toString(MediaCondition condition)
{
    switch (condition) {
    case MediaCondition::mint: return u"Mint"_s;
    case MediaCondition::nearMint: return u"Near Mint"_s;
    case MediaCondition::veryGoodPlus: return u"Very Good+"_s;
    case MediaCondition::veryGood: return u"Very Good"_s;
    case MediaCondition::goodPlus: return u"Good+"_s;
    case MediaCondition::good: return u"Good"_s;
    case MediaCondition::fair: return u"Fair"_s;
    case MediaCondition::poor: return u"Poor"_s;
    case MediaCondition::unknown: return u"Unknown"_s;
    }
    return {};
}

QString toString(RecordStorageStatus status)
{
    switch (status) {
    case RecordStorageStatus::active: return u"Active"_s;
    case RecordStorageStatus::inStorage: return u"In Storage"_s;
    }
    return {};
}

std::optional<MediaFormat> mediaFormatFromString(QStringView text)
{
    // The search covers the cases listed in allMediaFormats, so a new format needs an entry there
    // as well as a text above.
    return enumFromText<MediaFormat>(text, allMediaFormats);
}

std::optional<MediaCondition> mediaConditionFromString(QStringView text)
{
    return enumFromText<MediaCondition>(text, allMediaConditions);
}

std::optional<RecordStorageStatus> recordStorageStatusFromString(QStringView text)
{
    return enumFromText<RecordStorageStatus>(text, allRecordStorageStatuses);
}

} // namespace sleevebox
