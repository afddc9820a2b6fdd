// The backup file kinds: writing the JSON envelope, Markdown with its recovery
// block and CSV with recovery rows (and archives through their writer), and
// reading every kind back into a validated backup.
#include "core/backup/collection_backup.h"

#include "core/backup/archive_input.h"
#include "core/backup/collection_archive.h"
#include "core/backup/collection_archive_v2.h"
#include "core/exports/copy_export_text.h"
#include "core/exports/markdown_exporter.h"
#include "core/library/csv_writer.h"
#include "core/library/smart_collection.h"
#include "core/library/sold_record.h"
#include "core/library/streamed_records.h"
#include "core/library/wanted_release.h"
#include "core/store/atomic_file.h"
#include "core/store/bounded_file.h"
#include "core/store/library_store.h"
#include "core/store/releasable_buffer.h"
#include "core/values/strict_base64.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <optional>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

using Kind = CollectionBackupError::Kind;
using Failure = CollectionBackupFailure;

constexpr QByteArrayView envelopeKind("ZQ8-Sleevebox-Backup");
constexpr QByteArrayView openingFence("```sleevebox-backup-v1\n");
constexpr QByteArrayView closingFence("\n```");
constexpr qsizetype chunkCharacters = 24'000;
const QString markdownTitle = u"Sleevebox Collection Backup"_s;
const QString csvNotice = u"Recovery rows contain the complete library. Keep them unchanged."_s;
const QStringList csvColumns { u"Section"_s, u"Entry"_s, u"Value"_s };

// A text backup in memory in the pieces it is made in, joined once at the end.
using TextFile = QList<QByteArray>;

// Payload bytes per piece of its base64 text: whole quads and whole CSV chunks
// (24,000 characters hold 18,000 bytes), so the pieces follow one another as
// the text of the whole does and each piece makes its own rows.
constexpr qsizetype chunkBytes = chunkCharacters / 4 * 3;
constexpr qsizetype pieceBytes = chunkBytes * 32;

// Where a text backup goes, in file order, as its pieces are made: the file
// being written or bytes in memory. The payload's digest is known only once
// its whole text is made; kinds that show it first hold a placeholder of its
// exact length, written over at the end.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual void append(QByteArray piece) = 0;
    virtual void fill(qint64 at, QByteArrayView bytes) = 0;
    qint64 size() const { return m_size; }

protected:
    qint64 m_size = 0;
};

class BytesSink final : public TextSink {
public:
    void append(QByteArray piece) override
    {
        m_size += piece.size();
        m_pieces.append(std::move(piece));
    }
    // A placeholder is always inside one piece.
    void fill(qint64 at, QByteArrayView bytes) override
    {
        for (QByteArray &piece : m_pieces) {
            if (at < piece.size()) {
                std::copy(bytes.begin(), bytes.end(), piece.data() + at);
                return;
            }
            at -= piece.size();
        }
    }
    QByteArray take()
    {
        if (m_pieces.size() == 1)
            return m_pieces.takeFirst();
        return CopyExportText::joined(std::exchange(m_pieces, {}));
    }

private:
    TextFile m_pieces;
};

// Only the size: where a failure is found without keeping anything.
class CountingSink final : public TextSink {
public:
    void append(QByteArray piece) override { m_size += piece.size(); }
    void fill(qint64, QByteArrayView) override { }
};

class StreamSink final : public TextSink {
public:
    explicit StreamSink(AtomicFileStream &stream)
        : m_stream(stream)
    {
    }
    void append(QByteArray piece) override
    {
        m_size += piece.size();
        m_stream.append(piece);
    }
    void fill(qint64 at, QByteArrayView bytes) override { m_stream.writeAt(at, bytes); }

private:
    AtomicFileStream &m_stream;
};

// What the file makes of a piece of the base64 text, given the number of the
// piece's first chunk; unset, the text as it is.
using PieceForm = QByteArray (*)(QByteArray text, qsizetype firstChunk);

// The JSON writer's form of base64 text inside a string: "/" as "\/",
// widened in place from the end, so no second copy of the piece is made.
QByteArray escapedSlashes(QByteArray text, qsizetype)
{
    const qsizetype size = text.size();
    const qsizetype slashes = QByteArrayView(text).count('/');
    if (slashes == 0)
        return text;
    text.resize(size + slashes);
    char *data = text.data();
    qsizetype write = size + slashes;
    for (qsizetype read = size; read-- > 0;) {
        const char c = data[read];
        data[--write] = c;
        if (c == '/')
            data[--write] = '\\';
    }
    return text;
}

// The readable head of a Markdown backup, its parts still being made on the
// pool: the table in UTF-8 and the summary up to the recovery block's fence.
QList<QFuture<QByteArray>> markdownHead(const CollectionBackup &backup)
{
    const LibraryDocument &document = backup.document();
    QList<QFuture<QByteArray>> file
        = MarkdownExporter::exportDocumentUtf8Parts(document.records(), markdownTitle, backup.createdAt());
    const QString summary = u"\nComplete backup: %1 owned, %2 wanted, %3 sold, %4 loan entries. "
                            u"Includes private notes and prices.\n\n"
                            u"The recovery block is authoritative; edits to the table do not change a restore.\n\n"_s
                                .arg(document.records().size())
                                .arg(document.wantlist().size())
                                .arg(document.sales().size())
                                .arg(document.loans().size());
    file.append(QtFuture::makeReadyFuture(QByteArray(summary.toUtf8() + openingFence.toByteArray())));
    return file;
}

// A JSON envelope as the writer writes it: the opening up to the payload's
// text, then after it the digest's opening, the digest and the closing.
const QByteArray writtenEnvelopeOpening = "{\"kind\":\"" + envelopeKind.toByteArray() + "\",\"payload\":\"";
constexpr QByteArrayView envelopeDigestOpening("\",\"sha256\":\"");
constexpr QByteArrayView envelopeClosing("\",\"version\":1}");
constexpr qsizetype digestLength = 64;

// How every recovery row opens: its section, quoted, and the next cell's quotation mark.
const QByteArray recoveryRowOpening = '"' + envelopeKind.toByteArray() + "\",\"";

// The recovery rows of a piece of the payload text, one row per chunk, as
// CsvWriter makes them with every cell quoted and CR LF line ends, made as
// bytes so no UTF-16 copy of the piece waits beside it. A chunk of UTF-8
// JSON's base64 never opens as a formula nor holds a quotation mark.
QByteArray csvRecoveryRows(QByteArray text, qsizetype firstChunk)
{
    constexpr QByteArrayView between("\",\"");
    constexpr QByteArrayView rowEnd("\"\r\n");
    const qsizetype rowCount = (text.size() + chunkCharacters - 1) / chunkCharacters;
    QByteArray rows;
    rows.reserve(text.size() + rowCount * (recoveryRowOpening.size() + 20 + between.size() + rowEnd.size()));
    qsizetype index = firstChunk;
    for (qsizetype offset = 0; offset < text.size(); offset += chunkCharacters) {
        const qsizetype length = std::min(chunkCharacters, text.size() - offset);
        rows.append(recoveryRowOpening);
        rows.append(QByteArray::number(index++));
        rows.append(between);
        rows.append(QByteArrayView(text).sliced(offset, length));
        rows.append(rowEnd);
    }
    return rows;
}

