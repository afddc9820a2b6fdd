/*
 * Exercises a local HTTP test server from the client side: canned replies are queued per path,
 * fetched through a real QNetworkAccessManager, and the recorded requests are compared with what
 * was sent. fetch() runs the event loop until its reply has finished, so the requests of the first
 * test go out strictly one after another. The second test starts a request by hand, because it has
 * to look at the reply while that is still pending.
 */
#include "support/fixture_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <gtest/gtest.h>

#include <memory>

using namespace sleevebox::test;

namespace {

struct Fetched {
    int status = 0;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

Fetched fetch(QNetworkAccessManager &manager, const QUrl &url, const HeaderList &headers = {})
{
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    // A reply only makes progress through the event loop, so this wait must come before the reads
    // below. ASSERT_TRUE would not compile here, as it returns without a value.
    EXPECT_TRUE(processEventsUntil([&] { return reply->isFinished(); }));
    return { reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll(), reply->error() };
}

} // namespace

TEST(FixtureServer, RecordsRequestsAndServesRepliesInOrder)
{
    FixtureServer server;
    ASSERT_TRUE(server.start());
    // Replies on one path are used up in order: the three fetches below get 503, 200 and 200.
    server.addReply(QStringLiteral("/ws/2/release"), CannedReply::withStatus(503).header("Retry-After", "2"));
    server.addReply(QStringLiteral("/ws/2/release"), CannedReply::json(R"({"releases":[]})"));
    QNetworkAccessManager manager;

    const QUrl url = server.url(QStringLiteral("/ws/2/release?query=barcode%3A123&fmt=json&inc=a+b&z=%2B"));
    const HeaderList headers = { { "User-Agent", "Probe/1" }, { "Accept", "application/json" } };
    const Fetched first = fetch(manager, url, headers);
    const Fetched second = fetch(manager, url, headers);
    const Fetched third = fetch(manager, url, headers);
    const Fetched unrouted = fetch(manager, server.url(QStringLiteral("/elsewhere")));

    EXPECT_EQ(first.status, 503);
    EXPECT_EQ(second.status, 200);
    EXPECT_EQ(second.body, R"({"releases":[]})");
    EXPECT_EQ(third.status, 200) << "the last reply keeps being served";
    EXPECT_EQ(unrouted.status, 404);

    ASSERT_EQ(server.requestCount(), 4);
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, QStringLiteral("/ws/2/release"));
    EXPECT_EQ(request.rawQuery, "query=barcode%3A123&fmt=json&inc=a+b&z=%2B");
    // Decoding turns %3A into a colon and %2B into a plus, while the bare plus in a+b stays a plus
    // and does not become a space.
    const QList<QPair<QString, QString>> items = {
        { QStringLiteral("query"), QStringLiteral("barcode:123") },
        { QStringLiteral("fmt"), QStringLiteral("json") },
        { QStringLiteral("inc"), QStringLiteral("a+b") },
        { QStringLiteral("z"), QStringLiteral("+") },
    };
    EXPECT_EQ(request.queryItems, items);
    // The header went out as User-Agent, so finding it in lower case shows that the lookup ignores
    // case.
    EXPECT_EQ(request.header("user-agent"), QByteArray("Probe/1"));
    EXPECT_EQ(request.header("Accept"), QByteArray("application/json"));
    EXPECT_FALSE(request.hasHeader("Authorization"));
}

TEST(FixtureServer, HoldsRepliesUntilReleasedAndCutsBodies)
{
    FixtureServer server;
    ASSERT_TRUE(server.start());
    CannedReply held = CannedReply::json("{\"held\":true}");
    held.hold = true;
    server.addReply(QStringLiteral("/held"), held);
    CannedReply cut = CannedReply::json(QByteArray(1000, 'x'));
    cut.closeAfterBodyBytes = 100;
    server.addReply(QStringLiteral("/cut"), cut);
    QNetworkAccessManager manager;

    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(server.url(QStringLiteral("/held")))));
    // Only once the server holds the request does an unfinished reply prove that holding works.
    ASSERT_TRUE(processEventsUntil([&] { return server.heldCount() == 1; }));
    EXPECT_FALSE(reply->isFinished());
    server.releaseHeld();
    ASSERT_TRUE(processEventsUntil([&] { return reply->isFinished(); }));
    EXPECT_EQ(reply->readAll(), "{\"held\":true}");

    const Fetched cutReply = fetch(manager, server.url(QStringLiteral("/cut")));
    EXPECT_NE(cutReply.error, QNetworkReply::NoError);
}
