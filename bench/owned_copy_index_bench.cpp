// The owned-copy index over a realistic library: built at start-up on a worker,
// then asked by the inspector and each scan. What it keeps per copy counts in
// the app's lasting memory, so its heap is reported per copy.
#include "bench_goals.h"
#include "core/capture/owned_copy_index.h"
#include "heap_use.h"
#include "realistic_library.h"

#include <benchmark/benchmark.h>

#include <optional>

using namespace sleevebox;
using sleevebox::bench::libraryOf;

namespace {

void BM_OwnedCopyIndexBuild(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    bench::reportHeapPerCopy(
        state, records.size(), [&] { return std::optional<OwnedCopyIndex>(std::in_place, records); });
}
BENCHMARK(BM_OwnedCopyIndexBuild)->Arg(20000)->Unit(benchmark::kMillisecond);

// One copy edited: the index keys only that copy again.
void BM_OwnedCopyIndexFollowEdit(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    OwnedCopyIndex index(records);
    QList<RecordItem> edited = records;
    edited[edited.size() / 2].setTitle(QStringLiteral("Another title"));
    bool toEdited = true;
    for (auto _ : state) {
        index.follow(toEdited ? edited : records);
        toEdited = !toEdited;
    }
}
BENCHMARK(BM_OwnedCopyIndexFollowEdit)->Arg(20000)->Unit(benchmark::kMicrosecond);

// What the inspector asks for a selected copy.
void BM_OwnedCopyIndexQuestions(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    const OwnedCopyIndex index(records);
    qsizetype at = 0;
    for (auto _ : state) {
        const RecordItem &record = records[at];
        at = (at + 7919) % records.size();
        benchmark::DoNotOptimize(index.matches(record));
        benchmark::DoNotOptimize(index.sameAlbum(record));
        benchmark::DoNotOptimize(index.countSameArtist(record.artist(), record.id()));
        benchmark::DoNotOptimize(index.matchesForBarcode(record.barcodeNormalized()));
    }
}
BENCHMARK(BM_OwnedCopyIndexQuestions)->Arg(20000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    return sleevebox::bench::runBenchmarks(argc, argv);
}
