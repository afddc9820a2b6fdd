// Adding a scanned copy at a large library, end to end on the app model (the
// lookup answered at once by an injected function), beside one ordinary edit
// through the same change pipeline: the scan must not cost the main thread
// more than the edit does.

#include "app/model/app_model.h"
#include "app/model/scanner_input.h"
#include "app/scan/scan_session.h"
#include "app_bench_support.h"
#include "core/model/record_item.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

// A realistic library on disk and the model that opens it.
struct Library {
    std::unique_ptr<LibraryFolder> folder;
    std::unique_ptr<AppModelEnvironment> environment;
    std::unique_ptr<AppModel> model;

    bool open(int count, ScanServices services)
    {
        try {
            folder = std::make_unique<LibraryFolder>(count);
        } catch (const std::runtime_error &) {
            return false;
        }
        environment = std::make_unique<AppModelEnvironment>(folder->dir.path(), std::move(services));
        model = environment->makeModel();
        return true;
    }
};

// Scans one new code and waits for its copy to be saved.
bool scanOne(AppModel &model, int n)
{
    const qsizetype before = model.records().size();
    model.scan().scannerInput().setText(scannedCode(n));
    model.scan().submitScan();
    QEventLoop loop;
    QObject::connect(&model, &AppModel::recordChangeFinished, &loop, &QEventLoop::quit);
    loop.exec();
    return model.records().size() == before + 1;
}

// The first scan right after the library opened, while the owned-copy index
// may still be built on its worker.
void BM_FirstScanAfterOpening(benchmark::State &state)
{
    const int count = int(state.range(0));
    double mainThreadSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Library library;
        if (!library.open(count, answeredAtOnce())) {
            state.SkipWithError("could not write the library");
            return;
        }
        state.ResumeTiming();
        const double start = threadCpuSeconds();
        const bool added = scanOne(*library.model, 0);
        mainThreadSeconds += threadCpuSeconds() - start;
        if (!added)
            state.SkipWithError("the scanned copy was not added");
        state.PauseTiming();
        library.model.reset();
        library.environment.reset();
        library.folder.reset();
        state.ResumeTiming();
    }
    state.counters["main_thread_ms"] = benchmark::Counter(mainThreadSeconds * 1000.0 / double(state.iterations()));
}
BENCHMARK(BM_FirstScanAfterOpening)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_AddScannedCopy(benchmark::State &state)
{
    const int count = int(state.range(0));
    Library library;
    if (!library.open(count, answeredAtOnce())) {
        state.SkipWithError("could not write the library");
        return;
    }
    AppModel &model = *library.model;
    int n = 1;
    // The steady state of a scanning session, after its first scan.
    if (!scanOne(model, n++)) {
        state.SkipWithError("the scanned copy was not added");
        return;
    }
    double mainThreadSeconds = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        const bool added = scanOne(model, n++);
        mainThreadSeconds += threadCpuSeconds() - start;
        if (!added)
            state.SkipWithError("the scanned copy was not added");
    }
    state.counters["main_thread_ms"] = benchmark::Counter(mainThreadSeconds * 1000.0 / double(state.iterations()));
}
BENCHMARK(BM_AddScannedCopy)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

void BM_EditOneRecordBeside(benchmark::State &state)
{
    const int count = int(state.range(0));
    Library library;
    if (!library.open(count, {})) {
        state.SkipWithError("could not write the library");
        return;
    }
    AppModel &model = *library.model;
    double mainThreadSeconds = 0;
    int edit = 0;
    const auto editOne = [&] {
        LibraryDocument document = model.libraryDocument();
        QList<RecordItem> records = document.records();
        records[edit % count].setNotes(u"Edit "_s + QString::number(edit));
        document.setRecords(records);
        ++edit;
        QEventLoop loop;
        model.prepareRecordChange(document, u"Edit Record"_s, false, [&loop](bool) { loop.quit(); });
        loop.exec();
    };
    editOne(); // the same warm start as the scans
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        editOne();
        mainThreadSeconds += threadCpuSeconds() - start;
    }
    state.counters["main_thread_ms"] = benchmark::Counter(mainThreadSeconds * 1000.0 / double(state.iterations()));
}
BENCHMARK(BM_EditOneRecordBeside)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(8);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
