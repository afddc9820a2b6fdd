// Cloud sync of the real app model at 50,000 copies from the realistic
// generator, against a private PostgreSQL server:
//
// - the first upload ("Connect and Sync" until the status is current): wall
//   time at most three times the floor (the library encoded and digested once
//   plus its bytes sent to the same server as one blob); the main thread's CPU
//   at most 1 s in all, no stretch of it over 50 ms;
// - one edit with sync on, until the server's head changed and the app is
//   quiet: main-thread CPU at most 50 ms, no stretch over 16 ms, and no ping
//   posted to the main thread answered later than 16 ms (wall time, as the
//   window's ping sees it from outside: the main thread blocked or waiting
//   for a CPU counts too, with its own CPU and run-queue wait beside it); the edit to
//   the server's head changed in at most 2 s (the pass starts 1 s after the
//   last change, on purpose);
// - the same edit with the main window and the Settings window shown on its
//   Cloud Sync pane, which follows the pass: the same goals for the main
//   thread (beside it, the main window alone);
// - the peak resident memory of the app with sync on, through the first
//   upload and the edits, above the empty app: at most three times the
//   library file. Beside it, the same peak of the library opened and edited
//   without sync.
//
// One session serves the three rows: the library is made and uploaded once.

#include "app_bench_support.h"
#include "heap_use.h"
#include "main_thread_answer_time.h"
#include "main_thread_busy_time.h"
#include "realistic_library.h"

#include "app/settings/settings_window.h"
#include "app/shell/main_window.h"
#include "app/shell/sleevebox_app.h"
#include "app/sync/cloud_synchronization.h"
#include "cloud/cloud_server_settings.h"
#include "cloud/pg_cloud_transport.h"
#include "cloud/pg_connection.h"
#include "core/base/clock.h"
#include "core/replica/phone_cloud_snapshot.h"
#include "core/store/library_store.h"
#include "platform/fake_file_revealer.h"
#include "support/pg_connection.h"
#include "support/pg_server.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

constexpr int copies = 50'000;
constexpr int edits = 5;

