// The real main window at 50,000 copies (and 20,000 for a scanned addition)
// with a collector's batches, wantlist, sales and loans,
// offscreen, every workspace visited once, with a copy selected and its
// inspector shown: what a user's
// interaction costs the main thread from the event that starts it until the
// window is idle again (every queued slot, refresh and paint it led to). Each
// measure reports the main thread's CPU time by the thread's own clock
// ("cpu_ms") and the longest stretch without a return to the event loop
// ("stall_ms"); run with repetitions, the median is the figure. Goals: an
// inspector edit at most 50 ms with no stall over 16 ms; a keystroke, a
// selection, a sort click and the first read of the shown list after a change
// at most 16 ms; a scanned addition at 20,000 no more than an edit; a
// workspace's first opening at most 50 ms (the health page's duplicate
// review shown the first time too), a later one 16 ms, and an edit
// with every workspace visited (kept hidden) at most 50 ms. "vs_goal" is
// the worst interaction against its goal (at most 1 meets it).

#include "app/browser/collection_browser.h"
#include "app/browser/inspector_column.h"
#include "app/browser/record_table_model.h"
#include "app/browser/record_table_view.h"
#include "app/inspector/field_controls.h"
#include "app/model/app_model.h"
#include "app/backup/backup_actions.h"
#include "app/model/confirmer.h"
#include "app/browser/browse_state.h"
#include "app/scan/scan_session.h"
#include "app/model/scanner_input.h"
#include "app/sales/sales_actions.h"
#include "app/smart/smart_collection_actions.h"
#include "app/boxes/storage_actions.h"
#include "app/health/collection_health_view.h"
#include "app/health/duplicate_review.h"
#include "app/health/health_summary_worker.h"
#include "app/planner/box_planner_view.h"
#include "app/shell/main_window.h"
#include "app/shell/sleevebox_app.h"
#include "core/backup/collection_backup.h"
#include "core/backup/collection_backup_format.h"
#include "app_bench_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QPaintEvent>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

#include <sys/resource.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

// Runs the event loop until `done` holds (or a minute passed), then a little
// longer so deferred refreshes and paints land too. The loop waits without
// spinning: `done` is asked again after each announcement of the model and
// the browse state, and on a slow timer, so waiting costs next to no CPU.
template <typename Done> void settle(AppModel *model, Done done)
{
    if (model && !done()) {
        QEventLoop loop;
        const auto check = [&] {
            if (done())
                loop.quit();
        };
        QObject::connect(model, &AppModel::changed, &loop, check, Qt::QueuedConnection);
        QObject::connect(model, &AppModel::recordChangeFinished, &loop, check, Qt::QueuedConnection);
        QObject::connect(&model->browse(), &BrowseState::changed, &loop, check, Qt::QueuedConnection);
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, check);
        poll.start(50);
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    QEventLoop quiet;
    QTimer::singleShot(30, &quiet, &QEventLoop::quit);
    quiet.exec();
}

void settle()
{
    settle(nullptr, [] { return true; });
}

void press(QWidget *target, Qt::Key key, const QString &text = QString(), Qt::KeyboardModifiers modifiers = {})
{
    QKeyEvent down(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, modifiers, text);
    QCoreApplication::sendEvent(target, &up);
}

// One library on disk, the model that opened it and its main window, made
// once per size and kept for every benchmark of that size.
struct Window {
    std::unique_ptr<LibraryFolder> folder;
    std::unique_ptr<AppModelEnvironment> environment;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<SleeveboxApp> app;
    MainWindow *window = nullptr;

    // `visited`: every workspace opened once before anything is measured;
    // `spread`: the library's places and currencies as measured outside;
    // `active`: the window active at once, else (as the app's) only once clicked.
    explicit Window(int copies, bool visited = true, bool spread = false, bool active = true)
    {
        folder = std::make_unique<LibraryFolder>(copies, true, spread);
        environment = std::make_unique<AppModelEnvironment>(folder->dir.path(), answeredAtOnce());
        model = environment->makeModel();
        if (model->alert())
            throw std::runtime_error(model->alert()->message.toStdString());
        app = std::make_unique<SleeveboxApp>(*model);
        app->setExit([] {});
        // The offscreen platform activates a window as it shows it, before
        // its first paint; the app's window is active only once clicked.
        const QMetaObject::Connection inactive = active
            ? QMetaObject::Connection()
            : QObject::connect(qApp, &QGuiApplication::focusWindowChanged, [] { QApplication::setActiveWindow(nullptr); });
        window = app->openMainWindow();
        window->resize(1600, 1000);
        if (active)
            QApplication::setActiveWindow(window);
        browse().setStorageFilter(CollectionStorageFilter::all);
        settle(model.get(), [this] { return browse().isShownListReady(); });
        QObject::disconnect(inactive);
        if (visited)
            visitEveryWorkspace();
        selectMiddle();
    }

    // As a user does before working in the list: every workspace opened once
    // and left again, so the work a hidden workspace does on a change counts.
    void visitEveryWorkspace()
    {
        for (const CollectionWorkspace workspace : allCollectionWorkspaces) {
            browse().setWorkspace(workspace);
            runUntilIdle();
        }
        browse().setWorkspace(CollectionWorkspace::collection);
        runUntilIdle();
    }

    BrowseState &browse() { return model->browse(); }
    CollectionBrowser *browser() { return window->findChild<CollectionBrowser *>(); }
    RecordInspector *inspector() { return browser()->findChild<InspectorColumn *>()->inspector(); }

    void selectMiddle()
    {
        const QList<RecordItem> &shown = browse().filteredRecords();
        const QUuid id = shown.at(shown.size() / 2).id();
        browse().setSelectedRecordIDs({ id });
        browse().setSelectedRecordID(id);
        settle();
        if (!inspector())
            throw std::runtime_error("no inspector shown");
    }

    bool idle() { return !model->isPreparingRecordChange() && model->pendingRecordEditCount() == 0; }
};

// Closed before the application object goes.
std::map<int, std::unique_ptr<Window>> &windows()
{
    static std::map<int, std::unique_ptr<Window>> made;
    return made;
}

// The library's window that most rows measure in.
constexpr int measuredCopies = 50000;

// Asked for the measured library's window, one of another size (kept only
// for its own rows) goes first: a second app alive beside the measured one,
// with its filters of every event, its drawings among the style's kept ones
// and its heap, is no part of a user's road there.
Window &windowOf(int copies)
{
    if (copies == measuredCopies && std::erase_if(windows(), [](const auto &made) {
            return made.first != measuredCopies && made.second;
        }) > 0) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (const auto &kept = windows()[measuredCopies])
            QApplication::setActiveWindow(kept->window);
        runUntilIdle();
    }
    auto &window = windows()[copies];
    if (!window)
        window = std::make_unique<Window>(copies);
    return *window;
}

