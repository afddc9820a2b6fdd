#include "core/backup/collection_backup.h"

#include "core/values/json_writer.h"

#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>

#include <QHash>
#include <QUrl>

#include <atomic>
#include <vector>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// How many bytes the writer's own binary form of `bytes` takes: base64 text in
// quotes, each "/" (the sextet 63) written as "\/". Read in place, never encoded.
qsizetype writtenBinaryLength(QByteArrayView bytes)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    qsizetype slashes = 0;
    qsizetype at = 0;
    for (; at + 3 <= size; at += 3) {
        const quint32 group = quint32(data[at]) << 16 | quint32(data[at + 1]) << 8 | data[at + 2];
        slashes += ((group >> 18) & 63) == 63;
        slashes += ((group >> 12) & 63) == 63;
        slashes += ((group >> 6) & 63) == 63;
        slashes += (group & 63) == 63;
    }
    if (at < size) {
        // The last one or two bytes, zero-filled; the padding is "=".
        const quint32 group = quint32(data[at]) << 16 | (at + 1 < size ? quint32(data[at + 1]) << 8 : 0);
        slashes += ((group >> 18) & 63) == 63;
        slashes += ((group >> 12) & 63) == 63;
        if (at + 1 < size)
            slashes += ((group >> 6) & 63) == 63;
    }
    return 2 + (size + 2) / 3 * 4 + slashes;
}

// Whether every record encodes, checked with the records' own encoders on the
// pool by writers that make no output (their failures never depend on it).
bool recordsEncode(const QList<RecordItem> &records, const JsonWriter::BinaryWriter &writeBinary)
{
    constexpr qsizetype block = 64;
    std::atomic_bool failed = false;
    const auto check = [&](qsizetype start) {
        if (failed.load(std::memory_order_relaxed))
            return;
        JsonWriter writer(JsonWriter::KeyOrder::asWritten, writeBinary, JsonWriter::Output::checkOnly);
        writer.beginArray();
        for (qsizetype i = start; i < std::min(start + block, records.size()); ++i)
            writer.value(records.at(i));
        writer.endArray();
        if (writer.error())
            failed = true;
    };
    // A small library is checked here, never waiting on the pool.
    if (records.size() <= block) {
        check(0);
        return !failed;
    }
    std::vector<qsizetype> starts;
    for (qsizetype start = 0; start < records.size(); start += block)
        starts.push_back(start);
    QtConcurrent::blockingMap(starts, check);
    return !failed;
}

} // namespace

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

void CollectionBackup::encodeBeforeDocument(JsonWriter &writer) const
{
    writer.key("cachedCovers");
    writer.beginObject();
    for (auto it = m_cachedCovers.cbegin(); it != m_cachedCovers.cend(); ++it) {
        writer.key(it.key());
        writer.writeBinary(it.value());
    }
    writer.endObject();
    writer.field("createdAt", m_createdAt);
}

void CollectionBackup::encode(JsonWriter &writer) const
{
    writer.beginObject();
    encodeBeforeDocument(writer);
    writer.key("document");
    m_document.encode(writer);
    writer.endObject();
}

std::optional<CodingError> CollectionBackup::encodeInPieces(
    const std::function<void(QByteArrayView piece)> &sink, const JsonWriter::BinaryWriter &writeBinary) const
{
    // The members before the document, as far as its key: in sorted order
    // already, so what one writer holds there never moves later.
    JsonWriter before(JsonWriter::KeyOrder::sorted, writeBinary);
    before.beginObject();
    encodeBeforeDocument(before);
    before.key("document");
    if (before.error())
        return CodingError(CodingError::Kind::dataCorrupted, QString(), u"Invalid value."_s, *before.error());
    sink(before.bytes());
    if (auto failed = m_document.encodeInPieces(sink, writeBinary))
        return failed;
    sink("}");
    return std::nullopt;
}

CollectionBackup CollectionBackup::decode(const JsonObjectReader &reader)
{
    return decode(reader, {});
}

CollectionBackup CollectionBackup::decode(const JsonObjectReader &reader, const QList<RecordItem> &known)
{
    return decode(reader, known, nullptr);
}

