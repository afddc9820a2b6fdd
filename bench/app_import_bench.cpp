// The CSV import: a preview of 20,000 rows against a 20,000-copy library next
// to the CSV reader's (libcsv) parse of the same file in the same run, the
// whole sheet from reading the file to the shown rows with the longest stretch
// the main thread is kept from its event loop, and the refusal of two hostile
// files with the process's peak memory.

#include "app_bench_support.h"
#include "realistic_library.h"

#include "app/imports/csv_import_view.h"
#include "app/model/app_model.h"
#include "core/exports/csv_exporter.h"
#include "core/imports/csv_import_document.h"
#include "core/library/csv_reader.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

const Timestamp importTime = Timestamp(790000000);

// The collection export of 20,000 copies that the library does not hold.
const QByteArray &importFile()
{
    static const QByteArray bytes = [] {
        QList<RecordItem> records;
        for (int n = 0; n < 20'000; ++n)
            records.append(realisticRecord(100'000 + n));
        return CSVExporter::exportRecords(records, importTime).toUtf8();
    }();
    return bytes;
}

// Refused files first, so the peak memory they report is their own.
void hostileBenchmark(benchmark::State &state, const QByteArray &bytes, CSVImportError::Kind expected)
{
    double seconds = 0;
    for (auto _ : state) {
        const double refused = timed([&] {
            const auto document = CSVImportDocument::parse(bytes, u',');
            if (document || document.error().kind() != expected)
                throw std::runtime_error("the hostile file was not refused as expected");
        });
        state.SetIterationTime(refused);
        seconds += refused;
    }
    state.counters["refuse_ms"] = seconds * 1000 / double(state.iterations());
    state.counters["refuse_vs_goal"] = seconds / double(state.iterations()) / 1.0;
    state.counters["peak_rss_mb"] = double(statusKiB("VmHWM")) / 1024;
    state.counters["peak_vs_goal"] = double(statusKiB("VmHWM")) / 1024 / 300;
}

void BM_HostileWideHeader(benchmark::State &state)
{
    QByteArray bytes;
    bytes.reserve(CSVImportDocument::maximumBytes);
    while (bytes.size() + 2 <= CSVImportDocument::maximumBytes)
        bytes.append("a,");
    hostileBenchmark(state, bytes, CSVImportError::Kind::tooManyColumns);
}
BENCHMARK(BM_HostileWideHeader)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_HostileTinyRows(benchmark::State &state)
{
    QByteArray bytes = "Title\n"_ba;
    while (bytes.size() + 2 <= CSVImportDocument::maximumBytes)
        bytes.append("a\n");
    hostileBenchmark(state, bytes, CSVImportError::Kind::tooLarge);
}
BENCHMARK(BM_HostileTinyRows)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Goal: the preview within 3x the reader's parse of the same bytes.
void BM_Preview(benchmark::State &state)
{
    const QByteArray &bytes = importFile();
    const QList<RecordItem> &library = libraryOf(int(state.range(0)));
    const auto document = CSVImportDocument::parse(bytes, u',');
    if (!document)
        throw std::runtime_error(document.error().message().toStdString());
    const ImportMapping mapping = document->suggestedMapping();
    double preview = 0, parse = 0;
    qsizetype errors = 0;
    for (auto _ : state) {
        const double seconds = timed([&] {
            const QList<ImportRow> rows = document->preview(mapping, library, u"EUR"_s, importTime);
            errors = std::count_if(rows.begin(), rows.end(), [](const ImportRow &row) { return row.error; });
        });
        state.SetIterationTime(seconds);
        preview += seconds;
        parse += timed([&] { benchmark::DoNotOptimize(CsvReader::read(bytes, ',', { 20'001, 256 }).ok()); });
    }
    if (errors != 0)
        throw std::runtime_error("the exported copies did not import cleanly");
    const double n = double(state.iterations());
    state.counters["preview_ms"] = preview * 1000 / n;
    state.counters["libcsv_parse_ms"] = parse * 1000 / n;
    state.counters["vs_goal"] = preview / (3 * parse);
}
BENCHMARK(BM_Preview)->Arg(20'000)->ArgName("copies")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The sheet reads, parses and previews the file over the model's library.
// Goal: no stretch of the main thread over 50 ms.
void BM_ImportSheet(benchmark::State &state)
{
    LibraryFolder folder(int(state.range(0)));
    AppModelEnvironment environment(folder.dir.path());
    AppModel model(environment.options);
    QTemporaryDir out;
    const QString path = out.filePath(u"import.csv"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(importFile()) != importFile().size())
        throw std::runtime_error("the import file could not be written");
    file.close();
    double endToEnd = 0, longest = 0;
    for (auto _ : state) {
        CSVImportView sheet(model);
        sheet.show();
        // The sheet's first paint is opening it, not importing.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        QEventLoop loop;
        QObject::connect(&sheet, &CSVImportView::preparationFinished, &loop, [&] {
            if (!sheet.isPreparing())
                loop.quit();
        });
        MainThreadBusyTime stretch;
        stretch.start();
        const double seconds = timed([&] {
            sheet.readFile(path);
            loop.exec();
        });
        stretch.stop();
        if (sheet.preview().size() != 20'000 || sheet.errorCount() != 0)
            throw std::runtime_error("the sheet did not show the rows");
        state.SetIterationTime(seconds);
        endToEnd += seconds;
        longest = std::max(longest, stretch.longestSeconds());
    }
    state.counters["sheet_ms"] = endToEnd * 1000 / double(state.iterations());
    state.counters["longest_main_thread_ms"] = longest * 1000;
    state.counters["main_thread_vs_goal"] = longest * 1000 / 50.0;
}
BENCHMARK(BM_ImportSheet)
    ->Arg(20'000)
    ->ArgName("copies")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
