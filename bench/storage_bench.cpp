// Box stock-takes and box links end to end. One observation of a check
// commits like any other change of the library, so it must cost no more than
// 2x a one-field edit of the same library in the same run; and a link opened
// while the program runs must reach its window within 1 s, through the
// session bus, without a second process opening the library.

#include "app_bench_support.h"

#include "app/boxes/saved_boxes_view.h"
#include "app/boxes/storage_actions.h"
#include "app/model/app_model.h"
#include "app/shell/main_window.h"
#include "app/shell/sleevebox_app.h"
#include "core/library/saved_box.h"
#include "core/model/record_item.h"
#include "platform/instance_handover.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>
#include <stdexcept>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

// Waits in the event loop for the model's running change to end.
void waitForChange(AppModel &model)
{
    QEventLoop loop;
    QObject::connect(&model, &AppModel::changed, &loop, [&](AppModel::Member member) {
        if (member == AppModel::Member::isPreparingRecordChange && !model.isPreparingRecordChange())
            loop.quit();
    });
    if (model.isPreparingRecordChange())
        loop.exec();
}

const QString crateName = u"Crate 1"_s;

// The library with its first 300 copies (not digital) in one saved box.
void putCopiesInABox(AppModel &model)
{
    LibraryDocument document = model.libraryDocument();
    QList<RecordItem> records = document.records();
    int boxed = 0;
    for (RecordItem &record : records) {
        if (boxed == 300)
            break;
        if (record.format() == MediaFormat::digital)
            continue;
        record.setLocation(crateName);
        ++boxed;
    }
    document.setRecords(records);
    document.setSavedBoxes({ SavedBox { numberedUuid(9, 1), crateName, 300, {}, {}, CollectionSort::artist, true } });
    bool saved = false;
    model.saveDocumentInBackground(document, u"Boxes"_s, false, true, {}, [&](bool ok) { saved = ok; });
    waitForChange(model);
    if (!saved)
        throw std::runtime_error("the box was not saved");
}

