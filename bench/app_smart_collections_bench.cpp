// Smart collections in a large library: a drop of copies decides from the
// dropped copies alone (goal: at most 2x the rule on those copies), and the
// sidebar counts never hold the main thread over a frame.

#include "app_bench_support.h"
#include "main_thread_busy_time.h"

#include "app/browser/browse_state.h"
#include "app/model/owned_copies.h"
#include "app/scan/scan_session.h"
#include "app/smart/smart_collection_actions.h"
#include "app/smart/smart_collections_view.h"
#include "core/library/smart_collection.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace sleevebox;
using namespace sleevebox::bench;
using namespace Qt::StringLiterals;

namespace {

// The main thread's own CPU time: a loaded machine's waits are not the work's.
double seconds(const std::function<void()> &work)
{
    const double start = threadCpuSeconds();
    work();
    return threadCpuSeconds() - start;
}

double wallSeconds(const std::function<void()> &work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A model over the realistic library on disk with its smart collections and
// one of CDs tagged "Bench".
struct SmartLibrary {
    std::unique_ptr<LibraryFolder> folder;
    std::unique_ptr<AppModelEnvironment> environment;
    std::unique_ptr<AppModel> model;
    SmartCollection bench;

    explicit SmartLibrary(int copies)
    {
        folder = std::make_unique<LibraryFolder>(copies);
        environment = std::make_unique<AppModelEnvironment>(folder->dir.path());
        model = environment->makeModel();
        if (model->alert())
            throw std::runtime_error(model->alert()->message.toStdString());
        bench = SmartCollection { QUuid::createUuid(), u"Bench"_s,
            SmartCollectionQuery(QString(), CollectionFormatFilter::cd, CollectionValueFilter::all,
                CollectionCopyFilter::hideDuplicates, CollectionCoverFilter::all, QString(), { u"Bench"_s },
                CollectionSort::artist, true) };
        LibraryDocument document = model->libraryDocument();
        document.setSmartCollections(realisticSmartCollections() + QList<SmartCollection> { bench });
        bool saved = false;
        model->prepareRecordChange(document, u"Add"_s, false, [&saved](bool ok) { saved = ok; });
        waitUntil([&] { return !model->isPreparingRecordChange(); });
        if (!saved)
            throw std::runtime_error("the collections were not saved");
        model->scan().ownedCopies().prepare();
        waitUntil(
            [&] { return model->scan().ownedCopies().isReady() && model->smartCollectionActions().isCountsCurrent(); });
    }
};

// The decision of a drop of 100 CDs on the CD collection, against the same
// rule tested on those 100 tagged copies alone, in the same run.
void BM_DropDecisionAgainstRuleAlone(benchmark::State &state)
{
    SmartLibrary library(int(state.range(0)));
    RecordDragPayload payload { library.model->recordDragSessionID(), {} };
    QList<RecordItem> tagged;
    for (const RecordItem &record : library.model->records()) {
        if (record.format() != MediaFormat::cd)
            continue;
        payload.recordIDs.append(record.id());
        RecordItem copy = record;
        copy.setTags(copy.tags() + QStringList { u"Bench"_s });
        tagged.append(copy);
        if (payload.recordIDs.size() == 100)
            break;
    }
    if (payload.recordIDs.size() < 100)
        throw std::runtime_error("fewer than 100 CDs");
    SmartCollectionActions &actions = library.model->smartCollectionActions();
    const SmartCollectionQuery rule = library.bench.query.withCopies(CollectionCopyFilter::all);
    double decide = 0;
    double alone = 0;
    for (auto _ : state) {
        decide += seconds([&] {
            const SmartCollectionDrop drop = actions.decideDrop({ payload }, library.bench.id);
            if (drop.outcome != SmartCollectionDrop::Outcome::accepted)
                throw std::runtime_error("the drop was not accepted");
            benchmark::DoNotOptimize(drop);
        });
        alone += seconds([&] { benchmark::DoNotOptimize(rule.matching(tagged)); });
    }
    const double n = double(state.iterations());
    state.counters["decide_ms"] = decide * 1000 / n;
    state.counters["rule_alone_ms"] = alone * 1000 / n;
    state.counters["ratio"] = decide / alone;
    state.counters["vs_goal"] = decide / alone / 2.0;
}
BENCHMARK(BM_DropDecisionAgainstRuleAlone)
    ->Arg(50000)
    ->ArgName("copies")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(50);

// A change of the saved collections with the sidebar section shown: the
// longest stretch of main-thread work until the new counts are shown.
void BM_SidebarCountsAfterChange(benchmark::State &state)
{
    SmartLibrary library(int(state.range(0)));
    SmartCollectionsView view(*library.model);
    view.resize(300, 600);
    view.show();
    SmartCollectionActions &actions = library.model->smartCollectionActions();
    MainThreadBusyTime busy;
    double wait = 0;
    int step = 0;
    for (auto _ : state) {
        QList<SmartCollection> collections = library.model->smartCollections();
        collections.first().name = u"Favorites "_s + QString::number(++step);
        busy.start();
        wait += wallSeconds([&] {
            library.model->setSmartCollections(collections);
            waitUntil([&] { return actions.isCountsCurrent(); });
        });
        busy.stop();
    }
    state.counters["stall_ms"] = busy.longestSeconds() * 1000;
    state.counters["stall_vs_goal"] = busy.longestSeconds() * 1000 / 16.0;
    state.counters["cpu_ms"] = busy.seconds() * 1000 / double(state.iterations());
    state.counters["counts_ms"] = wait * 1000 / double(state.iterations());
}
BENCHMARK(BM_SidebarCountsAfterChange)->Arg(50000)->ArgName("copies")->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char **argv)
{
    return sleevebox::bench::runWindowBenchmarks(argc, argv);
}
