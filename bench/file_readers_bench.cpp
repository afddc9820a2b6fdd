// Every reader of a file that holds JSON, given a dense "[0,0,...]" file of
// the largest size it reads: the v1 and v2 archive manifests, the Discogs import
// preview file, the music and value review job files and the value review
// journal, the scan queue file, the dropped copies' payload, the table column
// layout and the settings file. Each refuses it, and its peak memory above the
// bytes already read stays within 5x the file ("peak_vs_file", goal at most 5).

#include "bench_support.h"

#include "core/backup/collection_archive.h"
#include "core/backup/collection_archive_v2.h"
#include "core/base/settings_store.h"
#include "core/capture/queued_scan.h"
#include "core/capture/scan_queue_checkpoint_store.h"
#include "core/imports/discogs_import_checkpoint.h"
#include "core/imports/discogs_import_checkpoint_store.h"
#include "core/query/record_drag_payload.h"
#include "core/query/table_column_layout.h"
#include "core/reviews/bulk_music_job.h"
#include "core/reviews/bulk_value_job.h"
#include "core/reviews/bulk_value_store.h"
#include "core/reviews/review_journal.h"
#include "core/store/file_digest.h"

#include <QUuid>

#include <functional>

using namespace sleevebox;
using namespace sleevebox::bench;

namespace {

// "[0,0,...,0]" of exactly `size` bytes (size odd and at least 3).
QByteArray denseZeros(qsizetype size)
{
    QByteArray bytes(size, ',');
    for (qsizetype i = 1; i < size; i += 2)
        bytes[i] = '0';
    bytes[0] = '[';
    bytes[size - 1] = ']';
    return bytes;
}

qsizetype oddAtMost(qint64 size)
{
    return qsizetype(size % 2 ? size : size - 1);
}

// The archive around the manifest, with its digest, as the reader meets it on disk.
bool readsAsArchive(const QByteArray &magic, const QByteArray &manifest)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("dense.sleeveboxbackup"));
    QByteArray head = magic;
    for (int shift = 56; shift >= 0; shift -= 8)
        head += char((quint64(manifest.size()) >> shift) & 0xff);
    const auto digest = FileDigest::of(manifest).sha256;
    head += QByteArray(reinterpret_cast<const char *>(digest.data()), 32);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(head) != head.size() || file.write(manifest) != manifest.size())
        throw std::runtime_error("archive write failed");
    file.close();
    return bool(CollectionArchive::read(path));
}

struct Reader {
    const char *name;
    qint64 largest;
    // Reads the bytes; true when they were accepted.
    std::function<bool(const QByteArray &)> read;
};

const std::vector<Reader> &readers()
{
    static const std::vector<Reader> all {
        { "v1 archive manifest", CollectionArchive::maximumManifestBytes,
            [](const QByteArray &manifest) { return readsAsArchive(CollectionArchive::magic(), manifest); } },
        { "v2 archive manifest", CollectionArchiveV2::maximumManifestBytes,
            [](const QByteArray &manifest) { return readsAsArchive(CollectionArchiveV2::magic(), manifest); } },
        { "Discogs import preview", DiscogsImportCheckpointStore::limit,
            [](const QByteArray &bytes) { return bool(DiscogsImportCheckpoint::decoded(bytes)); } },
        { "music review job", BulkMusicJob::byteLimit,
            [](const QByteArray &bytes) { return bool(BulkMusicJob::decoded(bytes)); } },
        { "value review job", BulkValueStore::defaultLimit,
            [](const QByteArray &bytes) { return bool(BulkValueJob::decoded(bytes)); } },
        { "value review journal", BulkValueStore::defaultLimit,
            [](const QByteArray &bytes) { return bool(ReviewJournal::parse(bytes, QUuid::createUuid(), 1)); } },
        { "scan queue", ScanQueueCheckpointStore::limit,
            [](const QByteArray &bytes) { return bool(ScanQueueCheckpoint::fromJson(bytes)); } },
        { "dropped copies", RecordDragPayload::maximumBytes,
            [](const QByteArray &bytes) { return bool(RecordDragPayload::fromJson(bytes)); } },
        { "table column layout", SettingsFile::maximumBytes,
            [](const QByteArray &bytes) { return bool(TableColumnLayout::fromJson(bytes)); } },
        { "settings file", SettingsFile::maximumBytes,
            [](const QByteArray &bytes) {
                QVariantMap values;
                return SettingsFile::read(bytes, values);
            } },
    };
    return all;
}

void BM_DenseFileReaders(benchmark::State &state)
{
    const Reader &reader = readers().at(size_t(state.range(0)));
    const QByteArray bytes = denseZeros(oddAtMost(reader.largest));
    double peakMiB = 0;
    bool accepted = false;
    for (auto _ : state) {
        double seconds = 0;
        peakMiB = std::max(peakMiB, peakMiBOf([&] { seconds = timed([&] { accepted = reader.read(bytes); }); }));
        state.SetIterationTime(seconds);
    }
    const double fileMiB = double(bytes.size()) / 1'048'576.0;
    state.SetLabel(reader.name);
    state.counters["file_MiB"] = fileMiB;
    state.counters["accepted"] = accepted ? 1 : 0; // 0: refused
    state.counters["peak_MiB"] = peakMiB;
    state.counters["peak_vs_file"] = peakMiB / fileMiB; // at most 5
}

} // namespace

BENCHMARK(BM_DenseFileReaders)->DenseRange(0, 9)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
