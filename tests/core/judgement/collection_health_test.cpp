/*
 * Checks how a library is searched for duplicate copies and for gaps such as missing covers, years
 * or locations. Short Copy rows are turned into records with predictable ids, and the duplicate
 * groups found are turned back into list positions, so the expected results can be written as
 * small numbers. The cover test adds the outcome of an earlier link check, kept as a map from
 * record id to the broken address, and compares the verdict on single records with the summary of
 * the whole list.
 */
#include "core/judgement/collection_health.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

// The rows are filled by position, so the order of the members matters. The empty defaults let a
// row stop after the last member it needs.
struct Copy {
    QString artist;
    QString title;
    MediaFormat format = MediaFormat::vinyl;
    std::optional<qint64> discogs {};
    std::optional<QString> musicBrainz {};
    QString barcode {};
};

QList<RecordItem> library(const std::vector<Copy> &copies)
{
    QList<RecordItem> records;
    for (size_t i = 0; i < copies.size(); ++i) {
        RecordItem record;
        // The position plus one, padded to twelve digits, forms the last part of the id: the first
        // copy ends in 000000000001. Distinct ids keep records apart even when artist and title
        // are the same.
        record.setId(QUuid::fromString(u"00000000-0000-4000-8000-%1"_s.arg(i + 1, 12, 10, QChar(u'0'))));
        record.setArtist(copies[i].artist);
        record.setTitle(copies[i].title);
        record.setFormat(copies[i].format);
        record.setDiscogsReleaseID(copies[i].discogs);
        record.setMusicBrainzReleaseID(copies[i].musicBrainz);
        record.setBarcodeNormalized(copies[i].barcode);
        records.append(record);
    }
    return records;
}

struct Group {
    std::vector<int> positions;
    bool sharedIdentifier;
    bool operator==(const Group &) const = default;
};

// Translates each group into positions in the input list. indexOf finds the first equal record,
// which is the right one because library gives each record its own id. A group takes its id from
// its first record, so it must not be empty.
std::vector<Group> groupsOf(const QList<RecordItem> &records)
{
    std::vector<Group> result;
    for (const HealthDuplicateGroup &group : CollectionHealth::duplicateGroups(records)) {
        Group g { {}, group.sharedIdentifier };
        for (const RecordItem &record : group.records)
            g.positions.push_back(int(records.indexOf(record)));
        EXPECT_EQ(group.id(), group.records.constFirst().id());
        result.push_back(g);
    }
    return result;
}

