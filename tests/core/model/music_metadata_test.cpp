/*
 * Checks the music data of a record from several sides: its JSON form, the limits that validation
 * enforces, its link to the copy's release, the texts and durations derived from it, and the
 * conditions for applying a fetched preview. Helpers at the top build small values and records,
 * and many tests run a table of named cases through one method, with a trace that tells which case
 * failed. The last two tests turn to the storage of track lists: first that each field survives,
 * then how much heap a track costs.
 */
#include "core/model/music_metadata.h"
#include "core/model/record_item.h"
#include "record_item_samples.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <malloc.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Kept in lower case; the tests derive the upper-case and braced variants from it.
const QString mbRelease = u"0b9ae3c4-3b5a-4ec4-a8b5-6b3e4fd4f1a2"_s;

// Turns the exception of validate() into a bool, so that one table can hold accepted and refused
// values. The error kind is checked here, so a refusal of a different kind fails the test even
// where false is expected. Exceptions of other types are not caught.
bool passes(const MusicMetadata &music)
{
    try {
        music.validate();
        return true;
    } catch (const CodingError &error) {
        EXPECT_EQ(error.kind(), CodingError::Kind::dataCorrupted);
        return false;
    }
}

// Stores the id unchanged, canonical or not. The fixed name "Blue Note" is also what the search
// text test expects at its end.
MusicEntity label(const QString &sourceID, MusicEntity::Kind kind = MusicEntity::Kind::label)
{
    return MusicEntity(kind, LookupSource::musicBrainz, sourceID, u"Blue Note"_s);
}

// Disc, position and credits stay at their defaults, which pass validation, so in the limit cases
// the duration alone decides.
RecordTrack track(std::optional<qint64> seconds, bool heading = false)
{
    RecordTrack result;
    result.title = u"Track"_s;
    result.durationSeconds = seconds;
    result.isHeading = heading;
    return result;
}

MusicMetadata withTracks(const QList<RecordTrack> &tracks)
{
    MusicMetadata music;
    music.setTracks(tracks);
    return music;
}

// Sets both fields independently, so that pairs which do not fit together can be built, such as a
// release id without a source.
MusicMetadata sourced(std::optional<LookupSource> source, std::optional<QString> releaseID)
{
    MusicMetadata music;
    music.setSource(source);
    music.setSourceReleaseID(releaseID);
    return music;
}

// The ids go in unchecked, so unusable ones such as 0 or a text that is no UUID reach the method
// under test.
RecordItem recordWith(
    std::optional<qint64> discogsID, std::optional<QString> musicBrainzID, std::optional<QUrl> sourceURL = std::nullopt)
{
    RecordItem::Init init = samples::init();
    init.discogsReleaseID = discogsID;
    init.musicBrainzReleaseID = musicBrainzID;
    init.sourceURL = sourceURL;
    return RecordItem(init);
}

CodingResult<MusicMetadata> decode(const char *json)
{
    return decodeJson<MusicMetadata>(QByteArray(json));
}

} // namespace

