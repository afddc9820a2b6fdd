// Snapshotting a 20,000-copy library with 1,000 photos, beside its floor: the
// same document encoded by the JSON writer and one SHA-256 over those bytes.
// Goal: at most twice the floor ("vs_goal"). A second snapshot after one edit
// has at most 3 blobs the first lacks ("new_blobs_vs_goal").
//
// The replica at 50,000 copies from the realistic generator, all on disk: a
// pass after one edit (prepareUpload, the blobs the server lacks read back,
// acknowledge, the library's head) takes CPU on all threads of at most ten
// times one copy's encoding and digest plus the round trip; no server here,
// and the round trip carries the whole manifest, whose hash is the head, so
// the goal is ten copies plus the manifest encoded and digested from scratch
// ("pass_over_entries_and_manifest_vs_goal"). The first snapshot stored, by
// CPU on all threads against encoding and digesting the library once, is a
// figure to watch ("first_cpu_over_floor"): the first upload's goal is
// wall time against that floor plus the sending, which the app's cloud
// benchmark measures with the replica's own writes and a real server.

#include "bench_support.h"

#include "core/replica/phone_cloud_replica.h"
#include "core/replica/phone_cloud_snapshot.h"
#include "core/replica/phone_cloud_sync_session.h"
#include "core/values/json_writer.h"

#include <QCoreApplication>
#include <QFutureSynchronizer>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <array>

#include <sys/resource.h>

#include <benchmark/benchmark.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

// The floor: the whole document encoded once and one SHA-256 over its bytes.
double encodeAndDigestSeconds(const LibraryDocument &document)
{
    return timed([&] {
        const auto bytes = document.encoded();
        benchmark::DoNotOptimize(PhoneCloudSnapshot::digest(*bytes));
    });
}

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
        floorSeconds += encodeAndDigestSeconds(document);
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

// User and system CPU of every thread of this process.
double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval &t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

