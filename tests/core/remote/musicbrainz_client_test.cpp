/*
 * Runs the MusicBrainz client against a local fixture server and checks both the requests it sends
 * and the candidates or error messages it hands back. The client tests queue a reply on the
 * harness's server first, start the call through h.run() and then read the result together with
 * the recorded requests. Request times are recorded as well, which lets the tests check the
 * spacing between requests and the waits between retries. The last test calls the search parser
 * directly and needs no server.
 */
#include "core/base/product.h"
#include "core/remote/musicbrainz_client.h"
#include "core/remote/musicbrainz_search_parser.h"
#include "remote_harness.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace std::chrono_literals;

namespace {

using Candidates = QList<LookupCandidate>;
using Items = QList<QPair<QString, QString>>;

// Reads up to the terminating zero, so the case tables below can hold plain u"" literals and
// convert them where they are used.
QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// Builds a new client on each call. The limiter comes from the harness, so requests from
// successive clients in one test are still spaced against each other.
MusicBrainzClient client(RemoteHarness &h)
{
    return MusicBrainzClient(h.transport, Product::userAgent(), h.musicBrainzLimiter, h.endpoints);
}

// Uses EXPECT only, so a mismatch is reported and the calling test carries on with its own checks.
void expectServiceHeaders(const RecordedRequest &request)
{
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"), Product::userAgent().toUtf8());
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
    EXPECT_FALSE(request.hasHeader("Authorization"));
}

// The test compares whole candidates, so a field that is not set here must still have its default
// value after parsing.
LookupCandidate expectedFirst()
{
    LookupCandidate c;
    c.id = s(u"musicbrainz:5a1d2c3b-0000-4000-8000-000000000001");
    c.source = LookupSource::musicBrainz;
    c.score = 100;
    c.barcode = s(u"5012345678900");
    c.title = s(u"Example Album");
    c.artist = s(u"The Example Band");
    c.artistSortName = s(u"Example Band, The");
    c.format = MediaFormat::cd;
    c.label = s(u"Example Records");
    c.catalogNumber = s(u"A1, A2");
    c.country = s(u"GB");
    c.releaseYear = 1998;
    c.musicBrainzReleaseID = s(u"5a1d2c3b-0000-4000-8000-000000000001");
    c.sourceURL = QUrl(s(u"https://musicbrainz.org/release/5a1d2c3b-0000-4000-8000-000000000001"));
    c.coverArtURL = QUrl(s(u"https://coverartarchive.org/release/5a1d2c3b-0000-4000-8000-000000000001/front-250"));
    c.value.currency = s(u"EUR");
    c.editionDescription = s(u"first pressing");
    return c;
}

} // namespace

TEST(MusicBrainzClient, BarcodeSearchSendsOneRequestAndReadsEveryRelease)
{
    RemoteHarness h;
    h.server.addReply(s(u"/ws/2/release"), CannedReply::jsonFile(h.dataFile(s(u"musicbrainz/release_search.json"))));

    // The client is a temporary that is gone when this lambda returns, while the answer comes
    // later through the event loop. A search must therefore not depend on the client object once
    // the call has returned.
    const auto result = h.run<Candidates>([&](auto done) { client(h).search(s(u"5012345678900"), 10, {}, done); });
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();

    ASSERT_EQ(h.server.requestCount(), 1);
    const RecordedRequest request = h.server.requests().first();
    expectServiceHeaders(request);
    EXPECT_EQ(request.path, s(u"/ws/2/release"));
    // Comparing the list fixes the order of the items as well as their values. Without a page
    // argument the search starts at offset 0.
    EXPECT_EQ(request.queryItems,
        (Items { { s(u"query"), s(u"barcode:5012345678900") }, { s(u"fmt"), s(u"json") }, { s(u"limit"), s(u"10") },
            { s(u"offset"), s(u"0") } }));
    // The timeout is not part of the HTTP request, so it is read from the transport's record and
    // not from the server's.
    EXPECT_EQ(h.transport.requests.first().timeout, 12s);

    const Candidates &candidates = result.value();
    ASSERT_EQ(candidates.size(), 3);
    EXPECT_EQ(candidates[0], expectedFirst());

    const LookupCandidate &duets = candidates[1];
    EXPECT_EQ(duets.score, 0);
    EXPECT_EQ(duets.barcode, QString()) << "an empty barcode key is kept";
    EXPECT_EQ(duets.artist, s(u"Anna, Ben Example"));
    // A joined sort name needs every credit to have one; otherwise the field stays unset instead
    // of holding part of the names.
    EXPECT_EQ(duets.artistSortName, std::nullopt) << "one credit has no sort name";
    EXPECT_EQ(duets.format, MediaFormat::other);
    EXPECT_EQ(duets.label, QString());
    // The year is taken as written: 98 is not widened to 1998.
    EXPECT_EQ(duets.releaseYear, 98);
    EXPECT_EQ(duets.editionDescription, QString());

    const LookupCandidate &together = candidates[2];
    EXPECT_EQ(together.score, 87);
    EXPECT_EQ(together.barcode, s(u"5012345678900"));
    EXPECT_EQ(together.artist, s(u"Cara feat. DanEve"));
    EXPECT_EQ(together.artistSortName, s(u"Cara feat. DanEve"));
    EXPECT_EQ(together.releaseYear, std::nullopt);
    EXPECT_EQ(together.label, s(u"Two Records"));
    EXPECT_EQ(together.catalogNumber, s(u"T-1"));
    EXPECT_EQ(together.format, MediaFormat::vinyl);
}

