/*
 * Drives requests and the rate limiter on a virtual clock, so pauses of many seconds take no real
 * time. A scripted transport plays the network: RemoteRequest::data() waits for the limiter's
 * slot, sends, and either reports the outcome or pauses and tries again, while the transport notes
 * the send times. Answers come through the event loop and pauses through the scheduler, so a test
 * processes events until a result or timed work appears and then moves the clock. Transport and
 * limiter must share one clock, since their times are compared on one time line.
 */
#include "core/remote/remote_request.h"
#include "core/remote/request_rate_limiter.h"
#include "manual_scheduler.h"
#include "support/fixture_server.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

const QString kService = QStringLiteral("MusicBrainz");

HttpResponse answer(int status, HttpHeaders headers = {}, QByteArray body = {})
{
    return HttpResponse { status, std::move(headers), std::move(body) };
}

HttpLoadingError failure(HttpLoadingError::Code code)
{
    return HttpLoadingError { code, QStringLiteral("loading failed") };
}

// Answers each request with the next scripted outcome on the next turn of the
// event loop, and notes the virtual time of every request.
class ScriptedTransport final : public HttpTransport {
public:
    ScriptedTransport(ManualClock &clock, ManualScheduler &scheduler, QList<HttpOutcome> script)
        : m_clock(clock)
        , m_scheduler(scheduler)
        , m_script(std::move(script))
    { }
    void send(const HttpRequest &, const Cancellation &, std::function<void(HttpOutcome)> done) override
    {
        sent.append(m_clock.elapsed());
        // A used-up script answers 200 with an empty body, so tests that care about timing alone
        // can pass an empty list.
        HttpOutcome outcome = m_script.isEmpty() ? HttpOutcome(answer(200)) : m_script.takeFirst();
        // Queued even with no delay, so done does not run inside send() and the caller has
        // returned before the answer arrives.
        m_scheduler.schedule(0ms, [done = std::move(done), outcome] { done(outcome); });
    }
    const Clock &clock() const override { return m_clock; }
    Scheduler &scheduler() const override { return m_scheduler; }

    QList<milliseconds> sent;

private:
    ManualClock &m_clock;
    ManualScheduler &m_scheduler;
    QList<HttpOutcome> m_script;
};

// Holds either a body or an error once a request has ended. Both are empty when it did not end,
// which no table row expects, so a stalled request fails its comparison.
struct Outcome {
    std::optional<QByteArray> body;
    std::optional<RemoteError> error;
};

// Runs one request to the end, moving virtual time through every pause.
Outcome runRequest(ScriptedTransport &transport, ManualScheduler &scheduler,
    const std::shared_ptr<RequestRateLimiter> &limiter, const RemoteRequest::Delays &delays,
    const Cancellation &cancel = {})
{
    std::optional<RemoteResult<QByteArray>> result;
    RemoteRequest::data(HttpRequest { QUrl(QStringLiteral("https://service.invalid/x")), 12000ms, {} }, kService,
        transport, limiter, delays, cancel, [&](RemoteResult<QByteArray> value) { result.emplace(std::move(value)); });
    EXPECT_FALSE(result) << "the result arrives after data() returned";
    while (!result) {
        // ASSERT macros need a void function and cannot be used here; the break below ends the
        // loop when the scheduler has nothing left to run.
        EXPECT_TRUE(processEventsUntil([&] {
            QCoreApplication::processEvents();
            return result.has_value() || scheduler.hasTimedWork();
        }));
        if (!result && !scheduler.runNext())
            break;
    }
    if (!result)
        return {};
    if (result->ok())
        return { result->value(), std::nullopt };
    return { std::nullopt, result->error() };
}

} // namespace

