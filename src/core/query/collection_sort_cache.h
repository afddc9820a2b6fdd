#pragma once

#include "core/model/record_item.h"
#include "core/query/collection_vocabularies.h"
#include "core/query/record_sort_key.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <deque>
#include <vector>

namespace sleevebox {

// The sort keys of copies, kept between sorts so that re-sorting a list after a
// keystroke compares bytes instead of collating every title and name again. An
// entry is reused while its copy still shares its data with the one it was
// made from (a pointer comparison); a change of sort field or locale starts
// afresh, a change of direction only re-derives the bytes. One thread at a time.
class CollectionSortCache {
public:
    // The key of each copy, in list order; valid until the next call.
    std::vector<const QByteArray *> keys(const QList<RecordItem> &records, CollectionSort field, bool ascending);

    qsizetype size() const { return m_entries.size(); }
    // Entries of deleted copies stay until then (edited copies replace theirs).
    void clear() { m_entries.clear(); }

private:
    // Keys made at once from this many on are made on the pool, in pieces.
    static constexpr qsizetype parallelFrom = 4096;
    static constexpr qsizetype pieceSize = 1024;
    static constexpr qsizetype lookupPieceSize = 8192;

    struct Entry {
        RecordItem record;
        RecordSortKey key;
        QByteArray bytes; // for m_ascending
    };
    CollectionSort m_field = CollectionSort::artist;
    bool m_ascending = true;
    QString m_localeName;
    QHash<QUuid, Entry> m_entries;
    std::deque<QByteArray> m_strays;
};

} // namespace sleevebox
