#pragma once

#include "core/backup/collection_backup_format.h"
#include "core/backup/library_copy_images.h"
#include "core/base/clock.h"
#include "core/base/result.h"
#include "core/library/csv_reader.h"
#include "core/library/library_store_error.h"
#include "core/library/phone_library_error.h"
#include "core/library/library_document.h"
#include "core/library/library_sync_error.h"
#include "core/library/library_validation_error.h"
#include "core/store/collection_backup_error.h"
#include "core/store/file_error.h"
#include "core/store/library_encoding.h"
#include "core/values/coding_error.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QUuid>

#include <stop_token>
#include <variant>

namespace sleevebox {

class StreamedRecords;

// Why a backup could not be made, written or read: a backup rule, the library's
// own validation, JSON that cannot be written or read, the file system (also
// cancellation), the artwork map's verdict on its blobs, a library file's own
// error (snapshots), CSV text that cannot be read, a copy that cannot be
// restored, or images a library copy refers to that are not beside it.
class CollectionBackupFailure {
public:
    CollectionBackupFailure(CollectionBackupError error)
        : m_reason(error)
    { }
    CollectionBackupFailure(CollectionBackupError::Kind kind)
        : m_reason(CollectionBackupError(kind))
    { }
    CollectionBackupFailure(LibraryValidationError error)
        : m_reason(std::move(error))
    { }
    CollectionBackupFailure(CodingError error)
        : m_reason(std::move(error))
    { }
    CollectionBackupFailure(FileError error)
        : m_reason(std::move(error))
    { }
    CollectionBackupFailure(LibrarySyncError error)
        : m_reason(error)
    { }
    CollectionBackupFailure(LibraryStoreError error)
        : m_reason(std::move(error))
    { }
    CollectionBackupFailure(CsvReadError error)
        : m_reason(std::move(error))
    { }
    CollectionBackupFailure(PhoneLibraryError error)
        : m_reason(error)
    { }
    CollectionBackupFailure(MissingImagesError error)
        : m_reason(std::move(error))
    { }

    template <class T> const T *as() const { return std::get_if<T>(&m_reason); }
    // The sentence the user reads.
    QString message() const;

    bool isBackupError(CollectionBackupError::Kind kind) const
    {
        const auto *error = as<CollectionBackupError>();
        return error && error->kind() == kind;
    }

private:
    std::variant<CollectionBackupError, LibraryValidationError, CodingError, FileError, LibrarySyncError,
        LibraryStoreError, CsvReadError, PhoneLibraryError, MissingImagesError>
        m_reason;
};

// A complete backup of the collection: the whole library, when it was taken
// and the cached cover images by the address they came from; written and read
// as an archive, a JSON envelope, Markdown with a recovery block or CSV with
// recovery rows. The photo changes use it to refuse a library that could no
// longer be backed up.
class CollectionBackup {
public:
    using Covers = QMap<QString, QByteArray>;

    static constexpr qint64 minimumFormatVersion = 1;
    static constexpr qint64 maximumFormatVersion = 19;
    static constexpr qsizetype maximumCachedCovers = 100'000;
    static constexpr qsizetype maximumCoverBytes = 20'971'520;
    // The largest recovery payload written: 256 MiB.
    static constexpr qsizetype maximumPayloadBytes = 268'435'456;
    // The largest backup file read into memory, and the largest text kind written.
    static constexpr qsizetype maximumBytes = CollectionBackupError::maximumBytes;

    CollectionBackup(LibraryDocument document, Covers cachedCovers, Timestamp createdAt);

    // The three members of the backup's JSON form, all required when read.
    // Reading does not validate: every reader calls validate() afterwards.
    void encode(JsonWriter &writer) const;
    // The bytes a sorted writer's encode() gives, handed to `sink` piece by
    // piece as they are made (LibraryDocument::encodeInPieces), so a large
    // backup need never be held whole. Stops at the first value that cannot
    // be written, after which the pieces handed over are no backup.
    std::optional<CodingError> encodeInPieces(const std::function<void(QByteArrayView piece)> &sink,
        const JsonWriter::BinaryWriter &writeBinary = {}) const;
    static CollectionBackup decode(const JsonObjectReader &reader);
    // decode() whose document shares the records equal to `known` (LibraryDocument::decode).
    static CollectionBackup decode(const JsonObjectReader &reader, const QList<RecordItem> &known);
    // The same, taking the records `streamed` decoded while the JSON was read.
    static CollectionBackup decode(
        const JsonObjectReader &reader, const QList<RecordItem> &known, StreamedRecords *streamed);
    // Whether the document's "formatVersion" lies outside 1...19, read before
    // decode(), whose document reader refuses such versions as corrupt data.
    static bool hasUnsupportedVersion(const JsonObjectReader &reader);

    const LibraryDocument &document() const { return m_document; }
    const Covers &cachedCovers() const { return m_cachedCovers; }
    Timestamp createdAt() const { return m_createdAt; }

    // The first broken rule: the format version, the library's validation,
    // whether it encodes (images counted, never copied), then the covers.
    std::optional<CollectionBackupFailure> validate() const;

