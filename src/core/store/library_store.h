#pragma once

#include "core/library/library_document.h"
#include "core/store/automatic_snapshots.h"
#include "core/store/file_digest.h"
#include "core/store/library_assets.h"
#include "core/store/library_encoding.h"
#include "core/store/store_error.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace sleevebox {

class AtomicFileStream;
class Clock;
class RecordItem;
class StreamedRecords;

// The library file on disk with the folders beside it: its image blobs
// ("<file>.assets"), automatic snapshots ("Backups", their images in
// "Backups/Artwork") and recovery copies ("Recovery").
//
// Two stores may work on one file without sharing memory or a lock: one prepares
// a save in the background (prepareSave), the other commits it, and the commit
// replaces it only when the file still holds byte for byte what the preparation
// read (checked by reading it in blocks against the digest of those bytes) and
// every image blob still has the identity the preparation verified.
//
// A store is used from one thread at a time. Every write replaces its file
// atomically; every read of a library or snapshot file is bounded.
class LibraryStore {
public:
    // The largest library, snapshot or recovery source read into memory: 512 MiB.
    static constexpr qint64 maximumFileBytes = 536'870'912;
    static const QString snapshotExtension; // "sleeveboxsnapshot"

    // What prepareSave() made: the new bytes, written and synced to a temporary
    // file beside the library (removed when the last copy of this goes), the
    // digest of what the file held (nothing when there was no file) and the
    // identities of the blobs the new bytes refer to.
    struct PreparedSave {
        QString fileURL;
        std::optional<BlockDigest> original;
        std::shared_ptr<AtomicFileStream> written;
        // Why the temporary file could not be made: commit() reports it.
        FileStatus unopened;
        QHash<QString, LibraryAssetStamp> stamps;
        // The document exactly as reading the written file gives it back (tags tidied):
        // what the model must show once the save is committed.
        LibraryDocument document;
    };

    // The library file as seen when a recovery was reviewed: no bytes when there
    // was no file, else the damaged file's bytes.
    struct RecoveryState {
        std::optional<QByteArray> original;
        friend bool operator==(const RecoveryState &, const RecoveryState &) = default;
    };

    // Limit below 1 counts as 1, interval below zero or NaN as 0, days below 0 as 0.
    // Folders not given sit beside the file. Snapshots are timed by `clock` (the
    // system clock when none is given), which must outlive the store.
    // Touches no file.
    explicit LibraryStore(const QString &fileURL, const std::optional<QString> &backupDirectoryURL = std::nullopt,
        int automaticBackupLimit = 10, double automaticBackupInterval = 3600, int dailyBackupDays = 30,
        const std::optional<QString> &assetDirectoryURL = std::nullopt, const Clock *clock = nullptr);
    ~LibraryStore();
    LibraryStore(const LibraryStore &) = delete;
    LibraryStore &operator=(const LibraryStore &) = delete;

    const QString &fileURL() const { return m_fileURL; }
    // Lets this store reuse what `other` has decoded or encoded (and the other
    // way round), so a second store on the same file never decodes it again.
    // What is shared is only which bytes decode to which document, which holds
    // whatever the file holds now; every use still compares the file first.
    void shareDecodedCache(LibraryStore &other);
    // Removes temporary files that an interrupted write of the library file
    // or of a snapshot left behind; only files of the atomic writer's naming.
    void removeStaleTemporaryFiles();
    const QString &backupDirectoryURL() const { return m_snapshots.folder(); }
    LibraryAssets &assets() { return *m_assets; }
    LibraryAssets &backupAssets() { return *m_backupAssets; }

    // --- Loading and saving ---------------------------------------------------

