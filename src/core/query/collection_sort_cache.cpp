#include "core/query/collection_sort_cache.h"

#include <QLocale>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace sleevebox {

std::vector<const QByteArray *> CollectionSortCache::keys(
    const QList<RecordItem> &records, CollectionSort field, bool ascending)
{
    const QString localeName = QLocale().name();
    if (field != m_field || localeName != m_localeName) {
        m_entries.clear();
        m_field = field;
        m_localeName = localeName;
    }
    if (ascending != m_ascending) {
        m_ascending = ascending;
        for (Entry &entry : m_entries)
            entry.bytes = entry.key.bytes(ascending);
    }
    std::vector<qsizetype> missing;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const RecordItem &record = records[i];
        const auto found = m_entries.constFind(record.id());
        if (found == m_entries.cend() || !found->record.sharesDataWith(record))
            missing.push_back(i);
    }
    // Collating is most of a first sort: tens of thousands of keys are made
    // on the pool, in pieces, the calling thread taking its share.
    std::vector<RecordSortKey> made(missing.size());
    const auto make = [&](qsizetype start) {
        const qsizetype end = std::min(start + pieceSize, qsizetype(missing.size()));
        for (qsizetype k = start; k < end; ++k)
            made[size_t(k)] = RecordSortKey::make(records[missing[size_t(k)]], field);
    };
    std::vector<qsizetype> starts;
    for (qsizetype start = 0; start < qsizetype(missing.size()); start += pieceSize)
        starts.push_back(start);
    if (qsizetype(missing.size()) < parallelFrom)
        std::for_each(starts.cbegin(), starts.cend(), make);
    else
        QtConcurrent::blockingMap(starts, make);
    m_entries.reserve(m_entries.size() + qsizetype(missing.size()));
    for (size_t k = 0; k < missing.size(); ++k) {
        const RecordItem &record = records[missing[k]];
        QByteArray bytes = made[k].bytes(ascending);
        m_entries.insert(record.id(), Entry { record, std::move(made[k]), std::move(bytes) });
    }
    // Pointers are taken only once the table no longer changes (inserting may
    // move entries). A repeated id keeps the last copy's entry; the others get
    // keys of their own.
    m_strays.clear();
    std::vector<const QByteArray *> result;
    result.reserve(size_t(records.size()));
    for (const RecordItem &record : records) {
        const Entry &entry = *m_entries.constFind(record.id());
        if (entry.record.sharesDataWith(record)) {
            result.push_back(&entry.bytes);
        } else {
            m_strays.push_back(RecordSortKey::make(record, field).bytes(ascending));
            result.push_back(&m_strays.back());
        }
    }
    return result;
}

} // namespace sleevebox
