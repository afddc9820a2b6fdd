/*
 * Checks how a Discogs collection or wantlist is requested and turned into records. The request
 * tests drive DiscogsClient through RemoteHarness, whose server gives canned replies and records
 * what was asked, so that paths, headers, spacing and the number of requests can be compared.
 * importContext comes first in an import, since importPage takes the username, folder names and
 * field names it returns. The conversion tests leave the client out: convertBody parses a body and
 * converts it with a fixed context. The last test covers the JSON form of the context.
 */
#include "core/base/product.h"
#include "core/remote/discogs_client.h"
#include "core/remote/discogs_import_replies.h"
#include "core/remote/discogs_import_response.h"
#include "remote_harness.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;
using namespace std::chrono_literals;

namespace {

// The client is a temporary at the call sites here and is gone once the request call returns; the
// transport, limiter and endpoints come from the harness, which outlives it. A token of
// std::nullopt stands for none configured.
DiscogsClient client(RemoteHarness &h, std::optional<QString> token = u"abc123"_s)
{
    return DiscogsClient(h.transport, Product::userAgent(), token, h.discogsLimiter, h.endpoints);
}

QByteArray fixture(const QString &name)
{
    QFile file(RemoteHarness::dataFile(u"discogs/"_s + name));
    // ASSERT cannot be used in a function that returns a value, so a file that does not open is
    // recorded as a failure and the test goes on with empty bytes.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
    return file.readAll();
}

DiscogsImportContext collectorContext()
{
    // The "?" in the name makes path encoding visible. Folder 7 and fields 1 to 3 have names; the
    // collection fixture also uses folder 99 and field 9, which have none here.
    return { u"Vinyl?Collector"_s, { { 7, u"Shelf A"_s } },
        { { 1, u"Media Condition"_s }, { 2, u"Sleeve Condition"_s }, { 3, u"Notes"_s } } };
}

QString sentenceOf(const RemoteError &error)
{
    return error.message();
}

// A page reply with the given pagination and a list of `items` under `list`.
QByteArray pageReply(qint64 page, qint64 pages, qint64 items, const QByteArray &list = "releases",
    const QByteArray &elements = {})
{
    // pageReply(2, 3, 10) gives {"pagination":{"page":2,"pages":3,"items":10},"releases":[]}. The
    // item count need not agree with the length of the list, and elements is put in as raw JSON.
    return "{\"pagination\":{\"page\":" + QByteArray::number(page) + ",\"pages\":" + QByteArray::number(pages)
        + ",\"items\":" + QByteArray::number(items) + "},\"" + list + "\":[" + elements + "]}";
}

// instance and title are raw JSON. instance brings its own trailing comma, as in "instance_id":1,
// and is empty to leave the member out; title brings its own quotes, so escapes can be passed
// through.
QByteArray item(const QByteArray &instance, const QByteArray &title = "\"T\"", qint64 release = 9)
{
    return "{" + instance + "\"basic_information\":{\"id\":" + QByteArray::number(release) + ",\"title\":" + title
        + ",\"artists\":[],\"formats\":[],\"labels\":[]}}";
}

// A parse error is handed on in the same result type as a conversion error, so callers check one
// result for both steps.
RemoteResult<DiscogsImportPage> convertBody(
    const QByteArray &body, DiscogsImportKind kind, qint64 requestedPage, const Clock &clock)
{
    auto response = ImportResponse::parse(body);
    if (!response)
        return response.error();
    return response.value().convert(collectorContext(), kind, requestedPage, clock, RemoteEndpoints::defaults());
}

} // namespace

