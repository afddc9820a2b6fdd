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

// Each iteration sorts once on this thread and builds once on the pool; both are
// timed by their own thread's CPU.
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
        // The worker's own CPU, as the sort's is: on a busy machine its wall
        // time also counts the waits for a core.
        double workerSeconds = 0;
        const double spent = secondsOf([&] {
            const QList<OwnedArtistGroup> catalogue = QtConcurrent::run(QThreadPool::globalInstance(), [&] {
                const double start = bench::threadCpuSeconds();
                QList<OwnedArtistGroup> built = OwnedArtistCatalog::build(records);
                workerSeconds = bench::threadCpuSeconds() - start;
                return built;
            }).result();
            artists = catalogue.size();
            benchmark::DoNotOptimize(catalogue);
        });
        buildSeconds += workerSeconds;
        state.SetIterationTime(spent);
    }
    state.counters["artists"] = double(artists);
    state.counters["ratio"] = buildSeconds / sortSeconds;
    state.counters["vs_goal"] = buildSeconds / sortSeconds / 3.0;
}
BENCHMARK(BM_CatalogueOnWorker)->UseManualTime()->MinTime(3)->Unit(benchmark::kMillisecond);

// An edit of one copy followed on the main thread, as the Artists page takes
// it on coming back on screen: a copy of the largest artist a follow still
// builds again. Goal: 4 ms of the thread's CPU, a quarter of a frame.
void BM_FollowOneEdit(benchmark::State &state)
{
    const QList<RecordItem> &records = bench::libraryOf(librarySize);
    const QList<OwnedArtistGroup> catalogue = OwnedArtistCatalog::build(records);
    const OwnedArtistGroup *largest = nullptr;
    for (const OwnedArtistGroup &artist : catalogue) {
        if (artist.copyCount <= OwnedArtistCatalog::defaultFollowLimit
            && (!largest || artist.copyCount > largest->copyCount))
            largest = &artist;
    }
    const QUuid edited = largest->albums.first().editions.first().copies.first().id();
    const auto at = std::find_if(records.cbegin(), records.cend(), [&](const RecordItem &r) { return r.id() == edited; })
        - records.cbegin();
    double seconds = 0;
    int step = 0;
    for (auto _ : state) {
        QList<RecordItem> next = records;
        next[at].setTitle(QStringLiteral("Edited ") + QString::number(step++));
        const double start = bench::threadCpuSeconds();
        const std::optional<QList<OwnedArtistGroup>> followed
            = OwnedArtistCatalog::follow(catalogue, records, next, OwnedArtistCatalog::defaultFollowLimit);
        seconds += bench::threadCpuSeconds() - start;
        if (!followed)
            state.SkipWithError("the edit was not followed");
        benchmark::DoNotOptimize(followed);
    }
    const double ms = seconds * 1000 / double(state.iterations());
    state.counters["copies"] = double(largest->copyCount);
    state.counters["cpu_ms"] = ms;
    state.counters["vs_goal"] = ms / 4.0;
}
BENCHMARK(BM_FollowOneEdit)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return sleevebox::bench::runBenchmarks(argc, argv);
}
