// Backing up and restoring a realistic library of 20,000 copies with 2,000
// covers in the cover cache, end to end through the app model (verified write
// beside the destination; read, confirmation and change pipeline), against
// writing and reading back the same backup file in the same run, with the
// longest stretch the main thread is kept from its event loop.

#include "app_bench_support.h"

#include "app/backup/backup_actions.h"
#include "app/browser/browse_state.h"
#include "app/model/confirmer.h"
#include "core/covers/cover_art_cache.h"
#include "core/store/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <stdexcept>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

// 2,000 covers of 20,480 bytes each come to 40,960,000 bytes of image data in a full cache.
constexpr int coverCount = 2'000;
constexpr qsizetype coverBytes = 20 * 1024;

// Agrees to every request at once, so a restore never waits for a person.
struct Yes final : Confirmer {
    bool confirm(const Request &) override { return true; }
};

// The library with every tenth copy's cover in the cache folder.
struct CoveredLibrary {
    // The folder is deleted with this object, so it has to be declared before the model that works
    // in it and thereby outlive it.
    QTemporaryDir dir;
    QString file;

    explicit CoveredLibrary(int copies)
    {
        file = dir.filePath(u"collection.json"_s);
        LibraryDocument document = realisticLibrary(copies);
        QList<RecordItem> records = document.records();
        // Stops at 2,000 covers or at the end of the list, whichever comes first. With 20,000
        // copies the last cover goes to index 19,990; with 50,000 copies only the first 20,000 are
        // reached, so both sizes carry the same number of covers.
        for (int i = 0; i < coverCount && i * 10 < records.size(); ++i)
            records[i * 10].setCoverArtURL(QUrl(u"https://coverartarchive.org/release/%1/front.jpg"_s.arg(i)));
        document.setRecords(records);
        LibraryStore store(file);
        // The library has to be on disk before a model is opened on the folder; a failed save ends
        // the run here.
        if (auto failed = store.save(document, false))
            throw std::runtime_error(failed->message().toStdString());
    }
};

void fillCoverCache(CoverArtCache &cache, const AppModel &model)
{
    // The fixed seed gives the same bytes on every run, and random bytes hardly compress, so
    // compression can't make the covers cheap to store.
    QRandomGenerator random(7);
    for (const RecordItem &record : model.records()) {
        if (!record.coverArtURL())
            continue;
        // The buffer can start uninitialised because the fill covers all of it: 20,480 bytes are
        // 5,120 whole 32-bit values.
        QByteArray bytes(coverBytes, Qt::Uninitialized);
        random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
        if (AtomicFile::write(cache.cacheFilePath(*record.coverArtURL()), bytes))
            throw std::runtime_error("could not fill the cover cache");
    }
}

void BM_BackupAndRestore(benchmark::State &state)
{
    CoveredLibrary library(int(state.range(0)));
    AppModelEnvironment environment(library.dir.path());
    AppModel model(environment.options);
    fillCoverCache(model.coverCache(), model);
    QTemporaryDir out;
    const QString destination = out.filePath(u"Sleevebox Collection Backup.json"_s);
    const QString reference = out.filePath(u"reference.json"_s);
    Yes yes;
    BackupActions &actions = model.backup();
    actions.setConfirmer(&yes);
    // Both panels answer with the same path, so the restore reads the file that the backup has
    // just written.
    actions.setSavePanel([&](CollectionBackupFormat) { return std::optional(destination); });
    actions.setOpenPanel([&] { return std::optional(destination); });

    // The model's own start-up work (indexes landing on the main thread) is
    // over before anything is timed: one untimed back-up first. The window
    // shows the collection's list from start-up on.
    model.browse().filteredRecords();
    {
        QEventLoop loop;
        // Connected before the backup is started so the signal can't be missed. It has to arrive
        // while the loop runs, since a quit() before exec() has no effect.
        QObject::connect(&actions, &BackupActions::backupFinished, &loop, &QEventLoop::quit);
        actions.backupCollection(CollectionBackupFormat::json);
        loop.exec();
    }
    double backupSeconds = 0, restoreSeconds = 0, referenceSeconds = 0, longestBackup = 0, longestRestore = 0;
    for (auto _ : state) {
        MainThreadBusyTime stretch;
        stretch.start();
        const double backup = timed([&] {
            QEventLoop loop;
            // The loop is also the connection's context object, so the connection ends with it and
            // a later iteration doesn't call this lambda again.
            QObject::connect(&actions, &BackupActions::backupFinished, &loop, [&](bool verified) {
                if (!verified)
                    throw std::runtime_error("the backup was not verified");
                loop.quit();
            });
            actions.backupCollection(CollectionBackupFormat::json);
            loop.exec();
        });
        stretch.stop();
        // This keeps the worst stretch over all iterations, not a mean, so one long stall in any
        // of them shows in the result.
        longestBackup = std::max(longestBackup, stretch.longestSeconds());
        // The restore gets its own measurement, so a stretch from the backup can't be counted
        // against it.
        MainThreadBusyTime restoring;
        restoring.start();
        const double restore = timed([&] {
            QEventLoop loop;
            QObject::connect(&actions, &BackupActions::restoreFinished, &loop, [&](bool restored) {
                if (!restored)
                    throw std::runtime_error("the backup was not restored");
                loop.quit();
            });
            actions.restoreCollection();
            loop.exec();
            // Stopped before the wait below, which holds the main thread on purpose and would
            // otherwise count as its longest stretch. The wait still belongs to the restore time,
            // because the covers' disk work is part of restoring.
            restoring.stop();
            model.coverCache().waitForDiskWork();
        });
        longestRestore = std::max(longestRestore, restoring.longestSeconds());

        // The same backup's file written and read back, nothing else.
        const auto read = CollectionBackup::read(destination);
        if (!read)
            throw std::runtime_error("the backup could not be read");
        // Writing and reading back are timed together as the yardstick for both the backup and the
        // restore. The read that supplied the contents is left out.
        const double plain = timed([&] {
            if (read->write(reference, CollectionBackupFormat::json))
                throw std::runtime_error("the reference could not be written");
            benchmark::DoNotOptimize(CollectionBackup::read(reference)->document().records().size());
        });
        // Checks outside the timing that the backup really held all the covers; without them the
        // measured times would describe a much smaller job. A library under 19,991 copies has too
        // few covers to pass.
        if (read->cachedCovers().size() != coverCount)
            throw std::runtime_error("covers are missing from the backup");
        state.SetIterationTime(backup + restore);
        backupSeconds += backup;
        restoreSeconds += restore;
        referenceSeconds += plain;
    }
    const double n = double(state.iterations());
    state.counters["backup_ms"] = backupSeconds * 1000 / n;
    state.counters["restore_ms"] = restoreSeconds * 1000 / n;
    state.counters["write_and_read_ms"] = referenceSeconds * 1000 / n;
    // Sums can be used directly because the iteration count cancels out: 3 s of backups against 2
    // s of reference work gives 3 / 4 = 0.75.
    state.counters["backup_vs_goal"] = backupSeconds / (2 * referenceSeconds);
    state.counters["restore_vs_goal"] = restoreSeconds / (2 * referenceSeconds);
    state.counters["longest_main_thread_backup_ms"] = longestBackup * 1000;
    state.counters["longest_main_thread_restore_ms"] = longestRestore * 1000;
    // The goal is 50 ms for the worse of the two: a longest stretch of 40 ms gives 0.8.
    state.counters["main_thread_vs_goal"] = std::max(longestBackup, longestRestore) * 1000 / 50.0;
}
// Backs up as `format` through the model and waits for the verified file.
double backUp(AppModel &model, CollectionBackupFormat format)
{
    BackupActions &actions = model.backup();
    return timed([&] {
        QEventLoop loop;
        // The failure is only noted in the slot and thrown once the loop has returned, because Qt
        // doesn't support exceptions passing through its event loop.
        QString failure;
        QObject::connect(&actions, &BackupActions::backupFinished, &loop, [&](bool verified) {
            // The alert's text, where the model has one, says more about the cause than the bare
            // result.
            if (!verified)
                failure = model.alert() ? model.alert()->title + u": "_s + model.alert()->message : u"not verified"_s;
            loop.quit();
        });
        actions.backupCollection(format);
        loop.exec();
        if (!failure.isEmpty())
            throw std::runtime_error(failure.toStdString());
    });
}

