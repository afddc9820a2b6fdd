#include "core/judgement/health_field.h"
#include "core/judgement/health_issue.h"
#include "core/model/record_item.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

RecordItem completeCopy()
{
    RecordItem record;
    record.setArtist(u"Nina Simone"_s);
    record.setArtistSortName(u"Simone, Nina"_s);
    record.setTitle(u"Pastel Blues"_s);
    record.setReleaseYear(1965);
    record.setCoverArtURL(QUrl(u"https://covers.example/a.jpg"_s));
    record.setLabel(u"Philips"_s);
    record.setCatalogNumber(u"PHS 600-187"_s);
    record.setCountry(u"US"_s);
    record.setLocation(u"Shelf 2"_s);
    record.setCondition(MediaCondition::veryGoodPlus);
    record.setSleeveCondition(MediaCondition::good);
    return record;
}

TEST(HealthIssue, TitlesRoundTripExactly)
{
    for (const HealthIssue issue : allHealthIssues)
        EXPECT_EQ(HealthIssues::fromRawValue(HealthIssues::rawValue(issue)), issue);
    EXPECT_EQ(HealthIssues::rawValue(HealthIssue::artistSortNames), u"Missing sort names"_s);
    EXPECT_EQ(HealthIssues::fromRawValue(u"missing covers"_s), std::nullopt);
    EXPECT_EQ(HealthIssues::fromRawValue(u"Missing covers "_s), std::nullopt);
}

TEST(HealthIssue, CategoryMembership)
{
    const struct {
        const char *name;
        std::function<void(RecordItem &)> change;
        std::vector<HealthIssue> issues;
    } cases[] = {
        { "complete copy", [](RecordItem &) {}, {} },
        { "no cover link, no custom cover", [](RecordItem &r) { r.setCoverArtURL(std::nullopt); },
            { HealthIssue::covers } },
        { "empty custom cover counts as none",
            [](RecordItem &r) {
                r.setCoverArtURL(std::nullopt);
                r.setCustomCoverData(QByteArray());
            },
            { HealthIssue::covers } },
        { "custom cover without link",
            [](RecordItem &r) {
                r.setCoverArtURL(std::nullopt);
                r.setCustomCoverData(QByteArray("\xff\xd8", 2));
            },
            {} },
        { "year zero", [](RecordItem &r) { r.setReleaseYear(0); }, { HealthIssue::years } },
        { "negative year", [](RecordItem &r) { r.setReleaseYear(-5); }, { HealthIssue::years } },
        { "no year", [](RecordItem &r) { r.setReleaseYear(std::nullopt); }, { HealthIssue::years } },
        { "sleeve grade unknown", [](RecordItem &r) { r.setSleeveCondition(MediaCondition::unknown); },
            { HealthIssue::conditions } },
        { "digital copy with unknown grades",
            [](RecordItem &r) {
                r.setFormat(MediaFormat::digital);
                r.setCondition(MediaCondition::unknown);
                r.setSleeveCondition(MediaCondition::unknown);
            },
            {} },
        { "blank location", [](RecordItem &r) { r.setLocation(u" \n "_s); }, { HealthIssue::locations } },
        { "blank sort name", [](RecordItem &r) { r.setArtistSortName(u"  "_s); }, { HealthIssue::artistSortNames } },
        { "empty override counts as set",
            [](RecordItem &r) {
                r.setArtistSortName(std::nullopt);
                r.setArtistSortNameOverride(QString());
            },
            {} },
    };
    for (const auto &c : cases) {
        RecordItem record = completeCopy();
        c.change(record);
        for (const HealthIssue issue : allHealthIssues) {
            const bool expected = std::find(c.issues.begin(), c.issues.end(), issue) != c.issues.end();
            EXPECT_EQ(HealthIssues::matches(issue, record), expected)
                << c.name << ": " << qPrintable(HealthIssues::rawValue(issue));
        }
    }
}

