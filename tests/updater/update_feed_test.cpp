/*
 * Tests the update feed from its single rules up to a full check over HTTP. The first tests call
 * the version comparison, the JSON reader, the settings fallbacks and the signature check
 * directly, without a server. The later ones use FeedFixture, which serves a feed and its
 * signature on the loopback address and runs the real transport against them. A result is either
 * an error with a kind or a success that may hold an update, so "nothing newer" is a success
 * without a value.
 */
#include "update_test_support.h"

#include "core/base/clock.h"
#include "core/base/product.h"
#include "core/base/settings_store.h"
#include "core/remote/cancellation.h"
#include "core/remote/network_http_transport.h"
#include "core/remote/scheduler.h"
#include "platform/update_signature.h"
#include "support/fixture_server.h"
#include "updater/update_feed.h"

#include <QTcpServer>

#include <gtest/gtest.h>

namespace sleevebox::test {
namespace {

using namespace Qt::StringLiterals;
using CheckKind = UpdateCheckError::Kind;

TEST(UpdateVersionRule, ComparesNumericPiecesOnly)
{
    struct Case {
        QString candidate;
        QString current;
        bool newer;
    };
    const Case cases[] = {
        { u"2.1"_s, u"2.0.9"_s, true },
        { u"2.10"_s, u"2.9"_s, true },
        { u"2.1.0"_s, u"2.1"_s, false },
        { u"10"_s, u"9.9.9"_s, true },
        { u"2.1"_s, u"2.1"_s, false },
        { u"2.0.1.1"_s, u"2.0.1"_s, true },
        { u"2.0"_s, u"2.0.1"_s, false },
        { u"2.1-rc1"_s, u"2.0"_s, false },
        { u"v3"_s, u"2.0"_s, false },
        { u"3."_s, u"2.0"_s, false },
        { u" 3"_s, u"2.0"_s, false },
        { u"3..1"_s, u"2.0"_s, false },
        { u"3"_s, u""_s, false },
        { u"3"_s, u"2.0-beta"_s, false },
        // Arabic-Indic digits are numeric but not decimal ASCII: dropped, so 2.٣ is 2.
        { u"2.\u0663"_s, u"1.9"_s, true },
        { u"2.\u0663.1"_s, u"2.0"_s, true },
        { u"2.\u0663"_s, u"2"_s, false },
        // A piece beyond 64 bits is dropped too.
        { u"2.99999999999999999999"_s, u"2"_s, false },
        { u"0002.1"_s, u"2.0"_s, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(QString(c.candidate + u" vs "_s + c.current).toStdString());
        EXPECT_EQ(UpdateFeed::isNewer(c.candidate, c.current), c.newer);
    }
}

// Has the length of a SHA-256 in hex, 64 digits; the reader refuses a shorter one such as "abc".
const QString digest = QString(64, u'a');

TEST(UpdateFeedReading, RequiredKeysAndTheVersionRule)
{
    struct Case {
        QByteArray body;
        std::optional<CheckKind> failure; // else an update or none
        bool update = false;
    };
    // Starts with a comma and ends with the closing brace, so the bodies built with it leave their
    // object open.
    const QByteArray tail = ",\"sha256\":\"" + digest.toLatin1() + "\",\"size\":1000}";
    // A version that is older, equal or unreadable is no error, just no update. Wrong types,
    // missing keys, a plain http address, an empty host, a fractional size and 536870913 bytes,
    // one more than 512 MiB, are format errors. The blank body exceeds 64 KiB and is refused for
    // its length, not as bad JSON.
    const Case cases[] = {
        { "{\"version\":\"9.0\",\"url\":\"https://example.com/p.tar.xz\"" + tail, std::nullopt, true },
        { "{\"version\":\"2.0.1\",\"url\":\"https://example.com/p.tar.xz\"" + tail, std::nullopt, false },
        { "{\"version\":\"2.0\",\"url\":\"https://example.com/p.tar.xz\"" + tail, std::nullopt, false },
        { "{\"version\":\"9.0-rc1\",\"url\":\"https://example.com/p.tar.xz\"" + tail, std::nullopt, false },
        { "{\"version\":\"9.0\",\"url\":\"http://example.com/p.tar.xz\"" + tail, CheckKind::format },
        { "{\"version\":\"9.0\",\"url\":\"HTTPS://example.com/p.tar.xz\"" + tail, std::nullopt, true },
        { "{\"version\":\"9.0\",\"url\":\"https:///p.tar.xz\"" + tail, CheckKind::format },
        { "{\"version\":9.0,\"url\":\"https://example.com/p.tar.xz\"" + tail, CheckKind::format },
        { "{\"url\":\"https://example.com/p.tar.xz\"" + tail, CheckKind::format },
        { "[\"9.0\"]", CheckKind::format },
        { "not json", CheckKind::format },
        { "{\"version\":\"9.0\",\"url\":\"https://example.com/p\",\"size\":1000}", CheckKind::format },
        { "{\"version\":\"9.0\",\"url\":\"https://example.com/p\",\"sha256\":\"abc\",\"size\":1000}",
            CheckKind::format },
        { "{\"version\":\"9.0\",\"url\":\"https://example.com/p\",\"sha256\":\"" + digest.toLatin1() + "\"}",
            CheckKind::format },
        { "{\"version\":\"9.0\",\"url\":\"https://example.com/p\",\"sha256\":\"" + digest.toLatin1()
                + "\",\"size\":1.5}",
            CheckKind::format },
        { "{\"version\":\"9.0\",\"url\":\"https://example.com/p\",\"sha256\":\"" + digest.toLatin1()
                + "\",\"size\":536870913}",
            CheckKind::format },
        { QByteArray(70000, ' '), CheckKind::tooLarge },
    };
    for (const Case &c : cases) {
        // Cut to 120 bytes to keep the 70000-byte body out of the failure output.
        SCOPED_TRACE(c.body.left(120).toStdString());
        const UpdateCheckResult result = UpdateFeed::read(c.body, u"2.0.1"_s);
        if (c.failure) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, *c.failure);
        } else {
            ASSERT_TRUE(result) << result.error().message().toStdString();
            // The outer result says whether the feed could be read, the inner optional whether it
            // offers something newer.
            EXPECT_EQ(result->has_value(), c.update);
        }
    }
}

TEST(UpdateFeedReading, OptionalNotesAndTheFieldsTaken)
{
    // Notes of the wrong type become an empty string instead of failing the feed, unknown keys are
    // ignored, and an upper-case digest is accepted and kept as written.
    const QByteArray body = "{\"version\":\"9.0\",\"url\":\"https://example.com/p.tar.xz\",\"notes\":5,\"sha256\":\""
        + digest.toUpper().toLatin1() + "\",\"size\":1234,\"extra\":true}";
    const UpdateCheckResult result = UpdateFeed::read(body, u"2.0.1"_s);
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ(**result,
        (UpdateInfo { u"9.0"_s, QUrl(u"https://example.com/p.tar.xz"_s), QString(), digest.toUpper(), 1234 }));
}

TEST(UpdateFeedSettings, AddressAndKeyFallBackToTheMakers)
{
    MemorySettingsStore settings;
    // The expected value is the decoded form of the built-in key, since signingKey returns raw
    // bytes and not base64.
    const QByteArray maker = *UpdateSignature::publicKeyFromBase64(UpdateFeed::makerPublicKey());
    EXPECT_EQ(UpdateFeed::signingKey(settings), maker);
    EXPECT_EQ(UpdateFeed::address(settings).scheme(), u"https"_s);

    // A stored key that is not usable is passed over in favour of the maker's; a proper one, as
    // set below, replaces it.
    settings.setValue(UpdateFeed::signingKeyKey, u"bm90IGEga2V5"_s);
    EXPECT_EQ(UpdateFeed::signingKey(settings), maker);
    TestSigner signer;
    settings.setValue(UpdateFeed::signingKeyKey, signer.publicKeyBase64());
    EXPECT_EQ(UpdateFeed::signingKey(settings), signer.publicKey());

    // Plain http to another host is ignored and the product's own address is used. On the loopback
    // address it is accepted, which lets tests use a local server.
    settings.setValue(UpdateFeed::addressKey, u"http://example.com/feed.json"_s);
    EXPECT_EQ(UpdateFeed::address(settings), Product::updateManifest());
    settings.setValue(UpdateFeed::addressKey, u"http://127.0.0.1:8080/feed.json"_s);
    EXPECT_EQ(UpdateFeed::address(settings), QUrl(u"http://127.0.0.1:8080/feed.json"_s));
}

TEST(UpdateSignatureCheck, RefusesEveryChange)
{
    TestSigner signer;
    const QByteArray message = "the exact bytes";
    const QByteArray signature = signer.sign(message);
    EXPECT_TRUE(UpdateSignature::verify(message, signature, signer.publicKey()));
    // One added space is enough to fail, so callers must verify the bytes as received, before
    // parsing or reformatting them.
    EXPECT_FALSE(UpdateSignature::verify("the exact bytes ", signature, signer.publicKey()));
    EXPECT_FALSE(UpdateSignature::verify(message, signature.left(63), signer.publicKey()));
    QByteArray flipped = signature;
    // Flips the lowest bit of one byte. Writing through the index detaches the copy, so signature
    // stays intact for the checks below.
    flipped[10] = char(flipped[10] ^ 1);
    EXPECT_FALSE(UpdateSignature::verify(message, flipped, signer.publicKey()));
    EXPECT_FALSE(UpdateSignature::verify(message, signature, TestSigner().publicKey()));
    // A key or signature of the wrong length gives false, like a wrong one.
    EXPECT_FALSE(UpdateSignature::verify(message, signature, signer.publicKey().left(31)));
}

// The real transport against the loopback server, as the app runs it.
struct FeedFixture {
    FixtureServer server;
    NetworkHttpTransport transport { SystemClock::instance(), TimerScheduler::instance() };
    TestSigner signer;

