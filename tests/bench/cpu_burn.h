#pragma once

#include "main_thread_busy_time.h"

namespace sleevebox::bench {

// Burns `seconds` of the calling thread's CPU; no wall clock is involved.
inline void burn(double seconds)
{
    const double until = threadCpuSeconds() + seconds;
    volatile unsigned sink = 0;
    while (threadCpuSeconds() < until)
        for (int i = 0; i < 1000; ++i)
            sink = sink + unsigned(i);
}

} // namespace sleevebox::bench