// A SHA-256 in hex, as the digest is written, before it is known.
const QByteArray digestPlaceholder(64, '0');

// The readable rows of a CSV backup, its digest a placeholder.
QByteArray csvHead(const CollectionBackup &backup)
{
    const LibraryDocument &document = backup.document();
    CsvWriter readable(CsvWriter::Quoting::everyCell, u',', CsvWriter::LineEnd::crlf);
    readable.addRow(csvColumns);
    readable.addRow(QStringList { u"Backup"_s, u"Version"_s, u"1"_s });
    readable.addRow(QStringList { u"Backup"_s, u"SHA256"_s, QString::fromLatin1(digestPlaceholder) });
    for (const RecordItem &record : document.records())
        readable.addRow(QStringList { u"Owned"_s, record.artist(), record.title() });
    for (const WantedRelease &wanted : document.wantlist())
        readable.addRow(QStringList { u"Wanted"_s, wanted.release.artist(), wanted.release.title() });
    for (const SoldRecord &sale : document.sales())
        readable.addRow(QStringList { u"Sold"_s, sale.record.artist(), sale.record.title() });
    readable.addRow(QStringList { u"Notice"_s, u"Private data"_s, csvNotice });
    return readable.text().toUtf8();
}

// Where the CSV head's digest placeholder starts: in the third row, after
// rows whose text never varies.
qsizetype csvDigestOffset(const QByteArray &head)
{
    static const QByteArray opening = "\"Backup\",\"SHA256\",\"";
    return head.indexOf(opening) + opening.size();
}

// Waits for a task still reading what it was given; one whose result was
// taken is finished and no longer valid.
template <typename T> void settle(QFuture<T> &part)
{
    if (part.isValid())
        part.waitForFinished();
}

template <typename T> void settle(QList<QFuture<T>> &parts)
{
    for (QFuture<T> &part : parts)
        settle(part);
}

// The whole payload's base64 pieces in file order, made on the pool a few
// ahead of the writer beside its digest; `hash` is then its digest text.
Status<Failure> writeWholePayload(QFuture<Result<QByteArray, Failure>> &payload, PieceForm form, TextSink &sink,
    std::stop_token stop, QByteArray &hash)
{
    auto bytes = payload.result();
    if (!bytes)
        return bytes.error();
    const QByteArray json = std::move(bytes).value();
    QFuture<QString> digest
        = QtConcurrent::task([&json] { return ArchiveFiles::blobHash(json); }).withPriority(1).spawn();
    // Pieces are made only a few ahead of the writer: made all at once, the
    // finished ones would wait for it in memory, together as large as the file.
    const qsizetype pieceCount = (json.size() + pieceBytes - 1) / pieceBytes;
    const qsizetype ahead = std::max(2, QThreadPool::globalInstance()->maxThreadCount() + 1);
    QList<QFuture<QByteArray>> pieces;
    pieces.reserve(pieceCount);
    const auto makeUpTo = [&](qsizetype end) {
        while (pieces.size() < std::min(end, pieceCount)) {
            const qsizetype start = pieces.size() * pieceBytes;
            pieces.append(QtConcurrent::run([&json, start, form] {
                const QByteArrayView bytes
                    = QByteArrayView(json).sliced(start, std::min(pieceBytes, json.size() - start));
                QByteArray piece((bytes.size() + 2) / 3 * 4, Qt::Uninitialized);
                writeBase64(bytes, piece.data());
                if (form)
                    return form(std::move(piece), start / chunkBytes);
                return piece;
            }));
        }
    };
    makeUpTo(ahead);
    const auto settlePieces = qScopeGuard([&] {
        settle(pieces);
        settle(digest);
    });
    for (qsizetype k = 0; k < pieceCount; ++k) {
        if (stop.stop_requested())
            return FileError::cancelled();
        if (sink.size() > CollectionBackup::maximumBytes)
            return Kind::TooLarge;
        sink.append(pieces[k].takeResult());
        makeUpTo(k + 1 + ahead);
    }
    hash = digest.takeResult().toLatin1();
    return std::nullopt;
}

// The payload's base64 pieces in file order, handed to `sink` as the payload
// is encoded: each piece is cut as soon as its bytes are there, digested, and
// made on the pool a few ahead of the writer, so the payload is never whole in
// memory. `hash` is then its digest text. Refused as payload() refuses, though
// some pieces may have been handed over by then.
Status<Failure> writePayloadInPieces(const CollectionBackup &backup, PieceForm form, TextSink &sink,
    std::stop_token stop, qsizetype payloadLimit, QByteArray &hash)
{
    const qsizetype ahead = std::max(2, QThreadPool::globalInstance()->maxThreadCount() + 1);
    FileDigester digest;
    QByteArray pending;
    qsizetype cut = 0;
    std::optional<Failure> failed;
    std::deque<QFuture<QByteArray>> making;
    const auto settleMaking = qScopeGuard([&] {
        for (QFuture<QByteArray> &piece : making)
            settle(piece);
    });
    const auto deliver = [&](qsizetype leaving) {
        while (qsizetype(making.size()) > leaving) {
            QByteArray piece = making.front().takeResult();
            making.pop_front();
            if (!failed && stop.stop_requested())
                failed = FileError::cancelled();
            if (!failed && sink.size() > CollectionBackup::maximumBytes)
                failed = Kind::TooLarge;
            if (!failed)
                sink.append(std::move(piece));
        }
    };
    const auto cutPiece = [&](QByteArrayView bytes) {
        digest.add(bytes);
        const qsizetype firstChunk = cut++ * (pieceBytes / chunkBytes);
        making.push_back(QtConcurrent::run([bytes = bytes.toByteArray(), form, firstChunk] {
            QByteArray piece((bytes.size() + 2) / 3 * 4, Qt::Uninitialized);
            writeBase64(bytes, piece.data());
            return form ? form(std::move(piece), firstChunk) : piece;
        }));
        deliver(ahead);
    };
    const auto written = backup.payloadInPieces(
        [&](QByteArrayView part) {
            while (!failed && !part.isEmpty()) {
                const qsizetype take = std::min(pieceBytes - pending.size(), part.size());
                pending.append(part.first(take));
                part = part.sliced(take);
                if (pending.size() == pieceBytes) {
                    cutPiece(pending);
                    pending.resize(0);
                }
            }
        },
        payloadLimit);
    if (!failed && !written && !pending.isEmpty())
        cutPiece(pending);
    deliver(0);
    if (written)
        return *written;
    if (failed)
        return *failed;
    hash = ArchiveFiles::hexText(digest.result().sha256).toLatin1();
    return std::nullopt;
}

// How the payload is made: whole before its pieces, or piece by piece.
enum class PayloadMaking { whole, inPieces };

