/*
 * Writes the state of a paged Discogs import as JSON, reads it back, and checks that its parts
 * agree with each other. encoded() and decoded() are the entry points for bytes and rest on
 * encode() and decode(), which must use the same field names. Decoding checks types and keys,
 * while isValid() checks the relations between entries, id sets, pages and per-release results.
 * decode() does not call isValid(), so a restored checkpoint needs that check as a separate step.
 */
#include "core/imports/discogs_import_checkpoint.h"

#include "core/values/text.h"

#include <algorithm>

namespace sleevebox {

namespace {

// A QSet's iteration order can differ between runs; sorting makes equal sets produce the same
// output.
QList<QUuid> sortedIds(const QSet<QUuid> &ids)
{
    QList<QUuid> list(ids.cbegin(), ids.cend());
    std::sort(list.begin(), list.end());
    return list;
}

// An id listed twice collapses into one without an error, unlike the repeated keys that decode()
// refuses.
QSet<QUuid> idSet(const JsonObjectReader &reader, QAnyStringView key)
{
    const QList<QUuid> list = reader.required<QList<QUuid>>(key);
    return QSet<QUuid>(list.cbegin(), list.cend());
}

} // namespace

void DiscogsImportPageStamp::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("kind", toString(kind));
    writer.field("page", page);
    writer.field("total", total);
    writer.field("ids", ids);
    writer.field("releaseIDs", releaseIDs);
    writer.endObject();
}

// ids and releaseIDs are parallel lists: index i in both means the same entry. Their lengths are
// not compared here but in isValid().
DiscogsImportPageStamp DiscogsImportPageStamp::decode(const JsonObjectReader &reader)
{
    DiscogsImportPageStamp stamp;
    stamp.kind = reader.requiredEnum("kind", discogsImportKindFromString);
    stamp.page = reader.required<qint64>("page");
    stamp.total = reader.required<qint64>("total");
    stamp.ids = reader.required<QList<QUuid>>("ids");
    stamp.releaseIDs = reader.required<QList<qint64>>("releaseIDs");
    return stamp;
}

// Each check returns at once on failure, and the later ones rely on the id and release sets
// gathered in the first loop.
bool DiscogsImportCheckpoint::isValid() const
{
    // The size is bounded before any loop runs, so an oversized checkpoint is turned down without
    // walking its entries.
    if (version != currentVersion || entries.size() > maximumEntries)
        return false;
    QSet<QUuid> entryIDs;
    QSet<qint64> releases;
    entryIDs.reserve(entries.size());
    for (const DiscogsImportEntry &entry : entries) {
        if (entryIDs.contains(entry.id()))
            return false;
        entryIDs.insert(entry.id());
        // Entry ids must be unique, but several entries may share one release, so releases are
        // collected without a duplicate check.
        if (const auto release = entry.record.discogsReleaseID())
            releases.insert(*release);
    }
    for (const QSet<QUuid> *ids : { &selected, &known, &matches }) {
        for (const QUuid &id : *ids) {
            if (!entryIDs.contains(id))
                return false;
        }
    }
    // Only the keys have to be entries of this checkpoint; the ids they link to are not checked.
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        if (!entryIDs.contains(it.key()))
            return false;
    }
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        // indexOf() finds the first occurrence, so a repeated kind gives a smaller index than its
        // own: in a, b, a the last one yields 0 instead of 2.
        if (kinds.indexOf(kinds[i]) != i)
            return false;
    }
    // kindIndex may equal the number of kinds, meaning none is left: with two kinds 0, 1 and 2 are
    // valid. Pages count from 1.
    if (kindIndex < 0 || kindIndex > kinds.size() || page < 1 || page > maximumNextPage)
        return false;
    if (expectedTotal && (*expectedTotal < 0 || *expectedTotal > maximumTotal))
        return false;
    // A complete import must be past its last kind. The reverse is not required.
    if (complete && kindIndex != kinds.size())
        return false;
    // A checkpoint without entries may lack a context. With entries, the context and a positive
    // release id on each of them are required.
    if (!entries.isEmpty()) {
        if (!context)
            return false;
        for (const DiscogsImportEntry &entry : entries) {
            const auto release = entry.record.discogsReleaseID();
            if (!release || *release <= 0 || !kinds.contains(entry.kind))
                return false;
        }
    }
    if (downloadedPages.size() > maximumStamps)
        return false;
    // Runs on across all stamps: stamps of 2 and 3 ids cover entries 0 to 1 and 2 to 4, and leave
    // position at 5.
    qsizetype position = 0;
    for (const DiscogsImportPageStamp &stamp : downloadedPages) {
        if (!kinds.contains(stamp.kind) || stamp.page < 1 || stamp.page > maximumStampPage
            || stamp.ids.size() != stamp.releaseIDs.size())
            return false;
        // The stamps, joined in order, list exactly the entries in order.
        for (qsizetype i = 0; i < stamp.ids.size(); ++i, ++position) {
            if (position >= entries.size() || stamp.ids[i] != entries[position].id()
                || entries[position].record.discogsReleaseID() != stamp.releaseIDs[i])
                return false;
        }
    }
    // Catches entries at the end that no stamp lists, such as five entries with stamps for four.
    if (position != entries.size())
        return false;
    // A release has either identifiers or a failure, or neither yet, but not both.
    for (auto it = identifiers.cbegin(); it != identifiers.cend(); ++it) {
        if (!releases.contains(it.key()) || failures.contains(it.key()))
            return false;
    }
    for (auto it = failures.cbegin(); it != failures.cend(); ++it) {
        if (!releases.contains(it.key()))
            return false;
    }
    return true;
}

