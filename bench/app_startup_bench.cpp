// Start-up of the whole application on realistic libraries: from the app
// model's creation until the first main window is shown and the main thread
// is idle, beside a QJsonDocument read and parse of the same file in the same
// run, and the process's peak memory above that of the app with an empty
// library. Start-up ends at the app's real idle: no event left, and every
// thread of the process quiet (runUntilIdle). Each measure runs in a fresh process (this program started again
// with a child mode), so memory and caches start alike for both.
// Goals: start-up at most 1.0x the read and parse on every run; peak memory
// above the empty app at most 3x the file.
// The library's folder holds a snapshot of the file, as after the first start
// of a file in an older format, which the app verifies once it has started.
// Two more rows back the library up, as an archive and as Markdown, in a fresh
// app and read the peak memory during the backup: above the empty app, at most
// 4x the file.

#include "app_bench_support.h"

#include "app/backup/backup_actions.h"
#include "app/model/app_model.h"
#include "app/shell/sleevebox_app.h"
#include "core/backup/collection_backup_status.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

const char *const kStartUpChild = "--startup-child";
const char *const kJsonChild = "--json-child";
const char *const kBackupChild = "--backup-child";

// The app on the library folder until its first window is idle.
struct StartedApp {
    AppModelEnvironment environment;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<SleeveboxApp> shell;
    double seconds = 0;

    explicit StartedApp(const QString &folder)
        : environment(folder)
    {
        const auto start = WallClock::now();
        model = environment.makeModel();
        if (model->alert())
            throw std::runtime_error(model->alert()->message.toStdString());
        // As the app with its services on: the newest snapshot is verified
        // from the end of the model's start-up.
        model->backup().status().refresh(false);
        shell = std::make_unique<SleeveboxApp>(*model);
        shell->openMainWindow();
        // Until the app's real idle: whatever the first window started (the
        // search index, the sidebar counts, the workspace's own work) is done.
        seconds = std::chrono::duration<double>(runUntilIdle() - start).count();
    }
};

// Child: prints the start-up's seconds and the peak resident KiB.
int runStartUpChild(int argc, char **argv, const QString &folder)
{
    // The allocator the app runs with (main.cpp).
    setUpAllocator();
    QApplication app(argc, argv);
    const StartedApp started(folder);
    std::printf("%.6f %lld\n", started.seconds, static_cast<long long>(statusKiB("VmHWM:")));
    std::fflush(stdout);
    // Leaving without tearing down: the measure is over.
    std::_Exit(0);
}

// Child: once started, a backup to `destination`, of the kind its extension
// names, until the app is idle again. Prints the peak resident KiB during the backup.
int runBackupChild(int argc, char **argv, const QString &folder, const QString &destination)
{
    // The allocator the app runs with (main.cpp).
    setUpAllocator();
    QApplication app(argc, argv);
    StartedApp started(folder);
    const QString extension = QFileInfo(destination).suffix();
    const auto kinds = collectionBackupFormats;
    const auto kind = std::find_if(kinds.begin(), kinds.end(),
        [&](CollectionBackupFormat format) { return fileExtension(format) == extension; });
    if (kind == kinds.end())
        throw std::runtime_error("no backup kind has the extension of " + destination.toStdString());
    BackupActions &actions = started.model->backup();
    actions.setSavePanel([&](CollectionBackupFormat) { return std::optional(destination); });
    resetPeak();
    bool verified = false;
    QEventLoop loop;
    QObject::connect(&actions, &BackupActions::backupFinished, &loop, [&](bool done) {
        verified = done;
        loop.quit();
    });
    actions.backupCollection(*kind);
    loop.exec();
    runUntilIdle();
    if (!verified)
        throw std::runtime_error("the backup was not verified");
    std::printf("%lld\n", static_cast<long long>(statusKiB("VmHWM:")));
    std::fflush(stdout);
    std::_Exit(0);
}

// Child: what any Qt program does to read the same file.
int runJsonChild(const QString &file)
{
    const double seconds = timed([&] {
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly))
            throw std::runtime_error("plain read failed");
        QJsonParseError error {};
        const QJsonDocument document = QJsonDocument::fromJson(input.readAll(), &error);
        if (error.error != QJsonParseError::NoError)
            throw std::runtime_error("parse failed");
        benchmark::DoNotOptimize(document.isObject());
    });
    std::printf("%.6f\n", seconds);
    std::fflush(stdout);
    return 0;
}

QList<double> runChild(const QStringList &arguments)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(u"QT_QPA_PLATFORM"_s))
        environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(600'000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0)
        throw std::runtime_error("child run failed: " + arguments.join(u' ').toStdString());
    QList<double> values;
    for (const QByteArray &field : child.readAllStandardOutput().simplified().split(' '))
        values.append(field.toDouble());
    return values;
}

