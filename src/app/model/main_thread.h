#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <optional>
#include <utility>

namespace sleevebox {

// Hands the result of background work to `handler` on the context's (main)
// thread, always from the event loop: callers rely on never being answered
// inside their own call. Dropped when the context is gone or the work gave no
// result. A watcher owned by the context, rather than a continuation posting to
// it: posting from the worker races with the context's deletion.
template <typename T, typename Handler>
void deliverToMainThread(QFuture<T> future, QObject *context, Handler handler)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
        [watcher, handler = std::move(handler)]() mutable {
            watcher->deleteLater();
            const QFuture<T> done = watcher->future();
            if (done.isCanceled() || done.resultCount() == 0)
                return;
            std::optional<T> result;
            try {
                result.emplace(done.result());
            } catch (...) {
                return;
            }
            handler(std::move(*result));
        });
    watcher->setFuture(future);
}

} // namespace sleevebox
