#include "core/replica/phone_cloud_actor.h"

#include "core/base/worker_threads.h"

#include <gtest/gtest.h>

#include <vector>

namespace sleevebox {
namespace {

// Beside a pass the window's thread must get a core at once: the actors' threads
// run below it.
TEST(PhoneCloudActor, RunsItsOperationsAtTheWorkersPriority)
{
    for (const int threads : { 1, 4 }) {
        SCOPED_TRACE(threads);
        PhoneCloudActor actor(threads);
        std::vector<QFuture<bool>> runs;
        for (int i = 0; i < 2 * threads; ++i)
            runs.push_back(actor.run([](const PhoneCloudCancellation &) { return runsAtWorkerPriority(); }));
        for (QFuture<bool> &run : runs)
            EXPECT_TRUE(run.result());
    }
}

} // namespace
} // namespace sleevebox