TEST(DiscogsImportRequests, ReadsIdentityFoldersAndFieldsInOrder)
{
    RemoteHarness h;
    // The replies are registered under the decoded path, with a plain "?"; the encoded form is
    // checked on the recorded requests further down.
    h.server.addReply(u"/oauth/identity"_s, CannedReply::json(fixture(u"import_identity.json"_s)));
    h.server.addReply(
        u"/users/Vinyl?Collector/collection/folders"_s, CannedReply::json(fixture(u"import_folders.json"_s)));
    h.server.addReply(
        u"/users/Vinyl?Collector/collection/fields"_s, CannedReply::json(fixture(u"import_fields.json"_s)));

    // true asks for folders and fields besides the identity. run passes in the done callback and
    // gives back the result that the callback received.
    const auto result
        = h.run<DiscogsImportContext>([&](auto done) { client(h).importContext(true, {}, done); });
    ASSERT_TRUE(result.ok()) << qPrintable(result.error().message());
    EXPECT_EQ(result.value().username, u"Vinyl?Collector"_s);
    const QMap<qint64, QString> folders { { 0, u"All"_s }, { 1, u"Uncategorized"_s }, { 7, u"Shelf A"_s } };
    EXPECT_EQ(result.value().folders, folders);
    EXPECT_EQ(result.value().fields.value(2), u"Sleeve Condition"_s);
    // Together with the line above, this checks the number of fields and one name, not the whole
    // map.
    EXPECT_EQ(result.value().fields.size(), 3);

    const QList<RecordedRequest> requests = h.server.requests();
    // Also guards the fixed indexes used below, which would otherwise reach past the end of the
    // list.
    ASSERT_EQ(requests.size(), 3);
    // The account name is one path segment: its "?" is sent encoded.
    const QList<QByteArray> paths { "/oauth/identity", "/users/Vinyl%3FCollector/collection/folders",
        "/users/Vinyl%3FCollector/collection/fields" };
    for (qsizetype i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].rawPath, paths[i]);
        EXPECT_TRUE(requests[i].rawQuery.isEmpty());
        EXPECT_EQ(requests[i].header("Authorization"), QByteArray("Discogs token=abc123"));
        EXPECT_EQ(requests[i].header("User-Agent"), Product::userAgent().toUtf8());
        // The transport and the server saw the same requests in the same order, so one index
        // serves both lists.
        EXPECT_EQ(h.transport.requests[i].timeout, 30s);
        EXPECT_EQ(h.transport.requests[i].bodyLimit, DiscogsClient::importBodyLimit);
    }
    // The folders and fields requests are spaced by exactly 2.5 seconds, not merely by at least
    // that much.
    EXPECT_EQ(*requests[2].at - *requests[1].at, 2500ms);
}

TEST(DiscogsImportRequests, WithoutTheCollectionOnlyTheIdentityIsRead)
{
    RemoteHarness h;
    // With the flag at false, this one reply is enough: a request for folders or fields would
    // raise the count checked at the end.
    h.server.addReply(u"/oauth/identity"_s, CannedReply::json(R"({"username":"a.b.c"})"));
    const auto result
        = h.run<DiscogsImportContext>([&](auto done) { client(h).importContext(false, {}, done); });
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), (DiscogsImportContext { u"a.b.c"_s, {}, {} }));
    EXPECT_EQ(h.server.requestCount(), 1);
}

TEST(DiscogsImportRequests, RefusesAccountNamesThatCannotBeAPathSegment)
{
    // The limit is 100 characters, both ends tested. "e" with a combining accent is two UTF-16
    // units, so 100 of them make 200 units and still pass. A single dot is fine, while "..", "/"
    // and an empty name are refused.
    const struct {
        QString name;
        bool valid;
    } cases[] = {
        { QString(100, u'x'), true },
        { QString(101, u'x'), false },
        { u"e\u0301"_s.repeated(100), true }, // counted as perceived characters
        { u"a.b"_s, true },
        { u"a..b"_s, false },
        { u"a/b"_s, false },
        { QString(), false },
    };
    for (const auto &c : cases)
        EXPECT_EQ(DiscogsImportReplies::isValidUsername(c.name), c.valid) << qPrintable(c.name);

    RemoteHarness h;
    // In a path, "../admin" would climb out of the /users/ segment. The name is checked as soon as
    // the identity arrives, so neither folders nor fields are asked for and the request count
    // stays at one.
    h.server.addReply(u"/oauth/identity"_s, CannedReply::json(R"({"username":"../admin"})"));
    const auto result
        = h.run<DiscogsImportContext>([&](auto done) { client(h).importContext(true, {}, done); });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(sentenceOf(result.error()), u"Invalid Discogs account."_s);
    ASSERT_TRUE(result.error().serviceError());
    EXPECT_EQ(result.error().serviceError()->kind(), RemoteServiceError::Kind::invalidResponse);
    EXPECT_EQ(h.server.requestCount(), 1);
}