    // The stored library; with no file, a new library (version 19, the starter
    // smart collections).
    StoreResult<LibraryDocument> loadDocument();
    // How many images of the library last decoded have no blob (the assets
    // folder or the image's file is not there): they load as
    // LibraryAssets::missingImage() and the rest of the library opens.
    qsizetype missingImageCount() const { return m_missingImages; }
    StoreResult<QList<RecordItem>> load();
    // Library bytes as a document: the current format, older formats (images as
    // base64 below 13) and the legacy bare list of records.
    StoreResult<LibraryDocument> decodeDocument(const QByteArray &data, const QString &filename);

    StoreStatus save(const LibraryDocument &document, bool forceBackup);
    // Whether the file last read is owner-only, in the current format and
    // byte for byte what save() would write for `document` (validated as a
    // save is); documents with images always need a save.
    StoreResult<bool> holdsEncodingOf(const LibraryDocument &document);
    // What this store's encoder made last (written, or found already in the
    // file), when it holds no image. Safe to ask from any thread.
    std::optional<LibraryEncoding> lastEncoding() const;
    // Replaces the records of the stored library (or of a new one).
    StoreStatus save(const QList<RecordItem> &records);
    // The file must still decode to exactly this document (else recoveryChanged).
    StoreStatus verifyCurrentDocument(const LibraryDocument &document, std::stop_token stop = {});

    // Checks that the file still holds `replacing`, snapshots it when due and
    // writes `document` to a temporary file; the library file is left as it is.
    StoreResult<PreparedSave> prepareSave(
        const LibraryDocument &document, const LibraryDocument &replacing, bool forceBackup, std::stop_token stop = {});
    // Puts a prepared save in place unless the file or a blob changed since it
    // was prepared (recoveryChanged, or the Corrupt file error for a blob).
    StoreStatus commit(const PreparedSave &prepared);

    // The library file's bytes for a document: version 19, validated, images as
    // blob references; a preserve folder receives damaged blobs being rewritten.
    StoreResult<QByteArray> encodedDocument(
        const LibraryDocument &document, const QString &preservingCorruptionIn = QString());
    // The self-contained form (images as base64, version kept), proven to decode.
    StoreResult<QByteArray> portableDocument(const LibraryDocument &document);
    StoreStatus backup(const QString &to, const LibraryDocument &document);
    StoreStatus backup(const QString &to, const QList<RecordItem> &records);

    // --- Snapshots, restore and recovery ----------------------------------------

    // Newest first; an unreadable folder gives none.
    QStringList automaticBackupURLs() const;
    static QDateTime modificationDate(const QString &path);
    // An asset snapshot with its "Artwork" folder beside it, read within the
    // recovery limits (512 MiB of JSON, the device's artwork budget).
    // `known`: records in memory that the snapshot's equal ones share
    // (LibraryDocument::decode); each block of copies gives its bytes back once decoded.
    static StoreResult<LibraryDocument> readSnapshot(
        const QString &path, std::stop_token stop = {}, const QList<RecordItem> &known = {});

    // Installs a snapshot or library file as the library (keeping the phone
    // receipts of both), after snapshotting the current file.
    StoreResult<LibraryDocument> restoreDocument(const QString &from);
    StoreResult<QList<RecordItem>> restore(const QString &from);

    // Nothing when the library is healthy; else what a recovery must find again
    // before it may replace the file.
    StoreResult<std::optional<RecoveryState>> recoveryState();
    // Preserves the open and the restored library (and a damaged file) in a new
    // owner-only "Recovery/<UUID>" folder, then replaces the library file if it
    // still is as reviewed. Returns the recovery folder.
    StoreResult<QString> recover(
        const LibraryDocument &document, const LibraryDocument &preserving, const RecoveryState &expected);

private:
    // Which bytes decode to which document: only their digest is kept, as
    // the bytes of a large library would double the memory it takes.
    struct ValidatedDocument {
        BlockDigest digest;
        std::optional<LibraryDocument> document;
        bool usesAssets = false;
        // Made by this store's encoder rather than read from a file.
        bool encoded = false;
    };

    struct CurrentFile {
        BlockDigest digest;
        LibraryDocument document;
    };
    struct DecodedCache;
    struct EncodingToFile;

