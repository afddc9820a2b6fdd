#pragma once

#include "core/backup/collection_backup.h"
#include "core/backup/library_sync_artwork.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <stop_token>

namespace sleevebox {

// The ways into archive files of either version, and the reader of version 1
// (read, never written): the same framing as version 2, with the stripped
// backup, its artwork map and a blob list in the manifest.
class CollectionArchive {
public:
    // "ZQ8-Sleevebox-Archive-1" and a line feed.
    static const QByteArray &magic();

    static constexpr qint64 maximumFileBytes = 2'147'483'648;
    static constexpr qint64 maximumManifestBytes = 67'108'864;
    static constexpr qint64 maximumArtworkBytes = 1'073'741'824;

    struct Blob {
        QString hash;
        qint64 byteCount = 0;
        static Blob decode(const JsonObjectReader &reader);
    };

    struct Manifest {
        LibrarySyncArtwork artwork;
        CollectionBackup backup;
        QList<Blob> blobs;

        // Format version, blob count, distinct and referenced hashes, their
        // form, then the byte budget.
        Status<CollectionBackupFailure> validate() const;
    };

    // Reads an archive file of either version (told apart by the first 24
    // bytes) and returns the backup with every image. `known`: records in
    // memory that a version-2 archive's equal ones share.
    static Result<CollectionBackup, CollectionBackupFailure> read(
        const QString &path, std::stop_token stop = {}, const QList<RecordItem> &known = {});
    // read() of archive bytes in memory: at most the 512 MiB backup limit.
    static Result<CollectionBackup, CollectionBackupFailure> decode(const QByteArray &bytes, std::stop_token stop = {});
    // A version-2 archive of the backup in memory; larger than 512 MiB it
    // must be written as a file.
    static Result<QByteArray, CollectionBackupFailure> encoded(
        const CollectionBackup &backup, std::stop_token stop = {});

    // The version-1 reader: restoring, the backup; else nothing.
    static Result<std::optional<CollectionBackup>, CollectionBackupFailure> process(
        const QString &path, bool restoring, std::stop_token stop = {});
};

} // namespace sleevebox
