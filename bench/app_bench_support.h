#pragma once

// The app model's benchmarks: a model over a folder, with in-memory settings
// and secrets and no network, and the main thread's busy time (main_thread_busy_time.h).

#include "bench_support.h"
#include "main_thread_answer_time.h"

#include "app/model/app_model.h"
#include "app/shell/application.h"
#include "core/base/main_thread.h"
#include "core/base/settings_store.h"
#include "core/base/worker_threads.h"
#include "platform/memory_secret_store.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCoreApplication>
#include <QLocale>
#include <QDeadlineTimer>
#include <QIcon>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <pthread.h>
#include <thread>
#include <utility>
#include <vector>

namespace sleevebox::bench {

struct AppModelEnvironment {
    MemorySettingsStore settings;
    MemorySettingsStore batchDefaults;
    MemorySecretStore secrets;
    AppModel::Options options;

    explicit AppModelEnvironment(const QString &folder, ScanServices services = {})
    {
        options.servicesEnabled = false;
        options.settings = &settings;
        options.batchDefaults = &batchDefaults;
        options.secrets = &secrets;
        options.supportFolder = folder + QStringLiteral("/");
        options.scanServices = std::move(services);
    }

    std::unique_ptr<AppModel> makeModel() const { return std::make_unique<AppModel>(options); }
};

// The offscreen platform looks for icon themes nowhere, so every symbol
// would be the style's stand-in; the app's window under X reads the
// desktop's icon folders and its generic theme (with the app's fallback).
inline void useDesktopIconTheme()
{
    if (!QIcon::themeName().isEmpty())
        return;
    QStringList paths = QStandardPaths::locateAll(
        QStandardPaths::GenericDataLocation, QStringLiteral("icons"), QStandardPaths::LocateDirectory);
    paths.append(QStringLiteral(":/icons"));
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(QStringLiteral("hicolor"));
}

// The main() of benchmarks that build windows: offscreen, in a fixed locale so
// texts and their widths do not vary between machines, named as the app is
// (so its symbols come from the same icon theme and are drawn as costly).
inline int runWindowBenchmarks(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    setUpAllocator();
    QApplication app(argc, argv);
    setUpWorkerThreads();
    configureApplicationIdentity(app);
    useDesktopIconTheme();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return sleevebox::bench::runBenchmarks(argc, argv);
}

inline double secondsOf(clockid_t clock)
{
    timespec now {};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The CPU clocks of threads a benchmark runs beside the app to watch it
// (samplers, pollers): their work is not the app's. Main thread only.
inline std::vector<clockid_t> &watcherClocks()
{
    static std::vector<clockid_t> clocks;
    return clocks;
}

// Counts a watching thread out of processCpuSeconds() while it lives; made
// after the thread starts and gone before it is joined.
class WatcherThread {
public:
    explicit WatcherThread(std::thread &thread)
    {
        if (pthread_getcpuclockid(thread.native_handle(), &m_clock) == 0)
            watcherClocks().push_back(m_clock);
        else
            m_counted = false;
    }
    ~WatcherThread() { forget(); }
    WatcherThread(const WatcherThread &) = delete;
    WatcherThread &operator=(const WatcherThread &) = delete;
    void forget()
    {
        if (!std::exchange(m_counted, false))
            return;
        std::vector<clockid_t> &clocks = watcherClocks();
        clocks.erase(std::find(clocks.begin(), clocks.end(), m_clock));
    }

private:
    clockid_t m_clock {};
    bool m_counted = true;
};

// CPU time of the whole process, every thread's but the watchers'.
inline double processCpuSeconds()
{
    double seconds = secondsOf(CLOCK_PROCESS_CPUTIME_ID);
    for (const clockid_t clock : watcherClocks())
        seconds -= secondsOf(clock);
    return seconds;
}

// Runs the event loop until the app is really idle: no event left to handle,
// no task on the global pool, and then a quiet spell in which the whole
// process (every pool and thread of its own) used next to no CPU. Returns when
// the work ended: the start of that spell. Five minutes at most.
inline WallClock::time_point runUntilIdle()
{
    constexpr auto spell = std::chrono::milliseconds(60);
    constexpr double quietCpuSeconds = 0.002;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    const auto deadline = WallClock::now() + std::chrono::minutes(5);
    for (;;) {
        while (dispatcher->processEvents(QEventLoop::AllEvents)) { }
        if (QThreadPool::globalInstance()->activeThreadCount() > 0) {
            // Not waitForDone(): when it succeeds the pool lets its lowered
            // threads go, and the next job's would be made at the window's priority.
            QThread::msleep(1);
            continue;
        }
        const auto quietFrom = WallClock::now();
        const double cpuFrom = processCpuSeconds();
        bool handled = false;
        while (WallClock::now() - quietFrom < spell) {
            handled = dispatcher->processEvents(QEventLoop::AllEvents) || handled;
            QThread::msleep(2);
        }
        if ((!handled && processCpuSeconds() - cpuFrom < quietCpuSeconds) || WallClock::now() > deadline)
            return quietFrom;
    }
}

// Runs the event loop until the main thread is quiet as its dispatcher sees
// it: `done` holds (work on threads of its own, such as a save, is over), no
// task runs on the global pool, and for `spell` nothing but this wait's own
// timer woke the thread (no posted event, other timer or socket). Judged by
// events, not by CPU, and waiting blocked, so the wait adds next to nothing to
// the measure. Five minutes at most. A wake that only answered `probe`'s ping
// (next to no CPU) is the measure's own and keeps the spell going.
inline void runUntilQuiet(
    const std::function<bool()> &done = [] { return true; },
    std::chrono::milliseconds spell = std::chrono::milliseconds(100), const MainThreadAnswerTime *probe = nullptr)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    const auto deadline = WallClock::now() + std::chrono::minutes(5);
    bool spellOver = false;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(spell);
    QObject::connect(&timer, &QTimer::timeout, [&] { spellOver = true; });
    timer.start();
    while (WallClock::now() < deadline) {
        const int answers = probe ? probe->answers() : 0;
        const double cpu = secondsOf(CLOCK_THREAD_CPUTIME_ID);
        dispatcher->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (spellOver && done() && QThreadPool::globalInstance()->activeThreadCount() == 0)
            return;
        if (probe && probe->answers() != answers && secondsOf(CLOCK_THREAD_CPUTIME_ID) - cpu < 0.0003)
            continue;
        // Anything else woke the thread: the spell starts again.
        spellOver = false;
        timer.start();
    }
}

// Runs the event loop until `done` holds (five minutes at most).
inline void waitUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(300000);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents();
        QThread::msleep(1); // waits without spinning on the main thread
    }
    QCoreApplication::processEvents();
}

