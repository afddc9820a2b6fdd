// The version 2 collection archive of a realistic library with large photos:
// written and verified, beside what any program pays for the same image bytes
// in the same run (hashed with FileDigester and copied to a synced file), and
// the writer's peak memory beside the largest blob plus 256 MiB.
//
// SLEEVEBOX_BENCH_PHOTOS sets the photo count (default 200) where the disk or
// the time cannot hold 2 GiB twice.

#include "bench_support.h"

#include "core/backup/collection_archive_v2.h"
#include "core/store/file_digest.h"

#include <QFile>
#include <QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

constexpr int copies = 20'000;
constexpr qsizetype photoBytes = 10 * 1'048'576;

int photoCount()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("SLEEVEBOX_BENCH_PHOTOS", &ok);
    return ok && count > 0 ? std::min(count, copies) : 200;
}

// Each photo on a copy of its own, with bytes no other photo has.
struct PhotoLibrary {
    QTemporaryDir dir;
    std::unique_ptr<CollectionBackup> backup;
    QList<QByteArray> photos;

    PhotoLibrary()
    {
        QList<RecordItem> records = realisticRecords(copies);
        QRandomGenerator random(42);
        for (int i = 0; i < photoCount(); ++i) {
            QByteArray bytes(photoBytes, Qt::Uninitialized);
            random.fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
            photos.append(bytes);
            records[i * (copies / photoCount())].setPhotos({ RecordPhoto(numberedUuid(9, i),
                RecordPhotoCategory::front, u"Front"_s, Timestamp(700000000), bytes) });
        }
        LibraryDocument document = LibraryDocument::newLibrary();
        document.setRecords(records);
        backup = std::make_unique<CollectionBackup>(document, CollectionBackup::Covers(), Timestamp(700000000));
    }
};

PhotoLibrary &library()
{
    static PhotoLibrary made;
    return made;
}

// What any program pays for the images: each hashed and copied to one file, synced.
double hashAndCopySeconds(const QList<QByteArray> &photos, const QString &path)
{
    return timed([&] {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0)
            throw std::runtime_error("plain copy failed");
        for (const QByteArray &photo : photos) {
            FileDigester digester;
            digester.add(photo);
            benchmark::DoNotOptimize(digester.result());
            for (qsizetype offset = 0; offset < photo.size(); offset += 1'048'576) {
                const qsizetype count = std::min<qsizetype>(1'048'576, photo.size() - offset);
                if (::write(fd, photo.constData() + offset, size_t(count)) != count)
                    throw std::runtime_error("plain copy failed");
            }
        }
        if (::fsync(fd) != 0)
            throw std::runtime_error("plain copy failed");
        ::close(fd);
    });
}

// Sets this process's peak resident memory back to what it holds now.
void resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void BM_WriteVerifiedArchive(benchmark::State &state)
{
    PhotoLibrary &lib = library();
    const QString archive = lib.dir.filePath(u"collection.sleeveboxbackup"_s);
    const QString copy = lib.dir.filePath(u"plain-copy"_s);
    double write = 0, baseline = 0, peakMiB = 0;
    for (auto _ : state) {
        QFile::remove(archive);
        baseline += hashAndCopySeconds(lib.photos, copy);
        QFile::remove(copy);
        const qint64 before = statusKiB("VmRSS");
        resetPeak();
        std::optional<CollectionBackupFailure> failed;
        const double seconds = timed([&] { failed = CollectionArchiveV2::write(*lib.backup, archive); });
        if (failed)
            throw std::runtime_error(failed->message().toStdString());
        peakMiB = std::max(peakMiB, double(statusKiB("VmHWM") - before) / 1024.0);
        write += seconds;
        state.SetIterationTime(seconds);
    }
    const double iterations = double(state.iterations());
    const double goalMiB = double(photoBytes) / 1'048'576.0 + 256.0;
    state.counters["photos"] = photoCount();
    state.counters["image_MiB"] = double(photoCount()) * double(photoBytes) / 1'048'576.0;
    state.counters["hash_and_copy_s"] = baseline / iterations;
    state.counters["vs_hash_and_copy"] = write / baseline; // at most 2 meets the goal
    state.counters["write_peak_MiB"] = peakMiB;
    state.counters["peak_vs_goal"] = peakMiB / goalMiB; // at most 1 meets the goal
    QFile::remove(archive);
}

} // namespace

BENCHMARK(BM_WriteVerifiedArchive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
