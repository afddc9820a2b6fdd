// The version 2 collection archive of a realistic library with large photos:
// written and verified, beside what any program pays for the same image bytes
// in the same run (hashed with FileDigester and copied to a synced file), and
// the writer's peak memory beside the largest blob plus 256 MiB.
// The text kinds (JSON, Markdown, CSV) of a realistic library of 20,000 copies:
// written beside the library's own encode and write of the same document, read
// and validated beside reading the library file, and their peak memory beside
// the payload.
//
// SLEEVEBOX_BENCH_PHOTOS sets the photo count (default 200) where the disk or
// the time cannot hold 2 GiB twice.

#include "bench_support.h"

#include "core/backup/collection_archive_v2.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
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
            records[i * (copies / photoCount())].setPhotos({ RecordPhoto(
                numberedUuid(9, i), RecordPhotoCategory::front, u"Front"_s, Timestamp(700000000), bytes) });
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
    state.counters["vs_hash_and_copy"] = write / baseline;
    state.counters["vs_goal"] = write / baseline / 2.0;
    state.counters["write_peak_MiB"] = peakMiB;
    state.counters["peak_vs_goal"] = peakMiB / goalMiB; // at most 1 meets the goal
    QFile::remove(archive);
}

void BM_TextBackups(benchmark::State &state)
{
    const auto format = CollectionBackupFormat(state.range(0));
    const CollectionBackup backup(realisticLibrary(copies), {}, Timestamp(700000000));
    const qsizetype payloadBytes = backup.payload()->size();
    QTemporaryDir dir;
    const QString library = dir.filePath(u"collection.json"_s);
    const QString path = dir.filePath(u"backup."_s + fileExtension(format));
    double write = 0, libraryWrite = 0, read = 0, libraryRead = 0, peakMiB = 0;
    for (auto _ : state) {
        libraryWrite += timed([&] {
            const auto bytes = backup.document().encoded();
            if (!bytes || AtomicFile::write(library, *bytes))
                throw std::runtime_error("library write failed");
        });
        double seconds = 0;
        peakMiB = std::max(peakMiB, peakMiBOf([&] {
            seconds = timed([&] {
                if (auto failed = backup.write(path, format))
                    throw std::runtime_error(failed->message().toStdString());
            });
        }));
        write += seconds;
        state.SetIterationTime(seconds);
        libraryRead += timed([&] {
            const auto bytes = BoundedFile::read(library, CollectionBackup::maximumBytes);
            if (!bytes || !LibraryDocument::decoded(*bytes))
                throw std::runtime_error("library read failed");
        });
        peakMiB = std::max(peakMiB, peakMiBOf([&] {
            read += timed([&] {
                const auto again = CollectionBackup::read(path);
                if (!again)
                    throw std::runtime_error(again.error().message().toStdString());
            });
        }));
    }
    state.SetLabel(label(format).toStdString());
    // Goals: writing at most 2x the library's own encode and write (3x for
    // CSV), reading at most 2x, peak memory at most 4x the payload.
    const double payloadMiB = double(payloadBytes) / 1'048'576.0;
    state.counters["write_vs_library"] = write / libraryWrite;
    state.counters["write_vs_goal"] = write / libraryWrite / (format == CollectionBackupFormat::csv ? 3.0 : 2.0);
    state.counters["read_vs_library"] = read / libraryRead;
    state.counters["read_vs_goal"] = read / libraryRead / 2.0;
    state.counters["payload_MiB"] = payloadMiB;
    state.counters["peak_MiB"] = peakMiB;
    state.counters["peak_vs_payload"] = peakMiB / payloadMiB;
    state.counters["peak_vs_goal"] = peakMiB / payloadMiB / 4.0;
}

// One 1 MiB photo shared by every copy: the library and an archive store it
// once, each text kind once per copy. Within the payload limit a text backup
// peaks at most 3x its payload; past it (1,000 copies) it is refused with the
// limit's text before the payload is built, at a small part of the payload.
void BM_SharedPhotoTextBackups(benchmark::State &state)
{
    const auto format = CollectionBackupFormat(state.range(0));
    const int sharing = int(state.range(1));
    const QByteArray photo(1'048'576, 'p');
    QList<RecordItem> records = realisticRecords(sharing);
    for (int i = 0; i < sharing; ++i)
        records[i].setPhotos(
            { RecordPhoto(numberedUuid(9, i), RecordPhotoCategory::front, QString(), Timestamp(700000000), photo) });
    LibraryDocument document = LibraryDocument::newLibrary();
    document.setRecords(records);
    const CollectionBackup backup(document, {}, Timestamp(700000000));
    const qsizetype payloadBytes = *backup.measuredPayload();
    double peakMiB = 0;
    bool refused = false;
    for (auto _ : state) {
        double seconds = 0;
        peakMiB = std::max(peakMiB, peakMiBOf([&] {
            seconds = timed([&] {
                const auto encoded = backup.encoded(format);
                // Past the payload limit the refusal names that limit.
                if (!encoded && !encoded.error().isBackupError(CollectionBackupError::Kind::TooLarge)
                    && !encoded.error().isBackupError(CollectionBackupError::Kind::PayloadTooLarge))
                    throw std::runtime_error(encoded.error().message().toStdString());
                refused = !encoded;
            });
        }));
        state.SetIterationTime(seconds);
    }
    state.SetLabel(label(format).toStdString());
    state.counters["payload_MiB"] = double(payloadBytes) / 1'048'576.0;
    state.counters["refused"] = refused ? 1 : 0; // 1 exactly when the payload is over 256 MiB
    state.counters["peak_MiB"] = peakMiB;
    state.counters["peak_vs_payload"] = peakMiB / (double(payloadBytes) / 1'048'576.0); // at most 3
}

} // namespace

BENCHMARK(BM_SharedPhotoTextBackups)
    ->ArgsProduct({ { int(CollectionBackupFormat::json), int(CollectionBackupFormat::markdown),
                        int(CollectionBackupFormat::csv) },
        { 100, 1000 } })
    ->ArgNames({ "kind", "copies" })
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_TextBackups)
    ->Arg(int(CollectionBackupFormat::json))
    ->Arg(int(CollectionBackupFormat::markdown))
    ->Arg(int(CollectionBackupFormat::csv))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);
BENCHMARK(BM_WriteVerifiedArchive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);

int main(int argc, char **argv)
{
    return sleevebox::bench::runBenchmarks(argc, argv);
}