    FeedFixture() { EXPECT_TRUE(server.start()); }

    // The two arguments are independent, so a test can pair a feed with a signature that does not
    // belong to it.
    void serve(const QByteArray &feed, const QByteArray &signature)
    {
        server.addReply(u"/latest.json"_s, CannedReply::json(feed));
        server.addReply(u"/latest.json.sig"_s, rawReply(signature));
    }

    // Turns the asynchronous check into a call that returns its result, by processing events until
    // the callback has filled the local optional.
    UpdateCheckResult check(const QUrl &feed)
    {
        std::optional<UpdateCheckResult> result;
        UpdateFeed::check(transport, feed, signer.publicKey(), u"2.0.1"_s, Cancellation(),
            [&result](UpdateCheckResult r) { result.emplace(std::move(r)); });
        EXPECT_TRUE(processEventsUntil([&result] { return result.has_value(); }));
        // If the wait runs out, the expectation above has failed but execution goes on; a default
        // error is then returned, as the optional is empty.
        return result.value_or(UpdateCheckError {});
    }
    UpdateCheckResult check() { return check(server.url(u"/latest.json"_s)); }
};

// Sets every field, so comparing it with the result of a check shows that each survives the trip
// through JSON.
UpdateInfo offered()
{
    return { u"9.0"_s, QUrl(u"https://downloads.example/sleevebox-9.0.tar.xz"_s), u"Faster."_s, digest, 4096 };
}

TEST(UpdateFeedCheck, ASignedFeedOffersItsVersion)
{
    FeedFixture f;
    const QByteArray feed = feedJson(offered());
    f.serve(feed, f.signer.sign(feed));
    const UpdateCheckResult result = f.check();
    ASSERT_TRUE(result) << result.error().message().toStdString();
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(**result, offered());
    // One request for the feed and one for its signature.
    ASSERT_EQ(f.server.requestCount(), 2);
    EXPECT_EQ(f.server.requests().at(0).header("Cache-Control"), QByteArray("no-cache"));
}

TEST(UpdateFeedCheck, AnythingButTheSignedBytesIsRefused)
{
    const QByteArray feed = feedJson(offered());
    struct Case {
        const char *what;
        std::function<void(FeedFixture &)> serve;
        CheckKind kind;
    };
    // A missing signature counts as a signature error, whereas a missing feed is a status error.
    // The "not found" case adds no reply at all and relies on the server's answer to an unknown
    // path.
    const Case cases[] = {
        { "signed by another key", [&](FeedFixture &f) { f.serve(feed, TestSigner().sign(feed)); },
            CheckKind::signature },
        { "a cut signature", [&](FeedFixture &f) { f.serve(feed, f.signer.sign(feed).left(40)); },
            CheckKind::signature },
        { "a longer signature", [&](FeedFixture &f) { f.serve(feed, f.signer.sign(feed) + "x"); },
            CheckKind::signature },
        { "changed after signing",
            [&](FeedFixture &f) {
                // Replaces 9.0 in both the version and the package address. The feed remains valid
                // JSON, so only the signature over the original bytes can give the change away.
                QByteArray changed = feed;
                changed.replace("9.0", "9.1");
                f.serve(changed, f.signer.sign(feed));
            },
            CheckKind::signature },
        { "no signature", [&](FeedFixture &f) { f.server.addReply(u"/latest.json"_s, CannedReply::json(feed)); },
            CheckKind::signature },
        { "a body over 64 KiB",
            [&](FeedFixture &f) {
                // Drops the last byte to append a long extra key and a new closing brace. The
                // result is signed as a whole, so its length is the sole reason for refusal.
                const QByteArray large = feed.chopped(1) + ",\"pad\":\"" + QByteArray(70000, 'p') + "\"}";
                f.serve(large, f.signer.sign(large));
            },
            CheckKind::tooLarge },
        { "not found", [](FeedFixture &) {}, CheckKind::status },
        { "a server error", [](FeedFixture &f) { f.server.addReply(u"/latest.json"_s, CannedReply::withStatus(500)); },
            CheckKind::status },
        { "not modified", [](FeedFixture &f) { f.server.addReply(u"/latest.json"_s, CannedReply::withStatus(304)); },
            CheckKind::status },
        { "signed but malformed",
            [](FeedFixture &f) {
                // Lacks the digest and the size. Its signature is good, so the check gets as far
                // as reading the feed and reports a format error.
                const QByteArray bad = "{\"version\":\"9.0\",\"url\":\"https://x.example/p\"}";
                f.serve(bad, f.signer.sign(bad));
            },
            CheckKind::format },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new server and key for each case, so that replies from one case cannot answer the
        // next.
        FeedFixture f;
        c.serve(f);
        const UpdateCheckResult result = f.check();
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_FALSE(result.error().message().isEmpty());
    }
}

TEST(UpdateFeedCheck, AClosedPortIsANetworkFailure)
{
    FeedFixture f;
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    // Read while the server still listens; once closed it no longer reports the port.
    const quint16 port = closed.serverPort();
    closed.close();
    const UpdateCheckResult result = f.check(QUrl(u"http://127.0.0.1:%1/latest.json"_s.arg(port)));
    ASSERT_FALSE(result);
    // No HTTP answer came back at all, which is kept apart from an answer with a bad status.
    EXPECT_EQ(result.error().kind, CheckKind::network);
    EXPECT_TRUE(result.error().message().startsWith(u"The update feed could not be reached: "_s));
}

} // namespace
} // namespace sleevebox::test
