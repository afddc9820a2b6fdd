#include "core/query/collection_search_index.h"

#include "core/values/text.h"

namespace sleevebox {

CollectionSearchIndex CollectionSearchIndex::build(
    const QList<RecordItem> &records, const CollectionSearchIndex *previous)
{
    CollectionSearchIndex index;
    index.m_entries.reserve(records.size());
    for (const RecordItem &record : records) {
        if (index.m_entries.contains(record.id()))
            continue;
        if (previous) {
            const auto old = previous->m_entries.constFind(record.id());
            if (old != previous->m_entries.cend() && old->record.sharesDataWith(record)) {
                index.m_entries.insert(record.id(), *old);
                continue;
            }
        }
        QString text = record.searchableText();
        QString key = Text::searchKey(text);
        index.m_entries.insert(record.id(), Entry { record, std::move(text), std::move(key) });
    }
    return index;
}

void CollectionSearchIndex::insert(const QUuid &id, const QString &text)
{
    m_entries.insert(id, Entry { RecordItem(), text, Text::searchKey(text) });
}

std::optional<QString> CollectionSearchIndex::text(const QUuid &id) const
{
    const auto found = m_entries.constFind(id);
    if (found == m_entries.cend())
        return std::nullopt;
    return found->text;
}

const QString *CollectionSearchIndex::searchKey(const QUuid &id) const
{
    const auto found = m_entries.constFind(id);
    return found == m_entries.cend() ? nullptr : &found->key;
}

} // namespace sleevebox
