// The bulk music review over 10,000 copies: the bytes its checkpoints write
// over a whole run (journal lines plus the rewrites of the file) against the
// size of the final file, which must stay within 20 times; and one redraw of
// the review's table, which must stay under 16 ms.
#include "bench_goals.h"
#include "main_thread_busy_time.h"
#include "realistic_library.h"

#include "app/reviews/bulk_music_view.h"
#include "core/reviews/bulk_music_store.h"

#include <QApplication>
#include <QHeaderView>
#include <QTableView>

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

constexpr int copies = 10'000;

// Copies that hold styles and a year only, and the full data of their editions.
struct ReviewInput {
    QList<RecordItem> records;
    QList<MusicMetadata> previews;
};

const ReviewInput &reviewInput()
{
    static const ReviewInput input = [] {
        ReviewInput made;
        for (const RecordItem &full : bench::libraryOf(copies)) {
            MusicMetadata partial;
            partial.setStyles(full.music().styles());
            partial.setOriginalYear(full.music().originalYear());
            RecordItem record = full;
            record.setMusic(partial);
            made.records.append(record);
            made.previews.append(full.music());
        }
        return made;
    }();
    return input;
}

void CheckpointBytesOverARun(benchmark::State &state)
{
    const ReviewInput &input = reviewInput();
    double ratio = 0;
    for (auto _ : state) {
        QTemporaryDir dir;
        BulkMusicStore store(dir.filePath(BulkMusicStore::fileName()));
        BulkMusicJob job = BulkMusicJob::prepared(input.records, u"All copies"_s, Timestamp());
        if (store.save(job)) {
            state.SkipWithError("the prepared job could not be saved");
            return;
        }
        for (qsizetype i = 0; i < job.entries.size(); ++i) {
            if (job.entries[i].receive(input.previews.at(i)) || store.record(job, i)) {
                state.SkipWithError("a result could not be recorded");
                return;
            }
        }
        // The pause at the end writes the file whole once more.
        if (store.save(job)) {
            state.SkipWithError("the final file could not be saved");
            return;
        }
        const qint64 finalSize = QFileInfo(store.path()).size();
        ratio = double(store.bytesWritten()) / double(finalSize);
        state.counters["final_MiB"] = double(finalSize) / (1 << 20);
    }
    state.counters["written_over_final"] = ratio;
    if (ratio > 20)
        state.SkipWithError("checkpoints wrote more than 20 times the final file");
}
BENCHMARK(CheckpointBytesOverARun)->Unit(benchmark::kMillisecond)->Iterations(1);

// One full repaint of the review's table at the sheet's size, with a job of
// 10,000 entries whose statuses just changed.
void TableRedraw(benchmark::State &state)
{
    const ReviewInput &input = reviewInput();
    BulkMusicJob job = BulkMusicJob::prepared(input.records, u"All copies"_s, Timestamp());
    BulkMusicTableModel model;
    model.setEntries(job.entries);
    QTableView view;
    view.setModel(&model);
    view.verticalHeader()->setDefaultSectionSize(24);
    view.resize(660, 560);
    view.show();
    QCoreApplication::processEvents();
    // The first paint loads fonts and styles once per process.
    view.viewport()->repaint();
    double worst = 0;
    qsizetype next = 0;
    for (auto _ : state) {
        job.entries[next % job.entries.size()].status = BulkMusicEntry::Status::unchanged;
        ++next;
        // The thread's own CPU: a busy machine's waits for a core are no redraw.
        const double start = bench::threadCpuSeconds();
        model.setEntries(job.entries);
        view.viewport()->repaint();
        worst = std::max(worst, (bench::threadCpuSeconds() - start) * 1000);
    }
    state.counters["worst_ms"] = worst;
    if (worst >= 16)
        state.SkipWithError(("a redraw took " + std::to_string(worst) + " ms").c_str());
}
BENCHMARK(TableRedraw)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
