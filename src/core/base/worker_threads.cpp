#include "core/base/worker_threads.h"

#include <QThreadPool>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#if defined(Q_OS_LINUX)
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace sleevebox {

namespace {

#if defined(Q_OS_LINUX)
// Linux keeps a nice value per thread: PRIO_PROCESS with a thread's id
// changes that thread alone.
int niceOfThisThread()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
    return errno == 0 ? nice : 0;
}
#endif

void lowerThisThread()
{
#if defined(Q_OS_LINUX)
    if (niceOfThisThread() < workerNice)
        setpriority(PRIO_PROCESS, id_t(gettid()), workerNice);
#endif
}

// Holds each lowering job until all of the pool's threads have one, so every
// thread takes one; bounded, so a pool busy after all only keeps some threads
// as they were rather than waiting on its work.
struct AllStarted {
    explicit AllStarted(int threads)
        : waiting(threads)
    { }
    void arriveAndWait()
    {
        std::unique_lock lock(mutex);
        if (--waiting <= 0)
            return changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(2), [this] { return waiting <= 0; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    int waiting;
};

} // namespace

bool runsAtWorkerPriority()
{
#if defined(Q_OS_LINUX)
    return niceOfThisThread() >= workerNice;
#else
    return true;
#endif
}

void lowerThreadsOf(QThreadPool &pool)
{
    pool.setExpiryTimeout(-1);
    const int threads = pool.maxThreadCount();
    const auto started = std::make_shared<AllStarted>(threads);
    for (int i = 0; i < threads; ++i) {
        pool.start([started] {
            lowerThisThread();
            started->arriveAndWait();
        });
    }
}

void setUpWorkerThreads()
{
    lowerThreadsOf(*QThreadPool::globalInstance());
}

} // namespace sleevebox
