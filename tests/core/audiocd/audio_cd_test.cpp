/*
 * Tests a CD's track table, the disc ID computed from it and the search for library records that
 * match the disc. The table tests go through AudioCD::make(), which gives either a disc or an
 * error. Disc IDs are compared with those libdiscid computes for the same layout. The matching
 * tests build records with copy() and lookup results with candidate(), hand both to
 * matchingRecords() with a volume name, and compare what comes back, order included.
 */
#include "core/audiocd/audio_cd.h"

#include <QRandomGenerator>
#include <QUuid>

#include <discid/discid.h>
#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// One layout and whether make() must accept it. The start sector offsets[i] belongs to track
// firstTrack + i.
struct Table {
    const char *name;
    qint64 firstTrack;
    QList<qint64> offsets;
    qint64 leadOut;
    bool valid;
};

// Starts 1000 sectors apart. Even 99 of them end at 150 + 98 * 1000 = 98150, below the lead-out of
// 100000 used with them, so only the track numbers decide those cases.
QList<qint64> increasing(int count, qint64 from = 150)
{
    QList<qint64> offsets;
    for (int i = 0; i < count; ++i)
        offsets.append(from + qint64(i) * 1000);
    return offsets;
}

TEST(AudioCD, BoundsOfTheTable)
{
    // Most rows sit on one side of a limit. From first track 5, 95 tracks end at number 99 and
    // pass, while 96 would end at 100. The lead-out has to lie beyond the last start: 151 after
    // 150 passes, 300 after 300 does not.
    const QList<Table> tables {
        { "one track", 1, { 150 }, 151, true },
        { "first track 0", 0, { 150 }, 200, false },
        { "first track 99", 99, { 150 }, 200, true },
        { "first track 100", 100, { 150 }, 200, false },
        { "no offsets", 1, {}, 200, false },
        { "sector 149", 1, { 149 }, 200, false },
        { "sector 150", 1, { 150 }, 200, true },
        { "same start twice", 1, { 150, 150 }, 200, false },
        { "decreasing", 1, { 300, 200 }, 400, false },
        { "lead-out at last start", 1, { 150, 300 }, 300, false },
        { "lead-out 450,000", 1, { 150 }, 450000, true },
        { "lead-out 450,001", 1, { 150 }, 450001, false },
        { "offset 450,001", 1, { 450001 }, 450002, false },
        { "first 5, 95 tracks", 5, increasing(95), 100000, true },
        { "first 5, 96 tracks", 5, increasing(96), 100000, false },
        { "99 tracks from 1", 1, increasing(99), 100000, true },
        { "negative sector", 1, { -1, 150 }, 200, false },
    };
    for (const Table &table : tables) {
        const auto cd = AudioCD::make(table.firstTrack, table.offsets, table.leadOut);
        EXPECT_EQ(cd.ok(), table.valid) << table.name;
        // The getters are reached only through an accepted disc; a refused layout has to name
        // invalidTOC as its reason.
        if (cd) {
            EXPECT_EQ(cd->firstTrack(), table.firstTrack) << table.name;
            EXPECT_EQ(cd->lastTrack(), table.firstTrack + table.offsets.size() - 1) << table.name;
            EXPECT_EQ(cd->offsets(), table.offsets) << table.name;
            EXPECT_EQ(cd->leadOut(), table.leadOut) << table.name;
        } else {
            EXPECT_EQ(cd.error(), AudioCD::ReadError::invalidTOC) << table.name;
        }
    }
}

TEST(AudioCD, ErrorTexts)
{
    EXPECT_EQ(errorMessage(AudioCD::ReadError::invalidTOC),
        u"This CD's track layout could not be identified. Find the record by artist or title instead."_s);
    EXPECT_EQ(errorMessage(AudioCD::ReadError::noAudio), u"No audio tracks were found on this disc."_s);
}

