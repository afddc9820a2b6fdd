/*
 * Turns the scan queue into JSON and back, and holds the rules its content must meet. Reading
 * takes two steps: fromJson only decodes, then validate applies the rules, first to the whole
 * queue and then entry by entry. encode and decode share their key names, so they have to change
 * together, and a status travels as the text toString gives it. A broken rule gives the corrupt
 * error, whichever rule it was, while bytes that do not decode give the unreadable error with the
 * decoder's message.
 */
#include "core/capture/queued_scan.h"

#include "core/values/currency_codes.h"
#include "core/values/enum_text.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/text.h"

#include <QSet>

#include <cmath>

using namespace Qt::StringLiterals;

namespace sleevebox {

// These texts are part of the file format as well as the display: after a rewording,
// statusFromString no longer recognises the text in a queue stored earlier. The empty string after
// the switch is reached only by a value outside the enum.
QString QueuedScan::toString(Status status)
{
    switch (status) {
    case Status::waiting:
        return u"Waiting"_s;
    case Status::lookingUp:
        return u"Looking up"_s;
    case Status::found:
        return u"Found"_s;
    case Status::review:
        return u"Needs review"_s;
    case Status::saving:
        return u"Saving"_s;
    case Status::saved:
        return u"Saved"_s;
    case Status::skipped:
        return u"Skipped"_s;
    }
    return {};
}

std::optional<QueuedScan::Status> QueuedScan::statusFromString(QStringView text)
{
    // Comparing against toString keeps the two directions in step, but the list is kept by hand: a
    // new status left out here would be written by encode and not recognised when read back.
    for (Status status : {Status::waiting, Status::lookingUp, Status::found, Status::review, Status::saving,
             Status::saved, Status::skipped}) {
        if (toString(status) == text)
            return status;
    }
    return std::nullopt;
}

void QueuedScan::encode(JsonWriter &out) const
{
    out.beginObject();
    out.key("id");
    out.writeUuid(id);
    out.field("barcode", barcode);
    out.key("capturedAt");
    out.writeDouble(capturedAt.secondsSinceReferenceDate());
    out.field("location", location);
    out.field("currency", currency);
    if (batchID) {
        out.key("batchID");
        out.writeUuid(*batchID);
    }
    out.field("autoAdd", autoAdd);
    out.field("status", toString(status));
    out.key("candidates");
    out.beginArray();
    for (const LookupCandidate &candidate : candidates)
        candidate.encode(out);
    out.endArray();
    out.optionalField("candidateID", candidateID);
    if (additionalCopyID) {
        out.key("additionalCopyID");
        out.writeUuid(*additionalCopyID);
    }
    out.field("manual", manual);
    out.field("approved", approved);
    out.field("message", message);
    out.endObject();
}

// The three ids read as optional are those encode may leave out; the other keys must be present.
// Values are not judged here: a barcode of five digits decodes, and entryIsValid refuses it later.
QueuedScan QueuedScan::decode(const JsonObjectReader &in)
{
    QueuedScan scan;
    scan.id = in.required<QUuid>("id");
    scan.barcode = in.required<QString>("barcode");
    // A number only: the file never holds dates as text.
    scan.capturedAt = Timestamp(in.required<double>("capturedAt"));
    scan.location = in.required<QString>("location");
    scan.currency = in.required<QString>("currency");
    scan.batchID = in.optional<QUuid>("batchID");
    scan.autoAdd = in.required<bool>("autoAdd");
    scan.status = in.requiredEnum("status", statusFromString);
    scan.candidates = in.required<QList<LookupCandidate>>("candidates");
    scan.candidateID = in.optional<QString>("candidateID");
    scan.additionalCopyID = in.optional<QUuid>("additionalCopyID");
    scan.manual = in.required<bool>("manual");
    scan.approved = in.required<bool>("approved");
    scan.message = in.required<QString>("message");
    return scan;
}

namespace ScanQueueBarcode {
bool isValid(QStringView barcode)
{
    // The length is in UTF-16 units, which equals the digit count once the loop has passed. A
    // check digit is not part of the rule.
    const qsizetype length = barcode.size();
    if (length != 8 && length != 12 && length != 13 && length != 14)
        return false;
    for (QChar c : barcode) {
        // The range test admits ASCII digits only; QChar::isDigit would also accept the decimal
        // digits of other scripts.
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}
} // namespace ScanQueueBarcode

namespace {

ScanQueueError corrupt()
{
    return {ScanQueueError::Kind::corrupt, QObject::tr("The scan queue file is damaged: its content breaks the queue's rules.")};
}

bool entryIsValid(const QueuedScan &entry)
{
    if (!ScanQueueBarcode::isValid(entry.barcode))
        return false;
    // Cheap bound first: a character is at least one UTF-16 unit.
    if (entry.location.size() > ScanQueueCheckpoint::maximumLocationCharacters
        && Text::characterCount(entry.location) > ScanQueueCheckpoint::maximumLocationCharacters)
        return false;
    if (!CurrencyCodes::isCommon(entry.currency))
        return false;
    // JSON has no number for infinity or NaN, so such a time could not be stored as one.
    if (!std::isfinite(entry.capturedAt.secondsSinceReferenceDate()))
        return false;
    // Checked before the set is built, so an oversized list costs no hashing.
    if (entry.candidates.size() > ScanQueueCheckpoint::maximumCandidates)
        return false;
    // Candidate ids must be unique because candidateID picks a candidate by id alone; the set then
    // also answers whether the picked one exists.
    QSet<QString> ids;
    ids.reserve(entry.candidates.size());
    for (const LookupCandidate &candidate : entry.candidates) {
        if (ids.contains(candidate.id))
            return false;
        ids.insert(candidate.id);
    }
    if (entry.candidateID && !ids.contains(*entry.candidateID))
        return false;
    // A candidate, an additional copy and manual entry exclude one another. A candidateID together
    // with manual counts 2 and is refused, while a sum of 0 is left to the next rule.
    const int choices = int(entry.candidateID.has_value()) + int(entry.additionalCopyID.has_value()) + int(entry.manual);
    if (choices > 1)
        return false;
    // Together with the limit above, found and saving need exactly one choice. Other statuses may
    // have none, so an entry in review with a sum of 0 passes.
    const bool needsChoice = entry.status == QueuedScan::Status::found || entry.status == QueuedScan::Status::saving;
    if (needsChoice && !entry.candidateID && !entry.additionalCopyID && !entry.manual)
        return false;
    return true;
}

} // namespace

std::optional<ScanQueueError> ScanQueueCheckpoint::validate() const
{
    // This also catches the -1 that fromJson stores for a number it cannot take as a version.
    if (version != currentVersion)
        return corrupt();
    if (entries.size() > maximumEntries)
        return corrupt();
    // Ids must be unique across the queue, since a saved copy takes the id of its entry and two
    // entries with one id could not be told apart in the library.
    QSet<QUuid> ids;
    ids.reserve(entries.size());
    for (const QueuedScan &entry : entries) {
        if (ids.contains(entry.id))
            return corrupt();
        ids.insert(entry.id);
    }
    for (const QueuedScan &entry : entries) {
        if (!entryIsValid(entry))
            return corrupt();
    }
    return std::nullopt;
}

QByteArray ScanQueueCheckpoint::toJson() const
{
    JsonWriter out(JsonWriter::KeyOrder::asWritten);
    out.beginObject();
    out.field("version", qint64(version));
    out.key("entries");
    out.beginArray();
    for (const QueuedScan &entry : entries)
        entry.encode(out);
    out.endArray();
    out.endObject();
    return out.takeBytes();
}

Result<ScanQueueCheckpoint, ScanQueueError> ScanQueueCheckpoint::fromJson(const QByteArray &bytes)
{
    auto decoded = decodeJsonWith(bytes, [](const JsonValueReader &root) {
        const JsonObjectReader in = root.toObject();
        ScanQueueCheckpoint checkpoint;
        // A version the reader does not know is a rule of validation, not of decoding.
        const JsonValueReader version = in.required<JsonValueReader>("version");
        if (version.type() != JsonTree::Type::number)
            version.corrupt(u"Expected a number."_s);
        const double number = version.toDouble();
        // The range is tested before the cast, because converting a double that does not fit an
        // int is undefined; 1e9 fits in 32 bits. A version of 2 stays 2 and 1.5 becomes -1, so
        // both decode and are then refused by validate.
        checkpoint.version = (number >= -1e9 && number <= 1e9 && number == std::floor(number)) ? int(number) : -1;
        // Entries are decoded whatever the version says, so a file with another version and
        // entries of a different shape ends as unreadable, not corrupt.
        checkpoint.entries = in.required<QList<QueuedScan>>("entries");
        return checkpoint;
    });
    if (!decoded) {
        return ScanQueueError {ScanQueueError::Kind::unreadable,
            QObject::tr("The scan queue file could not be read (%1). It was left as it is.")
                .arg(decoded.error().message())};
    }
    return std::move(decoded).value();
}

} // namespace sleevebox