TEST(RemoteServiceError, DescriptionsNameTheServiceAndTheFailure)
{
    const QString discogs = QStringLiteral("Discogs");
    // A wait is shown in whole seconds rounded up, so 2.2 reads as 3 and the text does not invite
    // a retry too early. With no known wait it names no number.
    const struct {
        RemoteServiceError error;
        const char16_t *text;
    } cases[] = {
        { RemoteServiceError::offline(kService),
            u"MusicBrainz could not be reached because this computer appears to be offline." },
        { RemoteServiceError::timedOut(discogs), u"Discogs took too long to respond." },
        { RemoteServiceError::rateLimited(kService, std::nullopt),
            u"MusicBrainz is rate limiting requests. Try again shortly." },
        { RemoteServiceError::rateLimited(kService, 2.2),
            u"MusicBrainz is rate limiting requests. Try again in about 3 seconds." },
        { RemoteServiceError::rateLimited(discogs, 30),
            u"Discogs is rate limiting requests. Try again in about 30 seconds." },
        { RemoteServiceError::unavailable(discogs), u"Discogs is temporarily unavailable. Try again later." },
        { RemoteServiceError::httpStatus(discogs, 404), u"Discogs returned an unexpected response (HTTP 404)." },
        { RemoteServiceError::invalidResponse(QStringLiteral("MusicBrainz release ID")),
            u"MusicBrainz release ID returned an invalid response." },
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.error.description(), QString::fromUtf16(c.text));

    EXPECT_EQ(RemoteServiceError::rateLimited(kService, std::nullopt),
        RemoteServiceError::rateLimited(kService, std::nullopt));
    EXPECT_EQ(RemoteServiceError::rateLimited(kService, 2.0), RemoteServiceError::rateLimited(kService, 2));
    // An unknown wait is a value of its own and must not compare equal to a known one.
    EXPECT_NE(RemoteServiceError::rateLimited(kService, 2.0), RemoteServiceError::rateLimited(kService, std::nullopt));
    EXPECT_NE(RemoteServiceError::httpStatus(kService, 404), RemoteServiceError::httpStatus(discogs, 404));
}

