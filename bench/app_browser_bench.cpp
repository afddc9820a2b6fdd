// The collection browser at 50,000 copies (~2 KB each with track lists,
// credits and values): rebuilding the table after a library change, and
// painting one screen of rows and one of tiles. Everything here runs on the
// main thread, so wall time is the main thread's share; its CPU time is
// reported apart as "main_cpu_ms".

#include "app/browser/browse_state.h"
#include "app/browser/collection_browser.h"
#include "app/browser/collection_filter_bar.h"
#include "app/browser/record_table_model.h"
#include "app/browser/record_table_view.h"
#include "app/browser/shelf_grid.h"
#include "app/model/app_model.h"
#include "app_bench_support.h"
#include "core/model/music_metadata.h"
#include "core/model/record_item.h"

#include <QApplication>
#include <QPixmap>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

struct Fixture {
    QTemporaryDir dir;
    AppModelEnvironment environment { dir.path() };
    std::unique_ptr<AppModel> model;
    std::unique_ptr<CollectionBrowser> browser;
    QList<RecordItem> records;

    explicit Fixture(int count, bool withBrowser = true)
    {
        model = environment.makeModel();
        records = libraryOf(count);
        model->setRecords(records);
        if (!withBrowser)
            return;
        browser = std::make_unique<CollectionBrowser>(*model);
        browser->resize(1400, 900);
        browser->show();
        QCoreApplication::processEvents();
    }
};

// One copy edited: the new library is published, the shown list recomputed
// (filter and sort) and the table rebuilt, laid out and scrolled back.
void BM_TableAfterChange(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    double cpu = 0;
    int flip = 0;
    for (auto _ : state) {
        QList<RecordItem> changed = f.records;
        changed[1234].setNotes(u"edit "_s + QString::number(++flip));
        const double before = threadCpuSeconds();
        f.model->setRecords(changed);
        cpu += threadCpuSeconds() - before;
    }
    state.counters["main_cpu_ms"] = benchmark::Counter(cpu * 1000 / double(state.iterations()));
}

// The shown list's part of that (filter and sort in the browse state), to
// tell it from the table's.
void BM_ShownListAfterChange(benchmark::State &state)
{
    Fixture f(int(state.range(0)), false);
    int flip = 0;
    for (auto _ : state) {
        QList<RecordItem> changed = f.records;
        changed[1234].setNotes(u"edit "_s + QString::number(++flip));
        f.model->setRecords(changed);
        benchmark::DoNotOptimize(f.model->browse().filteredRecords().size());
        benchmark::DoNotOptimize(f.model->browse().artistSections().size());
    }
}

void BM_FilterBarRefresh(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    for (auto _ : state)
        f.browser->filterBar()->refresh();
}

// The table model alone over an already computed shown list.
void BM_TableModelBuild(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    const QList<RecordItem> &shown = f.model->browse().filteredRecords();
    const auto sections = f.model->browse().artistSections();
    for (auto _ : state)
        f.browser->tableModel()->setContent(shown, sections);
}

void BM_PaintTableScreen(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    RecordTableView *table = f.browser->table();
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum() / 2);
    double cpu = 0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        benchmark::DoNotOptimize(table->viewport()->grab());
        cpu += threadCpuSeconds() - before;
    }
    state.counters["main_cpu_ms"] = benchmark::Counter(cpu * 1000 / double(state.iterations()));
}

void BM_PaintShelfScreen(benchmark::State &state)
{
    Fixture f(int(state.range(0)));
    f.environment.settings.setValue(u"zq8.sleevebox.collectionViewMode"_s, u"shelf"_s);
    f.browser->refresh();
    ShelfGrid *shelf = f.browser->shelf();
    shelf->verticalScrollBar()->setValue(shelf->verticalScrollBar()->maximum() / 2);
    double cpu = 0;
    for (auto _ : state) {
        const double before = threadCpuSeconds();
        benchmark::DoNotOptimize(shelf->viewport()->grab());
        cpu += threadCpuSeconds() - before;
    }
    state.counters["main_cpu_ms"] = benchmark::Counter(cpu * 1000 / double(state.iterations()));
}

} // namespace

BENCHMARK(BM_TableAfterChange)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ShownListAfterChange)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FilterBarRefresh)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableModelBuild)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintTableScreen)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintShelfScreen)->Arg(50000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
