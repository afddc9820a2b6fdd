#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace sleevebox {

// Runs a task once nothing is busy: each request waits an interval, then
// checks; while busy it checks again, and after a number of checks it runs the
// task anyway, so the work is never put off for good.
class RunWhenIdle final : public QObject {
    Q_OBJECT

public:
    RunWhenIdle(std::function<bool()> busy, std::function<void()> task, std::chrono::milliseconds interval,
                int patience, QObject *parent = nullptr);

    // Starts the wait again, with all its checks.
    void request();
    bool isWaiting() const { return m_timer.isActive(); }
    // One check, as the timer makes it.
    void check();

private:
    std::function<bool()> m_busy;
    std::function<void()> m_task;
    QTimer m_timer;
    int m_patience;
    int m_checks = 0;
};

} // namespace sleevebox
