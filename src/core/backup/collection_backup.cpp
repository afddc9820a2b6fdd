#include "core/backup/collection_backup.h"

#include "core/values/json_writer.h"

#include <QUrl>

using namespace Qt::StringLiterals;

namespace sleevebox {

QString CollectionBackupFailure::message() const
{
    if (const auto *backup = as<CollectionBackupError>())
        return backup->message();
    if (const auto *validation = as<LibraryValidationError>())
        return validation->message();
    if (const auto *file = as<FileError>())
        return file->message();
    if (const auto *sync = as<LibrarySyncError>())
        return errorMessage(*sync);
    if (const auto *store = as<LibraryStoreError>())
        return store->message();
    if (const auto *csv = as<CsvReadError>())
        return csv->message();
    if (const auto *phone = as<PhoneLibraryError>())
        return errorMessage(*phone);
    if (const auto *images = as<MissingImagesError>())
        return images->message();
    const CodingError &coding = std::get<CodingError>(m_reason);
    return coding.underlyingDescription().isEmpty() ? coding.debugDescription() : coding.underlyingDescription();
}

CollectionBackup::CollectionBackup(LibraryDocument document, Covers cachedCovers, Timestamp createdAt)
    : m_document(std::move(document))
    , m_cachedCovers(std::move(cachedCovers))
    , m_createdAt(createdAt)
{ }

void CollectionBackup::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.key("cachedCovers");
    writer.beginObject();
    for (auto it = m_cachedCovers.cbegin(); it != m_cachedCovers.cend(); ++it) {
        writer.key(it.key());
        writer.writeBinary(it.value());
    }
    writer.endObject();
    writer.field("createdAt", m_createdAt);
    writer.key("document");
    m_document.encode(writer);
    writer.endObject();
}

CollectionBackup CollectionBackup::decode(const JsonObjectReader &reader)
{
    return CollectionBackup(LibraryDocument::decode(reader.object("document")), reader.required<Covers>("cachedCovers"),
        reader.required<Timestamp>("createdAt"));
}

bool CollectionBackup::hasUnsupportedVersion(const JsonObjectReader &reader)
{
    const qint64 version = reader.object("document").required<qint64>("formatVersion");
    return version < minimumFormatVersion || version > maximumFormatVersion;
}

std::optional<CollectionBackupFailure> CollectionBackup::validate() const
{
    return validate(true);
}

std::optional<CollectionBackupFailure> CollectionBackup::validate(bool probeEncoding) const
{
    const qint64 version = m_document.formatVersion();
    if (version < minimumFormatVersion || version > maximumFormatVersion)
        return CollectionBackupError(CollectionBackupError::Kind::Unsupported);
    if (auto invalid = m_document.validate())
        return *invalid;
    if (probeEncoding) {
        // Images are written as their byte counts, so the probe copies none of them.
        auto probe = m_document.encoded(
            [](JsonWriter &writer, const QByteArray &bytes) { writer.writeInteger(bytes.size()); });
        if (!probe)
            return probe.error();
    }
    if (m_cachedCovers.size() > maximumCachedCovers)
        return CollectionBackupError(CollectionBackupError::Kind::Invalid);
    for (auto it = m_cachedCovers.cbegin(); it != m_cachedCovers.cend(); ++it) {
        const QUrl url(it.key(), QUrl::StrictMode);
        if (!url.isValid() || url.scheme() != u"https"_s || url.host().isEmpty()
            || it.value().size() > maximumCoverBytes)
            return CollectionBackupError(CollectionBackupError::Kind::Invalid);
    }
    return std::nullopt;
}

Result<QByteArray, CollectionBackupFailure> CollectionBackup::payload(qsizetype limit) const
{
    // The encoding below fails exactly where the probe would.
    if (auto invalid = validate(false))
        return *invalid;
    JsonWriter writer;
    writer.reserve(
        qsizetype(m_document.records().size() + m_document.wantlist().size() + m_document.sales().size()) * 4096
        + 65536);
    encode(writer);
    if (writer.error())
        return CodingError(CodingError::Kind::dataCorrupted, QString(), u"Invalid value."_s, *writer.error());
    QByteArray bytes = writer.takeBytes();
    if (bytes.size() > limit)
        return CollectionBackupError(CollectionBackupError::Kind::TooLarge);
    return bytes;
}

} // namespace sleevebox