// With PERF_CTL naming the control fifo of `perf record -D -1 --control
// fifo:...`, the profile covers the measured interactions only, not the setup.
// With PERF_ACK naming the ack fifo (`fifo:CTL,ACK`), each switch waits for
// perf's answer, so the first milliseconds of an interaction are not lost.
void profiling(bool on)
{
    static FILE *control = qEnvironmentVariableIsSet("PERF_CTL")
        ? std::fopen(qEnvironmentVariable("PERF_CTL").toLocal8Bit().constData(), "w")
        : nullptr;
    static FILE *ack = control && qEnvironmentVariableIsSet("PERF_ACK")
        ? std::fopen(qEnvironmentVariable("PERF_ACK").toLocal8Bit().constData(), "r")
        : nullptr;
    if (control) {
        std::fputs(on ? "enable\n" : "disable\n", control);
        std::fflush(control);
        if (ack) {
            char answer[16];
            std::fgets(answer, sizeof answer, ack);
        }
    }
}

// No stretch of the main thread without a return to the event loop may pass one frame.
constexpr double frameMs = 16;

// Measures one interaction per iteration; the counters are the iterations'
// mean CPU time, the most one of them took and their longest stall. Each
// interaction must stay within `goalMs` of CPU time and a frame of stall.
template <typename Interaction> void measure(benchmark::State &state, double goalMs, Interaction interaction)
{
    double cpu = 0;
    double worst = 0;
    double stall = 0;
    int step = 0;
    profiling(true);
    for (auto _ : state) {
        MainThreadBusyTime busy;
        busy.start();
        interaction(step++);
        busy.stop();
        cpu += busy.seconds();
        worst = std::max(worst, busy.seconds());
        stall = std::max(stall, busy.longestSeconds());
    }
    profiling(false);
    state.counters["cpu_ms"] = cpu * 1000 / double(state.iterations());
    state.counters["worst_cpu_ms"] = worst * 1000;
    state.counters["stall_ms"] = stall * 1000;
    state.counters["vs_goal"] = std::max(worst * 1000 / goalMs, stall * 1000 / frameMs);
}

// An edit's longest stretch without a return to the event loop against a
// frame, beside vs_goal, which takes the worse of it and the CPU time.
void reportFreeze(benchmark::State &state)
{
    state.counters["freeze_vs_goal"] = state.counters["stall_ms"] / frameMs;
}

// One letter typed at the end of the inspector's title field and Return, or
// taken away again, until the window is idle.
void editTitle(Window &w, int step)
{
    auto *field = w.inspector()->findChild<TextCommitField *>(u"record-title-field"_s);
    if (!field)
        throw std::runtime_error("no title field");
    QLineEdit *editor = field->editor();
    editor->end(false);
    if (step % 2 == 0)
        press(editor, Qt::Key_X, u"x"_s);
    else
        press(editor, Qt::Key_Backspace);
    press(editor, Qt::Key_Return);
    settle(w.model.get(), [&] { return w.idle(); });
}

// Types one letter into the inspector's title field and presses Return, or
// takes it away again: the edit goes through the change pipeline, is saved,
// and the window shows it.
void BM_WindowInspectorEdit(benchmark::State &state)
{
    Window &w = windowOf(int(state.range(0)));
    w.selectMiddle();
    measure(state, 50, [&](int step) { editTitle(w, step); });
    reportFreeze(state);
}
BENCHMARK(BM_WindowInspectorEdit)
    ->Arg(50000)
    ->Arg(20000)
    ->Iterations(4)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The edit as the window feels it, key press to quiet: focus in the
// inspector's title field (put there unmeasured, as a user's click did), then
// End, one letter (or Backspace, to take it away again) and Return as key
// events through the window, and the event loop run until the main thread is
// quiet by its dispatcher's account (no event or timer handled for 100 ms).
// The text cursor does not blink, so quiet is reached. Measured: the main
// thread's CPU by its own clock and its longest stall. Goal: 50 ms, no stall
// over a frame; the focus stays in the field.
void runInspectorEditRoad(benchmark::State &state, Window &w)
{
    QApplication::setCursorFlashTime(0);
    w.selectMiddle();
    const auto titleEditor = [&] {
        auto *field = w.inspector()->findChild<TextCommitField *>(u"record-title-field"_s);
        if (!field)
            throw std::runtime_error("no title field");
        return field->editor();
    };
    QApplication::setActiveWindow(w.window);
    titleEditor()->setFocus(Qt::MouseFocusReason);
    runUntilQuiet();
    measure(state, 50, [&](int step) {
        QLineEdit *editor = titleEditor();
        if (QApplication::focusWidget() != editor)
            throw std::runtime_error("the focus left the title field");
        const QString before = editor->text();
        QTest::keyClick(editor, Qt::Key_End);
        if (step % 2 == 0)
            QTest::keyClick(editor, Qt::Key_X);
        else
            QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::keyClick(editor, Qt::Key_Return);
        runUntilQuiet([&] { return w.idle(); });
        if (titleEditor()->text() == before)
            throw std::runtime_error("the edit did not land");
    });
    reportFreeze(state);
    QApplication::setCursorFlashTime(1000);
}

void BM_WindowInspectorEditRoad(benchmark::State &state)
{
    Window &w = windowOf(int(state.range(0)));
    w.browse().setWorkspace(CollectionWorkspace::wantlist);
    runUntilQuiet();
    w.browse().setWorkspace(CollectionWorkspace::collection);
    runInspectorEditRoad(state, w);
}
BENCHMARK(BM_WindowInspectorEditRoad)
    ->Arg(50000)
    ->Iterations(4)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The same road as a user's first two edits in a window just opened, no
