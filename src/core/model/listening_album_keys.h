#pragma once

#include "core/model/listening_entry.h"
#include "core/model/record_item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>
#include <utility>

namespace sleevebox {

namespace ListeningCollection {

// The history keys of copies kept between requests over the same collection,
// so a repeated request folds and builds keys only for the copies that changed
// since, and the keys of the logged copies of one history list (one library
// revision) are gathered once. One thread at a time.
class HistoryKeyCache {
public:
    // The copy's history keys, taken again only when the copy changed.
    const QStringList &keys(const RecordItem &record);

    // The keys of the logged copies of `history` when they were kept for this
    // very list (shared data, so the same revision).
    std::optional<QSet<QString>> listenedKeys(const QList<RecordItem> &history) const;
    void keepListenedKeys(const QList<RecordItem> &history, const QSet<QString> &keys);
    // Whether one of the copy's keys is among the kept listened keys: worked
    // out once per copy and kept set, so a request over an unchanged library
    // hashes no key text.
    bool sharesListenedKey(const RecordItem &record);
    // sharesListenedKey() of each copy of `records`, by position; the answers
    // for an earlier version of the list are kept where its copies are unchanged.
    const std::vector<bool> &listenedByPosition(const QList<RecordItem> &records);

private:
    struct Entry {
        RecordItem record;
        QStringList keys;
        quint64 verdictFor = 0; // the kept set the verdict was worked out for
        bool listened = false;
    };
    Entry &entry(const RecordItem &record);

    QHash<QUuid, Entry> m_keys;
    QList<RecordItem> m_history;
    QSet<QString> m_listened;
    quint64 m_listenedVersion = 0;
    QList<RecordItem> m_positionRecords;
    std::vector<bool> m_positionVerdicts;
    quint64 m_positionsFor = 0;
};

// rediscover() with the history keys kept in `keys`.
QList<RecordItem> rediscover(const QList<RecordItem> &records, const QSet<QUuid> &excluding, qint64 limit,
    std::optional<qint64> maximumSeconds, bool unloggedAlbumsOnly,
    const std::optional<QList<RecordItem>> &historyRecords, HistoryKeyCache &keys, const CancelCheck &isCancelled = {});

} // namespace ListeningCollection

} // namespace sleevebox
