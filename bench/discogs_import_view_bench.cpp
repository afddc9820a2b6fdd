// The Discogs import window over a preview of 20,000 entries, in the real
// window offscreen: each keystroke in "Search preview" (filter and redraw)
// must stay within 16 ms of the main thread's own CPU time, and scrolling the
// whole list must not build a widget per row (each step's time is reported).
#include "app_bench_support.h"
#include "main_thread_busy_time.h"
#include "realistic_library.h"

#include "app/imports/discogs_import_list_model.h"
#include "app/imports/discogs_import_review.h"
#include "app/imports/discogs_import_view.h"
#include "core/imports/discogs_import_checkpoint_store.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeView>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

constexpr int entryCount = 20'000;

// Every third collection entry has a possible existing copy (the "Import as"
// picker) and every fifth release two barcodes (the "Barcode" picker), so
// scrolling meets rows with editors all the way down.
DiscogsImportCheckpoint largePreview()
{
    DiscogsImportCheckpoint made;
    made.context = DiscogsImportContext { u"collector"_s, {}, {} };
    made.kinds = { DiscogsImportKind::collection, DiscogsImportKind::wantlist };
    made.kindIndex = 2;
    made.complete = true;
    const QList<RecordItem> &library = bench::libraryOf(entryCount);
    DiscogsImportPageStamp stamp;
    stamp.kind = DiscogsImportKind::collection;
    for (int i = 0; i < entryCount; ++i) {
        RecordItem record = library.at(i);
        record.setId(QUuid::createUuid());
        record.setDiscogsReleaseID(100000 + i);
        record.setCoverArtURL(std::nullopt);
        record.setDiscogsImportIdentity(std::nullopt);
        const auto kind = i % 7 == 6 ? DiscogsImportKind::wantlist : DiscogsImportKind::collection;
        made.entries.append({ record, kind });
        if (i % 3 == 0 && kind == DiscogsImportKind::collection)
            made.matches.insert(record.id());
        if (i % 5 == 0)
            made.identifiers.insert(100000 + i, { u"DE"_s, { u"4006381333931"_s, u"4006381333948"_s } });
        stamp.ids.append(record.id());
        stamp.releaseIDs.append(100000 + i);
    }
    stamp.total = entryCount;
    made.downloadedPages = { stamp };
    return made;
}

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<bench::AppModelEnvironment> environment;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<DiscogsImportView> view;

    bool open()
    {
        environment = std::make_unique<bench::AppModelEnvironment>(dir.path());
        DiscogsImportCheckpointStore store(
            DiscogsImportCheckpointStore::pathForLibrary(dir.path() + u"/collection.json"_s));
        if (store.save(largePreview()))
            return false;
        model = environment->makeModel();
        view = std::make_unique<DiscogsImportView>(*model, &model->discogsImportReview());
        view->resize(900, 700);
        view->show();
        bench::waitUntil([&] { return view->review().loaded() && !view->review().saving(); });
        view->list()->viewport()->repaint();
        return view->review().entries().size() == entryCount;
    }
};

// Types "miles davis" and deletes it again, one key at a time, as a user
// would; each keystroke's filter and the repaint it causes are measured.
void FilterPerKeystroke(benchmark::State &state)
{
    Window window;
    if (!window.open()) {
        state.SkipWithError("the preview could not be restored");
        return;
    }
    QLineEdit *search = window.view->findChild<QLineEdit *>(u"discogs-import-search"_s);
    const QString typed = u"miles davis"_s;
    double worst = 0;
    qsizetype shownAtEnd = 0;
    for (auto _ : state) {
        for (int step = 1; step <= 2 * typed.size(); ++step) {
            const int length = step <= typed.size() ? step : 2 * int(typed.size()) - step;
            const double started = bench::threadCpuSeconds();
            search->setText(typed.left(length));
            window.view->list()->viewport()->repaint();
            QCoreApplication::processEvents();
            const double spent = (bench::threadCpuSeconds() - started) * 1000;
            if (qEnvironmentVariableIsSet("SLEEVEBOX_BENCH_VERBOSE"))
                qInfo("keystroke %d: %.2f ms", step, spent);
            worst = std::max(worst, spent);
        }
        shownAtEnd = window.view->listModel()->rowCount();
    }
    state.counters["worst_keystroke_ms"] = worst;
    state.counters["rows_after_clearing"] = double(shownAtEnd);
    if (shownAtEnd != entryCount)
        state.SkipWithError("clearing the search did not show every entry");
    else if (worst >= 16)
        state.SkipWithError(("a keystroke took " + std::to_string(worst) + " ms of main-thread CPU").c_str());
}
BENCHMARK(FilterPerKeystroke)->Unit(benchmark::kMillisecond)->Iterations(3);

// Pages through the whole list; each step's CPU time and the number of
// widgets on the list's viewport (the pickers of the rows on screen) count.
void ScrollThroughTheList(benchmark::State &state)
{
    Window window;
    if (!window.open()) {
        state.SkipWithError("the preview could not be restored");
        return;
    }
    QTreeView *list = window.view->list();
    QScrollBar *bar = list->verticalScrollBar();
    double worst = 0;
    qsizetype mostWidgets = 0;
    int steps = 0;
    for (auto _ : state) {
        bar->setValue(0);
        QCoreApplication::processEvents();
        for (int value = 0; value <= bar->maximum(); value += std::max(1, bar->maximum() / 400)) {
            const double started = bench::threadCpuSeconds();
            bar->setValue(value);
            list->viewport()->repaint();
            QCoreApplication::processEvents();
            const double spent = (bench::threadCpuSeconds() - started) * 1000;
            if (qEnvironmentVariableIsSet("SLEEVEBOX_BENCH_VERBOSE"))
                qInfo("scroll to %d: %.2f ms", value, spent);
            worst = std::max(worst, spent);
            // Closed editors wait hidden for their deferred deletion.
            qsizetype shown = 0;
            for (QWidget *child : list->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                shown += child->isVisible() ? 1 : 0;
            mostWidgets = std::max(mostWidgets, shown);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            ++steps;
        }
    }
    state.counters["worst_step_ms"] = worst;
    state.counters["most_row_widgets"] = double(mostWidgets);
    state.counters["steps"] = steps;
    // The rows on screen, never the 20,000: a step's time is reported, the
    // widget count is the rule.
    if (mostWidgets > 40)
        state.SkipWithError("scrolling built a widget for many more rows than are on screen");
}
BENCHMARK(ScrollThroughTheList)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    return bench::runWindowBenchmarks(argc, argv);
}