QString libdiscidID(int first, const QList<qint64> &offsets, qint64 leadOut)
{
    // The deleter frees the libdiscid handle on both ways out of the function.
    std::unique_ptr<DiscId, decltype(&discid_free)> disc(discid_new(), &discid_free);
    // Indexed by track number; tracks before the first stay 0.
    int table[100] = {};
    // Slot 0 takes the lead-out and slots 1 to 99 the tracks, so the caller must keep first at 1
    // or more and the last track at 99 or less.
    table[0] = int(leadOut);
    for (qsizetype i = 0; i < offsets.size(); ++i)
        table[first + i] = int(offsets[i]);
    const int last = first + int(offsets.size()) - 1;
    // A layout that libdiscid refuses gives an empty string. The caller's length check keeps two
    // empty IDs from passing as equal.
    if (!discid_put(disc.get(), first, last, table))
        return {};
    return QString::fromLatin1(discid_get_id(disc.get()));
}

TEST(AudioCD, DiscIdEqualsLibdiscid)
{
    // The fixed seed gives the same 500 layouts on each run, so a failing round can be repeated.
    QRandomGenerator random(8080);
    for (int round = 0; round < 500; ++round) {
        const int first = random.bounded(1, 100);
        // The upper bound is exclusive, so the last track never passes 99: first 99 leaves a count
        // of 1, first 1 allows up to 99.
        const int count = random.bounded(1, 101 - first);
        QList<qint64> offsets;
        // The largest values still fit under the 450,000 limit: 19999 + 99 * 3999 + 3999 = 419899.
        qint64 sector = random.bounded(150, 20000);
        for (int i = 0; i < count; ++i) {
            offsets.append(sector);
            sector += random.bounded(1, 4000);
        }
        // Adding 0 is allowed because the loop has already moved sector at least 1 past the last
        // start.
        const qint64 leadOut = sector + random.bounded(0, 4000);
        const auto cd = AudioCD::make(first, offsets, leadOut);
        ASSERT_TRUE(cd.ok()) << round;
        const QString id = cd->discID();
        ASSERT_EQ(id, libdiscidID(first, offsets, leadOut)) << round << " first " << first << " count " << count;
        // The ID is a 20-byte SHA-1 digest in base64: seven groups of four characters, the last
        // one padded. Its alphabet uses '.', '_' and '-' where base64 has '+', '/' and '='.
        ASSERT_EQ(id.size(), 28);
        for (const QChar c : id)
            ASSERT_TRUE(c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'-') << id.toStdString();
    }
}

TEST(AudioCD, FirstTrackTwoLeavesTrackOneZero)
{
    // The same three starts numbered from 2 and from 1 must give different IDs, so the slot of the
    // absent track 1 has to enter the digest as 0.
    const auto cd = AudioCD::make(2, { 150, 20000, 40000 }, 60000);
    ASSERT_TRUE(cd.ok());
    EXPECT_EQ(cd->discID(), libdiscidID(2, { 150, 20000, 40000 }, 60000));
    const auto shifted = AudioCD::make(1, { 150, 20000, 40000 }, 60000);
    EXPECT_NE(cd->discID(), shifted->discID());
}

TEST(AudioCD, EqualWhenAllFieldsEqual)
{
    EXPECT_EQ(*AudioCD::make(1, { 150 }, 300), *AudioCD::make(1, { 150 }, 300));
    EXPECT_NE(*AudioCD::make(1, { 150 }, 300), *AudioCD::make(1, { 150 }, 301));
    EXPECT_NE(*AudioCD::make(1, { 150 }, 300), *AudioCD::make(2, { 150 }, 300));
}

// --- Matching -----------------------------------------------------------------

RecordItem copy(const QString &title, const QString &artist, MediaFormat format = MediaFormat::cd,
    std::optional<QString> releaseID = std::nullopt)
{
    RecordItem record;
    // Each record gets its own random id, so records with the same title and artist are still
    // separate entries.
    record.setId(QUuid::createUuid());
    record.setTitle(title);
    record.setArtist(artist);
    record.setFormat(format);
    record.setMusicBrainzReleaseID(releaseID);
    return record;
}

LookupCandidate candidate(const QString &title, const QString &artist, std::optional<QString> releaseID = std::nullopt)
{
    return LookupCandidate { .title = title, .artist = artist, .musicBrainzReleaseID = releaseID };
}

