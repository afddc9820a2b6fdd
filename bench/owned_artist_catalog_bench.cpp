// The Artists workspace's catalogue of 50,000 realistic copies, built on a
// worker thread as the workspace builds it, must stay within three times the
// work of one CollectionQuery::sorted by artist of the same copies. The "ratio" counter is
// that comparison, measured in the same run.
#include "bench_goals.h"
#include "core/library/owned_artist_catalog.h"
#include "core/query/collection_query.h"
#include "main_thread_busy_time.h"
#include "realistic_library.h"

#include <QLocale>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace sleevebox;

namespace {

constexpr int librarySize = 50'000;

double secondsOf(const auto &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SortedByArtist(benchmark::State &state)
{
    const QList<RecordItem> &records = bench::libraryOf(librarySize);
    for (auto _ : state)
        benchmark::DoNotOptimize(CollectionQuery::sorted(records, CollectionSort::artist, true));
}
BENCHMARK(BM_SortedByArtist)->Unit(benchmark::kMillisecond);

// Each iteration sorts once on this thread and builds once on the pool.
void BM_CatalogueOnWorker(benchmark::State &state)
{
    const QList<RecordItem> &records = bench::libraryOf(librarySize);
    double buildSeconds = 0;
    double sortSeconds = 0;
    qsizetype artists = 0;
    for (auto _ : state) {
        // The sort's whole work, as one thread does it.
        sortSeconds += bench::aloneCpuSeconds(
            [&] { benchmark::DoNotOptimize(CollectionQuery::sorted(records, CollectionSort::artist, true)); });
        const double spent = secondsOf([&] {
            const QList<OwnedArtistGroup> catalogue
                = QtConcurrent::run(QThreadPool::globalInstance(), [&] { return OwnedArtistCatalog::build(records); })
                      .result();
            artists = catalogue.size();
            benchmark::DoNotOptimize(catalogue);
        });
        buildSeconds += spent;
        state.SetIterationTime(spent);
    }
    state.counters["artists"] = double(artists);
    state.counters["ratio"] = buildSeconds / sortSeconds;
    state.counters["vs_goal"] = buildSeconds / sortSeconds / 3.0;
}
BENCHMARK(BM_CatalogueOnWorker)->UseManualTime()->MinTime(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return sleevebox::bench::runBenchmarks(argc, argv);
}