void DiscogsImportCheckpoint::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("version", version);
    writer.field("entries", entries);
    writer.field("selected", sortedIds(selected));
    writer.field("known", sortedIds(known));
    writer.field("matches", sortedIds(matches));
    writer.key("identifiers");
    writer.beginObject();
    // JSON object keys are texts, so the release number is written in decimal and turned back by
    // integerKey() when decoding.
    for (auto it = identifiers.cbegin(); it != identifiers.cend(); ++it)
        writer.field(QString::number(it.key()), it.value());
    writer.endObject();
    writer.key("links");
    writer.beginObject();
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        writer.field(Text::uuidString(it.key()), it.value());
    writer.endObject();
    writer.optionalField("context", context);
    QStringList kindTexts;
    for (const DiscogsImportKind kind : kinds)
        kindTexts.append(toString(kind));
    writer.field("kinds", QList<QString>(kindTexts));
    writer.field("kindIndex", kindIndex);
    writer.field("page", page);
    writer.optionalField("expectedTotal", expectedTotal);
    writer.field("complete", complete);
    writer.field("started", started);
    writer.key("failures");
    encodeIntegerKeyedNames(writer, failures);
    writer.optionalField("receipt", receipt);
    writer.field("downloadedPages", downloadedPages);
    writer.field("reviewMusic", reviewMusic);
    writer.endObject();
}

CodingResult<QByteArray> DiscogsImportCheckpoint::encoded() const
{
    JsonWriter writer;
    encode(writer);
    // The writer holds on to its error instead of throwing, so one check after the whole encoding
    // is enough, and it must come before the bytes are taken.
    if (writer.error())
        return CodingError(CodingError::Kind::dataCorrupted, QString(), *writer.error());
    return writer.takeBytes();
}

DiscogsImportCheckpoint DiscogsImportCheckpoint::decode(const JsonObjectReader &reader)
{
    DiscogsImportCheckpoint checkpoint;
    // Only read here; isValid() compares it with currentVersion.
    checkpoint.version = reader.required<qint64>("version");
    checkpoint.entries = reader.required<QList<DiscogsImportEntry>>("entries");
    checkpoint.selected = idSet(reader, "selected");
    checkpoint.known = idSet(reader, "known");
    checkpoint.matches = idSet(reader, "matches");
    const JsonObjectReader identifiers = reader.object("identifiers");
    for (qsizetype i = 0; i < identifiers.size(); ++i) {
        const qint64 release = integerKey(identifiers, i);
        // Refused explicitly, since insert() would otherwise let the later value replace the
        // earlier one without notice.
        if (checkpoint.identifiers.contains(release))
            identifiers.corrupt(identifiers.keyAt(i), QStringLiteral("Duplicate key."));
        checkpoint.identifiers.insert(release, identifiers.valueAt(i).as<DiscogsEditionIdentifiers>());
    }
    const JsonObjectReader links = reader.object("links");
    for (qsizetype i = 0; i < links.size(); ++i) {
        const QString key = links.keyAt(i);
        const auto entry = Text::parseUuid(key);
        // The key is compared after parsing, so two spellings of one id cannot both enter. A
        // repeated key gets the same message as a malformed one. corrupt() must not return,
        // because the next statement dereferences entry.
        if (!entry || checkpoint.links.contains(*entry))
            links.corrupt(key, QStringLiteral("Expected a UUID key."));
        checkpoint.links.insert(*entry, links.valueAt(i).toUuid());
    }
    checkpoint.context = reader.optional<DiscogsImportContext>("context");
    for (const QString &kind : reader.required<QList<QString>>("kinds")) {
        const auto parsed = discogsImportKindFromString(kind);
        if (!parsed)
            reader.corrupt(QAnyStringView("kinds"), QString(QStringLiteral("Cannot initialize from invalid value \"") + kind + u"\"."));
        checkpoint.kinds.append(*parsed);
    }
    checkpoint.kindIndex = reader.required<qint64>("kindIndex");
    checkpoint.page = reader.required<qint64>("page");
    // Absent is allowed for the total, the context and the receipt; the other fields must be
    // present.
    checkpoint.expectedTotal = reader.optional<qint64>("expectedTotal");
    checkpoint.complete = reader.required<bool>("complete");
    checkpoint.started = reader.required<bool>("started");
    checkpoint.failures = decodeIntegerKeyedNames(reader.object("failures"));
    checkpoint.receipt = reader.optional<DiscogsImportReceipt>("receipt");
    checkpoint.downloadedPages = reader.required<QList<DiscogsImportPageStamp>>("downloadedPages");
    checkpoint.reviewMusic = reader.required<bool>("reviewMusic");
    return checkpoint;
}

// Malformed input comes back as an error in the result.
CodingResult<DiscogsImportCheckpoint> DiscogsImportCheckpoint::decoded(const QByteArray &bytes)
{
    return decodeJson<DiscogsImportCheckpoint>(bytes);
}

// Entries are compared in order, by record and kind only. The size check comes first so that each
// index is valid in both lists.
bool DiscogsImportCheckpoint::operator==(const DiscogsImportCheckpoint &other) const
{
    if (entries.size() != other.entries.size())
        return false;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries[i].record != other.entries[i].record || entries[i].kind != other.entries[i].kind)
            return false;
    }
    return version == other.version && selected == other.selected && known == other.known
        && matches == other.matches && identifiers == other.identifiers && links == other.links
        && context == other.context && kinds == other.kinds && kindIndex == other.kindIndex && page == other.page
        && expectedTotal == other.expectedTotal && complete == other.complete && started == other.started
        && failures == other.failures && receipt == other.receipt && downloadedPages == other.downloadedPages
        && reviewMusic == other.reviewMusic;
}

} // namespace sleevebox
