#include "cpu_burn.h"
#include "main_thread_busy_time.h"

#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>

#include <gtest/gtest.h>

using namespace sleevebox::bench;

TEST(MainThreadBusyTime, AQueuedSlotThatWorksInsideTheEventLoopCountsWhole)
{
    MainThreadBusyTime busy;
    busy.start();
    QEventLoop loop;
    QObject context;
    // Queued, so the loop runs it after waiting, as every slot of a change does.
    QMetaObject::invokeMethod(&context, [&] {
        burn(0.050);
        // A turn of the loop later, so the stretch ends with a real return.
        QTimer::singleShot(0, &loop, &QEventLoop::quit);
    }, Qt::QueuedConnection);
    loop.exec();
    busy.stop();
    EXPECT_GE(busy.longestSeconds(), 0.045);
    EXPECT_GE(busy.seconds(), 0.045);
}

TEST(MainThreadBusyTime, TwoSlotsApartAreTwoStretchesNotOne)
{
    MainThreadBusyTime busy;
    busy.start();
    QEventLoop loop;
    QObject context;
    QMetaObject::invokeMethod(&context, [&] {
        burn(0.030);
        // The second slot runs only after the loop got control back.
        QTimer::singleShot(1, &context, [&] {
            burn(0.030);
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
        });
    }, Qt::QueuedConnection);
    loop.exec();
    busy.stop();
    EXPECT_GE(busy.seconds(), 0.058);
    EXPECT_GE(busy.longestSeconds(), 0.028);
    EXPECT_LT(busy.longestSeconds(), 0.055);
}
