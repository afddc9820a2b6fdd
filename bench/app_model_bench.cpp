// The app model on realistic libraries (bench/realistic_library.h): start-up
// until the library is rewritten, and one record edit end to end through the
// change pipeline. Wall time throughout, with the main thread's wall time
// apart (the time it is not idle in its event loop, waits on I/O and locks
// included), beside what any program pays for the same bytes in the same run.

#include "realistic_library.h"

#include "app/model/app_model.h"
#include "core/base/settings_store.h"
#include "core/library/library_document.h"
#include "core/model/record_item.h"
#include "core/store/library_store.h"
#include "core/values/json_tree.h"
#include "platform/memory_secret_store.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

using Clock = std::chrono::steady_clock;

template <typename Operation> double timed(Operation &&operation)
{
    const auto start = Clock::now();
    operation();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double plainWriteSeconds(const QString &path, const QByteArray &bytes)
{
    return timed([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() || ::fsync(fd) != 0)
            throw std::runtime_error("plain write failed");
        ::close(fd);
    });
}

double plainReadAndTokeniseSeconds(const QString &path)
{
    return timed([&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        const auto tree = JsonTree::parse(file.readAll());
        if (!tree)
            throw std::runtime_error("tokenise failed");
        benchmark::DoNotOptimize(tree->type(0));
    });
}

// Sums the main thread's wall time outside its event loop's waits.
class MainThreadBusyTime {
public:
    MainThreadBusyTime()
    {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &m_context, [this] { stop(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &m_context, [this] { start(); });
    }
    void start()
    {
        if (!m_running) {
            m_running = true;
            m_since = Clock::now();
        }
    }
    void stop()
    {
        if (m_running) {
            m_running = false;
            m_seconds += std::chrono::duration<double>(Clock::now() - m_since).count();
        }
    }
    double seconds() const { return m_seconds; }

private:
    QObject m_context;
    bool m_running = false;
    Clock::time_point m_since;
    double m_seconds = 0;
};

struct Folder {
    QTemporaryDir dir;
    QString file;
    QByteArray bytes;
    LibraryDocument document;

    explicit Folder(int copies)
    {
        file = dir.filePath(u"collection.json"_s);
        document = bench::realisticLibrary(copies);
        LibraryStore store(file);
        if (store.save(document, false))
            throw std::runtime_error("could not write the library");
        QFile read(file);
        read.open(QIODevice::ReadOnly);
        bytes = read.readAll();
    }
};

struct Environment {
    MemorySettingsStore settings;
    MemorySecretStore secrets;
    AppModel::Options options;

    explicit Environment(const QString &folder)
    {
        options.servicesEnabled = false;
        options.settings = &settings;
        options.batchDefaults = &settings;
        options.secrets = &secrets;
        options.supportFolder = folder + u"/"_s;
    }
};

// Start-up: the model loads the library and rewrites it, all on the main
// thread before the first window shows. Goal: at most 1.5x a plain read and
// tokenise plus 2x a plain write and fsync of the same file.
void BM_StartUp(benchmark::State &state)
{
    Folder folder(int(state.range(0)));
    const QString plain = folder.dir.filePath(u"plain.json"_s);
    double startUp = 0, readTokenise = 0, write = 0;
    for (auto _ : state) {
        Environment environment(folder.dir.path());
        std::unique_ptr<AppModel> model;
        const double seconds = timed([&] { model = std::make_unique<AppModel>(environment.options); });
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
    Folder folder(count);
    const QString plain = folder.dir.filePath(u"plain.json"_s);
    Environment environment(folder.dir.path());
    AppModel model(environment.options);

    // The first change brings the worker up; the timed ones are the steady state.
    const auto edit = [&](int n) {
        QEventLoop loop;
        model.updateRecordInBackground(bench::numberedUuid(1, n % count), [n](RecordItem &record) {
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
    state.counters["file_MB"] = double(folder.bytes.size()) / 1e6;
}
BENCHMARK(BM_EditOneRecord)->Arg(50'000)->ArgName("copies")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
