/*
 * Drives RunWhenIdle by calling check() directly, so nothing here waits for the 250 ms interval. A
 * request starts a wait; the task runs at the first check that finds the program idle, or at the
 * last check that patience allows, and the wait is then over.
 */
#include "core/base/run_when_idle.h"

#include <gtest/gtest.h>

#include <vector>

using namespace sleevebox;

namespace {

struct Case {
    const char *name;
    std::vector<bool> busyAtEachCheck;
    int patience;
    int checksUntilRun; // the check that runs the task
};

} // namespace

TEST(RunWhenIdle, RunsAtTheFirstIdleCheckOrWhenPatienceEnds)
{
    const std::vector<Case> cases = {
        {"idle at once", {false}, 12, 1},
        {"busy twice", {true, true, false}, 12, 3},
        {"busy for good", std::vector<bool>(20, true), 4, 4},
        {"one check only", {true}, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int checks = 0;
        int runs = 0;
        RunWhenIdle idle([&] { return c.busyAtEachCheck.at(checks++); }, [&] { ++runs; },
                         std::chrono::milliseconds(250), c.patience);
        EXPECT_FALSE(idle.isWaiting());
        idle.request();
        while (idle.isWaiting() && runs == 0)
            idle.check();
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(checks, c.checksUntilRun);
        EXPECT_FALSE(idle.isWaiting());
    }
}

TEST(RunWhenIdle, ANewRequestWhileWaitingGivesTheWaitAllItsChecksAgain)
{
    // With patience 3, two checks are used up before the second request. The next two bring the
    // total to four without a run, and the third after the renewal runs the task.
    int runs = 0;
    RunWhenIdle idle([] { return true; }, [&] { ++runs; }, std::chrono::milliseconds(250), 3);
    idle.request();
    idle.check();
    idle.check();
    idle.request();
    idle.check();
    idle.check();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(idle.isWaiting());
    idle.check();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(idle.isWaiting());
}
