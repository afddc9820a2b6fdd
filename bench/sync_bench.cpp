// Folder sync: reading a folder of 500 revisions with a warm read cache beside
// its floor (one lstat per revision file plus one decode of the newest
// library), and the three-way merge of two 20,000-copy libraries beside one
// equality pass over two such libraries. The read keeps the controller's
// 512 MiB history limit: the newest revision holds the 5,000-copy library, the
// 499 before it small ones.

#include "bench_support.h"

#include "core/sync/library_merge.h"
#include "core/sync/library_sync_folder.h"
#include "core/values/text.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

struct SyncFolder {
    QTemporaryDir dir;
    LibrarySyncFolder folder { dir.path(), LibrarySyncFolder::maximumHistoryLimit };
    LibrarySyncReadCache cache { LibrarySyncReadCache::maximumBudget };
    QStringList files;
    QByteArray newestBackup;

    SyncFolder()
    {
        const LibraryDocument small = realisticLibrary(5);
        QList<QUuid> parents;
        for (int n = 0; n < 500; ++n) {
            const LibraryDocument document = n == 499 ? realisticLibrary(5'000) : small;
            const auto revision = LibrarySyncRevision::preparing(QUuid::createUuid(), parents, u"Bench Mac"_s,
                CollectionBackup(document, {}, Timestamp(700'000'000 + n)), Timestamp(700'000'000 + n));
            if (!revision)
                throw std::runtime_error("prepare failed");
            const QString name = Text::uuidString(revision->id) + u".sleeveboxsync"_s;
            if (LibrarySyncFolder::writeImmutable(revision->encoded(), dir.filePath(name)))
                throw std::runtime_error("write failed");
            files.append(dir.filePath(name));
            parents = { revision->id };
            newestBackup = revision->backup;
        }
        if (!folder.read(&cache))
            throw std::runtime_error("read failed");
    }
};

void BM_ReadWarm500Revisions(benchmark::State &state)
{
    static SyncFolder sync;
    for (auto _ : state) {
        const auto graph = sync.folder.read(&sync.cache);
        if (!graph || graph->revisions().size() != 500)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(graph);
    }
}

void BM_ReadFloor500StatsAndOneDecode(benchmark::State &state)
{
    static SyncFolder sync;
    for (auto _ : state) {
        struct stat info { };
        for (const QString &file : std::as_const(sync.files))
            ::lstat(QFile::encodeName(file).constData(), &info);
        const auto backup = CollectionBackup::decode(sync.newestBackup, u"json");
        if (!backup)
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(backup);
    }
}

struct MergeLibraries {
    LibraryDocument base = realisticLibrary(20'000);
    LibraryDocument local;
    LibraryDocument remote;
    LibraryDocument equal = realisticLibrary(20'000);

    MergeLibraries()
    {
        // Each side edits a tenth of the copies, in different fields.
        QList<RecordItem> localRecords = base.records();
        QList<RecordItem> remoteRecords = base.records();
        for (qsizetype i = 0; i < localRecords.size(); i += 10) {
            localRecords[i].setNotes(u"local"_s);
            remoteRecords[i + 5].setLocation(u"Shelf Z"_s);
        }
        local = base;
        local.setRecords(localRecords);
        remote = base;
        remote.setRecords(remoteRecords);
    }
};

// Goal: the merge at most 3x one equality pass over two such libraries
// ("vs_goal" <= 1), both timed in the same iterations.
void BM_MergeTwo20000CopyLibraries(benchmark::State &state)
{
    static MergeLibraries libraries;
    double merging = 0, comparing = 0;
    for (auto _ : state) {
        const double seconds = timed([&] {
            const auto merged = LibraryMerge::merge(libraries.base, libraries.local, libraries.remote, {});
            if (!merged)
                state.SkipWithError(qPrintable(merged.error().message()));
            benchmark::DoNotOptimize(merged);
        });
        state.SetIterationTime(seconds);
        merging += seconds;
        comparing += timed([&] { benchmark::DoNotOptimize(libraries.base == libraries.equal); });
    }
    const double n = double(state.iterations());
    state.counters["merge_ms"] = merging * 1000 / n;
    state.counters["equality_ms"] = comparing * 1000 / n;
    state.counters["vs_equality"] = merging / comparing;
    state.counters["vs_goal"] = merging / (3 * comparing);
}

void BM_EqualityPassOver20000CopyLibraries(benchmark::State &state)
{
    static MergeLibraries libraries;
    for (auto _ : state)
        benchmark::DoNotOptimize(libraries.base == libraries.equal);
}

} // namespace

BENCHMARK(BM_ReadWarm500Revisions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFloor500StatsAndOneDecode)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MergeTwo20000CopyLibraries)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EqualityPassOver20000CopyLibraries)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    return sleevebox::bench::runBenchmarks(argc, argv);
}
