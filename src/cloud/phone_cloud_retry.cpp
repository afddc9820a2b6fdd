/*
 * Works out when a failed cloud request may be tried again and keeps that schedule as JSON.
 * classify() sorts a failure, and failed() turns a transient one into a time from the delay table,
 * the jitter and any pause the server asked for. userRequested() starts afresh but keeps a running
 * pause, and networkRestored() brings a waiting attempt forward. serialized() and restored() both
 * use validate(), so a state that breaks its rules is neither written nor accepted.
 */
#include "cloud/phone_cloud_retry.h"

#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <iterator>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Seconds to wait, indexed by the attempts already scheduled; delay() clamps the index, so -1
// gives 2 and 9 gives 300.
constexpr double delays[] = { 2, 5, 15, 45, 120, 300 };

// A missing date is valid; a present one must be finite and not before the Unix epoch.
bool validDate(const std::optional<Timestamp> &date)
{
    return !date || (std::isfinite(date->unixSeconds()) && date->unixSeconds() >= 0);
}

} // namespace

double PhoneCloudRetry::delay(qint64 attempt)
{
    return delays[std::clamp<qint64>(attempt, 0, qint64(std::size(delays)) - 1)];
}

PhoneCloudRetry::Failure PhoneCloudRetry::classify(const PhoneCloudFailure &failure)
{
    using Kind = Failure::Kind;
    if (failure.isCancelled())
        return { Kind::cancelled, std::nullopt, false };
    if (failure.is(PhoneCloudError::accountChanged))
        return { Kind::account, std::nullopt, false };
    if (const PhoneCloudTransportError *transport = failure.as<PhoneCloudTransportError>()) {
        switch (transport->kind) {
        case PhoneCloudTransportError::Kind::connectivity:
            return { Kind::transient, transport->retryAfterSeconds, true };
        case PhoneCloudTransportError::Kind::transient:
        // A lost save race is retried with the usual delays, but without the connectivity flag
        // networkRestored() will not bring it forward.
        case PhoneCloudTransportError::Kind::serverRecordChanged:
            return { Kind::transient, transport->retryAfterSeconds, false };
        case PhoneCloudTransportError::Kind::storageFull:
        case PhoneCloudTransportError::Kind::refused: // a refused login is never retried
        case PhoneCloudTransportError::Kind::other:
            break;
        }
    }
    // Failures that are no transport error, other than the two handled first, also end here and
    // get no automatic retry.
    return { Kind::manual, std::nullopt, false };
}

std::optional<Timestamp> PhoneCloudRetry::failed(const Failure &failure, Timestamp now, double jitter)
{
    // The old schedule goes first, so a failure that is not transient leaves no next attempt; the
    // attempt count and the server's pause stay.
    nextAttempt.reset();
    connectivityFailure = false;
    inFlight = false;
    if (failure.kind != Failure::Kind::transient)
        return std::nullopt;
    // A pause is only ever extended: one until 130 stays when a failure at 110 asks for 5 seconds.
    // It is recorded before the attempt limit is checked, so userRequested() respects it even
    // after the retries run out.
    if (failure.retryAfter && std::isfinite(*failure.retryAfter) && *failure.retryAfter > 0) {
        const Timestamp pause(now.secondsSinceReferenceDate() + *failure.retryAfter);
        if (!serverNotBefore || pause.secondsSinceReferenceDate() > serverNotBefore->secondsSinceReferenceDate())
            serverNotBefore = pause;
    }
    if (attempt >= maximumAttempt) {
        exhausted = true;
        return std::nullopt;
    }
    // Jitter stays within a fifth either way, and a non-finite value counts as 1. With attempt 2
    // and jitter 3.0 the wait is 15 * 1.2 = 18 seconds, or 30 if the server's pause runs that
    // long.
    const double factor = std::isfinite(jitter) ? std::clamp(jitter, 0.8, 1.2) : 1.0;
    double at = now.secondsSinceReferenceDate() + delay(attempt) * factor;
    ++attempt;
    connectivityFailure = failure.connectivity;
    if (serverNotBefore)
        at = std::max(at, serverNotBefore->secondsSinceReferenceDate());
    nextAttempt = Timestamp(at);
    return nextAttempt;
}

std::optional<Timestamp> PhoneCloudRetry::userRequested(Timestamp now)
{
    // Copied out before the reset below clears it. At 100, a pause until 130 is returned and
    // becomes the next attempt; one that ended at 100 is dropped, and nothing is returned.
    std::optional<Timestamp> pause;
    if (serverNotBefore && serverNotBefore->secondsSinceReferenceDate() > now.secondsSinceReferenceDate())
        pause = serverNotBefore;
    *this = PhoneCloudRetry();
    serverNotBefore = pause;
    nextAttempt = pause;
    return pause;
}

