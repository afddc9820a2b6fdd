#pragma once

#include "platform/fake_gate.h"

#include <QSemaphore>

#include <atomic>
#include <functional>
#include <thread>

namespace sleevebox::test {

// Runs `step`, which must not wait for the call `gate` holds. Should it wait,
// the gate opens after two minutes, so the test fails instead of hanging (a
// guard, not a measure). True when `step` returned while the call was held.
inline bool returnsWhileHeld(FakeGate &gate, const std::function<void()> &step)
{
    std::atomic_bool rescued = false;
    QSemaphore returned;
    std::thread watchdog([&] {
        if (!returned.tryAcquire(1, 120000)) {
            rescued = true;
            gate.open.release();
        }
    });
    step();
    returned.release();
    watchdog.join();
    return !rescued;
}

} // namespace sleevebox::test
