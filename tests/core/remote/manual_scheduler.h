#pragma once

#include "core/remote/scheduler.h"
#include "support/manual_clock.h"

#include <QCoreApplication>

#include <map>
#include <set>
#include <tuple>

namespace sleevebox::test {

// A scheduler on virtual time. Work due now runs on the next turn of the event
// loop; later work runs only when the test moves the clock with runNext() or
// advance(), each piece at its own due time.
class ManualScheduler final : public Scheduler {
public:
    explicit ManualScheduler(ManualClock &clock)
        : m_clock(clock)
    { }

    quint64 schedule(std::chrono::milliseconds delay, std::function<void()> work) override
    {
        const quint64 id = m_nextId++;
        if (delay <= std::chrono::milliseconds(0)) {
            m_posted.insert(id);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [this, id, work = std::move(work)] {
                    if (m_posted.erase(id))
                        work();
                },
                Qt::QueuedConnection);
            return id;
        }
        m_timed.emplace(std::make_tuple(m_clock.elapsed() + delay, id), std::move(work));
        return id;
    }

    void cancel(quint64 id) override
    {
        m_posted.erase(id);
        for (auto it = m_timed.begin(); it != m_timed.end(); ++it) {
            if (std::get<1>(it->first) == id) {
                m_timed.erase(it);
                return;
            }
        }
    }

    bool hasTimedWork() const { return !m_timed.empty(); }
    std::optional<std::chrono::milliseconds> nextDue() const
    {
        if (m_timed.empty())
            return std::nullopt;
        return std::get<0>(m_timed.begin()->first);
    }

    // Moves the clock to the earliest pending work and runs it.
    bool runNext()
    {
        if (m_timed.empty())
            return false;
        auto it = m_timed.begin();
        const auto due = std::get<0>(it->first);
        auto work = std::move(it->second);
        m_timed.erase(it);
        if (due > m_clock.elapsed())
            m_clock.advance(due - m_clock.elapsed());
        work();
        return true;
    }

    // Moves the clock by `by`, running the work that falls due on the way.
    void advance(std::chrono::milliseconds by)
    {
        const auto target = m_clock.elapsed() + by;
        while (!m_timed.empty() && std::get<0>(m_timed.begin()->first) <= target)
            runNext();
        if (target > m_clock.elapsed())
            m_clock.advance(target - m_clock.elapsed());
    }

private:
    ManualClock &m_clock;
    quint64 m_nextId = 1;
    std::set<quint64> m_posted;
    std::map<std::tuple<std::chrono::milliseconds, quint64>, std::function<void()>> m_timed;
};

} // namespace sleevebox::test