TEST(DiscogsImportRequests, PagesAreAskedForWithTheFourQueryItemsInOrder)
{
    RemoteHarness h;
    // The reply has to carry the page number asked for, 3, since a different one makes the
    // conversion refuse the page.
    h.server.addReply(u"/users/Vinyl?Collector/wants"_s, CannedReply::json(pageReply(3, 3, 200, "wants")));
    h.server.addReply(u"/users/Vinyl?Collector/collection/folders/0/releases"_s,
        CannedReply::json(fixture(u"import_collection_page.json"_s)));

    const auto wants = h.run<DiscogsImportPage>(
        [&](auto done) { client(h).importPage(collectorContext(), DiscogsImportKind::wantlist, 3, {}, done); });
    ASSERT_TRUE(wants.ok()) << qPrintable(wants.error().message());
    EXPECT_EQ(wants.value().page, 3);
    EXPECT_EQ(wants.value().total, 200);
    const auto collection = h.run<DiscogsImportPage>(
        [&](auto done) { client(h).importPage(collectorContext(), DiscogsImportKind::collection, 1, {}, done); });
    ASSERT_TRUE(collection.ok()) << qPrintable(collection.error().message());
    EXPECT_EQ(collection.value().entries.size(), 2);

    const QList<RecordedRequest> requests = h.server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].rawPath, QByteArray("/users/Vinyl%3FCollector/wants"));
    // Raw bytes are compared, so the order of the query items counts as well as their values. The
    // two kinds differ in path and page number; page size and sorting are the same.
    EXPECT_EQ(requests[0].rawQuery, QByteArray("page=3&per_page=100&sort=added&sort_order=asc"));
    EXPECT_EQ(requests[1].rawPath, QByteArray("/users/Vinyl%3FCollector/collection/folders/0/releases"));
    EXPECT_EQ(requests[1].rawQuery, QByteArray("page=1&per_page=100&sort=added&sort_order=asc"));
}

TEST(DiscogsImportRequests, ReleaseIdentifiersKeepOnlyValidBarcodes)
{
    RemoteHarness h;
    h.server.addReply(u"/releases/5001"_s, CannedReply::json(fixture(u"import_release.json"_s)));
    const auto result = h.run<DiscogsEditionIdentifiers>(
        [&](auto done) { client(h).importIdentifiers(5001, {}, done); });
    ASSERT_TRUE(result.ok()) << qPrintable(result.error().message());
    EXPECT_EQ(result.value().country, u"Germany"_s);
    // List equality goes by position, so the order of the barcodes is pinned along with their
    // values.
    EXPECT_EQ(result.value().barcodes, (QStringList { u"012345678905"_s, u"4006381333931"_s, u"5012345678900"_s }));
    ASSERT_EQ(h.server.requestCount(), 1);
    EXPECT_EQ(h.server.requests()[0].rawPath, QByteArray("/releases/5001"));
    EXPECT_TRUE(h.server.requests()[0].rawQuery.isEmpty());

    // The reply must be about the release asked for: 5002 does not answer a request for 5001.
    const auto other = DiscogsImportReplies::identifiers(R"({"id":5002})", 5001);
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(sentenceOf(other.error()), u"Discogs returned a different release."_s);
    // A null country and missing identifiers are no error; they give the same value as a
    // default-constructed one.
    const auto bare = DiscogsImportReplies::identifiers(R"({"id":5001,"country":null})", 5001);
    ASSERT_TRUE(bare.ok());
    EXPECT_EQ(bare.value(), DiscogsEditionIdentifiers());
}

