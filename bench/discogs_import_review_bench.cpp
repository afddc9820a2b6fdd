// A Discogs import preview of 20,000 entries: one save of its checkpoint after
// a choice changed, with the longest stretch the main thread is kept from its
// event loop meanwhile (goal: 50 ms; the file is encoded and written off it).
#include "bench_support.h"
#include "main_thread_busy_time.h"
#include "realistic_library.h"

#include "app/imports/discogs_import_review.h"
#include "core/base/clock.h"
#include "core/imports/discogs_import_checkpoint_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

// Writes a generated preview to disk, restores it into a DiscogsImportReview, then repeatedly sets
// one entry's choice and waits for the checkpoint to be saved. The restore must finish before the
// loop, since the review's entries come from that file. Each wait runs a local event loop that the
// completion callback quits, so the main thread keeps handling events while its longest busy
// stretch is measured.
constexpr qsizetype perPage = 100;

// The realistic copies as collection entries of one account, 100 to a page.
DiscogsImportCheckpoint previewOf(int entries)
{
    DiscogsImportCheckpoint checkpoint;
    checkpoint.context = DiscogsImportContext { u"collector"_s, {}, {} };
    checkpoint.kinds = { DiscogsImportKind::collection };
    checkpoint.started = true;
    const QList<RecordItem> &records = libraryOf(entries);
    for (int n = 0; n < records.size(); ++n) {
        RecordItem record = records.at(n);
        // The identity is made from the account, the kind and a number counted from 1. It serves
        // as the record's own id, its import identity and its key in the selection, so the three
        // agree.
        const QUuid id = discogsImportIdentity(u"collector"_s, DiscogsImportKind::collection, n + 1);
        record.setId(id);
        record.setDiscogsImportIdentity(id);
        record.setDiscogsReleaseID(100000 + n);
        checkpoint.entries.append(DiscogsImportEntry { record, DiscogsImportKind::collection });
        checkpoint.selected.insert(id);
        // Every hundredth record opens the next page: records 0 to 99 go to page 1, and record 100
        // starts page 2.
        if (n % perPage == 0)
            checkpoint.downloadedPages.append({ DiscogsImportKind::collection, n / perPage + 1, entries, {}, {} });
        checkpoint.downloadedPages.last().ids.append(id);
        checkpoint.downloadedPages.last().releaseIDs.append(100000 + n);
    }
    // For 20,000 entries there are 200 pages, so this is 201, the page after the last one
    // downloaded.
    checkpoint.page = checkpoint.downloadedPages.size() + 1;
    checkpoint.expectedTotal = entries;
    return checkpoint;
}

void BM_CheckpointSave(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"collection.json.discogs-import.json"_s);
    const DiscogsImportCheckpoint preview = previewOf(int(state.range(0)));
    if (DiscogsImportCheckpointStore(path).save(preview))
        throw std::runtime_error("the preview could not be written");
    DiscogsImportReview review(path, SystemClock::instance());
    {
        QEventLoop loop;
        // The callback has to arrive once exec() is running, because quitting a loop that has not
        // started has no effect.
        review.restore({}, [&loop] { loop.quit(); });
        loop.exec();
    }
    // Saving a partly restored preview would time less work than the benchmark claims.
    if (review.entries().size() != preview.entries.size())
        throw std::runtime_error("the preview was not restored");

    double longest = 0, seconds = 0;
    bool choice = false;
    for (auto _ : state) {
        MainThreadBusyTime stretch;
        stretch.start();
        const double taken = timed([&] {
            QEventLoop loop;
            // The value alternates from round to round, starting with true.
            review.setEntrySelected(review.entries().first().id(), choice = !choice);
            review.checkpoint([&loop](bool saved) {
                if (!saved)
                    throw std::runtime_error("the preview was not saved");
                loop.quit();
            });
            loop.exec();
        });
        stretch.stop();
        seconds += taken;
        state.SetIterationTime(taken);
        // Keeps the worst stretch of all rounds, not an average, so a single long block shows up.
        longest = std::max(longest, stretch.longestSeconds());
    }
    state.counters["save_ms"] = seconds * 1000 / double(state.iterations());
    state.counters["longest_main_thread_ms"] = longest * 1000;
    // A longest stretch of 30 ms gives 0.6; above 1 the goal is missed.
    state.counters["main_thread_vs_goal"] = longest * 1000 / 50.0;
}

} // namespace

BENCHMARK(BM_CheckpointSave)
    ->Arg(20'000)
    ->ArgName("entries")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
