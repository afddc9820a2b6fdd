#include "core/query/collection_sort_cache.h"

#include <QLocale>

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
    for (const RecordItem &record : records) {
        const auto found = m_entries.constFind(record.id());
        if (found == m_entries.cend() || !found->record.sharesDataWith(record)) {
            RecordSortKey key = RecordSortKey::make(record, field);
            QByteArray bytes = key.bytes(ascending);
            m_entries.insert(record.id(), Entry { record, std::move(key), std::move(bytes) });
        }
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
