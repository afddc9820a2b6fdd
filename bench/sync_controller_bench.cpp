// The app model as the cloud sync driver's library: reading a realistic
// library of 20,000 copies through the verified snapshot and committing a
// received version of it (with its forced snapshot), against the floor of one
// library-store save of the same library with the same forced snapshot. Both
// are wall time with the same file syncs (the snapshot's and the library's),
// and the floor runs on a worker at the workers' priority as the road's save
// does, so a busy machine's waits fall on both alike. Beside it, the save
// without the snapshot.

#include "app_bench_support.h"
#include "realistic_library.h"

#include "app/sync/cloud_library_adapter.h"
#include "core/base/worker_threads.h"
#include "core/store/library_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

StoreResult<LibraryDocument> settled(QFuture<StoreResult<LibraryDocument>> future)
{
    waitUntil([&] { return future.isFinished(); });
    StoreResult<LibraryDocument> result = future.result();
    if (!result)
        throw std::runtime_error(result.error().message().toStdString());
    return result;
}

void BM_CloudLibraryReadAndCommit(benchmark::State &state)
{
    QTemporaryDir dir;
    const LibraryDocument library = realisticLibrary(int(state.range(0)));
    {
        LibraryStore store(dir.filePath(u"collection.json"_s));
        if (auto failed = store.save(library, false))
            throw std::runtime_error(failed->message().toStdString());
    }
    AppModelEnvironment environment(dir.path());
    AppModel model(environment.options);
    CloudLibraryAdapter adapter(model, [] { return true; });
    const QList<RecordItem> spare = library.records().mid(0, 100);
    QTemporaryDir floorDir, plainDir;
    LibraryStore floorStore(floorDir.filePath(u"collection.json"_s));
    LibraryStore plainStore(plainDir.filePath(u"collection.json"_s));
    for (LibraryStore *store : { &floorStore, &plainStore }) {
        if (auto failed = store->save(library, false))
            throw std::runtime_error(failed->message().toStdString());
    }
    QThreadPool floorWorker;
    floorWorker.setMaxThreadCount(1);
    lowerThreadsOf(floorWorker);
    // One save, timed on the floor's worker.
    const auto savedOnWorker = [&](LibraryStore &store, const LibraryDocument &document, bool forceBackup) {
        return QtConcurrent::run(&floorWorker, [&store, document, forceBackup] {
            return timed([&] {
                if (auto failed = store.save(document, forceBackup))
                    throw std::runtime_error(failed->message().toStdString());
            });
        }).result();
    };

    double adapterSeconds = 0, floorSeconds = 0, plainSeconds = 0;
    // Each road against the floor timed right after it: on a busy machine a
    // stall falls on one of the two, so the goal takes the middle pair.
    std::vector<double> ratios;
    int step = 0;
    for (auto _ : state) {
        LibraryDocument received = model.libraryDocument();
        QList<RecordItem> records = received.records();
        changeOneCopy(records, spare, step++);
        received.setRecords(records);

        const double seconds = timed([&] {
            const LibraryDocument base = *settled(adapter.cloudDocument());
            if (*settled(adapter.commitCloudDocument(received, base)) != received)
                throw std::runtime_error("the received library was not committed");
        });
        waitUntil([&] { return !model.isPreparingRecordChange(); });
        const double floor = savedOnWorker(floorStore, received, true);
        floorSeconds += floor;
        plainSeconds += savedOnWorker(plainStore, received, false);
        ratios.push_back(seconds / floor);
        state.SetIterationTime(seconds);
        adapterSeconds += seconds;
    }
    const double n = double(state.iterations());
    state.counters["read_and_commit_ms"] = adapterSeconds * 1000 / n;
    state.counters["store_save_with_snapshot_ms"] = floorSeconds * 1000 / n;
    state.counters["store_save_without_snapshot_ms"] = plainSeconds * 1000 / n;
    std::sort(ratios.begin(), ratios.end());
    state.counters["vs_goal"] = ratios.empty() ? 0 : ratios[ratios.size() / 2] / 2;
    state.counters["means_against_goal"] = adapterSeconds / (2 * floorSeconds);
}

BENCHMARK(BM_CloudLibraryReadAndCommit)
    ->Arg(20'000)
    ->ArgName("copies")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