// workspace visited: the letter, then the Backspace. Each repetition opens
// its own window (not measured), so the first edit of a session, with what it
// builds the first time, counts in every repetition. Goal: 50 ms, no stall
// over a frame.
void BM_WindowInspectorEditRoadFresh(benchmark::State &state)
{
    {
        Window w(int(state.range(0)), false);
        runInspectorEditRoad(state, w);
    }
    if (const auto &kept = windows()[int(state.range(0))])
        QApplication::setActiveWindow(kept->window);
}
BENCHMARK(BM_WindowInspectorEditRoadFresh)
    ->Arg(50000)
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Keystrokes in the toolbar's search field: a word typed letter by letter and
// taken away again with Backspace, each key one measure. Each repetition types
// another word with another first letter, so typing always searches afresh
// (only a backspace returns to a kept result, as it does for a user).
void runSearchKeystrokes(benchmark::State &state, CollectionSort sort)
{
    Window &w = windowOf(int(state.range(0)));
    w.browse().setCollectionSort(sort);
    settle();
    auto *field = w.window->findChild<QLineEdit *>(u"collection-toolbar-search"_s);
    static const QStringList words { u"night"_s, u"river"_s, u"glass"_s, u"moon"_s, u"train"_s, u"silver"_s, u"dawn"_s,
        u"velvet"_s, u"ocean"_s, u"echo"_s, u"blue"_s, u"fire"_s };
    static int repetition = 0;
    const QString word = words.at(repetition++ % words.size());
    measure(state, frameMs, [&](int step) {
        const int at = step % int(2 * word.size());
        if (at < word.size())
            press(field, Qt::Key(Qt::Key_A + (word.at(at).unicode() - u'a')), word.mid(at, 1));
        else
            press(field, Qt::Key_Backspace);
        settle(w.model.get(), [&] { return w.browse().isShownListReady(); });
    });
    w.browse().setSearchText(QString());
    w.browse().setCollectionSort(CollectionSort::artist);
    settle();
}

void BM_WindowSearchKeystroke(benchmark::State &state)
{
    runSearchKeystrokes(state, CollectionSort::artist);
}
BENCHMARK(BM_WindowSearchKeystroke)
    ->Arg(50000)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

void BM_WindowSearchKeystrokeByTitle(benchmark::State &state)
{
    runSearchKeystrokes(state, CollectionSort::title);
}
BENCHMARK(BM_WindowSearchKeystrokeByTitle)
    ->Arg(50000)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// A click on the Title header of the list sorted by artist, and on the Artist