    FileResult<QByteArray> readLibraryFile() const;
    StoreResult<LibraryDocument> loadCurrent();
    // decodeDocument() of bytes whose digest `digest()` gives (asked for when
    // needed, at most twice); `consumed` may release parts of them as they are decoded.
    StoreResult<LibraryDocument> decodeDocument(const QByteArray &data, const std::function<BlockDigest()> &digest,
        const QString &filename, const std::function<void(QByteArrayView)> &consumed);
    // The document cached for the bytes `digest` names, if this store last decoded or wrote them.
    std::optional<LibraryDocument> cachedDocument(const std::function<BlockDigest()> &digest);
    // decodeDocument() of bytes already parsed; `streamed` holds records decoded while they were read.
    StoreResult<LibraryDocument> decodeTree(const CodingResult<JsonTree> &tree,
        const std::function<BlockDigest()> &digest, const QString &filename,
        const std::function<void(QByteArrayView)> &consumed, StreamedRecords *streamed = nullptr);
    // A snapshot of the file when one is due; the bytes are read again only
    // then, and must still be the ones the digest names.
    StoreStatus snapshotIfNeeded(const CurrentFile &file, bool force);
    // A snapshot re-encoded with its own copies of the images.
    StoreStatus writeAssetSnapshot(const LibraryDocument &document, const QStringList &existing);
    // What the library file holds now, decoded; nothing when there is no file.
    // Bytes this store (or one sharing its cache) last decoded or wrote (`last`)
    // are only compared with the file in blocks, never read whole or decoded again.
    StoreResult<std::optional<CurrentFile>> readCurrent(const std::optional<ValidatedDocument> &last);
    // What a save must do with the file before it replaces it: refuse a
    // library it may not replace (`replacing`, when given, must be the file's)
    // and take the snapshot due, forced when `forced` says so of the file.
    struct ReadBeforeSave {
        const LibraryDocument *replacing = nullptr;
        std::function<bool(const CurrentFile &)> forced;
    };
    // readCurrent() and what `before` asks. A snapshot due of the library last
    // cached is copied from the file while its digest is checked: one read.
    StoreResult<std::optional<CurrentFile>> readBeforeSave(
        const std::optional<ValidatedDocument> &last, const ReadBeforeSave &before);
    // readBeforeSave(), and `encode` beside it on another thread when that
    // costs nothing but time: the file needs only comparing (nothing is decoded
    // or remembered) and `document` holds no image (no blob is written). Else
    // `encode` is not called: it is left for the caller.
    StoreResult<std::optional<CurrentFile>> readCurrentEncoding(
        const LibraryDocument &document, const ReadBeforeSave &before, const std::function<void()> &encode);
    bool snapshotDue(bool force) const;
    // encodedDocument()'s checks and what it remembers, the bytes going to
    // `encode` (given the hook that stores images) which hands back their digest.
    using Encoder = std::function<std::optional<CodingError>(
        const LibraryDocument &current, const JsonWriter::BinaryWriter &hook, BlockDigest &digest)>;
    StoreResult<BlockDigest> encodeDocumentWith(
        const LibraryDocument &document, const QString &preservingCorruptionIn, const Encoder &encode);
    // An Encoder that digests the encoded pieces as it hands them to `sink`.
    static Encoder digestingTo(std::function<void(QByteArrayView)> sink);
    std::optional<ValidatedDocument> cached() const;
    void remember(ValidatedDocument validated);

    QString m_fileURL;
    std::unique_ptr<LibraryAssets> m_assets;
    std::unique_ptr<LibraryAssets> m_backupAssets;
    AutomaticSnapshots m_snapshots;
    std::shared_ptr<DecodedCache> m_cache;
    // Whether the file last read holds images as blobs (snapshots then copy them).
    bool m_currentUsesAssets = false;
    qsizetype m_missingImages = 0;
};

} // namespace sleevebox
