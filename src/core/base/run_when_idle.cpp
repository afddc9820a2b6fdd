/*
 * Delays a task with a single-shot timer that is started again after a busy check, until nothing
 * is busy or the patience runs out.
 */
#include "core/base/run_when_idle.h"

#include <utility>

namespace sleevebox {

RunWhenIdle::RunWhenIdle(std::function<bool()> busy, std::function<void()> task, std::chrono::milliseconds interval,
                         int patience, QObject *parent)
    : QObject(parent), m_busy(std::move(busy)), m_task(std::move(task)), m_patience(patience)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &RunWhenIdle::check);
}

void RunWhenIdle::request()
{
    m_checks = 0;
    m_timer.start();
}

void RunWhenIdle::check()
{
    m_timer.stop();
    // Only busy checks count: with a patience of 3, the third busy check runs the task.
    if (m_busy() && ++m_checks < m_patience)
        return m_timer.start();
    m_checks = 0;
    m_task();
}

} // namespace sleevebox
