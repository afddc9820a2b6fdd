// Filter, sort and search over libraries of 10,000 and 50,000 copies. A search
// keystroke (matching with the search index built, then sorting the result with
// the kept sort keys) must stay under one frame (16 ms) at 10,000 copies;
// reading the index or the sort keys of unchanged copies costs one pointer
// comparison per copy.
#include "bench_goals.h"
#include "core/model/record_item.h"
#include "heap_use.h"
#include "realistic_library.h"
#include "core/query/collection_query.h"
#include "core/query/collection_search_index.h"
#include "core/query/collection_search_match.h"
#include "core/query/collection_sort_cache.h"

#include <QLocale>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <optional>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using sleevebox::bench::libraryOf;

namespace {

QList<RecordItem> search(const QList<RecordItem> &records, const QString &text, const CollectionSearchIndex *index)
{
    return CollectionQuery::matching(records, text, CollectionFormatFilter::all, CollectionValueFilter::all,
        CollectionCopyFilter::all, CollectionCoverFilter::all, QString(), {}, index);
}

// One keystroke: the index exists, the search text changed.
void BM_SearchKeystroke(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    const CollectionSearchIndex index = CollectionSearchIndex::build(records);
    for (auto _ : state)
        benchmark::DoNotOptimize(search(records, u"r\u00F6yks"_s, &index));
    state.counters["copies"] = double(records.size());
}
BENCHMARK(BM_SearchKeystroke)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The whole keystroke as the list sees it: matching, then sorting the copies
// found (a short text finds most of the library).
void BM_SearchKeystrokeSorted(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    const CollectionSearchIndex index = CollectionSearchIndex::build(records);
    CollectionSortCache sortCache;
    CollectionQuery::sorted(records, CollectionSort::artist, true, &sortCache);
    for (auto _ : state) {
        const QList<RecordItem> found = search(records, u"e"_s, &index);
        benchmark::DoNotOptimize(CollectionQuery::sorted(found, CollectionSort::artist, true, &sortCache));
    }
}
BENCHMARK(BM_SearchKeystrokeSorted)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The same without an index: every copy's search text is built and folded.
void BM_SearchWithoutIndex(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(search(records, u"r\u00F6yks"_s, nullptr));
}
BENCHMARK(BM_SearchWithoutIndex)->Arg(10000)->Unit(benchmark::kMillisecond);

// The first search of a library: the index is built from scratch.
void BM_SearchIndexBuild(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CollectionSearchIndex::build(records));
}
BENCHMARK(BM_SearchIndexBuild)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// What the index keeps per copy: it lasts as long as the window, so it counts
// in the app's memory at start-up.
void BM_SearchIndexHeap(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    bench::reportHeapPerCopy(
        state, records.size(), [&] { return std::optional(CollectionSearchIndex::build(records)); });
}
BENCHMARK(BM_SearchIndexHeap)->Arg(20000)->Unit(benchmark::kMillisecond);

// The index's side of typing words as the list does: the first letter from
// the table, then each longer key read from the last one's hits, with the
// windows kept at each hit; and the pass over the whole index for two letters.
void BM_SearchIndexTyping(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    const CollectionSearchIndex index = CollectionSearchIndex::build(records);
    const QStringList words { u"night"_s, u"river"_s, u"glass"_s, u"moon"_s, u"train"_s, u"silver"_s, u"dawn"_s,
        u"velvet"_s, u"ocean"_s, u"echo"_s, u"blue"_s, u"fire"_s };
    std::vector<char16_t> windows;
    for (auto _ : state) {
        for (const QString &word : words) {
            std::vector<CollectionSearchIndex::Found> found = index.matchAll(word.left(1));
            benchmark::DoNotOptimize(index.matchAll(word.left(2)));
            for (qsizetype length = 2; length <= word.size(); ++length) {
                const CollectionSearchIndex::Needle needle = index.needle(QStringView(word).left(length));
                std::vector<CollectionSearchIndex::Found> next;
                windows.clear();
                for (const CollectionSearchIndex::Found &last : found) {
                    const auto hit
                        = index.findNarrowing(last.slot, needle, { last.category, last.first, last.textFirst }, 0);
                    if (!hit)
                        continue;
                    next.push_back({ last.slot, hit->category, hit->first, hit->textFirst });
                    windows.resize(windows.size() + 2 * CollectionSearchIndex::windowLength);
                    index.window(
                        last.slot, *hit, windows.data() + windows.size() - 2 * CollectionSearchIndex::windowLength);
                }
                found = std::move(next);
            }
        }
    }
}
BENCHMARK(BM_SearchIndexTyping)->Arg(50000)->Unit(benchmark::kMillisecond);

