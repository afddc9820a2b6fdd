// The collection exports over a realistic library (bench/realistic_library.h):
// each export's text against the library's own JSON encode of the same copies
// in the same run, and the whole-collection export through the app model with
// the longest stretch the main thread is kept from its event loop.

#include "app_bench_support.h"
#include "realistic_library.h"

#include "app/model/app_model.h"
#include "app/exports/export_actions.h"
#include "app/sales/sales_actions.h"
#include "core/library/sold_record.h"
#include "core/exports/csv_exporter.h"
#include "core/exports/markdown_exporter.h"
#include "core/library/library_document.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

// The index is the only input that varies, so the copies are numbers 0 to count - 1, and a count
// of 0 gives an empty list.
QList<RecordItem> realisticCopies(int count)
{
    QList<RecordItem> records;
    records.reserve(count);
    for (int n = 0; n < count; ++n)
        records.append(realisticRecord(n));
    return records;
}

// A fixed time instead of the clock, so the time handed to the exporters is the same in every run.
const Timestamp exportTime = Timestamp(790000000);

// Each export's UTF-8 bytes, made as the app makes them for the file.
using Export = std::function<QByteArray(const QList<RecordItem> &)>;

// One export of every copy. Goal: at most 2x the library's JSON encode.
void exportBenchmark(benchmark::State &state, const Export &exporter)
{
    // The copies and the document are built once, before the loop, so neither timing below
    // includes making them.
    const QList<RecordItem> records = realisticCopies(int(state.range(0)));
    LibraryDocument document;
    document.setRecords(records);
    double exportSeconds = 0, encode = 0;
    for (auto _ : state) {
        // Only the export becomes the iteration's reported time. Passing the size to DoNotOptimize
        // keeps the compiler from dropping a result nobody reads.
        const double seconds = timed([&] { benchmark::DoNotOptimize(exporter(records).size()); });
        state.SetIterationTime(seconds);
        exportSeconds += seconds;
        // The encode is timed in the same iteration as the export, so a slow spell of the machine
        // tends to weigh on both sides of the ratio.
        encode += timed([&] { benchmark::DoNotOptimize(document.encoded()->size()); });
    }
    const double n = double(state.iterations());
    state.counters["export_ms"] = exportSeconds * 1000 / n;
    state.counters["encode_ms"] = encode * 1000 / n;
    // Both are sums over the same iterations, so the count cancels out. Exports of 900 ms against
    // encodes of 600 ms give 900 / 1200 = 0.75, within the goal; above 1 misses it.
    state.counters["vs_goal"] = exportSeconds / (2 * encode);
}

void BM_CollectionCSV(benchmark::State &state)
{
    exportBenchmark(
        state, [](const QList<RecordItem> &records) { return CSVExporter::exportRecordsUtf8(records, exportTime); });
}

void BM_FieldsCSV(benchmark::State &state)
{
    // Built outside the timed part. The lambda borrows it by reference, which holds because
    // exportBenchmark calls the exporter only before it returns.
    const MarkdownFields every(allMarkdownFields.begin(), allMarkdownFields.end());
    // This exporter's result still needs toUtf8(), so the conversion is timed too and the
    // comparison is bytes against bytes.
    exportBenchmark(state,
        [&](const QList<RecordItem> &records) { return CSVExporter::exportFields(records, every, {}).toUtf8(); });
}

void BM_FieldsMarkdownTable(benchmark::State &state)
{
    const MarkdownFields every(allMarkdownFields.begin(), allMarkdownFields.end());
    exportBenchmark(state, [&](const QList<RecordItem> &records) {
        return MarkdownExporter::exportFields(records, every, MarkdownLayout::table, {}).toUtf8();
    });
}

void BM_FieldsMarkdownList(benchmark::State &state)
{
    const MarkdownFields every(allMarkdownFields.begin(), allMarkdownFields.end());
    exportBenchmark(state, [&](const QList<RecordItem> &records) {
        return MarkdownExporter::exportFields(records, every, MarkdownLayout::list, {}).toUtf8();
    });
}

void BM_CollectionMarkdown(benchmark::State &state)
{
    exportBenchmark(state, [](const QList<RecordItem> &records) {
        return MarkdownExporter::exportDocumentUtf8(records, u"Sleevebox Collection"_s, exportTime);
    });
}

