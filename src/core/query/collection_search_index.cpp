#include "core/query/collection_search_index.h"

#include "core/model/artist_name_preference.h"
#include "core/values/text.h"

#include <algorithm>

namespace sleevebox {

namespace {

void addKey(QStringList &keys, const QString &text)
{
    if (text.isEmpty())
        return;
    QString key = Text::searchKey(text);
    if (!keys.contains(key))
        keys.append(std::move(key));
}

CollectionSearchIndex::Entry makeEntry(const RecordItem &record)
{
    CollectionSearchIndex::Entry entry;
    entry.record = record;
    entry.text = record.searchableText();
    entry.key = Text::searchKey(entry.text);
    addKey(entry.artistKeys, record.artist());
    addKey(entry.artistKeys, ArtistNamePreference::effectiveArtistName(record));
    addKey(entry.artistKeys, record.effectiveArtistSortName());
    entry.titleKey = Text::searchKey(record.title());
    for (const RecordTrack &track : record.music().tracks())
        addKey(entry.trackKeys, track.title);
    for (const MusicCredit &credit : record.music().allCredits())
        addKey(entry.creditKeys, credit.name);
    return entry;
}

bool anyHolds(const QStringList &keys, QStringView needleKey)
{
    return std::any_of(keys.cbegin(), keys.cend(),
        [&](const QString &key) { return Text::containsSearchKey(key, needleKey); });
}

} // namespace

CollectionSearchIndex CollectionSearchIndex::build(
    const QList<RecordItem> &records, const CollectionSearchIndex *previous, std::stop_token stop)
{
    CollectionSearchIndex index;
    index.m_entries.reserve(records.size());
    for (const RecordItem &record : records) {
        if (stop.stop_requested())
            break;
        if (index.m_entries.contains(record.id()))
            continue;
        if (previous) {
            const auto old = previous->m_entries.constFind(record.id());
            if (old != previous->m_entries.cend() && old->record.sharesDataWith(record)) {
                index.m_entries.insert(record.id(), *old);
                continue;
            }
        }
        index.m_entries.insert(record.id(), makeEntry(record));
    }
    return index;
}

void CollectionSearchIndex::insert(const QUuid &id, const QString &text)
{
    Entry entry;
    entry.text = text;
    entry.key = Text::searchKey(text);
    m_entries.insert(id, std::move(entry));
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

const CollectionSearchIndex::Entry *CollectionSearchIndex::entryFor(const RecordItem &record) const
{
    const auto found = m_entries.constFind(record.id());
    if (found == m_entries.cend() || !found->record.sharesDataWith(record))
        return nullptr;
    return &*found;
}

CollectionSearchCategory CollectionSearchIndex::firstCategory(const Entry &entry, QStringView needleKey)
{
    if (anyHolds(entry.artistKeys, needleKey))
        return CollectionSearchCategory::artist;
    if (Text::containsSearchKey(entry.titleKey, needleKey))
        return CollectionSearchCategory::albumTitle;
    if (anyHolds(entry.trackKeys, needleKey))
        return CollectionSearchCategory::tracks;
    if (anyHolds(entry.creditKeys, needleKey))
        return CollectionSearchCategory::credits;
    return CollectionSearchCategory::other;
}

} // namespace sleevebox