// The archive backup of a large library against the JSON backup of the same
// library through the same road (both verified), then the archive restored.
void BM_ArchiveBackup(benchmark::State &state)
{
    CoveredLibrary library(int(state.range(0)));
    AppModelEnvironment environment(library.dir.path());
    AppModel model(environment.options);
    fillCoverCache(model.coverCache(), model);
    QTemporaryDir out;
    // Shared by the two panels: each save sets it to a path with the format's own extension, and
    // the open panel returns whatever was saved last.
    QString destination;
    Yes yes;
    BackupActions &actions = model.backup();
    actions.setConfirmer(&yes);
    actions.setSavePanel([&](CollectionBackupFormat format) {
        destination = out.filePath(u"Sleevebox Collection Backup."_s + fileExtension(format));
        return std::optional(destination);
    });
    actions.setOpenPanel([&] { return std::optional(destination); });
    double archiveSeconds = 0, jsonSeconds = 0, restoreSeconds = 0;
    for (auto _ : state) {
        // The JSON backup has to come first. The archive backup then leaves its own path in the
        // shared destination, and that is what the restore below opens.
        jsonSeconds += backUp(model, CollectionBackupFormat::json);
        const double archive = backUp(model, CollectionBackupFormat::archive);
        archiveSeconds += archive;
        restoreSeconds += timed([&] {
            QEventLoop loop;
            bool restored = false;
            QObject::connect(&actions, &BackupActions::restoreFinished, &loop, [&](bool done) {
                restored = done;
                loop.quit();
            });
            actions.restoreCollection();
            loop.exec();
            if (!restored)
                throw std::runtime_error("the archive was not restored");
            // Cover files still being written count towards the restore time.
            model.coverCache().waitForDiskWork();
        });
        // Only the archive backup is reported as the iteration's time; the JSON backup and the
        // restore appear as counters.
        state.SetIterationTime(archive);
    }
    const double n = double(state.iterations());
    state.counters["archive_s"] = archiveSeconds / n;
    state.counters["json_s"] = jsonSeconds / n;
    state.counters["archive_restore_s"] = restoreSeconds / n;
    state.counters["vs_goal"] = archiveSeconds / (2 * jsonSeconds); // at most 1: within 2x the JSON backup
}
// Each size runs once, so the per-iteration figures are single measurements, not averages.
BENCHMARK(BM_ArchiveBackup)
    ->Arg(20'000)
    ->Arg(50'000)
    ->ArgName("copies")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK(BM_BackupAndRestore)
    ->Arg(20'000)
    ->ArgName("copies")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    // The application object has to exist before the benchmarks start their event loops.
    QCoreApplication app(argc, argv);
    return sleevebox::bench::runBenchmarks(argc, argv);
}
