/*
 * Checks that one advance() of a ManualClock moves its elapsed time and its date-time by the same
 * amount.
 */
#include "support/manual_clock.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

TEST(ManualClock, MovesOnlyWhenAdvanced)
{
    sleevebox::test::ManualClock clock;
    const QDateTime start = clock.now();
    EXPECT_EQ(clock.elapsed(), 0ms);
    clock.advance(2500ms);
    EXPECT_EQ(clock.elapsed(), 2500ms);
    EXPECT_EQ(start.msecsTo(clock.now()), 2500);
}
