/*
 * Takes copies through a review that fills gaps in their music data from their linked editions,
 * and stores that review as JSON. An entry gets its first status from the copy itself; fetched
 * data then turns into a preview with chosen fields, from which the changed copy is built if the
 * copy still matches. Whole jobs and single journal records share one entry format, in which a
 * preview may be just a key into a map of previews. Replay therefore needs the map that belongs to
 * the whole file, and the records in the order they were written.
 */
#include "core/reviews/bulk_music_job.h"

#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/text.h"

#include <QJsonDocument>
#include <QSet>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

using EntryStatus = BulkMusicEntry::Status;

CodingError readCorrupt(const QString &what)
{
    return CodingError(CodingError::Kind::dataCorrupted, QString(), what);
}

// Turns the exception of validate() into a returned value, so that the checks here can hand it on.
// Errors of other types still propagate.
std::optional<CodingError> validated(const MusicMetadata &music)
{
    try {
        music.validate();
    } catch (const CodingError &error) {
        return error;
    }
    return std::nullopt;
}

bool isMissingAnything(const MusicMetadata &music)
{
    for (MusicMetadataField field : allMusicMetadataFields) {
        if (MusicMetadataFieldValue::isMissing(field, music))
            return true;
    }
    return false;
}

// The preview is the entry's own edition at the entry's service.
bool previewFits(const BulkMusicEntry &entry, const MusicMetadata &preview)
{
    // The entry's source is tested first, so an entry without one matches no preview, whatever the
    // preview holds.
    return entry.source && preview.source() == entry.source && preview.sourceURL()
        && preview.belongs(entry.lookupRecord());
}

// Writes an entry; its preview as a key into `previews` when that holds the same
// one, otherwise whole (and then into `previews` when `share` is set and the key is new).
void writeEntry(JsonWriter &writer, const BulkMusicEntry &entry, BulkMusicPreviews &previews, bool share)
{
    writer.beginObject();
    writer.field("id", entry.id);
    writer.field("title", entry.title);
    writer.field("artist", entry.artist);
    writer.field("baseline", entry.baseline);
    writer.optionalField("musicBrainzReleaseID", entry.musicBrainzReleaseID);
    writer.optionalField("discogsReleaseID", entry.discogsReleaseID);
    if (entry.source)
        writer.field("source", toString(*entry.source));
    if (entry.preview) {
        const auto key = entry.sourceKey();
        // Without a key the lookup counts as not found, so the preview is written whole and never
        // shared.
        const auto known = key ? previews.constFind(*key) : previews.constEnd();
        if (known != previews.constEnd() && *known == *entry.preview) {
            writer.field("preview", *key);
        } else {
            writer.field("preview", *entry.preview);
            // A key already taken keeps its first preview, because entries written earlier may
            // refer to it. An entry with the same key but other data carries its own copy instead.
            if (key && share && known == previews.constEnd())
                previews.insert(*key, *entry.preview);
        }
    }
    writer.key("fields");
    writer.beginArray();
    // Walking the fixed field list rather than the set gives equal selections the same order in
    // the output.
    for (MusicMetadataField field : allMusicMetadataFields) {
        if (entry.fields.contains(field))
            writer.writeString(toString(field));
    }
    writer.endArray();
    // The shown text is what gets stored, so rewording a status makes files that hold the old text
    // unreadable.
    writer.field("status", toString(entry.status));
    writer.field("message", entry.message);
    writer.endObject();
}