// Manual time is needed because each iteration also runs the JSON encode, which the benchmark's
// own clock would add to the export.
BENCHMARK(BM_CollectionCSV)
    ->Arg(20'000)
    ->ArgName("copies")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FieldsCSV)->Arg(20'000)->ArgName("copies")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FieldsMarkdownTable)
    ->Arg(20'000)
    ->ArgName("copies")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FieldsMarkdownList)
    ->Arg(20'000)
    ->ArgName("copies")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_CollectionMarkdown)
    ->Arg(20'000)
    ->ArgName("copies")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The File menu's CSV and Markdown exports through the app model, end to end
// until the file is written. Goal: no stretch of the main thread over 50 ms.
void BM_ExportActions(benchmark::State &state)
{
    // The folder comes first because the environment is given its path, and locals are destroyed
    // in reverse order, so the model is gone before the folder.
    LibraryFolder folder(int(state.range(0)));
    AppModelEnvironment environment(folder.dir.path());
    AppModel model(environment.options);
    QTemporaryDir out;
    const bool markdown = state.range(1) != 0;
    // Answers the save panel at once with the suggested name inside the temporary folder, so no
    // iteration waits for a user.
    model.exports().setSavePanel([&](const QString &name, bool) { return std::optional(out.filePath(name)); });
    double endToEnd = 0, longest = 0;
    for (auto _ : state) {
        // A new loop for each iteration is also the connection's context object: when it is
        // destroyed the connection goes with it, so handlers from earlier iterations don't pile
        // up.
        QEventLoop loop;
        QObject::connect(&model.exports(), &ExportActions::finished, &loop, [&](const ExportOutcome &outcome) {
            if (!outcome.written())
                throw std::runtime_error("the export was not written");
            loop.quit();
        });
        MainThreadBusyTime stretch;
        stretch.start();
        // The clock runs from the request until finished ends the loop. The signal has to arrive
        // while exec() is running, because a quit() before exec() has no effect.
        const double seconds = timed([&] {
            if (markdown)
                model.exports().exportMarkdown();
            else
                model.exports().exportCSV();
            loop.exec();
        });
        stretch.stop();
        state.SetIterationTime(seconds);
        endToEnd += seconds;
        // The worst stretch of all iterations, not a mean, so one long stall can't be averaged
        // away.
        longest = std::max(longest, stretch.longestSeconds());
    }
    state.counters["export_ms"] = endToEnd * 1000 / double(state.iterations());
    state.counters["longest_main_thread_ms"] = longest * 1000;
    // A longest stretch of 40 ms gives 0.8, one of 75 ms gives 1.5.
    state.counters["main_thread_vs_goal"] = longest * 1000 / 50.0;
}
// The second argument picks the format: 0 exports CSV, 1 Markdown.
BENCHMARK(BM_ExportActions)
    ->Args({ 20'000, 0 })
    ->Args({ 20'000, 1 })
    ->ArgNames({ "copies", "markdown" })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The sales workspace's CSV and Markdown exports of every sale, through the
// app model until the file is written. Goal: built and written off the main
// thread, no stretch of it over 50 ms.
void BM_SalesExport(benchmark::State &state)
{
    QTemporaryDir folder;
    LibraryDocument document = LibraryDocument::newLibrary();
    QList<SoldRecord> sales;
    for (int n = 0; n < int(state.range(0)); ++n) {
        SoldRecord sale;
        sale.record = realisticRecord(n);
        // Prices run from 10 to 99 and then repeat: sale 89 costs 99, sale 90 costs 10 again.
        sale.price = Decimal(10 + n % 90);
        sale.currency = u"EUR"_s;
        sale.soldAt = Timestamp(790000000 + n);
        sale.channel = u"Fair"_s;
        sales.append(sale);
    }
    document.setSales(sales);
    // The sales reach the model through the library file, so it must be saved before the model is
    // made. save() returns a value only on failure.
    if (auto failed = LibraryStore(folder.filePath(u"collection.json"_s)).save(document, false))
        throw std::runtime_error(failed->message().toStdString());
    AppModelEnvironment environment(folder.path());
    AppModel model(environment.options);
    QTemporaryDir out;
    const bool markdown = state.range(1) != 0;
    model.salesActions().setSavePanel([&](const QString &name, bool) { return std::optional(out.filePath(name)); });
    double endToEnd = 0, longest = 0;
    for (auto _ : state) {
        // The wait below takes any status message as the end of the export. Without this reset,
        // the message of the previous iteration would end the next one at once.
        model.setStatusMessage(QString());
        MainThreadBusyTime stretch;
        stretch.start();
        const double seconds = timed([&] {
            model.salesActions().exportSales(model.sales(), markdown);
            // An alert ends the wait as well, so a failed export is reported below instead of
            // being waited on for a message.
            waitUntil([&] { return !model.statusMessage().isEmpty() || model.alert(); });
        });
        stretch.stop();
        // Checked before the time is recorded, so a failed export never counts as a measurement.
        if (model.alert())
            throw std::runtime_error(model.alert()->message.toStdString());
        state.SetIterationTime(seconds);
        endToEnd += seconds;
        longest = std::max(longest, stretch.longestSeconds());
    }
    state.counters["export_ms"] = endToEnd * 1000 / double(state.iterations());
    state.counters["longest_main_thread_ms"] = longest * 1000;
    state.counters["vs_goal"] = longest * 1000 / 50.0;
}
BENCHMARK(BM_SalesExport)
    ->Args({ 20'000, 0 })
    ->Args({ 20'000, 1 })
    ->ArgNames({ "sales", "markdown" })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

// The application object must exist before the benchmarks run, since their event loops depend on
// it. The core class is enough because no widgets are shown here.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