// A text kind of the backup (never the archive), handed to `sink` in file
// order as its parts are made on the pool: the readable head beside the
// payload, then the payload's base64 pieces beside its digest. So the file is
// written while the rest is made. Made in pieces, a failure may be named
// otherwise than the whole payload's writing names it.
Status<Failure> writeTextFile(const CollectionBackup &backup, CollectionBackupFormat format, TextSink &sink,
    std::stop_token stop, qsizetype payloadLimit = CollectionBackup::maximumPayloadBytes,
    PayloadMaking making = PayloadMaking::whole)
{
    if (stop.stop_requested())
        return FileError::cancelled();
    // The payload's encoding, then its digest, is the longest chain of work:
    // it goes before the head's parts, which the writer may make itself.
    QFuture<Result<QByteArray, Failure>> payload;
    if (making == PayloadMaking::whole)
        payload = QtConcurrent::task([&backup, payloadLimit] { return backup.payload(payloadLimit); })
                      .withPriority(1)
                      .spawn();
    QList<QFuture<QByteArray>> head;
    if (format == CollectionBackupFormat::markdown)
        head = markdownHead(backup);
    else if (format == CollectionBackupFormat::csv)
        head.append(QtConcurrent::run([&backup] { return csvHead(backup); }));
    const auto settleHead = qScopeGuard([&] {
        settle(head);
        settle(payload);
    });
    // A file no reader would take is never written.
    const auto tooLarge = [&sink] { return sink.size() > CollectionBackup::maximumBytes; };
    qint64 digestAt = -1;
    if (format == CollectionBackupFormat::json)
        sink.append(writtenEnvelopeOpening);
    for (QFuture<QByteArray> &part : head) {
        if (stop.stop_requested())
            return FileError::cancelled();
        QByteArray text = part.takeResult();
        if (format == CollectionBackupFormat::csv)
            digestAt = sink.size() + csvDigestOffset(text);
        sink.append(std::move(text));
    }
    if (format == CollectionBackupFormat::markdown) {
        digestAt = sink.size();
        sink.append(digestPlaceholder + '\n');
    }
    const PieceForm form = format == CollectionBackupFormat::json ? escapedSlashes
        : format == CollectionBackupFormat::csv                   ? csvRecoveryRows
                                                                  : nullptr;
    QByteArray hash;
    if (making == PayloadMaking::inPieces) {
        if (auto failed = writePayloadInPieces(backup, form, sink, stop, payloadLimit, hash))
            return failed;
    } else if (auto failed = writeWholePayload(payload, form, sink, stop, hash)) {
        return failed;
    }
    if (format == CollectionBackupFormat::json)
        sink.append(envelopeDigestOpening.toByteArray() + hash + envelopeClosing.toByteArray());
    else
        sink.fill(digestAt, hash);
    if (format == CollectionBackupFormat::markdown)
        sink.append(closingFence.toByteArray() + '\n');
    if (tooLarge())
        return Kind::TooLarge;
    return std::nullopt;
}

Failure fromStore(const StoreError &error)
{
    if (const auto *file = error.as<FileError>())
        return *file;
    if (const auto *backup = error.as<CollectionBackupError>())
        return *backup;
    if (const auto *library = error.as<LibraryStoreError>())
        return *library;
    if (const auto *validation = error.as<LibraryValidationError>())
        return *validation;
    if (const auto *coding = error.as<CodingError>())
        return *coding;
    return Kind::Invalid;
}

Result<CollectionBackup, Failure> validated(CollectionBackup backup)
{
    if (auto invalid = backup.validate())
        return *invalid;
    return backup;
}

// The recovery payload's bytes: strict base64 whose SHA-256 is the digest text.
Result<QByteArray, Failure> checkedPayload(QByteArrayView digestText, QByteArrayView payloadText)
{
    auto bytes = strictBase64(payloadText);
    if (!bytes || QByteArrayView(ArchiveFiles::blobHash(*bytes).toLatin1()) != digestText)
        return Kind::Invalid;
    return std::move(*bytes);
}

// `known`: records in memory that the payload's equal ones share.
Result<CollectionBackup, Failure> backupFromPayload(QByteArray bytes, const QList<RecordItem> &known = {})
{
    // The copies stay bytes until each is decoded: root, document, records.
    auto parsed = JsonTree::parseDeferring(bytes, JsonTree::nodeBudget(bytes.size()), 3);
    if (!parsed)
        return parsed.error();
    std::optional<JsonTree> tree(std::move(parsed).value());
    auto decoded = decodeJsonWith(*tree, [&known](const JsonValueReader &root) {
        const JsonObjectReader object = root.toObject();
        if (CollectionBackup::hasUnsupportedVersion(object))
            return std::optional<CollectionBackup>();
        return std::optional<CollectionBackup>(CollectionBackup::decode(object, known));
    });
    // Validation encodes the document once more: the JSON is let go first.
    tree.reset();
    bytes = QByteArray();
    if (!decoded)
        return decoded.error();
    if (!*decoded)
        return Kind::Unsupported;
    return validated(std::move(**decoded));
}

std::optional<QByteArrayView> stringAt(const JsonObjectReader &object, QAnyStringView key)
{
    const auto value = object.find(key);
    if (!value || value->type() != JsonTree::Type::string)
        return std::nullopt;
    return value->tree()->stringUtf8(value->node());
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Whether the text opens as a JSON backup's envelope: its first member is
// "kind" with the envelope's kind (every writer sorts the keys). Such a file
// that does not decode is a damaged backup, not some other JSON.
bool opensAsEnvelope(QByteArrayView bytes)
{
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        while (at < bytes.size() && isBlank(bytes.at(at)))
            ++at;
    };
    const auto take = [&](QByteArrayView expected) {
        skipBlanks();
        if (!bytes.sliced(at).startsWith(expected))
            return false;
        at += expected.size();
        return true;
    };
    return take("{") && take("\"kind\"") && take(":") && take("\"") && take(envelopeKind) && take("\"");
}

// Where a plain library document's images are found and what becomes of
// those that are not there.
struct LibraryImages {
    QString folder; // none for bytes that have no place on disk
    std::stop_token stop;
    CollectionBackup::MissingImages missing = CollectionBackup::MissingImages::refuse;
    // Bytes owned by the caller (not the QByteArray, which then only views
    // them): where an envelope is unescaped in place, and what is told of the
    // parts decoding no longer needs, so the owner may give them back.
    char *writable = nullptr;
    std::function<void(QByteArrayView)> consumed;
    QList<RecordItem> known;
};

// An envelope in the writer's exact form: its digest text and its payload
// text, the payload's "\/" turned back into "/" where it lies. Nothing for
// any other shape or escape, which the JSON reader then reads: for this form
// both give the same two texts, and the reader takes far longer over them.
struct WrittenEnvelope {
    QByteArrayView digest;
    QByteArrayView payload;
};

