// A value review of 10,000 copies run to its end through the job's store:
// every result journalled, the job file taken in whenever the journal grows
// as large as it. The bytes written over the run must stay within 20 times
// the size of the final file (rewriting the whole job after each copy would
// write thousands of times as much).

#include "core/reviews/bulk_value_store.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// A recorded value in euros without amounts.
PriceRange euroValue()
{
    PriceRange value;
    value.currency = u"EUR"_s;
    return value;
}

constexpr int kCopies = 10000;

BulkValueJob preparedJob(Timestamp now)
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
    return BulkValueJob::make(copies, u"All records"_s, now);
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

} // namespace

BENCHMARK_MAIN();
