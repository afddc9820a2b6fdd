/*
 * Tests how the releases of an artist or label, and the editions of a Discogs master, are fetched
 * page by page from Discogs and MusicBrainz. The request tests drive the clients through h.run and
 * compare raw paths, queries, headers and start times. Most reply tests skip the network and hand
 * a body to EntityDiscographyReplies together with the cursor it should answer. A good page gives
 * entries and `next`, the cursor of the following page, or nullopt at the end. Discogs cursors are
 * page numbers and MusicBrainz cursors are release offsets, so the two are checked by different
 * arithmetic.
 */
#include "core/base/product.h"
#include "core/model/music_entity.h"
#include "core/remote/discogs_client.h"
#include "core/remote/entity_discography_replies.h"
#include "core/remote/musicbrainz_client.h"
#include "remote_harness.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;
using namespace std::chrono_literals;

namespace {

using Page = RemoteResult<EntityDiscographyPage>;

// Has to be a well-formed UUID, since replies with other release ids are refused. It contains
// letters, which the duplicate check further down needs for its upper-case twin.
const QString kMbid = u"0383dadf-2a4e-4d10-a46a-e9e041da8eb3"_s;

// The result of make is dereferenced at once, so an id passed here must be one that make accepts.
MusicEntity discogsArtist(const QString &id = u"123"_s)
{
    return *MusicEntity::make(MusicEntity::Kind::artist, LookupSource::discogs, id, u"The Example Band"_s);
}

MusicEntity discogsLabel()
{
    return *MusicEntity::make(MusicEntity::Kind::label, LookupSource::discogs, u"77"_s, u"Example Records"_s);
}

MusicEntity musicBrainzArtist()
{
    return *MusicEntity::make(MusicEntity::Kind::artist, LookupSource::musicBrainz, kMbid, u"The Example Band"_s);
}

// The number goes into both the candidate id and masterID. Editions can be asked for only with a
// masterID and Discogs as the source; the refusal test takes away one of these at a time.
EntityDiscographyEntry master(qint64 id, const QString &artist = u"The Example Band"_s)
{
    LookupCandidate candidate;
    candidate.id = u"discogs:master:"_s + QString::number(id);
    candidate.source = LookupSource::discogs;
    candidate.artist = artist;
    return EntityDiscographyEntry(candidate, id, QString());
}

// Passes the optional token straight to the client. Each call makes a new client on the harness's
// one Discogs limiter, so spacing between calls can only come from that limiter.
DiscogsClient discogs(RemoteHarness &h, std::optional<QString> token)
{
    return DiscogsClient(h.transport, Product::userAgent(), token, h.discogsLimiter, h.endpoints);
}

// Uses a limiter of its own, because MusicBrainz requests are spaced 1 s apart and Discogs
// requests 2.5 s.
MusicBrainzClient musicBrainz(RemoteHarness &h)
{
    return MusicBrainzClient(h.transport, Product::userAgent(), h.musicBrainzLimiter, h.endpoints);
}

// Can be called on either outcome. A page accepted by mistake reads as "(a page)", which equals no
// expected error text, so the table checks fail with a readable message.
QString failure(const Page &page)
{
    return page.ok() ? u"(a page)"_s : page.error().message();
}

// `service` includes what was being read: "Discogs pagination" gives "Discogs pagination returned
// an invalid response."
QString invalid(const QString &service)
{
    return service + u" returned an invalid response."_s;
}

// A Discogs reply of `items` under "releases" for page `page` of `pages`.
QByteArray discogsReply(qint64 page, qint64 pages, const QByteArray &items, const QByteArray &list = "releases")
{
    // `items` is spliced in as raw JSON, so an empty one makes an empty list and not a missing
    // one, a difference the page checks depend on.
    return "{\"pagination\":{\"page\":" + QByteArray::number(page) + ",\"pages\":" + QByteArray::number(pages)
        + "},\"" + list + "\":[" + items + "]}";
}

// Ids count up from `first` to keep the entries distinct, as a repeated entry can get a page
// refused and would blur a test of the item count. The items carry no type and so read as
// releases, not masters.
QByteArray discogsItems(int count, int first = 1)
{
    QByteArrayList items;
    for (int i = 0; i < count; ++i)
        items.append("{\"id\":" + QByteArray::number(first + i) + ",\"title\":\"T\"}");
    return items.join(',');
}

QByteArray musicBrainzReply(qint64 offset, qint64 count, int releases)
{
    QByteArrayList items;
    // Adding to a twelve-digit base keeps the last UUID group at its full length: i = 3 gives
    // 00000000-0000-4000-8000-100000000003.
    for (int i = 0; i < releases; ++i)
        items.append("{\"id\":\"00000000-0000-4000-8000-" + QByteArray::number(100000000000LL + i) + "\",\"title\":\"T\"}");
    return "{\"release-offset\":" + QByteArray::number(offset) + ",\"release-count\":" + QByteArray::number(count)
        + ",\"releases\":[" + items.join(',') + "]}";
}

} // namespace

