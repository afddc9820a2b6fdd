// Opening Rediscover with "Albums not logged yet" the first time over 50,000
// copies, as the app does it: the library is set, the app model's worker keys
// its copies (it starts with the library, while the user reaches the tab; its
// own time is reported as worker_ms), then the tab's computation runs as the
// tab starts it: every candidate, the lent copies left out, with the model's
// keys. In the app that computation runs on the pool and the main thread only
// starts it, so its thread's own CPU time is what the user waits for. Measured
// against one pass of the Play Next queue over the same copies in the same run
// (the target is at most three times the queue pass).
#include "app/listening/listening_actions.h"
#include "app/listening/listening_discovery.h"
#include "app/listening/listening_history_keys.h"
#include "app/model/app_model.h"
#include "app_bench_support.h"
#include "listened_library.h"
#include "perf_control.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <atomic>

using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

constexpr int copies = 50'000;

void BM_RediscoverFirstOpen(benchmark::State &state)
{
    QTemporaryDir dir;
    AppModelEnvironment environment { dir.path() };
    std::unique_ptr<AppModel> model = environment.makeModel();
    ListeningHistoryKeys &keys = model->listening().historyKeys();
    QElapsedTimer worker;
    worker.start();
    model->setRecords(listenedLibrary(copies));
    // The Listening workspace opened: the keys are made from here on.
    keys.want();
    QDeadlineTimer deadline(60000);
    while (keys.isFollowing() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double workerSeconds = double(worker.nsecsElapsed()) / 1e9;
    runUntilIdle();

    ListeningDiscoveryKey key;
    key.unloggedAlbumsOnly = true;
    const std::atomic_bool stop = false;
    const ListeningCollection::CancelCheck isCancelled = [&stop] { return stop.load(std::memory_order_relaxed); };
    double queueSeconds = 0;
    double rediscoverSeconds = 0;
    qsizetype suggested = 0;
    for (auto _ : state) {
        const QList<RecordItem> records = model->records();
        double start = threadCpuSeconds();
        benchmark::DoNotOptimize(ListeningCollection::queue(records));
        queueSeconds += threadCpuSeconds() - start;
        start = threadCpuSeconds();
        perfControl("enable\n");
        const ListeningDiscoveryResult result = ListeningDiscovery::compute(
            records, records, model->listening().lentRecordIDs(), key, isCancelled, keys.shared().get());
        perfControl("disable\n");
        rediscoverSeconds += threadCpuSeconds() - start;
        suggested = result.records.size();
    }
    const double iterations = double(state.iterations());
    state.counters["worker_ms"] = workerSeconds * 1000;
    state.counters["queue_ms"] = queueSeconds * 1000 / iterations;
    state.counters["rediscover_ms"] = rediscoverSeconds * 1000 / iterations;
    state.counters["ratio"] = rediscoverSeconds / queueSeconds;
    state.counters["vs_goal"] = rediscoverSeconds / queueSeconds / 3.0;
    state.counters["suggested"] = double(suggested);
    state.SetLabel("albums not logged yet, first opening, keys made by the model's worker");
}
BENCHMARK(BM_RediscoverFirstOpen)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
