/*
 * Exercises grouping of owned copies into artists, their albums and the editions of those, by
 * building small libraries and checking ids, shown texts, order and counts. Most tests hand a list
 * of records to OwnedArtistCatalog::build and read the nested result; one applies a change through
 * follow and compares it with a fresh build. A second, plainly written build near the end serves
 * as the reference for a large random library. The tests share a fixture that fixes the default
 * locale while they run, and small helpers that shape a record before it goes into the list.
 */
#include "core/library/artist_name_review.h"
#include "core/library/owned_artist_catalog.h"
#include "core/model/artist_name_preference.h"
#include "core/model/metadata_cleaner.h"
#include "core/model/music_metadata.h"
#include "core/model/record_item.h"
#include "core/values/text.h"
#include "library_samples.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QMap>
#include <QSet>

#include <random>
#include <stop_token>

using namespace sleevebox;
using namespace Qt::StringLiterals;
using librarysamples::uuid;
using Identity = OwnedEditionGroup::Identity;

namespace {

// Written in lower case, while edition ids show the same UUID in upper case, so expectations that
// contain it also check the conversion.
const QString mbM = u"5b11f4ce-a62d-471e-81fc-a69a8278c7da"_s;

RecordItem copy(int n, const QString &artist, const QString &title = u"Album"_s)
{
    return librarysamples::record(n, title, artist);
}

// Sets both links whatever was there before, so leaving out the second argument clears the
// MusicBrainz link. The record is taken by value, and the caller's own copy stays as it was.
RecordItem linked(RecordItem record, std::optional<qint64> discogs, std::optional<QString> musicBrainz = {})
{
    record.setDiscogsReleaseID(discogs);
    record.setMusicBrainzReleaseID(musicBrainz);
    return record;
}

// Replaces the place and the year together; a call without a year clears it, which puts the copy
// among those that sort last by year.
RecordItem at(RecordItem record, const QString &location, std::optional<qint64> year = {})
{
    record.setLocation(location);
    record.setReleaseYear(year);
    return record;
}

// Sets en_US as the default locale around a test, so that collation taking its rules from the
// default does not vary with the machine the tests run on.
class CatalogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A default-constructed QLocale is the current default, so it has to be saved before the
        // next line replaces it. The default is shared by the whole process and would otherwise
        // leak into later tests.
        m_previous = QLocale();
        QLocale::setDefault(QLocale(u"en_US"_s));
    }
    void TearDown() override { QLocale::setDefault(m_previous); }

private:
    QLocale m_previous;
};

QStringList artistIDs(const QList<OwnedArtistGroup> &artists)
{
    QStringList ids;
    for (const OwnedArtistGroup &artist : artists)
        ids.append(artist.id);
    return ids;
}

QStringList editionIDs(const OwnedAlbumGroup &album)
{
    QStringList ids;
    for (const OwnedEditionGroup &edition : album.editions)
        ids.append(edition.id());
    return ids;
}

} // namespace

TEST_F(CatalogTest, EmptyLibraryGivesNoArtists)
{
    EXPECT_TRUE(OwnedArtistCatalog::build({}).isEmpty());
}

// A blank title and a null artist still give one artist, one album and one edition. The artist key
// is empty after its prefix, and the album is keyed by the copy's own id, since there is no title
// to join on.
TEST_F(CatalogTest, CopyWithoutAnythingIsUnknownArtistAndTitle)
{
    const QList<OwnedArtistGroup> artists = OwnedArtistCatalog::build({ copy(1, u"  "_s, QString()) });
    ASSERT_EQ(artists.size(), 1);
    EXPECT_EQ(artists[0].id, u"artist:credit:"_s);
    EXPECT_EQ(artists[0].name, u"Unknown Artist"_s);
    ASSERT_EQ(artists[0].albums.size(), 1);
    const OwnedAlbumGroup &album = artists[0].albums[0];
    EXPECT_EQ(album.title, u"Unknown Title"_s);
    // The leading 14 is the length of "artist:credit:", the artist id that follows it.
    EXPECT_EQ(album.id, u"14:artist:credit:copy:00000000-0000-4000-8000-000000000001"_s);
    EXPECT_EQ(editionIDs(album), QStringList { u"unlinked:00000000-0000-4000-8000-000000000001"_s });
    EXPECT_EQ(album.unlinkedCopyCount(), 1);
    EXPECT_EQ(album.linkedEditionCount(), 0);
    EXPECT_FALSE(album.editions[0].identity.sourceURL());
}

TEST_F(CatalogTest, AlbumIdCarriesTheArtistIdsLength)
{
    const QList<OwnedArtistGroup> artists = OwnedArtistCatalog::build({ copy(1, u"Blue Harbor"_s, u"Northern Lights"_s) });
    ASSERT_EQ(artists.size(), 1);
    EXPECT_EQ(artists[0].id, u"artist:credit:blue harbor"_s);
    // "artist:credit:" has 14 characters and "blue harbor" 11, hence 25. The length marks where
    // the artist id ends and the album key begins, even if a name itself contains "title:".
    EXPECT_EQ(artists[0].albums[0].id, u"25:artist:credit:blue harbortitle:northern lights"_s);
}