TEST(EntityDiscographyRequests, DiscogsPathsQueriesAndHeadersAreExact)
{
    RemoteHarness h;
    // Page 1 of 0 is accepted here: with no releases there are no pages, yet the first page can
    // still be asked for.
    h.server.addReply(u"/artists/123/releases"_s, CannedReply::json(discogsReply(1, 0, "")));
    h.server.addReply(u"/labels/77/releases"_s, CannedReply::json(discogsReply(4, 4, discogsItems(1))));
    h.server.addReply(u"/masters/3001/versions"_s, CannedReply::json(discogsReply(2, 2, discogsItems(1), "versions")));

    // Cursor 0 means the start and goes out as page=1. Other cursors are sent as they are, 4 and 2
    // in the calls below.
    const Page artist = h.run<EntityDiscographyPage>(
        [&](auto done) { discogs(h, u" secret "_s).discography(discogsArtist(), 0, {}, done); });
    ASSERT_TRUE(artist.ok()) << failure(artist).toStdString();
    EXPECT_TRUE(artist.value().entries.isEmpty());
    EXPECT_EQ(artist.value().next, std::nullopt) << "an artist without releases is one empty last page";
    const Page label = h.run<EntityDiscographyPage>(
        [&](auto done) { discogs(h, std::nullopt).discography(discogsLabel(), 4, {}, done); });
    ASSERT_TRUE(label.ok()) << failure(label).toStdString();
    const Page versions
        = h.run<EntityDiscographyPage>([&](auto done) { discogs(h, u"  "_s).editions(master(3001), 2, {}, done); });
    ASSERT_TRUE(versions.ok()) << failure(versions).toStdString();

    const QList<RecordedRequest> requests = h.server.requests();
    ASSERT_EQ(requests.size(), 3);
    EXPECT_EQ(requests[0].rawPath, "/artists/123/releases");
    // The raw query is compared, so order and encoding count as well. Artist and label lists ask
    // for sorting by year; the versions list sends no sort items.
    EXPECT_EQ(requests[0].rawQuery, "per_page=50&page=1&sort=year&sort_order=asc");
    EXPECT_EQ(requests[1].rawPath, "/labels/77/releases");
    EXPECT_EQ(requests[1].rawQuery, "per_page=50&page=4&sort=year&sort_order=asc");
    EXPECT_EQ(requests[2].rawPath, "/masters/3001/versions");
    EXPECT_EQ(requests[2].rawQuery, "per_page=50&page=2");
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Discogs token=secret"));
    EXPECT_FALSE(requests[1].hasHeader("Authorization")) << "no token stored";
    EXPECT_FALSE(requests[2].hasHeader("Authorization")) << "a blank token is none";
    for (qsizetype i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].header("User-Agent"), Product::userAgent().toUtf8());
        // Three separate clients made these requests, so the spacing shows that the limit is held
        // outside the client.
        EXPECT_EQ(requests[i].at, i * 2500ms) << "pages keep the shared Discogs limit";
    }
    EXPECT_EQ(h.transport.requests[0].timeout, 25s);
}

