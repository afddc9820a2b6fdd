#pragma once

// Lets `perf record --control fifo:<path> -D -1` sample only the measured
// stretches: with SLEEVEBOX_PERF_CONTROL naming that fifo, each stretch
// enables the recording and disables it again. Without it, nothing happens.

#include <cstdio>
#include <cstdlib>

namespace sleevebox::bench {

inline void perfControl(const char *command)
{
    static std::FILE *const fifo = [] {
        const char *path = std::getenv("SLEEVEBOX_PERF_CONTROL");
        return path && *path ? std::fopen(path, "w") : nullptr;
    }();
    if (fifo) {
        std::fputs(command, fifo);
        std::fflush(fifo);
    }
}

} // namespace sleevebox::bench
