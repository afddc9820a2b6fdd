#pragma once

#include <QSemaphore>

#include <atomic>

namespace sleevebox {

// Holds a fake's blocking calls, once closed, as a drive that does not answer
// does: each held call says it began, waits until the test lets one call go,
// and says it ended, so tests wait on those instead of sleeping.
struct FakeGate {
    std::atomic_bool closed = false;
    QSemaphore entered;
    QSemaphore open;
    QSemaphore left;

    template <typename Call> auto pass(Call &&call)
    {
        if (!closed)
            return call();
        entered.release();
        open.acquire();
        auto answer = call();
        left.release();
        return answer;
    }
};

} // namespace sleevebox
