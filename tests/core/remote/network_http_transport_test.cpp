/*
 * Checks the network transport over loopback connections: what it puts on the wire, and how the
 * different ends of a request become either an HttpResponse or an HttpLoadingError. send() starts
 * a request and returns a record that the completion callback fills in later; the tests run the
 * event loop until done() and then read response() or failure(). An HTTP status such as 503 still
 * counts as a response. Idle time runs on the harness's scheduler, so a 12-second timeout is
 * tested without waiting for it.
 */
#include "remote_harness.h"

#include <QTcpServer>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace std::chrono_literals;
using Code = HttpLoadingError::Code;

namespace {

// Wait for done() before reading the rest: while the outcome is missing, response() is null and
// failure() is nullopt, and the latter also describes a successful request. The pointer from
// response() leads into this object and is valid only as long as it lives.
struct Sent {
    std::optional<HttpOutcome> outcome;
    bool done() const { return outcome.has_value(); }
    const HttpResponse *response() const { return outcome ? std::get_if<HttpResponse>(&*outcome) : nullptr; }
    std::optional<Code> failure() const
    {
        if (!outcome)
            return std::nullopt;
        if (const auto *error = std::get_if<HttpLoadingError>(&*outcome))
            return error->code;
        return std::nullopt;
    }
};

// The callback shares ownership of the record, so a late outcome still has somewhere to go when a
// test has already returned on a failed ASSERT.
std::shared_ptr<Sent> send(HttpTransport &transport, const QUrl &url, std::chrono::milliseconds timeout = 12s,
    HttpHeaders headers = {}, const Cancellation &cancel = {})
{
    auto sent = std::make_shared<Sent>();
    transport.send(HttpRequest { url, timeout, std::move(headers) }, cancel,
        [sent](HttpOutcome outcome) { sent->outcome = std::move(outcome); });
    EXPECT_FALSE(sent->done()) << "the outcome arrives after send() returned";
    return sent;
}

} // namespace

TEST(NetworkHttpTransport, SendsTheHeadersAndReturnsTheAnswer)
{
    RemoteHarness h;
    h.server.addReply(QStringLiteral("/a/b"), CannedReply::json(R"({"ok":1})", 503).header("Retry-After", "7"));
    const auto sent = send(h.network, h.server.url(QStringLiteral("/a/b?x=1&y=%2B")), 12s,
        { { "User-Agent", "ZQ8 Sleevebox/2.0.1 (https://example.invalid/)" },
            { "Authorization", "Discogs token=secret" } });
    ASSERT_TRUE(processEventsUntil([&] { return sent->done(); }));

    ASSERT_NE(sent->response(), nullptr);
    EXPECT_EQ(sent->response()->status, 503);
    EXPECT_EQ(sent->response()->header("retry-after"), QByteArray("7"));
    EXPECT_EQ(sent->response()->body, R"({"ok":1})");
    // value(0) gives a default record when nothing arrived, so the checks below fail instead of
    // reading past the end of the list.
    const RecordedRequest request = h.server.requests().value(0);
    EXPECT_EQ(request.rawQuery, "x=1&y=%2B");
    EXPECT_EQ(request.header("User-Agent"), QByteArray("ZQ8 Sleevebox/2.0.1 (https://example.invalid/)"));
    EXPECT_EQ(request.header("Authorization"), QByteArray("Discogs token=secret"));
}

