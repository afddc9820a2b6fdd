/*
 * Runs Discogs release searches against a scripted server and then tests the parsing helpers
 * behind them. A client test queues replies by path on a RemoteHarness, starts a search through
 * h.run and compares the recorded requests and the returned candidates. The path under test is one
 * search request, a split of each result's title into artist and title, and a further request by
 * release id where the artist text hides the real credit. The parser and credit tests are tables
 * that need no server. Replies must be queued before the search starts, and recorded requests add
 * up within one harness.
 */
#include "core/base/product.h"
#include "core/remote/discogs_artist_credit.h"
#include "core/remote/discogs_client.h"
#include "core/remote/discogs_search_parser.h"
#include "core/remote/discogs_token_provider.h"
#include "remote_harness.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace std::chrono_literals;

namespace {

using Candidates = QList<LookupCandidate>;
using Items = QList<QPair<QString, QString>>;

// Reads up to the terminating null, which lets the tables below hold plain char16_t pointers and
// convert them at the point of use.
QString s(const char16_t *text)
{
    return QString::fromUtf16(text);
}

// Gives the same answer at each call, with nullopt standing for no stored token, so a test picks
// the authorization state without any token storage.
class FixedToken final : public DiscogsTokenProvider {
public:
    explicit FixedToken(std::optional<QString> token)
        : m_token(std::move(token))
    { }
    std::optional<QString> discogsToken() const override { return m_token; }

private:
    std::optional<QString> m_token;
};

// Builds a new client per call on the harness's own transport and limiter. In the tests it is a
// temporary that is gone once the search statement ends, so a search still under way cannot rely
// on the client object.
DiscogsClient client(RemoteHarness &h, std::optional<QString> token = s(u"abc123"))
{
    return DiscogsClient(
        h.transport, Product::userAgent(), FixedToken(std::move(token)), h.discogsLimiter, h.endpoints);
}

} // namespace

