#pragma once

#include "core/values/json_reader.h"
#include "core/values/json_writer.h"
#include "core/values/timestamp.h"

#include <QList>
#include <QRandomGenerator>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <utility>

namespace sleevebox {

class RecordItem;

// One logged listening of a copy.
struct ListeningEntry {
    // A log longer than this is refused rather than loaded.
    static constexpr qsizetype maximumEntries = 100'000;

    QUuid id;
    Timestamp playedAt;
    QString notes; // may be empty, no length limit
    std::optional<int> rating; // 1 to 5

    ListeningEntry() = default;
    ListeningEntry(const QUuid &id, Timestamp playedAt, QString notes, std::optional<int> rating = std::nullopt)
        : id(id), playedAt(playedAt), notes(std::move(notes)), rating(rating)
    {
    }

    // Checks a whole log: at most 100000 entries, unique ids, finite dates and
    // ratings from 1 to 5. Throws a corrupt-data CodingError.
    static void validate(const QList<ListeningEntry> &entries);

    // Keys "id", "playedAt", "notes", and "rating" only when present.
    void encode(JsonWriter &writer) const;
    // "id", "playedAt" and "notes" are required.
    static ListeningEntry decode(const JsonObjectReader &reader);

    bool operator==(const ListeningEntry &other) const;
    bool operator!=(const ListeningEntry &other) const { return !(*this == other); }
};

// The core rules of listening: the Play Next queue and the keys under which a
// listening of a copy counts.
namespace ListeningCollection {

// The queued copies in playing order: active copies with a position, the smaller
// position first, ties by id text. Positions are never renumbered here.
QList<RecordItem> queue(const QList<RecordItem> &records);

// "copy:<ID>", plus "album:<key>", "discogs:<n>" (n > 0) and "musicbrainz:<UUID>"
// when the copy has them. Two copies share a key when they are the same copy,
// the same album or linked to the same release.
QSet<QString> historyKeys(const RecordItem &record);

// "album:<key>" when the copy has an album key, else "copy:<ID>".
QString albumGroupKey(const RecordItem &record);

// Asked once per examined copy by the long passes below; true stops the pass
// early with what it has. An empty function never cancels.
using CancelCheck = std::function<bool()>;

// Copies to suggest for listening again, at most `limit`: active, unqueued copies
// not in `excluding`, within `maximumSeconds` of known listening time when given,
// and with `unloggedAlbumsOnly` never logged themselves nor sharing a history key
// with a logged copy of `historyRecords` (else of `records`). Never-listened
// copies first, then the longest ago, then fewer entries, then id text.
QList<RecordItem> rediscover(const QList<RecordItem> &records, const QSet<QUuid> &excluding, qint64 limit,
    std::optional<qint64> maximumSeconds, bool unloggedAlbumsOnly,
    const std::optional<QList<RecordItem>> &historyRecords = std::nullopt, const CancelCheck &isCancelled = {});

// One copy drawn at random: first an album group uniformly (so extra copies of an
// album add no weight), avoiding the group of `avoiding` while another exists, then
// a member other than `avoiding` when the group has several. None for an empty
// list or a cancelled call. The result depends only on the copies and the generator.
std::optional<RecordItem> choose(const QList<RecordItem> &candidates, const std::optional<QUuid> &avoiding,
    QRandomGenerator &generator, const CancelCheck &isCancelled = {});

} // namespace ListeningCollection

} // namespace sleevebox
