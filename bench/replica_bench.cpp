// Snapshotting a 20,000-copy library with 1,000 photos, beside its floor: the
// same document encoded by the JSON writer and one SHA-256 over those bytes.
// Goal: at most twice the floor ("vs_goal"). A second snapshot after one edit
// has at most 3 blobs the first lacks ("new_blobs_vs_goal").

#include "bench_support.h"

#include "core/replica/phone_cloud_snapshot.h"

#include <QCoreApplication>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

LibraryDocument libraryWithPhotos()
{
    LibraryDocument document = realisticLibrary(20'000);
    QList<RecordItem> records = document.records();
    QRandomGenerator random(83);
    for (int n = 0; n < 1'000; ++n) {
        QByteArray image(64 * 1024, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(image.data()), image.size() / 4);
        RecordItem &record = records[qsizetype(n) * 20];
        record.setPhotos({ RecordPhoto(
            QUuid::createUuid(), RecordPhotoCategory::label, u"Side A"_s, Timestamp(700'000'000 + n), image) });
    }
    document.setRecords(records);
    return document;
}

void BM_Snapshot20000CopiesWith1000Photos(benchmark::State &state)
{
    static const LibraryDocument document = libraryWithPhotos();
    double snapshotSeconds = 0, floorSeconds = 0;
    for (auto _ : state) {
        const double seconds = timed([&] {
            const auto snapshot = PhoneCloudSnapshot::make(document);
            if (!snapshot)
                state.SkipWithError(qPrintable(snapshot.error().message()));
            benchmark::DoNotOptimize(snapshot);
        });
        state.SetIterationTime(seconds);
        snapshotSeconds += seconds;
        floorSeconds += timed([&] {
            const auto bytes = document.encoded();
            benchmark::DoNotOptimize(PhoneCloudSnapshot::digest(*bytes));
        });
    }
    const double n = double(state.iterations());
    state.counters["snapshot_ms"] = snapshotSeconds * 1000 / n;
    state.counters["floor_ms"] = floorSeconds * 1000 / n;
    state.counters["vs_goal"] = snapshotSeconds / (2 * floorSeconds);
}

void BM_SecondSnapshotAfterOneEdit(benchmark::State &state)
{
    static const LibraryDocument document = libraryWithPhotos();
    static const PhoneCloudSnapshot first = PhoneCloudSnapshot::make(document).value();
    LibraryDocument edited = document;
    QList<RecordItem> records = edited.records();
    records[20].setNotes(u"Corner ding on the sleeve"_s); // a copy with a photo
    edited.setRecords(records);
    qsizetype added = 0;
    for (auto _ : state) {
        const auto second = PhoneCloudSnapshot::make(edited);
        if (!second) {
            state.SkipWithError(qPrintable(second.error().message()));
            break;
        }
        added = 0;
        for (auto it = second->blobs().cbegin(); it != second->blobs().cend(); ++it)
            added += first.blobs().contains(it.key()) ? 0 : 1;
    }
    state.counters["new_blobs"] = double(added);
    state.counters["new_blobs_vs_goal"] = double(added) / 3;
}

} // namespace

BENCHMARK(BM_Snapshot20000CopiesWith1000Photos)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SecondSnapshotAfterOneEdit)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