// Each copy searched on its own for a key no shorter key found before.
void BM_SearchIndexFindEach(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    const CollectionSearchIndex index = CollectionSearchIndex::build(records);
    for (auto _ : state) {
        for (const QString &key : { u"an"_s, u"ri"_s, u"the"_s, u"ocean"_s }) {
            const CollectionSearchIndex::Needle needle = index.needle(key);
            qsizetype hits = 0;
            for (qsizetype slot = 0; slot < index.slotCount(); ++slot)
                hits += index.find(slot, needle).has_value();
            benchmark::DoNotOptimize(hits);
        }
    }
}
BENCHMARK(BM_SearchIndexFindEach)->Arg(50000)->Unit(benchmark::kMillisecond);

// Rebuilding for a list whose copies are all unchanged: a read of the cached
// entries, one shared-data comparison per copy.
void BM_SearchIndexCachedRebuild(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    const CollectionSearchIndex previous = CollectionSearchIndex::build(records);
    for (auto _ : state)
        benchmark::DoNotOptimize(CollectionSearchIndex::build(records, &previous));
}
BENCHMARK(BM_SearchIndexCachedRebuild)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The heap an edit's rebuild adds while the previous index still serves (the
// app holds both until the new one lands): at most a twentieth of a whole
// index, against a second whole index without sharing.
void BM_SearchIndexRebuildHeapAfterEdit(benchmark::State &state)
{
    QList<RecordItem> records = libraryOf(int(state.range(0)));
    const std::size_t empty = bench::heapInUse();
    const CollectionSearchIndex previous = CollectionSearchIndex::build(records);
    const double whole = double(bench::heapInUse() - empty);
    records[records.size() / 2].setNotes(u"Edited"_s);
    double added = 0;
    for (auto _ : state) {
        const std::size_t before = bench::heapInUse();
        std::optional<CollectionSearchIndex> rebuilt = CollectionSearchIndex::build(records, &previous);
        added = double(bench::heapInUse() - before);
        state.PauseTiming();
        rebuilt.reset();
        state.ResumeTiming();
    }
    state.counters["index_mib"] = whole / (1024 * 1024);
    state.counters["rebuild_adds_mib"] = added / (1024 * 1024);
    state.counters["vs_goal"] = added / (whole / 20);
}
BENCHMARK(BM_SearchIndexRebuildHeapAfterEdit)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_FilterFormatLocationTags(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CollectionQuery::matching(records, QString(), CollectionFormatFilter::vinyl, CollectionValueFilter::valued,
                CollectionCopyFilter::all, CollectionCoverFilter::all, u"shelf b"_s, { u"Moon"_s }));
}
BENCHMARK(BM_FilterFormatLocationTags)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_FilterDuplicates(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            CollectionQuery::matching(records, QString(), CollectionFormatFilter::all, CollectionValueFilter::all,
                CollectionCopyFilter::hideDuplicates, CollectionCoverFilter::all, QString(), {}));
}
BENCHMARK(BM_FilterDuplicates)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_Sort(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    const auto sort = CollectionSort(state.range(1));
    for (auto _ : state)
        benchmark::DoNotOptimize(CollectionQuery::sorted(records, sort, true));
    state.SetLabel(toString(sort).toStdString());
}
BENCHMARK(BM_Sort)
    ->ArgsProduct({ { 10000, 50000 },
        { int(CollectionSort::artist), int(CollectionSort::title), int(CollectionSort::year),
            int(CollectionSort::value) } })
    ->Unit(benchmark::kMillisecond);

// Sorting again with the keys kept from the last sort (nothing changed).
void BM_SortCached(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    const auto sort = CollectionSort(state.range(1));
    CollectionSortCache cache;
    CollectionQuery::sorted(records, sort, true, &cache);
    for (auto _ : state)
        benchmark::DoNotOptimize(CollectionQuery::sorted(records, sort, false, &cache));
    state.SetLabel(toString(sort).toStdString());
}
BENCHMARK(BM_SortCached)
    ->ArgsProduct({ { 10000, 50000 }, { int(CollectionSort::artist), int(CollectionSort::year) } })
    ->Unit(benchmark::kMillisecond);

// Explaining the matches of every copy a keystroke lists.
void BM_SearchMatchesOfResults(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(int(state.range(0)));
    const CollectionSearchIndex index = CollectionSearchIndex::build(records);
    const QList<RecordItem> found = search(records, u"moon"_s, &index);
    for (auto _ : state) {
        for (const RecordItem &record : found)
            benchmark::DoNotOptimize(searchMatches(record, u"moon"_s));
    }
    state.counters["listed"] = double(found.size());
}
BENCHMARK(BM_SearchMatchesOfResults)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return sleevebox::bench::runBenchmarks(argc, argv);
}
