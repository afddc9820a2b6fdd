#include "main_thread_answer_time.h"
#include "cpu_burn.h"
#include "main_thread_busy_time.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <gtest/gtest.h>

#include <semaphore>
#include <string_view>
#include <thread>

using namespace sleevebox::bench;

namespace {


struct Case {
    const char *name;
    // What the main thread does in one queued slot, given a semaphore
    // another thread releases once it burnt 60 ms of its own CPU.
    void (*slot)(std::binary_semaphore &released);
    double leastCpu, mostCpu;
};

} // namespace

// The probe times the wait for an answer, whatever kept the main thread
// from it: its own work (the CPU is in the wait) or a lock another thread
// holds (next to none is, and CPU stretches see nothing).
TEST(MainThreadAnswerTime, SeesTheMainThreadBusyOrBlocked)
{
    const Case cases[] = {
        // Long enough that no wait of a loaded machine's scheduler outlasts it.
        { "busy", [](std::binary_semaphore &) { burn(0.300); }, 0.030, 2.0 },
        { "blocked", [](std::binary_semaphore &released) { released.acquire(); }, 0.0, 0.020 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::binary_semaphore released(0);
        MainThreadAnswerTime answer;
        MainThreadBusyTime busy;
        answer.start();
        while (answer.answers() < 2)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        busy.start();
        std::thread holder([&released] {
            burn(0.060);
            released.release();
        });
        QEventLoop loop;
        QObject context;
        QMetaObject::invokeMethod(&context, [&] {
            c.slot(released);
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        }, Qt::QueuedConnection);
        loop.exec();
        holder.join();
        // The answers after the slot, so its wait has been answered.
        const int after = answer.answers() + 2;
        while (answer.answers() < after)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        busy.stop();
        answer.stop();
        EXPECT_GE(answer.longestSeconds(), 0.040);
        EXPECT_GE(answer.overFrame(), 1);
        EXPECT_GE(answer.longestCpuSeconds(), c.leastCpu);
        EXPECT_LE(answer.longestCpuSeconds(), c.mostCpu);
        if (std::string_view(c.name) == "blocked") {
            EXPECT_LT(busy.longestSeconds(), 0.020);
        }
    }
}