BulkMusicEntry readEntry(const JsonObjectReader &in, const BulkMusicPreviews &previews)
{
    BulkMusicEntry entry;
    entry.id = in.required<QUuid>("id");
    entry.title = in.required<QString>("title");
    entry.artist = in.required<QString>("artist");
    entry.baseline = in.required<MusicMetadata>("baseline");
    entry.musicBrainzReleaseID = in.optional<QString>("musicBrainzReleaseID");
    entry.discogsReleaseID = in.optional<qint64>("discogsReleaseID");
    entry.source = in.optionalEnum("source", lookupSourceFromString);
    if (const auto preview = in.find("preview")) {
        // A string is a key into the shared previews; any other type is read as a whole preview.
        if (preview->type() == JsonTree::Type::string) {
            const auto shared = previews.constFind(preview->toString());
            // An unknown key has to end the read here, since the line after it dereferences the
            // iterator.
            if (shared == previews.constEnd())
                preview->corrupt(u"Unknown shared preview."_s);
            entry.preview = *shared;
        } else {
            entry.preview = preview->as<MusicMetadata>();
        }
    }
    const JsonArrayReader fields = in.array("fields");
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const JsonValueReader text = fields.at(i);
        const auto field = musicMetadataFieldFromString(text.toString());
        if (!field)
            text.corrupt(u"Cannot initialize from invalid value \""_s + text.toString() + u"\"."_s);
        // The set would swallow a repeated name silently, so it is refused before the insert.
        if (entry.fields.contains(*field))
            text.corrupt(u"A field is listed twice."_s);
        entry.fields.insert(*field);
    }
    entry.status = in.requiredEnum("status", bulkMusicStatusFromString);
    entry.message = in.required<QString>("message");
    return entry;
}

// A file without "previews" gives an empty map; its entries must then carry their previews whole,
// as any key would be unknown.
BulkMusicPreviews readPreviews(const JsonObjectReader &in)
{
    BulkMusicPreviews previews;
    const auto shared = in.find("previews");
    if (!shared)
        return previews;
    const JsonObjectReader object = shared->toObject();
    for (qsizetype i = 0; i < object.size(); ++i)
        previews.insert(object.keyAt(i), object.valueAt(i).as<MusicMetadata>());
    return previews;
}

} // namespace

QString toString(BulkMusicEntry::Status status)
{
    switch (status) {
    case EntryStatus::pending:
        return u"Waiting"_s;
    case EntryStatus::ready:
        return u"Ready to review"_s;
    case EntryStatus::unchanged:
        return u"No missing data returned"_s;
    case EntryStatus::protectedEdits:
        return u"Own edits protected"_s;
    case EntryStatus::unlinked:
        return u"No linked edition"_s;
    case EntryStatus::failed:
        return u"Lookup failed"_s;
    case EntryStatus::applied:
        return u"Applied"_s;
    }
    // Reached only by a value outside the enumeration. With no default case above, the compiler
    // can warn when a new status is not handled.
    return {};
}

std::optional<BulkMusicEntry::Status> bulkMusicStatusFromString(QStringView text)
{
    // Searches by the texts of toString(), so the two directions cannot drift apart. A new status
    // must be added to this list too, or it would be written but not read back. The match is
    // exact, including case.
    for (EntryStatus status : { EntryStatus::pending, EntryStatus::ready, EntryStatus::unchanged, EntryStatus::protectedEdits,
             EntryStatus::unlinked, EntryStatus::failed, EntryStatus::applied }) {
        if (text == toString(status))
            return status;
    }
    return std::nullopt;
}

BulkMusicEntry::BulkMusicEntry(const RecordItem &record)
    : id(record.id())
    , title(record.title())
    , artist(record.artist())
    , baseline(record.music())
    , musicBrainzReleaseID(record.musicBrainzReleaseID())
    , discogsReleaseID(record.discogsReleaseID())
{
    // Data that names its page and belongs to this copy decides the source. Otherwise the music is
    // stripped from a temporary copy first, so the automatic choice cannot rest on data that
    // failed this test.
    if (baseline.sourceURL() && baseline.belongs(record)) {
        source = baseline.source();
    } else {
        RecordItem linksOnly = record;
        linksOnly.setMusic(MusicMetadata());
        source = MusicMetadata::automaticSource(linksOnly);
    }
    // Own edits come first, even when there are gaps and a link. After that, gaps with a source
    // wait for a fetch, gaps without one are unlinked, and complete data needs nothing.
    if (baseline.manuallyEdited())
        status = EntryStatus::protectedEdits;
    else if (isMissingAnything(baseline))
        status = source ? EntryStatus::pending : EntryStatus::unlinked;
    else
        status = EntryStatus::unchanged;
}