TEST_F(CatalogTest, CreditedNamesJoinAcrossSpacingAndCaseButNotAccents)
{
    // The first two copies share the key "blue harbor"; the third keeps its ü and so stands apart.
    const QList<OwnedArtistGroup> artists = OwnedArtistCatalog::build({
        copy(1, u"  blue \n harbor "_s, u"A"_s),
        copy(2, u"Blue Harbor"_s, u"B"_s),
        copy(3, u"Blüe Harbor"_s, u"C"_s),
    });
    ASSERT_EQ(artists.size(), 2);
    EXPECT_EQ(artists[0].name, u"Blue Harbor"_s);
    EXPECT_EQ(artists[0].copyCount, 2);
    EXPECT_EQ(artists[1].name, u"Blüe Harbor"_s);
}

// Copies 1 and 3 are written differently but carry the same Discogs artist, so they form one
// group; copy 2 has the same written name as copy 1 but no identity, and stays under its credit.
// Both groups sort as "X", so the id text decides, and "credit" comes before "identity".
TEST_F(CatalogTest, LinkedIdentitiesAndCreditsAreSeparateArtistsCreditFirst)
{
    const QList<OwnedArtistGroup> artists = OwnedArtistCatalog::build({
        librarysamples::linkedToDiscogsArtist(copy(1, u"X"_s), 42),
        copy(2, u"X"_s),
        librarysamples::linkedToDiscogsArtist(copy(3, u"X (2)"_s, u"Other"_s), 42),
    });
    EXPECT_EQ(artistIDs(artists),
        (QStringList { u"artist:credit:x"_s, u"artist:identity:Discogs:artist:42"_s }));
    EXPECT_EQ(artists[1].copyCount, 2);
    // The smallest written form in plain order.
    EXPECT_EQ(artists[1].name, u"X"_s);
}

TEST_F(CatalogTest, ApplyingPreferencesOfOneGroupFormOneArtist)
{
    RecordItem a = copy(1, u"Prince"_s, u"Purple Rain"_s);
    RecordItem b = copy(2, u"The Artist"_s, u"Emancipation"_s);
    RecordItem stale = copy(3, u"Prince"_s, u"Sign"_s);
    // The preference is made from the record as it stands, so this has to run before the artist of
    // the third record is edited below. Made after the edit, it would match the new credit and
    // still apply.
    for (RecordItem *record : { &a, &b, &stale })
        record->setArtistNamePreference(ArtistNamePreference::make(uuid(7), u"Prince"_s, *record, true));
    // Edited after the name was chosen: the preference no longer applies.
    stale.setArtist(u"Prince & Friends"_s);

    const QList<OwnedArtistGroup> artists = OwnedArtistCatalog::build({ a, b, stale });
    ASSERT_EQ(artists.size(), 2);
    EXPECT_EQ(artists[0].id, u"artist:reviewed:00000000-0000-4000-8000-000000000007"_s);
    EXPECT_EQ(artists[0].name, u"Prince"_s);
    EXPECT_EQ(artists[0].copyCount, 2);
    EXPECT_EQ(artists[1].id, u"artist:credit:prince & friends"_s);
}

// A copy with only a MusicBrainz link takes the Discogs identity when the library ties that
// MusicBrainz release to exactly one Discogs release. Here copy 2 ties it to 77, and its
// upper-case spelling shows that the UUIDs are compared by value and not by text.
TEST_F(CatalogTest, MusicBrainzOnlyCopyJoinsItsDiscogsEdition)
{
    const QList<OwnedArtistGroup> joined = OwnedArtistCatalog::build({
        linked(copy(1, u"A"_s), std::nullopt, mbM),
        linked(copy(2, u"A"_s), 77, mbM.toUpper()),
    });
    ASSERT_EQ(joined.size(), 1);
    const OwnedAlbumGroup &album = joined[0].albums[0];
    EXPECT_EQ(editionIDs(album), QStringList { u"discogs:77"_s });
    EXPECT_EQ(album.editions[0].copies.size(), 2);
    EXPECT_EQ(album.linkedEditionCount(), 1);
    EXPECT_EQ(album.editions[0].identity.sourceURL(), QUrl(u"https://www.discogs.com/release/77"_s));

    // Linked elsewhere to two Discogs releases, the MusicBrainz release stays its own.
    const QList<OwnedArtistGroup> ambiguous = OwnedArtistCatalog::build({
        linked(copy(1, u"A"_s), std::nullopt, mbM),
        linked(copy(2, u"B"_s), 77, mbM),
        linked(copy(3, u"C"_s), 78, mbM),
    });
    const OwnedEditionGroup &own = ambiguous[0].albums[0].editions[0];
    EXPECT_EQ(own.id(), u"musicbrainz:5B11F4CE-A62D-471E-81FC-A69A8278C7DA"_s);
    // The address has the UUID in lower case although the edition id has it in upper case.
    EXPECT_EQ(own.identity.sourceURL(),
        QUrl(u"https://musicbrainz.org/release/5b11f4ce-a62d-471e-81fc-a69a8278c7da"_s));
}

