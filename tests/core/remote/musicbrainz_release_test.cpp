/*
 * Checks how one MusicBrainz release is requested and turned into music metadata, and when an ID
 * or a document is refused. Two tests go through the client and the fixture server; the other two
 * hand text straight to the parser and need no server. The small builders at the top make expected
 * values, so that whole lists of credits and tracks are compared at once, including their order.
 */
#include "core/base/product.h"
#include "core/remote/musicbrainz_client.h"
#include "core/remote/musicbrainz_release_parser.h"
#include "remote_harness.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace std::chrono_literals;

namespace {

QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// The scope says what a credit applies to: it is empty for the whole release and reads like "Disc
// 2, A1" for a single track.
MusicCredit mb(const char16_t *name, const char16_t *role, const char16_t *id, const QString &scope)
{
    return MusicCredit { s(name), s(role), s(id), LookupSource::musicBrainz, scope };
}

// A duration of nullopt stands for a track without a known length, which is different from a
// length of zero.
RecordTrack track(qint64 disc, const QString &position, const QString &title, std::optional<qint64> duration,
    QList<MusicCredit> credits = {})
{
    return RecordTrack { disc, position, title, duration, std::move(credits), false };
}

// If the file cannot be opened, the failure is recorded and an empty array comes back, so the
// calling test goes on and fails on the content too.
QByteArray fixture(const QString &name)
{
    QFile file(RemoteHarness::dataFile(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST(MusicBrainzRelease, ReadsTracksCreditsLabelsAndGenres)
{
    RemoteHarness h;
    // The ID is asked for in upper case while the document carries it in lower case. The call
    // still succeeds, so the check that both belong together ignores case.
    const QString requested = s(u"5A1D2C3B-0000-4000-8000-00000000000A");
    h.server.addReply(
        s(u"/ws/2/release/") + requested, CannedReply::jsonFile(h.dataFile(s(u"musicbrainz/release_music.json"))));
    const MusicBrainzClient client(h.transport, Product::userAgent(), h.musicBrainzLimiter, h.endpoints);

    const auto result = h.run<MusicMetadata>([&](auto done) { client.musicMetadata(requested, {}, done); });
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();

    const RecordedRequest request = h.server.requests().first();
    EXPECT_EQ(request.path, s(u"/ws/2/release/5A1D2C3B-0000-4000-8000-00000000000A")) << "sent as given";
    // The pluses are separators and must arrive unescaped, hence the comparison with the raw
    // query.
    EXPECT_EQ(request.rawQuery,
        "fmt=json&inc=artist-credits+labels+recordings+release-groups+genres+artist-rels+"
        "work-rels+recording-level-rels+work-level-rels");
    EXPECT_EQ(request.header("User-Agent"), Product::userAgent().toUtf8());
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
    EXPECT_EQ(h.transport.requests.first().timeout, 25s);

    const MusicMetadata &music = result.value();
    EXPECT_EQ(music.originalYear(), 1975);
    EXPECT_EQ(music.genres(), (QStringList { s(u"rock"), s(u"art rock") }));
    EXPECT_TRUE(music.styles().isEmpty());
    // One person may appear twice when the roles differ, as Pat Producer does. IDs keep the case
    // they were delivered in: the band's ID is in upper case here and in lower case in the track
    // credit below.
    EXPECT_EQ(music.credits(),
        (QList<MusicCredit> {
            mb(u"The Example Band", u"Artist", u"1B2C3D4E-0000-4000-8000-0000000000A1", QString()),
            mb(u"Pat Producer", u"producer", u"1b2c3d4e-0000-4000-8000-0000000000b1", QString()),
            mb(u"Pat Producer", u"producer / co", u"1b2c3d4e-0000-4000-8000-0000000000b1", QString()),
        }));
    const auto label = MusicEntity::make(MusicEntity::Kind::label, LookupSource::musicBrainz,
        s(u"7c7c7c7c-0000-4000-8000-000000000001"), s(u"Example Records"));
    EXPECT_EQ(music.labels(), (QList<MusicEntity> { *label }));

    const QString scope4 = s(u"Disc 3, 4");
    // Tracks are expected in this order. The third has neither position, title nor length and is
    // still kept, so the list matches the document's tracks instead of skipping the bare ones.
    const QList<RecordTrack> expected = {
        track(2, s(u"A1"), s(u"Opening"), 1,
            { mb(u"Guest Singer", u"Artist", u"1b2c3d4e-0000-4000-8000-0000000000c1", s(u"Disc 2, A1")) }),
        track(2, s(u"0"), s(u"Untitled track"), 180),
        track(2, QString(), QString(), std::nullopt),
        track(3, s(u"4"), s(u"Song"), std::nullopt,
            { mb(u"The Example Band", u"Artist", u"1b2c3d4e-0000-4000-8000-0000000000a1", scope4),
                mb(u"Sam Singer", u"vocal / lead vocals", u"1b2c3d4e-0000-4000-8000-0000000000c2", scope4),
                mb(u"Jo Writer", u"composer", u"1b2c3d4e-0000-4000-8000-0000000000c3", scope4) }),
    };
    EXPECT_EQ(music.tracks(), expected);
    EXPECT_EQ(music.vinylSize(), std::nullopt);
    EXPECT_EQ(music.source(), LookupSource::musicBrainz);
    EXPECT_EQ(music.sourceReleaseID(), s(u"5a1d2c3b-0000-4000-8000-00000000000a")) << "as the service wrote it";
    // This equality holds only while the harness clock stands still between parsing and this line.
    EXPECT_EQ(music.checkedAt(), Timestamp::now(h.clock));
    EXPECT_FALSE(music.manuallyEdited());
}

TEST(MusicBrainzRelease, RefusesWrongIdsBeforeAndAfterTheRequest)
{
    RemoteHarness h;
    // The document stored under the ID ending in 0b is the one whose own ID ends in 0a. The
    // request therefore succeeds, and the mismatch is found only in the answer.
    h.server.addReply(s(u"/ws/2/release/5a1d2c3b-0000-4000-8000-00000000000b"),
        CannedReply::jsonFile(h.dataFile(s(u"musicbrainz/release_music.json"))));
    const MusicBrainzClient client(h.transport, Product::userAgent(), h.musicBrainzLimiter, h.endpoints);

    // Text that is not an ID is refused before anything is sent, so the server's count stays at 0.
    const auto notAnId = h.run<MusicMetadata>([&](auto done) { client.musicMetadata(s(u"abc"), {}, done); });
    ASSERT_FALSE(notAnId.ok());
    EXPECT_EQ(notAnId.error().message(), s(u"MusicBrainz release ID returned an invalid response."));
    EXPECT_EQ(h.server.requestCount(), 0);

    const auto other = h.run<MusicMetadata>(
        [&](auto done) { client.musicMetadata(s(u"5a1d2c3b-0000-4000-8000-00000000000b"), {}, done); });
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error().message(), s(u"MusicBrainz returned an invalid response."));
}

TEST(MusicBrainzRelease, OriginalYears)
{
    // Year 0 means unknown, so "0000-00-00" gives no year. "19x5" is refused as a whole and not
    // cut down to 19, although "19" by itself is accepted.
    const struct {
        std::optional<QString> date;
        std::optional<qint64> year;
    } cases[] = {
        { s(u"1975-03-01"), 1975 },
        { s(u"1975"), 1975 },
        { s(u"19"), 19 },
        { s(u"0000-00-00"), std::nullopt },
        { QString(), std::nullopt },
        { std::nullopt, std::nullopt },
        { s(u"19x5"), std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(MusicBrainzReleaseParser::originalYear(c.date), c.year);
}

TEST(MusicBrainzRelease, DocumentsOfAnotherShapeOrBeyondTheLimitsFail)
{
    // Each document below that has an ID carries this one, so a mismatch cannot be the reason for
    // its failure.
    const QString id = s(u"5a1d2c3b-0000-4000-8000-00000000000a");
    QByteArray tooManyDiscs = fixture(s(u"musicbrainz/release_music.json"));
    // Moves disc 3 to position 1001 in an otherwise valid document, so only the limit is broken.
    // The search text must match the fixture's spacing exactly; if it did not, nothing would be
    // replaced and the case would fail because parsing succeeds.
    tooManyDiscs.replace("\"position\": 3,", "\"position\": 1001,");
    // The messages are prefixes that end in the place of the fault where it is known, for example
    // media[0].tracks[0].length. Going past a limit has its own wording, separate from data that
    // cannot be read.
    const struct {
        const char *name;
        QByteArray body;
        const char16_t *message;
    } cases[] = {
        { "not JSON", "<html>", u"MusicBrainz returned data that could not be read (" },
        { "no id", R"({"title":"x"})", u"MusicBrainz returned data that could not be read (" },
        { "credit without artist", R"({"id":"5a1d2c3b-0000-4000-8000-00000000000a","artist-credit":[{"name":"x"}]})",
            u"MusicBrainz returned data that could not be read (artist-credit[0]" },
        { "length as text", R"({"id":"5a1d2c3b-0000-4000-8000-00000000000a","media":[{"tracks":[{"length":"180"}]}]})",
            u"MusicBrainz returned data that could not be read (media[0].tracks[0].length" },
        { "disc 1001", tooManyDiscs, u"MusicBrainz returned data beyond the limits the library can store (" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = MusicBrainzReleaseParser::musicMetadata(c.body, id, Timestamp());
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().message().startsWith(s(c.message))) << result.error().message().toStdString();
    }
}
