/*
 * Turns the phone's queued barcode scans into JSON and back, and holds the rules a stored barcode
 * must meet. Encoding writes the scans in list order beside a version number. Decoding refuses
 * oversized input first, then reads the version, the count and the scans, and last checks
 * barcodes, dates and repeated ids. The result is all or nothing: one bad scan makes the whole
 * queue unreadable, so a caller never gets a shortened list.
 */
#include "core/phone/phone_scan.h"

#include "core/values/enum_text.h"
#include "core/values/text.h"

#include <QSet>

#include <array>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// The statuses that reading a queue can yield. A new enumerator needs an entry here as well as in
// toString, or encode would write a word that cannot be read back.
constexpr std::array<PhoneScan::Status, 5> allStatuses = { PhoneScan::Status::waiting, PhoneScan::Status::needsChoice,
    PhoneScan::Status::failed, PhoneScan::Status::saved, PhoneScan::Status::checked };

} // namespace

// encode puts these words into the queue file, so renaming one would break the reading of queues
// already saved.
QString toString(PhoneScan::Status status)
{
    switch (status) {
    case PhoneScan::Status::waiting:
        return u"waiting"_s;
    case PhoneScan::Status::needsChoice:
        return u"needsChoice"_s;
    case PhoneScan::Status::failed:
        return u"failed"_s;
    case PhoneScan::Status::saved:
        return u"saved"_s;
    case PhoneScan::Status::checked:
        return u"checked"_s;
    }
    // Reached only by a value outside the enumerators. The switch has no default, so the compiler
    // can warn about a status not handled above.
    return QString();
}

std::optional<PhoneScan::Status> phoneScanStatusFromString(QStringView text)
{
    return enumFromText<PhoneScan::Status>(text, allStatuses);
}

PhoneScan::PhoneScan(const QString &barcode, const QUuid &id, Timestamp capturedAt)
    : id(id)
    , barcode(barcode)
    , capturedAt(capturedAt)
{ }

bool PhoneScan::needsAttention() const
{
    // Saved and checked scans are finished. A local-only scan never counts, whatever its status.
    return (status == Status::waiting || status == Status::needsChoice || status == Status::failed) && !isLocalOnly();
}

// For example, "0 12345-67890 5" becomes "012345678905". Other characters stay, so a letter is
// left for validBarcode to refuse.
QString PhoneScan::normalizedBarcode(const QString &text)
{
    QString result;
    result.reserve(text.size());
    // Goes through whole code points, so a character stored as a surrogate pair is tested and
    // copied as one.
    const QList<uint> code = text.toUcs4();
    for (const uint c : code) {
        if (c == u'-' || Text::isWhitespaceOrNewline(char32_t(c)))
            continue;
        result.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(&c), 1));
    }
    return result;
}

bool PhoneScan::validBarcode(const QString &normalized)
{
    const qsizetype length = normalized.size();
    if (length != 8 && length != 12 && length != 13 && length != 14)
        return false;
    // The range test is deliberately narrow: QChar::isDigit would also accept the digits of other
    // scripts.
    return std::all_of(normalized.begin(), normalized.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

void PhoneScan::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("barcode", barcode);
    writer.field("capturedAt", capturedAt);
    writer.field("status", toString(status));
    writer.field("candidates", candidates);
    writer.optionalField("message", message);
    writer.optionalField("manualSearch", manualSearch);
    if (lookupSource)
        writer.field("lookupSource", toString(*lookupSource));
    writer.optionalField("batchID", batchID);
    writer.optionalField("localOnly", localOnly);
    writer.endObject();
}

PhoneScan PhoneScan::decode(const JsonObjectReader &reader)
{
    PhoneScan scan;
    scan.id = reader.required<QUuid>("id");
    scan.barcode = reader.required<QString>("barcode");
    scan.capturedAt = reader.required<Timestamp>("capturedAt");
    scan.status = reader.requiredEnum("status", phoneScanStatusFromString);
    // The array is counted before its candidates are built, so an overlong list is refused early.
    // Exactly 100 still passes.
    const JsonArrayReader candidates = reader.array("candidates");
    if (candidates.size() > PhoneScanQueue::maximumCandidates)
        reader.asValue().corrupt(u"More than 100 candidates."_s);
    scan.candidates = reader.required<QList<LookupCandidate>>("candidates");
    scan.message = reader.optional<QString>("message");
    scan.manualSearch = reader.optional<QString>("manualSearch");
    scan.lookupSource = reader.optionalEnum("lookupSource", lookupSourceFromString);
    scan.batchID = reader.optional<QUuid>("batchID");
    scan.localOnly = reader.optional<bool>("localOnly");
    return scan;
}

// A field added to PhoneScan must be added here too, or scans that differ in it would count as
// equal. An absent localOnly differs from a stored false here, although isLocalOnly treats both
// alike.
bool operator==(const PhoneScan &a, const PhoneScan &b)
{
    return a.id == b.id && a.barcode == b.barcode && a.capturedAt == b.capturedAt && a.status == b.status
        && a.candidates == b.candidates && a.message == b.message && a.manualSearch == b.manualSearch
        && a.lookupSource == b.lookupSource && a.batchID == b.batchID && a.localOnly == b.localOnly;
}

namespace PhoneScanQueue {

QByteArray encoded(const QList<PhoneScan> &scans)
{
    JsonWriter out(JsonWriter::KeyOrder::asWritten);
    out.beginObject();
    out.field("version", 1);
    out.field("scans", scans);
    out.endObject();
    return out.takeBytes();
}

std::optional<QList<PhoneScan>> decoded(const QByteArray &bytes)
{
    // Tested before any parsing, which bounds the work spent on a huge file.
    if (bytes.size() > maximumFileBytes)
        return std::nullopt;
    auto scans = decodeJsonWith(bytes, [](const JsonValueReader &root) {
        const JsonObjectReader queue = root.toObject();
        if (queue.required<qint64>("version") != 1)
            root.corrupt(u"Unknown scan queue version."_s);
        // Counted before the scans are decoded, so a long list costs nothing.
        if (queue.array("scans").size() > maximumScans)
            root.corrupt(u"More than 10,000 scans."_s);
        return queue.required<QList<PhoneScan>>("scans");
    });
    if (!scans)
        return std::nullopt;
    // A set drops repeats, so fewer ids than scans means a duplicate: ids A, B, A leave 2 against
    // 3 scans.
    QSet<QUuid> ids;
    for (const PhoneScan &scan : scans.value()) {
        ids.insert(scan.id);
        // Barcodes are checked as stored and not normalised again: "0123-4567" has 9 characters
        // and fails the whole queue.
        if (!PhoneScan::validBarcode(scan.barcode) || !scan.capturedAt.isFinite())
            return std::nullopt;
    }
    if (ids.size() != scans->size())
        return std::nullopt;
    return std::move(scans).value();
}

} // namespace PhoneScanQueue

} // namespace sleevebox