template <class T> T await(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

// One copy encoded as its entry and digested, as a snapshot does for a
// changed copy.
double oneEntrySeconds(const RecordItem &record)
{
    constexpr int rounds = 200;
    return timed([&] {
        for (int i = 0; i < rounds; ++i) {
            JsonWriter writer(JsonWriter::KeyOrder::sorted);
            writer.value(record);
            benchmark::DoNotOptimize(PhoneCloudSnapshot::digest(writer.takeBytes()));
        }
    }) / rounds;
}

// The manifest of a document's snapshot encoded from scratch (never spliced
// from an earlier one) and digested once: the best of a few rounds, as a pass
// repeats it warm.
double manifestSeconds(const LibraryDocument &document)
{
    const PhoneCloudSnapshot snapshot = PhoneCloudSnapshot::make(document).value();
    double best = 1e9;
    for (int round = 0; round < 5; ++round) {
        best = std::min(best,
            timed([&] { benchmark::DoNotOptimize(PhoneCloudSnapshot::digest(snapshot.manifest().encoded())); }));
    }
    return best;
}

struct BenchReplica {
    QTemporaryDir folder;
    std::unique_ptr<PhoneCloudReplica> replica;
    const QString account = u"bench-account"_s;
    qint64 generation = 0;

    BenchReplica()
    {
        replica = PhoneCloudReplica::open(folder.filePath(u"CloudReplica"_s)).value();
        if (await(replica->approveAccount(account)))
            throw std::runtime_error("approval failed");
    }

    // CPU of each step of the passes so far, for finding where a pass goes.
    std::array<double, 5> stepCpu {};

    // One pass as the session and driver make it, without the server:
    // prepare, read back what the server lacks, acknowledge, the head. As
    // the session's, a first upload takes its blobs as they are stored (the
    // sending is the cloud benchmarks'), and only the others are read back.
    void pass(const LibraryDocument &document, benchmark::State &state)
    {
        double from = processCpuSeconds();
        const auto step = [&](int n) {
            const double now = processCpuSeconds();
            stepCpu[size_t(n)] += now - from;
            from = now;
        };
        QSet<QString> streamed;
        auto upload = await(replica->prepareUpload(
            document, account, [&streamed](const QString &hash, const QByteArray &) -> PhoneCloudStatus {
                streamed.insert(hash);
                return std::nullopt;
            }));
        step(0);
        if (!upload || !*upload)
            return state.SkipWithError("nothing prepared");
        auto missing = await(replica->uploadContent(**upload, account));
        step(1);
        if (!missing)
            return state.SkipWithError("no content list");
        missing->removeIf([&streamed](const QString &hash) { return streamed.contains(hash); });
        // Read back in the session's batches.
        for (qsizetype at = 0; at < missing->size();) {
            const auto read = await(replica->blobs(missing->mid(at, PhoneCloudSyncSession::uploadBatchBlobs),
                PhoneCloudSyncSession::uploadBatchBytes, account));
            if (!read || read->isEmpty())
                return state.SkipWithError("a blob was not read back");
            at += read->size();
        }
        step(2);
        const PhoneCloudRemoteHead remote((*upload)->head, (*upload)->generation, "fields");
        auto acknowledged = await(replica->acknowledge(**upload, remote, account));
        step(3);
        if (!acknowledged || !*acknowledged)
            return state.SkipWithError("not acknowledged");
        benchmark::DoNotOptimize(await(replica->headOf(document, account)));
        step(4);
    }

    void reportSteps(benchmark::State &state, double passes) const
    {
        static constexpr std::array<const char *, 5> names
            = { "prepare_ms", "content_list_ms", "read_back_ms", "acknowledge_ms", "head_ms" };
        for (size_t i = 0; i < names.size(); ++i)
            state.counters[names[i]] = stepCpu[i] * 1000 / passes;
    }
};

void BM_ReplicaFirstUpload50000Copies(benchmark::State &state)
{
    const LibraryDocument document = realisticLibrary(50'000);
    double cpu = 0, floor = 0, floorWall = 0, prepare = 0, readBack = 0;
    for (auto _ : state) {
        BenchReplica replica;
        const double from = processCpuSeconds();
        const double seconds = timed([&] { replica.pass(document, state); });
        cpu += processCpuSeconds() - from;
        prepare += replica.stepCpu[0];
        readBack += replica.stepCpu[2];
        state.SetIterationTime(seconds);
        // The pass's figure is the CPU of all threads, so the floor's is too:
        // the encode runs on the pool, and its wall time shrinks with the cores.
        const double floorFrom = processCpuSeconds();
        floorWall += encodeAndDigestSeconds(document);
        floor += processCpuSeconds() - floorFrom;
    }
    const double n = double(state.iterations());
    state.counters["cpu_ms"] = cpu * 1000 / n;
    state.counters["floor_ms"] = floor * 1000 / n;
    state.counters["floor_wall_ms"] = floorWall * 1000 / n;
    state.counters["first_cpu_over_floor"] = cpu / floor;
    state.counters["prepare_ms"] = prepare * 1000 / n;
    state.counters["read_back_ms"] = readBack * 1000 / n;
}

void BM_ReplicaPassAfterOneEdit50000Copies(benchmark::State &state)
{
    const LibraryDocument document = realisticLibrary(50'000);
    BenchReplica replica;
    replica.pass(document, state);
    replica.stepCpu = {};
    LibraryDocument current = document;
    const double entry = oneEntrySeconds(document.records()[0]);
    const double manifest = manifestSeconds(document);
    double cpu = 0;
    int edits = 0;
    for (auto _ : state) {
        QList<RecordItem> records = current.records();
        records[(edits * 7919) % records.size()].setNotes(u"Edit "_s + QString::number(edits));
        current.setRecords(records);
        ++edits;
        const double from = processCpuSeconds();
        const double seconds = timed([&] { replica.pass(current, state); });
        cpu += processCpuSeconds() - from;
        state.SetIterationTime(seconds);
    }
    const double n = double(state.iterations());
    state.counters["pass_cpu_ms"] = cpu * 1000 / n;
    state.counters["entry_us"] = entry * 1e6;
    // Against ten entries alone, leaving out the round trip, which the stored
    // format makes carry the whole manifest: a figure to watch, not a goal.
    state.counters["pass_over_ten_entries"] = cpu / n / (10 * entry);
    state.counters["manifest_ms"] = manifest * 1000;
    state.counters["pass_over_entries_and_manifest_vs_goal"] = cpu / n / (10 * entry + manifest);
    replica.reportSteps(state, n);
}

} // namespace

BENCHMARK(BM_ReplicaFirstUpload50000Copies)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReplicaPassAfterOneEdit50000Copies)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Snapshot20000CopiesWith1000Photos)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SecondSnapshotAfterOneEdit)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runBenchmarks(argc, argv);
}
