/*
 * Fetches a reply body over an HttpTransport, repeating attempts that failed in a passing way, and
 * hands one result to the callback. An attempt runs from startAttempt, which waits for the limiter
 * if there is one, through send to handleLoadingError or handleResponse. These either end the call
 * in finish or go through retryAfterPause back to startAttempt. A shared Call carries the state,
 * and the closures waiting on limiter, transport or scheduler keep it alive. The transport is held
 * by plain pointer, so it and its scheduler must outlive the call.
 */
#include "core/remote/remote_request.h"

#include "core/base/clock.h"
#include "core/remote/request_rate_limiter.h"
#include "core/remote/scheduler.h"

#include <QLocale>
#include <QTimeZone>

#include <charconv>
#include <cmath>

namespace sleevebox {

using std::chrono::milliseconds;
using Code = HttpLoadingError::Code;

namespace {

// Retry-After values above this are not waited for here; the limiter keeps
// the service back instead.
constexpr double kLongestRetryPause = 10;
// Used when a 429 reply carries no readable Retry-After.
constexpr milliseconds kRateLimitPostponement { 60000 };
// Holds the limiter back for a second even when the service answers 429 with Retry-After 0.
constexpr milliseconds kShortestRateLimitPause { 1000 };

// Rounds up, so a wait does not end before the time asked for: 1.0001 seconds becomes 1001 ms.
milliseconds fromSeconds(double seconds)
{
    return milliseconds(static_cast<qint64>(std::ceil(seconds * 1000)));
}

// The whole text must be a number: "+5" gives 5, while "+-5", "5 " and "5s" give nothing.
// std::from_chars ignores the locale but takes no plus sign, hence the step past it. It does
// accept "inf" and "nan", which the caller has to sort out.
std::optional<double> plainNumber(const QString &text)
{
    QByteArray bytes = text.toLatin1();
    // toLatin1 replaces characters it cannot hold, so the text is converted back and compared to
    // refuse them.
    if (bytes.isEmpty() || text.size() != bytes.size() || QString::fromLatin1(bytes) != text)
        return std::nullopt;
    const char *begin = bytes.constData();
    const char *end = begin + bytes.size();
    // A plus sign is allowed in front, once, but not before a minus.
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '-')
            return std::nullopt;
    }
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value, std::chars_format::general);
    if (error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// "Sun, 06 Nov 1994 08:49:37 GMT", read in the POSIX locale. Read by parts so
// the machine's own time zone never takes part.
std::optional<QDateTime> httpDate(const QString &text)
{
    static const QStringList weekdays = {
        QStringLiteral("Mon,"),
        QStringLiteral("Tue,"),
        QStringLiteral("Wed,"),
        QStringLiteral("Thu,"),
        QStringLiteral("Fri,"),
        QStringLiteral("Sat,"),
        QStringLiteral("Sun,"),
    };
    // Splitting at single spaces makes a doubled space yield an extra empty part, which fails the
    // count of six. The weekday has to be a known name but is not compared with the date.
    const QStringList parts = text.split(QLatin1Char(' '));
    if (parts.size() != 6 || !weekdays.contains(parts[0]) || (parts[5] != u"GMT" && parts[5] != u"UTC"))
        return std::nullopt;
    const QLocale posix = QLocale::c();
    const QDate date = posix.toDate(parts[1] + u' ' + parts[2] + u' ' + parts[3], QStringLiteral("dd MMM yyyy"));
    const QTime time = posix.toTime(parts[4], QStringLiteral("HH:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

struct Call {
    HttpRequest request;
    QString service;
    HttpTransport *transport = nullptr;
    std::shared_ptr<RequestRateLimiter> limiter;
    RemoteRequest::Delays retryDelays;
    Cancellation cancel;
    RemoteCallback<QByteArray> done;
    // Retries begun so far, and the index of the next delay. Three delays allow at most four
    // attempts.
    qsizetype attempt = 0;
    // While data() has not returned, results are handed over on the next turn.
    bool starting = true;
    // The scheduled retry, set while a pause is running so that a cancellation can call it off.
    std::optional<quint64> pause;
    // Identifies the cancellation reaction of the current pause, for removal when the pause ends.
    quint64 pauseReaction = 0;
};

void startAttempt(const std::shared_ptr<Call> &call);

void finish(const std::shared_ptr<Call> &call, RemoteResult<QByteArray> result)
{
    // Taking the callback out first makes a second finish do nothing, so a cancellation that meets
    // another ending cannot report twice.
    auto done = std::exchange(call->done, nullptr);
    if (!done)
        return;
    // Without this detour an outcome that is known at once would run the callback inside data(),
    // before its caller has carried on.
    if (call->starting) {
        call->transport->scheduler().schedule(
            milliseconds(0), [done, result = std::move(result)]() mutable { done(std::move(result)); });
        return;
    }
    done(std::move(result));
}

// Waits `delay`, then retries; a cancellation ends the wait at once.
void retryAfterPause(const std::shared_ptr<Call> &call, milliseconds delay)
{
    // Callers pick retryDelays[attempt] before calling, so the count may move on here.
    ++call->attempt;
    Scheduler &scheduler = call->transport->scheduler();
    // The Call holds the cancellation, so a reaction holding the Call in turn could keep both
    // alive.
    std::weak_ptr<Call> weak = call;
    call->pauseReaction = call->cancel.onCancel([weak, &scheduler] {
        if (auto waiting = weak.lock()) {
            if (waiting->pause)
                scheduler.cancel(*std::exchange(waiting->pause, std::nullopt));
            finish(waiting, RemoteError::cancelled());
        }
    });
    // Covers a cancellation that came before the reaction was registered; no retry is scheduled
    // then.
    if (call->cancel.isCancelled()) {
        finish(call, RemoteError::cancelled());
        return;
    }
    // This closure owns the Call during the pause, when no request is pending to keep it alive.
    call->pause = scheduler.schedule(delay, [call] {
        call->pause.reset();
        // Removed before the next attempt, so a later cancellation does not run the reaction of a
        // pause that is over.
        call->cancel.removeReaction(call->pauseReaction);
        startAttempt(call);
    });
}

bool retriesLeft(const Call &call)
{
    return call.attempt < call.retryDelays.size();
}

void handleLoadingError(const std::shared_ptr<Call> &call, const HttpLoadingError &error)
{
    // Just these two failures are retried. With no delays left they fall through to the switch,
    // where a lost connection is reported as offline.
    if ((error.code == Code::timedOut || error.code == Code::networkConnectionLost) && retriesLeft(*call)) {
        retryAfterPause(call, call->retryDelays[call->attempt]);
        return;
    }
    switch (error.code) {
    case Code::notConnectedToInternet:
    case Code::networkConnectionLost:
    case Code::cannotFindHost:
    case Code::cannotConnectToHost:
        finish(call, RemoteServiceError::offline(call->service));
        return;
    case Code::timedOut:
        finish(call, RemoteServiceError::timedOut(call->service));
        return;
    case Code::cancelled:
        finish(call, RemoteError::cancelled());
        return;
    case Code::responseTooLarge:
        // A reply far beyond any real answer is as unusable as a broken one.
        finish(call, RemoteServiceError::invalidResponse(call->service));
        return;
    case Code::redirectRefused:
    case Code::other:
        break;
    }
    finish(call, RemoteError::loading(error));
}

void handleResponse(const std::shared_ptr<Call> &call, HttpResponse response)
{
    if (!response.status) {
        finish(call, RemoteServiceError::invalidResponse(call->service));
        return;
    }
    const int status = *response.status;
    if (status >= 200 && status <= 299) {
        finish(call, std::move(response.body));
        return;
    }
    // Passes the transport's clock, against which a Retry-After given as a date is measured.
    const auto header = response.header("Retry-After");
    const std::optional<double> retryAfter = RemoteRequest::retryDelay(
        header ? std::optional<QString>(QString::fromLatin1(*header)) : std::nullopt, call->transport->clock().now());

    if (status == 429) {
        // The limiter is held back whether or not this call retries, which also slows other calls
        // sharing it. No header means 60 s, Retry-After 0 means 1 s, and 5 means 5 s.
        if (call->limiter)
            call->limiter->postpone(
                std::max(kShortestRateLimitPause, retryAfter ? fromSeconds(*retryAfter) : kRateLimitPostponement));
        // A 429 without a readable Retry-After is not retried here, unlike a 5xx reply below.
        if (retryAfter && *retryAfter <= kLongestRetryPause && retriesLeft(*call)) {
            // The longer of the planned delay and the header, which counts as at least one second:
            // a delay of 500 ms with Retry-After 0 waits 1000 ms.
            const milliseconds pause
                = std::max(call->retryDelays[call->attempt], fromSeconds(std::max(*retryAfter, 1.0)));
            retryAfterPause(call, pause);
            return;
        }
        finish(call, RemoteServiceError::rateLimited(call->service, retryAfter));
        return;
    }
    if (status >= 500 && status <= 599) {
        // Without a header the limiter is left alone, as a failing server has not asked for fewer
        // requests.
        if (call->limiter && retryAfter)
            call->limiter->postpone(fromSeconds(*retryAfter));
        const bool transient = status == 500 || status == 502 || status == 503 || status == 504;
        // A missing header allows the retry, after the planned delay alone. One above ten seconds
        // ends the call as unavailable.
        if (transient && retriesLeft(*call) && (!retryAfter || *retryAfter <= kLongestRetryPause)) {
            const milliseconds pause
                = std::max(call->retryDelays[call->attempt], retryAfter ? fromSeconds(*retryAfter) : milliseconds(0));
            retryAfterPause(call, pause);
            return;
        }
        finish(call, RemoteServiceError::unavailable(call->service));
        return;
    }
    finish(call, RemoteServiceError::httpStatus(call->service, status));
}

void send(const std::shared_ptr<Call> &call)
{
    // The limiter's wait may have taken a while, and without a limiter this is the first look at
    // the cancellation.
    if (call->cancel.isCancelled()) {
        finish(call, RemoteError::cancelled());
        return;
    }
    call->transport->send(call->request, call->cancel, [call](HttpOutcome outcome) {
        if (auto *error = std::get_if<HttpLoadingError>(&outcome))
            handleLoadingError(call, *error);
        else
            handleResponse(call, std::get<HttpResponse>(std::move(outcome)));
    });
}

// Retries pass through here too, so each one waits for the limiter again, including any
// postponement its own reply caused.
void startAttempt(const std::shared_ptr<Call> &call)
{
    if (!call->limiter) {
        send(call);
        return;
    }
    call->limiter->wait(call->cancel, [call](bool granted) {
        if (!granted) {
            finish(call, RemoteError::cancelled());
            return;
        }
        send(call);
    });
}

} // namespace

void RemoteRequest::data(const HttpRequest &request, const QString &service, HttpTransport &transport,
    const std::shared_ptr<RequestRateLimiter> &limiter, const Delays &retryDelays, const Cancellation &cancel,
    RemoteCallback<QByteArray> done)
{
    auto call = std::make_shared<Call>();
    call->request = request;
    call->service = service;
    call->transport = &transport;
    call->limiter = limiter;
    call->retryDelays = retryDelays;
    call->cancel = cancel;
    call->done = std::move(done);
    startAttempt(call);
    // Must come after startAttempt: a result that arrives during that call still finds the flag
    // set and is put off to the next turn.
    call->starting = false;
}

// Gives seconds from now, for a header that holds either a number or a date, capped at
// maximumRetryAfter in both forms.
std::optional<double> RemoteRequest::retryDelay(const std::optional<QString> &value, const QDateTime &now)
{
    if (!value)
        return std::nullopt;
    if (const auto number = plainNumber(*value)) {
        if (*number == 0)
            return 0.0;
        // Negative, infinite and NaN values fall through to httpDate, which refuses them for not
        // having six parts.
        if (std::isfinite(*number) && *number > 0)
            return std::min(*number, maximumRetryAfter);
    }
    if (const auto date = httpDate(*value)) {
        // A date seven seconds ahead gives 7.0; one already past is negative and is clamped to 0.
        const double seconds = static_cast<double>(now.msecsTo(*date)) / 1000.0;
        return std::clamp(seconds, 0.0, maximumRetryAfter);
    }
    return std::nullopt;
}

} // namespace sleevebox