TEST(DiscogsClient, BarcodeSearchReadsResultsAndLooksUpHiddenCredits)
{
    RemoteHarness h;
    h.server.addReply(s(u"/database/search"), CannedReply::jsonFile(h.dataFile(s(u"discogs/search_barcode.json"))));
    h.server.addReply(s(u"/releases/1002"), CannedReply::jsonFile(h.dataFile(s(u"discogs/release_credits_1002.json"))));
    h.server.addReply(s(u"/releases/1003"), CannedReply::jsonFile(h.dataFile(s(u"discogs/release_credits_1003.json"))));
    // This fails the third lookup while the fifth result, Other*, still hides a credit. Only that
    // leftover makes the request count below show that lookups stopped.
    h.server.addReply(s(u"/releases/1004"), CannedReply::withStatus(500));

    // The space and newline around the token are deliberate: the header check below expects the
    // bare abc123, as a line break has no place in a header value.
    const auto result = h.run<Candidates>(
        [&](auto done) { client(h, s(u" abc123\n")).search(s(u"5012345678900"), 10, s(u"USD"), {}, done); });
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();

    const QList<RecordedRequest> requests = h.server.requests();
    ASSERT_EQ(requests.size(), 4) << "after a failed credit lookup no more are made";
    EXPECT_EQ(requests[0].path, s(u"/database/search"));
    // Lists compare element by element, so this fixes the order of the query items as well as
    // their values.
    EXPECT_EQ(requests[0].queryItems,
        (Items {
            { s(u"type"), s(u"release") }, { s(u"per_page"), s(u"10") }, { s(u"barcode"), s(u"5012345678900") } }));
    EXPECT_EQ(requests[1].path, s(u"/releases/1002"));
    EXPECT_EQ(requests[2].path, s(u"/releases/1003"));
    EXPECT_EQ(requests[3].path, s(u"/releases/1004"));
    for (qsizetype i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].header("User-Agent"), Product::userAgent().toUtf8());
        EXPECT_EQ(requests[i].header("Authorization"), QByteArray("Discogs token=abc123"));
        EXPECT_FALSE(requests[i].hasHeader("Accept"));
        // Starts are expected at 0, 2.5, 5 and 7.5 s: the search and its credit lookups draw on
        // one limiter.
        EXPECT_EQ(requests[i].at, i * 2500ms) << "Discogs requests start 2.5 s apart";
    }
    // The search gets a shorter timeout than the credit lookups that follow it.
    EXPECT_EQ(h.transport.requests[0].timeout, 12s);
    EXPECT_EQ(h.transport.requests[1].timeout, 25s);

    const Candidates &c = result.value();
    ASSERT_EQ(c.size(), 5);
    EXPECT_EQ(c[0].id, s(u"discogs:1001"));
    EXPECT_EQ(c[0].source, LookupSource::discogs);
    EXPECT_EQ(c[0].barcode, s(u"5012345678900"));
    EXPECT_EQ(c[0].artist, s(u"The Example Band"));
    EXPECT_EQ(c[0].title, s(u"\"Example Album\" - Deluxe"));
    EXPECT_EQ(c[0].format, MediaFormat::vinyl);
    EXPECT_EQ(c[0].label, s(u"Example Records, Example Records"));
    EXPECT_EQ(c[0].catalogNumber, s(u"EX 1"));
    EXPECT_EQ(c[0].country, s(u"UK"));
    EXPECT_EQ(c[0].releaseYear, 1998);
    EXPECT_EQ(c[0].discogsReleaseID, 1001);
    EXPECT_EQ(c[0].sourceURL, QUrl(s(u"https://www.discogs.com/release/1001-The-Example-Band-Example-Album")));
    EXPECT_EQ(c[0].coverArtURL, QUrl(s(u"https://i.discogs.com/example/1001.jpeg")));
    // The currency is the one handed to the search, although no price comes with it.
    EXPECT_EQ(c[0].value.currency, s(u"USD"));
    EXPECT_FALSE(c[0].value.low.has_value());
    EXPECT_EQ(c[0].artistSortName, std::nullopt);

    EXPECT_EQ(c[1].artist, s(u"Example")) << "the numeric suffix of the credited name goes";
    EXPECT_EQ(c[1].title, s(u"Second"));
    EXPECT_EQ(c[1].releaseYear, 2001);
    EXPECT_EQ(c[1].format, MediaFormat::cd);
    EXPECT_EQ(c[1].label, QString());
    EXPECT_EQ(c[1].coverArtURL, std::nullopt) << "an image elsewhere is dropped";

    // Both numbers stay for different reasons, which the DisplayNames table shows: (3) can only
    // survive as part of a name variation, and (02) does not count as a suffix because of its
    // leading zero.
    EXPECT_EQ(c[2].artist, s(u"First, Secundo (3) with Third (02)"));
    // Without a separator the whole text serves as artist too, and its star is what triggered the
    // lookup of release 1003.
    EXPECT_EQ(c[2].title, s(u"Nameless*")) << "no separator: the whole title";
    EXPECT_EQ(c[2].releaseYear, std::nullopt);
    EXPECT_EQ(c[2].sourceURL, std::nullopt);
    EXPECT_EQ(c[2].coverArtURL, std::nullopt);

    EXPECT_EQ(c[3].artist, s(u"Variant*")) << "the failed lookup leaves the artist part";
    EXPECT_EQ(c[3].releaseYear, std::nullopt);
    EXPECT_EQ(c[4].artist, s(u"Other*"));
    EXPECT_EQ(c[4].releaseYear, 2005);
    EXPECT_EQ(c[4].sourceURL, std::nullopt) << "a link that leaves the site is dropped";
}

