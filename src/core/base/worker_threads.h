#pragma once

class QThreadPool;

namespace sleevebox {

// The nice value of the app's worker threads (the main thread keeps 0). The
// workers of a save or a cloud pass can fill every core; at the same priority
// the window's thread waited tens of milliseconds for a core behind them. At
// 10 a worker beside the window's thread on one core gets about a tenth of it,
// and the window's thread takes the core as soon as it wakes. QThread's
// priorities change nothing under Linux's default policy (only the idle one
// does, which would starve the work on a busy machine), so this is the
// thread's own nice.
inline constexpr int workerNice = 10;

// Whether the calling thread runs at the workers' priority (or lower).
bool runsAtWorkerPriority();

// Every thread of `pool`, from now on, at the workers' priority: each of the
// pool's threads takes one short job at once that lowers it, and the pool keeps
// its threads (they never expire), so no later job runs on a thread that a
// caller at the window's priority made for it. Returns at once; meant for a
// pool with no work yet. A waitForDone() that returns true lets the pool's
// threads go, so the next job's thread is made anew: only a pool's owner on
// its way out waits for it so.
void lowerThreadsOf(QThreadPool &pool);

// The shared pool's threads at the workers' priority: called once at start,
// as soon as the application object exists.
void setUpWorkerThreads();

} // namespace sleevebox
