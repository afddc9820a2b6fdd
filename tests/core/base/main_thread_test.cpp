#include "core/base/main_thread.h"

#include <QCoreApplication>
#include <QFile>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <latch>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <memory>
#include <new>
#include <optional>
#include <vector>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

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
    deliverToMainThread(
        done, &receiver, [&](int value) { answer = value; }, [](const QString &) {});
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
        deliverToMainThread(
            QtConcurrent::run([gate] {
                gate->acquire();
                return 1;
            }),
            receiver.get(), [&](int) { delivered = true; }, [&](const QString &) { delivered = true; });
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

// Work that ends with an exception reaches its receiver's failure road, with
// the words for running out of memory where that was the cause.
TEST(MainThreadDelivery, FailedWorkReachesItsReceiver)
{
    struct Case {
        const char *name;
        std::function<int()> work;
        QString expected;
    };
    const QString memory = u"There was not enough memory to finish this. Close other programs and try again."_s;
    const QString other = u"This could not be finished because of an unexpected error."_s;
    const std::vector<Case> cases {
        { "out of memory", []() -> int { throw std::bad_alloc(); }, memory },
        { "any other exception", []() -> int { throw std::runtime_error("no"); }, other },
    };
    for (const Case &c : cases) {
        QObject receiver;
        bool delivered = false;
        std::optional<QString> failure;
        bool finished = false;
        QFuture<int> failing = QtConcurrent::run(c.work);
        deliverToMainThread(
            failing, &receiver, [&](int) { delivered = true; }, [&](const QString &message) { failure = message; });
        whenFinishedOnMainThread(failing, &receiver, [&](const QFuture<int> &) { finished = true; });
        drainWork();
        EXPECT_FALSE(delivered) << c.name;
        EXPECT_EQ(failure, c.expected) << c.name;
        EXPECT_TRUE(finished) << c.name;
    }
}

// A cancelled future without a result is dropped: nobody asked for an answer.
TEST(MainThreadDelivery, CancelledWorkIsDropped)
{
    QObject receiver;
    bool heard = false;
    QFutureInterface<int> promise;
    promise.reportStarted();
    promise.cancel();
    promise.reportFinished();
    deliverToMainThread(
        promise.future(), &receiver, [&](int) { heard = true; }, [&](const QString &) { heard = true; });
    drainWork();
    EXPECT_FALSE(heard);
}

#if defined(__GLIBC__)
// Blocks the main thread allocated and a worker freed are merged by the worker:
// no unmerged small blocks are left for the main thread's next allocation.
TEST(FreedBlocks, SmallBlocksAWorkerFreesAreMergedByTheWorker)
{
    mergeFreedBlocksAtOnce();
    // Blocks freed unmerged before (by earlier tests' workers) may stay.
    const size_t before = mallinfo2().fsmblks;
    auto blocks = std::make_shared<std::vector<std::unique_ptr<char[]>>>();
    for (int i = 0; i < 100000; ++i)
        blocks->push_back(std::make_unique<char[]>(size_t(16 + i % 64)));
    QtConcurrent::run([blocks = std::move(blocks)]() mutable { blocks.reset(); }).waitForFinished();
    EXPECT_LE(mallinfo2().fsmblks, before);
}

qint64 residentKiB()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The heaps malloc_info() lists.
qsizetype heapCount()
{
    char *text = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&text, &size);
    malloc_info(0, out);
    std::fclose(out);
    const qsizetype count = QByteArray(text, qsizetype(size)).count("<heap nr=");
    std::free(text);
    return count;
}

// Threads that allocate at the same time share six heaps instead of making
// one each, which would keep what each of them freed.
TEST(FreedBlocks, ThreadsShareSixHeaps)
{
    setUpAllocator();
    const qsizetype before = heapCount();
    constexpr int threads = 10;
    std::latch allocated(threads);
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i) {
        running.emplace_back([&allocated] {
            auto block = std::make_unique<char[]>(4096);
            block[0] = 1;
            allocated.arrive_and_wait(); // all hold a block at once
        });
    }
    for (std::thread &thread : running)
        thread.join();
    EXPECT_LE(heapCount(), std::max<qsizetype>(before, 6));
}

// Threads' heaps: anonymous writable mappings at least `bytes` long that start
// on the 64 MiB boundary glibc places each heap of a thread on.
int writableHeaps(qint64 bytes)
{
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() != 5 || fields[1] != "rw-p" || fields[4] != "0")
            continue;
        const QList<QByteArray> range = fields[0].split('-');
        const quint64 start = range.value(0).toULongLong(nullptr, 16);
        const quint64 end = range.value(1).toULongLong(nullptr, 16);
        if (start % (quint64(64) << 20) == 0 && end - start >= quint64(bytes))
            ++count;
    }
    return count;
}

// Each heap but the first is grown once at start, so the workers' growth
// never waits on the memory map's lock, and the pages that took are given back.
TEST(FreedBlocks, HeapsAreGrownOnceWithoutKeepingTheirPages)
{
    const qint64 before = residentKiB();
    setUpAllocator();
    EXPECT_GE(writableHeaps(qint64(60) << 20), 5);
    EXPECT_LT(residentKiB() - before, 4 * 1024);
}

// Pages a worker freed between blocks still in use go back to the system when
// released: glibc itself hands back only a free top of its heap.
TEST(FreedBlocks, ReleasedPagesGoBackToTheSystem)
{
    setUpAllocator();
    constexpr qint64 freedKiB = 64 * 1024;
    constexpr size_t blockBytes = 16 * 1024 - 64;
    std::vector<std::unique_ptr<char[]>> kept;
    qint64 held = 0;
    qint64 released = 0;
    std::thread worker([&] {
        std::vector<std::unique_ptr<char[]>> freed;
        for (qint64 i = 0; i < freedKiB / 16; ++i) {
            freed.push_back(std::make_unique<char[]>(blockBytes));
            std::memset(freed.back().get(), 1, blockBytes);
            kept.push_back(std::make_unique<char[]>(32)); // holds each gap in place
        }
        freed.clear();
        held = residentKiB();
        releaseFreedMemory();
        released = residentKiB();
    });
    worker.join();
    // Each gap keeps the page its neighbours touch.
    EXPECT_GE(held - released, freedKiB / 2);
}
#endif

} // namespace
} // namespace sleevebox