// A support folder holding a copy of the library file, as the app finds it
// at every start (each run rewrites the file it starts on).
QString freshFolder(const QTemporaryDir &root, const QString &name, const QString *library)
{
    const QString folder = root.filePath(name);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    if (library
        && (!QFile::copy(*library, folder + u"/collection.json"_s) || !QDir().mkpath(folder + u"/Backups"_s)
            || !QFile::copy(*library, folder + u"/Backups/Sleevebox-snapshot.json"_s)))
        throw std::runtime_error("could not copy the library");
    return folder;
}

// The empty app's peak resident KiB, started in a fresh folder.
double emptyAppPeakKiB(const QTemporaryDir &root)
{
    return runChild({ QString::fromLatin1(kStartUpChild), freshFolder(root, u"empty"_s, nullptr) }).value(1);
}

// The peak above the empty app against `factor` times the file, as `goal`.
void reportPeak(benchmark::State &state, const std::string &prefix, const std::string &goal, double aboveEmpty,
    double fileBytes, double factor)
{
    state.counters["file_MB"] = fileBytes / 1e6;
    state.counters[prefix + "peak_above_empty_MB"] = aboveEmpty / 1e6;
    state.counters[prefix + "peak_vs_file"] = aboveEmpty / fileBytes;
    state.counters[goal] = aboveEmpty / fileBytes / factor;
}

void BM_StartUp(benchmark::State &state)
{
    LibraryFolder library(int(state.range(0)));
    QTemporaryDir root;
    const double fileBytes = double(library.bytes.size());
    double startUp = 0, json = 0, worstRatio = 0, aboveEmpty = 0;
    for (auto _ : state) {
        const double emptyKiB = emptyAppPeakKiB(root);
        const QString folder = freshFolder(root, u"library"_s, &library.file);
        const QList<double> run = runChild({ QString::fromLatin1(kStartUpChild), folder });
        const double parse = runChild({ QString::fromLatin1(kJsonChild), library.file }).value(0);
        state.SetIterationTime(run.value(0));
        startUp += run.value(0);
        json += parse;
        worstRatio = std::max(worstRatio, run.value(0) / parse);
        aboveEmpty += (run.value(1) - emptyKiB) * 1024;
    }
    const double n = double(state.iterations());
    state.counters["startup_ms"] = startUp * 1000 / n;
    state.counters["qjson_read_parse_ms"] = json * 1000 / n;
    state.counters["vs_qjson"] = startUp / json;
    state.counters["worst_vs_qjson"] = worstRatio;
    state.counters["startup_vs_goal"] = worstRatio / 1.0;
    reportPeak(state, "", "peak_vs_goal", aboveEmpty / n, fileBytes, 3.0);
}
BENCHMARK(BM_StartUp)
    ->Arg(20'000)
    ->Arg(50'000)
    ->ArgName("copies")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The peak memory during a backup of the kind, above the empty app's peak.
void backupMemory(benchmark::State &state, CollectionBackupFormat format)
{
    LibraryFolder library(int(state.range(0)));
    QTemporaryDir root;
    const double fileBytes = double(library.bytes.size());
    double aboveEmpty = 0;
    for (auto _ : state) {
        const double emptyKiB = emptyAppPeakKiB(root);
        const QString folder = freshFolder(root, u"library"_s, &library.file);
        const QString destination = root.filePath(u"backup."_s + fileExtension(format));
        QFile::remove(destination);
        const double peakKiB = runChild({ QString::fromLatin1(kBackupChild), folder, destination }).value(0);
        aboveEmpty += (peakKiB - emptyKiB) * 1024;
    }
    const double n = double(state.iterations());
    reportPeak(state, "backup_", "vs_goal", aboveEmpty / n, fileBytes, 4.0);
}

// The archive, and the text kinds whose write and read-back held the most from outside.
const bool backupRowsRegistered = [] {
    for (const auto &[name, format] : { std::pair { "BM_ArchiveBackupMemory", CollectionBackupFormat::archive },
             std::pair { "BM_MarkdownBackupMemory", CollectionBackupFormat::markdown },
             std::pair { "BM_CsvBackupMemory", CollectionBackupFormat::csv } }) {
        benchmark::RegisterBenchmark(name, backupMemory, format)
            ->Arg(50'000)
            ->ArgName("copies")
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    }
    return true;
}();

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], kStartUpChild) == 0) {
        int childArgc = 1;
        return runStartUpChild(childArgc, argv, QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 4 && std::strcmp(argv[1], kBackupChild) == 0) {
        int childArgc = 1;
        return runBackupChild(childArgc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    if (argc == 3 && std::strcmp(argv[1], kJsonChild) == 0)
        return runJsonChild(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
