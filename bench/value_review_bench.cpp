// A value review of 10,000 copies run to its end through the job's store:
// every result journalled, the job file taken in whenever the journal grows
// as large as it. The bytes written over the run must stay within 20 times
// the size of the final file (rewriting the whole job after each copy would
// write thousands of times as much). And the review's sheet on a job of
// 10,000 copies: redrawing it after one copy's lookup ends stays under 16 ms
// of the main thread's time.

#include "app_bench_support.h"
#include "main_thread_busy_time.h"

#include "app/reviews/bulk_value_review.h"
#include "app/reviews/bulk_value_view.h"
#include "app/reviews/value_review_actions.h"
#include "core/reviews/bulk_value_store.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

// A recorded value in euros without amounts.
PriceRange euroValue()
{
    PriceRange value;
    value.currency = u"EUR"_s;
    return value;
}

constexpr int kCopies = 10000;

QList<RecordItem> linkedCopies()
{
    QList<RecordItem> copies;
    copies.reserve(kCopies);
    for (int i = 0; i < kCopies; ++i) {
        RecordItem copy;
        copy.setId(QUuid::createUuid());
        copy.setArtist(u"An Artist With A Longer Name "_s + QString::number(i));
        copy.setTitle(u"A Fairly Ordinary Album Title "_s + QString::number(i));
        copy.setLabel(u"Example Records"_s);
        copy.setCatalogNumber(u"EX "_s + QString::number(i));
        copy.setBarcodeNormalized(u"4006381333931"_s);
        copy.setDiscogsReleaseID(1000 + i);
        copy.setValue(euroValue());
        copies.append(copy);
    }
    return copies;
}

BulkValueJob preparedJob(Timestamp now)
{
    return BulkValueJob::make(linkedCopies(), u"All records"_s, now);
}

void BM_ValueReviewRunCheckpointBytes(benchmark::State &state)
{
    const Timestamp now = Timestamp::fromUnixSeconds(1'800'000'000);
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.path() + u"/ValueReview.json"_s;
        BulkValueJob job = preparedJob(now);
        BulkValueStore store(path);
        state.ResumeTiming();
        if (store.save(job, now)) {
            state.SkipWithError("the first save failed");
            return;
        }
        for (qsizetype i = 0; i < job.entries.size(); ++i) {
            PriceRange price;
            price.currency = u"EUR"_s;
            price.median = *Decimal::fromString(u"12.5");
            price.source = LookupSource::discogs;
            price.checkedAt = now;
            job.entries[i].receive(BulkValueResult::found(1000 + i, price), now);
            if (store.record(job, i, now)) {
                state.SkipWithError("a result was not recorded");
                return;
            }
        }
        if (store.save(job, now)) { // the pause at the end takes the journal in
            state.SkipWithError("the last save failed");
            return;
        }
        const double finalSize = double(QFileInfo(path).size());
        const double ratio = double(store.bytesWritten()) / finalSize;
        state.counters["written_per_final_byte"] = ratio;
        if (ratio > 20.0)
            state.SkipWithError("checkpoint bytes passed 20 times the final file");
    }
}
BENCHMARK(BM_ValueReviewRunCheckpointBytes)->Iterations(1)->Unit(benchmark::kMillisecond);

// The sheet at its ideal size on a job of 10,000 copies, fetching through a
// loader that holds each request until the benchmark answers it. One step:
// an answer is recorded (one entry changes), the runner moves to the next copy,
// and the sheet is painted. Counted is the main thread's own CPU time in the
// sheet's redraws of that step (bracketed by slots connected before and after
// the sheet's, so the store's journal write is left out) and in the paint.
void TableRedraw(benchmark::State &state)
{
    QTemporaryDir dir;
    AppModelEnvironment environment(dir.path());
    const std::unique_ptr<AppModel> model = environment.makeModel();
    BulkValueReview &review = ValueReviewActions::of(*model).review();
    review.restore();
    waitUntil([&] { return review.loaded(); });
    review.prepare(linkedCopies(), u"All records"_s);
    waitUntil([&] { return review.job() && !review.saving(); });
    if (!review.job() || review.job()->entries.size() != kCopies) {
        state.SkipWithError("the job was not prepared");
        return;
    }

    double redrawStart = 0;
    double stepCpu = 0;
    QObject before;
    QObject::connect(&review, &BulkValueReview::changed, &before, [&] { redrawStart = threadCpuSeconds(); });
    BulkValueView sheet(*model, CollectionReportScope::all);
    QObject after;
    QObject::connect(&review, &BulkValueReview::changed, &after,
        [&] { stepCpu += threadCpuSeconds() - redrawStart; });
    sheet.resize(1060, 760);
    sheet.show();

    std::function<void(BulkValueReview::LoadOutcome)> held;
    std::optional<qint64> heldRelease;
    const bool started = review.start([&](const BulkValueEntry &entry, const Cancellation &,
                                          std::function<void(BulkValueReview::LoadOutcome)> done) {
        held = std::move(done);
        heldRelease = entry.record.discogsReleaseID();
    });
    waitUntil([&] { return bool(held); });
    if (!started || !held) {
        state.SkipWithError("the review did not start");
        return;
    }
    // The first paint loads fonts and styles once per process.
    sheet.repaint();

    double worst = 0;
    double total = 0;
    for (auto _ : state) {
        PriceRange price = euroValue();
        price.median = *Decimal::fromString(u"12.5");
        price.source = LookupSource::discogs;
        price.checkedAt = Timestamp::now(model->clock());
        stepCpu = 0;
        std::exchange(held, {})(BulkValueResult::found(heldRelease.value_or(0), price));
        waitUntil([&] { return bool(held); });
        const double paintStart = threadCpuSeconds();
        sheet.repaint();
        stepCpu += threadCpuSeconds() - paintStart;
        worst = std::max(worst, stepCpu);
        total += stepCpu;
    }
    review.pause();
    state.counters["redraw_cpu_ms"] = total * 1000 / double(state.iterations());
    state.counters["worst_cpu_ms"] = worst * 1000;
    if (worst * 1000 > 16)
        state.SkipWithError(("a redraw took " + std::to_string(worst * 1000) + " ms").c_str());
}
BENCHMARK(TableRedraw)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char **argv)
{
    return sleevebox::bench::runWindowBenchmarks(argc, argv);
}
