// A 5,000-copy batch in a 20,000-copy library: opening its contents page (the
// copy lookup and every row) must stay within twice one filtering pass of the
// collection measured in the same run (both by the main thread's own clock),
// and a selection change must redraw within one frame (16 ms). "vs_goal"
// states each against its goal.
#include "app/batches/batch_contents_view.h"
#include "app/model/app_model.h"
#include "app_bench_support.h"
#include "core/library/collection_batch.h"
#include "core/query/collection_query.h"
#include "main_thread_busy_time.h"

#include <QApplication>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

struct BatchFixture {
    QTemporaryDir dir;
    AppModelEnvironment environment { dir.path() };
    std::unique_ptr<AppModel> model;
    CollectionBatch batch;

    BatchFixture(int copies, int entries)
    {
        model = environment.makeModel();
        const QList<RecordItem> &records = libraryOf(copies);
        model->setRecords(records);
        batch = CollectionBatch(QUuid::createUuid(), CollectionBatchKind::acquisition,
            CollectionBatchDetails(
                u"Estate lot"_s, std::nullopt, QString(), std::nullopt, u"EUR"_s, QString(), std::nullopt),
            Timestamp(700000000.0));
        // Every fourth copy, so the batch is spread over the library.
        QList<RecordItem> chosen;
        for (qsizetype i = 0; i < records.size() && chosen.size() < entries; i += copies / entries)
            chosen.append(records.at(i));
        if (batch.add(chosen, Timestamp(700000100.0)))
            std::abort();
        model->setBatches({ batch });
    }
};

// The main thread's own CPU time since `since`: other work on the machine
// counts in neither measure.
double seconds(double since)
{
    return threadCpuSeconds() - since;
}

// One filtering pass and one opening of the batch per iteration, so both are
// measured on the same machine state. The workspace keeps its page, and the
// page keeps its lookup of every copy until the library changes: opening is
// showing the batch in place of another one. The first opening after a change
// (the lookup built anew) is reported beside it.
void BM_BatchOpen(benchmark::State &state)
{
    BatchFixture fixture(20000, int(state.range(0)));
    const QList<RecordItem> &records = fixture.model->records();
    const CollectionBatch other(QUuid::createUuid(), CollectionBatchKind::acquisition,
        CollectionBatchDetails(u"Empty"_s, std::nullopt, QString(), std::nullopt, u"EUR"_s, QString(), std::nullopt),
        Timestamp(700000000.0));
    BatchContentsView page(*fixture.model, [](const QUuid &) {});
    page.resize(1200, 800);
    double start = threadCpuSeconds();
    page.setBatch(fixture.batch, {});
    const double firstOpening = seconds(start);
    double filtering = 0;
    double opening = 0;
    for (auto _ : state) {
        page.setBatch(other, {});
        start = threadCpuSeconds();
        benchmark::DoNotOptimize(CollectionQuery::matching(records, QString(), CollectionFormatFilter::vinyl,
            CollectionValueFilter::valued, CollectionCopyFilter::all, CollectionCoverFilter::all, u"shelf b"_s, {}));
        filtering += seconds(start);

        start = threadCpuSeconds();
        page.setBatch(fixture.batch, {});
        opening += seconds(start);
    }
    const double n = double(state.iterations());
    state.counters["filter_ms"] = filtering * 1000 / n;
    state.counters["open_ms"] = opening * 1000 / n;
    state.counters["first_open_ms"] = firstOpening * 1000;
    state.counters["open_over_filter"] = opening / filtering;
    state.counters["vs_goal"] = opening / (2 * filtering);
}
BENCHMARK(BM_BatchOpen)->Arg(5000)->Unit(benchmark::kMillisecond);

// Selecting another row: the footer, the action bar and the table's repaint.
void BM_BatchSelectionRedraw(benchmark::State &state)
{
    BatchFixture fixture(20000, int(state.range(0)));
    BatchContentsView page(*fixture.model, [](const QUuid &) {});
    page.resize(1200, 800);
    page.setBatch(fixture.batch, {});
    page.show();
    QCoreApplication::processEvents();
    int row = 0;
    double cpu = 0;
    double worst = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        page.table()->selectRow(row);
        page.repaint();
        const double spent = threadCpuSeconds() - start;
        cpu += spent;
        worst = std::max(worst, spent);
        row = (row + 37) % 200;
    }
    state.counters["main_cpu_ms"] = cpu * 1000 / double(state.iterations());
    state.counters["worst_ms"] = worst * 1000;
    state.counters["vs_goal"] = cpu / double(state.iterations()) / 0.016;
}
BENCHMARK(BM_BatchSelectionRedraw)->Arg(5000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