TEST(HealthField, ValuesOfACompleteCopy)
{
    const RecordItem record = completeCopy();
    const struct {
        HealthField field;
        QString label;
        QString value;
    } cases[] = {
        { HealthField::artistSortName, u"Sort name"_s, u"Simone, Nina"_s },
        { HealthField::artist, u"Artist"_s, u"Nina Simone"_s },
        { HealthField::title, u"Title"_s, u"Pastel Blues"_s },
        { HealthField::year, u"Year"_s, u"1965"_s },
        { HealthField::cover, u"Cover"_s, u"https://covers.example/a.jpg"_s },
        { HealthField::label, u"Label"_s, u"Philips"_s },
        { HealthField::catalog, u"Catalog No."_s, u"PHS 600-187"_s },
        { HealthField::country, u"Country"_s, u"US"_s },
        { HealthField::location, u"Location"_s, u"Shelf 2"_s },
        { HealthField::media, u"Media condition"_s, u"Very Good+"_s },
        { HealthField::sleeve, u"Sleeve condition"_s, u"Good"_s },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(HealthFields::rawValue(c.field), c.label);
        EXPECT_EQ(HealthFields::value(c.field, record), c.value) << qPrintable(c.label);
        EXPECT_FALSE(HealthFields::isMissing(c.field, record)) << qPrintable(c.label);
    }
}

TEST(HealthField, EmptyCopyAndSpecialForms)
{
    RecordItem empty;
    for (const HealthField field : allHealthFields)
        EXPECT_TRUE(HealthFields::isMissing(field, empty)) << qPrintable(HealthFields::rawValue(field));
    EXPECT_EQ(HealthFields::value(HealthField::year, empty), QString());
    EXPECT_EQ(HealthFields::value(HealthField::media, empty), u"Unknown"_s);

    RecordItem record = completeCopy();
    record.setReleaseYear(-12);
    EXPECT_EQ(HealthFields::value(HealthField::year, record), u"-12"_s);
    EXPECT_TRUE(HealthFields::isMissing(HealthField::year, record));

    // The link's own encoded text, as stored.
    record.setCoverArtURL(QUrl(u"https://covers.example/a b.jpg"_s));
    EXPECT_EQ(HealthFields::value(HealthField::cover, record), u"https://covers.example/a%20b.jpg"_s);

    // The override is shown and keeps the field set, even when empty.
    record.setArtistSortNameOverride(QString());
    EXPECT_EQ(HealthFields::value(HealthField::artistSortName, record), QString());
    EXPECT_FALSE(HealthFields::isMissing(HealthField::artistSortName, record));

    // Grades alone decide, even for a digital copy.
    record.setFormat(MediaFormat::digital);
    record.setCondition(MediaCondition::unknown);
    EXPECT_TRUE(HealthFields::isMissing(HealthField::media, record));
}

TEST(HealthField, CopyTouchesOnlyItsField)
{
    const RecordItem from = completeCopy();
    RecordItem base;
    base.setArtistSortNameOverride(u"Mine"_s);
    base.setCustomCoverData(QByteArray("img"));
    base.setCoverArtURL(QUrl(u"https://old.example/c.jpg"_s));
    base.setReleaseYear(1999);
    for (const HealthField field : allHealthFields) {
        RecordItem to = base;
        HealthFields::copy(field, from, to);
        for (const HealthField other : allHealthFields) {
            const RecordItem &expected = other == field ? from : base;
            if (other == HealthField::artistSortName) {
                EXPECT_EQ(to.artistSortName(), expected.artistSortName());
                continue;
            }
            EXPECT_EQ(HealthFields::value(other, to), HealthFields::value(other, expected))
                << "copying " << qPrintable(HealthFields::rawValue(field)) << " changed "
                << qPrintable(HealthFields::rawValue(other));
        }
        EXPECT_EQ(to.artistSortNameOverride(), base.artistSortNameOverride());
        EXPECT_EQ(to.customCoverData(), base.customCoverData());
    }

    // Absence is copied too.
    RecordItem to = base;
    HealthFields::copy(HealthField::year, RecordItem(), to);
    EXPECT_EQ(to.releaseYear(), std::nullopt);
    HealthFields::copy(HealthField::cover, RecordItem(), to);
    EXPECT_EQ(to.coverArtURL(), std::nullopt);
}

} // namespace
} // namespace sleevebox