TEST_F(CatalogTest, UnusableReleaseIdsLeaveTheCopyUnlinked)
{
    // A Discogs id counts from 1 upwards, and a UUID in braces is not accepted. An unusable
    // Discogs id does not block a good MusicBrainz one, and when both are usable Discogs takes
    // precedence.
    const struct {
        const char *label;
        std::optional<qint64> discogs;
        std::optional<QString> musicBrainz;
        QString expected;
    } cases[] = {
        { "discogs zero", 0, std::nullopt, u"unlinked:00000000-0000-4000-8000-000000000001"_s },
        { "negative discogs", -4, std::nullopt, u"unlinked:00000000-0000-4000-8000-000000000001"_s },
        { "bad musicbrainz", std::nullopt, u"{5b11f4ce-a62d-471e-81fc-a69a8278c7da}"_s,
            u"unlinked:00000000-0000-4000-8000-000000000001"_s },
        { "discogs zero with musicbrainz", 0, mbM, u"musicbrainz:5B11F4CE-A62D-471E-81FC-A69A8278C7DA"_s },
        { "discogs wins", 5, mbM, u"discogs:5"_s },
    };
    for (const auto &c : cases) {
        const auto artists = OwnedArtistCatalog::build({ linked(copy(1, u"A"_s), c.discogs, c.musicBrainz) });
        EXPECT_EQ(artists[0].albums[0].editions[0].id(), c.expected) << c.label;
    }
}

TEST_F(CatalogTest, EditionsByYearWithNoneLastThenIdText)
{
    // Four editions share 1975 and are ordered by id as text, so "discogs:10" comes before
    // "discogs:9" because '1' is less than '9'. After them come 1999 and then the edition without
    // a year.
    const QList<OwnedArtistGroup> artists = OwnedArtistCatalog::build({
        at(linked(copy(1, u"A"_s), 1), u""_s, 1999),
        at(linked(copy(2, u"A"_s), 2), u""_s, std::nullopt),
        at(linked(copy(3, u"A"_s), 9), u""_s, 1975),
        at(linked(copy(4, u"A"_s), 10), u""_s, 1975),
        at(linked(copy(5, u"A"_s), std::nullopt, mbM), u""_s, 1975),
        at(copy(6, u"A"_s), u""_s, 1975),
    });
    EXPECT_EQ(editionIDs(artists[0].albums[0]),
        (QStringList { u"discogs:10"_s, u"discogs:9"_s, u"musicbrainz:5B11F4CE-A62D-471E-81FC-A69A8278C7DA"_s,
            u"unlinked:00000000-0000-4000-8000-000000000006"_s, u"discogs:1"_s, u"discogs:2"_s }));
}

TEST_F(CatalogTest, EditionYearIsThatOfItsFirstCopyByLocation)
{
    // Release 1 has copies from 1970, 1990 and 1960. Its first copy by place is copy 2 on Shelf 2,
    // so its year is 1990 and it follows release 2 from 1980; taking the earliest year would
    // reverse the two.
    const QList<OwnedArtistGroup> artists = OwnedArtistCatalog::build({
        at(linked(copy(1, u"A"_s), 1), u"Shelf 10"_s, 1970),
        at(linked(copy(2, u"A"_s), 1), u"Shelf 2"_s, 1990),
        at(linked(copy(3, u"A"_s), 2), u"Shelf 1"_s, 1980),
        at(linked(copy(4, u"A"_s), 1), u"Shelf 2"_s, 1960),
    });
    const OwnedAlbumGroup &album = artists[0].albums[0];
    EXPECT_EQ(editionIDs(album), (QStringList { u"discogs:2"_s, u"discogs:1"_s }));
    // Natural order of places, then the id text for the same place.
    EXPECT_EQ(librarysamples::ids(album.editions[1].copies), (QList<QUuid> { uuid(2), uuid(4), uuid(1) }));
}

TEST_F(CatalogTest, TitlesJoinAcrossQuotesCaseAndSpacing)
{
    // Copies 1 to 3 share one title key once quotes, case and repeated spaces are gone. The titles
    // of copies 6 and 7 come out empty, and such copies are not joined with each other: they
    // become two albums, ordered by the copy id in their album ids.
    const QList<OwnedArtistGroup> artists = OwnedArtistCatalog::build({
        copy(1, u"A"_s, u"\u201cnorthern lights\u201d"_s),
        copy(2, u"A"_s, u"Northern  Lights"_s),
        copy(3, u"A"_s, u"NORTHERN LIGHTS"_s),
        copy(4, u"A"_s, u"Album 10"_s),
        copy(5, u"A"_s, u"album 2"_s),
        copy(6, u"A"_s, u" "_s),
        copy(7, u"A"_s, u"\"\""_s),
    });
    const QList<OwnedAlbumGroup> &albums = artists[0].albums;
    QStringList titles;
    for (const OwnedAlbumGroup &album : albums)
        titles.append(album.title);
    // "album 2" precedes "Album 10" because digits compare as numbers and case does not separate
    // them.
    EXPECT_EQ(titles, (QStringList { u"album 2"_s, u"Album 10"_s, u"NORTHERN LIGHTS"_s, u"Unknown Title"_s,
                          u"Unknown Title"_s }));
    EXPECT_EQ(albums[2].copyCount(), 3);
    EXPECT_EQ(albums[3].id, u"15:artist:credit:acopy:00000000-0000-4000-8000-000000000006"_s);
}

