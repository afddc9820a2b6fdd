/*
 * Exercises the reading of Discogs releases, both through the client with canned replies and by
 * calling the parser directly on small bodies. A music lookup fetches the release, checks that its
 * ID is the one asked for, then fetches the master it names to learn the original year; an error
 * in either step fails the whole call. A pressing lookup needs just the release and keeps its
 * matrix identifiers. The table tests pin down the text rules for durations, disc numbers and
 * vinyl formats, where unusable text yields a fallback and not an error.
 */
#include "core/base/product.h"
#include "core/remote/discogs_client.h"
#include "core/remote/discogs_release_parser.h"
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

// The scope is the track range a credit applies to, such as "A1 to A2"; an empty scope is used for
// credits of the whole release.
MusicCredit dc(const char16_t *name, const char16_t *role, std::optional<QString> id, const QString &scope)
{
    return MusicCredit { s(name), s(role), std::move(id), LookupSource::discogs, scope };
}

// Heading comes before credits here, the reverse of the order in RecordTrack, so that a heading
// can be written without an empty credit list.
RecordTrack track(qint64 disc, const char16_t *position, const char16_t *title, std::optional<qint64> duration,
    bool heading = false, QList<MusicCredit> credits = {})
{
    return RecordTrack { disc, s(position), s(title), duration, std::move(credits), heading };
}

// Returns the client by value. Tests call it inside the lambda given to the harness, so the client
// is destroyed when that lambda returns, and a lookup that finishes later must not depend on the
// client object.
DiscogsClient client(RemoteHarness &h, std::optional<QString> token = s(u"abc123"))
{
    return DiscogsClient(h.transport, Product::userAgent(), token, h.discogsLimiter, h.endpoints);
}

QByteArray fixture(const QString &name)
{
    QFile file(RemoteHarness::dataFile(name));
    // EXPECT is used because the fatal ASSERT macros work only in functions returning void. If the
    // file can't be opened, the test is marked as failed but carries on with an empty body.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

} // namespace

TEST(DiscogsRelease, MusicDataFromTheReleaseAndItsMaster)
{
    RemoteHarness h;
    h.server.addReply(s(u"/releases/2001"), CannedReply::jsonFile(h.dataFile(s(u"discogs/release_music.json"))));
    h.server.addReply(s(u"/masters/3001"), CannedReply::jsonFile(h.dataFile(s(u"discogs/master_3001.json"))));
    // Taken before the lookup starts. The master request goes out 2.5 seconds after the release
    // request, so a stamp made when the master was read would be later than this one and fail the
    // check at the end.
    const Timestamp answered = Timestamp::now(h.clock);

    const auto result = h.run<MusicMetadata>([&](auto done) { client(h).musicMetadata(2001, {}, done); });
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();

    const QList<RecordedRequest> requests = h.server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].path, s(u"/releases/2001"));
    EXPECT_EQ(requests[1].path, s(u"/masters/3001"));
    EXPECT_EQ(*requests[1].at - *requests[0].at, 2500ms);
    for (const RecordedRequest &request : requests) {
        EXPECT_TRUE(request.queryItems.isEmpty());
        EXPECT_EQ(request.header("Authorization"), QByteArray("Discogs token=abc123"));
        EXPECT_EQ(request.header("User-Agent"), Product::userAgent().toUtf8());
    }
    EXPECT_EQ(h.transport.requests[0].timeout, 25s);

    const MusicMetadata &music = result.value();
    // The year comes from the master: the failure table below shows that the same release yields
    // no original year once its master is left out.
    EXPECT_EQ(music.originalYear(), 1975);
    EXPECT_EQ(music.genres(), (QStringList { s(u"Rock"), s(u"Jazz") }));
    EXPECT_EQ(music.styles(), QStringList { s(u"Prog Rock") });
    // Credits keep their order and their repeats, so Pat Producer is expected twice. The numeric
    // suffix in "The Example Band (2)" stays part of the name, and a credit without a usable ID
    // has none instead of an empty one.
    EXPECT_EQ(music.credits(),
        (QList<MusicCredit> {
            dc(u"The Example Band (2)", u"", s(u"61"), QString()),
            dc(u"Nobody Known", u"Artist", std::nullopt, QString()),
            dc(u"Pat Producer", u"Producer", s(u"62"), QString()),
            dc(u"Pat Producer", u"Producer", s(u"62"), QString()),
            dc(u"Guest Player", u"Contributor", std::nullopt, s(u"A1 to A2")),
        }));
    const auto label
        = MusicEntity::make(MusicEntity::Kind::label, LookupSource::discogs, s(u"300"), s(u"Example Records"));
    EXPECT_EQ(music.labels(), (QList<MusicEntity> { *label }));
    EXPECT_EQ(music.vinylSize(), VinylSize::twelve);
    EXPECT_EQ(music.vinylSpeed(), VinylSpeed::thirtyThree);
    // Nested tracks come out as one flat list, with the parent line "A2" directly before its parts
    // and marked as a heading without a duration. Disc numbers follow the position, so "2-3" lies
    // on disc 2 while "A1" stays on disc 1. Track credits carry the position as their scope unless
    // they have a narrower one, as in "2-3 only".
    const QList<RecordTrack> expected = {
        track(1, u"", u"Side One", std::nullopt, true),
        track(1, u"A1", u"First", 185, false, { dc(u"Guitar Guest", u"Guitar", s(u"70"), s(u"A1")) }),
        track(1, u"A2", u"Suite", std::nullopt, true),
        track(1, u"A2a", u"Part 1", 3660),
        track(1, u"A2b", u"Part 2", std::nullopt),
        track(2, u"2-3", u"Other Disc", std::nullopt, false,
            { dc(u"Feature", u"Artist", s(u"71"), s(u"2-3 only")), dc(u"Plain", u"Artist", std::nullopt, s(u"2-3")) }),
    };
    EXPECT_EQ(music.tracks(), expected);
    EXPECT_EQ(music.source(), LookupSource::discogs);
    EXPECT_EQ(music.sourceReleaseID(), s(u"2001"));
    EXPECT_EQ(music.checkedAt(), answered) << "stamped when the release answer was read";
    EXPECT_FALSE(music.manuallyEdited());
}

