// The merge review of two versions of a 20,000-copy library with 200 edits on
// each side, beside the library merge of the same three documents. Goal: at
// most 4x the merge's floor (its fastest run) ("vs_goal" <= 1). The edits
// merge without a person (half in other fields of the same copies), so the
// merge runs to its end.
#include "bench_support.h"
#include "realistic_library.h"

#include "core/sync/library_merge.h"
#include "core/sync/phone_cloud_merge_review.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using sleevebox::bench::timed;

namespace {

struct Versions {
    LibraryDocument base = sleevebox::bench::realisticLibrary(20'000);
    LibraryDocument local;
    LibraryDocument remote;

    Versions()
    {
        QList<RecordItem> localRecords = base.records();
        QList<RecordItem> remoteRecords = base.records();
        for (qsizetype i = 0; i < 200; ++i) {
            localRecords[i * 100].setNotes(u"Cleaned"_s);
            remoteRecords[i * 100 + (i % 2) * 50].setLocation(u"Shelf Z"_s);
        }
        local = base;
        local.setRecords(localRecords);
        remote = base;
        remote.setRecords(remoteRecords);
    }
};

void BM_ReviewOfTwo20000CopyVersions(benchmark::State &state)
{
    static const Versions versions;
    double floor = std::numeric_limits<double>::max();
    double reviewing = 0;
    for (auto _ : state) {
        const double seconds = timed([&] {
            const auto review = PhoneCloudMergeReview::make(versions.base, versions.local, versions.remote);
            if (!review)
                state.SkipWithError(qPrintable(review.error().message()));
            benchmark::DoNotOptimize(&review);
        });
        state.SetIterationTime(seconds);
        reviewing += seconds;
        floor = std::min(floor, timed([&] {
            const auto merged = LibraryMerge::merge(versions.base, versions.local, versions.remote, {});
            if (!merged)
                state.SkipWithError(qPrintable(merged.error().message()));
            benchmark::DoNotOptimize(&merged);
        }));
    }
    const double n = double(state.iterations());
    state.counters["review_ms"] = reviewing * 1000 / n;
    state.counters["merge_floor_ms"] = floor * 1000;
    state.counters["vs_goal"] = (reviewing / n) / (4 * floor);
}
BENCHMARK(BM_ReviewOfTwo20000CopyVersions)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return sleevebox::bench::runBenchmarks(argc, argv);
}