TEST(DiscogsClient, TermSearchAndCreditLookupsThatSayNothing)
{
    RemoteHarness h;
    // Each result takes another way: 11 has no reply queued, 12 gets a reply about release 99, 13
    // gets a proper credit, 0 is no id to ask for, and the (1) of 14 is no lookup trigger.
    h.server.addReply(s(u"/database/search"), CannedReply::json(R"json({"results":[
        {"id": 11, "title": "A* - X"},
        {"id": 12, "title": "B* - Y"},
        {"id": 13, "title": "C (2) - Z"},
        {"id": 0, "title": "D* - W"},
        {"id": 14, "title": "E (1) - V"}]})json"));
    // The id differs from the one asked for, so the credit has to be ignored; otherwise B* would
    // turn into Wrong.
    h.server.addReply(s(u"/releases/12"), CannedReply::json(R"({"id": 99, "artists": [{"name": "Wrong"}]})"));
    // The json delimiter is required here: the name ends in a parenthesis followed by a quote,
    // which would close a plain raw string early.
    h.server.addReply(s(u"/releases/13"), CannedReply::json(R"json({"id": 13, "artists": [{"name": "C (2)"}]})json"));
    const ReleaseSearch terms(s(u"Miles Davis"), s(u"Kind of Blue"), QString(), QString(), MediaFormat::vinyl);

    const auto result = h.run<Candidates>([&](auto done) { client(h, std::nullopt).search(terms, 50, 0, {}, done); });
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
    const QList<RecordedRequest> requests = h.server.requests();
    // Page 0 was asked for and page 1 goes out. The two empty search fields add no query item.
    EXPECT_EQ(requests[0].queryItems,
        (Items { { s(u"type"), s(u"release") }, { s(u"per_page"), s(u"50") }, { s(u"page"), s(u"1") },
            { s(u"artist"), s(u"Miles Davis") }, { s(u"release_title"), s(u"Kind of Blue") },
            { s(u"format"), s(u"Vinyl") } }));
    QStringList paths;
    for (const RecordedRequest &request : requests) {
        paths.append(request.path);
        EXPECT_FALSE(request.hasHeader("Authorization")) << "no token, no header";
    }
    EXPECT_EQ(
        paths, (QStringList { s(u"/database/search"), s(u"/releases/11"), s(u"/releases/12"), s(u"/releases/13") }))
        << "a 404 and a reply about another release keep lookups going; id 0 and (1) need none";
    QStringList artists;
    for (const LookupCandidate &candidate : result.value()) {
        artists.append(candidate.artist);
        EXPECT_EQ(candidate.barcode, QString());
        EXPECT_EQ(candidate.value.currency, s(u"EUR"));
    }
    // Only C changed, losing its (2) through the lookup. The others keep the artist part of their
    // title.
    EXPECT_EQ(artists, (QStringList { s(u"A*"), s(u"B*"), s(u"C"), s(u"D*"), s(u"E (1)") }));

    // The harness goes on recording, so the count so far is the index of the next search request.
    // The one queued search reply serves this second run as well.
    const qsizetype searched = h.server.requestCount();
    const auto page = h.run<Candidates>([&](auto done) { client(h).search(terms, 50, 5000, {}, done); });
    ASSERT_TRUE(page.ok());
    // 5000 is cut to 1000, the upper counterpart of page 0 becoming 1.
    EXPECT_EQ(h.server.requests().at(searched).queryValue(s(u"page")), s(u"1000"));
    // A format alone is not enough to search by: the call succeeds with an empty list and sends
    // nothing.
    const qsizetype before = h.server.requestCount();
    const auto empty = h.run<Candidates>(
        [&](auto done) { client(h).search(ReleaseSearch({}, {}, {}, {}, MediaFormat::cd), 50, 1, {}, done); });
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().isEmpty());
    EXPECT_EQ(h.server.requestCount(), before);
}

