#pragma once

// How long the main thread takes to answer, as the window's ping sees it from
// outside: a thread of its own posts a call to the main thread, one at a time
// and 8 ms after the last answer, and keeps the longest wall time to the
// answer. Beside CPU stretches, this sees the main thread blocked (a lock, a
// file, a page fault) or waiting for a CPU. Kept free of the benchmark library
// so a test can hold the probe to its word.

#include <QMetaObject>
#include <QObject>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

namespace sleevebox::bench {

class MainThreadAnswerTime {
public:
    // Made on the main thread, whose calls it times.
    MainThreadAnswerTime()
        : m_schedstat(open(("/proc/self/task/" + std::to_string(gettid()) + "/schedstat").c_str(), O_RDONLY))
    {
        pthread_getcpuclockid(pthread_self(), &m_mainClock);
    }
    ~MainThreadAnswerTime()
    {
        stop();
        if (m_schedstat >= 0)
            close(m_schedstat);
    }
    MainThreadAnswerTime(const MainThreadAnswerTime &) = delete;
    MainThreadAnswerTime &operator=(const MainThreadAnswerTime &) = delete;

    void start()
    {
        if (m_thread.joinable())
            return;
        m_stop = false;
        m_thread = std::thread([this] { ping(); });
    }
    // A call still unanswered counts with its wait so far.
    void stop()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // The thread that posts, for a CPU account that leaves it out.
    std::thread &thread() { return m_thread; }

    // Each answer bumps this, so a loop that waits for quiet can tell the
    // probe's wake-ups from the app's.
    int answers() const { return m_answers.load(); }
    double longestSeconds() const { return m_longest; }
    // The main thread's own CPU during the longest wait: what it would be on
    // an idle machine.
    double longestCpuSeconds() const { return m_longestCpu; }
    // And its time ready to run but waiting for a CPU; the rest of the wait
    // it was blocked.
    double longestRunQueueSeconds() const { return m_longestRunQueue; }
    int overFrame() const { return m_overFrame; }

private:
    using Clock = std::chrono::steady_clock;

    static double secondsOf(clockid_t clock)
    {
        timespec now {};
        clock_gettime(clock, &now);
        return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    }

    // The kernel's account of the main thread's time waiting for a CPU.
    double mainRunQueueSeconds() const
    {
        char text[96] = {};
        unsigned long long running = 0, waiting = 0;
        if (pread(m_schedstat, text, sizeof text - 1, 0) <= 0
            || std::sscanf(text, "%llu %llu", &running, &waiting) != 2)
            return 0;
        return double(waiting) / 1e9;
    }

    // Where the main thread stood: CPU time, run-queue wait, and (when it
    // answers) the wall time.
    struct Stamp {
        double wall = 0, cpu = 0, queued = 0;
    };

    void ping()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            // Stamped by the main thread as it answers, so a late wake-up of
            // this thread adds nothing to the wait.
            const Stamp sent { secondsOf(CLOCK_MONOTONIC), secondsOf(m_mainClock), mainRunQueueSeconds() };
            const quint64 call = ++m_sent;
            // A call left unanswered at stop() is dropped with the context.
            QMetaObject::invokeMethod(
                &m_context,
                [this, call] {
                    // No lock: the main thread never waits for this one.
                    m_answer = { secondsOf(CLOCK_MONOTONIC), secondsOf(CLOCK_THREAD_CPUTIME_ID),
                        mainRunQueueSeconds() };
                    m_answered.store(call, std::memory_order_release);
                    ++m_answers;
                },
                Qt::QueuedConnection);
            // Looked at every millisecond: when this thread sees the answer
            // only delays the next ping.
            while (m_answered.load(std::memory_order_acquire) != call && !m_stop)
                m_changed.wait_for(lock, std::chrono::milliseconds(1));
            const Stamp answer = m_answered.load(std::memory_order_acquire) == call
                ? m_answer
                : Stamp { secondsOf(CLOCK_MONOTONIC), secondsOf(m_mainClock), mainRunQueueSeconds() };
            const double waited = answer.wall - sent.wall;
            if (waited > m_longest) {
                m_longest = waited;
                m_longestCpu = answer.cpu - sent.cpu;
                m_longestRunQueue = answer.queued - sent.queued;
            }
            if (waited > 0.016)
                ++m_overFrame;
            m_changed.wait_for(lock, std::chrono::milliseconds(8), [this] { return m_stop; });
        }
    }

    QObject m_context;
    int m_schedstat = -1;
    clockid_t m_mainClock {};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_stop = false;
    quint64 m_sent = 0;
    std::atomic<quint64> m_answered { 0 };
    Stamp m_answer;
    std::atomic<int> m_answers { 0 };
    double m_longest = 0;
    double m_longestCpu = 0;
    double m_longestRunQueue = 0;
    int m_overFrame = 0;
    std::thread m_thread;
};

} // namespace sleevebox::bench
