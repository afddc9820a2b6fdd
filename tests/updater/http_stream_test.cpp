/*
 * Streams replies of a loopback server through NetworkHttpTransport and checks both what the sink
 * was handed and how the request ended. stream() runs one request to its outcome while pumping the
 * event loop, and failure() reduces that outcome to an error code, or to nothing for a response. A
 * 404 still ends as a response, so its status is checked apart from failure().
 */
#include "update_test_support.h"

#include "core/base/clock.h"
#include "core/remote/cancellation.h"
#include "core/remote/network_http_transport.h"
#include "core/remote/scheduler.h"
#include "support/fixture_server.h"

#include <gtest/gtest.h>

namespace sleevebox::test {
namespace {

using namespace Qt::StringLiterals;
using Code = HttpLoadingError::Code;

struct Streamed {
    QByteArray body;
    int pieces = 0;
    qsizetype largestPiece = 0;
    std::optional<HttpOutcome> outcome;
};

// The callbacks write into a local by reference, so the wait for the outcome has to come before
// the return.
Streamed stream(HttpTransport &transport, const QUrl &url, qint64 cap, bool refuse = false)
{
    Streamed streamed;
    HttpRequest request;
    request.url = url;
    request.bodyLimit = cap;
    transport.stream(
        request, Cancellation(),
        [&streamed, refuse](QByteArrayView piece) {
            streamed.body += piece;
            ++streamed.pieces;
            streamed.largestPiece = std::max(streamed.largestPiece, piece.size());
            // A false answer tells the transport to stop; the test below expects that to end as
            // Code::other.
            return !refuse;
        },
        [&streamed](HttpOutcome outcome) { streamed.outcome = std::move(outcome); });
    EXPECT_TRUE(processEventsUntil([&streamed] { return streamed.outcome.has_value(); }));
    return streamed;
}

std::optional<Code> failure(const Streamed &streamed)
{
    // Needs a stream that has ended, since the outcome is read without asking whether it is there.
    if (const auto *error = std::get_if<HttpLoadingError>(&*streamed.outcome))
        return error->code;
    return std::nullopt;
}

TEST(HttpStream, ALargeBodyArrivesInPiecesBeyondTheTransportsOwnCap)
{
    FixtureServer server;
    ASSERT_TRUE(server.start());
    NetworkHttpTransport transport { SystemClock::instance(), TimerScheduler::instance() };
    // The transport's own cap is 1 MiB and the request's is the body's 16 MiB, so the body only
    // gets through when the request's cap decides.
    transport.setBodyLimit(1024 * 1024);
    QByteArray large(16 * 1024 * 1024, 'x');
    large[12345] = 'y';
    server.addReply(u"/package"_s, rawReply(large));
    const Streamed streamed = stream(transport, server.url(u"/package"_s), large.size());
    EXPECT_EQ(failure(streamed), std::nullopt);
    EXPECT_EQ(streamed.body, large);
    // The read buffer's size is a soft limit for Qt's network thread.
    EXPECT_LE(streamed.largestPiece, 4 * NetworkHttpTransport::streamPieceBytes) << streamed.largestPiece;
    EXPECT_TRUE(std::get<HttpResponse>(*streamed.outcome).body.isEmpty());
    EXPECT_EQ(server.requests().first().header("Accept-Encoding"), QByteArray("identity"));
}

TEST(HttpStream, TheCapTheSinkAndOtherStatusesStopIt)
{
    FixtureServer server;
    ASSERT_TRUE(server.start());
    NetworkHttpTransport transport { SystemClock::instance(), TimerScheduler::instance() };
    server.addReply(u"/package"_s, rawReply(QByteArray(200000, 'x')));
    CannedReply unannounced = rawReply(QByteArray(200000, 'x'));
    unannounced.closeAfterBodyBytes = 150000;
    server.addReply(u"/cut"_s, unannounced);
    server.addReply(u"/missing"_s, rawReply("not here", 404));

    // One byte under the body's 200000 is too little; the next request's cap fits the body
    // exactly, so only the sink can end it.
    EXPECT_EQ(failure(stream(transport, server.url(u"/package"_s), 199999)), Code::responseTooLarge);
    EXPECT_EQ(failure(stream(transport, server.url(u"/package"_s), 200000, true)), Code::other);
    EXPECT_NE(failure(stream(transport, server.url(u"/cut"_s), 200000)), std::nullopt);
    const Streamed missing = stream(transport, server.url(u"/missing"_s), 1000);
    ASSERT_EQ(failure(missing), std::nullopt);
    EXPECT_EQ(std::get<HttpResponse>(*missing.outcome).status, 404);
    EXPECT_TRUE(missing.body.isEmpty());
}

} // namespace
} // namespace sleevebox::test