TEST(DiscogsClient, CreditLookupsStayWithinTheLimit)
{
    // A reply far longer than asked for, every result naming a hidden credit
    // whose release is unknown (404), which keeps lookups allowed.
    QByteArray body = "{\"results\":[";
    constexpr int resultCount = 20000;
    for (int id = 1; id <= resultCount; ++id) {
        // The comma goes in front of every item but the first, because JSON allows none after the
        // last.
        if (id > 1)
            body += ',';
        body += "{\"id\":" + QByteArray::number(id) + ",\"title\":\"Artist* - Title\"}";
    }
    body += "]}";
    RemoteHarness h;
    h.server.addReply(s(u"/database/search"), CannedReply::json(body));

    const auto result
        = h.run<Candidates>([&](auto done) { client(h).search(s(u"5012345678900"), 10, s(u"EUR"), {}, done); });
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
    const QList<RecordedRequest> requests = h.server.requests();
    ASSERT_EQ(requests.size(), 1 + 10) << "one search and at most `limit` credit lookups";
    // Request 0 is the search, and ids count from 1 in result order, so request i must ask for
    // release i.
    for (qsizetype i = 1; i < requests.size(); ++i)
        EXPECT_EQ(requests[i].path, s(u"/releases/") + QString::number(i));
    ASSERT_EQ(result.value().size(), resultCount) << "every result still becomes a candidate";
    // The last result lies far beyond the ten lookups, so it keeps the starred artist from its
    // title.
    EXPECT_EQ(result.value().last().artist, s(u"Artist*"));
}

TEST(DiscogsClient, SearchFailuresNeverShowTheToken)
{
    // `message` is only the start of the expected text, since decoding errors go on with parser
    // details. A Retry-After of 2.2 is shown as 3 seconds, rounded up so that the user is not told
    // to come back too early. A single result with a numeric title fails the whole search, and the
    // message names its place.
    const struct {
        const char *name;
        CannedReply reply;
        const char16_t *message;
    } cases[] = {
        { "404", CannedReply::withStatus(404), u"Discogs returned an unexpected response (HTTP 404)." },
        { "429", CannedReply::withStatus(429).header("Retry-After", "2.2"),
            u"Discogs is rate limiting requests. Try again in about 3 seconds." },
        { "no results", CannedReply::json(R"({"pagination":{}})"), u"Discogs returned data that could not be read (" },
        { "numeric title", CannedReply::json(R"({"results":[{"id":1,"title":5}]})"),
            u"Discogs returned data that could not be read (results[0].title" },
        { "not JSON", CannedReply::json("Service Unavailable"), u"Discogs returned data that could not be read (" },
    };
    // A harness per case keeps the request count and the queued reply from carrying over.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RemoteHarness h;
        h.server.addReply(s(u"/database/search"), c.reply);
        const auto result = h.run<Candidates>(
            [&](auto done) { client(h, s(u"s3cr3t-token")).search(s(u"123"), 10, s(u"EUR"), {}, done); });
        ASSERT_FALSE(result.ok());
        EXPECT_TRUE(result.error().message().startsWith(s(c.message))) << result.error().message().toStdString();
        // Looks for a piece of the token, so a message that quotes it only in part fails too.
        EXPECT_FALSE(result.error().message().contains(s(u"s3cr3t")));
        EXPECT_EQ(h.server.requestCount(), 1) << "Discogs requests are never retried";
    }
}

TEST(DiscogsSearchParser, TitlesAndLookupTriggers)
{
    // The split is at the first " - ", so "Artist - Album - Live" keeps "Album - Live" as its
    // title. With nothing after the separator, the title is the whole text. A lookup is due for a
    // star, or for a number of 2 or more in parentheses after a space, even in mid-text as in
    // "Name (10) & Other"; (1), (02) and "Name(2)" do not count.
    const struct {
        const char16_t *title;
        const char16_t *artist;
        const char16_t *rest;
        bool lookup;
    } cases[] = {
        { u"Artist - Album", u"Artist", u"Album", false },
        { u"Artist - Album - Live", u"Artist", u"Album - Live", false },
        { u"Just A Title", u"Just A Title", u"Just A Title", false },
        { u"Artist - ", u"Artist", u"Artist - ", false },
        { u"Name* - X", u"Name*", u"X", true },
        { u"Name (2) - X", u"Name (2)", u"X", true },
        { u"Name (10) & Other - X", u"Name (10) & Other", u"X", true },
        { u"Name (1) - X", u"Name (1)", u"X", false },
        { u"Name (02) - X", u"Name (02)", u"X", false },
        { u"Name(2) - X", u"Name(2)", u"X", false },
    };
    for (const auto &c : cases) {
        const auto parts = DiscogsSearchParser::splitTitle(s(c.title));
        EXPECT_EQ(parts.artist, s(c.artist));
        EXPECT_EQ(parts.title, s(c.rest));
        EXPECT_EQ(DiscogsSearchParser::needsCreditLookup(parts.artist), c.lookup) << parts.artist.toStdString();
    }
}

