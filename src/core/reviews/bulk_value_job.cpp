/*
 * Builds, checks and codes a review job of fetched values, one entry per copy. make drops repeated
 * ids, validate applies the whole-job rules and then validateEntry to the entries, and encode and
 * decode carry the job to and from JSON without checking those rules, so a caller validates
 * separately. On reading, returnValuesDatedAhead has to run before validate, since it removes the
 * previews dated too far ahead instead of letting them fail the job.
 */
#include "core/reviews/bulk_value_job.h"

#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QSet>

namespace sleevebox {

namespace {

// In seconds, compared strictly: a value dated 300 seconds ahead is kept and one dated 301 ahead
// is returned.
constexpr double allowedClockSkew = 300.0;

} // namespace

BulkValueJob BulkValueJob::make(const QList<RecordItem> &records, const QString &scope, Timestamp now)
{
    BulkValueJob job;
    job.id = QUuid::createUuid();
    job.createdAt = now;
    job.scope = scope;
    QSet<QUuid> seen;
    seen.reserve(records.size());
    job.entries.reserve(records.size());
    for (const RecordItem &record : records) {
        // Records [A, B, A] give entries [A, B]. The entry cap is left to validate.
        if (seen.contains(record.id()))
            continue;
        seen.insert(record.id());
        job.entries.append(BulkValueEntry(record));
    }
    return job;
}

std::optional<BulkValueJobFault> BulkValueJob::validate(Timestamp now) const
{
    if (version != currentVersion || entries.size() > maximumEntries)
        return BulkValueJobFault::corrupt;
    // Ids must be unique because journalled results are matched to entries by id alone.
    QSet<QUuid> ids;
    ids.reserve(entries.size());
    for (const BulkValueEntry &entry : entries) {
        if (ids.contains(entry.id()))
            return BulkValueJobFault::corrupt;
        ids.insert(entry.id());
    }
    for (const BulkValueEntry &entry : entries) {
        if (const auto fault = validateEntry(entry, now))
            return fault;
    }
    return std::nullopt;
}

std::optional<BulkValueJobFault> BulkValueJob::validateEntry(const BulkValueEntry &entry, Timestamp now)
{
    if (entry.preview) {
        if (BulkValueEntry::validate(*entry.preview, entry.record.value().currency, now))
            return BulkValueJobFault::invalidResult;
        // value_or(0) turns a missing id into 0, so the first test catches missing, zero and
        // negative ids and the dereference after it has a value. With releaseID 12, a record
        // naming 34 is corrupt, while a record naming none passes.
        if (entry.releaseID.value_or(0) <= 0
            || (entry.record.discogsReleaseID() && *entry.record.discogsReleaseID() != *entry.releaseID))
            return BulkValueJobFault::corrupt;
    }
    const bool needsPreview
        = entry.status == BulkValueEntry::Status::ready || entry.status == BulkValueEntry::Status::applied;
    if (needsPreview && !entry.preview)
        return BulkValueJobFault::corrupt;
    return std::nullopt;
}

int BulkValueJob::returnValuesDatedAhead(Timestamp now)
{
    int returned = 0;
    for (BulkValueEntry &entry : entries) {
        // Entries without a finite date are left as they are, and the negated comparison also
        // skips a difference that is not a number.
        if (!entry.preview || !entry.preview->checkedAt || !entry.preview->checkedAt->isFinite()
            || !(entry.preview->checkedAt->secondsSince(now) > allowedClockSkew))
            continue;
        entry.preview.reset();
        // With the preview gone, a ready or applied status would break validateEntry's rule.
        entry.status = BulkValueEntry::Status::pending;
        entry.message = QStringLiteral(
            "The fetched value was dated after this computer's clock and was removed. Fetch it again.");
        ++returned;
    }
    return returned;
}

void BulkValueJob::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("version", version);
    writer.field("id", id);
    writer.field("createdAt", createdAt);
    writer.field("scope", scope);
    writer.field("entries", entries);
    writer.field("revision", revision);
    writer.endObject();
}

CodingResult<QByteArray> BulkValueJob::encoded() const
{
    JsonWriter writer(JsonWriter::KeyOrder::asWritten);
    encode(writer);
    if (writer.error())
        return CodingError(CodingError::Kind::dataCorrupted, QString(), *writer.error());
    return writer.takeBytes();
}

BulkValueJob BulkValueJob::decode(const JsonObjectReader &reader)
{
    BulkValueJob job;
    job.version = reader.required<qint64>("version");
    job.id = reader.required<QUuid>("id");
    job.createdAt = reader.required<Timestamp>("createdAt");
    job.scope = reader.required<QString>("scope");
    job.entries = reader.required<QList<BulkValueEntry>>("entries");
    job.revision = reader.optional<qint64>("revision").value_or(0);
    return job;
}

CodingResult<BulkValueJob> BulkValueJob::decoded(const QByteArray &bytes)
{
    return decodeJson<BulkValueJob>(bytes);
}

} // namespace sleevebox
