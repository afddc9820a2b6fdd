// Suggesting copies to listen to again over 50,000 copies, with and without
// "Albums not logged yet" (first argument 1 and 0), building every history key
// afresh or with the keys kept across requests as the Rediscover tab keeps them
// (second argument 0 and 1), measured against one pass of the Play
// Next queue over the same copies in the same run (the target is at most three
// times the queue pass).
#include "bench_support.h"

#include "core/model/listening_album_keys.h"
#include "core/model/listening_entry.h"
#include "core/model/record_item.h"

#include <benchmark/benchmark.h>

using namespace sleevebox;
using sleevebox::bench::libraryOf;
using sleevebox::bench::timed;

namespace {

constexpr int copies = 50'000;

// A third of the copies logged once, one in a hundred queued.
QList<RecordItem> listenedLibrary()
{
    QList<RecordItem> records = libraryOf(copies);
    for (qsizetype i = 0; i < records.size(); ++i) {
        RecordItem &record = records[i];
        if (i % 3 == 0)
            record.setListeningLog(
                { ListeningEntry(bench::numberedUuid(9, int(i)), Timestamp(700000000.0 + double(i)), {}) });
        if (i % 100 == 0)
            record.setPlayNextOrder(i);
    }
    return records;
}

void BM_RediscoverAgainstQueue(benchmark::State &state)
{
    const QList<RecordItem> records = listenedLibrary();
    double queueSeconds = 0;
    double rediscoverSeconds = 0;
    qsizetype suggested = 0;
    const bool unlogged = state.range(0) != 0;
    const bool cached = state.range(1) != 0;
    // Kept across requests; the first request over the collection fills it.
    ListeningCollection::HistoryKeyCache keys;
    if (cached)
        ListeningCollection::rediscover(records, {}, 200, std::nullopt, unlogged, std::nullopt, keys);
    for (auto _ : state) {
        queueSeconds += timed([&] { benchmark::DoNotOptimize(ListeningCollection::queue(records)); });
        rediscoverSeconds += timed([&] {
            const QList<RecordItem> found = cached
                ? ListeningCollection::rediscover(records, {}, 200, std::nullopt, unlogged, std::nullopt, keys)
                : ListeningCollection::rediscover(records, {}, 200, std::nullopt, unlogged);
            suggested = found.size();
            benchmark::DoNotOptimize(found);
        });
    }
    const double iterations = double(state.iterations());
    state.counters["queue_ms"] = queueSeconds * 1000 / iterations;
    state.counters["rediscover_ms"] = rediscoverSeconds * 1000 / iterations;
    state.counters["ratio"] = rediscoverSeconds / queueSeconds;
    state.counters["vs_goal"] = rediscoverSeconds / queueSeconds / 3.0;
    state.counters["suggested"] = double(suggested);
    state.SetLabel(std::string(unlogged ? "albums not logged yet" : "all albums")
        + (cached ? ", keys kept" : ", keys built"));
}
BENCHMARK(BM_RediscoverAgainstQueue)
    ->Args({ 1, 0 })
    ->Args({ 1, 1 })
    ->Args({ 0, 0 })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    return sleevebox::bench::runBenchmarks(argc, argv);
}