TEST(MusicBrainzClient, TermSearchPagesAndEmptyTerms)
{
    RemoteHarness h;
    h.server.addReply(s(u"/ws/2/release"), CannedReply::json(R"({"releases":[]})"));
    const ReleaseSearch terms(s(u"AC/DC"), QString(), QString(), QString(), MediaFormat::cd);
    // The offset is (page - 1) times the page size: limit 50 on page 3 gives 100. Pages 0 and -4
    // count as the first page. Page 5000 with limit 20 gives 19980, which is 999 * 20, so pages
    // stop at 1000. Limit 500 is sent unchanged, yet page 2 starts at 100, not at 500.
    const struct {
        int limit;
        int page;
        const char16_t *limitItem;
        const char16_t *offset;
    } cases[] = {
        { 50, 3, u"50", u"100" },
        { 50, 0, u"50", u"0" },
        { 50, -4, u"50", u"0" },
        { 20, 5000, u"20", u"19980" },
        { 500, 2, u"500", u"100" },
    };
    for (const auto &c : cases) {
        const auto result = h.run<Candidates>([&](auto done) { client(h).search(terms, c.limit, c.page, {}, done); });
        ASSERT_TRUE(result.ok());
        const RecordedRequest request = h.server.requests().last();
        // Empty terms add no clause, the remaining ones are joined with AND, and the slash in
        // AC/DC is escaped inside the quotes.
        EXPECT_EQ(request.queryItems,
            (Items { { s(u"query"), s(u"artist:\"AC\\/DC\" AND format:\"CD\"") }, { s(u"fmt"), s(u"json") },
                { s(u"limit"), s(c.limitItem) }, { s(u"offset"), s(c.offset) } }));
    }
    const QList<RecordedRequest> sent = h.server.requests();
    // Starts at 1 because each request is compared with the one before it.
    for (qsizetype i = 1; i < sent.size(); ++i)
        EXPECT_GE(*sent[i].at - *sent[i - 1].at, 1000ms) << "MusicBrainz requests start a second apart";

    // A blank artist counts as empty, and the format alone does not make a search. The call
    // succeeds with no candidates and sends nothing, so the request count stays at the five from
    // the table.
    const auto empty = h.run<Candidates>([&](auto done) {
        client(h).search(ReleaseSearch(s(u" "), QString(), QString(), QString(), MediaFormat::vinyl), 50, 1, {}, done);
    });
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().isEmpty());
    EXPECT_EQ(h.server.requestCount(), qsizetype(std::size(cases)));
}

TEST(MusicBrainzClient, SearchRetriesUnavailableAnswers)
{
    RemoteHarness h;
    // One queued reply is enough, since the server keeps serving the last one to every retry.
    h.server.addReply(s(u"/ws/2/release"), CannedReply::withStatus(503));
    const auto result = h.run<Candidates>([&](auto done) { client(h).search(s(u"123"), 10, {}, done); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), s(u"MusicBrainz is temporarily unavailable. Try again later."));
    QList<std::chrono::milliseconds> times;
    for (const RecordedRequest &request : h.server.requests())
        times.append(*request.at);
    // Three attempts in all: the first at once, the second after 2 s and the third 4 s later, at 6
    // s. Only then is the error reported.
    EXPECT_EQ(times, (QList<std::chrono::milliseconds> { 0ms, 2000ms, 6000ms }));
}