TEST(RemoteRequest, RetryAfterValues)
{
    // Dates are measured from this fixed noon: 12:01:30 gives 90 s, an hour ago gives 0, and two
    // days ahead is cut to the limit of 86400 s, as is the plain number 100000.
    const QDateTime now(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
    // An empty result means the header is missing or unusable, which differs from 0, a leave to go
    // on at once. Numbers may have a fraction or a plus sign but no spaces around them, and a date
    // needs its weekday and GMT.
    const struct {
        std::optional<QString> value;
        std::optional<double> seconds;
    } cases[] = {
        { std::nullopt, std::nullopt },
        { QStringLiteral("100000"), 86400 },
        { QStringLiteral("1.5"), 1.5 },
        { QStringLiteral("0"), 0 },
        { QStringLiteral("-0"), 0 },
        { QStringLiteral("+4"), 4 },
        { QStringLiteral("-5"), std::nullopt },
        { QStringLiteral("soon"), std::nullopt },
        { QStringLiteral(" 5"), std::nullopt },
        { QStringLiteral("5 "), std::nullopt },
        { QStringLiteral("inf"), std::nullopt },
        { QStringLiteral("nan"), std::nullopt },
        { QStringLiteral(""), std::nullopt },
        { QStringLiteral("Thu, 01 Jan 2026 12:01:30 GMT"), 90 },
        { QStringLiteral("Thu, 01 Jan 2026 11:00:00 GMT"), 0 },
        { QStringLiteral("Sat, 03 Jan 2026 12:00:00 GMT"), 86400 },
        { QStringLiteral("01 Jan 2026 12:01:30 GMT"), std::nullopt },
        { QStringLiteral("Thu, 01 Jan 2026 12:01:30 +0100"), std::nullopt },
    };
    for (const auto &c : cases) {
        EXPECT_EQ(RemoteRequest::retryDelay(c.value, now), c.seconds)
            << c.value.value_or(QStringLiteral("<none>")).toStdString();
    }
}

namespace {

struct FrameCase {
    const char *name;
    QList<HttpOutcome> script;
    // Pauses before the retries, in order. Their count is the number of retries allowed, so an
    // empty list means a single attempt.
    RemoteRequest::Delays delays;
    std::optional<QByteArray> body;
    std::optional<RemoteError> error;
    QList<milliseconds> attempts;
    // Where the limiter's next slot stands after the last answer.
    milliseconds nextSlot;
};

} // namespace

// Whether a failure is retried depends on its kind and not just on the pauses left: 501, 404, a
// host that is not found, an oversized reply and a cancelled load all end the first attempt
// although a retry was allowed. A 204 is a success with an empty body.
TEST(RemoteRequest, AttemptsRetriesAndErrors)
{
    using Code = HttpLoadingError::Code;
    const RemoteServiceError unavailable = RemoteServiceError::unavailable(kService);
    // Used in both the script and the expected error, since this failure must be passed on with
    // its own code and text instead of becoming a service error.
    const HttpLoadingError tlsFailure { Code::other, QStringLiteral("SSL handshake failed") };
    // With pauses of 2 s and 4 s, three 503s go out at 0, 2 and 6 s. A Retry-After of 3 s
    // overrides the shorter 2 s pause. One of 20 or 30 s ends the request at once but still moves
    // the slot for later callers, and a 429 without the header moves it to 60 s. The 429 that asks
    // for 0 s could be retried after 500 ms, yet the limiter holds it until 1000 ms.
    const FrameCase cases[] = {
        { "503 without retries", { answer(503) }, {}, std::nullopt, unavailable, { 0ms }, 1000ms },
        { "connection lost without retries", { failure(Code::networkConnectionLost) }, {}, std::nullopt,
            RemoteServiceError::offline(kService), { 0ms }, 1000ms },
        { "time-out without retries", { failure(Code::timedOut) }, {}, std::nullopt,
            RemoteServiceError::timedOut(kService), { 0ms }, 1000ms },
        { "host not found", { failure(Code::cannotFindHost) }, { 2000ms }, std::nullopt,
            RemoteServiceError::offline(kService), { 0ms }, 1000ms },
        { "three 503s", { answer(503), answer(503), answer(503) }, { 2000ms, 4000ms }, std::nullopt, unavailable,
            { 0ms, 2000ms, 6000ms }, 7000ms },
        { "time-out then success", { failure(Code::timedOut), answer(200, {}, "ok") }, { 2000ms, 4000ms },
            QByteArray("ok"), std::nullopt, { 0ms, 2000ms }, 3000ms },
        { "503 asking for 20 s", { answer(503, { { "Retry-After", "20" } }) }, { 2000ms, 4000ms }, std::nullopt,
            unavailable, { 0ms }, 20000ms },
        { "503 asking for 3 s", { answer(503, { { "Retry-After", "3" } }), answer(200) }, { 2000ms }, QByteArray(),
            std::nullopt, { 0ms, 3000ms }, 4000ms },
        { "501 is not retried", { answer(501) }, { 2000ms }, std::nullopt, unavailable, { 0ms }, 1000ms },
        { "429 without Retry-After", { answer(429) }, { 2000ms, 4000ms }, std::nullopt,
            RemoteServiceError::rateLimited(kService, std::nullopt), { 0ms }, 60000ms },
        { "429 asking for 0 s", { answer(429, { { "Retry-After", "0" } }), answer(200, {}, "ok") }, { 500ms },
            QByteArray("ok"), std::nullopt, { 0ms, 1000ms }, 2000ms },
        { "429 asking for 2.2 s", { answer(429, { { "Retry-After", "2.2" } }) }, {}, std::nullopt,
            RemoteServiceError::rateLimited(kService, 2.2), { 0ms }, 2200ms },
        { "429 asking for 30 s", { answer(429, { { "retry-after", "30" } }) }, { 2000ms }, std::nullopt,
            RemoteServiceError::rateLimited(kService, 30), { 0ms }, 30000ms },
        { "404", { answer(404, {}, "missing") }, { 2000ms }, std::nullopt,
            RemoteServiceError::httpStatus(kService, 404), { 0ms }, 1000ms },
        { "304", { answer(304) }, {}, std::nullopt, RemoteServiceError::httpStatus(kService, 304), { 0ms }, 1000ms },
        { "204 with an empty body", { answer(204) }, {}, QByteArray(), std::nullopt, { 0ms }, 1000ms },
        { "not an HTTP answer", { HttpResponse { std::nullopt, {}, "x" } }, {}, std::nullopt,
            RemoteServiceError::invalidResponse(kService), { 0ms }, 1000ms },
        { "too large", { failure(Code::responseTooLarge) }, { 2000ms }, std::nullopt,
            RemoteServiceError::invalidResponse(kService), { 0ms }, 1000ms },
        { "other loading failure", { tlsFailure }, { 2000ms }, std::nullopt, RemoteError::loading(tlsFailure), { 0ms },
            1000ms },
        { "cancelled load", { failure(Code::cancelled) }, { 2000ms }, std::nullopt, RemoteError::cancelled(), { 0ms },
            1000ms },
    };
    for (const FrameCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Clock and limiter are new for this row, so its times start at 0 and no slot carries over
        // from the row before.
        ManualClock clock;
        ManualScheduler scheduler(clock);
        ScriptedTransport transport(clock, scheduler, c.script);
        auto limiter = std::make_shared<RequestRateLimiter>(1000ms, clock, scheduler);

        const Outcome outcome = runRequest(transport, scheduler, limiter, c.delays);
        EXPECT_EQ(outcome.body, c.body);
        EXPECT_EQ(outcome.error, c.error);
        // The texts are compared as well as the errors; the guard avoids reading an empty optional
        // after a mismatch.
        if (outcome.error && c.error) {
            EXPECT_EQ(outcome.error->message(), c.error->message());
        }
        EXPECT_EQ(transport.sent, c.attempts);
        // The slot stands one interval after the last attempt unless the server asked for longer:
        // 6000 + 1000 = 7000 ms after three 503s, but 20000 ms after the 503 that asked for 20 s.
        EXPECT_EQ(limiter->nextRequest(), c.nextSlot);
    }
}

TEST(RemoteRequest, RequestsToOneServiceStartAnIntervalApart)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    ScriptedTransport transport(clock, scheduler, {});
    // Shared by the three requests, which are issued together without waiting; the limiter alone
    // spaces them to 0, 2500 and 5000 ms.
    auto limiter = std::make_shared<RequestRateLimiter>(2500ms, clock, scheduler);

    int finished = 0;
    for (int i = 0; i < 3; ++i) {
        RemoteRequest::data(HttpRequest { QUrl(QStringLiteral("https://service.invalid/")), 12000ms, {} },
            QStringLiteral("Discogs"), transport, limiter, {}, {},
            [&](RemoteResult<QByteArray> result) { finished += result.ok() ? 1 : 0; });
    }
    while (finished < 3) {
        ASSERT_TRUE(processEventsUntil([&] { return finished == 3 || scheduler.hasTimedWork(); }));
        if (finished < 3)
            scheduler.runNext();
    }
    EXPECT_EQ(transport.sent, (QList<milliseconds> { 0ms, 2500ms, 5000ms }));
}

