// An archive marker and a history archive as a sync folder holds them, split
// at the first line feed: the marker's JSON, then the archive's bytes. A marker
// that decodes writes back the same; an archive that decodes writes back to
// bytes that decode to the same revisions; a valid marker proves only the
// archive whose digest it names.
#include "core/sync/sync_history_archive.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = bytes.indexOf('\n');
    const QByteArray markerBytes = split < 0 ? bytes : bytes.left(split);
    const QByteArray archive = split < 0 ? QByteArray() : bytes.mid(split + 1);

    if (const auto marker = SyncArchiveMarker::decode(markerBytes)) {
        const auto again = SyncArchiveMarker::decode(marker->encoded());
        if (!again || !(*again == *marker))
            std::abort();
        if (!marker->validate()) {
            const SyncArchiveMarker derived = SyncArchiveMarker::describing(marker->revisions, archive);
            if (derived.validate() && !archive.isEmpty())
                std::abort();
        }
    }
    if (const auto revisions = SyncHistoryArchive::decode(archive)) {
        const auto again = SyncHistoryArchive::decode(SyncHistoryArchive::encode(*revisions));
        if (!again || *again != *revisions)
            std::abort();
        LibrarySyncRevision::BlobTable cache;
        for (const LibrarySyncRevision &revision : *revisions)
            (void)revision.validateStored(cache);
    }
    return 0;
}