TEST(DiscogsImportRequests, RefusalsSendNothing)
{
    RemoteHarness h;
    // A token of white space is treated like no token at all.
    for (const std::optional<QString> &token : { std::optional<QString>(), std::optional<QString>(u"  \n"_s) }) {
        const auto context
            = h.run<DiscogsImportContext>([&](auto done) { client(h, token).importContext(true, {}, done); });
        ASSERT_FALSE(context.ok());
        EXPECT_EQ(sentenceOf(context.error()), DiscogsClient::tokenRefusal);
        EXPECT_EQ(sentenceOf(context.error()), u"Configure a Discogs token first."_s);
        const auto page = h.run<DiscogsImportPage>([&](auto done) {
            client(h, token).importPage(collectorContext(), DiscogsImportKind::collection, 1, {}, done);
        });
        ASSERT_FALSE(page.ok());
        EXPECT_EQ(sentenceOf(page.error()), DiscogsClient::tokenRefusal);
        // Release 7 is a valid number, so the refusal can come from the token alone.
        const auto release
            = h.run<DiscogsEditionIdentifiers>([&](auto done) { client(h, token).importIdentifiers(7, {}, done); });
        ASSERT_FALSE(release.ok());
        EXPECT_EQ(sentenceOf(release.error()), DiscogsClient::tokenRefusal);
    }
    // Token and number are both unusable here, and the message is about the number: it is checked
    // before the token. Zero is refused like a negative number.
    for (const qint64 id : { qint64(0), qint64(-4) }) {
        const auto release = h.run<DiscogsEditionIdentifiers>(
            [&](auto done) { client(h, std::nullopt).importIdentifiers(id, {}, done); });
        ASSERT_FALSE(release.ok());
        EXPECT_EQ(sentenceOf(release.error()), u"Invalid Discogs release ID."_s);
    }
    EXPECT_EQ(h.server.requestCount(), 0);
}