// Titles exactly as stored, blanks and accents included, which lets a test tell apart records
// whose titles fold to the same key.
QStringList titles(const QList<RecordItem> &records)
{
    QStringList list;
    for (const RecordItem &record : records)
        list.append(record.title());
    return list;
}

TEST(AudioCDMatching, VolumeNameAloneMatchesByTitleKey)
{
    // Case, accents, punctuation and repeated blanks do not count in the title key, so the first
    // three titles agree with BLUE_TRAIN. "Blue Trains" has another key, and the last record is
    // vinyl.
    const QList<RecordItem> records { copy(u"Blue Train"_s, u"Coltrane"_s), copy(u"  blue-train! "_s, u"Other"_s),
        copy(u"Bl\u00FCe  Train"_s, u"X"_s), copy(u"Blue Trains"_s, u"X"_s),
        copy(u"Blue Train"_s, u"Coltrane"_s, MediaFormat::vinyl) };
    EXPECT_EQ(titles(AudioCD::matchingRecords(records, {}, u"BLUE_TRAIN"_s)),
        (QStringList { u"Blue Train"_s, u"  blue-train! "_s, u"Bl\u00FCe  Train"_s }));
}

// The title key is compared piece by piece: a title whose key starts or ends
// like the volume name's, or differs in its last unit, is no match.
TEST(AudioCDMatching, TitleKeyComparedWhole)
{
    struct Case {
        QString title;
        QString volumeName;
        bool matches;
    };
    // Any run of other characters separates words, even an emoji, but "BlueTrain" is one word and
    // does not match two. U+1D400 and U+1D401 are surrogate pairs that share their first UTF-16
    // unit and differ in the second, so both units must be compared. Titles without a letter or
    // digit match nothing.
    const QList<Case> cases {
        { u"Blue"_s, u"Blue Train"_s, false },
        { u"Blue Train Live"_s, u"Blue Train"_s, false },
        { u"Blue Trainx"_s, u"Blue Train"_s, false },
        { u"Blue Trai"_s, u"Blue Train"_s, false },
        { u"BlueTrain"_s, u"Blue Train"_s, false },
        { u"...Blue...Train..."_s, u"Blue Train"_s, true },
        { u"Blue\U0001F600Train"_s, u"blue train"_s, true },
        { u"BLUE TRAIN\u0301"_s, u"Blue Train"_s, true },
        { u"\U0001D400-Side"_s, u"\U0001D400 side"_s, true },
        { u"\U0001D400"_s, u"\U0001D401"_s, false },
        { u"Vol. 2"_s, u"VOL_2"_s, true },
        { u""_s, u"Blue Train"_s, false },
        { u" !! "_s, u"Blue Train"_s, false },
    };
    for (const Case &test : cases) {
        const QList<RecordItem> records { copy(test.title, u"Artist"_s) };
        EXPECT_EQ(AudioCD::matchingRecords(records, {}, test.volumeName).size(), test.matches ? 1 : 0)
            << test.title.toStdString() << " / " << test.volumeName.toStdString();
    }
}

// A candidate of the same title names another artist: the copy is the
// volume name's match, listed once.
TEST(AudioCDMatching, SameTitleOtherArtistFallsToTheVolumeName)
{
    const QList<RecordItem> records { copy(u"Help"_s, u"Tribute Band"_s), copy(u"Help!"_s, u"Beatles"_s) };
    // Names keep punctuation, so only the second candidate fits records[1], "Help!". The volume
    // name's key fits both records, but records[1] is already listed as a candidate match and
    // comes first.
    const QList<LookupCandidate> candidates { candidate(u"Help"_s, u"Beatles"_s), candidate(u"HELP!"_s, u"Beatles"_s) };
    EXPECT_EQ(AudioCD::matchingRecords(records, candidates, u"HELP"_s), (QList<RecordItem> { records[1], records[0] }));
}

