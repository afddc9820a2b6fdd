// Bulk edit in a large library: 5,000 chosen copies cost about what one field
// of one copy costs (both are one whole-document change), the main thread is
// never held for long, and the panel redraws at once for a new selection.

#include "app_bench_support.h"
#include "main_thread_busy_time.h"

#include "app/inspector/bulk_edit_actions.h"
#include "app/inspector/bulk_edit_view.h"
#include "app/widgets/selection_value_summary.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace sleevebox;
using namespace sleevebox::bench;
using namespace Qt::StringLiterals;

namespace {

struct BulkLibrary {
    std::unique_ptr<LibraryFolder> folder;
    std::unique_ptr<AppModelEnvironment> environment;
    std::unique_ptr<AppModel> model;

    explicit BulkLibrary(int copies)
    {
        folder = std::make_unique<LibraryFolder>(copies);
        environment = std::make_unique<AppModelEnvironment>(folder->dir.path());
        model = environment->makeModel();
        if (model->alert())
            throw std::runtime_error(model->alert()->message.toStdString());
    }

    // Every tenth copy: spread over the whole library.
    QSet<QUuid> chosen(int count, int offset) const
    {
        QSet<QUuid> ids;
        const QList<RecordItem> &records = model->records();
        for (qsizetype i = offset; i < records.size() && ids.size() < count; i += 10)
            ids.insert(records.at(i).id());
        return ids;
    }

    // The main thread's CPU time of the call itself: building the new library.
    double buildSeconds = 0;

    bool bulkEdit(const QSet<QUuid> &ids, int step)
    {
        std::optional<bool> saved;
        const double start = threadCpuSeconds();
        model->bulkEdit().bulkEdit(ids, u"Bench shelf "_s + QString::number(step), MediaCondition::veryGood,
            std::nullopt, { step % 2 ? u"Bench"_s : u"Checked"_s }, { step % 2 ? u"Checked"_s : u"Bench"_s },
            std::nullopt, [&saved](const ChangeOutcome &outcome) { saved = outcome.saved; });
        buildSeconds += threadCpuSeconds() - start;
        waitUntil([&] { return saved.has_value(); });
        return saved.value_or(false);
    }

    bool editOne(const QUuid &id, int step)
    {
        model->updateRecordInBackground(
            id, [step](RecordItem &record) { record.setNotes(u"Edit "_s + QString::number(step)); });
        waitUntil([&] { return !model->isPreparingRecordChange(); });
        return model->saveStatus().kind == CollectionSaveStatus::Kind::saved;
    }
};

// 5,000 chosen copies of 50,000 (new location, grade and tags each time)
// against one field of one copy, in turn in the same run; the longest
// stretch of the main thread's work during the bulk edits.
void BM_BulkEditAgainstOneFieldEdit(benchmark::State &state)
{
    BulkLibrary library(int(state.range(0)));
    const QSet<QUuid> ids = library.chosen(5000, 3);
    if (ids.size() != 5000)
        throw std::runtime_error("fewer than 5,000 copies");
    const QUuid one = library.model->records().at(7).id();
    // The first change of each kind brings the workers up.
    if (!library.bulkEdit(ids, 0) || !library.editOne(one, 0))
        throw std::runtime_error("a warm-up edit was not saved");
    MainThreadBusyTime busy;
    library.buildSeconds = 0;
    double bulk = 0;
    double single = 0;
    int step = 1;
    for (auto _ : state) {
        busy.start();
        bool saved = false;
        bulk += timed([&] { saved = library.bulkEdit(ids, step); });
        busy.stop();
        if (!saved)
            throw std::runtime_error("the bulk edit was not saved");
        single += timed([&] { saved = library.editOne(one, step); });
        if (!saved)
            throw std::runtime_error("the one-field edit was not saved");
        ++step;
    }
    const double n = double(state.iterations());
    state.counters["bulk_ms"] = bulk * 1000 / n;
    state.counters["one_field_ms"] = single * 1000 / n;
    // Goals: at most 2x a one-field edit, no stall over 50 ms.
    state.counters["ratio"] = bulk / single;
    state.counters["build_cpu_ms"] = library.buildSeconds * 1000 / n;
    state.counters["stall_ms"] = busy.longestSeconds() * 1000;
    state.counters["vs_goal"] = std::max(bulk / single / 2.0, busy.longestSeconds() * 1000 / 50.0);
}
BENCHMARK(BM_BulkEditAgainstOneFieldEdit)
    ->Arg(50000)
    ->ArgName("copies")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The shown panel handed another 5,000 selected copies and painted: the time
// until it is on screen again (goal: under 16 ms). The value totals follow
// off the main thread.
void BM_PanelRedrawAfterSelectionChange(benchmark::State &state)
{
    BulkLibrary library(int(state.range(0)));
    const QSet<QUuid> sets[] = { library.chosen(5000, 1), library.chosen(5000, 2) };
    BulkEditView panel(*library.model, sets[0]);
    panel.resize(440, 1000);
    panel.show();
    waitUntil([&] { return panel.valueSummary() && panel.isVisible(); });
    double redraw = 0;
    double longest = 0;
    double cpu = 0;
    int step = 0;
    for (auto _ : state) {
        const double start = threadCpuSeconds();
        const double once = timed([&] {
            panel.setIds(sets[++step % 2]);
            panel.repaint();
        });
        cpu += threadCpuSeconds() - start;
        redraw += once;
        longest = std::max(longest, once);
        state.PauseTiming();
        waitUntil([&] { return panel.valueSummary()->isUpToDate(); });
        state.ResumeTiming();
    }
    state.counters["redraw_ms"] = redraw * 1000 / double(state.iterations());
    state.counters["longest_ms"] = longest * 1000;
    // The main thread's own work, whatever else the machine runs (goal: under 16).
    state.counters["redraw_cpu_ms"] = cpu * 1000 / double(state.iterations());
    state.counters["vs_goal"] = cpu * 1000 / double(state.iterations()) / 16.0;
}
BENCHMARK(BM_PanelRedrawAfterSelectionChange)
    ->Arg(50000)
    ->ArgName("copies")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

} // namespace

int main(int argc, char **argv)
{
    return sleevebox::bench::runWindowBenchmarks(argc, argv);
}
