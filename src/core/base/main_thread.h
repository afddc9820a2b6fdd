#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>

#include <exception>
#include <optional>
#include <utility>

namespace sleevebox {

// Runs `handler` on the context's (main) thread once `future` has finished,
// always from the event loop: callers rely on never being answered inside their
// own call. Dropped when the context is gone. A watcher owned by the context,
// rather than a continuation posting to it: posting from the worker races with
// the context's deletion.
template <typename T, typename Handler>
void whenFinishedOnMainThread(QFuture<T> future, QObject *context, Handler handler)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
        [watcher, handler = std::move(handler)]() mutable {
            watcher->deleteLater();
            handler(watcher->future());
        });
    watcher->setFuture(future);
}

// Why background work ended with an exception, in words for the user.
QString backgroundFailureMessage(std::exception_ptr failure);

// Hands the result of background work to `handler` the same way, or, when the
// work ended with an exception (out of memory included), its message to
// `failed`, so every receiver hears how its work ended. Dropped only when the
// work was cancelled or gave no result.
template <typename T, typename Handler, typename Failed>
void deliverToMainThread(QFuture<T> future, QObject *context, Handler handler, Failed failed)
{
    whenFinishedOnMainThread(std::move(future), context,
        [handler = std::move(handler), failed = std::move(failed)](const QFuture<T> &done) mutable {
            std::optional<T> result;
            try {
                // An exception of the work is thrown again here; a cancelled
                // future holding one reports it the same way.
                QFuture<T>(done).waitForFinished();
                if (done.isCanceled() || done.resultCount() == 0)
                    return;
                result.emplace(done.result());
            } catch (...) {
                failed(backgroundFailureMessage(std::current_exception()));
                return;
            }
            handler(std::move(*result));
        });
}

// Freeing a large value (tens of thousands of copies, texts or links) is work
// of its own: a worker drops the last reference held here, so the window never
// stalls between two frames for it.
template <typename T> void releaseOffMainThread(T &&value)
{
    QThreadPool::globalInstance()->start([held = std::forward<T>(value)]() mutable { held = {}; });
}

// glibc keeps small freed blocks unmerged and merges all of them at the next
// larger request of their heap: the tens of thousands of blocks a worker frees
// when it drops a whole list were then merged by the main thread in its next
// paint. Called once at start, before any thread: small blocks are merged as
// they are freed, by the thread that frees them.
void mergeFreedBlocksAtOnce();

// The allocator as the app runs with it, called once at start before any
// thread: mergeFreedBlocksAtOnce(), and six heaps rather than one per thread
// (each worker's heap kept the pages it freed, tens of megabytes after a save
// or a cloud pass). Four heaps left the start's parallel decoding and its
// first window waiting on heap locks. A low fixed mapping threshold kept less
// too, but mapping each large block on its own tripled the CPU of the first
// edit; so the mapping threshold is fixed at glibc's highest, and the heaps
// give back what they hold free at their top above 1 MB. The threads' heaps
// are grown once to nearly their full size, their pages given back at once,
// so growing them later takes no lock that every thread's faults wait for.
void setUpAllocator();

// Hands the pages the allocator holds free back to the system, where a large
// transient ended. It walks every heap (tens of milliseconds at 50,000
// copies), so the app calls it on workers.
void releaseFreedMemory();

} // namespace sleevebox
