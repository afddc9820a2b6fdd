// Adding a scanned copy at a large library, end to end on the app model (the
// lookup answered at once by an injected function), beside one ordinary edit
// through the same change pipeline: the scan must not cost the main thread
// more than the edit does.

#include "app/model/app_model.h"
#include "app/model/scan_session.h"
#include "app/model/scanner_input.h"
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

// A new valid EAN-13 per scan, none of them owned.
QString scannedCode(int n)
{
    const QString body = QString::number(400638100000LL + n);
    int sum = 0;
    for (qsizetype i = 0; i < body.size(); ++i)
        sum += body.at(i).digitValue() * (i % 2 == 0 ? 1 : 3);
    return body + QString::number((10 - sum % 10) % 10);
}

void BM_AddScannedCopy(benchmark::State &state)
{
    const int count = int(state.range(0));
    ScanServices services;
    services.barcodeLookup = [](const QString &code, RemoteCallback<QList<LookupCandidate>> done) {
        LookupCandidate c;
        c.id = u"discogs:"_s + code;
        c.source = LookupSource::discogs;
        c.barcode = code;
        c.title = u"Scanned album "_s + code;
        c.artist = u"Miles Davis"_s;
        c.format = MediaFormat::vinyl;
        c.discogsReleaseID = code.toLongLong();
        c.value.currency = u"EUR"_s;
        c.value.median = Decimal::fromString(u"9").value();
        done(QList<LookupCandidate>{c});
    };
    Library library;
    if (!library.open(count, services)) {
        state.SkipWithError("could not write the library");
        return;
    }
    AppModel &model = *library.model;
    ScanSession &scan = model.scan();

    int n = 0;
    const auto scanOne = [&] {
        const qsizetype before = model.records().size();
        scan.scannerInput().setText(scannedCode(n++));
        scan.submitScan();
        QEventLoop loop;
        QObject::connect(&model, &AppModel::recordChangeFinished, &loop, &QEventLoop::quit);
        loop.exec();
        return model.records().size() == before + 1;
    };
    // The first scan of a session also builds the index of owned copies, which
    // later scans bring up to date copy by copy; the steady state is what a
    // scanning session feels.
    if (!scanOne()) {
        state.SkipWithError("the scanned copy was not added");
        return;
    }
    double mainThreadSeconds = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        const bool added = scanOne();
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
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
