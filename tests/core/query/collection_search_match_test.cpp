/*
 * Pins what searchMatches returns for one record and one search text: a list of category and text
 * pairs whose order and wording both matter. Records come from test::copy, and the main test runs
 * a table of searches over a few prepared records, comparing whole lists so that a missing, extra
 * or reordered match fails. Two further tests cover the preferred artist name and the summary
 * match given when no single field holds the text.
 */
#include "core/model/artist_name_preference.h"
#include "core/query/collection_search_match.h"
#include "query_test_support.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

using C = CollectionSearchCategory;
using Matches = QList<CollectionSearchMatch>;

TEST(CollectionSearchCategory, RawTextsInOrder)
{
    // Indexed by position in allCollectionSearchCategories, so spelling and order are both pinned.
    // A category added there needs its text here, or the index runs past the list.
    const QStringList texts { u"Artist"_s, u"Album title"_s, u"Tracks"_s, u"Credits"_s, u"Other"_s };
    for (std::size_t i = 0; i < allCollectionSearchCategories.size(); ++i) {
        EXPECT_EQ(toString(allCollectionSearchCategories[i]), texts[qsizetype(i)]);
        EXPECT_EQ(collectionSearchCategoryFromString(texts[qsizetype(i)]), allCollectionSearchCategories[i]);
    }
    // Reading is case-sensitive: "Artist" parses, "artist" gives no category.
    EXPECT_FALSE(collectionSearchCategoryFromString(u"artist"_s));
    // The inner parentheses keep the comma in the braces from being read as a macro argument
    // separator.
    EXPECT_EQ((CollectionSearchMatch { C::albumTitle, u"Abbey Road"_s }.summary()), u"Album title: Abbey Road"_s);
}

RecordItem band()
{
    return test::copy(u"The Example Band"_s, u"First Light"_s);
}

MusicCredit credit(const QString &name, const QString &role)
{
    MusicCredit c;
    c.name = name;
    c.role = role;
    return c;
}

TEST(CollectionSearchMatches, FindsEachFieldOnceInOrder)
{
    const RecordItem plain = band();
    // The artist lacks "example", so a match for it has to come from the sort name.
    const RecordItem sortNamed
        = test::copy(u"Someone"_s, u"x"_s, [](RecordItem &r) { r.setArtistSortName(u"Example Band, The"_s); });
    const RecordItem bothSortAndArtist
        = test::copy(u"The Example Band"_s, u"x"_s, [](RecordItem &r) { r.setArtistSortName(u"Example Band, The"_s); });
    // A starting point: metadata, artist and title are set on music, its copy, in the block below.
    const RecordItem withMusic = band().additionalCopy(QString(), std::nullopt, Timestamp());
    RecordItem music = withMusic;
    {
        MusicMetadata data;
        RecordTrack heading;
        heading.title = u"Side Example"_s;
        // The heading is expected among the matches, so its title is searched like a song's.
        heading.isHeading = true;
        RecordTrack track;
        track.title = u"Example Song"_s;
        // Set before the record's own credits here, yet its match comes after theirs: A. Example,
        // then B. Example.
        track.credits = { credit(u"B. Example"_s, u""_s) };
        data.setTracks({ heading, track });
        // The role " Bass \n" is shown trimmed, as "(Bass)". C. Other has "Example" in the role
        // alone and gives no match.
        data.setCredits({ credit(u"A. Example"_s, u" Bass \n"_s), credit(u"C. Other"_s, u"Example role"_s) });
        // The genres are joined before matching, so one hit shows the whole text "Rock Example
        // Pop".
        data.setGenres({ u"Rock"_s, u"Example Pop"_s });
        music.setMusic(data);
        // Replaces "The Example Band", so that the artist adds no match of its own for "example".
        music.setArtist(u"Band"_s);
        music.setTitle(u"Light"_s);
    }
    const RecordItem barcodes = test::copy(u"X"_s, u"y"_s, [](RecordItem &r) {
        r.setBarcodeOriginal(u"0123456789"_s);
        r.setBarcodeNormalized(u"0123456789"_s);
        r.setTags({ u"Live"_s, u"Rare"_s });
    });
    const RecordItem hiddenField = test::copy(u"X"_s, u"y"_s, [](RecordItem &r) {
        MusicMetadata data;
        // The name sits in a linked label entity; the record's plain label is not set.
        data.setLabels(QList<MusicEntity> {
            MusicEntity(MusicEntity::Kind::label, LookupSource::discogs, u"1"_s, u"Example Records"_s) });
        r.setMusic(data);
        r.setArtistSortName(u"Sortless"_s);
        r.setArtist(u"Sortless"_s);
    });

    const struct {
        const char *name;
        RecordItem record;
        QString text;
        // Empty means that the search finds nothing, which is also what a text of white space
        // gives.
        Matches expected;
    } cases[] = {
        { "blank search", plain, u" \n\t"_s, {} },
        { "no match", plain, u"nothing"_s, {} },
        { "artist", plain, u"example band"_s, { { C::artist, u"The Example Band"_s } } },
        { "artist in capitals", plain, u"EXAMPLE BAND"_s, { { C::artist, u"The Example Band"_s } } },
        { "artist with accents", plain, u"\u00E9x\u00E4mple band"_s, { { C::artist, u"The Example Band"_s } } },
        { "sort name when the artist does not match", sortNamed, u"example"_s,
            { { C::artist, u"Sort name: Example Band, The"_s } } },
        { "no sort name when the artist matches", bothSortAndArtist, u"example"_s,
            { { C::artist, u"The Example Band"_s } } },
        { "title", plain, u"light"_s, { { C::albumTitle, u"First Light"_s } } },
        { "tracks, credits and genres in order", music, u"example"_s,
            { { C::tracks, u"Side Example"_s }, { C::tracks, u"Example Song"_s },
                { C::credits, u"A. Example (Bass)"_s }, { C::credits, u"B. Example"_s },
                { C::other, u"Genres: Rock Example Pop"_s } } },
        { "a credit's role is not searched", music, u"bass"_s, {} },
        { "one barcode match for two equal barcodes", barcodes, u"3456"_s, { { C::other, u"Barcode: 0123456789"_s } } },
        { "tags joined", barcodes, u"live rare"_s, { { C::other, u"Tags: Live Rare"_s } } },
        { "format", barcodes, u"vinyl"_s, { { C::other, u"Format: Vinyl"_s } } },
        { "linked label names", hiddenField, u"records"_s, { { C::other, u"Label: Example Records"_s } } },
    };
    for (const auto &c : cases)
        EXPECT_EQ(searchMatches(c.record, c.text), c.expected) << c.name;
}