RecordItem BulkMusicEntry::lookupRecord(Timestamp now) const
{
    RecordItem::Init init;
    init.id = id;
    init.createdAt = now;
    init.updatedAt = now;
    init.title = title;
    init.artist = artist;
    init.musicBrainzReleaseID = musicBrainzReleaseID;
    init.discogsReleaseID = discogsReleaseID;
    return RecordItem(init);
}

std::optional<QString> BulkMusicEntry::sourceKey() const
{
    // The chosen source decides, not which links exist: with both IDs set and source musicBrainz,
    // the Discogs number is ignored. Discogs number 1234 gives "discogs:1234"; zero or a negative
    // number gives no key.
    if (source == LookupSource::discogs && discogsReleaseID && *discogsReleaseID > 0)
        return u"discogs:"_s + QString::number(*discogsReleaseID);
    if (source == LookupSource::musicBrainz && musicBrainzReleaseID) {
        // Parsing and printing again brings different spellings of one UUID to a single key; text
        // that does not parse gives none.
        if (const auto uuid = Text::parseUuid(*musicBrainzReleaseID))
            return u"musicbrainz:"_s + uuid->toString(QUuid::WithoutBraces).toLower();
    }
    return std::nullopt;
}

MusicMetadataFields BulkMusicEntry::availableFields() const
{
    MusicMetadataFields available;
    if (!preview || baseline.manuallyEdited())
        return available;
    // If the baseline lacks A and B and the preview has B and C, only B is available: A has no new
    // value, and C would overwrite existing data.
    for (MusicMetadataField field : allMusicMetadataFields) {
        if (MusicMetadataFieldValue::isMissing(field, baseline)
            && !MusicMetadataFieldValue::isMissing(field, *preview))
            available.insert(field);
    }
    return available;
}

std::optional<CodingError> BulkMusicEntry::receive(const MusicMetadata &fetched)
{
    // Both checks come before the first assignment, which is what leaves the entry unchanged on
    // refusal.
    if (auto invalid = validated(fetched))
        return invalid;
    if (!previewFits(*this, fetched))
        return readCorrupt(u"The preview is not the entry's linked edition."_s);
    preview = fetched;
    // Must follow the assignment of the preview, which availableFields() reads. Any earlier choice
    // of fields is replaced.
    fields = availableFields();
    status = fields.isEmpty() ? EntryStatus::unchanged : EntryStatus::ready;
    message.clear();
    return std::nullopt;
}

std::optional<RecordItem> BulkMusicEntry::applying(const RecordItem &record, Timestamp now) const
{
    // The chosen fields must be a subset of what can be filled now, so a selection with even one
    // other field gives no result.
    if (status != EntryStatus::ready || fields.isEmpty() || !preview || !availableFields().contains(fields))
        return std::nullopt;
    // The music is compared as a whole: a change to any part of it, even outside the chosen
    // fields, rules the entry out.
    if (record.id() != id || record.music() != baseline || record.music().manuallyEdited())
        return std::nullopt;
    if (record.musicBrainzReleaseID() != musicBrainzReleaseID || record.discogsReleaseID() != discogsReleaseID)
        return std::nullopt;
    // The same conditions as previewFits(), but tested against the live copy instead of the one
    // rebuilt from the entry.
    if (preview->source() != source || !preview->sourceURL() || !preview->belongs(record))
        return std::nullopt;
    // applying() validates both sides and the provenance; the result once more.
    auto music = MusicMetadataSelection::applying(*preview, baseline, fields, record);
    if (!music || validated(*music))
        return std::nullopt;
    RecordItem result = record;
    result.setMusic(*music);
    result.setUpdatedAt(now);
    return result;
}

