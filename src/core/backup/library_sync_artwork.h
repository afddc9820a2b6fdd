#pragma once

#include "core/backup/collection_backup.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace sleevebox {

// How a complete backup splits into an image-free backup plus content-addressed
// blobs, and goes back together: which blob is each cached cover, each owned,
// wanted and sold item's cover, and each item's photos. Shared by folder sync
// and by version-1 archives, so both must agree on it byte for byte.
class LibrarySyncArtwork {
public:
    // Blob hash to blob bytes; callers keep one across calls so no blob is read twice.
    using BlobTable = QHash<QString, QByteArray>;

    struct Extracted;

    static constexpr qint64 maximumBlobBytes = 268'435'456;
    static constexpr qint64 maximumCoverBlobBytes = 20'971'520;
    static constexpr qint64 maximumPhotoBlobBytes = 25'165'824;

    QMap<QString, QString> cached;
    QMap<QUuid, QString> owned;
    QMap<QUuid, QString> wanted;
    QMap<QUuid, QString> sold;
    std::optional<QMap<QString, QStringList>> photos;

    // Takes every image out of the backup.
    static Result<Extracted, CollectionBackupFailure> extract(const CollectionBackup &backup);

    // Every hash named: cached, owned, wanted, sold, then each photo list; repeats kept.
    QStringList referencedHashes() const;

    // The map fits the stripped backup and every blob it names is at hand:
    // in the table, or read from `folder` into it.
    Status<CollectionBackupFailure> validate(
        const CollectionBackup &stripped, const std::optional<QString> &folder, BlobTable &cache) const;
    Status<CollectionBackupFailure> validateBlobs(const std::optional<QString> &folder, BlobTable &cache) const;
    // The complete backup the stripped one and its blobs stand for.
    Result<CollectionBackup, CollectionBackupFailure> restore(
        const CollectionBackup &stripped, const std::optional<QString> &folder, BlobTable &cache) const;

    // The checked bytes of "<hash>.sleeveboxart" in `folder`: `waiting` while
    // the folder or file is missing, `invalid` for a malformed hash (before any
    // path is built), a link, anything but a plain file, more than 256 MiB or
    // bytes of another digest.
    static Result<QByteArray, CollectionBackupFailure> read(const QString &hash, const QString &folder);
    static QString digest(QByteArrayView bytes);

    // "cached", "owned", "wanted", "sold" always ([id, hash, ...] by id text),
    // "photos" when present.
    void encode(JsonWriter &writer) const;
    // JSON faults are the coding error; an odd pair list or an id twice is `invalid`.
    static Result<LibrarySyncArtwork, CollectionBackupFailure> decode(const JsonValueReader &value);

    friend bool operator==(const LibrarySyncArtwork &, const LibrarySyncArtwork &) = default;
};

struct LibrarySyncArtwork::Extracted {
    CollectionBackup backup;
    LibrarySyncArtwork references;
    BlobTable blobs;
};

} // namespace sleevebox