TEST(EntityDiscographyRequests, MusicBrainzQueryKeepsItsOrderAndPlusSigns)
{
    RemoteHarness h;
    // Both replies belong to one path and are served in the order they were queued. Swapped, each
    // would carry the wrong offset and be refused.
    h.server.addReply(u"/ws/2/release"_s, CannedReply::json(musicBrainzReply(100, 120, 20)));
    h.server.addReply(u"/ws/2/release"_s, CannedReply::json(musicBrainzReply(0, 0, 0)));
    const MusicEntity label
        = *MusicEntity::make(MusicEntity::Kind::label, LookupSource::musicBrainz, kMbid, u"Example Records"_s);

    const Page first
        = h.run<EntityDiscographyPage>([&](auto done) { musicBrainz(h).discography(musicBrainzArtist(), 100, {}, done); });
    ASSERT_TRUE(first.ok()) << failure(first).toStdString();
    EXPECT_EQ(first.value().entries.size(), 20);
    // 100 + 20 reaches the count of 120, so nothing follows.
    EXPECT_EQ(first.value().next, std::nullopt);
    const Page second
        = h.run<EntityDiscographyPage>([&](auto done) { musicBrainz(h).discography(label, 0, {}, done); });
    ASSERT_TRUE(second.ok()) << failure(second).toStdString();

    const QList<RecordedRequest> requests = h.server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].rawPath, "/ws/2/release");
    // Compared undecoded, because the plus signs between the inc values must go out as they are
    // and not as %2B.
    EXPECT_EQ(requests[0].rawQuery,
        "artist=" + kMbid.toLatin1() + "&fmt=json&inc=artist-credits+labels+media&limit=50&offset=100");
    EXPECT_EQ(requests[1].rawQuery,
        "label=" + kMbid.toLatin1() + "&fmt=json&inc=artist-credits+labels+media&limit=50&offset=0");
    EXPECT_EQ(requests[0].header("User-Agent"), Product::userAgent().toUtf8());
    EXPECT_FALSE(requests[0].hasHeader("Accept"));
    EXPECT_FALSE(requests[0].hasHeader("Authorization"));
    EXPECT_EQ(requests[1].at, 1000ms) << "pages keep the shared MusicBrainz limit";
}