TEST(RemoteRequest, CancelledWhileWaitingForTheSlotSendsNothing)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    ScriptedTransport transport(clock, scheduler, {});
    auto limiter = std::make_shared<RequestRateLimiter>(1000ms, clock, scheduler);
    // Moves the slot to 5000 ms, so the request has to wait and the advance of 2000 ms below ends
    // in the middle of that wait.
    limiter->postpone(5000ms);

    Cancellation cancel;
    std::optional<RemoteResult<QByteArray>> result;
    RemoteRequest::data(HttpRequest {}, kService, transport, limiter, { 2000ms }, cancel,
        [&](RemoteResult<QByteArray> value) { result.emplace(std::move(value)); });
    scheduler.advance(2000ms);
    cancel.cancel();
    ASSERT_TRUE(processEventsUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->ok());
    EXPECT_TRUE(result->error().isCancelled());
    EXPECT_TRUE(transport.sent.isEmpty());
    EXPECT_FALSE(scheduler.hasTimedWork()) << "the wait was given up";
}

TEST(RemoteRequest, CancelledDuringARetryPauseEndsAtOnce)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    // The 200 must stay unused: a retry after cancelling would take it and raise the number of
    // sends to 2.
    ScriptedTransport transport(clock, scheduler, { answer(503), answer(200) });

    Cancellation cancel;
    std::optional<RemoteResult<QByteArray>> result;
    // With a null limiter there is no slot to wait for, so the timed work awaited below is the
    // 2000 ms retry pause.
    RemoteRequest::data(HttpRequest {}, kService, transport, nullptr, { 2000ms, 4000ms }, cancel,
        [&](RemoteResult<QByteArray> value) { result.emplace(std::move(value)); });
    ASSERT_TRUE(processEventsUntil([&] { return scheduler.hasTimedWork(); }));
    cancel.cancel();
    // No events are processed between cancel() and this line, so the callback must have run from
    // within cancel().
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->error().isCancelled());
    EXPECT_EQ(transport.sent.size(), 1);
    EXPECT_FALSE(scheduler.hasTimedWork());
}

TEST(RequestRateLimiter, SpacesCallersAndOnlyEverMovesForward)
{
    ManualClock clock;
    ManualScheduler scheduler(clock);
    auto limiter = std::make_shared<RequestRateLimiter>(1000ms, clock, scheduler);
    EXPECT_EQ(limiter->nextRequest(), std::nullopt);

    QList<milliseconds> granted;
    // The first caller goes at 0 ms and moves the slot to 1000 ms, where the second is let
    // through; 999 ms is still too early.
    for (int i = 0; i < 2; ++i)
        limiter->wait({}, [&](bool ok) {
            if (ok)
                granted.append(clock.elapsed());
        });
    EXPECT_EQ(granted, QList<milliseconds> { 0ms }) << "the first caller goes at once";
    scheduler.advance(999ms);
    EXPECT_EQ(granted.size(), 1);
    scheduler.advance(1ms);
    EXPECT_EQ(granted, (QList<milliseconds> { 0ms, 1000ms }));

    // A postponement while a caller sleeps is found when it wakes.
    limiter->wait({}, [&](bool ok) {
        if (ok)
            granted.append(clock.elapsed());
    });
    // The clock stands at 1000 ms, so the slot moves to 4000 ms. The third caller was due at 2000
    // ms, and must wait on for the later slot instead of going then.
    limiter->postpone(3000ms);
    limiter->postpone(-500ms); // never earlier; a negative pause counts as none
    EXPECT_EQ(limiter->nextRequest(), 4000ms);
    scheduler.advance(10000ms);
    EXPECT_EQ(granted, (QList<milliseconds> { 0ms, 1000ms, 4000ms }));
}
