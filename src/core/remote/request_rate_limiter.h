#pragma once

#include "core/remote/cancellation.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

class Clock;
class Scheduler;

// Spaces the starts of requests to one service. Every caller of a service uses
// that service's shared limiter, so all windows and background jobs together
// keep to one rate. Used on the thread of its scheduler; make it with
// std::make_shared.
class RequestRateLimiter : public std::enable_shared_from_this<RequestRateLimiter> {
public:
    RequestRateLimiter(std::chrono::milliseconds minimumInterval, const Clock &clock, Scheduler &scheduler);

    std::chrono::milliseconds minimumInterval() const { return m_minimumInterval; }
    // The earliest monotonic instant at which the next request may start.
    std::optional<std::chrono::milliseconds> nextRequest() const { return m_nextRequest; }

    // Calls `done(true)` once the caller may start a request and that slot is
    // reserved (at once when it is free), or `done(false)` when `cancel` is
    // set before or while waiting. The slot is read again after every pause,
    // since a postponement may have moved it.
    void wait(const Cancellation &cancel, std::function<void(bool granted)> done);

    // Moves the next slot to at least now plus `delay`; never earlier.
    void postpone(std::chrono::milliseconds delay);

    const Clock &clock() const { return m_clock; }
    Scheduler &scheduler() const { return m_scheduler; }

    // The process-wide limiters: MusicBrainz one request a second, Discogs one
    // every 2.5 seconds. Made on first use on the main thread.
    static std::shared_ptr<RequestRateLimiter> musicBrainz();
    static std::shared_ptr<RequestRateLimiter> discogs();

private:
    struct Waiter;
    void check(const std::shared_ptr<Waiter> &waiter);

    const std::chrono::milliseconds m_minimumInterval;
    const Clock &m_clock;
    Scheduler &m_scheduler;
    std::optional<std::chrono::milliseconds> m_nextRequest;
};

} // namespace sleevebox
