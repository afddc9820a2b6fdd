#include "core/base/worker_threads.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace sleevebox {
namespace {

int niceOfThisThread()
{
    return getpriority(PRIO_PROCESS, id_t(gettid()));
}

// Runs `threads` jobs on `start` at the same time, so each holds a thread of
// its own, and gives back whether each ran at the workers' priority.
std::vector<bool> lowered(int threads, const std::function<void(std::function<void()>)> &start)
{
    std::mutex mutex;
    std::condition_variable changed;
    int waiting = threads, done = 0;
    std::vector<bool> seen;
    for (int i = 0; i < threads; ++i) {
        start([&] {
            const bool low = runsAtWorkerPriority();
            std::unique_lock lock(mutex);
            seen.push_back(low);
            --waiting;
            changed.notify_all();
            changed.wait(lock, [&] { return waiting == 0; });
            ++done;
            changed.notify_all();
        });
    }
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return done == threads; });
    return seen;
}

TEST(WorkerThreads, EveryThreadOfALoweredPoolRunsBelowTheCallerAndKeepsItsPriority)
{
    const int callerNice = niceOfThisThread();
    for (const int threads : { 1, 4 }) {
        SCOPED_TRACE(threads);
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        lowerThreadsOf(pool);
        const auto onPool = [&](std::function<void()> job) { pool.start(std::move(job)); };
        // Twice: the threads the pool kept are the lowered ones, none made anew by this thread.
        EXPECT_EQ(lowered(threads, onPool), std::vector<bool>(threads, true));
        EXPECT_EQ(lowered(threads, onPool), std::vector<bool>(threads, true));
        EXPECT_EQ(niceOfThisThread(), callerNice);
    }
}

TEST(WorkerThreads, TheSharedPoolIsLoweredAtStart)
{
    const int callerNice = niceOfThisThread();
    setUpWorkerThreads();
    QThreadPool &pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    EXPECT_EQ(lowered(threads, [&](std::function<void()> job) { pool.start(std::move(job)); }),
        std::vector<bool>(threads, true));
    EXPECT_EQ(niceOfThisThread(), callerNice);
}

} // namespace
} // namespace sleevebox