void BM_CheckOneCopy(benchmark::State &state)
{
    const int count = int(state.range(0));
    LibraryFolder folder(count);
    AppModelEnvironment environment(folder.dir.path());
    AppModel model(environment.options);
    putCopiesInABox(model);
    const SavedBox box = model.savedBoxes().first();
    std::optional<QUuid> checkID;
    model.storageActions().startBoxInventory(
        box, [&](std::optional<QUuid> id, const ChangeOutcome &) { checkID = id; });
    waitForChange(model);
    if (!checkID)
        throw std::runtime_error("the check did not start");
    const auto check = [&] {
        for (const BoxInventoryCheck &c : model.storageLayout().checks) {
            if (c.id == *checkID)
                return c;
        }
        throw std::runtime_error("the check is gone");
    };
    const QList<RecordItem> contents = box.contents(model.records());

    int n = 0;
    const auto observe = [&] {
        bool saved = false;
        // Manual identifications of the box's copies in turn, each a full commit.
        model.storageActions().observeBoxInventory(
            check(), QString(), contents.at(n % contents.size()).id(), [&](bool ok) { saved = ok; });
        waitForChange(model);
        if (!saved)
            throw std::runtime_error("the observation was not saved");
    };
    const auto edit = [&] {
        model.updateRecordInBackground(numberedUuid(1, (n * 7919) % count),
            [n](RecordItem &record) { record.setNotes(u"Edit "_s + QString::number(n)); });
        waitForChange(model);
        if (model.saveStatus().kind != CollectionSaveStatus::Kind::saved)
            throw std::runtime_error("the edit was not saved");
    };
    // The first of each brings its caches and the worker up.
    edit();
    observe();
    ++n;

    double observing = 0, editing = 0;
    for (auto _ : state) {
        const double seconds = timed(observe);
        state.SetIterationTime(seconds);
        observing += seconds;
        editing += timed(edit);
        ++n;
    }
    const double iterations = double(state.iterations());
    state.counters["observe_ms"] = observing * 1000 / iterations;
    state.counters["edit_ms"] = editing * 1000 / iterations;
    // At most 1 meets the goal: 2x a one-field edit.
    state.counters["vs_goal"] = observing / (2 * editing);
    state.counters["undo_steps"] = double(model.undoSnapshotCount());
}
BENCHMARK(BM_CheckOneCopy)
    ->Arg(20'000)
    ->ArgName("copies")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// A private session bus for the whole program, started before anything in it
// can connect to the session bus: Qt keeps the first session bus it reaches,
// so one started in the middle of the run would never be used.
class PrivateSessionBus {
public:
    PrivateSessionBus()
    {
        // Ends with this program even when a benchmark throws.
        m_bus.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_bus.start(u"dbus-daemon"_s, { u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
        if (!m_bus.waitForStarted() || !m_bus.waitForReadyRead(5000))
            return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus.readLine().trimmed());
        m_running = true;
    }
    ~PrivateSessionBus()
    {
        m_bus.kill();
        m_bus.waitForFinished();
    }
    bool isRunning() const { return m_running; }

private:
    QProcess m_bus;
    bool m_running = false;
};

bool privateBusRunning = false;

// A second process started with a link, on the program's private session bus:
// from its start until the running program's window shows the box.
void BM_LinkReachesTheRunningWindow(benchmark::State &state)
{
    if (!privateBusRunning) {
        state.SkipWithError("no dbus-daemon");
        return;
    }

    LibraryFolder folder(2'000);
    AppModelEnvironment environment(folder.dir.path());
    AppModel model(environment.options);
    putCopiesInABox(model);
    DBusInstanceHandover handover;
    if (handover.claim(QString()) != InstanceHandover::Role::primary)
        throw std::runtime_error("the bus name is taken");
    QObject::connect(&handover, &InstanceHandover::linkReceived, &model,
        [&](const QString &text) { model.storageActions().receiveBoxLinkText(text); });
    SleeveboxApp app(model);
    app.setExit([] {});
    MainWindow *window = app.openMainWindow();
    SavedBox other { numberedUuid(9, 2), u"Shelf 2"_s, 10, {}, {}, CollectionSort::artist, true };
    {
        LibraryDocument document = model.libraryDocument();
        document.setSavedBoxes({ model.savedBoxes().first(), other });
        model.saveDocumentInBackground(document, u"Boxes"_s, false, true, {}, {});
        waitForChange(model);
    }

    QTemporaryDir home;
    double total = 0;
    int round = 0;
    qint64 worst = 0;
    for (auto _ : state) {
        const SavedBox &target = model.savedBoxes().at(round++ % 2);
        if (window->boxesView())
            window->boxesView()->selectBox(std::nullopt);
        QProcess second;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"HOME"_s, home.path());
        env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
        env.insert(u"XDG_CONFIG_HOME"_s, home.filePath(u"config"_s));
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        second.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        second.start(QStringLiteral(SLEEVEBOX_PROGRAM), { target.mobileURL() });
        QEventLoop loop;
        const auto shown = [&] {
            return window->boxesView() && window->boxesView()->box() && window->boxesView()->box()->id == target.id
                && model.storageActions().boxLinkNavigation() == BoxLinkNavigation();
        };
        QObject::connect(&model.storageActions(), &StorageActions::boxLinkNavigationChanged, &loop, [&] {
            if (shown())
                loop.quit();
        });
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        loop.exec();
        const qint64 elapsed = clock.elapsed();
        if (!shown())
            throw std::runtime_error("the link did not reach the window");
        second.waitForFinished(10'000);
        if (second.exitStatus() != QProcess::NormalExit || second.exitCode() != 0)
            throw std::runtime_error("the second process did not end cleanly");
        // It ended before opening a library of its own.
        if (QDir(home.filePath(u"data"_s)).exists(u"ZQ8 Sleevebox"_s))
            throw std::runtime_error("the second process opened a library");
        state.SetIterationTime(double(elapsed) / 1000);
        total += double(elapsed);
        worst = std::max(worst, elapsed);
    }
    state.counters["link_ms"] = total / double(state.iterations());
    // At most 1 meets the goal: 1 s for the slowest link.
    state.counters["vs_goal"] = double(worst) / 1000;
}
BENCHMARK(BM_LinkReachesTheRunningWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const PrivateSessionBus bus;
    privateBusRunning = bus.isRunning();
    QApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