std::optional<WrittenEnvelope> writtenEnvelope(QByteArray &bytes, char *writable)
{
    const QByteArrayView opening = writtenEnvelopeOpening;
    const QByteArrayView digestOpening = envelopeDigestOpening;
    const QByteArrayView closing = envelopeClosing;
    const qsizetype tail = digestOpening.size() + digestLength + closing.size();
    const QByteArrayView whole(bytes);
    if (whole.size() < opening.size() + tail || !whole.startsWith(opening) || !whole.endsWith(closing))
        return std::nullopt;
    const qsizetype payloadEnd = whole.size() - tail;
    const QByteArrayView digest = whole.sliced(payloadEnd + digestOpening.size(), digestLength);
    if (!whole.sliced(payloadEnd).startsWith(digestOpening) || digest.contains('"') || digest.contains('\\'))
        return std::nullopt;
    const QByteArrayView text = whole.sliced(opening.size(), payloadEnd - opening.size());
    if (text.contains('"'))
        return std::nullopt;
    // Every escape is "\/" before anything is changed, so the JSON reader
    // gets the file as it was when the form is another.
    for (qsizetype at = text.indexOf('\\'); at >= 0; at = text.indexOf('\\', at + 2)) {
        if (at + 1 >= text.size() || text[at + 1] != '/')
            return std::nullopt;
    }
    // Escapes only shorten the text: it is unescaped where it lies.
    char *const data = writable ? writable : bytes.data();
    qsizetype read = opening.size();
    qsizetype write = read;
    while (read < payloadEnd) {
        const auto *found = static_cast<const char *>(std::memchr(data + read, '\\', size_t(payloadEnd - read)));
        const qsizetype runEnd = found ? found - data : payloadEnd;
        std::memmove(data + write, data + read, size_t(runEnd - read));
        write += runEnd - read;
        if (!found)
            break;
        data[write++] = '/';
        read = runEnd + 2;
    }
    return WrittenEnvelope { QByteArrayView(data + payloadEnd + digestOpening.size(), digestLength),
        QByteArrayView(data + opening.size(), write - opening.size()) };
}

Result<CollectionBackup, Failure> readJsonTree(CodingResult<JsonTree> parsed, QByteArray &bytes, const Clock &clock,
    const LibraryImages &place, StreamedRecords *streamed = nullptr);

// The envelope, else a plain library document, else a bare list of records.
Result<CollectionBackup, Failure> readJson(QByteArray bytes, const Clock &clock, const LibraryImages &place = {})
{
    // The file's bytes once its payload has been decoded out of them.
    const auto dropBytes = [&bytes, &place] {
        if (place.consumed)
            place.consumed(bytes);
        bytes = QByteArray();
    };
    if (const auto envelope = writtenEnvelope(bytes, place.writable)) {
        auto checked = checkedPayload(envelope->digest, envelope->payload);
        dropBytes();
        if (!checked)
            return checked.error();
        return backupFromPayload(std::move(checked).value(), place.known);
    }
    return readJsonTree(JsonTree::parseDeferring(bytes, JsonTree::nodeBudget(bytes.size()), 2), bytes, clock, place);
}

// readJson() once the bytes are parsed; `bytes` may have lost the parts
// `place.consumed` was told of (and `streamed` decoded).
Result<CollectionBackup, Failure> readJsonTree(CodingResult<JsonTree> parsed, QByteArray &bytes, const Clock &clock,
    const LibraryImages &place, StreamedRecords *streamed)
{
    const auto dropBytes = [&bytes, &place] {
        if (place.consumed)
            place.consumed(bytes);
        bytes = QByteArray();
    };
    if (!parsed)
        return opensAsEnvelope(bytes) ? Kind::Invalid : Kind::Incomplete;
    std::optional<JsonTree> tree(std::move(parsed).value());
    const JsonValueReader root(&*tree, 0);
    if (root.type() == JsonTree::Type::object) {
        const JsonObjectReader object = root.toObject();
        const auto kind = stringAt(object, "kind");
        const auto digest = stringAt(object, "sha256");
        const auto payload = stringAt(object, "payload");
        const auto versionValue = object.find("version");
        const auto version = versionValue ? versionValue->wholeNumber() : std::nullopt;
        if (kind && *kind == envelopeKind) {
            if (!version)
                return Kind::Invalid;
            if (*version != 1)
                return Kind::Unsupported;
            if (!digest || !payload)
                return Kind::Invalid;
            auto checked = checkedPayload(*digest, *payload);
            tree.reset();
            dropBytes();
            if (!checked)
                return checked.error();
            return backupFromPayload(std::move(checked).value(), place.known);
        }
        const auto formatValue = object.find("formatVersion");
        const auto formatVersion = formatValue ? formatValue->wholeNumber() : std::nullopt;
        if (!formatVersion)
            return Kind::Incomplete;
        if (*formatVersion < CollectionBackup::minimumFormatVersion
            || *formatVersion > CollectionBackup::maximumFormatVersion)
            return Kind::Unsupported;
        LibraryCopyImages images(place.folder, place.stop);
        JsonReadOptions options = LibraryDocument::storageDecoderOptions();
        options.readBinary = images.hook();
        options.consumed = place.consumed;
        auto document = decodeJsonWith(
            *tree,
            [&place, streamed](
                const JsonValueReader &value) { return LibraryDocument::decode(value.toObject(), place.known, streamed); },
            options);
        if (auto failed = images.failure())
            return *failed;
        if (!document)
            return document.error();
        auto settled
            = images.settle(std::move(document).value(), place.missing == CollectionBackup::MissingImages::leaveOut);
        if (!settled)
            return settled.error();
        return validated(CollectionBackup(std::move(settled).value(), {}, Timestamp::now(clock)));
    }
    if (root.type() == JsonTree::Type::array) {
        const JsonReadOptions options = LibraryDocument::storageDecoderOptions();
        auto records = decodeJsonWith(
            *tree, [](const JsonValueReader &value) { return value.as<QList<RecordItem>>(); }, options);
        if (!records)
            return Kind::Incomplete;
        LibraryDocument document = LibraryDocument::newLibrary();
        document.setRecords(*records);
        return validated(CollectionBackup(std::move(document), {}, Timestamp::now(clock)));
    }
    return Kind::Incomplete;
}

Result<CollectionBackup, Failure> readMarkdown(QByteArray bytes)
{
    if (!QUtf8StringView(bytes).isValidUtf8())
        return Kind::Invalid;
    // Past its opening fence a file is a backup: anything amiss after it is damage.
    const qsizetype opening = bytes.indexOf(openingFence);
    if (opening < 0 || bytes.indexOf(openingFence, opening + 1) >= 0)
        return Kind::Incomplete;
    const qsizetype inside = opening + openingFence.size();
    const qsizetype closing = bytes.indexOf(closingFence, inside);
    if (closing < 0)
        return Kind::Invalid;
    const QByteArrayView after = QByteArrayView(bytes).sliced(closing + closingFence.size());
    if (!std::all_of(after.begin(), after.end(), isBlank))
        return Kind::Invalid;
    const QByteArrayView block = QByteArrayView(bytes).sliced(inside, closing - inside);
    const qsizetype lineEnd = block.indexOf('\n');
    if (lineEnd < 0 || block.indexOf('\n', lineEnd + 1) >= 0)
        return Kind::Invalid;
    auto checked = checkedPayload(block.first(lineEnd), block.sliced(lineEnd + 1));
    bytes = QByteArray();
    if (!checked)
        return checked.error();
    return backupFromPayload(std::move(checked).value());
}

// A recovery row as the writer makes it: its chunk number and text.
struct RecoveryRow {
    QByteArrayView entry;
    QByteArrayView chunk;
};

