#pragma once

#include "core/model/listening_entry.h"
#include "core/model/record_item.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <optional>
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

private:
    QHash<QUuid, std::pair<RecordItem, QStringList>> m_keys;
    QList<RecordItem> m_history;
    QSet<QString> m_listened;
};

// rediscover() with the history keys kept in `keys`.
QList<RecordItem> rediscover(const QList<RecordItem> &records, const QSet<QUuid> &excluding, qint64 limit,
    std::optional<qint64> maximumSeconds, bool unloggedAlbumsOnly, const std::optional<QList<RecordItem>> &historyRecords,
    HistoryKeyCache &keys, const CancelCheck &isCancelled = {});

} // namespace ListeningCollection

} // namespace sleevebox