    // The backup's own JSON: compact, keys sorted, bytes as base64; refused
    // with tooLarge when larger than `limit`, before any of it is built when
    // its images alone are.
    Result<QByteArray, CollectionBackupFailure> payload(qsizetype limit = maximumPayloadBytes) const;
    // payload(limit) handed to `sink` piece by piece as it is made, never
    // whole: refused as payload() refuses, though pieces may have been handed
    // over by then, none past the limit.
    std::optional<CollectionBackupFailure> payloadInPieces(
        const std::function<void(QByteArrayView piece)> &sink, qsizetype limit = maximumPayloadBytes) const;
    // What payload(limit) would refuse, found without building it: the
    // document is written with its images as their known lengths.
    std::optional<CollectionBackupFailure> checkPayloadSize(qsizetype limit = maximumPayloadBytes) const;
    // The exact byte count of payload() without a limit, images measured in
    // place (each shared byte array once); fails where encoding would.
    Result<qsizetype, CollectionBackupFailure> measuredPayload() const;
    // The whole content of a JSON backup file: the envelope around the
    // payload's base64 text and its SHA-256.
    Result<QByteArray, CollectionBackupFailure> encodedJson(qsizetype limit = maximumPayloadBytes) const;

    // The owned copies, then each wanted entry's release, then each sale's copy.
    QList<RecordItem> allRecords() const;
    // Copies of allRecords() without a custom cover whose cover address has no cached image.
    qsizetype unavailableCoverCount() const;

    // The bytes of a backup file of the kind (the archive kind in memory). The
    // text kinds are refused with tooLarge when the file would be larger than
    // the reading limit, so every file written can be read again.
    Result<QByteArray, CollectionBackupFailure> encoded(CollectionBackupFormat format, std::stop_token stop = {}) const;
    // The archive kind through the archive writer; the text kinds written
    // atomically, readable by the owner only (they hold notes and prices).
    Status<CollectionBackupFailure> write(
        const QString &path, CollectionBackupFormat format, std::stop_token stop = {}) const;

    // A backup file by its lower-case extension: archives streamed, snapshots
    // through the store, anything else read as a plain file of at most
    // maximumBytes (a pipe, device or folder is refused, a file growing past
    // the limit while read too) and decoded. A text kind in the writer's form
    // is checked piece by piece as it is read, never held whole beside its
    // payload; any other form is read whole. Snapshots, plain library JSON
    // and bare record lists are dated `clock`'s now.
    // A copy of the library file (plain library JSON) has its images resolved
    // from the assets folder beside it ("<file>.assets"); images not found
    // there fail with a MissingImagesError naming them all, or are left out.
    enum class MissingImages { refuse, leaveOut };
    // A JSON file's or an archive's records equal to the ones of their ids in
    // `known` are those (see LibraryDocument::decode), which only saves memory.
    // A JSON file holding exactly the bytes of `written` reads as its
    // document, checked as any other but not decoded again.
    static Result<CollectionBackup, CollectionBackupFailure> read(const QString &path,
        const Clock &clock = SystemClock::instance(), std::stop_token stop = {},
        MissingImages missing = MissingImages::refuse, const QList<RecordItem> &known = {},
        const std::optional<LibraryEncoding> &written = std::nullopt);
    // How far a text backup is read ahead of its checking, which gives each
    // piece back once checked (0: the usual 4 MiB). Tests make it small, so
    // every part of a file lies on the edge of a piece in some read.
    static void setPieceWindow(qsizetype bytes);
    // A file's bytes by its format text ("json", "md", "markdown", "csv",
    // "sleeveboxbackup", "archive"; case-sensitive); validated.
    static Result<CollectionBackup, CollectionBackupFailure> decode(
        QByteArray bytes, QStringView format, const Clock &clock = SystemClock::instance());
    // The recovery payload: strict base64 text whose SHA-256 is the lower-case
    // digest text, holding the backup's JSON; validated.
    static Result<CollectionBackup, CollectionBackupFailure> openRecoveryPayload(
        QByteArrayView digestText, QByteArrayView payloadText);

    // `into` with the backup's owned copies of `ids` appended in the backup's
    // order; refused whole (staleEdit) for an empty request, an id that is not
    // an owned copy of the backup, or one already among `into`'s copies or sales.
    Result<LibraryDocument, CollectionBackupFailure> restoringCopies(
        const QSet<QUuid> &ids, const LibraryDocument &into) const;

    // Equal documents, the identical date and byte-identical covers.
    friend bool operator==(const CollectionBackup &a, const CollectionBackup &b)
    {
        return a.m_createdAt.secondsSinceReferenceDate() == b.m_createdAt.secondsSinceReferenceDate()
            && a.m_cachedCovers == b.m_cachedCovers && a.m_document == b.m_document;
    }

private:
    // validate(), optionally without the encodability probe, for callers that
    // encode the document right afterwards and check that encoding.
    std::optional<CollectionBackupFailure> validate(bool probeEncoding) const;
    // Validated and measured; tooLarge above `limit`.
    Result<qsizetype, CollectionBackupFailure> fittingPayloadSize(qsizetype limit) const;
    // What the images take in the payload as base64 text, found in place.
    qsizetype imageTextBytes() const;
    // The members before "document", in the file's order.
    void encodeBeforeDocument(JsonWriter &writer) const;

    LibraryDocument m_document;
    Covers m_cachedCovers;
    Timestamp m_createdAt;
};

} // namespace sleevebox