// The recovery row on one line, if the line is one in the writer's exact form
// (ASCII, three quoted cells, no quotation mark inside any): the CSV reader
// would make the same three cells of it.
std::optional<RecoveryRow> recoveryRowOn(QByteArrayView line)
{
    const QByteArrayView opening = recoveryRowOpening;
    if (line.endsWith('\r'))
        line.chop(1);
    if (!line.startsWith(opening) || !line.endsWith('"') || !QtPrivate::isAscii(QLatin1StringView(line)))
        return std::nullopt;
    const QByteArrayView rest = line.sliced(opening.size()).chopped(1);
    const qsizetype entryEnd = rest.indexOf('"');
    if (entryEnd < 0 || !rest.sliced(entryEnd).startsWith("\",\""))
        return std::nullopt;
    const QByteArrayView chunk = rest.sliced(entryEnd + 3);
    if (chunk.contains('"'))
        return std::nullopt;
    return RecoveryRow { rest.first(entryEnd), chunk };
}

// The file's last lines that are recovery rows in the writer's form, in order,
// and where the first of them starts. Whatever comes before is left to the
// CSV reader: the rows are most of the file and most of its reading time.
// Taken apart this way the file reads as it does whole, as long as the part
// before ends outside a quoted cell; the caller reads the whole when not.
qsizetype recoveryTail(QByteArrayView bytes, QList<RecoveryRow> &rows)
{
    qsizetype start = bytes.size();
    qsizetype end = bytes.endsWith('\n') ? bytes.size() - 1 : bytes.size();
    while (end > 0) {
        const auto *lineBreak = static_cast<const char *>(memrchr(bytes.data(), '\n', size_t(end)));
        const qsizetype lineStart = lineBreak ? lineBreak - bytes.data() + 1 : 0;
        const auto row = recoveryRowOn(bytes.sliced(lineStart, end - lineStart));
        if (!row)
            break;
        rows.append(*row);
        start = lineStart;
        end = lineStart - 1;
    }
    std::reverse(rows.begin(), rows.end());
    return start;
}

// What a CSV backup's rows give, gathered as readCsv() takes them: the
// header, the version and digest rows and the recovery chunks in order.
struct CsvRecovery {
    std::optional<Failure> failure;
    bool header = false;
    std::optional<QString> version;
    std::optional<QString> digest;
    QByteArray payload; // chunks of rows read by the CSV reader
    qsizetype chunks = 0;

    bool stop(Failure error)
    {
        failure = std::move(error);
        return false;
    }
    template <typename Chunk> bool takeChunk(QStringView entry, const Chunk &chunk)
    {
        if (entry != QString::number(chunks) || chunk.isEmpty() || chunk.size() > chunkCharacters)
            return stop(Kind::Invalid);
        ++chunks;
        return true;
    }
    bool take(QStringList &row)
    {
        if (!header) {
            header = true;
            return row == csvColumns || stop(Kind::Incomplete);
        }
        const QString section = row.value(0);
        const QString entry = row.value(1);
        if (section == u"Backup"_s && (entry == u"SHA256"_s || entry == u"Version"_s)) {
            std::optional<QString> &taken = entry == u"SHA256"_s ? digest : version;
            if (taken)
                return stop(Kind::Invalid);
            taken = row.value(2);
        } else if (section == QLatin1StringView(envelopeKind)) {
            const QString chunk = row.value(2);
            if (!takeChunk(entry, chunk))
                return false;
            payload += chunk.toLatin1();
        }
        return true;
    }
    // The rows of `bytes` through the CSV reader, taken one at a time.
    std::optional<CsvReadError> readRows(QByteArrayView bytes)
    {
        CsvReader::Limits limits;
        limits.maxRows = CollectionBackup::maximumBytes;
        return CsvReader::forEachRow(
            bytes, ',', limits, CsvReader::Decoding::lenient, [this](QStringList &row) { return take(row); });
    }
    // What the rows lack once all are taken, if anything.
    std::optional<Failure> lacking() const
    {
        if (version != u"1"_s)
            return Kind::Unsupported;
        if (!digest || chunks == 0)
            return Kind::Incomplete;
        return std::nullopt;
    }
};

Result<CollectionBackup, Failure> readCsv(QByteArray bytes, bool whole = false)
{
    CsvRecovery rows;
    // The rows' chunks are gathered where the rows were, in the file's own
    // bytes (made unshared first, as the rows point into them).
    bytes.detach();
    QList<RecoveryRow> tail;
    const qsizetype tailStart = whole ? bytes.size() : recoveryTail(bytes, tail);
    const auto unreadable = rows.readRows(QByteArrayView(bytes).first(tailStart));
    if (unreadable && unreadable->kind() == CsvReadError::Kind::unclosedQuote && !tail.isEmpty())
        return readCsv(std::move(bytes), true);
    if (unreadable)
        return *unreadable;
    if (rows.failure)
        return *rows.failure;
    if (!rows.header)
        return Kind::Incomplete;
    char *gathered = bytes.data() + tailStart;
    for (const RecoveryRow &row : tail) {
        if (!rows.takeChunk(QString::fromLatin1(row.entry), row.chunk))
            return *rows.failure;
        if (!rows.payload.isEmpty())
            rows.payload += row.chunk;
        else
            gathered = std::copy(row.chunk.begin(), row.chunk.end(), gathered);
    }
    if (auto lacking = rows.lacking())
        return *lacking;
    const QByteArrayView text = rows.payload.isEmpty() ? QByteArrayView(bytes.constData() + tailStart, gathered)
                                                       : QByteArrayView(rows.payload);
    auto checked = checkedPayload(rows.digest->toUtf8(), text);
    bytes = QByteArray();
    rows.payload = QByteArray();
    if (!checked)
        return checked.error();
    return backupFromPayload(std::move(checked).value());
}

std::atomic<qsizetype> g_pieceWindow { FileInPieces::defaultWindow };

// A file read in order, its bytes given back behind the reader.
struct PiecesRead {
    FileInPieces &file;
    qsizetype window = g_pieceWindow.load();
    qsizetype filled = 0;
    qsizetype released = 0;

    // More of the file; false once it has no more (or its reading failed).
    bool more()
    {
        const qsizetype was = filled;
        filled = file.fill(filled + window);
        return filled > was;
    }
    QByteArrayView bytes(qsizetype from, qsizetype to) const { return QByteArrayView(file.data() + from, to - from); }
    // The position of the next `c` from `from` on, reading more until there is one; -1 at the end.
    qsizetype find(char c, qsizetype from)
    {
        for (;;) {
            if (const auto *found = static_cast<const char *>(std::memchr(file.data() + from, c, size_t(filled - from))))
                return found - file.data();
            from = filled;
            if (!more())
                return -1;
        }
    }
    void releaseBefore(qsizetype at)
    {
        if (at <= released)
            return;
        file.release(bytes(released, at));
        released = at;
    }
    // Whether the whole file was read without failing.
    bool complete() { return bool(file.finish()); }
};

