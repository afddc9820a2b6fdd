// Captures into the persistent scan queue at 100, 1,000 and 5,000 entries of
// ten suggestions each: the main thread (measured by its own CPU clock) must
// stay under 5 ms a capture at every size, since the file is checked, encoded,
// written and synced on the queue's own worker. Loading a queue of 5,000
// entries blocks the main thread no longer than the repair of its entries.

#include "core/capture/scan_queue.h"
#include "core/capture/scan_queue_host.h"

#include "bench_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

LookupCandidate suggestion(int entry, int n)
{
    LookupCandidate c;
    c.id = u"discogs:%1"_s.arg(entry * 100 + n);
    c.source = LookupSource::discogs;
    c.title = u"A Fairly Ordinary Album Title %1"_s.arg(n);
    c.artist = u"The Example Ensemble"_s;
    c.label = u"Example Records, Example Records"_s;
    c.catalogNumber = u"EX %1"_s.arg(entry);
    c.country = u"UK"_s;
    c.barcode = u"5099902894225"_s;
    c.format = MediaFormat::vinyl;
    c.releaseYear = 1970 + n;
    c.discogsReleaseID = entry * 100 + n;
    c.sourceURL = QUrl(u"https://www.discogs.com/release/%1"_s.arg(entry * 100 + n));
    c.value.currency = u"EUR"_s;
    return c;
}

// The collection side reduced to making entries; the worker stays paused.
class Host final : public ScanQueueHost {
public:
    QueuedScan makeQueuedScan(const QString &barcode) override
    {
        QueuedScan entry;
        entry.id = QUuid::createUuid();
        entry.barcode = barcode;
        entry.capturedAt = Timestamp(787000000);
        entry.location = u"Shelf A"_s;
        entry.currency = u"EUR"_s;
        entry.autoAdd = true;
        return entry;
    }
    bool scanSessionActive() const override { return false; }
    void signalScanSessionCapture(const QString &) override { }
    bool queuedCopyWasSaved(const QUuid &) const override { return false; }
    bool queuedScanHasOwnedMatch(const QueuedScan &, const QList<LookupCandidate> &) const override { return false; }
    bool hasRecord(const QUuid &) const override { return false; }
    void lookupQueuedBarcode(const QString &, const Cancellation &, std::function<void(QueuedLookup)> done) override
    {
        done({});
    }
    void saveQueuedScan(const QueuedScan &, const Cancellation &, std::function<void(std::optional<QString>)> done) override
    {
        done(std::nullopt);
    }
};

// A queue file of `entries` entries in review, ten suggestions each.
QString writeQueueFile(const QTemporaryDir &dir, int entries)
{
    Host host;
    ScanQueueCheckpoint checkpoint;
    for (int i = 0; i < entries; ++i) {
        QueuedScan entry = host.makeQueuedScan(u"5099902894225"_s);
        entry.status = QueuedScan::Status::review;
        for (int n = 0; n < 10; ++n)
            entry.candidates.append(suggestion(i, n));
        entry.message = u"A matching or related copy is already in your collection."_s;
        checkpoint.entries.append(entry);
    }
    const QString path = dir.filePath(u"collection.json.scan-queue.json"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(checkpoint.toJson()) < 0)
        throw std::runtime_error("could not write the queue file");
    return path;
}

// Waits, without spending the main thread's time, until the file work is done.
void waitForFile(const ScanQueue &queue)
{
    while (queue.hasPendingFileWork())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BM_CaptureIntoQueue(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = writeQueueFile(dir, int(state.range(0)));
    Host host;
    ScanQueue queue(path, &host);
    queue.setPaused(true);
    queue.load();
    waitForFile(queue);
    if (!queue.loaded())
        throw std::runtime_error("the queue did not load");
    double worst = 0;
    double total = 0;
    for (auto _ : state) {
        // The capture and the handling of its written checkpoint, on the main
        // thread's own clock; the write itself runs on the queue's worker.
        const double start = threadCpuSeconds();
        if (!queue.capture(u"4006381333931"_s))
            throw std::runtime_error("capture refused");
        waitForFile(queue);
        const double spent = threadCpuSeconds() - start;
        state.SetIterationTime(spent);
        worst = std::max(worst, spent);
        total += spent;
        if (queue.persistenceError())
            throw std::runtime_error(queue.persistenceError()->toStdString());
    }
    state.counters["main_thread_ms"] = benchmark::Counter(total * 1000.0 / double(state.iterations()));
    state.counters["worst_main_thread_ms"] = benchmark::Counter(worst * 1000.0);
}
BENCHMARK(BM_CaptureIntoQueue)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(5000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(30);

// Main-thread CPU of opening a queue of 5,000 entries (read, decode and check
// run on the worker; the main thread repairs and publishes the entries).
void BM_LoadQueue(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString path = writeQueueFile(dir, int(state.range(0)));
    Host host;
    for (auto _ : state) {
        ScanQueue queue(path, &host);
        queue.setPaused(true);
        const double start = threadCpuSeconds();
        queue.load();
        waitForFile(queue);
        state.SetIterationTime(threadCpuSeconds() - start);
        if (!queue.loaded())
            throw std::runtime_error("the queue did not load");
    }
}
BENCHMARK(BM_LoadQueue)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