TEST(EntityDiscographyRequests, RefusedInputsFailWithTheirTextAndSendNothing)
{
    RemoteHarness h;
    // Meant for the last call of this test only, which asks for the highest page allowed.
    h.server.addReply(u"/artists/123/releases"_s, CannedReply::json(discogsReply(100000, 100000, discogsItems(1))));
    // Built with the constructor instead of make, so that an entity of a source neither service
    // handles reaches the clients' own check.
    const MusicEntity manual(MusicEntity::Kind::artist, LookupSource::manual, u"1"_s, u"Someone"_s);
    // Two near misses of a valid master: the first has the right source but no masterID, the
    // second has a masterID but the wrong source.
    EntityDiscographyEntry release = master(10);
    release.masterID.reset();
    EntityDiscographyEntry foreign = master(10);
    foreign.candidate.source = LookupSource::musicBrainz;

    // `start` takes the callback and begins the call. The lambdas capture the harness and entries
    // by reference, so the table must not outlive this test body.
    struct Case {
        const char *name;
        std::function<void(RemoteCallback<EntityDiscographyPage>)> start;
        QString text; // empty: the entity check's own text
    };
    // A cursor out of range and an entity of the other service give the same text, named after the
    // service that was asked. The Discogs cases stand one step past the limit of 100000, for
    // discographies and editions alike.
    const QList<Case> cases = {
        { "discogs cursor past the limit", [&](auto d) { discogs(h, {}).discography(discogsArtist(), 100001, {}, d); },
            invalid(u"Discogs identity"_s) },
        { "negative cursor", [&](auto d) { discogs(h, {}).discography(discogsArtist(), -1, {}, d); },
            invalid(u"Discogs identity"_s) },
        { "musicbrainz entity at discogs", [&](auto d) { discogs(h, {}).discography(musicBrainzArtist(), 0, {}, d); },
            invalid(u"Discogs identity"_s) },
        { "discogs entity at musicbrainz", [&](auto d) { musicBrainz(h).discography(discogsArtist(), 0, {}, d); },
            invalid(u"MusicBrainz identity"_s) },
        { "musicbrainz cursor past the limit",
            [&](auto d) { musicBrainz(h).discography(musicBrainzArtist(), 10000001, {}, d); },
            invalid(u"MusicBrainz identity"_s) },
        { "editions of a release", [&](auto d) { discogs(h, {}).editions(release, 0, {}, d); },
            invalid(u"Discogs master"_s) },
        { "editions of another source", [&](auto d) { discogs(h, {}).editions(foreign, 0, {}, d); },
            invalid(u"Discogs master"_s) },
        { "editions past the limit", [&](auto d) { discogs(h, {}).editions(master(10), 100001, {}, d); },
            invalid(u"Discogs master"_s) },
        { "manual at discogs", [&](auto d) { discogs(h, {}).discography(manual, 0, {}, d); }, {} },
        { "manual at musicbrainz", [&](auto d) { musicBrainz(h).discography(manual, 0, {}, d); }, {} },
    };
    for (const Case &c : cases) {
        const Page page = h.run<EntityDiscographyPage>(c.start);
        ASSERT_FALSE(page.ok()) << c.name;
        // For the manual entities only the kind of error is fixed, not its wording.
        if (!c.text.isEmpty()) {
            EXPECT_EQ(page.error().message(), c.text) << c.name;
        } else {
            EXPECT_EQ(page.error().kind(), RemoteError::Kind::invalidData) << c.name;
        }
    }
    // One harness serves the whole table, so this single count covers all refusals. It has to come
    // before the next call, which does send a request.
    EXPECT_EQ(h.server.requestCount(), 0);

    const Page limit = h.run<EntityDiscographyPage>(
        [&](auto done) { discogs(h, {}).discography(discogsArtist(), 100000, {}, done); });
    EXPECT_TRUE(limit.ok()) << "the last allowed cursor is sent: " << failure(limit).toStdString();
}