TEST(AudioCDMatching, IgnoredVolumeNamesGiveCandidateMatchesAlone)
{
    // The first two titles would match the volume names "Audio CD" and "untitled" if such general
    // names were not ignored.
    const QList<RecordItem> records { copy(u"Audio CD"_s, u"A"_s), copy(u"Untitled"_s, u"B"_s),
        copy(u"Kind of Blue"_s, u"Miles Davis"_s) };
    const QList<LookupCandidate> candidates { candidate(u"Kind of Blue"_s, u"Miles Davis"_s) };
    for (const QString &name : { u"Audio CD"_s, u" AUDIO-\u00C7D "_s, u"audio_disc"_s, u"CD Audio"_s, u"untitled"_s,
             u"Unknown"_s, u"cd"_s, u""_s, u" !! "_s }) {
        EXPECT_EQ(titles(AudioCD::matchingRecords(records, candidates, name)), QStringList { u"Kind of Blue"_s })
            << name.toStdString();
    }
}

TEST(AudioCDMatching, ReleaseIdMatchesWhateverTheNames)
{
    // Title and artist agree with neither record, so the release ID alone decides, and it is
    // compared with its case: "MBID-1" is another ID.
    const QList<RecordItem> records { copy(u"Something"_s, u"Else"_s, MediaFormat::cd, u"mbid-1"_s),
        copy(u"Something"_s, u"Else"_s, MediaFormat::cd, u"MBID-1"_s) };
    EXPECT_EQ(AudioCD::matchingRecords(records, { candidate(u"Other"_s, u"Artist"_s, u"mbid-1"_s) }, u""_s),
        QList<RecordItem> { records[0] });
}

TEST(AudioCDMatching, BlankArtistOrTitleNeverMatchesByName)
{
    // The candidates carry the very same blank fields as the records, so plain equality would
    // match both pairs.
    const QList<RecordItem> records { copy(u"Title"_s, u"  "_s), copy(u""_s, u"Artist"_s) };
    const QList<LookupCandidate> candidates { candidate(u"Title"_s, u"  "_s), candidate(u""_s, u"Artist"_s) };
    EXPECT_TRUE(AudioCD::matchingRecords(records, candidates, u""_s).isEmpty());
}

TEST(AudioCDMatching, NamesFoldCaseAndAccentsButKeepPunctuation)
{
    // The first title equals "elegie" once trimmed and folded; the second keeps its full stop and
    // so differs.
    const QList<RecordItem> records { copy(u"  \u00C9l\u00E9gie \n"_s, u"Band"_s), copy(u"Elegie."_s, u"Band"_s) };
    EXPECT_EQ(titles(AudioCD::matchingRecords(records, { candidate(u"elegie"_s, u"BAND"_s) }, u"Audio CD"_s)),
        QStringList { u"  \u00C9l\u00E9gie \n"_s });
}

TEST(AudioCDMatching, CandidateMatchesFirstEachOnceInLibraryOrder)
{
    const QList<RecordItem> records { copy(u"Abbey Road"_s, u"Beatles"_s), copy(u"Help"_s, u"Beatles"_s),
        copy(u"Abbey Road"_s, u"Tribute"_s), copy(u"Help"_s, u"Beatles"_s, MediaFormat::cd, u"r"_s) };
    // records[3] fits the first candidate by release ID and the second by name, yet is listed once
    // and after records[1], because library order counts and not candidate order. The volume name
    // then adds records[0] and records[2].
    const QList<LookupCandidate> candidates { candidate(u"Help"_s, u"Beatles"_s, u"r"_s),
        candidate(u"Help"_s, u"Beatles"_s) };
    const QList<RecordItem> found = AudioCD::matchingRecords(records, candidates, u"Abbey Road"_s);
    EXPECT_EQ(found, (QList<RecordItem> { records[1], records[3], records[0], records[2] }));
}

TEST(AudioCDMatching, OtherFormatsNeverMatch)
{
    // Title, artist, release ID and volume name all agree, which leaves the format as the only
    // reason to refuse.
    const QList<RecordItem> records { copy(u"Disc"_s, u"A"_s, MediaFormat::vinyl, u"id"_s),
        copy(u"Disc"_s, u"A"_s, MediaFormat::cassette, u"id"_s) };
    EXPECT_TRUE(AudioCD::matchingRecords(records, { candidate(u"Disc"_s, u"A"_s, u"id"_s) }, u"Disc"_s).isEmpty());
}

} // namespace