// Where valid UTF-8 of `bytes` from `from` on may be cut: before the last
// sequence begun, so the sequences on both sides are whole.
qsizetype utf8Cut(QByteArrayView bytes, qsizetype from)
{
    for (qsizetype at = bytes.size(); at-- > std::max(from, bytes.size() - 4);) {
        if ((uchar(bytes[at]) & 0xC0) != 0x80)
            return at;
    }
    return bytes.size();
}

// A recovery payload decoded from its base64 text as the text is read, into
// memory that never moves and whose used parts can be given back, digested
// on the way.
class DecodedPayload {
public:
    // Room for what `textBytes` of base64 text can hold.
    bool start(qsizetype textBytes)
    {
        const qsizetype capacity = std::max<qsizetype>(1, textBytes / 4 * 3);
        if (!m_bytes.reserve(capacity))
            return false;
        m_decoder.emplace(m_bytes.data(), capacity);
        return true;
    }
    bool started() const { return m_decoder.has_value(); }
    bool feed(QByteArrayView text)
    {
        if (!m_decoder->feed(text))
            return false;
        digestDecoded();
        return true;
    }
    // No more text: its last quad.
    bool end()
    {
        if (!m_decoder->end())
            return false;
        digestDecoded();
        return true;
    }
    const char *data() { return m_bytes.data(); }
    qsizetype size() const { return m_decoder ? m_decoder->size() : 0; }
    qsizetype capacity() const { return m_bytes.size(); }
    void release(QByteArrayView part) const { m_bytes.release(part); }
    // Whether the bytes decoded have `digest` as their lower-case SHA-256 text.
    bool hasDigest(QStringView digest) { return ArchiveFiles::hexText(m_digest.result().sha256) == digest; }

private:
    void digestDecoded()
    {
        m_digest.add(QByteArrayView(m_bytes.data() + m_digested, m_decoder->size() - m_digested));
        m_digested = m_decoder->size();
    }

    ReleasableBuffer m_bytes;
    std::optional<StrictBase64Decoder> m_decoder;
    FileDigester m_digest;
    qsizetype m_digested = 0;
};

// A text backup read in order, its read parts given back behind the reader,
// and the payload decoded from it.
class TextPayloadSource {
public:
    explicit TextPayloadSource(FileInPieces &file)
        : m_file(file)
        , m_in { file }
    {
    }
    DecodedPayload &payload() { return m_payload; }

protected:
    FileInPieces &m_file;
    PiecesRead m_in;
    DecodedPayload m_payload;
};

// A payload that is one run of base64 text with its digest text beside it.
class OneTextPayload : public TextPayloadSource {
public:
    using TextPayloadSource::TextPayloadSource;
    // Once the text has ended: whole, in the writer's form around it, and the payload's digest the digest text.
    bool verified() { return m_verified && m_payload.hasDigest(QString::fromLatin1(m_digest)); }

protected:
    bool fault()
    {
        m_ended = true;
        return false;
    }

    QByteArray m_digest;
    qsizetype m_at = 0;
    bool m_ended = false;
    bool m_verified = false;
};

// The recovery block of a Markdown backup in the writer's exact form, its
// payload decoded as the file is read. Accepts what readMarkdown() accepts of
// such a file.
class MarkdownPayloadLine : public OneTextPayload {
public:
    using OneTextPayload::OneTextPayload;

    // Reads on until more of the payload is decoded; false at the end of the
    // file or once it is not such a backup (then verified() is false).
    bool next()
    {
        if (m_ended)
            return false;
        if (!m_payload.started() && !openBlock())
            return fault();
        const auto *found = static_cast<const char *>(std::memchr(m_file.data() + m_at, '\n', size_t(m_in.filled - m_at)));
        const qsizetype end = found ? found - m_file.data() : m_in.filled;
        if (!m_payload.feed(m_in.bytes(m_at, end)))
            return fault();
        m_at = end;
        m_in.releaseBefore(m_at);
        if (!found) {
            if (!m_in.more())
                return fault();
            return true;
        }
        m_ended = true;
        m_verified = m_payload.end() && closedBlock();
        return false;
    }

private:
    // The readable head, valid UTF-8 up to the only opening fence, then the digest line.
    bool openBlock()
    {
        qsizetype valid = 0;
        qsizetype searched = 0;
        qsizetype opening = -1;
        while (opening < 0) {
            if (!m_in.more())
                return false;
            const QByteArrayView read = m_in.bytes(0, m_in.filled);
            opening = read.indexOf(openingFence, searched);
            const qsizetype cut = opening >= 0 ? std::max(opening, valid) : utf8Cut(read, valid);
            if (!QUtf8StringView(read.sliced(valid, cut - valid)).isValidUtf8())
                return false;
            valid = cut;
            searched = std::max(searched, m_in.filled - openingFence.size() + 1);
            m_in.releaseBefore(std::min(valid, searched));
        }
        const qsizetype inside = opening + openingFence.size();
        while (m_in.filled <= inside + digestLength && m_in.more()) { }
        const qsizetype lineEnd
            = m_in.bytes(0, std::min(m_in.filled, inside + digestLength + 1)).indexOf('\n', inside);
        if (lineEnd < 0)
            return false;
        m_digest = m_in.bytes(inside, lineEnd).toByteArray();
        m_at = lineEnd + 1;
        return m_payload.start(m_file.openedSize() - m_at);
    }
    // The closing fence, then nothing but blanks to the end of the whole file.
    bool closedBlock()
    {
        while (m_in.filled < m_at + closingFence.size() && m_in.more()) { }
        if (m_in.filled < m_at + closingFence.size()
            || !m_in.bytes(m_at, m_at + closingFence.size()).startsWith(closingFence))
            return false;
        m_at += closingFence.size();
        do {
            const QByteArrayView after = m_in.bytes(m_at, m_in.filled);
            if (!std::all_of(after.begin(), after.end(), isBlank))
                return false;
            m_at = m_in.filled;
        } while (m_in.more());
        return m_in.complete();
    }
};

// The recovery rows of a CSV backup whose rows, in the writer's form, follow
// its other rows to the end, its payload decoded as they are read. Accepts
// what readCsv() accepts of such a file.
class CsvPayloadRows : public TextPayloadSource {
public:
    using TextPayloadSource::TextPayloadSource;

    // Reads on until one more recovery row is decoded; false at the end of
    // the file or once it is not such a backup (then verified() is false).
    bool next()
    {
        while (!m_ended && !m_faulted) {
            const qsizetype lineStart = m_lineStart;
            const qsizetype found = m_in.find('\n', lineStart);
            const qsizetype lineEnd = found >= 0 ? found : m_in.filled;
            if (found < 0 && lineEnd == lineStart)
                break;
            m_ended = found < 0;
            m_lineStart = lineEnd + 1;
            const auto row = recoveryRowOn(m_in.bytes(lineStart, lineEnd));
            if (row && !m_payload.started()) {
                // The other rows, read as readCsv() reads the part before its recovery rows.
                if (m_rows.readRows(m_in.bytes(0, lineStart)) || m_rows.failure || !m_rows.header
                    || !m_rows.payload.isEmpty() || !m_payload.start(m_file.openedSize() - lineStart))
                    return fault();
            } else if (!row && m_payload.started()) {
                return fault();
            }
            if (row) {
                if (!m_rows.takeChunk(QString::fromLatin1(row->entry), row->chunk) || !m_payload.feed(row->chunk))
                    return fault();
                m_in.releaseBefore(lineEnd);
                return true;
            }
        }
        m_ended = true;
        if (m_payload.started() && !m_faulted && !m_finished) {
            m_finished = true;
            if (!m_payload.end())
                return fault();
        }
        return false;
    }
    // Once every row is read: a whole file of such rows, nothing lacking, and
    // the payload's digest the digest row's.
    bool verified()
    {
        return m_finished && !m_faulted && m_in.complete() && !m_rows.lacking() && m_payload.hasDigest(*m_rows.digest);
    }

private:
    bool fault()
    {
        m_faulted = true;
        return false;
    }