std::optional<Timestamp> PhoneCloudRetry::networkRestored(Timestamp now)
{
    if (!connectivityFailure || !nextAttempt || exhausted)
        return std::nullopt;
    // Moves the date without using up an attempt. At 100, an attempt due at 400 moves to 100, or
    // to 130 if the server's pause lasts until then.
    nextAttempt = serverNotBefore && serverNotBefore->secondsSinceReferenceDate() >= now.secondsSinceReferenceDate()
        ? *serverNotBefore
        : now;
    return nextAttempt;
}

std::optional<PhoneCloudError> PhoneCloudRetry::validate() const
{
    // These are the combinations failed() can leave: running out of retries means the full count
    // and no date, a connectivity failure needs a date to bring forward, and a request in flight
    // is not waiting for one.
    if (attempt < 0 || attempt > maximumAttempt || !validDate(nextAttempt) || !validDate(serverNotBefore)
        || (exhausted && (attempt != maximumAttempt || nextAttempt)) || (connectivityFailure && !nextAttempt)
        || (inFlight && nextAttempt))
        return PhoneCloudError::invalid;
    return std::nullopt;
}

PhoneCloudResult<QByteArray> PhoneCloudRetry::serialized() const
{
    if (std::optional<PhoneCloudError> error = validate())
        return *error;
    JsonWriter writer;
    writer.beginObject();
    writer.field("attempt", attempt);
    writer.field("connectivityFailure", connectivityFailure);
    writer.field("exhausted", exhausted);
    writer.field("inFlight", inFlight);
    // Dates are stored on the reference-date scale that restored() passes back to Timestamp, not
    // as the Unix seconds validDate() tests.
    if (nextAttempt)
        writer.field("nextAttempt", nextAttempt->secondsSinceReferenceDate());
    if (serverNotBefore)
        writer.field("serverNotBefore", serverNotBefore->secondsSinceReferenceDate());
    writer.field("version", version);
    writer.endObject();
    return writer.takeBytes();
}

PhoneCloudResult<PhoneCloudRetry> PhoneCloudRetry::restored(const std::optional<QByteArray> &bytes, Timestamp now)
{
    // Nothing saved means a fresh start, while saved but empty bytes are invalid.
    if (!bytes)
        return PhoneCloudRetry();
    if (bytes->isEmpty() || bytes->size() > maximumBytes)
        return PhoneCloudError::invalid;
    std::optional<qint64> storedVersion;
    CodingResult<PhoneCloudRetry> decoded = decodeJsonWith(*bytes, [&](const JsonValueReader &root) {
        const JsonObjectReader object = root.toObject();
        PhoneCloudRetry state;
        state.attempt = object.required<qint64>(u"attempt");
        state.connectivityFailure = object.required<bool>(u"connectivityFailure");
        state.exhausted = object.required<bool>(u"exhausted");
        state.inFlight = object.required<bool>(u"inFlight");
        if (const auto at = object.optional<double>(u"nextAttempt"))
            state.nextAttempt = Timestamp(*at);
        if (const auto at = object.optional<double>(u"serverNotBefore"))
            state.serverNotBefore = Timestamp(*at);
        storedVersion = object.required<qint64>(u"version");
        return state;
    });
    if (!decoded)
        return decoded.error();
    // Checked after decoding, so bytes that lack a required field fail with the decoding error
    // whatever their version.
    if (storedVersion != version)
        return PhoneCloudError::unsupported;
    PhoneCloudRetry state = *decoded;
    if (std::optional<PhoneCloudError> error = state.validate())
        return *error;
    // The outcome of a request in flight when the state was saved is unknown, so it counts as a
    // transient failure. With attempt 1 and no pause, restoring at 100 schedules 105 and raises
    // attempt to 2; at the maximum it marks the retries exhausted instead.
    if (state.inFlight)
        state.failed({ Failure::Kind::transient, std::nullopt, false }, now, 1.0);
    return state;
}

QString PhoneCloudRetryWait::message() const
{
    const QLocale locale;
    // Converted to local time because the text is for the user; date and time follow the default
    // locale's short formats.
    const QDateTime at = deadline.toDateTime().toLocalTime();
    return u"Cloud requests are paused until "_s + locale.toString(at.date(), QLocale::ShortFormat) + u' '
        + locale.toString(at.time(), QLocale::ShortFormat) + u'.';
}

} // namespace sleevebox
