#pragma once

#include "core/base/worker_threads.h"
#include "core/replica/phone_cloud_error.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>
#include <utility>

namespace sleevebox {

// Whether the caller cancelled the future of the running operation.
class PhoneCloudCancellation {
public:
    PhoneCloudCancellation() = default;
    explicit PhoneCloudCancellation(std::function<bool()> cancelled)
        : m_cancelled(std::move(cancelled))
    { }
    bool cancelled() const { return m_cancelled && m_cancelled(); }

private:
    std::function<bool()> m_cancelled;
};

// The executor of one actor of the cloud road: its operations run one at a
// time, in the order they were asked for, on a thread of their own, and each
// hands back a future. Unlike QtConcurrent::run, an operation runs even when
// its future was cancelled before it started, so it can release what its caller
// took for it (the session's guard) and see the cancellation itself.
class PhoneCloudActor {
public:
    explicit PhoneCloudActor(int threads = 1)
    {
        m_pool.setMaxThreadCount(threads);
        lowerThreadsOf(m_pool);
    }
    ~PhoneCloudActor() { m_pool.waitForDone(); }
    PhoneCloudActor(const PhoneCloudActor &) = delete;
    PhoneCloudActor &operator=(const PhoneCloudActor &) = delete;

    // `work` takes a PhoneCloudCancellation and returns the result.
    template <class F> auto run(F work) -> QFuture<std::invoke_result_t<F, const PhoneCloudCancellation &>>
    {
        using R = std::invoke_result_t<F, const PhoneCloudCancellation &>;
        auto promise = std::make_shared<QPromise<R>>();
        QFuture<R> future = promise->future();
        promise->start();
        m_pool.start([promise, work = std::move(work)]() mutable {
            const PhoneCloudCancellation cancellation([promise] { return promise->isCanceled(); });
            promise->addResult(work(cancellation));
            promise->finish();
        });
        return future;
    }

    void waitForDone() { m_pool.waitForDone(); }

private:
    QThreadPool m_pool;
};

// Waits for a future of the cloud road; a future cancelled without a result
// reads as the cancellation failure.
template <class R> R awaitCloud(QFuture<R> future)
{
    future.waitForFinished();
    if (future.resultCount() == 0)
        return R(PhoneCloudFailure(PhoneCloudCancelled {}));
    return future.result();
}

} // namespace sleevebox
