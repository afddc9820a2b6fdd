// The app model as the cloud sync driver's library: reading a realistic
// library of 20,000 copies through the verified snapshot and committing a
// received version of it (with its forced snapshot), against the floor of one
// library-store save of the same library.

#include "app_bench_support.h"
#include "realistic_library.h"

#include "app/sync/cloud_library_adapter.h"
#include "core/store/library_store.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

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
    QTemporaryDir floorDir;
    LibraryStore floorStore(floorDir.filePath(u"collection.json"_s));

    double adapterSeconds = 0, floorSeconds = 0;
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
        floorSeconds += timed([&] {
            if (auto failed = floorStore.save(received, false))
                throw std::runtime_error(failed->message().toStdString());
        });
        state.SetIterationTime(seconds);
        adapterSeconds += seconds;
    }
    const double n = double(state.iterations());
    state.counters["read_and_commit_ms"] = adapterSeconds * 1000 / n;
    state.counters["store_save_ms"] = floorSeconds * 1000 / n;
    state.counters["vs_goal"] = adapterSeconds / (2 * floorSeconds);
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
