#include "core/base/main_thread.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

namespace sleevebox {
namespace {

void drainWork()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

TEST(MainThreadDelivery, AnswersFromTheEventLoopNeverInsideTheCall)
{
    QObject receiver;
    QFuture<int> done = QtConcurrent::run([] { return 7; });
    done.waitForFinished();
    int answer = 0;
    deliverToMainThread(done, &receiver, [&](int value) { answer = value; });
    EXPECT_EQ(answer, 0);
    drainWork();
    EXPECT_EQ(answer, 7);
}

// The receiver goes away while the work still runs: nothing is delivered and
// nothing touches the deleted object.
TEST(MainThreadDelivery, AReceiverDeletedWhileTheWorkRunsHearsNothing)
{
    for (int round = 0; round < 50; ++round) {
        auto gate = std::make_shared<QSemaphore>();
        auto receiver = std::make_unique<QObject>();
        bool delivered = false;
        bool finished = false;
        deliverToMainThread(QtConcurrent::run([gate] { gate->acquire(); return 1; }), receiver.get(),
            [&](int) { delivered = true; });
        whenFinishedOnMainThread(QtConcurrent::run([gate] { gate->acquire(); }), receiver.get(),
            [&](const QFuture<void> &) { finished = true; });
        if (round % 2 == 0) {
            receiver.reset();
            gate->release(2);
        } else {
            gate->release(2);
            receiver.reset();
        }
        drainWork();
        EXPECT_FALSE(delivered);
        EXPECT_FALSE(finished);
    }
}

TEST(MainThreadDelivery, FailedWorkIsDroppedButStillReportsItsEnd)
{
    QObject receiver;
    bool delivered = false;
    bool finished = false;
    QFuture<int> failing = QtConcurrent::run([]() -> int { throw std::runtime_error("no"); });
    deliverToMainThread(failing, &receiver, [&](int) { delivered = true; });
    whenFinishedOnMainThread(failing, &receiver, [&](const QFuture<int> &) { finished = true; });
    drainWork();
    EXPECT_FALSE(delivered);
    EXPECT_TRUE(finished);
}

} // namespace
} // namespace sleevebox