// In code-point order "beatles, the" would come after "Zappa", since small letters follow
// capitals; the expected order puts it between ABBA and Zappa. The id still comes from the
// credited name, not from the sort name.
TEST_F(CatalogTest, ArtistsBySortNameIgnoringCaseEmptyFirst)
{
    RecordItem sorted = copy(1, u"The Beatles"_s);
    sorted.setArtistSortName(u"beatles, the"_s);
    RecordItem blank = copy(4, u""_s);
    const QList<OwnedArtistGroup> artists = OwnedArtistCatalog::build({
        copy(2, u"Zappa"_s),
        sorted,
        copy(3, u"ABBA"_s),
        blank,
    });
    EXPECT_EQ(artistIDs(artists), (QStringList { u"artist:credit:"_s, u"artist:credit:abba"_s,
                                      u"artist:credit:the beatles"_s, u"artist:credit:zappa"_s }));
    EXPECT_EQ(artists[0].sortName, QString());
    EXPECT_EQ(artists[2].sortName, u"beatles, the"_s);
}

TEST_F(CatalogTest, ResultDoesNotDependOnInputOrder)
{
    // Copies 1 and 2 differ in the case of artist and title yet share release, place and year, so
    // the shown texts and the order of copies must come from tie rules and not from which one was
    // read first.
    QList<RecordItem> records {
        at(linked(copy(1, u"A"_s, u"One"_s), 1), u"Box"_s, 2000),
        at(linked(copy(2, u"a"_s, u"one"_s), 1), u"Box"_s, 2000),
        at(copy(3, u"B"_s, u"Two"_s), u"Shelf"_s),
        at(linked(copy(4, u"A"_s, u"Three"_s), std::nullopt, mbM), u""_s, 1980),
    };
    const QList<OwnedArtistGroup> forward = OwnedArtistCatalog::build(records);
    // Reverses the list in place, so the forward result has to be built before this line.
    std::reverse(records.begin(), records.end());
    const QList<OwnedArtistGroup> backward = OwnedArtistCatalog::build(records);
    ASSERT_EQ(artistIDs(forward), artistIDs(backward));
    for (qsizetype i = 0; i < forward.size(); ++i) {
        EXPECT_EQ(forward[i].name, backward[i].name);
        ASSERT_EQ(forward[i].albums.size(), backward[i].albums.size());
        for (qsizetype j = 0; j < forward[i].albums.size(); ++j) {
            EXPECT_EQ(forward[i].albums[j].id, backward[i].albums[j].id);
            EXPECT_EQ(forward[i].albums[j].title, backward[i].albums[j].title);
            EXPECT_EQ(editionIDs(forward[i].albums[j]), editionIDs(backward[i].albums[j]));
        }
    }
}

TEST_F(CatalogTest, CancelledBuildReturnsNothing)
{
    // The stop is requested before the build starts, and the library holds a copy, so the empty
    // result can only come from the cancellation.
    std::stop_source source;
    source.request_stop();
    EXPECT_TRUE(OwnedArtistCatalog::build({ copy(1, u"A"_s) }, source.get_token()).isEmpty());
}

// The shown name and title: the smallest composed form in code-point order,
// the first written form among those that compose alike.
TEST_F(CatalogTest, ShownNameAndTitleAreTheSmallestComposedForm)
{
    struct Case {
        const char *name;
        QStringList artists;
        QStringList titles;
        QString artist;
        QString title;
    };
    // Capitals have lower code points than small letters, so "X" beats "x" and "NORTH" beats
    // "North". The two spellings of Café compose to the same text, so the one read first is kept
    // as written. In the spacing case the outer spaces and quotes are removed before comparing,
    // which leaves "Zeta" and "zeta".
    const QList<Case> cases {
        { "repeats", { u"x"_s, u"X"_s, u"x"_s, u"x"_s }, { u"north"_s, u"North"_s, u"north"_s, u"NORTH"_s }, u"X"_s,
            u"NORTH"_s },
        { "composed first", { u"Caf\u00E9"_s, u"Cafe\u0301"_s }, { u"Caf\u00E9"_s, u"Cafe\u0301"_s },
            u"Caf\u00E9"_s, u"Caf\u00E9"_s },
        { "decomposed first", { u"Cafe\u0301"_s, u"Caf\u00E9"_s }, { u"Cafe\u0301"_s, u"Caf\u00E9"_s },
            u"Cafe\u0301"_s, u"Cafe\u0301"_s },
        { "spacing", { u" Zeta"_s, u"zeta "_s, u"Zeta"_s }, { u"\"zeta\""_s, u" Zeta"_s, u"zeta"_s }, u"Zeta"_s,
            u"Zeta"_s },
    };
    for (const Case &c : cases) {
        QList<RecordItem> records;
        for (qsizetype i = 0; i < c.artists.size(); ++i)
            records.append(copy(int(i + 1), c.artists[i], c.titles[i]));
        const QList<OwnedArtistGroup> artists = OwnedArtistCatalog::build(records);
        ASSERT_EQ(artists.size(), 1) << c.name;
        ASSERT_EQ(artists[0].albums.size(), 1) << c.name;
        EXPECT_EQ(artists[0].name, c.artist) << c.name;
        EXPECT_EQ(artists[0].albums[0].title, c.title) << c.name;
        EXPECT_EQ(artists[0].copyCount, c.artists.size()) << c.name;
    }
}

