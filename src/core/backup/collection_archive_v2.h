#pragma once

#include "core/backup/collection_backup.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace sleevebox {

// The binary backup ("sleeveboxbackup"), version 2: a magic line, the
// manifest's length (big-endian) and SHA-256, the manifest JSON (the backup
// with every image replaced by a blob reference, and the sorted blob list),
// then each distinct image once, in digest order.
class CollectionArchiveV2 {
public:
    // "ZQ8-Sleevebox-Archive-2" and a line feed.
    static const QByteArray &magic();

    // Distinct image bytes of one archive. The same on every machine, so an
    // archive that was written is never refused where it must be restored.
    static constexpr qint64 artworkLimit = 2'147'483'648;
    // The manifest: as large as the JSON backup's whole payload may be, so
    // every library a JSON backup holds, images aside, can be archived.
    // Earlier versions read manifests of at most 64 MiB and refuse larger ones
    // as too large; smaller archives are the same.
    static constexpr qint64 maximumManifestBytes = CollectionBackup::maximumPayloadBytes;

    // {"byteCount": n, "sha256": h}: one stored image.
    struct Blob {
        QString sha256;
        qint64 byteCount = 0;

        bool isValid() const;
        void encode(JsonWriter &writer) const;
        static Blob decode(const JsonObjectReader &reader);
        friend bool operator==(const Blob &, const Blob &) = default;
    };

    // The manifest's "blobs" alone, read before anything else of it.
    struct Index {
        QList<Blob> blobs;

        static Index decode(const JsonObjectReader &manifest);
        // At most 100,000 well-formed, distinct entries within the artwork limit.
        Status<CollectionBackupFailure> validate() const;
    };

    // The images of one write or read, shared with the JSON coders' image
    // hooks (which may run on any thread: every field is under the lock).
    class Artwork {
    public:
        explicit Artwork(const QList<Blob> &blobs);

        // The writer's hook: each image becomes its reference, stored once. The
        // first failure lands in *failure (an image or the images together
        // over the limits: archiveBackupTooLarge), and null is written in its place.
        JsonWriter::BinaryWriter encoderHook(std::optional<CollectionBackupFailure> *failure, std::stop_token stop);
        // The reader's hook: a reference the index lists gives a placeholder
        // while metadata only is read, then the blob's bytes.
        std::function<QByteArray(const JsonValueReader &)> decoderHook(std::optional<CollectionBackupFailure> *failure);

        QList<Blob> sortedReferences() const;
        std::optional<QByteArray> bytes(const QString &sha256) const;
        void setBytes(const QString &sha256, const QByteArray &bytes);
        QSet<QString> used() const;
        void setMetadataOnly(bool on);

    private:
        struct Known {
            QByteArray bytes; // held, so its address is never reused while known
            QString sha256;
        };

        mutable QRecursiveMutex m_lock;
        // Images met before, by address: a shared image is digested once.
        QHash<const char *, Known> m_hashes;
        QHash<QString, QByteArray> m_bytes;
        QHash<QString, Blob> m_references;
        QSet<QString> m_used;
        qint64 m_remaining = artworkLimit;
        bool m_metadataOnly = true;
    };

    // Writes a complete archive of the backup beside `destination`, reads it
    // back, and only then renames it over the destination, syncing the folder
    // before success is reported. On any failure the destination is as it was
    // and no replacement folder remains.
    static Status<CollectionBackupFailure> write(
        const CollectionBackup &backup, const QString &destination, std::stop_token stop = {});

    // Checks an archive from end to end; restoring, returns the backup with
    // every image, else nothing. Never writes a file. `known`: records in
    // memory that the archive's equal ones share (LibraryDocument::decode).
    static Result<std::optional<CollectionBackup>, CollectionBackupFailure> process(
        const QString &path, bool restoring, std::stop_token stop = {}, const QList<RecordItem> &known = {});

    // A writer killed at any moment leaves its replacement folder
    // (".sleevebox-backup-XXXXXX" beside the destination); the next write in
    // that folder removes those no live writer holds. Returns how many.
    static int removeStaleReplacementFolders(const QString &folder);

    // Moments of a write at which tests stop the process.
    enum class Stage {
        Created, // temporary file open, nothing written
        Blob, // a blob written (after each)
        Synced, // file complete and synced
        Verified, // read back
        Renamed, // destination replaced, folder not yet synced
    };
    using StageHook = void (*)(Stage stage, const QString &destination);
    static void setStageHook(StageHook hook);
};

} // namespace sleevebox