TEST(DiscogsArtistCredits, DisplayNames)
{
    using Credit = DiscogsArtistCredit;
    // A credit is name, variation and join text. A variation that is not blank wins and is only
    // trimmed, so "The Artist (4)" keeps its number, while a plain name loses a suffix such as (2)
    // or (10). Commas and semicolons attach to the name before them, other joins get a space on
    // both sides, and a missing or empty join becomes " & ". The join of the last credit is
    // dropped, as "Feat." shows. One blank name voids the whole credit instead of leaving a gap.
    const struct {
        QList<Credit> artists;
        std::optional<QString> name;
    } cases[] = {
        { { Credit { s(u"Prince (2)"), s(u""), std::nullopt } }, s(u"Prince") },
        { { Credit { s(u"Prince (2)"), s(u" The Artist (4) "), std::nullopt } }, s(u"The Artist (4)") },
        { { Credit { s(u"A"), std::nullopt, s(u",") }, Credit { s(u"B"), std::nullopt, s(u" and ") },
              Credit { s(u"C"), std::nullopt, s(u"Feat.") } },
            s(u"A, B and C") },
        { { Credit { s(u"A"), std::nullopt, s(u"") }, Credit { s(u"B"), std::nullopt, std::nullopt } }, s(u"A & B") },
        { { Credit { s(u"A"), std::nullopt, s(u" ; ") }, Credit { s(u"B"), std::nullopt, s(u"/") },
              Credit { s(u"C"), std::nullopt, s(u"&") }, Credit { s(u"D"), std::nullopt, std::nullopt } },
            s(u"A; B / C & D") },
        { { Credit { s(u"A"), std::nullopt, std::nullopt }, Credit { s(u"  "), s(u" "), std::nullopt } },
            std::nullopt },
        { {}, std::nullopt },
        { { Credit { s(u"Band (1)"), std::nullopt, std::nullopt } }, s(u"Band (1)") },
        { { Credit { s(u"Band (02)"), std::nullopt, std::nullopt } }, s(u"Band (02)") },
        { { Credit { s(u"Band (10)"), std::nullopt, std::nullopt } }, s(u"Band") },
    };
    for (const auto &c : cases) {
        DiscogsReleaseArtistCredits credits;
        credits.id = 1;
        credits.artists = c.artists;
        EXPECT_EQ(credits.displayName(), c.name);
    }
}

TEST(DiscogsSearchParser, LenientYears)
{
    // `json` is the raw JSON value, quotes included, so text and numbers can both be tried. A plus
    // sign is accepted, a leading space is not, and the range kept is 1 to 9999.
    const struct {
        const char *json;
        std::optional<qint64> year;
    } cases[] = {
        { R"("1998")", 1998 },
        { "1998", 1998 },
        { R"("")", std::nullopt },
        { R"("soon")", std::nullopt },
        { R"(" 1998")", std::nullopt },
        { R"("+1998")", 1998 },
        { "null", std::nullopt },
        { "19.5", std::nullopt },
        { "[1998]", std::nullopt },
        // Years no calendar holds read as none, so no later step subtracts them.
        { "9223372036854775807", std::nullopt },
        { R"("-9223372036854775808")", std::nullopt },
        { "0", std::nullopt },
        { "10000", std::nullopt },
        { "9999", 9999 },
        { "1", 1 },
    };
    for (const auto &c : cases) {
        const QByteArray body = QByteArray(R"({"results":[{"id":1,"title":"A - B","year":)") + c.json + "}]}";
        const auto results = DiscogsSearchParser::results(body);
        // An unreadable year costs only the year: the reply still parses and the result stays,
        // unlike a title of the wrong type.
        ASSERT_TRUE(results.ok()) << c.json;
        EXPECT_EQ(results.value().first().year, c.year) << c.json;
    }
}
