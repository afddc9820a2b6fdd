// A script's `Records` call with 10,000 ids over a collection of 50,000
// copies, as the automation object answers it: the window's thread may spend
// at most one frame (16 ms) of its own CPU on the call, so the window never
// freezes for a caller. Each run uses a new automation object, so its id table
// is made within the call (the first call after a change of the collection).
// The whole call's time, most of it on the automation's worker, is reported
// beside it.
#include "app/desktop/desktop_automation.h"
#include "app/model/app_model.h"
#include "app_bench_support.h"
#include "core/values/text.h"
#include "main_thread_busy_time.h"
#include "realistic_library.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

constexpr int copies = 50'000;
constexpr int askedIds = 10'000;
constexpr double frameSeconds = 0.016;

void BM_RecordsOfTenThousandIds(benchmark::State &state)
{
    QTemporaryDir dir;
    AppModelEnvironment environment { dir.path() };
    std::unique_ptr<AppModel> model = environment.makeModel();
    model->setRecords(libraryOf(copies));
    runUntilIdle();
    QStringList ids;
    for (int i = 0; i < askedIds; ++i)
        ids.append(Text::uuidString(numberedUuid(1, int((qint64(i) * 7919) % copies))));

    double wallSeconds = 0;
    double mainSeconds = 0;
    qsizetype answered = 0;
    for (auto _ : state) {
        AutomationBus automation(*model);
        const double mainStart = threadCpuSeconds();
        const auto start = WallClock::now();
        const QList<AutomationRecord> records = automation.Records(ids);
        wallSeconds += std::chrono::duration<double>(WallClock::now() - start).count();
        mainSeconds += threadCpuSeconds() - mainStart;
        answered = records.size();
        benchmark::DoNotOptimize(records.constData());
    }
    const double iterations = double(state.iterations());
    state.counters["answered"] = double(answered);
    state.counters["call_ms"] = wallSeconds * 1000 / iterations;
    state.counters["main_thread_ms"] = mainSeconds * 1000 / iterations;
    state.counters["vs_goal"] = mainSeconds / iterations / frameSeconds;
    if (answered != askedIds)
        state.SkipWithError("not every id was answered");
}
BENCHMARK(BM_RecordsOfTenThousandIds)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