// A change of a few copies: the catalogue follows it, building only their
// artists again, and equals a build of the changed library; a change that can
// move other artists' copies, or whose first written form depends on the
// library's order, or that is too large, is left to a build.
TEST_F(CatalogTest, FollowsAFewChangedCopiesAsABuildWouldGiveThem)
{
    const QString mbN = u"6c22f4ce-a62d-471e-81fc-a69a8278c7db"_s;
    const QList<RecordItem> library {
        at(linked(copy(1, u"Miles Davis"_s, u"Kind of Blue"_s), 11, mbM), u"Shelf 1"_s, 1959),
        at(linked(copy(2, u"Miles Davis"_s, u"Kind of Blue"_s), std::nullopt, mbM), u"Shelf 2"_s, 1959),
        copy(3, u"John Coltrane"_s, u"Blue Train"_s),
        copy(4, u"John Coltrane"_s, u"Giant Steps"_s),
        copy(5, u"Caf\u00E9 Tacvba"_s, u"Re"_s),
        linked(copy(6, u"Bill Evans"_s, u"Sunday"_s), 12, mbN),
    };
    // Returns a copy of the library with the edit applied to the copy of that number; the original
    // stays intact as the state the catalogue was built from. A number that is not in the library
    // would give an unchanged list.
    const auto edited = [&](int n, const std::function<void(RecordItem &)> &edit) {
        QList<RecordItem> next = library;
        for (RecordItem &record : next) {
            if (record.id() == uuid(n))
                edit(record);
        }
        return next;
    };
    QList<RecordItem> added = library;
    // Inserted in the middle, so the copies after it shift by one place without having changed
    // themselves.
    added.insert(2, copy(7, u"Ahmad Jamal"_s, u"Poinciana"_s));
    QList<RecordItem> removed = library;
    removed.removeAt(3);
    const struct {
        const char *name;
        QList<RecordItem> next;
        bool follows;
        // Rows that give no limit use 10, which is more than the whole library holds.
        qsizetype limit = 10;
    } cases[] = {
        { "a title", edited(3, [](RecordItem &r) { r.setTitle(u"Lush Life"_s); }), true },
        { "to another artist", edited(4, [](RecordItem &r) { r.setArtist(u"Miles Davis"_s); }), true },
        { "to a new artist", edited(4, [](RecordItem &r) { r.setArtist(u"Art Blakey"_s); }), true },
        { "an artist's last copy leaves", edited(6, [](RecordItem &r) { r.setArtist(u"John Coltrane"_s); }), true },
        { "a copy added", added, true },
        { "a copy removed", removed, true },
        { "a copy joined to its edition by another's link",
            edited(2, [](RecordItem &r) { r.setLocation(u"Shelf 0"_s); }), true },
        { "a release link changed", edited(1, [](RecordItem &r) { r.setDiscogsReleaseID(13); }), false },
        { "a written form composing alike", edited(3, [](RecordItem &r) { r.setArtist(u"Cafe\u0301 Tacvba"_s); }),
            false },
        { "more copies changed than the limit",
            edited(3, [](RecordItem &r) { r.setTitle(u"Lush Life"_s); }), false, 0 },
        { "the artist holds more copies than the limit",
            edited(3, [](RecordItem &r) { r.setTitle(u"Lush Life"_s); }), false, 1 },
    };
    const QList<OwnedArtistGroup> catalogue = OwnedArtistCatalog::build(library);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QList<OwnedArtistGroup>> followed
            = OwnedArtistCatalog::follow(catalogue, library, c.next, c.limit);
        // An empty optional means that the change needs a full build; it is not an empty
        // catalogue. A mismatch here ends the test, so the remaining rows are not run.
        ASSERT_EQ(followed.has_value(), c.follows);
        if (followed) {
            const QList<OwnedArtistGroup> built = OwnedArtistCatalog::build(c.next);
            EXPECT_EQ(artistIDs(*followed), artistIDs(built));
            EXPECT_TRUE(*followed == built);
        }
    }
}

