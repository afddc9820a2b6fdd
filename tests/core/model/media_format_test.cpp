/*
 * Checks the fixed texts of four enums, both as written and as read back. One helper runs a table
 * of values and texts in both directions and also tries altered spellings, which must be refused.
 * For formats, conditions and storage statuses, the order of the published arrays is checked too.
 */
#include "core/model/media_format.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// The reader is passed in because each enum has its own function, while writing goes through the
// overloads of `toString`. The reader must return an optional, empty for a text it doesn't know.
template <class Enum, class FromString>
void expectRawTexts(const std::vector<std::pair<Enum, QString>> &texts, FromString fromString)
{
    for (const auto &[value, text] : texts) {
        EXPECT_EQ(toString(value), text);
        EXPECT_EQ(fromString(text), value) << qPrintable(text);
        // Reading is exact: no other case, no surrounding blanks.
        EXPECT_EQ(fromString(text.toLower()), text.toLower() == text ? std::optional(value) : std::nullopt);
        EXPECT_EQ(fromString(QString(text + u" "_s)), std::nullopt) << qPrintable(text);
    }
}

} // namespace

TEST(MediaFormatTest, RawTextsInDeclaredOrder)
{
    const std::vector<std::pair<MediaFormat, QString>> formats = {
        {MediaFormat::vinyl, u"Vinyl"_s},       {MediaFormat::cd, u"CD"_s},
        {MediaFormat::sacd, u"SACD"_s},         {MediaFormat::miniDisc, u"MiniDisc"_s},
        {MediaFormat::dvdAudio, u"DVD-Audio"_s}, {MediaFormat::bluRayAudio, u"Blu-ray Audio"_s},
        {MediaFormat::cassette, u"Cassette"_s}, {MediaFormat::digital, u"Digital"_s},
        {MediaFormat::other, u"Other"_s},
    };
    expectRawTexts(formats, mediaFormatFromString);
    // The table doubles as the expected order, so moving a row here or an element in the array
    // fails the test.
    for (std::size_t i = 0; i < formats.size(); ++i)
        EXPECT_EQ(allMediaFormats[i], formats[i].first);
    // A longer text that merely begins with a known one is not accepted.
    EXPECT_EQ(mediaFormatFromString(u"Vinyl LP"), std::nullopt);

    const std::vector<std::pair<MediaCondition, QString>> conditions = {
        {MediaCondition::mint, u"Mint"_s},         {MediaCondition::nearMint, u"Near Mint"_s},
        {MediaCondition::veryGoodPlus, u"Very Good+"_s}, {MediaCondition::veryGood, u"Very Good"_s},
        {MediaCondition::goodPlus, u"Good+"_s},    {MediaCondition::good, u"Good"_s},
        {MediaCondition::fair, u"Fair"_s},         {MediaCondition::poor, u"Poor"_s},
        {MediaCondition::unknown, u"Unknown"_s},
    };
    expectRawTexts(conditions, mediaConditionFromString);
    for (std::size_t i = 0; i < conditions.size(); ++i)
        EXPECT_EQ(allMediaConditions[i], conditions[i].first);

    // Only the texts are checked for this enum, so the order of these rows doesn't matter.
    expectRawTexts(std::vector<std::pair<LookupSource, QString>>{{LookupSource::musicBrainz, u"MusicBrainz"_s},
                                                                 {LookupSource::discogs, u"Discogs"_s},
                                                                 {LookupSource::manual, u"Manual"_s}},
                   lookupSourceFromString);

    const std::vector<std::pair<RecordStorageStatus, QString>> statuses = {
        {RecordStorageStatus::active, u"Active"_s},
        {RecordStorageStatus::inStorage, u"In Storage"_s},
    };
    expectRawTexts(statuses, recordStorageStatusFromString);
    EXPECT_EQ(allRecordStorageStatuses[0], RecordStorageStatus::active);
    EXPECT_EQ(allRecordStorageStatuses[1], RecordStorageStatus::inStorage);
}