TEST(CollectionSearchMatches, PreferredNameOnlyWhenItDiffers)
{
    // copy sets the artist before it calls the lambda, so r.artist() is already "The Example Band"
    // when the preference is built.
    const auto preferring = [](const QString &name) {
        return test::copy(u"The Example Band"_s, u"x"_s, [&](RecordItem &r) {
            r.setArtistNamePreference(
                ArtistNamePreference(QUuid::createUuid(), name, r.artist(), {}, std::nullopt, std::nullopt, false));
        });
    };
    const RecordItem different = preferring(u"Example Band"_s);
    // Without an active preference the next check would fail for a reason that has nothing to do
    // with searching.
    ASSERT_TRUE(ArtistNamePreference::active(different));
    EXPECT_EQ(searchMatches(different, u"example"_s),
        (Matches { { C::artist, u"The Example Band"_s }, { C::artist, u"Preferred name: Example Band"_s } }));
    EXPECT_EQ(searchMatches(preferring(u"The Example Band"_s), u"example"_s),
        (Matches { { C::artist, u"The Example Band"_s } }));
}

TEST(CollectionSearchMatches, OutsideTheListedFieldsGivesOneSummaryMatch)
{
    // "title band" is in no single field, only in the joined search text
    // ("title band band ...": the title, then the artist).
    const RecordItem record = test::copy(u"Band"_s, u"Title"_s);
    // The blanks around the text are trimmed before it is matched and shown.
    EXPECT_EQ(
        searchMatches(record, u" title band "_s), (Matches { { C::other, u"Across metadata fields: title band"_s } }));

    // A looked-up sort name hidden behind an override is searched nowhere.
    const RecordItem overridden = test::copy(u"Band"_s, u"x"_s, [](RecordItem &r) {
        r.setArtistSortNameOverride(u"Zebra"_s);
        r.setArtistSortName(u"Hidden Sort"_s);
    });
    EXPECT_TRUE(searchMatches(overridden, u"hidden"_s).isEmpty());
    // The override takes the place of the looked-up name and keeps the "Sort name" label.
    EXPECT_EQ(searchMatches(overridden, u"zebra"_s), (Matches { { C::artist, u"Sort name: Zebra"_s } }));
}

} // namespace
} // namespace sleevebox
