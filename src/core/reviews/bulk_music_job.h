#pragma once

#include "core/editing/music_metadata_selection.h"
#include "core/model/music_metadata.h"
#include "core/model/record_item.h"
#include "core/reviews/review_journal.h"
#include "core/values/coding_error.h"
#include "core/values/lookup_source.h"
#include "core/values/timestamp.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

class JsonObjectReader;
class JsonWriter;

// One copy in a bulk music review: the copy's music data when the job was
// made, the data fetched for its linked edition, the fields chosen from it.
struct BulkMusicEntry {
    // The raw texts are both the stored and the shown form.
    enum class Status {
        pending, // "Waiting"
        ready, // "Ready to review"
        unchanged, // "No missing data returned"
        protectedEdits, // "Own edits protected" (`protected` is a C++ keyword)
        unlinked, // "No linked edition"
        failed, // "Lookup failed"
        applied, // "Applied"
    };

    QUuid id;
    QString title;
    QString artist;
    MusicMetadata baseline;
    std::optional<QString> musicBrainzReleaseID;
    std::optional<qint64> discogsReleaseID;
    std::optional<LookupSource> source;
    std::optional<MusicMetadata> preview;
    MusicMetadataFields fields;
    Status status = Status::pending;
    QString message;

    BulkMusicEntry() = default;
    explicit BulkMusicEntry(const RecordItem &record);

    // The copy as far as a fetch needs it: its id, names and links only.
    RecordItem lookupRecord(Timestamp now = {}) const;
    // "discogs:<id>" or "musicbrainz:<lower-case uuid>"; entries with equal keys
    // share one fetch.
    std::optional<QString> sourceKey() const;
    // The gaps of the baseline that the preview can fill; none for hand-edited data.
    MusicMetadataFields availableFields() const;

    // Takes a fetched preview and chooses every field it can fill. Refused, with
    // the entry unchanged, for invalid data or data of another edition.
    std::optional<CodingError> receive(const MusicMetadata &fetched);

    // The copy with the chosen fields filled in; none when the entry is not
    // ready or the copy changed since the job was made.
    std::optional<RecordItem> applying(const RecordItem &record, Timestamp now) const;
    // Whether the copy already holds what applying would give it (a commit whose
    // marking was lost), so the entry counts as applied.
    bool heldBy(const RecordItem &record) const;

    friend bool operator==(const BulkMusicEntry &, const BulkMusicEntry &) = default;
};

QString toString(BulkMusicEntry::Status status);
std::optional<BulkMusicEntry::Status> bulkMusicStatusFromString(QStringView text);

// The previews a file holds once per source key, which entries refer to by key.
using BulkMusicPreviews = QHash<QString, MusicMetadata>;

// A bulk music review: the content of "MusicReview.json".
struct BulkMusicJob {
    static constexpr qsizetype maximumEntries = 100'000;
    // The file's limit follows from the entry cap: each entry may take this many
    // bytes for its own data (its baseline and texts); previews are stored once
    // per linked edition on top of their share.
    static constexpr qint64 bytesPerEntry = 4'096;
    static constexpr qint64 byteLimit = maximumEntries * bytesPerEntry;

    qint64 version = 1;
    QUuid id;
    Timestamp createdAt;
    QString scope;
    QList<BulkMusicEntry> entries;
    // How often the file was written whole; the journal of entry results names
    // the revision it follows. Not part of the job's identity.
    qint64 revision = 0;

    // A new job with one entry per copy, the first of each id kept.
    static BulkMusicJob prepared(const QList<RecordItem> &records, const QString &scope, Timestamp now);

    // The consistency rules every job read or written must pass.
    std::optional<CodingError> validate() const;

    qsizetype completed() const;
    qsizetype pending() const;
    qsizetype indexOf(const QUuid &id) const;

    // The whole file; each preview stored once per source key. `previews`, when
    // given, receives the previews the file holds.
    CodingResult<QByteArray> encoded(BulkMusicPreviews *previews = nullptr) const;
    // Reads the file without validating; `previews` receives its shared previews.
    static CodingResult<BulkMusicJob> decoded(const QByteArray &bytes, BulkMusicPreviews *previews = nullptr);

    // One entry as a journal record: its preview referred to by key when
    // `known` (what the file and earlier records hold) has the same one, and
    // otherwise written whole and added to `known`.
    static QJsonObject entryRecord(const BulkMusicEntry &entry, BulkMusicPreviews &known);
    static CodingResult<BulkMusicEntry> entryFromRecord(const QJsonObject &record, BulkMusicPreviews &known);
    // Puts the journal's entries in place, in order; false (the job part-way
    // changed) for a record that does not decode or names no entry of the job.
    bool replay(const QList<ReviewJournal::Record> &records, BulkMusicPreviews &known);

    friend bool operator==(const BulkMusicJob &a, const BulkMusicJob &b)
    {
        return a.version == b.version && a.id == b.id && a.createdAt == b.createdAt && a.scope == b.scope
            && a.entries == b.entries;
    }
};

} // namespace sleevebox
