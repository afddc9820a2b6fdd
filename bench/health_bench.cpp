// The collection health page's numbers over 50,000 realistic copies of which
// 5 % repeat an earlier copy's release: the five category counts and the
// duplicate groups, computed once per library revision, must stay within three
// times one pass of CollectionQuery::releaseKeys over the same copies. The
// "ratio" counter is that comparison, measured in the same run.
#include "bench_goals.h"
#include "core/judgement/collection_health.h"
#include "core/query/collection_query.h"
#include "realistic_library.h"

#include <QLocale>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace sleevebox;

namespace {

constexpr int librarySize = 50'000;

// Every twentieth copy takes the Discogs id and barcode of a copy before it.
QList<RecordItem> libraryWithDuplicates()
{
    QList<RecordItem> records = bench::realisticRecords(librarySize);
    for (int n = 20; n < librarySize; n += 20) {
        const RecordItem &earlier = records.at(n - 1 - (n / 20) % 19);
        records[n].setDiscogsReleaseID(earlier.discogsReleaseID());
        records[n].setBarcodeNormalized(earlier.barcodeNormalized());
    }
    return records;
}

const QList<RecordItem> &library()
{
    static const QList<RecordItem> records = libraryWithDuplicates();
    return records;
}

qsizetype releaseKeysPass(const QList<RecordItem> &records)
{
    qsizetype keys = 0;
    for (const RecordItem &record : records)
        keys += CollectionQuery::releaseKeys(record).size();
    return keys;
}

double secondsOf(const auto &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_ReleaseKeysPass(benchmark::State &state)
{
    const QList<RecordItem> &records = library();
    for (auto _ : state)
        benchmark::DoNotOptimize(releaseKeysPass(records));
    state.counters["copies"] = double(records.size());
}
BENCHMARK(BM_ReleaseKeysPass)->Unit(benchmark::kMillisecond);

// The health summary timed against a releaseKeys pass in each iteration.
void BM_HealthSummary(benchmark::State &state)
{
    const QList<RecordItem> &records = library();
    CollectionHealth::MissingCovers missing;
    for (int n = 0; n < librarySize; n += 50)
        missing.insert(records.at(n).id(), records.at(n).coverArtURL().value_or(QUrl()));
    double summarySeconds = 0;
    double keysSeconds = 0;
    qsizetype groups = 0;
    for (auto _ : state) {
        keysSeconds += secondsOf([&] { benchmark::DoNotOptimize(releaseKeysPass(records)); });
        const double spent = secondsOf([&] {
            const CollectionHealth::Summary summary = CollectionHealth::summary(records, missing);
            groups = summary.duplicateGroups.size();
            benchmark::DoNotOptimize(summary);
        });
        summarySeconds += spent;
        state.SetIterationTime(spent);
    }
    state.counters["groups"] = double(groups);
    state.counters["ratio"] = summarySeconds / keysSeconds;
    state.counters["vs_goal"] = summarySeconds / keysSeconds / 3.0;
}
BENCHMARK(BM_HealthSummary)->UseManualTime()->MinTime(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return sleevebox::bench::runBenchmarks(argc, argv);
}
