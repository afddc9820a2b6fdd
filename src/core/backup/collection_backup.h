#pragma once

#include "core/base/result.h"
#include "core/library/library_document.h"
#include "core/library/library_sync_error.h"
#include "core/library/library_validation_error.h"
#include "core/store/collection_backup_error.h"
#include "core/store/file_error.h"
#include "core/values/coding_error.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <variant>

namespace sleevebox {

// Why a backup could not be made, written or read: a backup rule, the library's
// own validation, JSON that cannot be written or read, the file system (also
// cancellation), or the artwork map's verdict on its blobs.
class CollectionBackupFailure {
public:
    CollectionBackupFailure(CollectionBackupError error) : m_reason(error) { }
    CollectionBackupFailure(CollectionBackupError::Kind kind) : m_reason(CollectionBackupError(kind)) { }
    CollectionBackupFailure(LibraryValidationError error) : m_reason(std::move(error)) { }
    CollectionBackupFailure(CodingError error) : m_reason(std::move(error)) { }
    CollectionBackupFailure(FileError error) : m_reason(std::move(error)) { }
    CollectionBackupFailure(LibrarySyncError error) : m_reason(error) { }

    template <class T> const T *as() const { return std::get_if<T>(&m_reason); }
    // The sentence the user reads.
    QString message() const;

    bool isBackupError(CollectionBackupError::Kind kind) const
    {
        const auto *error = as<CollectionBackupError>();
        return error && error->kind() == kind;
    }

private:
    std::variant<CollectionBackupError, LibraryValidationError, CodingError, FileError, LibrarySyncError> m_reason;
};

// A complete backup of the collection: the whole library, when it was taken
// and the cached cover images by the address they came from. So far only the
// JSON kind is written; the photo changes use it to refuse a library that
// could no longer be backed up.
class CollectionBackup {
public:
    using Covers = QMap<QString, QByteArray>;

    static constexpr qint64 minimumFormatVersion = 1;
    static constexpr qint64 maximumFormatVersion = 19;
    static constexpr qsizetype maximumCachedCovers = 100'000;
    static constexpr qsizetype maximumCoverBytes = 20'971'520;
    // The largest recovery payload written: 256 MiB.
    static constexpr qsizetype maximumPayloadBytes = 268'435'456;

    CollectionBackup(LibraryDocument document, Covers cachedCovers, Timestamp createdAt);

    // The three members of the backup's JSON form, all required when read.
    // Reading does not validate: every reader calls validate() afterwards.
    void encode(JsonWriter &writer) const;
    static CollectionBackup decode(const JsonObjectReader &reader);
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
    // when it is larger than `limit`.
    Result<QByteArray, CollectionBackupFailure> payload(qsizetype limit = maximumPayloadBytes) const;
    // The whole content of a JSON backup file: the envelope around the
    // payload's base64 text and its SHA-256.
    Result<QByteArray, CollectionBackupFailure> encodedJson(qsizetype limit = maximumPayloadBytes) const;

    // Equal documents, the identical date and byte-identical covers.
    friend bool operator==(const CollectionBackup &a, const CollectionBackup &b)
    {
        return a.m_createdAt.secondsSinceReferenceDate() == b.m_createdAt.secondsSinceReferenceDate()
            && a.m_cachedCovers == b.m_cachedCovers && a.m_document == b.m_document;
    }

private:
    LibraryDocument m_document;
    Covers m_cachedCovers;
    Timestamp m_createdAt;
};

} // namespace sleevebox