namespace {

// The catalogue as the rules read, each step written out plainly: keys made
// per copy, every level grouped in a map and sorted by collation keys.
QList<OwnedArtistGroup> straightforwardBuild(const QList<RecordItem> &records)
{
    // Treats ids below 1 as no link at all, so they neither name an edition nor count towards the
    // links gathered below.
    const auto discogsOf = [](const RecordItem &r) -> std::optional<qint64> {
        return r.discogsReleaseID() && *r.discogsReleaseID() >= 1 ? r.discogsReleaseID() : std::nullopt;
    };
    const auto musicBrainzOf = [](const RecordItem &r) -> std::optional<QUuid> {
        return r.musicBrainzReleaseID() ? Text::parseUuid(*r.musicBrainzReleaseID()) : std::nullopt;
    };
    // For each MusicBrainz release, the Discogs releases it appears with on the same copy. A set
    // is used so that several copies naming the same pair count as one link, and the parsed UUID
    // as key joins upper-case and lower-case spellings.
    QHash<QUuid, QSet<qint64>> links;
    for (const RecordItem &r : records) {
        if (discogsOf(r) && musicBrainzOf(r))
            links[*musicBrainzOf(r)].insert(*discogsOf(r));
    }
    // Needs the finished table of links: called while it is still being filled, it could take a
    // release for unambiguous that a later copy ties to a second Discogs id.
    const auto identityOf = [&](const RecordItem &r) -> Identity {
        if (discogsOf(r))
            return Identity::discogs(*discogsOf(r));
        if (const auto musicBrainz = musicBrainzOf(r)) {
            const QSet<qint64> linked = links.value(*musicBrainz);
            return linked.size() == 1 ? Identity::discogs(*linked.begin()) : Identity::musicBrainz(*musicBrainz);
        }
        return Identity::unlinked(r.id());
    };
    // The order of the checks is the precedence: a preference that applies, then linked
    // identities, then the written credit. The prefixes keep the three kinds of key apart even if
    // the text after them is the same.
    const auto artistKeyOf = [](const RecordItem &r) -> QString {
        if (const auto preference = ArtistNamePreference::active(r))
            return u"reviewed:"_s + Text::uuidString(preference->groupID());
        const QList<MusicEntity> identities = ArtistNamePreference::primaryArtistIdentities(r);
        if (!identities.isEmpty())
            return u"identity:"_s + ArtistNameReview::identitySetKey(identities);
        return u"credit:"_s + OwnedArtistCatalog::nameKey(r.artist());
    };
    // The first text whose composed form is smallest in code points.
    const auto smallestOf = [](const QStringList &texts, bool skipEmpty) -> std::optional<QString> {
        // The comparison is strict, so among texts that compose alike the first in the list stays.
        // The lists must therefore keep the order of the library.
        std::optional<QString> best;
        for (const QString &text : texts) {
            if (skipEmpty && text.isEmpty())
                continue;
            if (!best
                || Text::codePointLess(
                    text.normalized(QString::NormalizationForm_C), best->normalized(QString::NormalizationForm_C)))
                best = text;
        }
        return best;
    };
    // Compares collation keys first and falls back to the tie text, which holds an id, so that
    // texts that collate alike still get a fixed order.
    const auto byKeys = [](const QByteArray &keyA, const QString &tieA, const QByteArray &keyB, const QString &tieB) {
        return keyA != keyB ? keyA < keyB : Text::codePointLess(tieA, tieB);
    };

    // The map orders the keys, while the copies under one key stay in library order, which the
    // choice of the first written form relies on.
    QMap<QString, QList<RecordItem>> byArtist;
    for (const RecordItem &r : records)
        byArtist[artistKeyOf(r)].append(r);
    QList<OwnedArtistGroup> artists;
    for (auto artistIt = byArtist.cbegin(); artistIt != byArtist.cend(); ++artistIt) {
        OwnedArtistGroup artist;
        artist.id = u"artist:"_s + artistIt.key();
        artist.copyCount = artistIt->size();
        QMap<QString, QList<RecordItem>> byAlbum;
        for (const RecordItem &r : *artistIt) {
            const QString titleKey = OwnedArtistCatalog::nameKey(MetadataCleaner::title(r.title()));
            // A copy with an empty title key is filed under its own id, so untitled copies never
            // share an album. The "title:" prefix keeps a title that happens to begin with "copy:"
            // from being taken for one of these.
            byAlbum[titleKey.isEmpty() ? u"copy:"_s + Text::uuidString(r.id()) : u"title:"_s + titleKey].append(r);
        }
        for (auto albumIt = byAlbum.cbegin(); albumIt != byAlbum.cend(); ++albumIt) {
            OwnedAlbumGroup album;
            // The length is counted in UTF-8 bytes: "artist:credit:café tacvba" has 25 characters
            // but 26 bytes, because the composed é takes two.
            album.id = QString::number(artist.id.toUtf8().size()) + u':' + artist.id + albumIt.key();
            QStringList titles;
            QMap<QString, QList<RecordItem>> byEdition;
            for (const RecordItem &r : *albumIt) {
                titles.append(MetadataCleaner::title(r.title()));
                byEdition[identityOf(r).id()].append(r);
            }
            album.title = smallestOf(titles, true).value_or(u"Unknown Title"_s);
            // The list is taken by value because it is sorted here, while the map is only read.
            for (QList<RecordItem> copies : std::as_const(byEdition)) {
                std::sort(copies.begin(), copies.end(), [&](const RecordItem &a, const RecordItem &b) {
                    return byKeys(Text::localizedStandardSortKey(a.location()), Text::uuidString(a.id()),
                        Text::localizedStandardSortKey(b.location()), Text::uuidString(b.id()));
                });
                // The copies in the list were grouped by this identity, so any of them gives the
                // same one; the first also supplies the year used for sorting below.
                album.editions.append(OwnedEditionGroup { identityOf(copies.first()), copies });
            }
            std::stable_sort(album.editions.begin(), album.editions.end(),
                [](const OwnedEditionGroup &a, const OwnedEditionGroup &b) {
                    const auto yearA = a.copies.first().releaseYear();
                    const auto yearB = b.copies.first().releaseYear();
                    // With differing years, an edition that has one precedes an edition without,
                    // and otherwise the smaller year wins. Equal years, including two missing
                    // ones, go on to the id text.
                    if (yearA != yearB)
                        return yearA && (!yearB || *yearA < *yearB);
                    return Text::codePointLess(a.id(), b.id());
                });
            artist.albums.append(album);
        }
        std::sort(artist.albums.begin(), artist.albums.end(), [&](const OwnedAlbumGroup &a, const OwnedAlbumGroup &b) {
            return byKeys(Text::localizedStandardSortKey(a.title), a.id, Text::localizedStandardSortKey(b.title), b.id);
        });
        QStringList names;
        QStringList sortNames;
        for (const RecordItem &r : *artistIt) {
            names.append(Text::trimmed(ArtistNamePreference::effectiveArtistName(r)));
            sortNames.append(r.effectiveArtistSortName());
        }
        artist.name = smallestOf(names, true).value_or(u"Unknown Artist"_s);
        // Empty sort names take part here, unlike for the shown name. An empty text is the
        // smallest, so one copy without a sort name leaves the whole artist without one.
        artist.sortName = smallestOf(sortNames, false).value_or(QString());
        artists.append(artist);
    }
    // Artists are collated with localizedSortKey, whereas places and titles above use
    // localizedStandardSortKey; the reference has to keep the two apart to agree with the build.
    std::sort(artists.begin(), artists.end(), [&](const OwnedArtistGroup &a, const OwnedArtistGroup &b) {
        return byKeys(Text::localizedSortKey(a.sortName), a.id, Text::localizedSortKey(b.sortName), b.id);
    });
    return artists;
}

// A library of copies drawn from small pools, so that names, titles, places and
// release links repeat in their written variants, ids differ in every digit,
// and an artist holds many albums and an album many editions.
QList<RecordItem> variedLibrary()
{
    // The seed is fixed, so a failing run can be repeated with the same library. Adding, removing
    // or reordering draws changes the records that follow.
    std::mt19937 random(20261221);
    const auto pick = [&](const auto &pool) { return pool[random() % std::size(pool)]; };
    // Holds spellings that share a key, such as the three of Blue Harbor, next to ones that look
    // related but must stay apart, such as the full-width and the plain Art Band. An empty credit
    // and a character outside the basic plane are included too.
    const QString artists[] = { u"Blue Harbor"_s, u"blue  harbor"_s, u" BLUE HARBOR\n"_s, u"Caf\u00E9 Tacvba"_s,
        u"Cafe\u0301 Tacvba"_s, u"\U0001D11E Ensemble"_s, u"Ａrt Ｂand"_s, u"Art Band"_s, u"\u3000Zeta\u2028Trio"_s,
        u""_s, u"The Beatles"_s, u"\u01C5ungla"_s };
    const QString titles[] = { u"Northern Lights"_s, u"\u201Cnorthern lights\u201D"_s, u"Album 2"_s, u"album 10"_s,
        u"Album 9"_s, u"Ａlbum 2"_s, u""_s, u" "_s, u"\u3000"_s, u"\u00C9t\u00E9"_s, u"E\u0301te\u0301"_s,
        u"ete"_s, u"The End"_s, u"\U0001F3B5 Songs"_s, u"Live  at\tHome"_s, u"live at home"_s };
    const QString places[] = { QString(), u"Shelf 1"_s, u"Shelf 2"_s, u"shelf 2"_s, u"Shelf 10"_s, u"Box A"_s,
        u"Box \u00C4"_s };
    // Four of the ten entries give no usable Discogs id, three missing and one zero, so that many
    // copies have to fall back on their MusicBrainz link or stay unlinked.
    const std::optional<qint64> discogs[] = { std::nullopt, std::nullopt, std::nullopt, 0, 1, 9, 10, 100, 42, 7 };
    // One release appears in both letter cases, which must give the same identity, and the last
    // entry does not parse and must count as no link.
    const std::optional<QString> musicBrainz[] = { std::nullopt, u"5b11f4ce-a62d-471e-81fc-a69a8278c7da"_s,
        u"5B11F4CE-A62D-471E-81FC-A69A8278C7DA"_s, u"0a22f4ce-a62d-471e-81fc-a69a8278c7db"_s,
        u"f0000000-0000-4000-8000-00000000000a"_s, u"not a uuid"_s };
    const std::optional<qint64> years[] = { std::nullopt, 1970, 1975, 1980 };
    // Fills all sixteen bytes at random instead of numbering the copies, so that ties settled by
    // id text do not simply follow the order in which the records were made.
    const auto randomID = [&] {
        QByteArray bytes(16, Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(random() % 256);
        return QUuid::fromRfc4122(bytes);
    };
    const auto copyOf = [&](const QString &artist, const QString &title) {
        RecordItem::Init init;
        init.id = randomID();
        init.title = title;
        init.artist = artist;
        init.value.currency = u"EUR"_s;
        RecordItem record(init);
        record.setLocation(pick(places));
        record.setReleaseYear(pick(years));
        record.setDiscogsReleaseID(pick(discogs));
        record.setMusicBrainzReleaseID(pick(musicBrainz));
        return record;
    };
    QList<RecordItem> records;
    for (int i = 0; i < 700; ++i) {
        RecordItem record = copyOf(pick(artists), pick(titles));
        // About one copy in eight is tied to one of the Discogs artists 1 to 3, whatever its
        // written credit, so one identity collects several different names.
        if (random() % 8 == 0)
            record = librarysamples::linkedToDiscogsArtist(record, int(random() % 3) + 1);
        if (random() % 10 == 0)
            record.setArtistSortName(pick(artists));
        records.append(record);
    }
    // One album of many editions.
    for (int release = 1; release <= 20; ++release) {
        RecordItem record = copyOf(u"Many Editions"_s, u"Reissued"_s);
        // Replaces the drawn link with 11, 22 and so on up to 220. Their text order differs from
        // their numeric order, "discogs:110" coming before "discogs:22", which tests the tie rule
        // among editions of the same year.
        record.setDiscogsReleaseID(release * 11);
        records.append(record);
    }
    return records;
}

} // namespace

TEST_F(CatalogTest, BuildEqualsAStraightforwardBuildOfAVariedLibrary)
{
    const QList<RecordItem> records = variedLibrary();
    const QList<OwnedArtistGroup> built = OwnedArtistCatalog::build(records);
    const QList<OwnedArtistGroup> expected = straightforwardBuild(records);
    // The ids are checked first, as a fatal check, because the loop below indexes both lists by
    // the same position.
    ASSERT_EQ(artistIDs(built), artistIDs(expected));
    for (qsizetype i = 0; i < built.size(); ++i) {
        SCOPED_TRACE(built[i].id.toStdString());
        EXPECT_EQ(built[i].name, expected[i].name);
        EXPECT_EQ(built[i].sortName, expected[i].sortName);
        ASSERT_EQ(built[i].albums.size(), expected[i].albums.size());
        for (qsizetype j = 0; j < built[i].albums.size(); ++j) {
            const OwnedAlbumGroup &album = built[i].albums[j];
            EXPECT_EQ(album.id, expected[i].albums[j].id);
            EXPECT_EQ(album.title, expected[i].albums[j].title);
            EXPECT_EQ(editionIDs(album), editionIDs(expected[i].albums[j]));
            EXPECT_TRUE(album == expected[i].albums[j]);
        }
    }
    // The checks above show where two results differ; this one compares the catalogues whole,
    // including what those do not look at one by one.
    EXPECT_TRUE(built == expected);
}

TEST_F(CatalogTest, NameKeyCollapsesWhiteSpaceAndFoldsCaseOnly)
{
    // White space covers line breaks, the ideographic space and U+0085, and is dropped at both
    // ends. U+10400 folds to U+10428, so case is folded by code point and not by UTF-16 unit. The
    // full-width Ａ becomes a small full-width letter and not a plain one, and e with a combining
    // accent comes out composed.
    const struct {
        QString text;
        QString key;
    } cases[] = {
        { u"  Blue \n\t Harbor "_s, u"blue harbor"_s },
        { u"\u3000\U0001D11E\u2028Ensemble\u0085"_s, u"\U0001D11E ensemble"_s },
        { u"\U00010400X"_s, u"\U00010428x"_s },
        { u"Ａrt  Cafe\u0301"_s, u"ａrt caf\u00E9"_s },
        { u" \n "_s, QString() },
    };
    for (const auto &c : cases)
        EXPECT_EQ(OwnedArtistCatalog::nameKey(c.text), c.key) << c.text.toStdString();
}
