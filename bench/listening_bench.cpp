// Suggesting copies to listen to again over 50,000 copies, with and without
// "Albums not logged yet" (argument 1 and 0), measured against one pass of the
// Play Next queue over the same copies in the same run (the target is at most
// three times the queue pass).
#include "bench_support.h"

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
    for (auto _ : state) {
        queueSeconds += timed([&] { benchmark::DoNotOptimize(ListeningCollection::queue(records)); });
        rediscoverSeconds += timed([&] {
            const QList<RecordItem> found
                = ListeningCollection::rediscover(records, {}, 200, std::nullopt, state.range(0) != 0);
            suggested = found.size();
            benchmark::DoNotOptimize(found);
        });
    }
    const double iterations = double(state.iterations());
    state.counters["queue_ms"] = queueSeconds * 1000 / iterations;
    state.counters["rediscover_ms"] = rediscoverSeconds * 1000 / iterations;
    state.counters["ratio"] = rediscoverSeconds / queueSeconds;
    state.counters["suggested"] = double(suggested);
    state.SetLabel(state.range(0) != 0 ? "albums not logged yet" : "all albums");
}
BENCHMARK(BM_RediscoverAgainstQueue)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