// header again: the list re-sorted and shown.
void BM_WindowSortClick(benchmark::State &state)
{
    Window &w = windowOf(int(state.range(0)));
    w.browse().setCollectionSort(CollectionSort::artist);
    w.browse().setSortAscending(true);
    settle();
    QHeaderView *header = w.browser()->table()->horizontalHeader();
    const auto columnOf = [](CollectionSort sort) { return int(*RecordTableColumn::forSort(sort)); };
    measure(state, frameMs, [&](int step) {
        Q_EMIT header->sectionClicked(columnOf(step % 2 == 0 ? CollectionSort::title : CollectionSort::artist));
        settle(w.model.get(), [&] { return w.browse().isShownListReady(); });
    });
    w.browse().setCollectionSort(CollectionSort::artist);
    w.browse().setSortAscending(true);
    settle();
}
BENCHMARK(BM_WindowSortClick)
    ->Arg(50000)
    ->Iterations(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The next or the previous row selected with the arrow keys in the table: the
// inspector shows the other copy.
void BM_WindowSelection(benchmark::State &state)
{
    Window &w = windowOf(int(state.range(0)));
    w.selectMiddle();
    RecordTableView *table = w.browser()->table();
    measure(state, frameMs, [&](int step) {
        press(table, step % 2 == 0 ? Qt::Key_Down : Qt::Key_Up);
        settle();
    });
}
BENCHMARK(BM_WindowSelection)
    ->Arg(50000)
    ->Iterations(10)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The first read of the shown list (by artist with its letter sections) after
// a change of the library under the window: an edit of one copy, a copy added
// at the front, a deletion in turn. Only the read is measured (the window is
// told of the change at the end); the window's own refresh after a change is
// in the other measures.
void BM_WindowFirstReadAfterChange(benchmark::State &state)
{
    Window &w = windowOf(int(state.range(0)));
    const QList<RecordItem> original = w.model->records();
    const QList<RecordItem> &spare = libraryOf(64);
    double cpu = 0;
    double worst = 0;
    int step = 0;
    for (auto _ : state) {
        QList<RecordItem> records = w.model->records();
        changeOneCopy(records, spare, step);
        ++step;
        // The window is not told, so the read measured is the first one.
        {
            const QSignalBlocker quietModel(w.model.get());
            const QSignalBlocker quietBrowse(&w.browse());
            w.model->setRecords(records);
        }
        const double before = threadCpuSeconds();
        benchmark::DoNotOptimize(w.browse().filteredRecords().size());
        benchmark::DoNotOptimize(w.browse().artistSections().size());
        const double read = threadCpuSeconds() - before;
        cpu += read;
        worst = std::max(worst, read);
    }
    state.counters["cpu_ms"] = cpu * 1000 / double(state.iterations());
    state.counters["vs_goal"] = worst * 1000 / frameMs;
    w.model->setRecords(original);
    settle(w.model.get(), [&] { return w.browse().isShownListReady(); });
    w.selectMiddle();
}
BENCHMARK(BM_WindowFirstReadAfterChange)
    ->Arg(50000)
    ->Iterations(6)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// A barcode scanned, looked up (answered at once), added and saved, and the
// window showing the new copy.
void BM_WindowScannedAddition(benchmark::State &state)
{
    Window &w = windowOf(int(state.range(0)));
    w.selectMiddle();
    static int code = 0;
    measure(state, 50, [&](int) {
        const qsizetype before = w.model->records().size();
        w.model->scan().scannerInput().setText(scannedCode(code++));
        w.model->scan().submitScan();
        settle(w.model.get(), [&] { return w.model->records().size() == before + 1 && w.idle(); });
        if (w.model->records().size() != before + 1)
            throw std::runtime_error("the scanned copy was not added");
    });
}
BENCHMARK(BM_WindowScannedAddition)
    ->Arg(20000)
    ->Iterations(4)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Saved boxes as a user's plan grows, beside the library's planned ones: two
// named like shelves of the library (a quarter of the copies stand in them),
// the rest not filled yet. Made once.
void saveBoxes(Window &w)
{
    QStringList names { u"Living room shelf A"_s, u"Living room shelf B"_s };
    for (int i = 1; i <= 10; ++i)
        names.append(u"Crate "_s + QString::number(i));
    const qsizetype planned = w.model->savedBoxes().size();
    if (std::any_of(w.model->savedBoxes().cbegin(), w.model->savedBoxes().cend(),
            [&](const SavedBox &box) { return box.name == names.first(); }))
        return;
    for (const QString &name : std::as_const(names)) {
        bool done = false;
        w.model->storageActions().createSavedBox(name, 500, [&](const ChangeOutcome &) { done = true; });
        settle(w.model.get(), [&] { return done && w.idle(); });
    }
    if (w.model->savedBoxes().size() != planned + names.size())
        throw std::runtime_error("the boxes were not saved");
}

constexpr std::array measuredWorkspaces { CollectionWorkspace::boxes, CollectionWorkspace::wantlist,
    CollectionWorkspace::insights, CollectionWorkspace::artists, CollectionWorkspace::health,
    CollectionWorkspace::sales, CollectionWorkspace::loans, CollectionWorkspace::listening,
    CollectionWorkspace::batches };

// Main-thread time of the measured stretches of a benchmark's runs: their
// mean against the goal, and the longest stall.
struct OpeningTime {
    double cpu = 0;
    double stall = 0;

    template <typename Work> void time(Work work)
    {
        MainThreadBusyTime busy;
        profiling(true);
        busy.start();
        work();
        busy.stop();
        profiling(false);
        cpu += busy.seconds();
        stall = std::max(stall, busy.longestSeconds());
    }
    // `freezeMs`: the longest stall the opening may have.
    void report(benchmark::State &state, double goalMs, double freezeMs = 0) const
    {
        const double mean = cpu * 1000 / double(state.iterations());
        state.counters["cpu_ms"] = mean;
        state.counters["stall_ms"] = stall * 1000;
        state.counters["vs_goal"] = std::max(mean / goalMs, freezeMs > 0 ? stall * 1000 / freezeMs : 0.0);
    }
    // As the click back to the collection, to the goal of a later opening.
    void reportBack(benchmark::State &state) const
    {
        const double mean = cpu * 1000 / double(state.iterations());
        state.counters["back_cpu_ms"] = mean;
        state.counters["back_vs_goal"] = mean / 16.0;
    }
};

// A workspace opened the first time: each iteration opens another main window
// (not measured) and shows the workspace in it, building its view. The first
// window follows as a later opening (it was shown the workspace once before).
// Goal: 50 ms and no stall over 50 ms ("vs_goal" <= 1).
void BM_WindowWorkspaceFirstOpen(benchmark::State &state)
{
    Window &w = windowOf(int(state.range(1)));
    saveBoxes(w);
    const CollectionWorkspace workspace = measuredWorkspaces.at(state.range(0));
    state.SetLabel(toString(workspace).toStdString());
    w.browse().setWorkspace(workspace);
    settle();
    w.browse().setWorkspace(CollectionWorkspace::collection);
    settle();
    OpeningTime opening;
    for (auto _ : state) {
        MainWindow *fresh = w.app->openMainWindow();
        fresh->resize(1600, 1000);
        settle();
        opening.time([&] {
            w.browse().setWorkspace(workspace);
            settle();
        });
        w.browse().setWorkspace(CollectionWorkspace::collection);
        // Gone, not only closed: a window left hidden would count in later measures.
        QPointer<MainWindow> guard(fresh);
        fresh->close();
        settle();
        delete guard.data();
        if (w.app->mainWindows().size() != 1)
            throw std::runtime_error("a measured window stayed open");
    }
    QApplication::setActiveWindow(w.window);
    opening.report(state, 50.0, 50.0);
}
BENCHMARK(BM_WindowWorkspaceFirstOpen)
    ->ArgsProduct({ benchmark::CreateDenseRange(0, measuredWorkspaces.size() - 1, 1), { 50000 } })
    ->Iterations(2)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The sidebar's row that shows `workspace`.
QPushButton *sidebarRow(Window &w, CollectionWorkspace workspace)
{
    static const std::map<CollectionWorkspace, QString> names { { CollectionWorkspace::batches, u"sidebar-batches"_s },
        { CollectionWorkspace::boxes, u"sidebar-boxes"_s }, { CollectionWorkspace::wantlist, u"sidebar-wantlist"_s },
        { CollectionWorkspace::sales, u"sidebar-sales"_s }, { CollectionWorkspace::loans, u"sidebar-loans"_s },
        { CollectionWorkspace::insights, u"sidebar-insights"_s },
        { CollectionWorkspace::listening, u"sidebar-listening"_s },
        { CollectionWorkspace::artists, u"sidebar-artists"_s }, { CollectionWorkspace::health, u"sidebar-health"_s } };
    const auto name = names.find(workspace);
    auto *row = name == names.end() ? nullptr : w.window->findChild<QPushButton *>(name->second);
    if (!row)
        throw std::runtime_error("no sidebar row of the workspace");
    return row;
}

// The sidebar's row of all copies.
QAbstractButton *allCopiesRow(Window &w)
{
    auto *all = w.window->findChild<QAbstractButton *>(u"collection-scope-all"_s);
    if (!all)
        throw std::runtime_error("no sidebar row of all copies");
    return all;
}

// Back to the collection as a user goes: the pointer onto the row of all
// copies and a click, measured until the shown list is ready and the window quiet.
void clickBack(Window &w, QAbstractButton *all, OpeningTime &back)
{
    back.time([&] {
        QTest::mouseMove(all);
        QTest::mouseClick(all, Qt::LeftButton);
        runUntilQuiet([&] { return w.browse().isShownListReady(); });
    });
    if (w.browse().workspace() != CollectionWorkspace::collection)
        throw std::runtime_error("the click did not show the collection");
}

// As in an app just started, before its window is made: the icon theme's
// images and the style's kept drawings read and drawn again by the window's
// first paint, so a page's first paint reads the images of the symbols only
// it shows, as it does in the app.
void iconsAsJustStarted()
{
    QPixmapCache::clear();
    // Setting the same paths makes every icon look its files up again.
    QIcon::setThemeSearchPaths(QIcon::themeSearchPaths());
}

// A click on `target` of a window not active yet, as the app's first click:
// the window system activates the window after the press and release came in.
void firstClick(QWidget *target)
{
    QTest::mouseMove(target);
    QTest::mouseClick(target, Qt::LeftButton);
    QApplication::setActiveWindow(target->window());
}

// A workspace opened for the very first time, in a window of a library just
// loaded with its saved boxes: nothing built for the workspace before, the
// model's indexes and sorts of it included. Opened as a user does, the
// pointer moved onto the sidebar's row and a click on it (the window, as the
// app's, active only from that click, so the collection's first paint as an
// active window is the click back), with the app's icon
// theme (its images not read yet for what only the page shows) and the
// library's listening logs, places and currencies as measured outside, so the
// page's first paint and what it reads of every copy count as they do in the
// app. Goal: 50 ms and no stall over 50 ms. Then the click back to the
// collection, the session's first, until the shown list is ready and the
// window quiet ("back_cpu_ms"), to the goal of a later opening, 16 ms.
void BM_WindowWorkspaceFirstVisit(benchmark::State &state)
{
    const CollectionWorkspace workspace = measuredWorkspaces.at(state.range(0));
    state.SetLabel(toString(workspace).toStdString());
    OpeningTime opening;
    OpeningTime back;
    for (auto _ : state) {
        iconsAsJustStarted();
        Window w(int(state.range(1)), false, true, false);
        saveBoxes(w);
        settle();
        QPushButton *row = sidebarRow(w, workspace);
        // Until the page shows all it will and the window is quiet: what the
        // page has made on the pool (the copies in no box, the boxes, an
        // artist catalogue, an index, the copies for sale) lands, is laid out
        // and painted.
        opening.time([&] {
            firstClick(row);
            runUntilQuiet([&] {
                return w.model->storageActions().incomingRecordsComplete()
                    && !w.model->salesActions().isPreparingListed();
            });
        });
        if (w.browse().workspace() != workspace)
            throw std::runtime_error("the click did not open the workspace");
        if (!w.model->storageActions().incomingRecordsComplete())
            throw std::runtime_error("the copies in no box never came");
        clickBack(w, allCopiesRow(w), back);
    }
    QApplication::setActiveWindow(windowOf(int(state.range(1))).window);
    opening.report(state, 50.0, 50.0);
    back.reportBack(state);
}
BENCHMARK(BM_WindowWorkspaceFirstVisit)
    ->ArgsProduct({ benchmark::CreateDenseRange(0, measuredWorkspaces.size() - 1, 1), { 50000 } })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The health page's duplicate review shown the first time, in a window of a
// library just loaded (as a first visit): the page opened by a click on the
// sidebar's row and its counts landed, then the pointer moved onto "Review
// duplicates" and a click on it, until the window is quiet, so the groups'
// blocks, their covers' requests and the paint count as they do in the app.
// Goal: 50 ms and no stall over 50 ms.
void BM_WindowDuplicateReviewFirstShow(benchmark::State &state)
{
    OpeningTime opening;
    for (auto _ : state) {
        iconsAsJustStarted();
        Window w(int(state.range(0)), false, true, false);
        saveBoxes(w);
        settle();
        QPushButton *row = sidebarRow(w, CollectionWorkspace::health);
        firstClick(row);
        auto *health = w.window->findChild<CollectionHealthView *>();
        if (!health)
            throw std::runtime_error("the click did not open the health page");
        runUntilQuiet([&] { return health->isUpToDate() && health->worker().summary().has_value(); });
        auto *review = health->findChild<QPushButton *>(u"health-category-duplicates"_s);
        if (!review)
            throw std::runtime_error("no row of the duplicate review");
        opening.time([&] {
            QTest::mouseMove(review);
            QTest::mouseClick(review, Qt::LeftButton);
            runUntilQuiet();
        });
        if (!health->duplicateReview() || !health->duplicateReview()->isVisible()
            || health->duplicateReview()->builtBlockCount() == 0)
            throw std::runtime_error("the click showed no duplicate groups");
        w.browse().setWorkspace(CollectionWorkspace::collection);
        settle();
    }
    QApplication::setActiveWindow(windowOf(int(state.range(0))).window);
    opening.report(state, 50.0, 50.0);
}
BENCHMARK(BM_WindowDuplicateReviewFirstShow)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

// A workspace opened again after the collection was shown, as a user does:
// back to all copies with a click on the sidebar's row, then the pointer moved
// onto the workspace's row and a click on it, so the rows' hover and press
// paints, the click's road and the page's paint count, until the window is
// quiet. With a change of the library in between (an edit in the inspector)
// or none (the user only looked at the collection). Goal: 16 ms.
void BM_WindowWorkspaceLaterOpen(benchmark::State &state)
{
    Window &w = windowOf(int(state.range(2)));
    saveBoxes(w);
    const CollectionWorkspace workspace = measuredWorkspaces.at(state.range(0));
    const bool edited = state.range(1) != 0;
    state.SetLabel(toString(workspace).toStdString() + (edited ? " after an edit" : ""));
    QAbstractButton *all = allCopiesRow(w);
    QPushButton *row = sidebarRow(w, workspace);
    const auto complete = [&] { return w.model->storageActions().incomingRecordsComplete(); };
    // Shown once with all it shows (the saved boxes' copies in no box come from the pool).
    w.browse().setWorkspace(workspace);
    runUntilQuiet(complete);
    OpeningTime opening;
    OpeningTime back;
    int step = 0;
    for (auto _ : state) {
        clickBack(w, all, back);
        if (edited) {
            w.selectMiddle();
            editTitle(w, step++);
            runUntilQuiet([&] { return w.idle(); });
        }
        opening.time([&] {
            QTest::mouseMove(row);
            QTest::mouseClick(row, Qt::LeftButton);
            runUntilQuiet(complete);
        });
        if (w.browse().workspace() != workspace)
            throw std::runtime_error("the click did not open the workspace");
    }
    w.browse().setWorkspace(CollectionWorkspace::collection);
    settle();
    if (edited && step % 2 != 0) {
        // The title as it was, for the benchmarks after this one.
        w.selectMiddle();
        editTitle(w, step);
    }
    opening.report(state, 16.0);
    // The click back to the collection before it, to the same goal.
    back.reportBack(state);
}
BENCHMARK(BM_WindowWorkspaceLaterOpen)
    ->ArgsProduct({ benchmark::CreateDenseRange(0, measuredWorkspaces.size() - 1, 1), { 0, 1 }, { 50000 } })
    ->Iterations(4)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The inspector edit with every workspace visited once and kept hidden behind
// the collection: the hidden ones must add nothing. Goal: 50 ms.
void BM_WindowEditWithWorkspacesVisited(benchmark::State &state)
{
    Window &w = windowOf(int(state.range(0)));
    saveBoxes(w);
    for (CollectionWorkspace workspace : measuredWorkspaces) {
        w.browse().setWorkspace(workspace);
        settle();
    }
    w.browse().setWorkspace(CollectionWorkspace::collection);
    settle();
    w.selectMiddle();
    measure(state, 50, [&](int step) { editTitle(w, step); });
    reportFreeze(state);
}
BENCHMARK(BM_WindowEditWithWorkspacesVisited)
    ->Arg(50000)
    ->Iterations(4)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// A smart collection chosen with a click in the sidebar: the shown list, the
// table and the sidebar follow. As a user looks through the sidebar: the
// library's collections and the collector's own (vinyl by title, a tag, the
// valued copies by value; saved once) in turn, with the active scope's row
// among them, each with the copy last selected in it. Goal: 16 ms.
void BM_WindowSmartCollectionSelect(benchmark::State &state)
{
    Window &w = windowOf(int(state.range(0)));
    struct Own {
        QString name;
        std::function<void(BrowseState &)> query;
    };
    const QList<Own> own = {
        { u"Bench vinyl"_s,
            [](BrowseState &browse) {
                browse.setFormatFilter(CollectionFormatFilter::vinyl);
                browse.setCollectionSort(CollectionSort::title);
            } },
        { u"Bench favourites"_s, [](BrowseState &browse) { browse.setTagFilters({ u"Favourite"_s }); } },
        { u"Bench valued"_s,
            [](BrowseState &browse) {
                browse.setValueFilter(CollectionValueFilter::valued);
                browse.setCollectionSort(CollectionSort::value);
            } },
    };
    const auto saved = [&](const QString &name) {
        const QList<SmartCollection> &collections = w.model->smartCollections();
        return std::any_of(collections.cbegin(), collections.cend(),
            [&](const SmartCollection &collection) { return collection.name == name; });
    };
    for (const Own &collection : own) {
        if (saved(collection.name))
            continue;
        w.browse().selectStorageScope(CollectionStorageFilter::all);
        settle(w.model.get(), [&] { return w.browse().isShownListReady(); });
        collection.query(w.browse());
        bool done = false;
        w.model->smartCollectionActions().saveSmartCollection(
            collection.name, std::nullopt, [&](SmartCollectionActions::SaveResult result, const ChangeOutcome &) {
                done = result == SmartCollectionActions::SaveResult::saved;
            });
        settle(w.model.get(), [&] { return done && w.idle() && w.browse().isShownListReady(); });
        if (!saved(collection.name))
            throw std::runtime_error("the smart collection was not saved");
    }
    // The sidebar's rows that show copies, in turn, the active scope's every
    // third: a first round (not measured) selects a copy in each, so each
    // comes back with its remembered selection.
    struct Stop {
        QAbstractButton *row;
        std::optional<QUuid> collection;
    };
    auto *active = w.window->findChild<QAbstractButton *>(u"collection-scope-active"_s);
    if (!active)
        throw std::runtime_error("no sidebar row of the active copies");
    const auto visit = [&](const Stop &stop) {
        QTest::mouseClick(stop.row, Qt::LeftButton);
        runUntilQuiet([&] { return w.browse().isShownListReady(); });
        if (w.browse().filteredRecords().isEmpty())
            return false;
        if (!w.browse().shownSelectedRecordID())
            w.selectMiddle();
        return true;
    };
    QList<Stop> stops;
    for (const SmartCollection &collection : w.model->smartCollections()) {
        if (collection.name.startsWith(u"Bench new"_s))
            continue;
        if (stops.size() % 3 == 0 && visit({ active, std::nullopt }))
            stops.append({ active, std::nullopt });
        for (QAbstractButton *row : w.window->findChildren<QAbstractButton *>(u"smart-collection-row"_s)) {
            if (row->property("collection").toUuid() == collection.id && visit({ row, collection.id }))
                stops.append({ row, collection.id });
        }
    }
    if (stops.size() < 4)
        throw std::runtime_error("too few sidebar rows to go through");
    // The pointer moves onto the row (its hover look), then the press and
    // release, the sidebar's and the list's repaint, and the landing of a
    // list not shown lately (made on the pool) count, until the window is
    // quiet. The turn goes on across repetitions, so every row is measured.
    static qsizetype turn = 0;
    measure(state, 16, [&](int) {
        const Stop &next = stops.at(turn++ % stops.size());
        QTest::mouseMove(next.row);
        QTest::mouseClick(next.row, Qt::LeftButton);
        runUntilQuiet([&] { return w.browse().isShownListReady(); });
        if (w.browse().selectedSmartCollectionID() != next.collection)
            throw std::runtime_error("the click did not select the sidebar row");
        if (!w.browse().shownSelectedRecordID())
            throw std::runtime_error("the remembered copy did not come back");
    });
    w.browse().selectStorageScope(CollectionStorageFilter::all);
    settle(w.model.get(), [&] { return w.browse().isShownListReady(); });
}
BENCHMARK(BM_WindowSmartCollectionSelect)
    ->Arg(50000)
    ->Iterations(4)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// The Box Planner opened from the sidebar's button, until its first plan of
// the collection has come (or its refusal), then closed (not measured). Every
// opening makes a sheet of its own: the last one is gone first, else the
// button only raised it. As a user opens it: the window active, the pointer
// moved onto the button (its hover look), pressed and released, so the
// button's paints and the window's repaint as the sheet takes the activation
// count. The first opening ("first_cpu_ms") meets the sheet's fonts, symbols
// and backing store new, as the first one in a session does; the worst
// opening counts against the goal: 50 ms of main thread, no stall over a frame.
void BM_WindowBoxPlannerOpen(benchmark::State &state)
{
    Window &w = windowOf(int(state.range(0)));
    auto *button = w.window->findChild<QPushButton *>(u"box-planner-button"_s);
    if (!button)
        throw std::runtime_error("no Box Planner button");
    // Closed as the user does; gone before the next opening.
    const auto close = [&] {
        if (QPointer<BoxPlannerView> sheet = w.window->boxPlannerSheet()) {
            sheet->reject();
            settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            if (sheet)
                throw std::runtime_error("the closed Box Planner stayed");
        }
    };
    double cpu = 0;
    double first = -1;
    double worst = 0;
    double stall = 0;
    for (auto _ : state) {
        close();
        // Offscreen, closing a sheet activates no window again: the user's window is.
        QApplication::setActiveWindow(w.window);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runUntilIdle();
        if (w.window->boxPlannerSheet())
            throw std::runtime_error("a Box Planner was open before the click");
        if (!w.window->isActiveWindow())
            throw std::runtime_error("the window is not active before the click");
        profiling(true);
        MainThreadBusyTime busy;
        busy.start();
        QTest::mouseMove(button);
        QTest::mouseClick(button, Qt::LeftButton);
        BoxPlannerView *sheet = w.window->boxPlannerSheet();
        if (!sheet)
            throw std::runtime_error("the Box Planner did not open");
        runUntilQuiet([&] { return !sheet->isPlanning(); });
        busy.stop();
        profiling(false);
        if (sheet->isPlanning())
            throw std::runtime_error("the Box Planner's first plan never came");
        cpu += busy.seconds();
        if (first < 0)
            first = busy.seconds();
        worst = std::max(worst, busy.seconds());
        stall = std::max(stall, busy.longestSeconds());
    }
    close();
    state.counters["cpu_ms"] = cpu * 1000 / double(state.iterations());
    state.counters["first_cpu_ms"] = first * 1000;
    state.counters["worst_cpu_ms"] = worst * 1000;
    state.counters["stall_ms"] = stall * 1000;
    state.counters["vs_goal"] = std::max(worst * 1000 / 50, stall * 1000 / frameMs);
}
BENCHMARK(BM_WindowBoxPlannerOpen)
    ->Arg(50000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// The first letter typed into the search field of a fresh window: the library
// just loaded, its search index landed and the app idle, nothing searched
// before (so whatever the first search sets up counts). Each iteration opens
// another window on a freshly loaded library (not measured). Measured until
// the window is quiet again: the field's and the list's paints and whatever
// the clear button's showing runs count. Goal: 16 ms.
// Beside the figure, the main thread's part of it in the kernel and how often
// it gave up its CPU to wait (for Qt's raster fills handed to the shared pool,
// among others): the parts that grow with the machine's load.
void BM_WindowSearchFirstLetterFresh(benchmark::State &state)
{
    static const QStringList letters { u"n"_s, u"r"_s, u"g"_s, u"m"_s, u"t"_s };
    OpeningTime typing;
    double worst = 0;
    double kernel = 0;
    double waits = 0;
    int step = 0;
    for (auto _ : state) {
        Window w(int(state.range(0)), false);
        settle(w.model.get(), [&] { return w.browse().currentSearchIndex() != nullptr; });
        if (!w.browse().currentSearchIndex())
            throw std::runtime_error("the search index never came");
        // What the last iteration's window left to delete goes first: its
        // teardown is no part of this window's first letter.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runUntilIdle();
        auto *field = w.window->findChild<QLineEdit *>(u"collection-toolbar-search"_s);
        if (!field)
            throw std::runtime_error("no search field");
        const QString letter = letters.at(step++ % letters.size());
        const double before = typing.cpu;
        rusage from {};
        getrusage(RUSAGE_THREAD, &from);
        typing.time([&] {
            press(field, Qt::Key(Qt::Key_A + (letter.at(0).unicode() - u'a')), letter);
            runUntilQuiet([&] { return w.browse().isShownListReady(); });
        });
        rusage to {};
        getrusage(RUSAGE_THREAD, &to);
        kernel += double(to.ru_stime.tv_sec - from.ru_stime.tv_sec)
            + double(to.ru_stime.tv_usec - from.ru_stime.tv_usec) / 1e6;
        waits += double(to.ru_nvcsw - from.ru_nvcsw);
        worst = std::max(worst, typing.cpu - before);
        if (w.browse().filteredRecords().isEmpty())
            throw std::runtime_error("the first letter found nothing");
    }
    QApplication::setActiveWindow(windowOf(int(state.range(0))).window);
    typing.report(state, frameMs);
    state.counters["worst_cpu_ms"] = worst * 1000;
    state.counters["kernel_ms"] = kernel * 1000 / double(state.iterations());
    state.counters["waits"] = waits / double(state.iterations());
    state.counters["vs_goal"] = std::max(worst * 1000 / frameMs, typing.stall * 1000 / frameMs);
}
BENCHMARK(BM_WindowSearchFirstLetterFresh)
    ->Arg(50000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A new smart collection saved from the sidebar's sheet (its Return): the
// change goes through the pipeline, is saved and published, and the sidebar
// shows and selects it, until the window is idle. Goal: 50 ms.
void BM_WindowSmartCollectionNew(benchmark::State &state)
{
    Window &w = windowOf(int(state.range(0)));
    w.browse().selectSmartCollection(std::nullopt);
    settle(w.model.get(), [&] { return w.browse().isShownListReady(); });
    static int made = 0;
    measure(state, 50, [&](int) {
        bool saved = false;
        w.model->smartCollectionActions().saveSmartCollection(u"Bench new %1"_s.arg(++made), std::nullopt,
            [&](SmartCollectionActions::SaveResult result, const ChangeOutcome &) {
                saved = result == SmartCollectionActions::SaveResult::saved;
            });
        settle(w.model.get(), [&] { return saved && w.idle() && w.browse().isShownListReady(); });
        if (!saved)
            throw std::runtime_error("the smart collection was not saved");
    });
    w.browse().selectSmartCollection(std::nullopt);
    settle(w.model.get(), [&] { return w.browse().isShownListReady(); });
}
BENCHMARK(BM_WindowSmartCollectionNew)
    ->Arg(50000)
    ->Iterations(4)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Answers a question in the app's own message box as a user does: once the
// box is shown and painted and the window quiet, the pointer moves onto the
// confirming button, presses it and, in a later turn of the event loop,
// releases it, which closes the box; the window system then gives the
// activation back to the window (offscreen, nothing does: done here as it
// would, so the window's repaint in its active look counts). `asked` runs
// before the box is made, `answering` before the pointer moves.
struct ConfirmingByClick final : Confirmer {
    std::function<void()> asked;
    std::function<void()> answering;
    QWidget *parent = nullptr; // the window the box must be modal to
    bool confirm(const Request &request) override
    {
        if (asked)
            asked();
        QTimer::singleShot(0, [this] { answer(); });
        return MessageBoxConfirmer().confirm(request);
    }

private:
    static QWidget *shownBox()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == u"confirmation"_s && top->isVisible())
                return top;
        return nullptr;
    }
    void answer()
    {
        QWidget *box = shownBox();
        if (!box)
            throw std::runtime_error("no confirmation was shown");
        if (box->parentWidget() != parent || box->windowModality() != Qt::WindowModal)
            throw std::runtime_error("the confirmation is not modal to its window");
        runUntilQuiet();
        auto *button = box->findChild<QAbstractButton *>(u"confirm"_s);
        if (!button)
            throw std::runtime_error("the confirmation has no confirming button");
        if (answering)
            answering();
        const QPoint centre = button->rect().center();
        QTest::mouseMove(button, centre);
        QTest::mousePress(button, Qt::LeftButton, {}, centre);
        runUntilQuiet();
        QTest::mouseRelease(button, Qt::LeftButton, {}, centre);
        if (box->isVisible())
            throw std::runtime_error("the confirmation stayed open");
        QTimer::singleShot(0, parent, [window = parent] { QApplication::setActiveWindow(window); });
    }
};

// Counts the window's repaints that paint a large part of it (a widget of
// 100,000 pixels or more at once, as the list or the inspector), one per pass
// of the window's backing store, while it lives.
class RepaintCount : public QObject {
public:
    explicit RepaintCount(QWidget *window)
        : m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~RepaintCount() override { qApp->removeEventFilter(this); }
    int large = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_window && event->type() == QEvent::UpdateRequest) {
            ++m_passes;
        } else if (event->type() == QEvent::Paint && m_counted != m_passes) {
            auto *widget = qobject_cast<QWidget *>(watched);
            const QRect painted = static_cast<QPaintEvent *>(event)->rect();
            if (widget && widget->window() == m_window && qint64(painted.width()) * painted.height() >= 100000) {
                ++large;
                m_counted = m_passes;
            }
        }
        return false;
    }