bool BulkMusicEntry::heldBy(const RecordItem &record) const
{
    if (status != EntryStatus::ready || fields.isEmpty() || !preview || record.id() != id)
        return false;
    if (record.musicBrainzReleaseID() != musicBrainzReleaseID || record.discogsReleaseID() != discogsReleaseID)
        return false;
    // Merges into the stored baseline, not into the copy's present music, and compares the
    // outcome. Once the fields are committed the copy no longer equals the baseline, so applying()
    // returns none, and this comparison tells that case from an unrelated change.
    const auto music = MusicMetadataSelection::applying(*preview, baseline, fields, record);
    return music && *music == record.music();
}

BulkMusicJob BulkMusicJob::prepared(const QList<RecordItem> &records, const QString &scope, Timestamp now)
{
    BulkMusicJob job;
    job.id = QUuid::createUuid();
    job.createdAt = now;
    job.scope = scope;
    QSet<QUuid> seen;
    for (const RecordItem &record : records) {
        // Records with IDs A, B, A give two entries. Duplicates have to go, because entries are
        // found by ID and validate() refuses a repeated one.
        if (seen.contains(record.id()))
            continue;
        seen.insert(record.id());
        job.entries.append(BulkMusicEntry(record));
    }
    return job;
}

std::optional<CodingError> BulkMusicJob::validate() const
{
    if (version != 1)
        return readCorrupt(u"Unsupported version."_s);
    // Tested before the loops, so an oversized job is refused without walking its entries.
    if (entries.size() > maximumEntries)
        return readCorrupt(u"Too many entries."_s);
    QSet<QUuid> ids;
    ids.reserve(entries.size());
    for (const BulkMusicEntry &entry : entries) {
        if (ids.contains(entry.id))
            return readCorrupt(u"An entry is listed twice."_s);
        ids.insert(entry.id);
    }
    for (const BulkMusicEntry &entry : entries) {
        if (auto invalid = validated(entry.baseline))
            return invalid;
        // Waiting entries are fetched by key, so one without a key could never leave that state.
        if (entry.status == EntryStatus::pending && !entry.sourceKey())
            return readCorrupt(u"A waiting entry has no linked edition."_s);
        if (entry.preview) {
            if (auto invalid = validated(*entry.preview))
                return invalid;
            if (!previewFits(entry, *entry.preview))
                return readCorrupt(u"A preview is not its entry's linked edition."_s);
        }
        // Without a preview nothing is available, so this also refuses chosen fields on an entry
        // that has no preview. An empty choice passes.
        if (!entry.availableFields().contains(entry.fields))
            return readCorrupt(u"A chosen field cannot be filled."_s);
        if (entry.status == EntryStatus::ready && !entry.preview)
            return readCorrupt(u"A ready entry has no preview."_s);
    }
    return std::nullopt;
}

// Counts every entry that is no longer waiting, failed and unlinked ones included: 10 entries with
// 3 waiting give 7.
qsizetype BulkMusicJob::completed() const { return entries.size() - pending(); }

qsizetype BulkMusicJob::pending() const
{
    return std::count_if(entries.cbegin(), entries.cend(),
        [](const BulkMusicEntry &entry) { return entry.status == EntryStatus::pending; });
}

// Linear search; returns -1 for an unknown ID, which replay() relies on.
qsizetype BulkMusicJob::indexOf(const QUuid &entryId) const
{
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).id == entryId)
            return i;
    }
    return -1;
}

