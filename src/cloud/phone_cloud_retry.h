#pragma once

#include "core/replica/phone_cloud_error.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace sleevebox {

// The driver's automatic-retry state: a fixed back-off with jitter that
// honours the server's pause, gives up after six retries, starts over on a
// user's request and comes forward when a lost network returns. Pure: the
// time and the jitter are passed in.
class PhoneCloudRetry {
public:
    static constexpr qint64 version = 1;
    static constexpr int maximumAttempt = 6;
    static constexpr qsizetype maximumBytes = 4096;

    // The kind of a failure.
    struct Failure {
        enum class Kind { transient, account, manual, cancelled };
        Kind kind = Kind::manual;
        std::optional<double> retryAfter;
        bool connectivity = false;
        friend bool operator==(const Failure &, const Failure &) = default;
    };
    static Failure classify(const PhoneCloudFailure &failure);
    // The wait before retry `attempt` (from 0), before the jitter; the last
    // wait repeats past the schedule's end.
    static double delay(qint64 attempt);

    qint64 attempt = 0;
    std::optional<Timestamp> nextAttempt;
    std::optional<Timestamp> serverNotBefore;
    bool connectivityFailure = false;
    bool exhausted = false;
    bool inFlight = false;

    // The next attempt, or nothing when none is scheduled (exhausted, or a
    // failure that waits for a person).
    std::optional<Timestamp> failed(const Failure &failure, Timestamp now, double jitter);
    // Starts over; a server pause still running stays the next attempt and is returned.
    std::optional<Timestamp> userRequested(Timestamp now);
    // Brings an attempt after a lost connection forward to now (or to the server's pause).
    std::optional<Timestamp> networkRestored(Timestamp now);

    // Nothing gives the fresh state; a pass left in flight counts as one failure.
    static PhoneCloudResult<PhoneCloudRetry> restored(const std::optional<QByteArray> &bytes, Timestamp now);
    PhoneCloudResult<QByteArray> serialized() const;
    std::optional<PhoneCloudError> validate() const;

    friend bool operator==(const PhoneCloudRetry &, const PhoneCloudRetry &) = default;
};

// The server asked for a pause that has not ended yet.
struct PhoneCloudRetryWait {
    Timestamp deadline;
    // "Cloud requests are paused until <date and time>."
    QString message() const;
};

} // namespace sleevebox