template <class T> T await(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// Watches the server's collection head from a thread of its own, so the
// main thread's figures hold none of the watching.
class HeadWatch {
public:
    explicit HeadWatch(const QString &uri)
        : m_thread([this, uri] { watch(uri); })
        , m_counted(m_thread)
    { }
    ~HeadWatch()
    {
        m_stop = true;
        m_counted.forget();
        m_thread.join();
    }
    qint64 seq() const { return m_seq.load(); }
    // When the head first moved past `seq`.
    std::optional<WallClock::time_point> changedAfter(qint64 seq) const
    {
        if (m_seq.load() <= seq)
            return std::nullopt;
        return WallClock::time_point(WallClock::duration(m_changedAt.load()));
    }

private:
    void watch(const QString &uri)
    {
        test::PgConnection connection(uri);
        while (!m_stop) {
            const test::PgResult rows = connection.exec(
                "SELECT coalesce(max(seq), 0) FROM record WHERE zone = 'SleeveboxCollection' AND name = 'head'");
            const qint64 seq = rows.ok() && rows.rows() == 1 ? rows.value(0, 0).toLongLong() : 0;
            if (seq > m_seq.load()) {
                m_changedAt = WallClock::now().time_since_epoch().count();
                m_seq = seq;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    std::atomic_bool m_stop { false };
    std::atomic<qint64> m_seq { 0 };
    std::atomic<WallClock::rep> m_changedAt { 0 };
    std::thread m_thread;
    WatcherThread m_counted;
};

// The most heap in use while it lives, sampled every 20 ms from a thread of
// its own: beside the resident peak, it tells live data from pages the
// allocator kept.
class HeapPeak {
public:
    HeapPeak()
        : m_from(heapInUse())
        , m_thread([this] {
            while (!m_stop) {
                m_most = std::max(m_most.load(), heapInUse());
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        })
        , m_counted(m_thread)
    { }
    ~HeapPeak() { stop(); }
    // MiB above the heap in use at the start.
    double stop()
    {
        if (!m_stop.exchange(true)) {
            m_counted.forget();
            m_thread.join();
        }
        return (double(m_most.load()) - double(m_from)) / (1024 * 1024);
    }

private:
    std::size_t m_from;
    std::atomic_bool m_stop { false };
    std::atomic<std::size_t> m_most { 0 };
    std::thread m_thread;
    WatcherThread m_counted;
};

// The figures of one session, filled by the first row and read by the others.
struct Session {
    bool ran = false;
    std::string error;
    double fileMiB = 0;
    double emptyAppMiB = 0;
    double withoutSyncPeakMiB = 0;
    double withSyncPeakMiB = 0;
    double firstUploadPeakMiB = 0; // the library open and its first upload
    double editsPeakMiB = 0; // the edits after it
    double withoutSyncHeapPeakMiB = 0, withSyncHeapPeakMiB = 0; // live heap, above its start
    // First upload.
    double firstSeconds = 0, firstFloorSeconds = 0, firstMainCpu = 0, firstLongest = 0, firstAllCpu = 0;
    // Edits, per edit.
    struct Edits {
        std::vector<double> mainCpu, longest, toHead, allCpu, toSaved;
        // The longest wait for the main thread's answer to a ping, wall time
        // as the window's ping sees it, the main thread's CPU in it, and the
        // pings that waited over a frame.
        std::vector<double> answer, answerCpu, answerRunQueue, answersOverFrame;
    };
    Edits edits;
    Edits windowEdits; // with the main window shown
    Edits paneOpenEdits; // and the Settings window on the Cloud Sync pane
    double roundTripSeconds = 0;
};

Session &session()
{
    static Session s;
    return s;
}

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double maximumOf(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// The floor of the first upload: the library encoded and digested once, and
// its bytes sent to the same server as one blob.
double firstUploadFloor(const LibraryDocument &document, const QString &uri)
{
    QByteArray bytes;
    QString hash;
    const double encode = timed([&] {
        bytes = *document.encoded();
        hash = PhoneCloudSnapshot::digest(bytes);
    });
    auto connection = std::make_shared<PgConnection>(uri, QString());
    PgCloudTransport transport(connection, SystemClock::instance());
    const PhoneCloudResult<QString> account = await(transport.ensureZones(true));
    if (!account)
        throw std::runtime_error(account.error().message().toStdString());
    const double send = timed([&] {
        if (await(transport.upload(hash, bytes, *account)))
            throw std::runtime_error("the floor's blob was not sent");
    });
    return encode + send;
}

// One round trip to the server: a statement that does nothing.
double roundTrip(const QString &uri)
{
    test::PgConnection connection(uri);
    double best = 1;
    for (int i = 0; i < 20; ++i)
        best = std::min(best, timed([&] { (void)connection.exec("SELECT 1"); }));
    return best;
}

// The copy the nth edit changes.
QUuid editedCopy(const QList<RecordItem> &records, int n)
{
    return records[(qsizetype(n) * 7919) % records.size()].id();
}

bool synced(AppModel &model)
{
    const auto phase = model.cloudSync()->status().phase;
    return phase == PhoneCloudSyncStatus::Phase::current || phase == PhoneCloudSyncStatus::Phase::attention;
}

void runSession(Session &s)
{
    test::PgServer &server = test::PgServer::shared();
    const QString uri = server.freshDatabase();
    const QString floorUri = server.freshDatabase();
    if (uri.isEmpty() || floorUri.isEmpty())
        throw std::runtime_error(server.error().toStdString());

    // The empty app, before anything else is on the heap.
    malloc_trim(0);
    const qint64 processKiB = statusKiB("VmRSS");
    {
        QTemporaryDir empty;
        AppModelEnvironment environment(empty.path());
        auto model = environment.makeModel();
        runUntilIdle();
        s.emptyAppMiB = double(statusKiB("VmRSS") - processKiB) / 1024;
    }

    QTemporaryDir folder;
    qint64 fileBytes = 0;
    {
        const LibraryDocument document = realisticLibrary(copies);
        LibraryStore store(folder.filePath(u"collection.json"_s));
        if (auto failed = store.save(document, false))
            throw std::runtime_error(failed->message().toStdString());
        fileBytes = QFileInfo(folder.filePath(u"collection.json"_s)).size();
        s.firstFloorSeconds = firstUploadFloor(document, floorUri);
    }
    s.fileMiB = double(fileBytes) / (1024 * 1024);
    s.roundTripSeconds = roundTrip(uri);

    // The library opened and edited as below without sync: the peak the app
    // has anyway (each edit saves the library).
    s.withoutSyncPeakMiB = peakMiBOf([&] {
        HeapPeak heap;
        // With the app's services as below (the latest backup's check among
        // them), only no cloud server.
        AppModelEnvironment environment(folder.path());
        environment.options.servicesEnabled = true;
        auto model = environment.makeModel();
        runUntilIdle();
        const QList<RecordItem> records = model->records();
        for (int n = 0; n < edits; ++n) {
            model->updateRecordInBackground(
                editedCopy(records, n), [n](RecordItem &r) { r.setNotes(u"Edit "_s + QString::number(n)); });
            runUntilQuiet([&] { return !model->isPreparingRecordChange(); });
        }
        s.withoutSyncHeapPeakMiB = heap.stop();
    });

    malloc_trim(0);
    const qint64 before = statusKiB("VmRSS");
    resetPeak();
    {
        HeapPeak heap;
        AppModelEnvironment environment(folder.path());
        environment.options.servicesEnabled = true;
        environment.settings.setValue(CloudServerSettings::uriKey.toString(), uri);
        AppModel model(environment.options);
        runUntilIdle();
        if (!model.cloudSync())
            throw std::runtime_error("no cloud sync");
        HeadWatch head(uri);

        MainThreadBusyTime first;
        const double allFrom = processCpuSeconds();
        first.start();
        s.firstSeconds = timed([&] {
            model.cloudSync()->connect(false);
            runUntilQuiet([&] {
                return synced(model)
                    && (head.seq() > 0
                        || model.cloudSync()->status().phase == PhoneCloudSyncStatus::Phase::attention);
            });
        });
        first.stop();
        s.firstAllCpu = processCpuSeconds() - allFrom;
        s.firstMainCpu = first.seconds();
        s.firstLongest = first.longestSeconds();
        if (model.cloudSync()->status().phase != PhoneCloudSyncStatus::Phase::current)
            throw std::runtime_error("the first upload failed: "
                + model.cloudSync()->status().message.value_or(QString()).toStdString());

        s.firstUploadPeakMiB = double(statusKiB("VmHWM") - before) / 1024;
        resetPeak();
        const QList<RecordItem> records = model.records();
        // Edits `from` to `from + edits - 1`, each until the server's head
        // changed and the app is quiet.
        const auto measureEdits = [&](int from, Session::Edits &into) {
            for (int n = from; n < from + edits; ++n) {
                const QUuid id = editedCopy(records, n);
                const qint64 seq = head.seq();
                MainThreadAnswerTime answer;
                answer.start();
                WatcherThread answering(answer.thread());
                MainThreadBusyTime busy;
                const double cpuFrom = processCpuSeconds();
                const auto start = WallClock::now();
                std::optional<WallClock::time_point> saved;
                const QMetaObject::Connection savedStamp
                    = QObject::connect(&model, &AppModel::changed, [&](AppModel::Member member) {
                          if (member == AppModel::Member::historyRevision && !saved)
                              saved = WallClock::now();
                      });
                busy.start();
                model.updateRecordInBackground(
                    id, [n](RecordItem &r) { r.setNotes(u"Synced edit "_s + QString::number(n)); });
                runUntilQuiet(
                    [&] { return head.changedAfter(seq) && !model.isPreparingRecordChange() && synced(model); },
                    std::chrono::milliseconds(100), &answer);
                busy.stop();
                QObject::disconnect(savedStamp);
                into.toSaved.push_back(saved ? std::chrono::duration<double>(*saved - start).count() : 0);
                into.allCpu.push_back(processCpuSeconds() - cpuFrom);
                answering.forget();
                answer.stop();
                into.answer.push_back(answer.longestSeconds());
                into.answerCpu.push_back(answer.longestCpuSeconds());
                into.answerRunQueue.push_back(answer.longestRunQueueSeconds());
                into.answersOverFrame.push_back(answer.overFrame());
                into.mainCpu.push_back(busy.seconds());
                into.longest.push_back(busy.longestSeconds());
                into.toHead.push_back(std::chrono::duration<double>(*head.changedAfter(seq) - start).count());
            }
        };
        measureEdits(0, s.edits);
        s.withSyncHeapPeakMiB = heap.stop();
        // The memory rows end here: the window below is not sync's.
        s.editsPeakMiB = double(statusKiB("VmHWM") - before) / 1024;

        // As measured from outside: the main window (which the edit repaints
        // as well) without and then with the Settings window on the pane.
        SleeveboxApp app(model);
        app.setExit([] {});
        app.setFileRevealer(std::make_unique<FakeFileRevealer>());
        MainWindow *window = app.openMainWindow();
        window->resize(1600, 1000);
        runUntilIdle();
        measureEdits(edits, s.windowEdits);
        SettingsWindow *settings = app.openSettings();
        settings->showPane(u"Cloud Sync"_s);
        runUntilIdle();
        measureEdits(2 * edits, s.paneOpenEdits);
    }
    s.withSyncPeakMiB = std::max(s.firstUploadPeakMiB, s.editsPeakMiB);
}

Session &ranSession()
{
    Session &s = session();
    if (!s.ran) {
        s.ran = true;
        try {
            runSession(s);
        } catch (const std::exception &e) {
            s.error = e.what();
        }
    }
    return s;
}

void BM_AppCloudFirstUpload50000Copies(benchmark::State &state)
{
    for (auto _ : state) {
        const Session &s = ranSession();
        if (!s.error.empty())
            return state.SkipWithError(s.error.c_str());
        state.SetIterationTime(s.firstSeconds);
    }
    const Session &s = session();
    state.counters["wall_s"] = s.firstSeconds;
    state.counters["floor_s"] = s.firstFloorSeconds;
    state.counters["vs_goal"] = s.firstSeconds / (3 * s.firstFloorSeconds);
    state.counters["all_threads_cpu_s"] = s.firstAllCpu;
    state.counters["main_cpu_ms"] = s.firstMainCpu * 1000;
    state.counters["main_cpu_vs_goal"] = s.firstMainCpu / 1.0;
    state.counters["longest_ms"] = s.firstLongest * 1000;
    state.counters["longest_vs_goal"] = s.firstLongest / 0.050;
}

// The main thread's figures of edits against their goals (at most 50 ms,
// no stretch over 16 ms), the time to the server's head and all threads' CPU.
void editCounters(benchmark::State &state, const Session::Edits &e, const char *mainCpuGoal)
{
    state.counters["main_cpu_ms"] = medianOf(e.mainCpu) * 1000;
    state.counters[mainCpuGoal] = medianOf(e.mainCpu) / 0.050;
    state.counters["longest_ms"] = maximumOf(e.longest) * 1000;
    state.counters["longest_vs_goal"] = maximumOf(e.longest) / 0.016;
    state.counters["edit_to_head_ms"] = medianOf(e.toHead) * 1000;
    // What the window's ping sees: the main thread busy, blocked or waiting
    // for a CPU; the goal is no answer later than a frame.
    const auto longestAnswer = std::max_element(e.answer.begin(), e.answer.end());
    state.counters["answer_longest_ms"] = maximumOf(e.answer) * 1000;
    state.counters["answer_vs_goal"] = maximumOf(e.answer) / 0.016;
    state.counters["answer_main_cpu_ms"]
        = longestAnswer == e.answer.end() ? 0 : e.answerCpu[longestAnswer - e.answer.begin()] * 1000;
    state.counters["answer_run_queue_ms"]
        = longestAnswer == e.answer.end() ? 0 : e.answerRunQueue[longestAnswer - e.answer.begin()] * 1000;
    state.counters["answers_over_16ms"] = maximumOf(e.answersOverFrame);
    // The edit's own save is among these; the replica benchmark holds the
    // pass alone to its goal.
    state.counters["all_threads_cpu_ms"] = medianOf(e.allCpu) * 1000;
}

void BM_AppCloudEditWithSyncOn50000Copies(benchmark::State &state)
{
    for (auto _ : state) {
        const Session &s = ranSession();
        if (!s.error.empty())
            return state.SkipWithError(s.error.c_str());
        state.SetIterationTime(medianOf(s.edits.toHead));
    }
    const Session &s = session();
    const Session::Edits &e = s.edits;
    editCounters(state, e, "main_cpu_vs_goal");
    state.counters["edit_to_head_vs_goal"] = medianOf(e.toHead) / 2.0;
    // Of which the edit's own save (the pass starts 1 s after it).
    state.counters["edit_to_saved_ms"] = medianOf(e.toSaved) * 1000;
    state.counters["round_trip_ms"] = s.roundTripSeconds * 1000;
}

// The main window and the Settings window shown on the Cloud Sync pane
// through the edit and its pass, as a user has them: what they draw of the
// edit and the pass is the main thread's too.
void BM_AppCloudEditWithPaneOpen50000Copies(benchmark::State &state)
{
    for (auto _ : state) {
        const Session &s = ranSession();
        if (!s.error.empty())
            return state.SkipWithError(s.error.c_str());
        state.SetIterationTime(medianOf(s.paneOpenEdits.toHead));
    }
    editCounters(state, session().paneOpenEdits, "vs_goal");
    // The same edits with the main window alone: what the pane adds.
    const Session::Edits &w = session().windowEdits;
    state.counters["window_only_main_cpu_ms"] = medianOf(w.mainCpu) * 1000;
    state.counters["window_only_longest_ms"] = maximumOf(w.longest) * 1000;
    state.counters["window_only_answer_longest_ms"] = maximumOf(w.answer) * 1000;
}

void BM_AppCloudPeakMemory50000Copies(benchmark::State &state)
{
    for (auto _ : state) {
        const Session &s = ranSession();
        if (!s.error.empty())
            return state.SkipWithError(s.error.c_str());
        state.SetIterationTime(1);
    }
    const Session &s = session();
    const double above = s.withSyncPeakMiB - s.emptyAppMiB;
    state.counters["file_mib"] = s.fileMiB;
    state.counters["empty_app_mib"] = s.emptyAppMiB;
    state.counters["without_sync_peak_mib"] = s.withoutSyncPeakMiB;
    state.counters["with_sync_peak_mib"] = s.withSyncPeakMiB;
    state.counters["first_upload_peak_mib"] = s.firstUploadPeakMiB;
    state.counters["edits_peak_mib"] = s.editsPeakMiB;
    state.counters["without_sync_heap_peak_mib"] = s.withoutSyncHeapPeakMiB;
    state.counters["with_sync_heap_peak_mib"] = s.withSyncHeapPeakMiB;
    state.counters["sync_adds_mib"] = s.withSyncPeakMiB - s.withoutSyncPeakMiB;
    state.counters["vs_goal"] = above / (3 * s.fileMiB);
}

} // namespace

BENCHMARK(BM_AppCloudFirstUpload50000Copies)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppCloudEditWithSyncOn50000Copies)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppCloudEditWithPaneOpen50000Copies)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AppCloudPeakMemory50000Copies)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    // Widgets for the pane-open row; the allocator as the app sets it up.
    return runWindowBenchmarks(argc, argv);
}