private:
    QWidget *m_window;
    int m_passes = 0;
    int m_counted = -1;
};

// The archive backup of the window's library restored in the window: the
// file read and checked (a worker's work), then, measured from the question
// until the window is idle again, the app's confirmation box shown
// ("ask_cpu_ms", the end of the check), then ("cpu_ms") from the pointer's
// move onto "Restore" the user's click that closes the box, and the restore
// applied, saved and shown with boxes saved and every workspace visited. The second argument
// picks the backup: 0 the library's own (its copies equal the library's), 1 one in which every
// copy differs (an old backup), restored alternately with the library's own so
// that every restore changes every copy. Goal: 50 ms of main thread for each
// of the two, no stall over 50 ms. "repaints": the window's large repaints per restore.
void BM_WindowArchiveRestore(benchmark::State &state)
{
    Window &w = windowOf(int(state.range(0)));
    // As a collector's library: saved boxes, which the inspector's address of
    // the selected copy and the boxes workspace follow.
    saveBoxes(w);
    w.visitEveryWorkspace();
    w.selectMiddle();
    const bool everyCopyDiffers = state.range(1) != 0;
    BackupActions &actions = w.model->backup();
    // Outside the library's folder: a backup among the collection's own files is refused.
    static QTemporaryDir backups;
    if (!backups.isValid())
        throw std::runtime_error("no folder for the backup");
    const QString own
        = withFileExtension(backups.filePath(u"Sleevebox Collection Backup"_s), CollectionBackupFormat::archive);
    const QString old
        = withFileExtension(backups.filePath(u"Sleevebox Old Backup"_s), CollectionBackupFormat::archive);
    QString path = own;
    ConfirmingByClick confirmer;
    actions.setConfirmer(&confirmer);
    actions.setSavePanel([&](CollectionBackupFormat) { return std::optional(path); });
    actions.setOpenPanel([&] { return std::optional(path); });
    if (!QFile::exists(own)) {
        bool verified = false;
        bool finished = false;
        QObject listening;
        QObject::connect(&actions, &BackupActions::backupFinished, &listening, [&](bool done) {
            verified = done;
            finished = true;
        });
        actions.backupCollection(CollectionBackupFormat::archive);
        // A refusal or failure is told as an alert.
        waitUntil([&] { return finished || w.model->alert(); });
        if (!verified)
            throw std::runtime_error(
                "the archive backup failed: " + (w.model->alert() ? w.model->alert()->message : QString()).toStdString());
        runUntilIdle();
    }
    if (everyCopyDiffers && !QFile::exists(old)) {
        // The library as it was before every copy's title was edited.
        LibraryDocument document = w.model->libraryDocument();
        QList<RecordItem> records = document.records();
        for (RecordItem &record : records)
            record.setTitle(record.title() + u" (first pressing)"_s);
        document.setRecords(records);
        if (const auto failed = CollectionBackup(document, {}, Timestamp::now(w.model->clock()))
                                    .write(old, CollectionBackupFormat::archive))
            throw std::runtime_error("the old backup was not written: " + failed->message().toStdString());
    }
    double cpu = 0;
    double askCpu = 0;
    double stall = 0;
    int restores = 0;
    int repaints = 0;
    for (auto _ : state) {
        // Every other restore brings the library's own copies back.
        path = everyCopyDiffers && restores++ % 2 == 0 ? old : own;
        // Chosen from the window's File menu: the window is active, so the box
        // is modal to it alone, as in the app (offscreen, nothing activates the
        // window again once a box closed, and the next box would block every
        // window of the process).
        QApplication::setActiveWindow(w.window);
        confirmer.parent = w.window;
        std::optional<RepaintCount> painted;
        MainThreadBusyTime busy;
        double askedAt = 0;
        confirmer.asked = [&] {
            profiling(true);
            busy.start();
            askedAt = threadCpuSeconds();
            painted.emplace(w.window);
        };
        confirmer.answering = [&] { askCpu += threadCpuSeconds() - askedAt; };
        bool restored = false;
        bool finished = false;
        QObject listening;
        QObject::connect(&actions, &BackupActions::restoreFinished, &listening, [&](bool done) {
            restored = done;
            finished = true;
        });
        actions.restoreCollection();
        runUntilQuiet([&] { return (finished && w.idle()) || w.model->alert(); });
        busy.stop();
        profiling(false);
        if (painted) {
            repaints += painted->large;
            painted.reset();
        }
        if (!restored)
            throw std::runtime_error(
                "the archive was not restored: " + (w.model->alert() ? w.model->alert()->message : QString()).toStdString());
        cpu += busy.seconds();
        stall = std::max(stall, busy.longestSeconds());
        // The window's own work after the change (indexes landing) is over too.
        runUntilIdle();
    }
    actions.setConfirmer(nullptr);
    const double answerMs = (cpu - askCpu) * 1000 / double(state.iterations());
    const double askMs = askCpu * 1000 / double(state.iterations());
    state.counters["cpu_ms"] = answerMs;
    state.counters["ask_cpu_ms"] = askMs;
    state.counters["stall_ms"] = stall * 1000;
    state.counters["repaints"] = double(repaints) / double(state.iterations());
    state.counters["vs_goal"] = std::max({ answerMs / 50.0, askMs / 50.0, stall * 1000 / 50.0 });
    w.selectMiddle();
}
BENCHMARK(BM_WindowArchiveRestore)
    ->Args({ 50000, 0 })
    ->Args({ 50000, 1 })
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    sleevebox::setUpAllocator();
    QApplication app(argc, argv);
    // Named as the app is: the same icon theme draws its symbols.
    configureApplicationIdentity(app);
    sleevebox::bench::useDesktopIconTheme();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const int result = sleevebox::bench::runBenchmarks(argc, argv);
    windows().clear();
    return result;
}
