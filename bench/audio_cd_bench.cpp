// Suggesting the owned copies a CD may be, over a library of 20,000 copies that
// are all CDs (every copy is looked at). Goal: at most 2x the floor (fastest
// run) of one FilteredSortedCopies pass over the same copies ("vs_goal" <= 1).
#include "bench_support.h"
#include "realistic_library.h"

#include "core/audiocd/audio_cd.h"
#include "core/library/filtered_sorted_copies.h"
#include "core/library/smart_collection_query.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using sleevebox::bench::timed;

namespace {

QList<RecordItem> cdLibrary(int copies)
{
    // Every record is overwritten with the CD format, whatever the generated library gave it, so
    // no copy can drop out of the matching because of its format.
    QList<RecordItem> records = sleevebox::bench::libraryOf(copies);
    for (RecordItem &record : records)
        record.setFormat(MediaFormat::cd);
    return records;
}

void matchingBenchmark(benchmark::State &state, bool withCandidates)
{
    const QList<RecordItem> records = cdLibrary(int(state.range(0)));
    // The copy in the middle of the list supplies the volume name, index 10,000 for 20,000 copies,
    // so at least one copy carries exactly that title.
    const RecordItem &wanted = records.at(records.size() / 2);
    QList<LookupCandidate> candidates;
    if (withCandidates) {
        for (int i = 0; i < 5; ++i) {
            // Indexes 0, 97, 194, 291 and 388 are used, so a run with candidates needs a library
            // of at least 389 copies.
            const RecordItem &other = records.at(i * 97);
            candidates.append(LookupCandidate {
                .title = other.title(), .artist = other.artist(), .musicBrainzReleaseID = u"release-%1"_s.arg(i) });
        }
    }
    const SmartCollectionQuery query;
    // Starting at the largest double lets the first timed pass replace it.
    double floor = std::numeric_limits<double>::max();
    double matching = 0;
    qsizetype found = 0;
    for (auto _ : state) {
        const double seconds = timed([&] {
            const QList<RecordItem> result = AudioCD::matchingRecords(records, candidates, wanted.title());
            found = result.size();
            benchmark::DoNotOptimize(result.constData());
        });
        // Only the matching counts as the iteration's time; the comparison pass below is timed
        // separately.
        state.SetIterationTime(seconds);
        matching += seconds;
        floor = std::min(floor, timed([&] {
            const FilteredSortedCopies pass(records, query);
            benchmark::DoNotOptimize(&pass);
        }));
    }
    const double n = double(state.iterations());
    state.counters["found"] = double(found);
    state.counters["matching_ms"] = matching * 1000 / n;
    state.counters["pass_floor_ms"] = floor * 1000;
    // The mean matching time is divided by twice the fastest pass: a mean of 6 ms against a floor
    // of 4 ms gives 6 / 8 = 0.75.
    state.counters["vs_goal"] = (matching / n) / (2 * floor);
}

void BM_MatchingByVolumeName(benchmark::State &state)
{
    matchingBenchmark(state, false);
}
BENCHMARK(BM_MatchingByVolumeName)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MatchingWithCandidates(benchmark::State &state)
{
    matchingBenchmark(state, true);
}
BENCHMARK(BM_MatchingWithCandidates)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // The default locale is fixed before any benchmark runs, so locale-dependent work doesn't vary
    // with the machine's settings.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return sleevebox::bench::runBenchmarks(argc, argv);
}