CodingResult<QByteArray> BulkMusicJob::encoded(BulkMusicPreviews *previews) const
{
    // The first preview of each key is the shared one; others stay with their entry.
    BulkMusicPreviews shared;
    // A separate pass, because the previews are written ahead of the entries that refer to them.
    for (const BulkMusicEntry &entry : entries) {
        if (!entry.preview)
            continue;
        if (const auto key = entry.sourceKey(); key && !shared.contains(*key))
            shared.insert(*key, *entry.preview);
    }
    JsonWriter writer;
    writer.beginObject();
    writer.field("version", version);
    writer.field("id", id);
    writer.field("createdAt", createdAt);
    writer.field("scope", scope);
    writer.field("revision", revision);
    writer.key("previews");
    writer.beginObject();
    for (auto it = shared.cbegin(); it != shared.cend(); ++it)
        writer.field(it.key(), it.value());
    writer.endObject();
    writer.key("entries");
    writer.beginArray();
    // Sharing is off here: the previews object is already closed, so a key added now would be
    // missing from the file.
    for (const BulkMusicEntry &entry : entries)
        writeEntry(writer, entry, shared, false);
    writer.endArray();
    writer.endObject();
    // Write errors are looked at once, after everything is written. The caller's map is filled
    // only after this test, so a failed encoding leaves it as it was.
    if (writer.error())
        return CodingError(CodingError::Kind::dataCorrupted, QString(), *writer.error());
    if (previews)
        *previews = std::move(shared);
    return writer.takeBytes();
}

CodingResult<BulkMusicJob> BulkMusicJob::decoded(const QByteArray &bytes, BulkMusicPreviews *previews)
{
    return decodeJsonWith(bytes, [previews](const JsonValueReader &root) {
        const JsonObjectReader in = root.toObject();
        BulkMusicJob job;
        job.version = in.required<qint64>("version");
        job.id = in.required<QUuid>("id");
        job.createdAt = in.required<Timestamp>("createdAt");
        job.scope = in.required<QString>("scope");
        // A file without a revision reads as 0, the value a new job starts with.
        job.revision = in.value<qint64>("revision", 0);
        // Read ahead of the entries, whose keys are looked up in this map.
        const BulkMusicPreviews shared = readPreviews(in);
        const JsonArrayReader entries = in.array("entries");
        // Counted before decoding, so an oversized list costs no decoding time.
        if (entries.size() > maximumEntries)
            entries.asValue().corrupt(u"Too many entries."_s);
        job.entries.reserve(entries.size());
        for (qsizetype i = 0; i < entries.size(); ++i)
            job.entries.append(readEntry(entries.at(i).toObject(), shared));
        // Set last, once all entries have been read, so the caller does not receive the previews
        // of a file that failed part-way.
        if (previews)
            *previews = shared;
        return job;
    });
}

// Two entries with key "discogs:7" and equal previews: the first record holds the preview whole
// and adds it to the map, the second holds just the string "discogs:7".
QJsonObject BulkMusicJob::entryRecord(const BulkMusicEntry &entry, BulkMusicPreviews &known)
{
    JsonWriter writer;
    writeEntry(writer, entry, known, true);
    return QJsonDocument::fromJson(writer.takeBytes()).object();
}

CodingResult<BulkMusicEntry> BulkMusicJob::entryFromRecord(const QJsonObject &record, BulkMusicPreviews &known)
{
    auto entry = decodeJsonWith(QJsonDocument(record).toJson(QJsonDocument::Compact),
        [&known](const JsonValueReader &root) { return readEntry(root.toObject(), known); });
    // Later records refer to a preview first written whole here.
    if (entry && entry->preview && !record.value("preview"_L1).isString()) {
        // The same rule as in writeEntry(), the first preview of a key staying in place, so
        // reading records in their written order rebuilds the map the writer had.
        if (const auto key = entry->sourceKey(); key && !known.contains(*key))
            known.insert(*key, *entry->preview);
    }
    return entry;
}

bool BulkMusicJob::replay(const QList<ReviewJournal::Record> &records, BulkMusicPreviews &known)
{
    for (const ReviewJournal::Record &record : records) {
        const qsizetype index = indexOf(record.id);
        auto entry = entryFromRecord(record.entry, known);
        // The ID inside the entry must equal the record's own; otherwise the replacement could put
        // a second entry with the same ID into the job.
        if (index < 0 || !entry || entry->id != record.id)
            return false;
        // Replaces the entry whole, so with several records for one ID the last one wins.
        entries[index] = std::move(entry).value();
    }
    return true;
}

} // namespace sleevebox