TEST(CollectionHealth, DuplicateGroups)
{
    const QString mb = u"b1f1c4a4-0000-4000-8000-00000000000a"_s;
    // Copies join by a shared identifier, or by artist and title within the same format, ignoring
    // case and accents. A blank artist joins nothing by name. Barcodes lose their non-digits, so
    // "X1234" equals "1234", and a 12-digit code equals its 13-digit form with a leading zero. At
    // other lengths a leading zero counts, so "01234" stays alone.
    const struct {
        const char *name;
        std::vector<Copy> copies;
        // Links carry over from copy to copy. In the chain case 0 and 3 share release 1, 1 and 2
        // share release 2, and 2 and 3 share the MusicBrainz id, so all four form one group. One
        // link by identifier marks the whole group as shared, even if another copy joined by name.
        std::vector<Group> groups;
    } cases[] = {
        { "empty library", {}, {} },
        { "nothing shared", { { u"Can"_s, u"Tago Mago"_s }, { u"Can"_s, u"Ege Bamyasi"_s }, { u"Neu!"_s, u"Neu!"_s } },
            {} },
        { "same Discogs id across formats",
            { { u"Can"_s, u"Tago Mago"_s, MediaFormat::vinyl, 7 }, { u"X"_s, u"Y"_s, MediaFormat::cd, 7 } },
            { { { 0, 1 }, true } } },
        { "same album by case and accents, same format",
            { { u"Björk"_s, u"Debut"_s, MediaFormat::cd }, { u"BJORK"_s, u"debut"_s, MediaFormat::cd } },
            { { { 0, 1 }, false } } },
        { "same album in different formats",
            { { u"Björk"_s, u"Debut"_s, MediaFormat::cd }, { u"Björk"_s, u"Debut"_s, MediaFormat::vinyl } }, {} },
        { "blank artist joins only by identifier",
            { { u" "_s, u"Debut"_s }, { u" "_s, u"Debut"_s }, { QString(), u"Debut"_s, MediaFormat::vinyl, 3 },
                { u"Someone"_s, u"Else"_s, MediaFormat::cd, 3 } },
            { { { 2, 3 }, true } } },
        { "barcode, then artist and title: one group, shared",
            { { u"A"_s, u"One"_s, MediaFormat::vinyl, {}, {}, u"724384260927"_s },
                { u"B"_s, u"Two"_s, MediaFormat::cd, {}, {}, u"724384260927"_s },
                { u"b"_s, u"TWO"_s, MediaFormat::cd } },
            { { { 0, 1, 2 }, true } } },
        { "12-digit code and its leading-zero form",
            { { u"A"_s, u"One"_s, MediaFormat::vinyl, {}, {}, u"724384260927"_s },
                { u"B"_s, u"Two"_s, MediaFormat::cd, {}, {}, u"0724384260927"_s } },
            { { { 0, 1 }, true } } },
        { "codes apart by a leading zero stay apart, at any length",
            { { u"A"_s, u"One"_s, MediaFormat::vinyl, {}, {}, u"1234"_s },
                { u"B"_s, u"Two"_s, MediaFormat::cd, {}, {}, u"01234"_s },
                { u"C"_s, u"Three"_s, MediaFormat::cd, {}, {}, u"X1234"_s },
                { u"D"_s, u"Four"_s, MediaFormat::cd, {}, {}, u"12345678901234567890"_s },
                { u"E"_s, u"Five"_s, MediaFormat::cd, {}, {}, u"X1234"_s },
                { u"F"_s, u"Six"_s, MediaFormat::cd, {}, {}, u"12345678901234567890"_s },
                { u"G"_s, u"Seven"_s, MediaFormat::cd, {}, {}, u"1234"_s },
                { u"H"_s, u"Eight"_s, MediaFormat::cd, {}, {}, u"123456789012345678"_s },
                { u"I"_s, u"Nine"_s, MediaFormat::cd, {}, {}, u"023456789012345678"_s } },
            { { { 0, 2, 4, 6 }, true }, { { 3, 5 }, true } } },
        { "MusicBrainz ids differing in case and spaces",
            { { u"A"_s, u"One"_s, MediaFormat::vinyl, {}, mb },
                { u"B"_s, u"Two"_s, MediaFormat::cd, {}, u" "_s + mb.toUpper() + u"\n"_s } },
            { { { 0, 1 }, true } } },
        { "input order kept; groups by first copy",
            { { u"Z"_s, u"Last"_s }, { u"A"_s, u"First"_s, MediaFormat::vinyl, 9 }, { u"z"_s, u"last"_s },
                { u"Q"_s, u"Q"_s, MediaFormat::cd, 9 }, { u"Z"_s, u"LAST"_s } },
            { { { 0, 2, 4 }, false }, { { 1, 3 }, true } } },
        { "chains joined in any order",
            { { u"P"_s, u"1"_s, MediaFormat::vinyl, 1 }, { u"Q"_s, u"2"_s, MediaFormat::vinyl, 2 },
                { u"R"_s, u"3"_s, MediaFormat::vinyl, 2, mb }, { u"S"_s, u"4"_s, MediaFormat::vinyl, 1, mb } },
            { { { 0, 1, 2, 3 }, true } } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(groupsOf(library(c.copies)), c.groups) << c.name;
}

TEST(CollectionHealth, MissingCoversFromTheCheck)
{
    const QUrl broken(u"https://covers.example/gone.jpg"_s);
    QList<RecordItem> records = library({ { u"A"_s, u"One"_s }, { u"B"_s, u"Two"_s }, { u"C"_s, u"Three"_s },
        { u"D"_s, u"Four"_s }, { u"E"_s, u"Five"_s } });
    // Gives all records complete data first, so the gaps counted later come from the changes below
    // and from the map of broken links.
    for (RecordItem &record : records) {
        record.setCoverArtURL(broken);
        record.setReleaseYear(1970);
        record.setLocation(u"Shelf"_s);
        record.setCondition(MediaCondition::good);
        record.setSleeveCondition(MediaCondition::good);
        record.setArtistSortName(record.artist());
    }
    records[1].setCoverArtURL(QUrl(u"https://covers.example/new.jpg"_s)); // changed since the check
    records[2].setCustomCoverData(QByteArray("img")); // custom cover given since
    records[3].setCoverArtURL(std::nullopt); // missing without the check
    records[4].setReleaseYear(std::nullopt);
    records[4].setLocation(u" "_s);

    // Stores the address that was found broken and not just the record, so a result no longer
    // applies once the record's address has changed.
    CollectionHealth::MissingCovers missing;
    for (int i = 0; i < 3; ++i)
        missing.insert(records[i].id(), broken);

    // Record 4 still has the broken address, but the check did not report it, so it does not count
    // as missing. Record 3 has no cover at all and counts without any report.
    const struct {
        int position;
        bool missingCover;
    } cases[] = { { 0, true }, { 1, false }, { 2, false }, { 3, true }, { 4, false } };
    for (const auto &c : cases) {
        EXPECT_EQ(CollectionHealth::matches(HealthIssue::covers, records[c.position], missing), c.missingCover)
            << c.position;
        // Record 0 has a broken cover but a year, so the map must not affect other issues.
        EXPECT_FALSE(CollectionHealth::matches(HealthIssue::years, records[0], missing));
    }

    const CollectionHealth::Summary summary = CollectionHealth::summary(records, missing);
    EXPECT_EQ(summary.count(HealthIssue::covers), 2);
    // The rows are positions in the list passed in, in ascending order.
    EXPECT_EQ(summary.rows(HealthIssue::covers), (QList<qsizetype> { 0, 3 }));
    EXPECT_EQ(summary.count(HealthIssue::years), 1);
    EXPECT_EQ(summary.count(HealthIssue::conditions), 0);
    // The location made of one space counts as missing.
    EXPECT_EQ(summary.count(HealthIssue::locations), 1);
    EXPECT_EQ(summary.count(HealthIssue::artistSortNames), 0);
    EXPECT_TRUE(summary.duplicateGroups.isEmpty());
    // Without check results, only the record that has no address remains; a broken link cannot be
    // seen from the record itself.
    EXPECT_EQ(CollectionHealth::summary(records, {}).count(HealthIssue::covers), 1);

    // The shared release is set after the first summary, which expects no groups. The later record
    // is changed first, yet the group still takes its id from the record that comes first in the
    // list.
    records[4].setDiscogsReleaseID(5);
    records[0].setDiscogsReleaseID(5);
    const QList<HealthDuplicateGroup> groups = CollectionHealth::summary(records, missing).duplicateGroups;
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0].id(), records[0].id());
}

} // namespace
} // namespace sleevebox