TEST(NetworkHttpTransport, AnIdleReplyTimesOutWhileACancelledOneIsCancelled)
{
    RemoteHarness h;
    CannedReply silent = CannedReply::json("{}");
    silent.hold = true;
    h.server.addReply(QStringLiteral("/slow"), silent);

    const auto timed = send(h.network, h.server.url(QStringLiteral("/slow")), 12s);
    // The request has to reach the server before the clock moves, so that the timeout hits a reply
    // that is really being waited for.
    ASSERT_TRUE(processEventsUntil([&] { return h.server.heldCount() == 1; }));
    // 11999 ms is one short of the 12 s limit. Running the event loop afterwards gives a timeout
    // that came too early the chance to show itself before the check.
    h.scheduler.advance(11999ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(timed->done());
    h.scheduler.advance(1ms);
    ASSERT_TRUE(processEventsUntil([&] { return timed->done(); }));
    EXPECT_EQ(timed->failure(), Code::timedOut);

    Cancellation cancel;
    const auto cancelled = send(h.network, h.server.url(QStringLiteral("/slow")), 12s, {}, cancel);
    // The count is 2 because the request that timed out above is still among the held ones.
    ASSERT_TRUE(processEventsUntil([&] { return h.server.heldCount() == 2; }));
    cancel.cancel();
    ASSERT_TRUE(processEventsUntil([&] { return cancelled->done(); }));
    EXPECT_EQ(cancelled->failure(), Code::cancelled);
    EXPECT_FALSE(h.scheduler.hasTimedWork()) << "no idle timer outlives its request";
}

TEST(NetworkHttpTransport, OversizedCutOffAndRefusedRepliesFail)
{
    RemoteHarness h;
    // The limit is inclusive: 4096 bytes are refused, while exactly 1024 pass. The cut reply
    // announces a body below the limit, so its failure comes from the lost connection and not from
    // its size.
    h.network.setBodyLimit(1024);
    h.server.addReply(QStringLiteral("/big"), CannedReply::json(QByteArray(4096, ' ')));
    h.server.addReply(QStringLiteral("/fits"), CannedReply::json(QByteArray(1024, ' ')));
    CannedReply cut = CannedReply::json(QByteArray(800, ' '));
    cut.closeAfterBodyBytes = 100;
    h.server.addReply(QStringLiteral("/cut"), cut);
    QTcpServer closed;
    // Port 0 lets the system choose a free port. Closing the server leaves nobody listening there,
    // so a connection is refused; the port has to be read before close().
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    closed.close();

    const struct {
        QUrl url;
        std::optional<Code> failure;
    } cases[] = {
        { h.server.url(QStringLiteral("/big")), Code::responseTooLarge },
        { h.server.url(QStringLiteral("/fits")), std::nullopt },
        { h.server.url(QStringLiteral("/cut")), Code::networkConnectionLost },
        { refused, Code::cannotConnectToHost },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        const auto sent = send(h.network, c.url);
        ASSERT_TRUE(processEventsUntil([&] { return sent->done(); }));
        EXPECT_EQ(sent->failure(), c.failure);
        if (!c.failure) {
            ASSERT_NE(sent->response(), nullptr);
            EXPECT_EQ(sent->response()->body.size(), 1024);
        }
    }
}

TEST(NetworkHttpTransport, ABodyThatCannotBeDecodedIsAFailureNeverPartialData)
{
    RemoteHarness h;
    // The JSON is well below 8 MiB, so the limit matters only for the last row.
    h.network.setBodyLimit(8 * 1024 * 1024);
    QByteArray json = "[";
    for (int i = 0; i < 2000; ++i)
        json += "{\"id\":" + QByteArray::number(i) + ",\"title\":\"Title " + QByteArray::number(i * 7919) + "\"},";
    // Overwrites the comma after the last object, which makes the text a valid array.
    json.back() = ']';
    // HTTP's "deflate" is a zlib stream: qCompress() without its length prefix.
    const QByteArray deflated = qCompress(json).mid(4);
    // Sixteen MiB of one repeated digit shrink to a small fraction of the limit, so this reply can
    // be caught only by counting the decoded bytes.
    const QByteArray bomb = qCompress(QByteArray(16 * 1024 * 1024, '0'), 9).mid(4);

    // A stream that ends early and one followed by extra bytes both have to fail, even though part
    // or all of the text could be decoded.
    const struct {
        const char *path;
        QByteArray body;
        bool fails;
    } cases[] = {
        { "/whole", deflated, false },
        { "/truncated", deflated.left(deflated.size() / 2), true },
        { "/garbage", QByteArray("this is not a compressed stream"), true },
        { "/trailing", deflated + "junk after the stream", true },
        { "/bomb", bomb, true }, // 16 MiB once inflated, past the limit
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        h.server.addReply(QString::fromLatin1(c.path), CannedReply::json(c.body).header("Content-Encoding", "deflate"));
        const auto sent = send(h.network, h.server.url(QString::fromLatin1(c.path)));
        ASSERT_TRUE(processEventsUntil([&] { return sent->done(); }));
        if (c.fails) {
            EXPECT_TRUE(sent->failure().has_value());
        } else {
            ASSERT_NE(sent->response(), nullptr);
            EXPECT_EQ(sent->response()->body, json);
        }
    }

    // gzip in two members, as a server may send it; and a coding we did not ask for.
    const QByteArray gzip = QByteArray::fromHex("1f8b0800000000000203ab56cacf56b20200c37c5f2d06000000"
                                                "1f8b080000000000020333ac0500cc1830a902000000");
    h.server.addReply(QStringLiteral("/gzip"), CannedReply::json(gzip).header("Content-Encoding", "gzip"));
    // The bytes are the same valid stream as in /whole; only the header names another coding, and
    // that alone must make the request fail.
    h.server.addReply(QStringLiteral("/br"), CannedReply::json(deflated).header("Content-Encoding", "br"));
    // Both requests are under way together, so either may be the last one recorded. That does not
    // matter below, since both carry the same Accept-Encoding.
    const auto zipped = send(h.network, h.server.url(QStringLiteral("/gzip")));
    const auto brotli = send(h.network, h.server.url(QStringLiteral("/br")));
    ASSERT_TRUE(processEventsUntil([&] { return zipped->done() && brotli->done(); }));
    ASSERT_NE(zipped->response(), nullptr);
    // The expected text is complete JSON, so decoding must continue after the first member ends.
    EXPECT_EQ(zipped->response()->body, R"({"ok":1})");
    EXPECT_EQ(h.server.requests().last().header("Accept-Encoding"), QByteArray("gzip, deflate"));
    EXPECT_TRUE(brotli->failure().has_value());
}

TEST(NetworkHttpTransport, FollowsRedirectsOnlyWithinTheOrigin)
{
    RemoteHarness h;
    // A second server on another port is a different origin, even on the same host. Its path has a
    // reply ready, so a redirect that was followed would succeed and show up in its request count.
    FixtureServer elsewhere;
    ASSERT_TRUE(elsewhere.start());
    elsewhere.addReply(QStringLiteral("/steal"), CannedReply::json("{}"));
    h.server.addReply(QStringLiteral("/moved"),
        CannedReply::withStatus(302).header("Location", h.server.url(QStringLiteral("/here")).toEncoded()));
    h.server.addReply(QStringLiteral("/here"), CannedReply::json(R"({"here":true})"));
    h.server.addReply(QStringLiteral("/away"),
        CannedReply::withStatus(302).header("Location", elsewhere.url(QStringLiteral("/steal")).toEncoded()));
    const HttpHeaders headers = { { "Authorization", "Discogs token=secret" } };

    const auto same = send(h.network, h.server.url(QStringLiteral("/moved")), 12s, headers);
    ASSERT_TRUE(processEventsUntil([&] { return same->done(); }));
    ASSERT_NE(same->response(), nullptr);
    EXPECT_EQ(same->response()->body, R"({"here":true})");
    // The last request is the one for /here, which shows that the header is sent again after a
    // redirect within the origin.
    EXPECT_EQ(h.server.requests().last().header("Authorization"), QByteArray("Discogs token=secret"));

    const auto away = send(h.network, h.server.url(QStringLiteral("/away")), 12s, headers);
    ASSERT_TRUE(processEventsUntil([&] { return away->done(); }));
    EXPECT_EQ(away->failure(), Code::redirectRefused);
    EXPECT_EQ(elsewhere.requestCount(), 0) << "the token never reaches another origin";
}
