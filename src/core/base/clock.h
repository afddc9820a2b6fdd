#pragma once

#include <QDateTime>

#include <chrono>

namespace sleevebox {

// Anything timed asks a Clock, so tests move time instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time, for dates that are stored or shown.
    virtual QDateTime now() const = 0;
    // Monotonic time, for intervals (rate limits, time-outs, gates).
    virtual std::chrono::milliseconds elapsed() const = 0;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override;
    std::chrono::milliseconds elapsed() const override;

    // The process-wide real clock.
    static SystemClock &instance();
};

} // namespace sleevebox
