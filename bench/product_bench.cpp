#include "bench_goals.h"
#include "core/base/product.h"

#include <benchmark/benchmark.h>

// The user agent is built once and then read on every request.
static void BM_UserAgent(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(sleevebox::Product::userAgent().size());
}
BENCHMARK(BM_UserAgent);

int main(int argc, char **argv)
{
    return sleevebox::bench::runBenchmarks(argc, argv);
}
