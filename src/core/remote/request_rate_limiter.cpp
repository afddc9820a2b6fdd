/*
 * Hands out start slots for requests, one interval apart. wait() wraps the caller in a shared
 * Waiter, and check() either grants it and moves m_nextRequest on, or schedules itself again for
 * the rest of the pause. postpone() pushes that same instant later, which a paused waiter notices
 * when it wakes. A grant and a cancellation both end in Waiter::finish().
 */
#include "core/remote/request_rate_limiter.h"

#include "core/base/clock.h"
#include "core/remote/scheduler.h"

namespace sleevebox {

using std::chrono::milliseconds;

struct RequestRateLimiter::Waiter {
    Cancellation cancel;
    std::function<void(bool)> done;
    quint64 reaction = 0;
    std::optional<quint64> timer;

    void finish(bool granted)
    {
        cancel.removeReaction(reaction);
        // The callback is taken out before it runs, so a second finish(), even one made from
        // inside the callback, finds nothing to call.
        if (auto call = std::exchange(done, nullptr))
            call(granted);
    }
};

RequestRateLimiter::RequestRateLimiter(milliseconds minimumInterval, const Clock &clock, Scheduler &scheduler)
    : m_minimumInterval(minimumInterval)
    , m_clock(clock)
    , m_scheduler(scheduler)
{ }

void RequestRateLimiter::wait(const Cancellation &cancel, std::function<void(bool)> done)
{
    auto waiter = std::make_shared<Waiter>();
    waiter->cancel = cancel;
    waiter->done = std::move(done);
    // The reaction holds the waiter weakly and so does not extend its life; during a pause the
    // scheduled work owns it.
    std::weak_ptr<Waiter> weakWaiter = waiter;
    Scheduler &scheduler = m_scheduler;
    waiter->reaction = cancel.onCancel([weakWaiter, &scheduler] {
        if (auto waiting = weakWaiter.lock()) {
            if (waiting->timer)
                scheduler.cancel(*std::exchange(waiting->timer, std::nullopt));
            waiting->finish(false);
        }
    });
    check(waiter);
}

void RequestRateLimiter::check(const std::shared_ptr<Waiter> &waiter)
{
    waiter->timer.reset();
    if (waiter->cancel.isCancelled()) {
        waiter->finish(false);
        return;
    }
    const milliseconds now = m_clock.elapsed();
    // With an interval of 1000 ms and a slot at 5000, two waiters asking at 4200 both pause for
    // 800 ms. The first to wake moves the slot to 6000, and the second then pauses again.
    if (m_nextRequest && *m_nextRequest > now) {
        waiter->timer
            = m_scheduler.schedule(*m_nextRequest - now, [self = shared_from_this(), waiter] { self->check(waiter); });
        return;
    }
    // The slot moves before the callback runs, so a wait() made from inside it is already spaced.
    m_nextRequest = now + m_minimumInterval;
    waiter->finish(true);
}

void RequestRateLimiter::postpone(milliseconds delay)
{
    // A negative delay counts as zero, and the later instant wins: at 5000, a delay of 2000 leaves
    // a slot at 9000 alone.
    const milliseconds candidate = m_clock.elapsed() + std::max(delay, milliseconds(0));
    if (!m_nextRequest || candidate > *m_nextRequest)
        m_nextRequest = candidate;
}

std::shared_ptr<RequestRateLimiter> RequestRateLimiter::musicBrainz()
{
    static const auto limiter
        = std::make_shared<RequestRateLimiter>(milliseconds(1000), SystemClock::instance(), TimerScheduler::instance());
    return limiter;
}

std::shared_ptr<RequestRateLimiter> RequestRateLimiter::discogs()
{
    static const auto limiter
        = std::make_shared<RequestRateLimiter>(milliseconds(2500), SystemClock::instance(), TimerScheduler::instance());
    return limiter;
}

} // namespace sleevebox
