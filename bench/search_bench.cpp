// The desktop search provider's first answer over 20,000 copies: its whole
// GetInitialResultSet (the index file's stamp checked, every copy's summary
// matched) must take at most twice the fastest query of the app's own
// CollectionSearchIndex over the same copies.
#include "bench_goals.h"
#include "core/query/collection_search_index.h"
#include "core/query/system_record.h"
#include "core/values/text.h"
#include "platform/file_search_index.h"
#include "realistic_library.h"
#include "search/search_provider.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using sleevebox::bench::libraryOf;

namespace {

constexpr int copyCount = 20000;
const QStringList queries { u"blue"_s, u"r\u00F6yks"_s, u"e"_s, u"the love"_s };

// The floor: the fastest of many runs of one index query for the same text.
double indexFloorSeconds(const CollectionSearchIndex &index, const QString &query)
{
    const QString key = Text::searchKey(query.split(u' ').first());
    double best = 1e9;
    for (int run = 0; run < 50; ++run) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(index.matchAll(key));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void BM_GetInitialResultSet(benchmark::State &state)
{
    const QList<RecordItem> &records = libraryOf(copyCount);
    const QString query = queries.at(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(SearchIndexFile::fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(SearchIndexFile::encode(SystemRecord::fromRecords(records))) < 0) {
        state.SkipWithError("the index file could not be written");
        return;
    }
    file.close();
    ProviderIndex index(path);
    RunningApp app(QDBusConnection(u"none"_s), u"sleevebox"_s);
    GnomeSearchProvider provider(index, app);
    const QStringList terms = query.split(u' ');
    qsizetype found = provider.GetInitialResultSet(terms).size(); // the file read once

    const double floor = indexFloorSeconds(CollectionSearchIndex::build(records), query);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const QStringList results = provider.GetInitialResultSet(terms);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(results.size());
    }
    const double each = total / double(state.iterations());
    state.counters["found"] = double(found);
    state.counters["floor_us"] = floor * 1e6;
    state.counters["answer_us"] = each * 1e6;
    state.counters["vs_goal"] = each / (2 * floor);
    state.SetLabel(query.toStdString());
}
BENCHMARK(BM_GetInitialResultSet)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