TEST(MusicMetadata, EmptyValueWritesOnlyTheRequiredKeysAndReadsBack)
{
    const MusicMetadata empty;
    const QByteArray bytes = samples::encodeJson(empty);
    // The five list and flag keys are written even when they hold nothing, while absent optional
    // values leave no key at all.
    EXPECT_EQ(bytes, R"({"credits":[],"genres":[],"manuallyEdited":false,"styles":[],"tracks":[]})");

    const auto decoded = decodeJson<MusicMetadata>(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message().toStdString();
    EXPECT_EQ(*decoded, empty);
    EXPECT_TRUE(decoded->isEmpty());
    // A missing key reads as no label list, which is a different state from an empty one.
    EXPECT_FALSE(decoded->labels().has_value());
}

TEST(MusicMetadata, FullValueRoundTripsAndKeepsEmptyLabelsApartFromAbsent)
{
    MusicMetadata music = samples::someMusic();
    music.setOriginalYear(1959);
    music.setLabels(QList<MusicEntity> {
        *MusicEntity::make(MusicEntity::Kind::label, LookupSource::discogs, u"681"_s, u"Columbia"_s) });
    music.setVinylSize(VinylSize::twelve);
    music.setVinylSpeed(VinylSpeed::thirtyThree);
    music.setManuallyEdited(true);
    // A heading without a duration but with a full credit, so the round trip also covers id,
    // source and scope of a credit nested in a track.
    RecordTrack heading = track(std::nullopt, true);
    heading.credits = { MusicCredit { .name = u"Bill Evans"_s,
        .role = u"Piano"_s,
        .artistID = u"123"_s,
        .source = LookupSource::discogs,
        .scope = u"A1"_s } };
    music.setTracks(music.tracks() + QList<RecordTrack> { heading });

    const QByteArray bytes = samples::encodeJson(music);
    // The raw texts are part of the stored form. The round trip alone would not notice a changed
    // spelling, because writing and reading would change together.
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    EXPECT_EQ(object.value(u"vinylSpeed"_s).toString(), u"33 1/3 RPM"_s);
    EXPECT_EQ(object.value(u"vinylSize"_s).toString(), u"12 inch"_s);
    EXPECT_EQ(object.value(u"source"_s).toString(), u"Discogs"_s);

    const auto decoded = decodeJson<MusicMetadata>(bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message().toStdString();
    EXPECT_EQ(*decoded, music);

    // An empty list and no list are separate states: they compare unequal, and only the empty list
    // writes the key.
    MusicMetadata emptyLabels = music;
    emptyLabels.setLabels(QList<MusicEntity> {});
    MusicMetadata noLabels = music;
    noLabels.setLabels(std::nullopt);
    EXPECT_NE(emptyLabels, noLabels);
    EXPECT_TRUE(samples::encodeJson(emptyLabels).contains(R"("labels":[])"));
    EXPECT_FALSE(samples::encodeJson(noLabels).contains("labels"));
}

TEST(MusicMetadata, CopiesShareDataUntilChanged)
{
    const MusicMetadata original = samples::someMusic();
    MusicMetadata copy = original;
    EXPECT_EQ(copy, original);
    // The setter has to give this copy data of its own before writing. If it wrote into data still
    // shared with original, the flag would show up there too and both checks below would fail.
    copy.setManuallyEdited(true);
    EXPECT_NE(copy, original);
    EXPECT_FALSE(original.manuallyEdited());
}

TEST(MusicMetadata, DecodingRefusesMissingKeysAndUnknownRawTexts)
{
    struct Case {
        const char *json;
        CodingError::Kind kind;
        const char *path;
    };
    // The path says where reading failed: keys are joined by dots and list positions stand in
    // brackets, counted from 0, as in credits[0].scope. It is empty when the root itself has the
    // wrong type. For a missing key the path names the absent key, not just the object that lacks
    // it.
    const Case cases[] = {
        { R"({"genres":[],"styles":[],"credits":[],"tracks":[]})", CodingError::Kind::keyNotFound, "manuallyEdited" },
        { R"({"genres":[],"styles":[],"credits":[],"manuallyEdited":false})", CodingError::Kind::keyNotFound,
            "tracks" },
        { R"({"genres":[],"styles":[],"credits":[],"tracks":[],"manuallyEdited":null})",
            CodingError::Kind::valueNotFound, "manuallyEdited" },
        { R"({"genres":[],"styles":[],"credits":[],"tracks":[],"manuallyEdited":false,"vinylSpeed":"33 RPM"})",
            CodingError::Kind::dataCorrupted, "vinylSpeed" },
        { R"({"genres":[],"styles":[],"credits":[],"tracks":[],"manuallyEdited":false,"vinylSize":"12 Inch"})",
            CodingError::Kind::dataCorrupted, "vinylSize" },
        { R"({"genres":[],"styles":[],"credits":[],"tracks":[],"manuallyEdited":false,"source":"discogs"})",
            CodingError::Kind::dataCorrupted, "source" },
        { R"({"genres":[],"styles":[],"credits":[{"name":"A","role":"Artist"}],"tracks":[],"manuallyEdited":false})",
            CodingError::Kind::keyNotFound, "credits[0].scope" },
        { R"({"genres":[],"styles":[],"credits":[],"tracks":[{"disc":"1","position":"A1","title":"x","credits":[],"isHeading":false}],"manuallyEdited":false})",
            CodingError::Kind::typeMismatch, "tracks[0].disc" },
        { R"({"genres":[1],"styles":[],"credits":[],"tracks":[],"manuallyEdited":false})",
            CodingError::Kind::typeMismatch, "genres[0]" },
        { R"([])", CodingError::Kind::typeMismatch, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const auto result = decode(c.json);
        // error() is meaningful only for a failed result, so a document that decodes must end the
        // test here.
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind(), c.kind) << result.error().message().toStdString();
        EXPECT_EQ(result.error().codingPath(), QString::fromUtf8(c.path));
    }

    // Null optional keys read as absent; unknown keys are ignored.
    const auto tolerant = decode(R"({"genres":[],"styles":[],"credits":[],"tracks":[],"manuallyEdited":false,)"
                                 R"("labels":null,"source":null,"extra":1})");
    ASSERT_TRUE(tolerant.ok());
    EXPECT_EQ(*tolerant, MusicMetadata());
}

TEST(MusicMetadata, ValidationLimits)
{
    const QString upper = u"0B9AE3C4-3B5A-4EC4-A8B5-6B3E4FD4F1A2"_s;
    struct Case {
        const char *name;
        std::function<void(MusicMetadata &)> change;
        bool valid;
    };
    // Each change is applied to a fresh empty value, which is valid by itself, so the outcome
    // depends on that change alone. Several limits are tried on both sides: years 1 to 9999, discs
    // 1 to 1000, durations 0 to 604800 seconds, which is seven days, and up to 200 labels or 5000
    // tracks. Headings are held to the duration limit as well.
    const Case cases[] = {
        { "empty", [](MusicMetadata &) {}, true },
        { "empty labels", [](MusicMetadata &m) { m.setLabels(QList<MusicEntity> {}); }, true },
        { "labels differing in case only",
            [&](MusicMetadata &m) {
                // The second id is the first in upper case, so it has the same identity key and is
                // also not canonical.
                m.setLabels(QList<MusicEntity> { label(mbRelease), label(upper) });
            },
            false },
        { "a label twice, apart",
            [](MusicMetadata &m) {
                const auto discogs = [](const char *id) {
                    return MusicEntity(MusicEntity::Kind::label, LookupSource::discogs, QString::fromLatin1(id), u"L"_s);
                };
                // The two 12s are not neighbours and the list is not sorted, so comparing only
                // adjacent labels would miss the duplicate.
                m.setLabels(QList<MusicEntity> { discogs("7"), discogs("12"), discogs("3"), discogs("12") });
            },
            false },
        { "label of kind artist",
            [](MusicMetadata &m) { m.setLabels(QList<MusicEntity> { label(mbRelease, MusicEntity::Kind::artist) }); },
            false },
        { "label not canonical", [&](MusicMetadata &m) { m.setLabels(QList<MusicEntity> { label(upper) }); }, false },
        { "200 labels",
            [](MusicMetadata &m) {
                QList<MusicEntity> labels;
                // Ids count up from 1, because a repeated id would be refused as a duplicate and 0
                // is not a valid id. Only the number of labels is left to decide.
                for (int i = 1; i <= 200; ++i)
                    labels.append(
                        MusicEntity(MusicEntity::Kind::label, LookupSource::discogs, QString::number(i), u"L"_s));
                m.setLabels(labels);
            },
            true },
        { "201 labels",
            [](MusicMetadata &m) {
                QList<MusicEntity> labels;
                for (int i = 1; i <= 201; ++i)
                    labels.append(
                        MusicEntity(MusicEntity::Kind::label, LookupSource::discogs, QString::number(i), u"L"_s));
                m.setLabels(labels);
            },
            false },
        { "original year 0", [](MusicMetadata &m) { m.setOriginalYear(0); }, false },
        { "original year 1", [](MusicMetadata &m) { m.setOriginalYear(1); }, true },
        { "original year 9999", [](MusicMetadata &m) { m.setOriginalYear(9999); }, true },
        { "original year 10000", [](MusicMetadata &m) { m.setOriginalYear(10000); }, false },
        { "201 genres", [](MusicMetadata &m) { m.setGenres(QStringList(201, u"Jazz"_s)); }, false },
        { "200 styles", [](MusicMetadata &m) { m.setStyles(QStringList(200, u"Bop"_s)); }, true },
        { "5001 credits", [](MusicMetadata &m) { m.setCredits(QList<MusicCredit>(5001)); }, false },
        { "5000 tracks", [](MusicMetadata &m) { m.setTracks(QList<RecordTrack>(5000)); }, true },
        { "5001 tracks", [](MusicMetadata &m) { m.setTracks(QList<RecordTrack>(5001)); }, false },
        { "disc 0",
            [](MusicMetadata &m) {
                // Only the disc is set; the 5000 default tracks above pass, so the other fields
                // cannot cause the refusal.
                RecordTrack t;
                t.disc = 0;
                m.setTracks({ t });
            },
            false },
        { "disc 1000",
            [](MusicMetadata &m) {
                RecordTrack t;
                t.disc = 1000;
                m.setTracks({ t });
            },
            true },
        { "disc 1001",
            [](MusicMetadata &m) {
                RecordTrack t;
                t.disc = 1001;
                m.setTracks({ t });
            },
            false },
        { "duration 0", [](MusicMetadata &m) { m.setTracks({ track(0) }); }, true },
        { "duration 604800", [](MusicMetadata &m) { m.setTracks({ track(604800) }); }, true },
        { "duration 604801", [](MusicMetadata &m) { m.setTracks({ track(604801) }); }, false },
        { "duration -1", [](MusicMetadata &m) { m.setTracks({ track(-1) }); }, false },
        { "heading out of range too", [](MusicMetadata &m) { m.setTracks({ track(604801, true) }); }, false },
        { "1001 track credits",
            [](MusicMetadata &m) {
                // The credits of a single track have a tighter limit than those of the release:
                // 1001 is already too many here.
                RecordTrack t;
                t.credits = QList<MusicCredit>(1001);
                m.setTracks({ t });
            },
            false },
        { "checked at infinity",
            [](MusicMetadata &m) { m.setCheckedAt(Timestamp(std::numeric_limits<double>::infinity())); }, false },
        { "checked at NaN",
            [](MusicMetadata &m) { m.setCheckedAt(Timestamp(std::numeric_limits<double>::quiet_NaN())); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MusicMetadata music;
        c.change(music);
        EXPECT_EQ(passes(music), c.valid);
    }
}

TEST(MusicMetadata, SourceUrlOfTheRecordedRelease)
{
    struct Case {
        std::optional<LookupSource> source;
        std::optional<QString> id;
        std::optional<QString> url;
    };
    const QString upper = mbRelease.toUpper();
    // A Discogs id is read as a positive 64-bit number and the address is built from that number,
    // so "+0042" leads to release 42, while zero, a negative number, stray characters and overflow
    // give no address. A MusicBrainz id must be a UUID with hyphens and no braces, but its letter
    // case passes into the address unchanged, where MusicEntity::make() would lower it. A manual
    // or missing source gives none.
    const Case cases[] = {
        { LookupSource::discogs, u"42"_s, u"https://www.discogs.com/release/42"_s },
        { LookupSource::discogs, u"+0042"_s, u"https://www.discogs.com/release/42"_s },
        { LookupSource::discogs, u"0"_s, std::nullopt },
        { LookupSource::discogs, u"-5"_s, std::nullopt },
        { LookupSource::discogs, u"12a"_s, std::nullopt },
        { LookupSource::discogs, u" 42"_s, std::nullopt },
        { LookupSource::discogs, u"99999999999999999999"_s, std::nullopt },
        { LookupSource::musicBrainz, mbRelease, u"https://musicbrainz.org/release/"_s + mbRelease },
        { LookupSource::musicBrainz, upper, u"https://musicbrainz.org/release/"_s + upper },
        { LookupSource::musicBrainz, u"{"_s + mbRelease + u"}"_s, std::nullopt },
        { LookupSource::musicBrainz, u"42"_s, std::nullopt },
        { LookupSource::manual, u"42"_s, std::nullopt },
        { std::nullopt, u"42"_s, std::nullopt },
        { LookupSource::discogs, std::nullopt, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id.value_or(u"(none)"_s).toStdString());
        const auto url = sourced(c.source, c.id).sourceURL();
        // Both must agree before the texts are compared, since *c.url below needs a value whenever
        // url has one.
        ASSERT_EQ(url.has_value(), c.url.has_value());
        if (url) {
            EXPECT_EQ(url->toString(), *c.url);
        }
    }

    // The provider sites can be replaced by the caller. The path of the base address is kept, so
    // "release/7" is appended after "dg/".
    const ProviderSites mirror { QUrl(u"http://127.0.0.1:8080/mb/"_s), QUrl(u"http://127.0.0.1:8080/dg/"_s),
        u"127.0.0.1"_s };
    EXPECT_EQ(
        sourced(LookupSource::discogs, u"7"_s).sourceURL(mirror)->toString(), u"http://127.0.0.1:8080/dg/release/7"_s);
}

TEST(MusicMetadata, AutomaticSourceOfACopy)
{
    const QUrl discogsPage(u"https://www.discogs.com/release/42"_s);
    struct Case {
        const char *name;
        RecordItem record;
        std::optional<LookupSource> expected;
    };
    // Linked to both services, so it would have an automatic source if it held no music. Stored
    // music data switches the automatic choice off.
    RecordItem withMusic = recordWith(42, mbRelease);
    withMusic.setMusic(samples::someMusic());
    // With one usable id, its service is chosen; with both, MusicBrainz is, unless the source page
    // lies on the Discogs site. Unusable ids, 0 or a text that is no UUID, count as absent. The
    // host is compared without regard to case, and a subdomain counts, but a longer name that
    // merely ends in the same letters does not.
    const Case cases[] = {
        { "nothing linked", recordWith(std::nullopt, std::nullopt), std::nullopt },
        { "only MusicBrainz", recordWith(std::nullopt, mbRelease), LookupSource::musicBrainz },
        { "MusicBrainz id not a UUID", recordWith(std::nullopt, u"abc"_s), std::nullopt },
        { "only Discogs", recordWith(42, std::nullopt), LookupSource::discogs },
        { "Discogs 0 and MusicBrainz", recordWith(0, mbRelease), LookupSource::musicBrainz },
        { "Discogs 0 alone", recordWith(0, std::nullopt), std::nullopt },
        { "both, no source page", recordWith(42, mbRelease), LookupSource::musicBrainz },
        { "both, Discogs page", recordWith(42, mbRelease, discogsPage), LookupSource::discogs },
        { "both, Discogs subdomain", recordWith(42, mbRelease, QUrl(u"https://m.DISCOGS.com/x"_s)),
            LookupSource::discogs },
        { "both, look-alike host", recordWith(42, mbRelease, QUrl(u"https://notdiscogs.com/x"_s)),
            LookupSource::musicBrainz },
        { "both, MusicBrainz page", recordWith(42, mbRelease, QUrl(u"https://musicbrainz.org/release/x"_s)),
            LookupSource::musicBrainz },
        { "music data stored", withMusic, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MusicMetadata::automaticSource(c.record), c.expected);
    }
}

TEST(MusicMetadata, BelongsToTheLinkedRelease)
{
    struct Case {
        const char *name;
        MusicMetadata music;
        RecordItem record;
        bool belongs;
    };
    // Data without a source or with a manual one belongs to the copy whatever its ids. A Discogs
    // id must equal the copy's number in plain decimal form: neither "042" nor its first digit "4"
    // matches 42, although sourceURL() reads leading zeros. MusicBrainz ids are compared without
    // regard to case. A missing id matches only a missing id, so data and copy that both lack one
    // belong together.
    const Case cases[] = {
        { "no source", MusicMetadata(), recordWith(42, mbRelease), true },
        { "manual", sourced(LookupSource::manual, u"7"_s), recordWith(42, std::nullopt), true },
        { "Discogs same id", sourced(LookupSource::discogs, u"42"_s), recordWith(42, std::nullopt), true },
        { "Discogs other id", sourced(LookupSource::discogs, u"43"_s), recordWith(42, std::nullopt), false },
        { "Discogs id with leading zero", sourced(LookupSource::discogs, u"042"_s), recordWith(42, std::nullopt),
            false },
        { "Discogs id that starts the copy's", sourced(LookupSource::discogs, u"4"_s), recordWith(42, std::nullopt),
            false },
        { "Discogs largest id", sourced(LookupSource::discogs, u"9223372036854775807"_s),
            recordWith(std::numeric_limits<qint64>::max(), std::nullopt), true },
        { "Discogs data, copy without id", sourced(LookupSource::discogs, u"42"_s), recordWith(std::nullopt, {}),
            false },
        { "Discogs without ids on both", sourced(LookupSource::discogs, std::nullopt), recordWith(std::nullopt, {}),
            true },
        { "Discogs data without id, copy linked", sourced(LookupSource::discogs, std::nullopt),
            recordWith(42, std::nullopt), false },
        { "MusicBrainz case differs", sourced(LookupSource::musicBrainz, mbRelease.toUpper()),
            recordWith(std::nullopt, mbRelease), true },
        { "MusicBrainz other id", sourced(LookupSource::musicBrainz, u"x"_s), recordWith(std::nullopt, mbRelease),
            false },
        { "MusicBrainz both absent", sourced(LookupSource::musicBrainz, std::nullopt), recordWith(42, std::nullopt),
            true },
        { "MusicBrainz copy absent", sourced(LookupSource::musicBrainz, mbRelease), recordWith(42, std::nullopt),
            false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.music.belongs(c.record), c.belongs);
    }
}

TEST(MusicMetadata, ListeningDuration)
{
    struct Case {
        const char *name;
        QList<RecordTrack> tracks;
        std::optional<qint64> seconds;
    };
    // Headings are skipped, so the first case is 180 + 200 = 380. One track whose duration is
    // missing, zero or above 604800 makes the whole total unknown, since a partial sum would be
    // too small. The largest total is 5000 × 604800 = 3,024,000,000, which overflows a 32-bit int;
    // the cast to qint64 therefore comes before the multiplication. Headings do count towards the
    // limit of 5000 lines, as the last case shows.
    const Case cases[] = {
        { "heading and two tracks", { track(std::nullopt, true), track(180), track(200) }, 380 },
        { "one without duration", { track(180), track(std::nullopt) }, std::nullopt },
        { "one of zero seconds", { track(180), track(0) }, std::nullopt },
        { "one over seven days", { track(604801) }, std::nullopt },
        { "headings only", { track(100, true), track(std::nullopt, true) }, std::nullopt },
        { "no tracks", {}, std::nullopt },
        { "5000 tracks of a week", QList<RecordTrack>(5000, track(604800)), qint64(5000) * 604800 },
        { "5001 lines", QList<RecordTrack>(5000, track(1)) + QList<RecordTrack> { track(1, true) }, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withTracks(c.tracks).listeningDurationSeconds(), c.seconds);
    }
}

TEST(MusicMetadata, ProvenanceSummary)
{
    // Has a source and a track but no release id, so there is no release to name as its origin.
    MusicMetadata mbWithTracks = withTracks({ track(100) });
    mbWithTracks.setSource(LookupSource::musicBrainz);
    MusicMetadata editedDiscogs = sourced(LookupSource::discogs, u"42"_s);
    editedDiscogs.setManuallyEdited(true);
    MusicMetadata editedOnly;
    editedOnly.setManuallyEdited(true);

    struct Case {
        MusicMetadata music;
        QString text;
    };
    // A service is named only if its release id leads to a page, so a missing id and Discogs id 0
    // both fall back to the mixed text. The edit flag adds "your edits" to a named service. On its
    // own it already keeps the value from counting as empty.
    const Case cases[] = {
        { MusicMetadata(), u"No music metadata"_s },
        { mbWithTracks, u"Own or mixed metadata; no single recorded source"_s },
        { editedDiscogs, u"Discogs + your edits"_s },
        { sourced(LookupSource::musicBrainz, mbRelease), u"MusicBrainz"_s },
        { sourced(LookupSource::discogs, u"0"_s), u"Own or mixed metadata; no single recorded source"_s },
        { editedOnly, u"Own or mixed metadata; no single recorded source"_s },
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.music.provenanceSummary(), c.text);
}

TEST(MusicMetadata, DurationText)
{
    // Minutes are not split into hours: 3725 = 62 × 60 + 5 gives 62:05. Division rounds toward
    // zero and both parts keep the sign, so -65 gives -1 and -5, and "-5" is already two
    // characters wide and gets no padding zero. The smallest qint64 has no positive counterpart,
    // so negating the value before dividing would overflow.
    const std::pair<std::optional<qint64>, QString> cases[] = {
        { 3725, u"62:05"_s },
        { 59, u"0:59"_s },
        { 60, u"1:00"_s },
        { 0, u"0:00"_s },
        { 604800, u"10080:00"_s },
        { -65, u"-1:-5"_s },
        { std::numeric_limits<qint64>::max(), u"153722867280912930:07"_s },
        { std::numeric_limits<qint64>::min(), u"-153722867280912930:-8"_s },
        { std::nullopt, QString() },
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(track(seconds).durationText(), text);
}

TEST(MusicMetadata, CreditsMatch)
{
    const auto credit = [](const QString &name, std::optional<QString> id, std::optional<LookupSource> source) {
        return MusicCredit { .name = name, .role = u"Artist"_s, .artistID = id, .source = source, .scope = {} };
    };
    struct Case {
        const char *name;
        MusicCredit a;
        MusicCredit b;
        bool matches;
    };
    // If both credits have an id from the same source, the ids alone decide, for a match as well
    // as against one. Otherwise the names are compared without case, accents and outer spaces,
    // even when both have ids but from different services. A blank name does not match even
    // another blank name.
    const Case cases[] = {
        { "folded names", credit(u"Élodie Example"_s, {}, {}), credit(u"  elodie example "_s, {}, {}), true },
        { "same source, other ids", credit(u"Same"_s, u"1"_s, LookupSource::discogs),
            credit(u"Same"_s, u"2"_s, LookupSource::discogs), false },
        { "same source, same id", credit(u"One"_s, u"1"_s, LookupSource::discogs),
            credit(u"Other"_s, u"1"_s, LookupSource::discogs), true },
        { "ids from other sources fall back to names", credit(u"Same"_s, u"1"_s, LookupSource::discogs),
            credit(u"same"_s, u"2"_s, LookupSource::musicBrainz), true },
        { "blank name matches nothing", credit(u"   "_s, {}, {}), credit(u"   "_s, {}, {}), false },
        { "different names", credit(u"A"_s, {}, {}), credit(u"B"_s, {}, {}), false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.a.matches(c.b), c.matches);
    }
}

TEST(MusicMetadata, AllCreditsAndSearchableText)
{
    MusicMetadata music;
    music.setGenres({ u"Jazz"_s, QString() });
    music.setStyles({ u"Modal"_s });
    music.setCredits({ MusicCredit { .name = u"Miles Davis"_s } });
    RecordTrack first = track(100);
    first.title = u"So What"_s;
    first.credits = { MusicCredit { .name = u"Bill Evans"_s } };
    // The second track is a heading, and its title and credit are expected all the same: neither
    // list leaves headings out.
    RecordTrack second = track(100, true);
    second.title = u"Side B"_s;
    second.credits = { MusicCredit { .name = u"Cannonball"_s } };
    music.setTracks({ first, second });
    music.setLabels(QList<MusicEntity> { label(mbRelease) });

    QStringList names;
    // The credits of the release come first, then those of the tracks in track order.
    for (const MusicCredit &credit : music.allCredits())
        names.append(credit.name);
    EXPECT_EQ(names, (QStringList { u"Miles Davis"_s, u"Bill Evans"_s, u"Cannonball"_s }));
    // The parts follow in the order genres, styles, credit names, track titles, label names,
    // joined by single spaces. The empty genre stays in the join, which is why two spaces stand
    // between "Jazz" and "Modal".
    EXPECT_EQ(music.searchableText(), u"Jazz  Modal Miles Davis Bill Evans Cannonball So What Side B Blue Note"_s);
}

TEST(MusicMetadata, AutomaticPreviewNeedsAnUnchangedBaseline)
{
    const RecordItem original = recordWith(42, std::nullopt);
    const MusicMetadata preview = sourced(LookupSource::discogs, u"42"_s);
    // Reduces an edition to artist and title, so a new title counts as another edition. The result
    // is optional, because a fingerprint that cannot be made has to block the preview.
    const auto fingerprint
        = [](const RecordItem &record) -> std::optional<QString> { return record.artist() + u'|' + record.title(); };
    RecordItem retitled = original;
    retitled.setTitle(u"Other"_s);
    RecordItem otherMusic = original;
    otherMusic.setMusic(samples::someMusic());
    RecordItem otherCopy = original;
    otherCopy.setId(samples::uuid(77));
    // The edit flag is enough to mark the draft as the user's work, which an automatic preview
    // must not overwrite.
    MusicMetadata draft;
    draft.setManuallyEdited(true);
    // Source and release still fit the copy; only the year 0, outside 1 to 9999, makes validation
    // fail.
    MusicMetadata invalidPreview = preview;
    invalidPreview.setOriginalYear(0);

    struct Case {
        const char *name;
        MusicMetadata preview;
        std::optional<RecordItem> current;
        MusicMetadata draft;
        MusicMetadata::EditionFingerprint fingerprint;
        bool allowed;
    };
    // Only the first case is allowed, and each of the others changes a single argument of it. The
    // copy must still exist with the same id, edition and music as the baseline, the draft must be
    // untouched, and the preview must be valid and come from the release and service chosen for
    // the copy. A failing fingerprint gives the same empty result for baseline and current, so
    // comparing the two is not enough: an empty one has to be refused by itself.
    const Case cases[] = {
        { "unchanged", preview, original, MusicMetadata(), fingerprint, true },
        { "copy removed", preview, std::nullopt, MusicMetadata(), fingerprint, false },
        { "other copy", preview, otherCopy, MusicMetadata(), fingerprint, false },
        { "edition changed", preview, retitled, MusicMetadata(), fingerprint, false },
        { "music changed meanwhile", preview, otherMusic, MusicMetadata(), fingerprint, false },
        { "fingerprint fails", preview, original, MusicMetadata(),
            [](const RecordItem &) -> std::optional<QString> { return std::nullopt; }, false },
        { "user edited the draft", preview, original, draft, fingerprint, false },
        { "preview from the other service", sourced(LookupSource::musicBrainz, mbRelease), original, MusicMetadata(),
            fingerprint, false },
        { "preview without a page", sourced(LookupSource::discogs, u"0"_s), original, MusicMetadata(), fingerprint,
            false },
        { "preview of another release", sourced(LookupSource::discogs, u"43"_s), original, MusicMetadata(), fingerprint,
            false },
        { "invalid preview", invalidPreview, original, MusicMetadata(), fingerprint, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            MusicMetadata::canApplyAutomaticPreview(c.preview, original, c.current, c.draft, c.fingerprint), c.allowed);
    }
    // No automatic service for a copy without any linked release.
    const RecordItem unlinked = recordWith(std::nullopt, std::nullopt);
    // Baseline and current are the same record here, so the refusal cannot come from a change to
    // the copy.
    EXPECT_FALSE(MusicMetadata::canApplyAutomaticPreview(preview, unlinked, unlinked, MusicMetadata(), fingerprint));
}

TEST(MusicMetadata, VinylVocabulariesReadOnlyTheirRawTexts)
{
    EXPECT_EQ(vinylSizeFromString(u"7 inch"), VinylSize::seven);
    EXPECT_EQ(vinylSpeedFromString(u"78 RPM"), VinylSpeed::seventyEight);
    // Each text goes to both readers: wrong case, a leading space, a spelled-out number, a
    // shortened speed and an empty text are all refused rather than matched loosely.
    for (const char16_t *text : { u"7 Inch", u" 7 inch", u"seven", u"33 RPM", u"" }) {
        EXPECT_FALSE(vinylSizeFromString(QStringView(text)));
        EXPECT_FALSE(vinylSpeedFromString(QStringView(text)));
    }
    // The order of the lists is checked too: twelve inches is the last size and 33 1/3 the first
    // speed.
    EXPECT_EQ(toString(allVinylSizes.back()), u"12 inch"_s);
    EXPECT_EQ(toString(allVinylSpeeds.front()), u"33 1/3 RPM"_s);
}

TEST(MusicMetadata, TrackListsComeBackFieldForField)
{
    const QString longTitle(40000, u'é'); // its length takes more than one unit
    // The entries cover texts left at their defaults, the largest disc, the smallest duration,
    // control characters, a character outside the 16-bit range, and a track that follows one with
    // credits. Disc -2 and the negative duration lie outside what validate() accepts, but setting
    // tracks does not validate, so they have to come back unchanged.
    const QList<RecordTrack> cases {
        RecordTrack {},
        RecordTrack { .disc = -2, .position = u""_s, .title = u""_s },
        RecordTrack { .disc = std::numeric_limits<qint64>::max(), .position = u"A1"_s, .title = longTitle,
            .durationSeconds = std::numeric_limits<qint64>::min() },
        RecordTrack { .disc = 40000, .position = u"B"_s, .title = u"Side\r\n\U0001F3B5"_s,
            .durationSeconds = 0, .isHeading = true },
        RecordTrack { .disc = 1, .position = u"C1"_s, .title = u"Credited"_s, .durationSeconds = 604800,
            .credits = { MusicCredit { .name = u"Bill Evans"_s, .role = u"Piano"_s, .scope = u"C1"_s } } },
        RecordTrack { .title = u"After the credits"_s },
    };
    MusicMetadata music;
    music.setTracks(cases);
    const QList<RecordTrack> back = music.tracks();
    // The loop indexes back by the size of cases, so a shorter list must stop the test here.
    ASSERT_EQ(back.size(), cases.size());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i].disc, cases[i].disc);
        EXPECT_EQ(back[i].position, cases[i].position);
        // QString treats null and empty as equal, so the comparison above cannot see one turning
        // into the other; the null state needs a check of its own.
        EXPECT_EQ(back[i].position.isNull(), cases[i].position.isNull());
        EXPECT_EQ(back[i].title, cases[i].title);
        EXPECT_EQ(back[i].title.isNull(), cases[i].title.isNull());
        EXPECT_EQ(back[i].durationSeconds, cases[i].durationSeconds);
        EXPECT_EQ(back[i].credits, cases[i].credits);
        EXPECT_EQ(back[i].isHeading, cases[i].isHeading);
    }

    // Written exactly as each track writes itself, and read back equal.
    JsonWriter list;
    // The writer gets the plain list directly, so these bytes do not depend on how MusicMetadata
    // keeps its tracks.
    list.value(cases);
    EXPECT_TRUE(samples::encodeJson(music).contains(list.bytes()));
    const auto decoded = decodeJson<MusicMetadata>(samples::encodeJson(music));
    ASSERT_TRUE(decoded.ok()) << decoded.error().message().toStdString();
    EXPECT_EQ(decoded->tracks(), music.tracks());
    EXPECT_EQ(*decoded, music);

    // Tracks whose titles are canonically equivalent are equal tracks.
    MusicMetadata decomposed;
    QList<RecordTrack> other = cases;
    // Here e is followed by a combining accent, while the next title uses the single character é:
    // different code units, but equal text. Plain "Cafe" must stay unequal, so equality does not
    // drop accents as the matching of credit names does.
    other[5].title = u"Cafe\u0301"_s;
    decomposed.setTracks(other);
    other[5].title = u"Caf\u00e9"_s;
    MusicMetadata composed;
    composed.setTracks(other);
    EXPECT_EQ(decomposed, composed);
    other[5].title = u"Cafe"_s;
    composed.setTracks(other);
    EXPECT_NE(decomposed, composed);
}

TEST(MusicMetadata, DecodedTrackListsKeepAFewBytesATrack)
{
    // Many copies' track lists decoded through one string pool, as a library
    // is: each track keeps its texts' units and a few more, not a block of
    // its own and another per title.
    constexpr int copies = 200;
    // 200 copies with 12 tracks make 2400 tracks, over which any fixed cost is spread.
    constexpr int tracksEach = 12;
    QByteArray json = "[";
    for (int copy = 0; copy < copies; ++copy) {
        MusicMetadata music;
        QList<RecordTrack> tracks;
        // Each title holds both numbers and so occurs once, which leaves the string pool nothing
        // to share between titles. The positions 1 to 12 repeat in each copy.
        for (int i = 0; i < tracksEach; ++i)
            tracks.append(RecordTrack { .disc = 1, .position = QString::number(i + 1),
                .title = u"Title %1 of copy %2"_s.arg(i).arg(copy), .durationSeconds = 200 + i });
        music.setTracks(tracks);
        // The comma goes before each copy except the first, so the pieces form one valid JSON
        // array.
        json += (copy ? "," : "") + samples::encodeJson(music);
    }
    json += "]";
    const auto heapInUse = [] {
        // mallinfo2() belongs to glibc. Large blocks are mapped directly and counted in hblkhd,
        // not in uordblks, so only the sum covers the whole heap in use.
        const struct mallinfo2 info = mallinfo2();
        return qint64(info.uordblks + info.hblkhd);
    };

    JsonStringPool pool;
    JsonReadOptions options;
    // Only the address is stored, so the pool has to live as long as the options are used for
    // decoding.
    options.strings = &pool;
    std::optional<QList<MusicMetadata>> kept;
    // Read after the JSON text is complete and before it is parsed, so the text is part of both
    // readings and cancels out.
    const qint64 before = heapInUse();
    {
        // The tree and the decoded result live in this inner block and are released at its end.
        // Otherwise the second reading would count them together with what is kept.
        const auto tree = JsonTree::parse(json);
        ASSERT_TRUE(tree.ok());
        const auto decoded = decodeJsonWith(
            *tree, [](const JsonValueReader &root) { return root.as<QList<MusicMetadata>>(); }, options);
        ASSERT_TRUE(decoded.ok());
        kept = *decoded;
    }
    // Replaces the used pool with an empty one, so strings that only the pool held are not charged
    // to the tracks.
    pool = JsonStringPool();
    // This is the heap growth that kept causes, divided by the 2400 tracks.
    const double perTrack = double(heapInUse() - before) / (copies * tracksEach);
    // With each copy's share of its music data: about 75 bytes a track (a
    // title here is 17 to 21 units), where a list of tracks kept about 190.
    EXPECT_LT(perTrack, 110.0);
    // Both numbers count from 0, so the twelfth track of the last copy is title 11 of copy 199.
    // Reading it also shows that the kept texts outlive the tree and the pool's contents.
    EXPECT_EQ(kept->at(copies - 1).tracks().at(tracksEach - 1).title, u"Title 11 of copy 199"_s);
}