    CsvRecovery m_rows;
    qsizetype m_lineStart = 0;
    bool m_ended = false;
    bool m_finished = false;
    bool m_faulted = false;
};

// A text backup in the writer's form (`Source`: EnvelopePayloadText,
// MarkdownPayloadLine or CsvPayloadRows), checked as it is read: its payload parsed as it is
// decoded, its copies decoded as the parse passes them, each part of the file
// and of the payload given back once used, so neither is ever whole in memory
// beside the copies. What the whole file's reader makes of such a file;
// nothing for a file it refuses or makes anything else of, which is read
// whole instead, where every failure is told.
template <typename Source>
std::optional<CollectionBackup> streamedBackup(FileInPieces &file, const QList<RecordItem> &known)
{
    Source source(file);
    source.next();
    if (!source.payload().started())
        return std::nullopt;
    DecodedPayload &payload = source.payload();
    const auto release = [&payload](QByteArrayView part) { payload.release(part); };
    StreamedRecords streamed(known, release);
    JsonTree::Pieces pieces;
    pieces.data = payload.data();
    pieces.fill = [&source, &payload](qsizetype wanted) {
        while (payload.size() < wanted && source.next()) { }
        return payload.size();
    };
    pieces.element = [&streamed](QByteArrayView key, quint32 list, quint32 position, QByteArrayView element) {
        streamed.element(key, list, position, element);
    };
    // Bounded by the most the text can hold; the payload's own budget is checked once its size is known.
    auto parsed = JsonTree::parseDeferring(pieces, JsonTree::nodeBudget(payload.capacity()), 3);
    streamed.finish();
    if (!parsed)
        return std::nullopt;
    // A parse that succeeded asked for every byte there is: nothing is left but the text's end.
    while (source.next()) { }
    if (!source.verified() || parsed->valueCount() > JsonTree::nodeBudget(payload.size()))
        return std::nullopt;
    std::optional<JsonTree> tree(std::move(parsed).value());
    JsonReadOptions options;
    options.consumed = release;
    auto decoded = decodeJsonWith(
        *tree,
        [&known, &streamed](const JsonValueReader &root) {
            const JsonObjectReader object = root.toObject();
            if (CollectionBackup::hasUnsupportedVersion(object))
                return std::optional<CollectionBackup>();
            return std::optional<CollectionBackup>(CollectionBackup::decode(object, known, &streamed));
        },
        options);
    tree.reset();
    if (!decoded || !*decoded || (*decoded)->validate())
        return std::nullopt;
    return std::move(**decoded);
}

bool opensAsWrittenEnvelope(FileInPieces &file)
{
    return QByteArrayView(file.data(), file.fill(writtenEnvelopeOpening.size())).startsWith(writtenEnvelopeOpening);
}

// The payload text of a JSON envelope in the writer's exact form, decoded as
// the file is read, each "\/" turned back into "/" a piece at a time. Accepts
// what readJson() accepts of such a file by its written form.
class EnvelopePayloadText : public OneTextPayload {
public:
    using OneTextPayload::OneTextPayload;

    // Reads on until more of the payload is decoded; false at the end of the
    // file or once it is not such an envelope (then verified() is false).
    bool next()
    {
        if (m_ended)
            return false;
        if (!m_payload.started()) {
            m_at = writtenEnvelopeOpening.size();
            if (!m_payload.start(m_file.openedSize() - m_at))
                return fault();
        }
        while (m_at >= m_in.filled) {
            if (!m_in.more())
                return fault();
        }
        const char *const data = m_file.data();
        const auto *found = static_cast<const char *>(std::memchr(data + m_at, '"', size_t(m_in.filled - m_at)));
        const qsizetype limit = found ? found - data : m_in.filled;
        m_text.resize(0);
        while (m_at < limit) {
            const auto *escape = static_cast<const char *>(std::memchr(data + m_at, '\\', size_t(limit - m_at)));
            const qsizetype runEnd = escape ? escape - data : limit;
            m_text.append(data + m_at, runEnd - m_at);
            m_at = runEnd;
            if (!escape)
                break;
            // An escape's second character may be in the next piece.
            if (runEnd + 1 == limit) {
                if (found)
                    return fault();
                break;
            }
            if (data[runEnd + 1] != '/')
                return fault();
            m_text.append('/');
            m_at = runEnd + 2;
        }
        if (!m_payload.feed(m_text))
            return fault();
        if (!found && m_at < m_in.filled && !m_in.more())
            return fault();
        m_in.releaseBefore(m_at);
        if (!found)
            return true;
        m_ended = true;
        m_verified = m_payload.end() && closed(limit);
        return false;
    }

private:
    // The digest and the closing after the payload's quotation mark, then the end of the file.
    bool closed(qsizetype quote)
    {
        const qsizetype tail = envelopeDigestOpening.size() + digestLength + envelopeClosing.size();
        while (m_in.filled <= quote + tail && m_in.more()) { }
        if (m_in.filled != quote + tail || !m_in.complete())
            return false;
        const QByteArrayView rest = m_in.bytes(quote, m_in.filled);
        const QByteArrayView digest = rest.sliced(envelopeDigestOpening.size(), digestLength);
        if (!rest.startsWith(envelopeDigestOpening) || !rest.endsWith(envelopeClosing) || digest.contains('"')
            || digest.contains('\\'))
            return false;
        m_digest = digest.toByteArray();
        return true;
    }

    QByteArray m_text;
};

} // namespace

namespace {

Result<QByteArray, Failure> encodedText(const CollectionBackup &backup, CollectionBackupFormat format,
    std::stop_token stop, qsizetype payloadLimit = CollectionBackup::maximumPayloadBytes)
{
    BytesSink file;
    if (auto failed = writeTextFile(backup, format, file, stop, payloadLimit))
        return *failed;
    return file.take();
}

} // namespace

Result<QByteArray, CollectionBackupFailure> CollectionBackup::encodedJson(qsizetype limit) const
{
    return encodedText(*this, CollectionBackupFormat::json, {}, limit);
}

Result<QByteArray, CollectionBackupFailure> CollectionBackup::encoded(
    CollectionBackupFormat format, std::stop_token stop) const
{
    if (format == CollectionBackupFormat::archive)
        return CollectionArchive::encoded(*this, stop);
    return encodedText(*this, format, stop);
}

