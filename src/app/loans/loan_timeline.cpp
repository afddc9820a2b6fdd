/*
 * Keeps one call booked with the scheduler: when it fires it stores the new time, books the next
 * call and then signals, and the destructor cancels the booked one because it captures this.
 */
#include "app/loans/loan_timeline.h"

#include "core/base/clock.h"
#include "core/remote/scheduler.h"

#include <chrono>

namespace sleevebox {

LoanTimeline::LoanTimeline(const Clock &clock, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_scheduler(scheduler)
    , m_now(Timestamp::now(clock))
{
    schedule();
}

LoanTimeline::~LoanTimeline()
{
    m_scheduler.cancel(m_pending);
}

void LoanTimeline::schedule()
{
    m_pending = m_scheduler.schedule(std::chrono::seconds(60), [this] {
        m_now = Timestamp::now(m_clock);
        schedule();
        Q_EMIT ticked();
    });
}

} // namespace sleevebox
