#pragma once

// The main thread's own CPU time, and the longest stretch of it without a
// return to the event loop. Kept free of the benchmark library so a test can
// hold the probe to its word.

#include "perf_control.h"

#include <QAbstractEventDispatcher>
#include <QObject>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <ctime>

namespace sleevebox::bench {

// CPU time of the calling thread: waits (I/O, locks, the event loop's poll)
// don't count, work run from any dispatcher does.
inline double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The calling thread's CPU time for `work` done on it alone: every pool
// thread is reserved meanwhile, so work split into pieces (which only takes
// free pool threads) runs here, and the figure is the whole work's.
template <typename Work> double aloneCpuSeconds(Work &&work)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    // Not waitForDone(): when it succeeds the pool lets its threads go, the
    // app's lowered ones (core/base/worker_threads.h) among them.
    while (pool->activeThreadCount() > 0)
        QThread::msleep(1);
    const int threads = pool->maxThreadCount();
    for (int i = 0; i < threads; ++i)
        pool->reserveThread();
    const double start = threadCpuSeconds();
    work();
    const double spent = threadCpuSeconds() - start;
    for (int i = 0; i < threads; ++i)
        pool->releaseThread();
    return spent;
}

// Sums the main thread's CPU time between start() and stop(), and keeps the
// longest stretch of it between two returns to the event loop. A return is any
// entry into the dispatcher's processing (it announces `aboutToBlock` before a
// wait or `awake` before a pass that doesn't wait) and its `awake` after a
// wait. Wall time is no use here: Qt's glib dispatcher runs the slots it was
// woken for between `aboutToBlock` and `awake`, inside the wait as wall time
// sees it; CPU time between those marks is exactly that work.
class MainThreadBusyTime {
public:
    MainThreadBusyTime()
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &m_context, [this] { mark(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &m_context, [this] { mark(); });
    }
    void start()
    {
        if (!m_running) {
            m_running = true;
            m_since = m_mark = threadCpuSeconds();
            perfControl("enable\n");
        }
    }
    void stop()
    {
        if (m_running) {
            perfControl("disable\n");
            mark();
            m_running = false;
            m_seconds += m_mark - m_since;
        }
    }
    double seconds() const { return m_seconds; }
    double longestSeconds() const { return m_longest; }

private:
    void mark()
    {
        if (!m_running)
            return;
        const double now = threadCpuSeconds();
        m_longest = std::max(m_longest, now - m_mark);
        m_mark = now;
    }

    QObject m_context;
    bool m_running = false;
    double m_since = 0;
    double m_mark = 0;
    double m_seconds = 0;
    double m_longest = 0;
};

} // namespace sleevebox::bench
