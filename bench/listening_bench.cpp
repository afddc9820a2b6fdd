// Suggesting copies to listen to again over 50,000 copies, with and without
// "Albums not logged yet" (first argument 1 and 0), measured against one pass
// of the Play Next queue over the same copies in the same run (the target is at
// most three times the queue pass). The second argument is how the request
// finds the history keys: 0 built afresh, 1 kept across requests with the
// library unchanged, 2 kept with a new library revision before each request (a
// logged copy retitled to another album and a listening logged on another
// copy), as after an edit. "Albums not logged yet" with keys built afresh is
// not the app's road: its model keys the library on a worker as it arrives
// (app_listening_bench.cpp measures that first opening against the goal), so
// that row reports its figures without a goal.
#include "bench_support.h"
#include "listened_library.h"
#include "main_thread_busy_time.h"
#include "perf_control.h"

#include "core/model/listening_album_keys.h"
#include "core/model/listening_entry.h"
#include "core/model/record_item.h"

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using sleevebox::bench::libraryOf;

namespace {

constexpr int copies = 50'000;

// The calling thread's own CPU time of `work`: both measures run on this one
// thread, so other work on the machine counts in neither. `perf record
// --control` samples only what `profiled` runs.
template <typename Work> double threadTimed(Work &&work, bool profiled = false)
{
    const double start = bench::threadCpuSeconds();
    if (profiled)
        bench::perfControl("enable\n");
    work();
    if (profiled)
        bench::perfControl("disable\n");
    return bench::threadCpuSeconds() - start;
}

void BM_RediscoverAgainstQueue(benchmark::State &state)
{
    QList<RecordItem> records = bench::listenedLibrary(copies);
    double queueSeconds = 0;
    double rediscoverSeconds = 0;
    qsizetype suggested = 0;
    const bool unlogged = state.range(0) != 0;
    const bool cached = state.range(1) != 0;
    const bool changing = state.range(1) == 2;
    // Kept across requests; the first request over the collection fills it.
    ListeningCollection::HistoryKeyCache keys;
    if (cached)
        ListeningCollection::rediscover(records, {}, 200, std::nullopt, unlogged, std::nullopt, keys);
    int round = 0;
    for (auto _ : state) {
        if (changing) {
            // Another revision: the list and two of its copies are new, the rest shared.
            const qsizetype retitled = 3 * ((round * 7919) % (copies / 3));
            records[retitled].setTitle(u"Retitled "_s + QString::number(round));
            const qsizetype logged = 3 * ((round * 104729) % (copies / 3)) + 1;
            QList<ListeningEntry> log = records.at(logged).listeningLog();
            log.append(ListeningEntry(bench::numberedUuid(10, round), Timestamp(710000000.0 + double(round)), {}));
            records[logged].setListeningLog(log);
            ++round;
        }
        queueSeconds += threadTimed([&] { benchmark::DoNotOptimize(ListeningCollection::queue(records)); });
        rediscoverSeconds += threadTimed(
            [&] {
                const QList<RecordItem> found = cached
                    ? ListeningCollection::rediscover(records, {}, 200, std::nullopt, unlogged, std::nullopt, keys)
                    : ListeningCollection::rediscover(records, {}, 200, std::nullopt, unlogged);
                suggested = found.size();
                benchmark::DoNotOptimize(found);
            },
            true);
    }
    const double iterations = double(state.iterations());
    state.counters["queue_ms"] = queueSeconds * 1000 / iterations;
    state.counters["rediscover_ms"] = rediscoverSeconds * 1000 / iterations;
    state.counters["ratio"] = rediscoverSeconds / queueSeconds;
    if (!unlogged || cached)
        state.counters["vs_goal"] = rediscoverSeconds / queueSeconds / 3.0;
    state.counters["suggested"] = double(suggested);
    state.SetLabel(std::string(unlogged ? "albums not logged yet" : "all albums")
        + (!cached         ? ", keys built"
                : changing ? ", keys kept, library changed"
                           : ", keys kept"));
}
BENCHMARK(BM_RediscoverAgainstQueue)
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->Args({ 1, 2 })
    ->Args({ 0, 0 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return sleevebox::bench::runBenchmarks(argc, argv);
}
