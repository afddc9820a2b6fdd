// One search keystroke as the collection list sees it: the browse state's
// search text changes and the list reads the shown copies (filter, sort,
// regroup by first match category), at 10,000 and 50,000 copies of realistic
// size. All of it runs on the main thread, so it must stay under one frame
// (16 ms). The search index is built off the main thread after every change of
// the library; its build is measured apart, with the main thread's share.
#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app_bench_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLocale>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

struct BrowseFixture {
    QTemporaryDir dir;
    AppModelEnvironment environment { dir.path() };
    std::unique_ptr<AppModel> model;

    explicit BrowseFixture(int count)
    {
        model = environment.makeModel();
        model->setRecords(libraryOf(count));
        model->browse().setStorageFilter(CollectionStorageFilter::all);
    }

    // The work a row started (index builds and their deliveries) ends with
    // it, so it never runs into the next row's measure.
    ~BrowseFixture()
    {
        runUntilIdle();
        model.reset();
        runUntilIdle();
    }

    BrowseState &browse() { return model->browse(); }

    // Returns the wall time until the index landed (and the list of the
    // current order and filters, made off the main thread).
    double waitForIndex()
    {
        QElapsedTimer timer;
        timer.start();
        browse().setSearchText(u"x"_s);
        QDeadlineTimer deadline(60000);
        while (!browse().isShownListReady() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return double(timer.nsecsElapsed()) / 1e9;
    }
};

// Typing and correcting a word: every step changes the search by one letter.
void runKeystrokes(benchmark::State &state, const QStringList &steps, CollectionSort sort)
{
    BrowseFixture fixture(int(state.range(0)));
    fixture.browse().filteredRecords();
    fixture.browse().setCollectionSort(sort);
    fixture.waitForIndex();
    fixture.browse().setSearchText(steps.last());
    fixture.browse().filteredRecords();
    qsizetype step = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        fixture.browse().setSearchText(steps[step]);
        shown += fixture.browse().filteredRecords().size();
        step = (step + 1) % steps.size();
    }
    state.counters["shown/keystroke"] = double(shown) / double(state.iterations());
}

