// The app model on realistic libraries (bench/realistic_library.h): start-up
// until the library is rewritten, and one record edit end to end through the
// change pipeline. Wall time throughout, with the main thread's wall time
// apart (the time it is not idle in its event loop, waits on I/O and locks
// included), beside what any program pays for the same bytes in the same run.

#include "app_bench_support.h"

#include "app/model/app_model.h"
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

// Start-up: the model loads the library and rewrites it, all on the main
// thread before the first window shows. Goal: at most 1.5x a plain read and
// tokenise plus 2x a plain write and fsync of the same file.
void BM_StartUp(benchmark::State &state)
{
    LibraryFolder folder(int(state.range(0)));
    const QString plain = folder.path(u"plain.json"_s);
    double startUp = 0, readTokenise = 0, write = 0;
    for (auto _ : state) {
        AppModelEnvironment environment(folder.dir.path());
        std::unique_ptr<AppModel> model;
        const double seconds = timed([&] { model = environment.makeModel(); });
        if (model->alert())
            throw std::runtime_error(model->alert()->message.toStdString());
        state.SetIterationTime(seconds);
        startUp += seconds;
        model.reset();
        readTokenise += plainReadAndTokeniseSeconds(folder.file);
        write += plainWriteSeconds(plain, folder.bytes);
    }
    const double n = double(state.iterations());
    state.counters["startup_ms"] = startUp * 1000 / n;
    state.counters["main_thread_ms"] = startUp * 1000 / n; // all of it runs on the main thread
    state.counters["read_tokenise_ms"] = readTokenise * 1000 / n;
    state.counters["plain_write_ms"] = write * 1000 / n;
    state.counters["vs_goal"] = startUp / (1.5 * readTokenise + 2 * write);
    state.counters["file_MB"] = double(folder.bytes.size()) / 1e6;
}
BENCHMARK(BM_StartUp)->Arg(20'000)->ArgName("copies")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// One field edit through the pipeline, end to end until the outcome reaches
// the caller. Goal: at most 2x (a plain write and fsync plus one encode), and
// at most 50 ms of the main thread's wall time.
void BM_EditOneRecord(benchmark::State &state)
{
    const int count = int(state.range(0));
    LibraryFolder folder(count);
    const QString plain = folder.path(u"plain.json"_s);
    AppModelEnvironment environment(folder.dir.path());
    AppModel model(environment.options);

    // The first change brings the worker up; the timed ones are the steady state.
    const auto edit = [&](int n) {
        QEventLoop loop;
        model.updateRecordInBackground(numberedUuid(1, n % count), [n](RecordItem &record) {
            record.setNotes(u"Edit "_s + QString::number(n));
        });
        QObject::connect(&model, &AppModel::changed, &loop, [&](AppModel::Member member) {
            if (member == AppModel::Member::isPreparingRecordChange && !model.isPreparingRecordChange())
                loop.quit();
        });
        if (model.isPreparingRecordChange())
            loop.exec();
    };
    edit(0);

    double endToEnd = 0, mainThread = 0, write = 0, encode = 0;
    int n = 1;
    for (auto _ : state) {
        MainThreadBusyTime busy;
        busy.start();
        const double seconds = timed([&] { edit(n++); });
        busy.stop();
        if (model.saveStatus().kind != CollectionSaveStatus::Kind::saved)
            throw std::runtime_error("the edit was not saved");
        state.SetIterationTime(seconds);
        endToEnd += seconds;
        mainThread += busy.seconds();
        write += plainWriteSeconds(plain, folder.bytes);
        const LibraryDocument document = model.libraryDocument();
        encode += timed([&] { benchmark::DoNotOptimize(document.encoded()->size()); });
    }
    const double iterations = double(state.iterations());
    state.counters["edit_ms"] = endToEnd * 1000 / iterations;
    state.counters["main_thread_ms"] = mainThread * 1000 / iterations;
    state.counters["plain_write_ms"] = write * 1000 / iterations;
    state.counters["encode_ms"] = encode * 1000 / iterations;
    state.counters["vs_write_plus_encode"] = endToEnd / (write + encode);
    // At most 1 meets the goals: 2x (write and fsync plus encode), 50 ms of main thread.
    state.counters["vs_goal"] = endToEnd / (2 * (write + encode));
    state.counters["main_thread_vs_goal"] = mainThread * 1000 / iterations / 50.0;
    state.counters["file_MB"] = double(folder.bytes.size()) / 1e6;
}
BENCHMARK(BM_EditOneRecord)->Arg(50'000)->ArgName("copies")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