TEST(MusicBrainzClient, BadRepliesFailWithAClearError)
{
    // Each message is a prefix, because the text goes on with details. For a wrong shape these
    // name the place: a missing title points at releases[0], a score of the wrong type at
    // releases[0].score.
    const struct {
        const char *name;
        CannedReply reply;
        const char16_t *message;
    } cases[] = {
        { "not JSON", CannedReply::json("<html><body>Proxy error</body></html>"),
            u"MusicBrainz returned data that could not be read (" },
        { "no releases", CannedReply::json(R"({"created":"x","count":0})"),
            u"MusicBrainz returned data that could not be read (" },
        { "release without title", CannedReply::json(R"({"releases":[{"id":"a"}]})"),
            u"MusicBrainz returned data that could not be read (releases[0]" },
        { "score as text", CannedReply::json(R"({"releases":[{"id":"a","title":"t","score":"100"}]})"),
            u"MusicBrainz returned data that could not be read (releases[0].score" },
        { "far too large", CannedReply::json(QByteArray(64 * 1024, ' ') + R"({"releases":[]})"),
            u"MusicBrainz returned an invalid response." },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RemoteHarness h;
        // The last case puts 64 KiB of spaces before valid JSON. It would parse if it got through,
        // so its failure must come from this 32 KiB limit; the other bodies are far below it.
        h.network.setBodyLimit(32 * 1024);
        h.server.addReply(s(u"/ws/2/release"), c.reply);
        const auto result = h.run<Candidates>([&](auto done) { client(h).search(s(u"123"), 10, {}, done); });
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().message().startsWith(s(c.message))) << result.error().message().toStdString();
    }

    RemoteHarness h;
    CannedReply cut = CannedReply::jsonFile(h.dataFile(s(u"musicbrainz/release_search.json")));
    // The connection closes after 200 body bytes on every attempt, because the same reply is
    // served again. The first try and two retries make the three requests counted below.
    cut.closeAfterBodyBytes = 200;
    h.server.addReply(s(u"/ws/2/release"), cut);
    const auto result = h.run<Candidates>([&](auto done) { client(h).search(s(u"123"), 10, {}, done); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), s(u"MusicBrainz could not be reached because this computer appears to be offline."));
    EXPECT_EQ(h.server.requestCount(), 3) << "a lost connection is retried like a time-out";
}

TEST(MusicBrainzClient, DiscLookupKeepsReleasesWithIdsAsCds)
{
    RemoteHarness h;
    const QString discID = s(u"xUp1F2NkfP8s8jaeFn_Av3jNEI4-");
    h.server.addReply(
        s(u"/ws/2/discid/") + discID, CannedReply::jsonFile(h.dataFile(s(u"musicbrainz/discid_lookup.json"))));

    const auto found = h.run<Candidates>([&](auto done) { client(h).lookup(discID, {}, done); });
    ASSERT_TRUE(found.ok()) << found.error().message().toStdString();
    const RecordedRequest request = h.server.requests().first();
    expectServiceHeaders(request);
    // The raw query is compared because a decoded item could not tell a literal plus from %2B.
    EXPECT_EQ(request.rawQuery, "fmt=json&inc=artists+labels&cdstubs=no");
    EXPECT_EQ(h.transport.requests.first().timeout, 15s);
    ASSERT_EQ(found.value().size(), 1);
    EXPECT_EQ(found.value().first().musicBrainzReleaseID, s(u"5A1D2C3B-0000-4000-8000-000000000004"));
    EXPECT_EQ(found.value().first().format, MediaFormat::cd);
    EXPECT_EQ(found.value().first().barcode, s(u"0602537000000"));

    // No reply is queued for this path, so the fixture server answers 404. The client turns that
    // into an empty success and does not retry, which leaves the count at 2.
    const auto unknown
        = h.run<Candidates>([&](auto done) { client(h).lookup(s(u"unknownDisc0000000000000000-"), {}, done); });
    ASSERT_TRUE(unknown.ok()) << "404 means no release is known";
    EXPECT_TRUE(unknown.value().isEmpty());
    EXPECT_EQ(h.server.requestCount(), 2);
}

TEST(MusicBrainzSearchParser, ReleaseYears)
{
    // The year part has to be a number as a whole: "199?" gives no year instead of 199, whereas
    // "+199" passes because a leading plus is accepted. A missing date and an empty one both give
    // no year.
    const struct {
        std::optional<QString> date;
        std::optional<qint64> year;
    } cases[] = {
        { s(u"1998-05-12"), 1998 },
        { s(u"1998"), 1998 },
        { s(u"98"), 98 },
        { s(u"199?"), std::nullopt },
        { std::nullopt, std::nullopt },
        { QString(), std::nullopt },
        { s(u"+199"), 199 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(MusicBrainzSearchParser::releaseYear(c.date), c.year) << c.date.value_or(s(u"<none>")).toStdString();
}