Status<CollectionBackupFailure> CollectionBackup::write(
    const QString &path, CollectionBackupFormat format, std::stop_token stop) const
{
    if (format == CollectionBackupFormat::archive)
        return CollectionArchiveV2::write(*this, path, stop);
    if (stop.stop_requested())
        return FileError::cancelled();
    AtomicFileStream stream(path, AtomicFile::Access::Private);
    if (FileStatus opened = stream.open())
        return *opened;
    StreamSink file(stream);
    // The payload is made as the file is written, never whole beside it.
    if (auto failed = writeTextFile(*this, format, file, stop, maximumPayloadBytes, PayloadMaking::inPieces)) {
        if (stop.stop_requested())
            return FileError::cancelled();
        // Named as the whole payload's writing names it.
        CountingSink size;
        auto named = writeTextFile(*this, format, size, stop);
        return named ? named : failed;
    }
    if (FileStatus failed = stream.commit([&stop] { return !stop.stop_requested(); }))
        return *failed;
    return std::nullopt;
}

void CollectionBackup::setPieceWindow(qsizetype bytes)
{
    g_pieceWindow = bytes > 0 ? bytes : FileInPieces::defaultWindow;
}

Result<CollectionBackup, CollectionBackupFailure> CollectionBackup::read(const QString &path, const Clock &clock,
    std::stop_token stop, MissingImages missing, const QList<RecordItem> &known,
    const std::optional<LibraryEncoding> &written)
{
    if (stop.stop_requested())
        return FileError::cancelled();
    const QString format = QFileInfo(path).suffix().toLower();
    if (format == u"sleeveboxsnapshot"_s) {
        auto document = LibraryStore::readSnapshot(path, stop, known);
        if (!document)
            return fromStore(document.error());
        return validated(CollectionBackup(std::move(document).value(), {}, Timestamp::now(clock)));
    }
    if (format == fileExtension(CollectionBackupFormat::archive))
        return CollectionArchive::read(path, stop, known);
    // One open file, checked by its descriptor and read at most one piece past
    // the limit, so pipes, devices, folders and growing files all end.
    const auto failure = [](const FileError &error) -> CollectionBackupFailure {
        if (error.kind() == FileError::Kind::TooLarge)
            return Kind::TooLarge;
        return error;
    };
    if (format == u"json"_s) {
        // Bytes the store wrote read as the document they were written from
        // (no image, no envelope): compared block by block, never parsed.
        if (written) {
            const auto same = BoundedFile::holds(path, written->digest, maximumBytes, BoundedFile::Links::Follow);
            if (!same)
                return failure(same.error());
            if (stop.stop_requested())
                return FileError::cancelled();
            if (*same)
                return validated(CollectionBackup(written->document, {}, Timestamp::now(clock)));
        }
        // Read in pieces as it is parsed; each block of decoded records gives
        // its bytes back, so the file and the library it decodes to are never
        // in memory whole at once.
        auto opened = FileInPieces::open(path, maximumBytes, BoundedFile::Links::Follow, g_pieceWindow.load());
        if (!opened)
            return failure(opened.error());
        // An envelope in the writer's form is checked piece by piece; any
        // other, and one that fails, is read again as before.
        if (opensAsWrittenEnvelope(**opened)) {
            auto backup = streamedBackup<EnvelopePayloadText>(**opened, known);
            opened->reset();
            if (stop.stop_requested())
                return FileError::cancelled();
            if (backup)
                return std::move(*backup);
            opened = FileInPieces::open(path, maximumBytes, BoundedFile::Links::Follow);
            if (!opened)
                return failure(opened.error());
        }
        FileInPieces &file = **opened;
        const LibraryImages place { path + u".assets"_s, stop, missing, file.writableData(),
            [&file](QByteArrayView part) { file.release(part); }, known };
        // An envelope is one long string: read whole, as its written form is unescaped in place.
        if (opensAsEnvelope(QByteArrayView(file.data(), file.fill(4096)))) {
            const auto read = file.finish();
            if (!read)
                return failure(read.error());
            if (stop.stop_requested())
                return FileError::cancelled();
            return readJson(QByteArray::fromRawData(file.data(), file.size()), clock, place);
        }
        StreamedRecords streamed(known, place.consumed);
        JsonTree::Pieces pieces;
        pieces.data = file.data();
        pieces.fill = [&file](qsizetype wanted) { return file.fill(wanted); };
        pieces.element = [&streamed](QByteArrayView key, quint32 list, quint32 position, QByteArrayView element) {
            streamed.element(key, list, position, element);
        };
        auto tree = JsonTree::parseDeferring(pieces, JsonTree::nodeBudget(file.openedSize()), 2);
        streamed.finish();
        // A read that failed tells why, whatever the parse made of what came before.
        if (!tree) {
            if (const auto failed = file.stop())
                return failure(*failed);
        } else if (const auto read = file.finish(); !read) {
            return failure(read.error());
        }
        if (stop.stop_requested())
            return FileError::cancelled();
        QByteArray bytes = QByteArray::fromRawData(file.data(), file.size());
        return readJsonTree(std::move(tree), bytes, clock, place, &streamed);
    }
    if (format == u"md"_s || format == u"markdown"_s || format == u"csv"_s) {
        // A file in the writer's form is read in pieces, each given back once
        // checked, its payload parsed and its copies decoded as it comes, so
        // neither is ever in memory whole; any other is read whole below, as
        // its every failure is told from there.
        {
            auto opened = FileInPieces::open(path, maximumBytes, BoundedFile::Links::Follow, g_pieceWindow.load());
            if (!opened)
                return failure(opened.error());
            auto backup = format == u"csv"_s ? streamedBackup<CsvPayloadRows>(**opened, known)
                                             : streamedBackup<MarkdownPayloadLine>(**opened, known);
            opened->reset();
            if (stop.stop_requested())
                return FileError::cancelled();
            if (backup)
                return std::move(*backup);
        }
    }
    auto bytes = BoundedFile::read(path, maximumBytes, BoundedFile::Links::Follow);
    if (!bytes)
        return failure(bytes.error());
    if (stop.stop_requested())
        return FileError::cancelled();
    return decode(std::move(bytes).value(), format, clock);
}

Result<CollectionBackup, CollectionBackupFailure> CollectionBackup::decode(
    QByteArray bytes, QStringView format, const Clock &clock)
{
    if (format == u"sleeveboxbackup"_s || format == u"archive"_s)
        return CollectionArchive::decode(bytes);
    if (bytes.size() > maximumBytes)
        return Kind::TooLarge;
    if (format == u"json"_s)
        return readJson(std::move(bytes), clock);
    if (format == u"md"_s || format == u"markdown"_s)
        return readMarkdown(std::move(bytes));
    if (format == u"csv"_s)
        return readCsv(std::move(bytes));
    return Kind::Incomplete;
}

Result<CollectionBackup, CollectionBackupFailure> CollectionBackup::openRecoveryPayload(
    QByteArrayView digestText, QByteArrayView payloadText)
{
    auto checked = checkedPayload(digestText, payloadText);
    if (!checked)
        return checked.error();
    return backupFromPayload(std::move(checked).value());
}

} // namespace sleevebox
