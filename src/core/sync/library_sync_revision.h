#pragma once

#include "core/backup/collection_backup.h"
#include "core/backup/library_sync_artwork.h"
#include "core/base/result.h"
#include "core/library/library_document.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

// One immutable published state of the whole library in a sync folder: who
// made it and when, the revisions it succeeds and the complete backup (JSON
// kind). Layout 1 keeps pictures inside the backup, layout 2 moves them into
// content-addressed blobs, layout 3 is an archived copy with the backup
// compressed.
//
// artwork, artworkFolder, preparedArtwork and expandedBackupBytes belong to the
// sync engine; artworkFolder, preparedArtwork and summary are never stored.
struct LibrarySyncRevision {
    using BlobTable = LibrarySyncArtwork::BlobTable;

    static constexpr qint64 preparedVersion = 2;
    static constexpr qint64 compressedVersion = 3;
    static constexpr qsizetype maximumParents = 100;
    static constexpr qsizetype maximumDeviceCharacters = 120;
    static constexpr qint64 maximumExpandedBackupBytes = 536'870'912;

    qint64 version = preparedVersion;
    QUuid id;
    QList<QUuid> parents; // ascending by upper-case text
    QString device;
    Timestamp createdAt;
    QByteArray backup;
    std::optional<LibrarySyncArtwork> artwork;
    std::optional<QString> artworkFolder;
    std::optional<BlobTable> preparedArtwork;
    std::optional<qint64> expandedBackupBytes;
    std::optional<QString> summary;

    // A new layout-2 revision with its pictures moved into prepared blobs.
    static Result<LibrarySyncRevision, CollectionBackupFailure> preparing(const QUuid &id, const QList<QUuid> &parents,
        const QString &device, const CollectionBackup &backup, Timestamp createdAt);
    // A layout-1 revision (pictures inside the backup); only readers of old
    // folders and tests still meet these.
    static Result<LibrarySyncRevision, CollectionBackupFailure> legacy(const QUuid &id, const QList<QUuid> &parents,
        const QString &device, const CollectionBackup &backup, Timestamp createdAt);

    // Every rule of the record; the decoded backup still without its pictures.
    // Blobs read from the artwork folder are added to `cache`.
    Result<CollectionBackup, CollectionBackupFailure> validateStored(BlobTable &cache) const;
    // What validateStored() checks of the record alone (its fields, its backup
    // expanded within `budget` and decoded), and then of its artwork map
    // against the blobs of the folder or the prepared ones.
    Result<CollectionBackup, CollectionBackupFailure> decodedBackup(qint64 budget = maximumExpandedBackupBytes) const;
    Status<CollectionBackupFailure> checkArtwork(const CollectionBackup &decoded, BlobTable &cache) const;
    // The complete backup, pictures restored.
    Result<CollectionBackup, CollectionBackupFailure> validatedBackup() const;
    // The uncompressed backup bytes; a compressed one is expanded within `budget`.
    Result<QByteArray, CollectionBackupFailure> expandedBackup(qint64 budget = maximumExpandedBackupBytes) const;

    // "<n> owned; <n> wanted; <n> sales; <n> loans".
    LibrarySyncRevision summarizing(const LibraryDocument &document) const;

    struct Storage;
    // What is published: layout 2 and the blobs to write beside it.
    Result<Storage, CollectionBackupFailure> storageRevision() const;

    // The same history entry whatever the layout: stored identity fields,
    // artwork map and expanded backup bytes.
    Result<bool, CollectionBackupFailure> hasSameContent(const LibrarySyncRevision &other) const;

    // The stored keys, sorted; the revision file's bytes.
    void encode(JsonWriter &writer) const;
    QByteArray encoded() const;
    // Types and required keys only, unknown keys ignored; validateStored()
    // checks the rules.
    static Result<LibrarySyncRevision, CollectionBackupFailure> decode(const JsonValueReader &value);
    static Result<LibrarySyncRevision, CollectionBackupFailure> decode(const QByteArray &bytes);

    friend bool operator==(const LibrarySyncRevision &, const LibrarySyncRevision &) = default;
};

struct LibrarySyncRevision::Storage {
    LibrarySyncRevision revision;
    BlobTable blobs;
};

// Parents and heads order: ascending by canonical upper-case text.
bool syncIdLess(const QUuid &a, const QUuid &b);
void sortSyncIds(QList<QUuid> &ids);

} // namespace sleevebox
