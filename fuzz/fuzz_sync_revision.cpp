// A revision file of a sync folder. The input is the revision's JSON, then,
// each after "\0BLOB\0", the library JSON of its backup and its artwork blobs.
// The backup's envelope and digest are made here for the library JSON (and
// compressed, with its length, for layout 3), and "@N@" in the revision stands
// for the hash of blob N, which are its prepared artwork: so the bytes reach
// the backup reader and the artwork map's checks instead of stopping at a
// digest. A revision that decodes writes back to the same revision, and
// validating it (no folder, so no blob is ever read) ends in an answer,
// whatever its layout or claimed expanded length.
#include "backup_fuzz_support.h"
#include "core/sync/library_sync_revision.h"
#include "core/sync/sync_history_compression.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sleevebox;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    static constexpr QByteArrayView separator("\0BLOB\0", 6);
    QList<QByteArray> parts;
    for (qsizetype at = 0;;) {
        const qsizetype next = input.indexOf(separator, at);
        parts.append(input.sliced(at, (next < 0 ? input.size() : next) - at).toByteArray());
        if (next < 0)
            break;
        at = next + separator.size();
    }
    QByteArray json = parts.takeFirst();
    const std::optional<QByteArray> library = parts.isEmpty() ? std::nullopt : std::optional(parts.takeFirst());
    LibrarySyncRevision::BlobTable blobs;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString hash = ArchiveFiles::blobHash(parts.at(i));
        blobs.insert(hash, parts.at(i));
        if (i < 10)
            json.replace(QByteArray("@" + QByteArray::number(i) + "@"), hash.toLatin1());
    }

    auto revision = LibrarySyncRevision::decode(json);
    if (!revision)
        return 0;
    const auto again = LibrarySyncRevision::decode(revision->encoded());
    if (!again || !(*again == *revision))
        std::abort();
    if (library) {
        revision->backup = fuzz::jsonBackupHolding(*library);
        revision->expandedBackupBytes.reset();
        if (revision->version == LibrarySyncRevision::compressedVersion) {
            auto compressed = SyncHistoryCompression::encode(revision->backup);
            if (!compressed)
                std::abort();
            revision->expandedBackupBytes = revision->backup.size();
            revision->backup = std::move(compressed.value());
        }
    }
    if (!blobs.isEmpty())
        revision->preparedArtwork = blobs;
    LibrarySyncRevision::BlobTable cache;
    const auto stored = revision->validateStored(cache);
    // Without a folder or prepared blobs a map can never be checked.
    if (stored && revision->artwork && !revision->preparedArtwork)
        std::abort();
    if (stored) {
        (void)revision->summarizing(stored->document());
        const auto whole = revision->validatedBackup();
        if (!whole && whole.error().message().isEmpty())
            std::abort();
    } else if (stored.error().message().isEmpty()) {
        std::abort();
    }
    (void)revision->hasSameContent(*again);
    return 0;
}