// Typing words letter by letter, as a user does: each letter narrows the
// last search; every word starts over with a first letter over all copies.
void BM_SearchKeystrokeTyping(benchmark::State &state)
{
    QStringList steps;
    for (const QString &word : { u"night"_s, u"r\u00F6yksopp"_s, u"paper"_s, u"motor"_s, u"glass"_s, u"winter"_s,
             u"coltrane"_s, u"echos"_s, u"silence"_s, u"bass"_s }) {
        for (qsizetype n = 1; n <= word.size(); ++n)
            steps.append(word.left(n));
    }
    runKeystrokes(state, steps, CollectionSort::artist);
}
BENCHMARK(BM_SearchKeystrokeTyping)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_SearchKeystrokeTypingByTitle(benchmark::State &state)
{
    QStringList steps;
    for (const QString &word : { u"garden"_s, u"train"_s, u"moon"_s, u"electric"_s, u"blue"_s }) {
        for (qsizetype n = 1; n <= word.size(); ++n)
            steps.append(word.left(n));
    }
    runKeystrokes(state, steps, CollectionSort::title);
}
BENCHMARK(BM_SearchKeystrokeTypingByTitle)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The widest keystroke: a first letter searched over every copy (26 letters in
// turn, so none is served from the last finds).
void BM_SearchKeystrokeFirstLetter(benchmark::State &state)
{
    QStringList steps;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        steps.append(QString(QChar(c)));
    runKeystrokes(state, steps, CollectionSort::artist);
}
BENCHMARK(BM_SearchKeystrokeFirstLetter)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Deleting the last letter of the search: the whole sorted list with its
// letter sections comes back.
void BM_SearchKeystrokeClear(benchmark::State &state)
{
    runKeystrokes(state, { u"q"_s, QString() }, CollectionSort::artist);
}
BENCHMARK(BM_SearchKeystrokeClear)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Waits for the browse state's announcements in the event loop: a loop that
// polls and sleeps would spend the main thread's CPU on its own wake-ups.
void waitForShownList(BrowseState &browse)
{
    if (browse.isShownListReady())
        return;
    QEventLoop loop;
    const auto check = [&] {
        if (browse.isShownListReady())
            loop.quit();
    };
    QObject::connect(&browse, &BrowseState::changed, &loop, check, Qt::QueuedConnection);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(50);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

// A click on another sort column and back: the list sorted by title, then by
// artist with its letter sections again, read until the new order is shown
// (it may be made off the main thread). Goal: the main thread's work for
// either within one frame (16 ms), with no stretch over a frame.
void BM_SortSwitch(benchmark::State &state)
{
    BrowseFixture fixture(int(state.range(0)));
    fixture.browse().filteredRecords();
    fixture.browse().artistSections();
    double worst = 0;
    double stall = 0;
    int step = 0;
    for (auto _ : state) {
        MainThreadBusyTime busy;
        busy.start();
        fixture.browse().setCollectionSort(step++ % 2 == 0 ? CollectionSort::title : CollectionSort::artist);
        benchmark::DoNotOptimize(fixture.browse().filteredRecords().size());
        benchmark::DoNotOptimize(fixture.browse().artistSections().size());
        waitForShownList(fixture.browse());
        benchmark::DoNotOptimize(fixture.browse().filteredRecords().size());
        benchmark::DoNotOptimize(fixture.browse().artistSections().size());
        busy.stop();
        worst = std::max(worst, busy.seconds());
        stall = std::max(stall, busy.longestSeconds());
    }
    state.counters["worst_cpu_ms"] = worst * 1000;
    state.counters["stall_ms"] = stall * 1000;
    state.counters["vs_goal"] = std::max(worst, stall) * 1000 / 16.0;
}
BENCHMARK(BM_SortSwitch)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(10);

// After an edit of one copy: the library is assigned again and the index is
// rebuilt off the main thread from the previous one. Reports the main thread's
// time for the assignment and the first keystroke, and the wall time until the
// new index landed.
void BM_EditThenKeystroke(benchmark::State &state)
{
    BrowseFixture fixture(int(state.range(0)));
    fixture.waitForIndex();
    fixture.browse().setSearchText(u"garden"_s);
    fixture.browse().filteredRecords();
    double mainThread = 0;
    double indexWall = 0;
    int edit = 0;
    for (auto _ : state) {
        QList<RecordItem> records = fixture.model->records();
        records[edit % records.size()].setNotes(u"Edited "_s + QString::number(edit));
        ++edit;
        const double cpu = threadCpuSeconds();
        fixture.model->setRecords(records);
        fixture.browse().setSearchText(edit % 2 ? u"garde"_s : u"garden"_s);
        benchmark::DoNotOptimize(fixture.browse().filteredRecords().size());
        mainThread += threadCpuSeconds() - cpu;
        state.PauseTiming();
        QElapsedTimer timer;
        timer.start();
        QDeadlineTimer deadline(60000);
        while (!fixture.browse().isShownListReady() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        indexWall += double(timer.nsecsElapsed()) / 1e9;
        state.ResumeTiming();
    }
    state.counters["mainThread_ms"] = mainThread * 1000 / double(state.iterations());
    state.counters["indexRebuildWall_ms"] = indexWall * 1000 / double(state.iterations());
}
BENCHMARK(BM_EditThenKeystroke)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// The first read of the shown list (no search, by artist with its letter
// sections) after a change of the library, in turn: an edit of one copy, a
// copy added at the front as a scan adds it, a deletion. The kept list follows
// the changed copies instead of filtering and sorting the library again.
void BM_ChangeThenShownList(benchmark::State &state)
{
    BrowseFixture fixture(int(state.range(0)));
    fixture.browse().filteredRecords();
    fixture.browse().artistSections();
    const QList<RecordItem> &spare = bench::libraryOf(64);
    double mainThread = 0;
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QList<RecordItem> records = fixture.model->records();
        changeOneCopy(records, spare, step);
        ++step;
        state.ResumeTiming();
        const double cpu = threadCpuSeconds();
        fixture.model->setRecords(records);
        benchmark::DoNotOptimize(fixture.browse().filteredRecords().size());
        benchmark::DoNotOptimize(fixture.browse().artistSections().size());
        mainThread += threadCpuSeconds() - cpu;
        // A user's next change comes after this one's index landed; without
        // the event loop thousands of builds would queue up on the pool.
        state.PauseTiming();
        runUntilIdle();
        state.ResumeTiming();
    }
    state.counters["mainThread_ms"] = mainThread * 1000 / double(state.iterations());
}
BENCHMARK(BM_ChangeThenShownList)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(30);

// The first index of a library, built off the main thread; the main thread
// only starts it.
void BM_SearchIndexFirstBuild(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        BrowseFixture fixture(int(state.range(0)));
        state.ResumeTiming();
        benchmark::DoNotOptimize(fixture.waitForIndex());
        state.PauseTiming();
        fixture.model.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SearchIndexFirstBuild)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    return sleevebox::bench::runBenchmarks(argc, argv);
}
