#pragma once

#include <QObject>
#include <QtGlobal>

#include <chrono>
#include <functional>
#include <map>

class QTimer;

namespace sleevebox {

// Runs work after a pause, on the thread that owns the scheduler. Pauses are
// never slept: the real scheduler uses timers, and tests drive a manual one
// together with a manual clock.
class Scheduler {
public:
    virtual ~Scheduler() = default;
    // Runs `work` once after `delay` (zero or less: on the next turn of the
    // event loop, never before returning). The id cancels it.
    virtual quint64 schedule(std::chrono::milliseconds delay, std::function<void()> work) = 0;
    // Forgets scheduled work that has not run yet; unknown ids are ignored.
    virtual void cancel(quint64 id) = 0;
};

// The real scheduler: one precise single-shot timer per pending piece of work.
class TimerScheduler final : public QObject, public Scheduler {
    Q_OBJECT
public:
    explicit TimerScheduler(QObject *parent = nullptr);
    ~TimerScheduler() override;

    quint64 schedule(std::chrono::milliseconds delay, std::function<void()> work) override;
    void cancel(quint64 id) override;

    // The scheduler of the main thread, for the shared rate limiters.
    static TimerScheduler &instance();

private:
    quint64 m_nextId = 1;
    std::map<quint64, QTimer *> m_timers;
};

} // namespace sleevebox