// One change of a few kinds in turn: an artist edited, a copy added at the
// front (from `spare`), a copy removed; spread over the library by `step`.
inline void changeOneCopy(QList<RecordItem> &records, const QList<RecordItem> &spare, int step)
{
    const qsizetype at = (qsizetype(step) * 7919) % records.size();
    switch (step % 3) {
    case 0:
        records[at].setArtist(QStringLiteral("Edited artist ") + QString::number(step));
        break;
    case 1: {
        RecordItem added = spare[step % spare.size()];
        added.setId(QUuid::createUuid());
        records.prepend(added);
        break;
    }
    default:
        records.removeAt(at);
    }
}

// A new valid EAN-13 per scan, none of them owned.
inline QString scannedCode(int n)
{
    const QString body = QString::number(400638100000LL + n);
    int sum = 0;
    for (qsizetype i = 0; i < body.size(); ++i)
        sum += body.at(i).digitValue() * (i % 2 == 0 ? 1 : 3);
    return body + QString::number((10 - sum % 10) % 10);
}

// The release lookup answered at once, so a scan costs only the app's work.
inline ScanServices answeredAtOnce()
{
    ScanServices services;
    services.barcodeLookup = [](const QString &code, RemoteCallback<QList<LookupCandidate>> done) {
        LookupCandidate c;
        c.id = QStringLiteral("discogs:") + code;
        c.source = LookupSource::discogs;
        c.barcode = code;
        c.title = QStringLiteral("Scanned album ") + code;
        c.artist = QStringLiteral("Miles Davis");
        c.format = MediaFormat::vinyl;
        c.discogsReleaseID = code.toLongLong();
        c.value.currency = QStringLiteral("EUR");
        c.value.median = Decimal::fromString(QStringLiteral("9")).value();
        done(QList<LookupCandidate> { c });
    };
    return services;
}

} // namespace sleevebox::bench
