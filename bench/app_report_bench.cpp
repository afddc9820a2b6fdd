// The PDF collection report of copies with their own cover photos: the whole
// generation into a file against decoding the same thumbnails alone (on the
// same worker pool) in the same run, and the longest stretch the main thread
// is kept from its event loop meanwhile.
// Goals: at most 2x the decoding alone; no stretch of the main thread over 50 ms.
// And the report saved as the user saves it, from the sheet with its progress.

#include "app_bench_support.h"
#include "realistic_library.h"

#include "app/reports/collection_report.h"
#include "app/reports/collection_report_view.h"
#include "app/reports/report_actions.h"

#include <QBuffer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <QtConcurrent>

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

// A photo-like JPEG of 800 pixels: gradients and a few shapes, so it neither
// compresses to nothing nor is noise.
QByteArray coverPhoto(int n)
{
    QImage image(800, 800, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 800, 800);
    gradient.setColorAt(0, QColor::fromHsv((n * 37) % 360, 180, 220));
    gradient.setColorAt(1, QColor::fromHsv((n * 37 + 120) % 360, 200, 90));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 12; ++i) {
        painter.setBrush(QColor::fromHsv((n * 13 + i * 29) % 360, 160, 200));
        painter.drawEllipse(QPoint((i * 97 + n * 31) % 800, (i * 61 + n * 17) % 800), 40 + i * 7, 30 + i * 5);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

QList<RecordItem> coveredCopies(int count)
{
    QList<QByteArray> photos;
    for (int n = 0; n < 32; ++n)
        photos.append(coverPhoto(n));
    QList<RecordItem> records;
    records.reserve(count);
    for (int n = 0; n < count; ++n) {
        RecordItem record = realisticRecord(n);
        record.setCustomCoverData(photos[n % photos.size()]);
        records.append(record);
    }
    return records;
}

// Generates `report` into `path`; `around` is given the start and the wait
// for the saved report, to measure them.
template <typename Around> void generateReport(const CollectionReport &report, const QString &path, Around &&around)
{
    CollectionReportGeneration run(report, nullptr, path);
    QEventLoop loop;
    QObject::connect(&run, &CollectionReportGeneration::finished, &loop,
        [&](CollectionReportGeneration::Outcome outcome, const QString &error) {
            if (outcome != CollectionReportGeneration::Outcome::saved)
                throw std::runtime_error(error.toStdString());
            loop.quit();
        });
    around([&] {
        run.start();
        loop.exec();
    });
}

void BM_CollectionReport(benchmark::State &state)
{
    CollectionReport report;
    report.records = coveredCopies(int(state.range(0)));
    report.scope = u"Entire collection"_s;
    report.createdAt = Timestamp(790000000);
    QTemporaryDir out;
    const QString path = out.filePath(u"Sleevebox Collection Report.pdf"_s);
    double generation = 0, decoding = 0, longest = 0, mainCpu = 0, processCpu = 0, decodingCpu = 0;
    for (auto _ : state) {
        MainThreadBusyTime stretch;
        const double seconds = timed([&] {
            generateReport(report, path, [&](const auto &generate) {
                stretch.start();
                const double cpuFrom = processCpuSeconds();
                generate();
                stretch.stop();
                processCpu += processCpuSeconds() - cpuFrom;
            });
        });
        state.SetIterationTime(seconds);
        generation += seconds;
        mainCpu += stretch.seconds();
        longest = std::max(longest, stretch.longestSeconds());
        const double decodingFrom = processCpuSeconds();
        decoding += timed([&] {
            const QList<std::optional<QImage>> thumbnails = QtConcurrent::blockingMapped(
                report.records, [](const RecordItem &record) {
                    return CollectionReport::thumbnail(*record.customCoverData());
                });
            benchmark::DoNotOptimize(thumbnails.size());
        });
        decodingCpu += processCpuSeconds() - decodingFrom;
    }
    const double n = double(state.iterations());
    state.counters["report_ms"] = generation * 1000 / n;
    state.counters["decode_ms"] = decoding * 1000 / n;
    state.counters["vs_goal"] = generation / (2 * decoding);
    state.counters["main_thread_cpu_ms"] = mainCpu * 1000 / n;
    state.counters["process_cpu_ms"] = processCpu * 1000 / n;
    state.counters["decode_cpu_ms"] = decodingCpu * 1000 / n;
    state.counters["longest_main_thread_ms"] = longest * 1000;
    state.counters["main_thread_vs_goal"] = longest * 1000 / 50.0;
}
BENCHMARK(BM_CollectionReport)
    ->Arg(5'000)
    ->ArgName("copies")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

// Not a measure: the generation of a large report without covers (texts
// measured ahead on workers, pages drawn on the pool, the writer and the pages
// let go meanwhile), again and again, for bench/report_font_race.sh to run
// in many copies under load. Cairo 1.16 aborted in cairo_scaled_font_destroy
// about once in a hundred such reports while the writer made a font per run.
// Registered only with SLEEVEBOX_REPORT_STRESS set.
void BM_ReportStress(benchmark::State &state)
{
    CollectionReport report;
    report.records = realisticRecords(int(state.range(0)));
    report.scope = u"Entire collection"_s;
    report.createdAt = Timestamp(790000000);
    QTemporaryDir out;
    const QString path = out.filePath(u"Sleevebox Collection Report.pdf"_s);
    for (auto _ : state)
        generateReport(report, path, [](const auto &generate) { generate(); });
}
[[maybe_unused]] const bool stressRegistered = qEnvironmentVariableIsSet("SLEEVEBOX_REPORT_STRESS")
    && benchmark::RegisterBenchmark("BM_ReportStress", BM_ReportStress)
           ->Arg(20'000)
           ->ArgName("copies")
           ->Unit(benchmark::kMillisecond)
           ->Iterations(3);

// "Save PDF..." on the report sheet over a window, through ReportActions and
// the real cairo canvas, until the sheet says the report is saved: the main
// thread's CPU per copy (the bar and its text follow the copies, the sheet
// paints) and its longest stretches. Copies as the outside library's: no covers.
// Goal: no stretch of the main thread over 50 ms.
void BM_CollectionReportSheet(benchmark::State &state)
{
    const int copies = int(state.range(0));
    LibraryFolder folder(copies, true, true);
    AppModelEnvironment environment(folder.dir.path());
    AppModel model(environment.options);
    QTemporaryDir out;
    const QString path = out.filePath(ReportActions::proposedFileName());
    model.reports().setSavePanel([&](const QString &) { return std::optional(path); });
    model.reports().setOpener([](const QUrl &) {});
    QWidget window;
    window.resize(1400, 900);
    window.show();
    runUntilIdle();
    double mainCpu = 0, longest = 0, answer = 0, answerQueued = 0;
    for (auto _ : state) {
        QPointer<CollectionReportView> sheet = CollectionReportView::present(model, &window);
        runUntilIdle();
        if (sheet->scope() != CollectionReportScope::filtered || !sheet->saveButton()->isEnabled())
            throw std::runtime_error("the sheet offers no copies");
        QEventLoop loop;
        QObject::connect(sheet, &CollectionReportView::saveFinished, &loop, &QEventLoop::quit);
        MainThreadAnswerTime answering;
        answering.start();
        WatcherThread watcher(answering.thread());
        MainThreadBusyTime stretch;
        stretch.start();
        const double seconds = timed([&] {
            sheet->saveButton()->click();
            loop.exec();
        });
        stretch.stop();
        watcher.forget();
        answering.stop();
        if (sheet && sheet->error())
            throw std::runtime_error(sheet->error()->toStdString());
        if (model.statusMessage() != ReportActions::savedMessage(copies))
            throw std::runtime_error("the report was not saved");
        state.SetIterationTime(seconds);
        mainCpu += stretch.seconds();
        longest = std::max(longest, stretch.longestSeconds());
        if (answering.longestSeconds() > answer) {
            answer = answering.longestSeconds();
            answerQueued = answering.longestRunQueueSeconds();
        }
        runUntilIdle();
        delete sheet.data();
        model.setStatusMessage(QString());
    }
    const double n = double(state.iterations());
    state.counters["main_thread_cpu_ms"] = mainCpu * 1000 / n;
    state.counters["main_cpu_ms_per_copy"] = mainCpu * 1000 / n / copies;
    state.counters["longest_main_thread_ms"] = longest * 1000;
    // The longest wait for the main thread's answer, without its wait for a
    // CPU: work and blocking (the file written, synced and renamed).
    state.counters["longest_answer_ms"] = (answer - answerQueued) * 1000;
    state.counters["main_thread_vs_goal"] = longest * 1000 / 50.0;
}
BENCHMARK(BM_CollectionReportSheet)
    ->Arg(5'000)
    ->ArgName("copies")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    return sleevebox::bench::runWindowBenchmarks(argc, argv);
}
