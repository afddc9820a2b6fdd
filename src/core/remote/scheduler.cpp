/*
 * Runs delayed work with one QTimer per piece, and m_timers maps each id to its timer. schedule()
 * adds an entry, and the timeout or cancel() removes it, so an id is known only while its work is
 * pending.
 */
#include "core/remote/scheduler.h"

#include <QCoreApplication>
#include <QTimer>

namespace sleevebox {

TimerScheduler::TimerScheduler(QObject *parent)
    : QObject(parent)
{ }

TimerScheduler::~TimerScheduler() = default;

quint64 TimerScheduler::schedule(std::chrono::milliseconds delay, std::function<void()> work)
{
    const quint64 id = m_nextId++;
    auto *timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, id, timer, work = std::move(work)] {
        // The entry goes before the work runs, so work that cancels its own id finds nothing.
        // deleteLater() keeps the timer alive until its signal has returned.
        m_timers.erase(id);
        timer->deleteLater();
        work();
    });
    m_timers.emplace(id, timer);
    timer->start(std::max(delay, std::chrono::milliseconds(0)));
    return id;
}

void TimerScheduler::cancel(quint64 id)
{
    const auto it = m_timers.find(id);
    if (it == m_timers.end())
        return;
    it->second->stop();
    it->second->deleteLater();
    m_timers.erase(it);
}

TimerScheduler &TimerScheduler::instance()
{
    // Made on first use and kept for the life of the process, like the
    // limiters that use it.
    static TimerScheduler *scheduler = [] {
        auto *made = new TimerScheduler;
        // The first use may come from another thread, but the timers need the event loop of the
        // application's thread.
        if (QCoreApplication *app = QCoreApplication::instance())
            made->moveToThread(app->thread());
        return made;
    }();
    return *scheduler;
}

} // namespace sleevebox