CollectionBackup CollectionBackup::decode(
    const JsonObjectReader &reader, const QList<RecordItem> &known, StreamedRecords *streamed)
{
    return CollectionBackup(LibraryDocument::decode(reader.object("document"), known, streamed),
        reader.required<Covers>("cachedCovers"), reader.required<Timestamp>("createdAt"));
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
    // Images are written as their byte counts, so the probe copies none of them.
    const JsonWriter::BinaryWriter imageLengths
        = [](JsonWriter &writer, const QByteArray &bytes) { writer.writeInteger(bytes.size()); };
    // The records' encoding is checked on the pool beside the document's
    // rules; a broken rule is still the failure named first.
    QFuture<bool> recordsEncoded;
    if (probeEncoding)
        recordsEncoded = QtConcurrent::run([&] { return recordsEncode(m_document.records(), imageLengths); });
    if (auto invalid = m_document.validate()) {
        recordsEncoded.waitForFinished();
        return *invalid;
    }
    if (probeEncoding) {
        // Records that encode cannot fail the file, so only the rest is written
        // then; otherwise the whole file is, to name its first failure.
        LibraryDocument probe = m_document;
        if (recordsEncoded.result())
            probe.setRecords({});
        // The file's own encoders in the file's order, making no bytes.
        JsonWriter check(JsonWriter::KeyOrder::sorted, imageLengths, JsonWriter::Output::checkOnly);
        probe.encode(check);
        if (check.error())
            return CodingError(CodingError::Kind::dataCorrupted, QString(), u"Invalid value."_s, *check.error());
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

Result<qsizetype, CollectionBackupFailure> CollectionBackup::measuredPayload() const
{
    // Each image is written as "" and its base64 length counted apart, once per
    // shared byte array: an image shared by thousands of copies is read once.
    QHash<QPair<const char *, qsizetype>, qsizetype> lengths;
    qsizetype images = 0;
    JsonWriter writer(JsonWriter::KeyOrder::sorted, [&](JsonWriter &out, const QByteArray &bytes) {
        auto known = lengths.constFind({ bytes.constData(), bytes.size() });
        if (known == lengths.cend())
            known = lengths.insert({ bytes.constData(), bytes.size() }, writtenBinaryLength(bytes));
        images += *known - 2;
        out.writeString(u"");
    });
    encode(writer);
    if (writer.error())
        return CodingError(CodingError::Kind::dataCorrupted, QString(), u"Invalid value."_s, *writer.error());
    return qsizetype(writer.takeBytes().size()) + images;
}

Result<qsizetype, CollectionBackupFailure> CollectionBackup::fittingPayloadSize(qsizetype limit) const
{
    // The measure fails exactly where the encodability probe would.
    if (auto invalid = validate(false))
        return *invalid;
    auto size = measuredPayload();
    if (size && *size > limit)
        return CollectionBackupError(CollectionBackupError::Kind::PayloadTooLarge);
    return size;
}

std::optional<CollectionBackupFailure> CollectionBackup::checkPayloadSize(qsizetype limit) const
{
    auto size = fittingPayloadSize(limit);
    if (!size)
        return size.error();
    return std::nullopt;
}

qsizetype CollectionBackup::imageTextBytes() const
{
    // Each place counts; each shared byte array is read once.
    QHash<QPair<const char *, qsizetype>, qsizetype> lengths;
    qsizetype total = 0;
    const auto count = [&](const QByteArray &bytes) {
        auto known = lengths.constFind({ bytes.constData(), bytes.size() });
        if (known == lengths.cend())
            known = lengths.insert({ bytes.constData(), bytes.size() }, writtenBinaryLength(bytes));
        total += *known;
    };
    for (const QByteArray &cover : m_cachedCovers)
        count(cover);
    for (const RecordItem &record : allRecords()) {
        if (record.customCoverData())
            count(*record.customCoverData());
        for (const RecordPhoto &photo : record.photos())
            count(photo.data);
    }
    return total;
}

std::optional<CollectionBackupFailure> CollectionBackup::payloadInPieces(
    const std::function<void(QByteArrayView piece)> &sink, qsizetype limit) const
{
    // payload()'s checks in its order: the images first, the copies' checks
    // beside the encoding and named before its failure.
    if (imageTextBytes() > limit)
        return CollectionBackupError(CollectionBackupError::Kind::PayloadTooLarge);
    QFuture<std::optional<CollectionBackupFailure>> checked
        = QtConcurrent::task([this] { return validate(false); }).withPriority(1).spawn();
    qsizetype size = 0;
    const auto written = encodeInPieces([&](QByteArrayView piece) {
        size += piece.size();
        if (size <= limit)
            sink(piece);
    });
    if (auto invalid = checked.result())
        return *invalid;
    if (written)
        return *written;
    if (size > limit)
        return CollectionBackupError(CollectionBackupError::Kind::PayloadTooLarge);
    return std::nullopt;
}

Result<QByteArray, CollectionBackupFailure> CollectionBackup::payload(qsizetype limit) const
{
    // The images are measured first, so images that alone pass the limit
    // (one photo shared by thousands of copies) are never written out; the
    // rest is at most the library's own size and is checked once built.
    const qsizetype images = imageTextBytes();
    if (images > limit)
        return CollectionBackupError(CollectionBackupError::Kind::PayloadTooLarge);
    // The checks of every copy take about as long as the encoding: they run
    // beside it, and nothing encoded is handed out before they passed.
    // Ahead of other work on the pool: the encoding waits for it.
    QFuture<std::optional<CollectionBackupFailure>> checked
        = QtConcurrent::task([this] { return validate(false); }).withPriority(1).spawn();
    const qsizetype entries = m_document.records().size() + m_document.wantlist().size() + m_document.sales().size();
    JsonWriter writer;
    // Pages reserved and never written cost nothing.
    writer.reserve(std::min(limit + 1, images + entries * 4096 + 65536));
    encode(writer);
    if (auto invalid = checked.result())
        return *invalid;
    if (writer.error())
        return CodingError(CodingError::Kind::dataCorrupted, QString(), u"Invalid value."_s, *writer.error());
    QByteArray bytes = writer.takeBytes();
    if (bytes.size() > limit)
        return CollectionBackupError(CollectionBackupError::Kind::PayloadTooLarge);
    return bytes;
}

} // namespace sleevebox
