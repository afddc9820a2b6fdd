#include "core/query/collection_search_index.h"

#include "core/model/artist_name_preference.h"
#include "core/values/text.h"

#include <array>

namespace sleevebox {

namespace {

constexpr QChar separator = QChar(0);

// The first occurrence of needle in text from `from`, or -1. The scan for one
// character is vectorised; whole comparisons happen only where the needle's
// rarest character stands.
qsizetype findAnchored(QStringView text, QStringView needle, qsizetype from, qsizetype rarest)
{
    const QChar anchor = needle[rarest];
    const qsizetype last = text.size() - needle.size() + rarest;
    for (qsizetype at = text.indexOf(anchor, from + rarest); at >= 0 && at <= last; at = text.indexOf(anchor, at + 1)) {
        if (text.mid(at - rarest, needle.size()) == needle)
            return at - rarest;
    }
    return -1;
}

// The folded fields of a copy by category, then its folded searchable text.
QString foldedParts(const RecordItem &record, int (&ends)[4])
{
    QString parts;
    const auto add = [&](const QString &text) {
        if (text.isEmpty())
            return;
        parts += Text::searchKey(text);
        parts += separator;
    };
    add(record.artist());
    add(ArtistNamePreference::effectiveArtistName(record));
    add(record.effectiveArtistSortName());
    ends[0] = int(parts.size());
    add(record.title());
    ends[1] = int(parts.size());
    for (const RecordTrack &track : record.music().tracks())
        add(track.title);
    ends[2] = int(parts.size());
    for (const MusicCredit &credit : record.music().allCredits())
        add(credit.name);
    ends[3] = int(parts.size());
    parts += separator;
    parts += Text::searchKey(record.searchableText());
    return parts;
}

} // namespace

qsizetype CollectionSearchIndex::append(Slot slot, QStringView content)
{
    slot.start = m_arena.size();
    slot.length = int(content.size());
    m_arena += content;
    if (m_counts.empty())
        m_counts.assign(0x10000, 0);
    for (const QChar c : content)
        ++m_counts[c.unicode()];
    m_slots.push_back(std::move(slot));
    return qsizetype(m_slots.size()) - 1;
}

CollectionSearchIndex CollectionSearchIndex::build(
    const QList<RecordItem> &records, const CollectionSearchIndex *previous, std::stop_token stop)
{
    CollectionSearchIndex index;
    index.m_positions.reserve(records.size());
    index.m_slots.reserve(size_t(records.size()));
    if (previous)
        index.m_arena.reserve(previous->m_arena.size() + previous->m_arena.size() / 8);
    for (const RecordItem &record : records) {
        if (stop.stop_requested())
            break;
        if (index.m_positions.contains(record.id()))
            continue;
        const qsizetype reused = previous ? previous->slotOf(record) : -1;
        if (reused >= 0) {
            const Slot &old = previous->m_slots[size_t(reused)];
            index.m_positions.insert(record.id(), index.append(old, previous->part(old)));
            continue;
        }
        Slot slot;
        slot.record = record;
        const QString content = foldedParts(record, slot.ends);
        index.m_positions.insert(record.id(), index.append(std::move(slot), content));
    }
    return index;
}

void CollectionSearchIndex::insert(const QUuid &id, const QString &text)
{
    Slot slot;
    slot.insertedText = text;
    const QString content = separator + Text::searchKey(text);
    m_positions.insert(id, append(std::move(slot), content));
}

std::optional<QString> CollectionSearchIndex::text(const QUuid &id) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.cend())
        return std::nullopt;
    const Slot &slot = m_slots[size_t(*found)];
    return slot.record.id().isNull() ? slot.insertedText : slot.record.searchableText();
}

std::optional<QStringView> CollectionSearchIndex::searchKey(const QUuid &id) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.cend())
        return std::nullopt;
    const Slot &slot = m_slots[size_t(*found)];
    return part(slot).mid(slot.ends[3] + 1);
}

qsizetype CollectionSearchIndex::slotOf(const RecordItem &record) const
{
    const auto found = m_positions.constFind(record.id());
    if (found == m_positions.cend() || !m_slots[size_t(*found)].record.sharesDataWith(record))
        return -1;
    return *found;
}

std::optional<CollectionSearchCategory> CollectionSearchIndex::match(qsizetype slotIndex, QStringView needleKey) const
{
    if (needleKey.isEmpty())
        return std::nullopt;
    const Slot &slot = m_slots[size_t(slotIndex)];
    const QStringView all = part(slot);
    const qsizetype textStart = slot.ends[3] + 1;
    const qsizetype rarest = rarestPosition(needleKey);
    const qsizetype first = findAnchored(all, needleKey, 0, rarest);
    if (first < 0)
        return std::nullopt;
    // Only the searchable text decides whether the copy is found.
    if (first < textStart && findAnchored(all, needleKey, textStart, rarest) < 0)
        return std::nullopt;
    static constexpr std::array<CollectionSearchCategory, 4> categories = { CollectionSearchCategory::artist,
        CollectionSearchCategory::albumTitle, CollectionSearchCategory::tracks, CollectionSearchCategory::credits };
    for (size_t i = 0; i < categories.size(); ++i) {
        if (first < slot.ends[i])
            return categories[i];
    }
    return CollectionSearchCategory::other;
}

qsizetype CollectionSearchIndex::rarestPosition(QStringView needleKey) const
{
    qsizetype rarest = 0;
    for (qsizetype i = 1; i < needleKey.size(); ++i) {
        if (m_counts[needleKey[i].unicode()] < m_counts[needleKey[rarest].unicode()])
            rarest = i;
    }
    return rarest;
}

qsizetype CollectionSearchIndex::find(QStringView needleKey, qsizetype from, qsizetype rarest) const
{
    return findAnchored(m_arena, needleKey, from, rarest);
}

std::vector<CollectionSearchIndex::Found> CollectionSearchIndex::matchAll(QStringView needleKey) const
{
    std::vector<Found> result;
    if (needleKey.isEmpty() || m_slots.empty())
        return result;
    const qsizetype rarest = rarestPosition(needleKey);
    // Slots lie in buffer order: a hit belongs to the last slot starting at or before it.
    size_t slot = 0;
    qsizetype from = 0;
    while (slot < m_slots.size()) {
        const qsizetype at = find(needleKey, from, rarest);
        if (at < 0)
            break;
        while (slot + 1 < m_slots.size() && m_slots[slot + 1].start <= at)
            ++slot;
        if (const auto category = match(qsizetype(slot), needleKey))
            result.push_back(Found { qsizetype(slot), *category });
        ++slot;
        if (slot < m_slots.size())
            from = m_slots[slot].start;
    }
    return result;
}

} // namespace sleevebox