TEST(EntityDiscographyReplies, DiscogsItemsMapAsListed)
{
    RemoteHarness h;
    // The 2 is the cursor and must match the page number inside the file. The two texts after it
    // are used where an item names no artist or no label.
    const Page page = EntityDiscographyReplies::discogsPage(
        [] {
            QFile file(RemoteHarness::dataFile(u"discogs/artist_releases_page2.json"_s));
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }(),
        2, u"Fallback Artist"_s, u"Fallback Label"_s, h.endpoints);
    ASSERT_TRUE(page.ok()) << failure(page).toStdString();
    EXPECT_EQ(page.value().next, 3);
    const auto &e = page.value().entries;
    ASSERT_EQ(e.size(), 3);

    // A master has "master:" in its id, a link under /master/ and no discogsReleaseID, so it
    // cannot be taken for the release with the same number.
    EXPECT_EQ(e[0].id(), u"discogs:master:123"_s);
    EXPECT_EQ(e[0].candidate.id, u"discogs:master:123"_s);
    EXPECT_EQ(e[0].masterID, 123);
    EXPECT_EQ(e[0].candidate.discogsReleaseID, std::nullopt);
    EXPECT_EQ(e[0].candidate.sourceURL, QUrl(u"https://www.discogs.com/master/123"_s));
    EXPECT_EQ(e[0].candidate.coverArtURL, QUrl(u"https://img.discogs.example/m123.jpg"_s));
    EXPECT_EQ(e[0].candidate.releaseYear, 1987);
    EXPECT_EQ(e[0].candidate.label, u"Fallback Label"_s);
    EXPECT_EQ(e[0].role, u"Main"_s);

    // A release is the mirror image of the master above: a plain discogs: id, discogsReleaseID set
    // and masterID empty.
    EXPECT_EQ(e[1].id(), u"discogs:456"_s);
    EXPECT_EQ(e[1].masterID, std::nullopt);
    EXPECT_EQ(e[1].candidate.discogsReleaseID, 456);
    EXPECT_EQ(e[1].candidate.sourceURL, QUrl(u"https://www.discogs.com/release/456"_s));
    EXPECT_EQ(e[1].candidate.coverArtURL, std::nullopt) << "an http thumbnail gives no cover";
    EXPECT_EQ(e[1].candidate.releaseYear, 1988) << "year 0 falls back to the release date";
    EXPECT_EQ(e[1].candidate.format, MediaFormat::vinyl);
    EXPECT_EQ(e[1].candidate.catalogNumber, u"EX 001"_s);
    EXPECT_EQ(e[1].candidate.country, u"UK"_s);
    EXPECT_EQ(e[1].candidate.label, u"Example Records"_s);
    EXPECT_EQ(e[1].candidate.title, u"Example Single"_s);
    // These lists carry neither a match score nor a price, so the score is 0 and the currency is
    // EUR without having been asked for.
    EXPECT_EQ(e[1].candidate.score, 0);
    EXPECT_EQ(e[1].candidate.value.currency, u"EUR"_s);
    EXPECT_TRUE(e[1].candidate.barcode.isEmpty());

    // This item falls back to the artist passed in, and a missing year leaves the field empty
    // without failing the page.
    EXPECT_EQ(e[2].candidate.artist, u"Fallback Artist"_s);
    EXPECT_EQ(e[2].candidate.releaseYear, std::nullopt);
    EXPECT_EQ(e[2].candidate.format, MediaFormat::vinyl) << "major formats come first";
    EXPECT_EQ(e[2].role, u"Appearance"_s);
}

TEST(EntityDiscographyReplies, EditionsWithoutArtistTakeTheMasters)
{
    RemoteHarness h;
    h.server.addReply(u"/masters/3001/versions"_s,
        CannedReply::jsonFile(RemoteHarness::dataFile(u"discogs/master_versions.json"_s)));
    // The artist of the master entry travels along with the call, because a versions item may name
    // none.
    const Page page = h.run<EntityDiscographyPage>(
        [&](auto done) { discogs(h, {}).editions(master(3001, u"Master Artist"_s), 0, {}, done); });
    ASSERT_TRUE(page.ok()) << failure(page).toStdString();
    const auto &e = page.value().entries;
    ASSERT_EQ(e.size(), 2);
    EXPECT_EQ(page.value().next, std::nullopt);
    EXPECT_EQ(e[0].candidate.artist, u"Master Artist"_s);
    EXPECT_EQ(e[0].candidate.releaseYear, 1987);
    EXPECT_TRUE(e[0].candidate.label == u"Example Records"_s);
    // An item with an artist of its own keeps it, in the form the reply gives it.
    EXPECT_EQ(e[1].candidate.artist, u"Example Band, The"_s);
    EXPECT_EQ(e[1].candidate.format, MediaFormat::cd);
    EXPECT_EQ(e[1].candidate.releaseYear, std::nullopt);
}

