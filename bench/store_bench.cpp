// The library store on realistic libraries (bench/realistic_library.h): load,
// the change pipeline's prepare plus commit, and the peak memory of a load,
// each beside what any program pays for the same bytes (a plain read and
// tokenise, a plain write and fsync, one encode), so the cost of the store's
// safety shows as a ratio measured in the same run.

#include "bench_support.h"

#include "core/library/library_document.h"
#include "core/store/library_store.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

// A library folder holding one realistic document, and a second document that
// differs in one copy's notes, so saves alternate between real changes.
struct Library : LibraryFolder {
    QString plainFile;
    LibraryDocument documents[2];

    explicit Library(int copies)
        : LibraryFolder(copies)
    {
        plainFile = path(u"plain.json"_s);
        documents[0] = document;
        QList<RecordItem> records = documents[0].records();
        records[copies / 2].setNotes(u"Edited notes"_s);
        documents[1] = documents[0];
        documents[1].setRecords(records);
    }
};

Library &library(int copies)
{
    static std::map<int, std::unique_ptr<Library>> libraries;
    auto &entry = libraries[copies];
    if (!entry)
        entry = std::make_unique<Library>(copies);
    return *entry;
}

double encodeSeconds(const LibraryDocument &document)
{
    return timed([&] { benchmark::DoNotOptimize(document.encoded()->size()); });
}

void addCounters(benchmark::State &state, const std::map<const char *, double> &seconds, qsizetype bytes)
{
    const double iterations = double(state.iterations());
    for (const auto &[name, total] : seconds)
        state.counters[name] = benchmark::Counter(total * 1000.0 / iterations);
    state.counters["file_MB"] = double(bytes) / 1e6;
}

} // namespace

// A fresh store loading the file, beside reading and tokenising it.
static void BM_Load(benchmark::State &state)
{
    Library &lib = library(int(state.range(0)));
    double load = 0, readTokenise = 0;
    for (auto _ : state) {
        const double seconds = timed([&] {
            LibraryStore store(lib.file);
            auto loaded = store.loadDocument();
            if (!loaded)
                throw std::runtime_error(loaded.error().message().toStdString());
            benchmark::DoNotOptimize(loaded->records().size());
        });
        state.SetIterationTime(seconds);
        load += seconds;
        readTokenise += plainReadAndTokeniseSeconds(lib.file);
    }
    addCounters(state, { { "load_ms", load }, { "read_tokenise_ms", readTokenise } }, lib.bytes.size());
    state.counters["load_vs_read_tokenise"] = load / readTokenise;
}

// The change pipeline's store work for one edit: the worker prepares (checks
// the file, encodes) and commits (checks again, writes, fsyncs). The goal is
// end to end at most 2x a plain write and fsync plus one encode.
static void BM_PrepareCommit(benchmark::State &state)
{
    Library &lib = library(int(state.range(0)));
    LibraryStore worker(lib.file);
    int current = 0;
    const auto change = [&] {
        auto prepared = worker.prepareSave(lib.documents[1 - current], lib.documents[current], false);
        if (!prepared)
            throw std::runtime_error(prepared.error().message().toStdString());
        if (auto failed = worker.commit(*prepared))
            throw std::runtime_error(failed->message().toStdString());
        current = 1 - current;
    };
    // Untimed: the first change decodes the file and takes the snapshot that is
    // due; the timed ones show the steady state of a running app.
    change();
    change();
    double operation = 0, write = 0, encode = 0;
    for (auto _ : state) {
        const double seconds = timed(change);
        state.SetIterationTime(seconds);
        operation += seconds;
        write += plainWriteSeconds(lib.plainFile, lib.bytes);
        encode += encodeSeconds(lib.documents[current]);
    }
    if (current == 1)
        change();
    addCounters(state, { { "change_ms", operation }, { "plain_write_ms", write }, { "encode_ms", encode } },
        lib.bytes.size());
    state.counters["vs_write_plus_encode"] = operation / (write + encode);
}

// Peak memory of loading, measured in a fresh process (this program started
// again with --load-peak), so nothing this process allocated before counts.
static void BM_LoadPeakMemory(benchmark::State &state)
{
    Library &lib = library(int(state.range(0)));
    double peakMB = 0, baselineMB = 0, afterMB = 0;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(), { u"--load-peak"_s, lib.file });
        if (!child.waitForFinished(-1) || child.exitCode() != 0)
            throw std::runtime_error("the measuring process failed");
        const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
        baselineMB = figures.value(0).toDouble() / 1024.0;
        peakMB = figures.value(1).toDouble() / 1024.0;
        afterMB = figures.value(2).toDouble() / 1024.0;
    }
    const double fileMB = double(lib.bytes.size()) / (1024.0 * 1024.0);
    state.counters["file_MiB"] = fileMB;
    state.counters["load_peak_MiB"] = peakMB - baselineMB;
    state.counters["process_peak_MiB"] = peakMB;
    state.counters["loaded_document_MiB"] = afterMB - baselineMB;
    state.counters["load_peak_vs_file"] = (peakMB - baselineMB) / fileMB;
    state.counters["vs_goal"] = (peakMB - baselineMB) / (3 * fileMB); // at most 1 meets the goal
}

// Encoding alone, what every save pays at least once.
static void BM_Encode(benchmark::State &state)
{
    Library &lib = library(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(lib.documents[0].encoded()->size());
    state.counters["file_MB"] = double(lib.bytes.size()) / 1e6;
}

BENCHMARK(BM_Encode)->Arg(20'000)->ArgName("copies")->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Load)->Arg(20'000)->ArgName("copies")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PrepareCommit)->Arg(50'000)->ArgName("copies")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadPeakMemory)->Arg(20'000)->ArgName("copies")->Unit(benchmark::kMillisecond)->Iterations(1);

namespace {

int measureLoadPeak(const QString &file)
{
    const qint64 baseline = statusKiB("VmRSS");
    {
        LibraryStore store(file);
        auto loaded = store.loadDocument();
        if (!loaded)
            return 1;
        benchmark::DoNotOptimize(loaded->records().size());
        std::printf("%lld %lld %lld\n", static_cast<long long>(baseline), static_cast<long long>(statusKiB("VmHWM")),
            static_cast<long long>(statusKiB("VmRSS")));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--load-peak") == 0)
        return measureLoadPeak(QString::fromLocal8Bit(argv[2]));
    return sleevebox::bench::runBenchmarks(argc, argv);
}
