// The box planner over 20,000 copies: opening it (eligible copies, counts for
// every scope, the first plan, the first box's tiles) against the work of one
// sort of the collection in the same run, and an option change, which must
// cost under 50 ms of main-thread time.
#include "app/model/app_model.h"
#include "app/planner/box_planner_actions.h"
#include "app/planner/box_planner_view.h"
#include "app_bench_support.h"
#include "core/query/collection_query.h"

#include <QApplication>
#include <QSpinBox>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

struct PlannerFixture {
    QTemporaryDir dir;
    AppModelEnvironment environment { dir.path() };
    std::unique_ptr<AppModel> model;
    QList<RecordItem> records;

    explicit PlannerFixture(int count)
    {
        model = environment.makeModel();
        records = libraryOf(count);
        model->setRecords(records);
    }
};

// The reference: one sort of the whole collection by artist.
void BM_PlannerReferenceSort(benchmark::State &state)
{
    PlannerFixture fixture(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(CollectionQuery::sorted(fixture.records, CollectionSort::artist, true));
}
BENCHMARK(BM_PlannerReferenceSort)->Arg(20000)->Unit(benchmark::kMillisecond);

// Opening the sheet with nothing cached: the library was just published.
void BM_PlannerOpen(benchmark::State &state)
{
    PlannerFixture fixture(int(state.range(0)));
    double sortSeconds = 0;
    double openSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.model->setRecords(QList<RecordItem>(fixture.records.cbegin(), fixture.records.cend()));
        // The sort's whole work, as one thread does it.
        sortSeconds += aloneCpuSeconds(
            [&] { benchmark::DoNotOptimize(CollectionQuery::sorted(fixture.records, CollectionSort::artist, true)); });
        state.ResumeTiming();
        double start = threadCpuSeconds();
        BoxPlannerView view(*fixture.model);
        view.resize(1100, 820);
        view.show();
        QCoreApplication::processEvents();
        openSeconds += threadCpuSeconds() - start;
        state.PauseTiming();
        view.hide();
        state.ResumeTiming();
    }
    state.counters["open_ms"] = benchmark::Counter(openSeconds * 1000 / double(state.iterations()));
    state.counters["sort_ms"] = benchmark::Counter(sortSeconds * 1000 / double(state.iterations()));
    state.counters["open_per_sort"] = benchmark::Counter(openSeconds / sortSeconds);
    state.counters["vs_goal"] = benchmark::Counter(openSeconds / sortSeconds / 2.0); // the box planner: 2x one sort
}
BENCHMARK(BM_PlannerOpen)->Arg(20000)->Unit(benchmark::kMillisecond);

// One option typed after planning: the form, the counts and the footer redraw.
void BM_PlannerOptionChange(benchmark::State &state)
{
    PlannerFixture fixture(int(state.range(0)));
    BoxPlannerView view(*fixture.model);
    view.resize(1100, 820);
    view.show();
    QCoreApplication::processEvents();
    auto *capacity = view.findChild<QSpinBox *>(u"planner-capacity"_s);
    int step = 0;
    double cpu = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        capacity->setValue(30 + (++step % 2));
        QCoreApplication::processEvents();
        cpu += threadCpuSeconds() - start;
    }
    state.counters["main_cpu_ms"] = benchmark::Counter(cpu * 1000 / double(state.iterations()));
    state.counters["vs_goal"] = benchmark::Counter(cpu * 1000 / double(state.iterations()) / 50.0);
}
BENCHMARK(BM_PlannerOptionChange)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