TEST(EntityDiscographyReplies, DiscogsPageChecks)
{
    const RemoteEndpoints endpoints = RemoteEndpoints::defaults();
    const QString pagination = invalid(u"Discogs pagination"_s);
    const QString edition = invalid(u"Discogs edition"_s);
    // An empty `error` means the page must be accepted, and only then is `next` compared. Cases
    // that leave `next` out expect a last page.
    struct Case {
        const char *name;
        qint64 page;
        QByteArray body;
        QString error; // empty: accepted
        std::optional<qint64> next = std::nullopt;
    };
    // The page number must equal the cursor, exactly one of the two lists must be there, and 50
    // items are the most allowed, the same number as per_page. An empty list passes only when no
    // page follows, so page 1 of 4 without items is refused. Faults of the page as a whole give
    // the pagination text, while a bad single item, such as id 0 or the type "Master" with a
    // capital, gives the edition text. Duplicates are judged by kind and number together, so
    // master 10 and release 10 may share a page.
    const QList<Case> cases = {
        { "page 2 of 3", 2, discogsReply(2, 3, discogsItems(1)), {}, 3 },
        { "page 3 of 3", 3, discogsReply(3, 3, discogsItems(1)), {} },
        { "another page", 2, discogsReply(1, 3, discogsItems(1)), pagination },
        { "negative pages", 1, discogsReply(1, -1, discogsItems(1)), pagination },
        { "fifty items", 1, discogsReply(1, 1, discogsItems(50)), {} },
        { "fifty-one items", 1, discogsReply(1, 1, discogsItems(51)), pagination },
        { "empty before the last page", 1, discogsReply(1, 4, ""), pagination },
        { "both lists", 1, R"({"pagination":{"page":1,"pages":0},"releases":[],"versions":[]})", pagination },
        { "neither list", 1, R"({"pagination":{"page":1,"pages":0}})", pagination },
        { "capital Master", 1, discogsReply(1, 1, R"({"id":5,"title":"T","type":"Master"})"), edition },
        { "id zero", 1, discogsReply(1, 1, R"({"id":0,"title":"T"})"), edition },
        { "same master twice", 1,
            discogsReply(1, 1, R"({"id":10,"title":"T","type":"master"},{"id":10,"title":"U","type":"master"})"),
            pagination },
        { "master and release of one number", 1,
            discogsReply(1, 1, R"({"id":10,"title":"T","type":"master"},{"id":10,"title":"U"})"), {} },
    };
    for (const Case &c : cases) {
        const Page page = EntityDiscographyReplies::discogsPage(c.body, c.page, {}, {}, endpoints);
        if (c.error.isEmpty()) {
            ASSERT_TRUE(page.ok()) << c.name << ": " << failure(page).toStdString();
            EXPECT_EQ(page.value().next, c.next) << c.name;
        } else {
            EXPECT_EQ(failure(page), c.error) << c.name;
        }
    }

    // Stricter than the release search, which takes a year given as text: here a quoted year is a
    // decoding error and fails the page.
    const Page textYear = EntityDiscographyReplies::discogsPage(
        discogsReply(1, 1, R"({"id":5,"title":"T","year":"1987"})"), 1, {}, {}, endpoints);
    ASSERT_FALSE(textYear.ok());
    EXPECT_EQ(textYear.error().kind(), RemoteError::Kind::decoding);
    EXPECT_TRUE(textYear.error().message().startsWith(u"Discogs returned data that could not be read"_s));
}

TEST(EntityDiscographyReplies, MusicBrainzReleasesMapAsListed)
{
    const RemoteEndpoints endpoints = RemoteEndpoints::defaults();
    QFile file(RemoteHarness::dataFile(u"musicbrainz/release_browse.json"_s));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const Page page = EntityDiscographyReplies::musicBrainzPage(file.readAll(), 40, endpoints);
    ASSERT_TRUE(page.ok()) << failure(page).toStdString();
    // Cursor 40 plus the two releases received gives 42, not 40 plus the page limit of 50.
    EXPECT_EQ(page.value().next, 42) << "the next offset counts what arrived";
    const auto &e = page.value().entries;
    ASSERT_EQ(e.size(), 2);
    const QString mbid = u"5a0c3e43-1b2c-4d5e-8f90-a1b2c3d4e5f6"_s;
    EXPECT_EQ(e[0].id(), u"musicbrainz:"_s + mbid);
    EXPECT_EQ(e[0].candidate.musicBrainzReleaseID, mbid);
    EXPECT_EQ(e[0].candidate.sourceURL, QUrl(u"https://musicbrainz.org/release/"_s + mbid));
    // Page link and cover link are both made up from the release id.
    EXPECT_EQ(e[0].candidate.coverArtURL, QUrl(u"https://coverartarchive.org/release/"_s + mbid + u"/front-250"_s));
    EXPECT_EQ(e[0].candidate.artist, u"A & B"_s);
    EXPECT_EQ(e[0].candidate.label, u"X"_s);
    // Several catalog numbers end up in one text, separated by a comma and a space.
    EXPECT_EQ(e[0].candidate.catalogNumber, u"1, 2"_s);
    EXPECT_EQ(e[0].candidate.releaseYear, 1987);
    EXPECT_EQ(e[0].candidate.format, MediaFormat::vinyl);
    EXPECT_EQ(e[0].candidate.barcode, u"5012345678900"_s);
    EXPECT_EQ(e[0].candidate.country, u"GB"_s);
    EXPECT_EQ(e[0].candidate.discogsReleaseID, std::nullopt);
    EXPECT_EQ(e[0].masterID, std::nullopt);
    EXPECT_TRUE(e[0].role.isEmpty());
    // musicBrainzPage is given no fallback texts, so a release without a usable artist credit
    // keeps an empty artist and still counts as an entry.
    EXPECT_EQ(e[1].candidate.artist, QString());
    EXPECT_EQ(e[1].candidate.releaseYear, std::nullopt);
}

