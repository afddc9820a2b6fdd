#pragma once

#include <QFuture>
#include <QMetaObject>
#include <QObject>

#include <utility>

namespace sleevebox {

// Hands the result of background work to `handler` on the context's (main)
// thread, always from the event loop: a plain continuation would run inside the
// caller when the work finished before it was attached, and callers rely on
// never being answered inside their own call. Dropped when the context is gone.
template <typename T, typename Handler>
void deliverToMainThread(QFuture<T> future, QObject *context, Handler handler)
{
    future.then(context, [context, handler = std::move(handler)](T result) mutable {
        QMetaObject::invokeMethod(
            context,
            [handler = std::move(handler), result = std::move(result)]() mutable { handler(std::move(result)); },
            Qt::QueuedConnection);
    });
}

} // namespace sleevebox
