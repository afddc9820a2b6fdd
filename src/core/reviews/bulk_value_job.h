#pragma once

#include "core/judgement/bulk_value_entry.h"
#include "core/values/coding_error.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

class JsonObjectReader;
class JsonWriter;

// Why a value job was refused: data that breaks a rule of the job, or a
// stored fetched value that the price check refuses.
enum class BulkValueJobFault {
    corrupt,
    invalidResult,
};

// The resumable marketplace value review of one scope of copies.
struct BulkValueJob {
    static constexpr qint64 currentVersion = 1;
    static constexpr qsizetype maximumEntries = 100000;

    qint64 version = currentVersion;
    QUuid id;
    Timestamp createdAt;
    QString scope;
    QList<BulkValueEntry> entries;
    // Counts the whole writes of the job file, so entry results journalled
    // after one write are never replayed over a later one. Written as
    // "revision"; a file without it is at revision 0.
    qint64 revision = 0;

    // A new job: the copies in their order, the first of each id only.
    static BulkValueJob make(const QList<RecordItem> &records, const QString &scope, Timestamp now);

    // Checked before every write and after every read, at `now`.
    std::optional<BulkValueJobFault> validate(Timestamp now) const;
    // The rules of one entry alone (its fetched value and status).
    static std::optional<BulkValueJobFault> validateEntry(const BulkValueEntry &entry, Timestamp now);

    // Entries whose fetched value is dated more than the allowed skew after
    // `now` (the computer's clock was set back) go back to waiting without
    // their fetched value, so one such date does not lose the whole job.
    // Returns how many were returned.
    int returnValuesDatedAhead(Timestamp now);

    // Keys in declared order.
    void encode(JsonWriter &writer) const;
    CodingResult<QByteArray> encoded() const;
    static BulkValueJob decode(const JsonObjectReader &reader);
    static CodingResult<BulkValueJob> decoded(const QByteArray &bytes);

    friend bool operator==(const BulkValueJob &, const BulkValueJob &) = default;
};

} // namespace sleevebox
