#pragma once

// What a structure keeps on the heap, for the benchmarks of lasting memory.

#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstddef>

namespace sleevebox::bench {

// Heap blocks in use, those malloc maps on their own included.
inline std::size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Builds the structure `build` returns (an optional) each iteration and
// reports what it keeps on the heap per copy as "heap_bytes_per_copy".
template <typename Build> void reportHeapPerCopy(benchmark::State &state, qsizetype copies, Build build)
{
    double bytesPerCopy = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto built = build();
        bytesPerCopy = double(heapInUse() - before) / double(copies);
        state.PauseTiming();
        built.reset();
        state.ResumeTiming();
    }
    state.counters["heap_bytes_per_copy"] = bytesPerCopy;
}

} // namespace sleevebox::bench
