#pragma once

#include <QMutex>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

namespace sleevebox {

// Calls `work(begin, end)` for consecutive pieces of [0, count) of at most
// `pieceSize`. The calling thread works through the pieces itself, helped by
// idle threads of the shared pool: a helper is only started when a thread is
// free at once, never queued, so a caller that is itself on a busy pool
// never waits for work that cannot start. A single piece runs here. The
// pieces must not touch each other's data; the first exception a piece
// throws is thrown again here once every helper has stopped.
template <typename Work> void inPieces(qsizetype count, qsizetype pieceSize, Work work)
{
    if (count <= pieceSize) {
        if (count > 0)
            work(qsizetype(0), count);
        return;
    }
    const qsizetype pieces = (count + pieceSize - 1) / pieceSize;
    struct Shared {
        std::atomic<qsizetype> next { 0 };
        QMutex mutex;
        QWaitCondition stopped;
        int helpers = 0; // under mutex
        std::exception_ptr failure; // under mutex
    };
    // Held by the helpers too: one may still be unlocking when the caller leaves.
    const auto held = std::make_shared<Shared>();
    Shared &shared = *held;
    const auto run = [&] {
        try {
            for (qsizetype piece = shared.next.fetch_add(1); piece < pieces; piece = shared.next.fetch_add(1))
                work(piece * pieceSize, std::min((piece + 1) * pieceSize, count));
        } catch (...) {
            shared.next = pieces; // the others stop after their piece
            const QMutexLocker lock(&shared.mutex);
            if (!shared.failure)
                shared.failure = std::current_exception();
        }
    };
    QThreadPool *pool = QThreadPool::globalInstance();
    const qsizetype wanted = std::min<qsizetype>(pieces - 1, pool->maxThreadCount());
    for (qsizetype i = 0; i < wanted && shared.next.load() < pieces; ++i) {
        {
            const QMutexLocker lock(&shared.mutex);
            ++shared.helpers;
        }
        const bool started = pool->tryStart([held, &run] {
            run();
            const QMutexLocker lock(&held->mutex);
            if (--held->helpers == 0)
                held->stopped.wakeAll();
        });
        if (!started) {
            const QMutexLocker lock(&shared.mutex);
            --shared.helpers;
            break;
        }
    }
    run();
    QMutexLocker lock(&shared.mutex);
    while (shared.helpers > 0)
        shared.stopped.wait(&shared.mutex);
    if (shared.failure)
        std::rethrow_exception(shared.failure);
}

} // namespace sleevebox
