#include "core/base/in_pieces.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace sleevebox;

namespace {

// Every index is worked on exactly once, in pieces that start on a piece
// boundary, for counts around one piece and many.
TEST(InPieces, EachIndexOnceInItsPiece)
{
    for (const qsizetype count : { 0, 1, 99, 100, 101, 2500 }) {
        std::vector<std::atomic<int>> seen(static_cast<size_t>(count));
        std::atomic<bool> misplaced = false;
        inPieces(count, 100, [&](qsizetype begin, qsizetype end) {
            if (begin % 100 != 0 || end - begin > 100 || end > count)
                misplaced = true;
            for (qsizetype i = begin; i < end; ++i)
                ++seen[size_t(i)];
        });
        EXPECT_FALSE(misplaced) << count;
        for (qsizetype i = 0; i < count; ++i)
            ASSERT_EQ(seen[size_t(i)], 1) << count << " at " << i;
    }
}

// Called from every thread of a busy pool at once, each caller still gets
// through its pieces: nothing waits for help that cannot start.
TEST(InPieces, CallersFillingThePoolStillFinish)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int callers = pool->maxThreadCount() + 2;
    std::atomic<qsizetype> total = 0;
    for (int i = 0; i < callers; ++i) {
        (void)QtConcurrent::run([&total] {
            inPieces(64 * 1024, 1024, [&total](qsizetype begin, qsizetype end) { total += end - begin; });
        });
    }
    ASSERT_TRUE(pool->waitForDone(60000));
    EXPECT_EQ(total, qsizetype(callers) * 64 * 1024);
}

// A piece that throws stops the others and the caller hears of it.
TEST(InPieces, AFailingPieceIsThrownToTheCaller)
{
    std::atomic<int> worked = 0;
    EXPECT_THROW(inPieces(100 * 1000, 1000,
                     [&](qsizetype begin, qsizetype) {
                         ++worked;
                         if (begin == 5000)
                             throw std::runtime_error("piece failed");
                     }),
        std::runtime_error);
    EXPECT_LE(worked, 100);
}

} // namespace