TEST(DiscogsRelease, MusicDataFailures)
{
    const QByteArray release = fixture(s(u"discogs/release_music.json"));
    QByteArray withoutMaster = release;
    // The replacement needs the fixture's exact text, including spacing and the comma. If the
    // fixture were reformatted, nothing would be replaced and the "no master" case would still
    // have a master to fetch.
    withoutMaster.replace("\"master_id\": 3001,", "\"master_id\": 0,");
    const struct {
        const char *name;
        qint64 id;
        std::optional<CannedReply> releaseReply;
        std::optional<CannedReply> masterReply;
        int requests;
        // No message means that the lookup must succeed. Otherwise the text is only a prefix,
        // because some messages end in "(" followed by parser details that aren't pinned down
        // here.
        std::optional<const char16_t *> message;
    } cases[] = {
        { "id 0", 0, std::nullopt, std::nullopt, 0, u"Discogs release ID returned an invalid response." },
        { "negative id", -3, std::nullopt, std::nullopt, 0, u"Discogs release ID returned an invalid response." },
        { "another release", 2002, CannedReply::json(release), std::nullopt, 1,
            u"Discogs returned an invalid response." },
        { "missing release", 2001, CannedReply::withStatus(404), std::nullopt, 1,
            u"Discogs returned an unexpected response (HTTP 404)." },
        { "master fails", 2001, CannedReply::json(release), CannedReply::withStatus(500), 2,
            u"Discogs is temporarily unavailable. Try again later." },
        { "another master", 2001, CannedReply::json(release), CannedReply::json(R"({"id": 3002, "year": 1975})"), 2,
            u"Discogs master returned an invalid response." },
        { "master without year", 2001, CannedReply::json(release), CannedReply::json(R"({"id": 3001, "year": 0})"), 2,
            std::nullopt },
        { "no master", 2001, CannedReply::json(withoutMaster), std::nullopt, 1, std::nullopt },
        { "release cut short", 2001, CannedReply::json(release.left(300)), std::nullopt, 1,
            u"Discogs returned data that could not be read (" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case starts the request count at zero and keeps canned replies
        // from leaking into the next case.
        RemoteHarness h;
        if (c.releaseReply)
            h.server.addReply(s(u"/releases/") + QString::number(c.id), *c.releaseReply);
        if (c.masterReply)
            h.server.addReply(s(u"/masters/3001"), *c.masterReply);
        const auto result = h.run<MusicMetadata>([&](auto done) { client(h).musicMetadata(c.id, {}, done); });
        EXPECT_EQ(h.server.requestCount(), c.requests);
        if (!c.message) {
            ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
            // Both successful cases lack a usable master year, so the year must be absent and not
            // 0.
            EXPECT_EQ(result.value().originalYear(), std::nullopt);
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().message().startsWith(s(*c.message))) << result.error().message().toStdString();
    }
}

TEST(DiscogsRelease, Durations)
{
    // Text is read as minutes and seconds: "3:05" gives 3 * 60 + 5 = 185, and "999:59" gives
    // 59999, the longest accepted here. Seconds of 60, minutes of 1000, a lone number and three
    // numeric parts give no duration, while "0:00" is a real duration of zero. Empty or
    // non-numeric parts are passed over as long as two numbers remain, so ":3:05:" and "3:x:05"
    // both give 185.
    const struct {
        const char16_t *text;
        std::optional<qint64> seconds;
    } cases[] = {
        { u"3:05", 185 },
        { u"61:00", 3660 },
        { u"0:00", 0 },
        { u"999:59", 59999 },
        { u"3:60", std::nullopt },
        { u"1000:00", std::nullopt },
        { u"1:02:03", std::nullopt },
        { u"", std::nullopt },
        { u"3", std::nullopt },
        { u":3:05:", 185 },
        { u"3:x:05", 185 },
        { u"-1:05", std::nullopt },
    };
    for (const auto &c : cases)
        EXPECT_EQ(DiscogsReleaseParser::durationSeconds(s(c.text)), c.seconds)
            << QString::fromUtf16(c.text).toStdString();
}

TEST(DiscogsRelease, DiscsFromPositions)
{
    // A disc number counts only when a positive whole number stands before the hyphen and
    // something follows it. "CD2-1", "0-5" and "3-" therefore all fall back to disc 1. The value
    // is not capped here: "1001-1" gives 1001, and it is the full lookup that rejects it.
    const struct {
        const char16_t *position;
        qint64 disc;
    } cases[] = {
        { u"2-3", 2 },
        { u"A1", 1 },
        { u"1-1", 1 },
        { u"0-5", 1 },
        { u"CD2-1", 1 },
        { u"", 1 },
        { u"1001-1", 1001 },
        { u"3-", 1 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(DiscogsReleaseParser::discNumber(s(c.position)), c.disc)
            << QString::fromUtf16(c.position).toStdString();
}

TEST(DiscogsRelease, VinylSizesAndSpeeds)
{
    // Each string is the inside of a JSON array, so \" is an escaped inch mark within a
    // description. When several match, 12 inch wins over 7 inch, and 33 1/3 wins over 45. Both
    // spellings of 33 1/3 are recognised, but otherwise the text must match exactly: "45 rpm" in
    // lower case or " 45 RPM" with a leading space sets nothing.
    const struct {
        const char *descriptions;
        std::optional<VinylSize> size;
        std::optional<VinylSpeed> speed;
    } cases[] = {
        { R"("LP", "12\"", "33 ⅓ RPM")", VinylSize::twelve, VinylSpeed::thirtyThree },
        { R"("7\"", "12\"")", VinylSize::twelve, std::nullopt },
        { R"("10\"", "78 RPM")", VinylSize::ten, VinylSpeed::seventyEight },
        { R"("7\"", "45 RPM", "33 1/3 RPM")", VinylSize::seven, VinylSpeed::thirtyThree },
        { R"("12 Inch", "45 rpm", " 45 RPM")", std::nullopt, std::nullopt },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.descriptions);
        const QByteArray body = QByteArray(R"({"id": 1, "formats": [{"descriptions": [)") + c.descriptions + "]}]}";
        // The ID passed in must equal the one in the body, or the parser would report an invalid
        // response before any format could be checked.
        const auto result = DiscogsReleaseParser::releaseMusic(body, 1, Timestamp());
        ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
        EXPECT_EQ(result.value().metadata.vinylSize(), c.size);
        EXPECT_EQ(result.value().metadata.vinylSpeed(), c.speed);
    }
}

TEST(DiscogsRelease, SubTracksBelowEightLevelsAreDropped)
{
    QByteArray nested = R"({"title": "level 9"})";
    // Wraps from the inside out: level 9 is the core and level 0 ends up outermost, giving ten
    // nested levels in all.
    for (int level = 8; level >= 0; --level)
        nested = "{\"title\": \"level " + QByteArray::number(level) + "\", \"sub_tracks\": [" + nested + "]}";
    const auto result
        = DiscogsReleaseParser::releaseMusic("{\"id\": 1, \"tracklist\": [" + nested + "]}", 1, Timestamp());
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
    QStringList titles;
    for (const RecordTrack &line : result.value().metadata.tracks())
        titles.append(line.title);
    // Levels 0 to 7 remain, each parent ahead of its child, so the last title is "level 7". Levels
    // 8 and 9 are dropped without failing the parse.
    EXPECT_EQ(titles.size(), 8);
    EXPECT_EQ(titles.last(), s(u"level 7"));
}

TEST(DiscogsRelease, ADiscBeyondTheLimitFailsTheWholeCall)
{
    RemoteHarness h;
    // The position yields disc 1001, one of the values the disc parser hands back unchanged. The
    // lookup must then fail as a whole instead of dropping the track or moving it to disc 1.
    h.server.addReply(
        s(u"/releases/5"), CannedReply::json(R"({"id": 5, "tracklist": [{"position": "1001-1", "title": "x"}]})"));
    const auto result = h.run<MusicMetadata>([&](auto done) { client(h).musicMetadata(5, {}, done); });
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(
        result.error().message().startsWith(s(u"Discogs returned data beyond the limits the library can store (")))
        << result.error().message().toStdString();
}

TEST(DiscogsRelease, PressingReferenceKeepsTheMatrixIdentifiers)
{
    RemoteHarness h;
    h.server.addReply(s(u"/releases/4001"), CannedReply::jsonFile(h.dataFile(s(u"discogs/release_pressing.json"))));
    // Without a token the request is still sent, just without the Authorization header. This
    // differs from the marketplace lookup, which sends nothing in that case.
    const auto result
        = h.run<PressingReference>([&](auto done) { client(h, std::nullopt).pressingReference(4001, {}, done); });
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
    EXPECT_FALSE(h.server.requests().first().hasHeader("Authorization"));
    EXPECT_EQ(h.transport.requests.first().timeout, 25s);

    const PressingReference &reference = result.value();
    EXPECT_EQ(reference.id, 4001);
    EXPECT_EQ(reference.title, s(u"Example Album"));
    EXPECT_EQ(reference.country, s(u"UK"));
    EXPECT_EQ(reference.year, 1975);
    // Matrix values are kept as they were given: the trailing space in "EX-1-A1 " survives, and
    // the repeated "EX-1-B1" is not merged, since its two entries differ in description. A missing
    // description compares equal to an empty string.
    EXPECT_EQ(reference.identifiers,
        (QList<PressingIdentifier> {
            { s(u"EX-1-A1 "), s(u"Side A") }, { s(u"EX-1-B1"), QString() }, { s(u"EX-1-B1"), s(u"Etched") } }));
    EXPECT_EQ(reference.checkedAt, Timestamp::now(h.clock));

    // These bodies go straight to the parser and cause no requests. Country, year and identifiers
    // may be missing, and year 0 is read as unknown, but a title is required. An identifier
    // without a value fails the whole parse instead of being skipped, and the error names its
    // place in the list, "identifiers[0]".
    const struct {
        const char *name;
        QByteArray body;
        qint64 id;
        std::optional<const char16_t *> message;
        std::optional<qint64> year;
        QString country;
    } cases[] = {
        { "bare", R"({"id": 7, "title": "T"})", 7, std::nullopt, std::nullopt, QString() },
        { "year 0", R"({"id": 7, "title": "T", "year": 0, "country": "DE", "identifiers": []})", 7, std::nullopt,
            std::nullopt, s(u"DE") },
        { "another release", R"({"id": 8, "title": "T"})", 7, u"Discogs returned an invalid response.", std::nullopt,
            {} },
        { "no title", R"({"id": 7})", 7, u"Discogs returned data that could not be read (", std::nullopt, {} },
        { "identifier without value", R"({"id": 7, "title": "T", "identifiers": [{"type": "Matrix / Runout"}]})", 7,
            u"Discogs returned data that could not be read (identifiers[0]", std::nullopt, {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = DiscogsReleaseParser::pressingReference(c.body, c.id, Timestamp());
        if (!c.message) {
            ASSERT_TRUE(parsed.ok()) << parsed.error().message().toStdString();
            EXPECT_EQ(parsed.value().year, c.year);
            // QString treats null and empty as equal, so this check accepts either form for a
            // missing country.
            EXPECT_EQ(parsed.value().country, c.country);
            EXPECT_TRUE(parsed.value().identifiers.isEmpty());
            continue;
        }
        ASSERT_FALSE(parsed.ok());
        EXPECT_TRUE(parsed.error().message().startsWith(s(*c.message))) << parsed.error().message().toStdString();
    }

    const auto zero = h.run<PressingReference>([&](auto done) { client(h).pressingReference(0, {}, done); });
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().message(), s(u"Discogs release ID returned an invalid response."));
    // The one request is the lookup of release 4001 at the start of the test; ID 0 is refused
    // before anything is sent.
    EXPECT_EQ(h.server.requestCount(), 1);
}

TEST(DiscogsRelease, ATokenWithControlCharactersNeverBecomesAHeader)
{
    // Covers a carriage return with line feed, a lone line feed, and U+0085, a control character
    // outside ASCII. Written out unchanged, the first token would begin a second header line,
    // which is why X-Injected is checked as well.
    for (const QString &token : { s(u"abc\r\nX-Injected: 1"), s(u"abc\ndef"), s(u"ab\u0085cd") }) {
        RemoteHarness h;
        h.server.addReply(
            s(u"/releases/4001"), CannedReply::jsonFile(h.dataFile(s(u"discogs/release_pressing.json"))));
        const auto result
            = h.run<PressingReference>([&](auto done) { client(h, token).pressingReference(4001, {}, done); });
        // A token that can't be used does not stop the lookup; the request goes out as if no token
        // had been set.
        ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
        const RecordedRequest request = h.server.requests().first();
        EXPECT_FALSE(request.hasHeader("Authorization"));
        EXPECT_FALSE(request.hasHeader("X-Injected"));
    }
}