TEST(DiscogsImportRequests, TheBodyLimitHoldsAtItsEdge)
{
    RemoteHarness h;
    // A valid reply padded with blanks to exactly the limit, then one byte more.
    QByteArray atLimit = R"({"id":5001})";
    // JSON allows white space after the value, so the padding changes the length and not the
    // meaning.
    atLimit.append(QByteArray(DiscogsClient::importBodyLimit - atLimit.size(), ' '));
    // Two replies under one path are used up in order: the first request gets the body at the
    // limit, the second the longer one.
    h.server.addReply(u"/releases/5001"_s, CannedReply::json(atLimit));
    h.server.addReply(u"/releases/5001"_s, CannedReply::json(atLimit + ' '));
    const auto read = h.run<DiscogsEditionIdentifiers>([&](auto done) { client(h).importIdentifiers(5001, {}, done); });
    EXPECT_TRUE(read.ok()) << qPrintable(read.error().message());
    const auto refused
        = h.run<DiscogsEditionIdentifiers>([&](auto done) { client(h).importIdentifiers(5001, {}, done); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().serviceError()->kind(), RemoteServiceError::Kind::invalidResponse);
}

TEST(DiscogsImportConversion, TheIdentityIsTheDigestOfTheItemText)
{
    // The text joins a fixed prefix, the account name in small letters, the kind and the number
    // with dots: "Vinyl?Collector" becomes "vinyl?collector", while "Collection" keeps its
    // capital.
    EXPECT_EQ(discogsImportIdentityText(u"Vinyl?Collector"_s, DiscogsImportKind::collection, 42),
        u"zq8.discogs.vinyl?collector.Collection.42"_s);
    // SHA-256 of that text, first 16 bytes as they are (version nibble 8).
    EXPECT_EQ(discogsImportIdentity(u"Vinyl?Collector"_s, DiscogsImportKind::collection, 42),
        QUuid(u"B45A9BFA-0DA4-8416-8E55-3A7C564ADFC5"_s));
    // Because the name is put in small letters first, a different spelling of the same account
    // gives the same identity.
    EXPECT_EQ(discogsImportIdentity(u"VINYL?collector"_s, DiscogsImportKind::collection, 42),
        discogsImportIdentity(u"vinyl?collector"_s, DiscogsImportKind::collection, 42));
    // The kind is part of the text, so number 42 in the collection and number 42 in the wantlist
    // stay apart.
    EXPECT_NE(discogsImportIdentity(u"a"_s, DiscogsImportKind::collection, 42),
        discogsImportIdentity(u"a"_s, DiscogsImportKind::wantlist, 42));
}

TEST(DiscogsImportConversion, ACollectionItemBecomesACompleteCopy)
{
    ManualClock clock;
    // Read before the conversion and compared with its times below, so the clock must not move in
    // between.
    const Timestamp now = Timestamp::now(clock);
    const auto page = convertBody(fixture(u"import_collection_page.json"_s), DiscogsImportKind::collection, 1, clock);
    ASSERT_TRUE(page.ok()) << qPrintable(page.error().message());
    ASSERT_EQ(page.value().entries.size(), 2);
    EXPECT_EQ(page.value().pages, 1);
    EXPECT_EQ(page.value().total, 2);

    const RecordItem &copy = page.value().entries[0].record;
    // This is the identity computed for collection item 42 in the test above. Being derived and
    // not random, it comes out the same when the item is converted again.
    EXPECT_EQ(copy.id(), QUuid(u"B45A9BFA-0DA4-8416-8E55-3A7C564ADFC5"_s));
    EXPECT_EQ(copy.discogsImportIdentity(), copy.id());
    EXPECT_EQ(copy.title(), u"Night Drive"_s);
    // Suffix 2 goes, 1 stays; a name variation is kept as printed; a comma
    // follows its name directly.
    EXPECT_EQ(copy.artist(), u"Ada, The Band (1) & C. (3)"_s);
    EXPECT_EQ(copy.format(), MediaFormat::vinyl);
    // Several labels are joined into one text, separated by a comma and a blank.
    EXPECT_EQ(copy.label(), u"First Label, Second Label"_s);
    EXPECT_EQ(copy.catalogNumber(), u"FL 001"_s);
    EXPECT_EQ(copy.releaseYear(), 1984);
    // The folder name is looked up in the context, where 7 stands for "Shelf A".
    EXPECT_EQ(copy.location(), u"Shelf A"_s);
    EXPECT_EQ(copy.condition(), MediaCondition::nearMint);
    EXPECT_EQ(copy.sleeveCondition(), MediaCondition::veryGoodPlus);
    // The raw condition texts stay in the notes even though the grades were read from them: "very
    // good+" gives veryGoodPlus and is kept as written. Field 9 has no name in the context, so its
    // number stands in.
    EXPECT_EQ(copy.notes(),
        u"Imported from Discogs: Vinyl?Collector\nDiscogs rating: 4/5\nMedia Condition: Near Mint (NM or M-)\n"
        u"Sleeve Condition: very good+\nDiscogs field 9: Signed"_s);
    // 09:51:37 at minus seven hours is 16:51:37 UTC.
    EXPECT_EQ(copy.createdAt(), *Timestamp::fromIso8601(u"2017-06-21T16:51:37Z"_s));
    EXPECT_EQ(copy.updatedAt(), now);
    EXPECT_EQ(copy.discogsReleaseID(), 5001);
    EXPECT_EQ(copy.sourceURL(), QUrl(u"https://www.discogs.com/release/5001"_s));
    EXPECT_EQ(copy.coverArtURL(), QUrl(u"https://i.discogs.com/cover/5001.jpg"_s));
    EXPECT_EQ(copy.music().genres(), QStringList { u"Electronic"_s });
    EXPECT_EQ(copy.music().styles(), (QStringList { u"Synth-pop"_s, u"New Wave"_s }));
    EXPECT_EQ(copy.value().currency, u"EUR"_s);
    // A page leaves barcode and country empty; importIdentifiers is the call that returns them for
    // a release.
    EXPECT_TRUE(copy.barcodeOriginal().isEmpty() && copy.country().isEmpty());

    // The second item shows the fallbacks: what is missing or unusable leaves a field empty or at
    // its default, and the page is still accepted.
    const RecordItem &second = page.value().entries[1].record;
    EXPECT_EQ(second.artist(), QString());
    EXPECT_EQ(second.releaseYear(), std::nullopt);
    EXPECT_EQ(second.location(), QString()); // folder 99 has no name
    EXPECT_EQ(second.createdAt(), now); // a date without a time does not parse
    EXPECT_EQ(second.coverArtURL(), std::nullopt); // http is dropped
    // "Worn at the edges" is no known grade, so the grade stays unknown while the text is kept in
    // the notes.
    EXPECT_EQ(second.sleeveCondition(), MediaCondition::unknown);
    EXPECT_EQ(second.notes(), u"Imported from Discogs: Vinyl?Collector\nSleeve Condition: Worn at the edges"_s);
}

TEST(DiscogsImportConversion, AWantedItemUsesItsReleaseAndKeepsOnlySiteCovers)
{
    ManualClock clock;
    // Converted as page 2, which the pagination in the fixture has to confirm.
    const auto page = convertBody(fixture(u"import_wantlist_page.json"_s), DiscogsImportKind::wantlist, 2, clock);
    ASSERT_TRUE(page.ok()) << qPrintable(page.error().message());
    ASSERT_EQ(page.value().entries.size(), 1);
    const DiscogsImportEntry &entry = page.value().entries[0];
    EXPECT_EQ(entry.kind, DiscogsImportKind::wantlist);
    EXPECT_EQ(entry.id(), QUuid(u"FB967767-E554-45DF-75FA-10F70D2E5680"_s));
    EXPECT_EQ(entry.record.artist(), u"Ada & Bo"_s);
    EXPECT_EQ(entry.record.catalogNumber(), QString()); // one empty catno still takes its place
    EXPECT_EQ(entry.record.format(), MediaFormat::cassette);
    EXPECT_EQ(entry.record.coverArtURL(), std::nullopt); // a host other than the site's
    // Year 0 would make the library unloadable: the conversion time is used.
    EXPECT_EQ(entry.record.createdAt(), Timestamp::now(clock));
    EXPECT_EQ(entry.record.notes(), u"Imported from Discogs: Vinyl?Collector\nOnly the first pressing"_s);
    // The total counts the whole list, not this page: with 100 items a page, 101 leave one for
    // page 2, which fits the single entry above.
    EXPECT_EQ(page.value().total, 101);
}

TEST(DiscogsImportConversion, PaginationAndItemChecksRefuseTheWholePage)
{
    ManualClock clock;
    // The two messages tell which check refused the page: the one on the reply's frame or the one
    // on its items.
    const QString pagination = ImportResponse::paginationRefusal;
    const QString invalidItem = ImportResponse::itemRefusal;
    // 1000 pages and 100000 items are the largest accepted values; 1001 and 100001 are refused. No
    // pages and no items is a valid empty list. In the first item row the second item lacks its
    // instance, and the good one beside it does not save the page. The remaining rows have an
    // instance of 0, a title that is blank once its \n is decoded, and a release of 0.
    const struct {
        QByteArray body;
        qint64 requested;
        QString refusal; // empty: accepted
    } cases[] = {
        { pageReply(2, 3, 10), 1, pagination },
        { pageReply(1, 1001, 10), 1, pagination },
        { pageReply(1, 3, 100001), 1, pagination },
        { pageReply(1, -1, 10), 1, pagination },
        { pageReply(1, 3, -1), 1, pagination },
        { pageReply(1, 1000, 100000), 1, QString() },
        { pageReply(1, 0, 0), 1, QString() },
        { pageReply(1, 0, 0, "wants"), 1, pagination }, // a collection page needs "releases"
        { pageReply(1, 1, 2, "releases", item("\"instance_id\":1,") + "," + item("")), 1, invalidItem },
        { pageReply(1, 1, 1, "releases", item("\"instance_id\":0,")), 1, invalidItem },
        { pageReply(1, 1, 1, "releases", item("\"instance_id\":1,", "\" \\n \"")), 1, invalidItem },
        { pageReply(1, 1, 1, "releases", item("\"instance_id\":1,", "\"T\"", 0)), 1, invalidItem },
    };
    for (const auto &c : cases) {
        const auto page = convertBody(c.body, DiscogsImportKind::collection, c.requested, clock);
        if (c.refusal.isEmpty()) {
            EXPECT_TRUE(page.ok()) << c.body.constData();
        } else {
            // Stops the test at the first body accepted by mistake, because reading error() needs
            // a failed result.
            ASSERT_FALSE(page.ok()) << c.body.constData();
            EXPECT_EQ(sentenceOf(page.error()), c.refusal) << c.body.constData();
        }
    }
    // A wanted item needs no instance; two items of one instance keep one identity each.
    const auto wanted = convertBody(pageReply(1, 1, 1, "wants", item("")), DiscogsImportKind::wantlist, 1, clock);
    EXPECT_TRUE(wanted.ok());
    const auto twice = convertBody(pageReply(1, 1, 2, "releases", item("\"instance_id\":5,") + "," + item("\"instance_id\":5,")),
        DiscogsImportKind::collection, 1, clock);
    ASSERT_TRUE(twice.ok());
    // The page does not merge repeats, so code that keys entries by id has to expect the same id
    // twice.
    EXPECT_EQ(twice.value().entries[0].id(), twice.value().entries[1].id());
}

TEST(DiscogsImportConversion, GradesFollowTheTableThenTheRawValues)
{
    const struct {
        QString value;
        // No value means that the text is not a grade, which is different from the grade unknown.
        std::optional<MediaCondition> grade;
    } cases[] = {
        { u"Near Mint (NM or M-)"_s, MediaCondition::nearMint },
        { u"near mint (nm or m-)"_s, std::nullopt },
        { u"Very Good+"_s, MediaCondition::veryGoodPlus },
        { u"VERY GOOD+"_s, MediaCondition::veryGoodPlus },
        { u"Poor (P)"_s, MediaCondition::poor },
        { u"unknown"_s, MediaCondition::unknown },
        { u"Generic"_s, std::nullopt },
        { QString(), std::nullopt },
    };
    // The long Discogs names have to match exactly, so "near mint (nm or m-)" gives nothing. The
    // raw values ignore case, so "VERY GOOD+" is still veryGoodPlus.
    for (const auto &c : cases)
        EXPECT_EQ(discogsConditionGrade(c.value), c.grade) << qPrintable(c.value);
}

TEST(DiscogsImportValues, ContextAndEntriesReadBackEqual)
{
    const DiscogsImportContext context { u"name"_s, { { 7, u"Vinyl"_s } }, {} };
    JsonWriter writer;
    context.encode(writer);
    const QByteArray bytes = writer.takeBytes();
    // JSON object keys are strings, so folder number 7 is written as "7" and turned back into a
    // number on reading.
    EXPECT_TRUE(bytes.contains(R"("folders":{"7":"Vinyl"})")) << bytes.constData();
    const auto read = decodeJson<DiscogsImportContext>(bytes);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), context);
    // "07" would name the same folder as "7"; only the plain form of the number is accepted as a
    // key.
    EXPECT_FALSE(decodeJson<DiscogsImportContext>(R"({"username":"n","folders":{"07":"V"},"fields":{}})").ok());
    EXPECT_FALSE(decodeJson<DiscogsImportEntry>(R"({"record":{},"kind":"collection"})").ok());
}