TEST(EntityDiscographyReplies, MusicBrainzPageChecks)
{
    const RemoteEndpoints endpoints = RemoteEndpoints::defaults();
    const QString pagination = invalid(u"MusicBrainz pagination"_s);
    struct Case {
        const char *name;
        qint64 cursor;
        QByteArray body;
        QString error;
        std::optional<qint64> next = std::nullopt;
    };
    // The offset must equal the cursor, and offset plus arrived releases may not pass the count:
    // 100 + 20 = 120 is the end, 100 + 21 is refused. A short page is fine while more remain, so
    // 40 + 37 gives 77 as the next cursor. An empty page with releases left is refused, because
    // the next cursor would equal the current one and paging would never advance. Release ids are
    // compared without regard to case, which is why the upper-case copy counts as a duplicate.
    const QList<Case> cases = {
        { "another offset", 100, musicBrainzReply(0, 120, 20), pagination },
        { "last short page", 100, musicBrainzReply(100, 120, 20), {} },
        { "beyond the count", 100, musicBrainzReply(100, 120, 21), pagination },
        { "short page with more", 40, musicBrainzReply(40, 500, 37), {}, 77 },
        { "empty at the end", 0, musicBrainzReply(0, 0, 0), {} },
        { "empty before the end", 0, musicBrainzReply(0, 5, 0), pagination },
        { "count below the cursor", 10, musicBrainzReply(10, 5, 0), pagination },
        { "fifty-one releases", 0, musicBrainzReply(0, 100, 51), pagination },
        { "id not a UUID", 0, R"({"release-offset":0,"release-count":1,"releases":[{"id":"x","title":"T"}]})",
            invalid(u"MusicBrainz release"_s) },
        { "same release twice", 0,
            R"({"release-offset":0,"release-count":2,"releases":[{"id":")" + kMbid.toLatin1()
                + R"(","title":"T"},{"id":")" + kMbid.toUpper().toLatin1() + R"(","title":"T"}]})",
            pagination },
    };
    for (const Case &c : cases) {
        const Page page = EntityDiscographyReplies::musicBrainzPage(c.body, c.cursor, endpoints);
        if (c.error.isEmpty()) {
            ASSERT_TRUE(page.ok()) << c.name << ": " << failure(page).toStdString();
            EXPECT_EQ(page.value().next, c.next) << c.name;
        } else {
            EXPECT_EQ(failure(page), c.error) << c.name;
        }
    }
    // Missing counters are a decoding error. Read as zeros they would look like the valid "empty
    // at the end" case and hide a broken reply.
    const Page missing = EntityDiscographyReplies::musicBrainzPage(R"({"releases":[]})", 0, endpoints);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind(), RemoteError::Kind::decoding);
}
