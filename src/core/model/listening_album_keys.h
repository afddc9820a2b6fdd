#pragma once

#include "core/model/listening_entry.h"
#include "core/model/record_item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace sleevebox {

namespace ListeningCollection {

// A copy's history keys as plain values, so a request compares numbers instead
// of making and hashing key texts. The album key's text becomes a number given
// out once per distinct text (texts compared whole), so equal numbers mean equal
// album keys.
struct HistoryKeys {
    QUuid copy;
    quint32 album = 0; // 0: the copy has no album key
    qint64 discogs = 0; // 0: no Discogs release
    std::optional<QUuid> musicBrainz;
    // Active, unqueued and never logged: the copy may be suggested at all.
    bool open = false;
};

// The history keys of copies and the listened keys of one history list, kept
// between requests over the same collection: a new library revision updates
// them from the copies that changed since, so a request neither folds nor
// hashes the keys of unchanged copies. One thread at a time.
class HistoryKeyCache {
public:
    // The copy's keys, taken again only when the copy changed.
    const HistoryKeys &keys(const RecordItem &record);

    // Counts the keys of the logged copies of `history`, from the copies
    // changed since the last call when the list kept its length. False when
    // cancelled; the next call then counts afresh.
    bool followHistory(const QList<RecordItem> &history, const CancelCheck &isCancelled);
    // By position of `records`: whether the copy is turned away, not open or
    // sharing a key with a logged copy of the followed history. Only copies
    // changed since the last call, or whose keys went from listened to not (or
    // back), are judged again. None when cancelled.
    const std::vector<bool> *listenedByPosition(const QList<RecordItem> &records, const CancelCheck &isCancelled);
    // The id of the copy at a position of the last complete listenedByPosition,
    // read without the copy.
    const QUuid &idAt(size_t at) const { return m_recordAt.keys[at].copy; }

private:
    // A copy with its keys, in the table by id.
    struct Entry {
        RecordItem record;
        HistoryKeys keys;
    };
    // The copies at the positions of a list and their keys, apart: a pass over
    // an unchanged list reads only the copies' handles.
    struct Positions {
        std::vector<RecordItem> records;
        std::vector<HistoryKeys> keys;
        size_t size() const { return records.size(); }
        // Drops the positions from `count` on, with room for `room`.
        void keepFirst(size_t count, size_t room);
        void set(size_t at, const RecordItem &record, const HistoryKeys &taken);
    };
    struct Crossed {
        std::vector<quint32> albums;
        std::vector<qint64> discogs;
        std::vector<QUuid> copies;
        std::vector<QUuid> musicBrainz;
        size_t size() const { return albums.size() + discogs.size() + copies.size() + musicBrainz.size(); }
        bool touches(const HistoryKeys &keys) const;
    };

    quint32 albumNumber(const QString &albumKey);
    void count(const HistoryKeys &keys, int by);
    bool listened(const HistoryKeys &keys) const;
    void forgetHistory();

    QHash<QUuid, Entry> m_entries;
    QHash<QString, quint32> m_albumNumbers;

    Positions m_historyAt; // keys taken for the logged copies only
    std::vector<quint32> m_albumCounts; // by album number
    QHash<qint64, quint32> m_discogsCounts;
    QHash<QUuid, quint32> m_copyCounts;
    QHash<QUuid, quint32> m_musicBrainzCounts;
    Crossed m_crossed; // keys listened before and not now, or the reverse
    bool m_crossedAll = true; // too many to list (or none judged yet): judge every copy

    Positions m_recordAt;
    std::vector<bool> m_verdicts;
};

// rediscover() with the history keys kept in `keys`.
QList<RecordItem> rediscover(const QList<RecordItem> &records, const QSet<QUuid> &excluding, qint64 limit,
    std::optional<qint64> maximumSeconds, bool unloggedAlbumsOnly,
    const std::optional<QList<RecordItem>> &historyRecords, HistoryKeyCache &keys, const CancelCheck &isCancelled = {});

} // namespace ListeningCollection

} // namespace sleevebox
