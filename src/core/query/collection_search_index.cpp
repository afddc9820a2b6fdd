#include "core/query/collection_search_index.h"

#include "core/model/artist_name_preference.h"
#include "core/values/text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <type_traits>

namespace sleevebox {

namespace {

constexpr QChar separator = QChar(0);

// Positions of one unit in a folded text; a Latin-1 text holds no unit above U+00FF.
qsizetype indexOfUnit(QStringView text, QChar unit, qsizetype from)
{
    return text.indexOf(unit, from);
}

qsizetype indexOfUnit(QLatin1StringView text, QChar unit, qsizetype from)
{
    if (unit.unicode() > 0xFF || from >= text.size())
        return -1;
    const void *at = std::memchr(text.data() + from, int(unit.unicode()), size_t(text.size() - from));
    return at ? static_cast<const char *>(at) - text.data() : -1;
}

bool equalAt(QStringView text, qsizetype at, QStringView needle)
{
    return std::equal(needle.begin(), needle.end(), text.begin() + at);
}

bool equalAt(QLatin1StringView text, qsizetype at, QStringView needle)
{
    const char *units = text.data() + at;
    for (qsizetype k = 0; k < needle.size(); ++k) {
        if (needle[k].unicode() != uchar(units[k]))
            return false;
    }
    return true;
}

// The first occurrence of needle in text from `from`, or -1. The scan for one
// character is vectorised; whole comparisons happen only where the needle's
// rarest character stands.
template <class View> qsizetype findAnchored(View text, QStringView needle, qsizetype from, qsizetype rarest)
{
    // A search that narrows the last one mostly finds its key right where it starts.
    if (from + needle.size() <= text.size() && equalAt(text, from, needle))
        return from;
    const QChar anchor = needle[rarest];
    const qsizetype last = text.size() - needle.size() + rarest;
    for (qsizetype at = indexOfUnit(text, anchor, from + rarest); at >= 0 && at <= last;
         at = indexOfUnit(text, anchor, at + 1)) {
        if (equalAt(text, at - rarest, needle))
            return at - rarest;
    }
    return -1;
}

bool allLatin1(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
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

namespace {

// The column of a letter or digit in the unit table, else -1.
int unitColumn(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'a' && u <= u'z')
        return u - u'a';
    if (u >= u'0' && u <= u'9')
        return 26 + (u - u'0');
    return -1;
}

// Unit table entries: an offset, or one of these.
constexpr quint16 absentUnit = 0xFFFF;
constexpr quint16 unknownUnit = 0xFFFE; // too far into the part to keep

} // namespace

template <class View> qsizetype CollectionSearchIndex::append(Slot slot, View content)
{
    slot.length = int(content.size());
    if constexpr (std::is_same_v<View, QLatin1StringView>)
        slot.wide = false;
    else
        slot.wide = !allLatin1(content);
    if (slot.wide) {
        slot.start = m_wide.size();
        m_wide += content;
        m_wideSlots.push_back(qsizetype(m_slots.size()));
    } else {
        slot.start = m_narrow.size();
        if constexpr (std::is_same_v<View, QLatin1StringView>) {
            m_narrow.append(content.data(), content.size());
        } else {
            m_narrow.resize(m_narrow.size() + content.size());
            char *out = m_narrow.data() + slot.start;
            for (const QChar c : content)
                *out++ = char(uchar(c.unicode()));
        }
        m_narrowSlots.push_back(qsizetype(m_slots.size()));
    }
    if (m_counts.empty())
        m_counts.assign(0x10000, 0);
    std::array<quint16, 2 * unitColumns> units;
    units.fill(absentUnit);
    const qsizetype textStart = slot.ends[3] + 1;
    for (qsizetype i = 0; i < content.size(); ++i) {
        const QChar c = QChar(content[i]);
        ++m_counts[c.unicode()];
        const int column = unitColumn(c);
        if (column < 0)
            continue;
        const quint16 offset = i < unknownUnit ? quint16(i) : unknownUnit;
        if (units[size_t(2 * column)] == absentUnit)
            units[size_t(2 * column)] = offset;
        if (i >= textStart && units[size_t(2 * column + 1)] == absentUnit)
            units[size_t(2 * column + 1)] = offset;
    }
    m_units.push_back(units);
    m_slots.push_back(std::move(slot));
    return qsizetype(m_slots.size()) - 1;
}

CollectionSearchIndex CollectionSearchIndex::build(
    const QList<RecordItem> &records, const CollectionSearchIndex *previous, std::stop_token stop)
{
    CollectionSearchIndex index;
    index.m_positions.reserve(records.size());
    index.m_slots.reserve(size_t(records.size()));
    index.m_units.reserve(size_t(records.size()));
    if (previous) {
        index.m_narrow.reserve(previous->m_narrow.size() + previous->m_narrow.size() / 8);
        index.m_wide.reserve(previous->m_wide.size() + previous->m_wide.size() / 8);
    }
    for (const RecordItem &record : records) {
        if (stop.stop_requested())
            break;
        if (index.m_positions.contains(record.id()))
            continue;
        const qsizetype reused = previous ? previous->slotOf(record) : -1;
        if (reused >= 0) {
            const Slot &old = previous->m_slots[size_t(reused)];
            const qsizetype slot = previous->withPart(old, [&](auto part) { return index.append(old, part); });
            index.m_positions.insert(record.id(), slot);
            continue;
        }
        Slot slot;
        slot.record = record;
        const QString content = foldedParts(record, slot.ends);
        index.m_positions.insert(record.id(), index.append(std::move(slot), QStringView(content)));
    }
    return index;
}

void CollectionSearchIndex::insert(const QUuid &id, const QString &text)
{
    Slot slot;
    slot.insertedText = text;
    const QString content = separator + Text::searchKey(text);
    m_positions.insert(id, append(std::move(slot), QStringView(content)));
}

std::optional<QString> CollectionSearchIndex::text(const QUuid &id) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.cend())
        return std::nullopt;
    const Slot &slot = m_slots[size_t(*found)];
    return slot.record.id().isNull() ? slot.insertedText : slot.record.searchableText();
}

std::optional<QString> CollectionSearchIndex::searchKey(const QUuid &id) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.cend())
        return std::nullopt;
    const Slot &slot = m_slots[size_t(*found)];
    return withPart(slot, [&](auto part) { return part.mid(slot.ends[3] + 1).toString(); });
}

std::optional<bool> CollectionSearchIndex::containsSearchKey(const QUuid &id, QStringView needleKey) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.cend())
        return std::nullopt;
    const Slot &slot = m_slots[size_t(*found)];
    if (needleKey.isEmpty())
        return false;
    return withPart(slot, [&](auto part) { return findAnchored(part, needleKey, slot.ends[3] + 1, 0) >= 0; });
}

qsizetype CollectionSearchIndex::slotOf(const RecordItem &record) const
{
    const auto found = m_positions.constFind(record.id());
    if (found == m_positions.cend() || !m_slots[size_t(*found)].record.sharesDataWith(record))
        return -1;
    return *found;
}

std::optional<CollectionSearchCategory> CollectionSearchIndex::match(qsizetype slot, QStringView needleKey) const
{
    if (needleKey.isEmpty())
        return std::nullopt;
    const std::optional<Hit> hit = find(slot, needle(needleKey));
    return hit ? std::optional<CollectionSearchCategory>(hit->category) : std::nullopt;
}

CollectionSearchIndex::Needle CollectionSearchIndex::needle(QStringView needleKey) const
{
    qsizetype rarest = 0;
    for (qsizetype i = 1; i < needleKey.size() && !m_counts.empty(); ++i) {
        if (m_counts[needleKey[i].unicode()] < m_counts[needleKey[rarest].unicode()])
            rarest = i;
    }
    return Needle { needleKey, rarest };
}

CollectionSearchCategory CollectionSearchIndex::categoryAt(const Slot &slot, qsizetype offset)
{
    static constexpr std::array<CollectionSearchCategory, 4> categories = { CollectionSearchCategory::artist,
        CollectionSearchCategory::albumTitle, CollectionSearchCategory::tracks, CollectionSearchCategory::credits };
    for (size_t i = 0; i < categories.size(); ++i) {
        if (offset < slot.ends[i])
            return categories[i];
    }
    return CollectionSearchCategory::other;
}

std::optional<std::optional<CollectionSearchIndex::Hit>> CollectionSearchIndex::unitHit(
    qsizetype slotIndex, QChar unit) const
{
    const int column = unitColumn(unit);
    if (column < 0)
        return std::nullopt;
    const std::array<quint16, 2 * unitColumns> &units = m_units[size_t(slotIndex)];
    const quint16 first = units[size_t(2 * column)];
    const quint16 textFirst = units[size_t(2 * column + 1)];
    if (first == unknownUnit || textFirst == unknownUnit)
        return std::nullopt;
    if (textFirst == absentUnit)
        return std::optional<Hit>();
    return std::optional<Hit>(Hit { categoryAt(m_slots[size_t(slotIndex)], first), first, textFirst });
}

std::optional<CollectionSearchIndex::Hit> CollectionSearchIndex::find(qsizetype slot, const Needle &needle) const
{
    if (needle.key.size() == 1) {
        if (const std::optional<std::optional<Hit>> known = unitHit(slot, needle.key[0]))
            return *known;
    }
    return findFrom(slot, needle, 0, 0);
}

std::optional<CollectionSearchIndex::Hit> CollectionSearchIndex::findNarrowing(
    qsizetype slot, const Needle &needle, const Hit &shorter, qsizetype shorterAt) const
{
    // Every occurrence of the key holds the shorter key `shorterAt` further on,
    // which occurs no earlier than its own first hits.
    return findFrom(slot, needle, std::max<qsizetype>(0, shorter.first - shorterAt),
        std::max<qsizetype>(0, shorter.textFirst - shorterAt));
}

void CollectionSearchIndex::window(qsizetype slotIndex, const Hit &hit, char16_t *out) const
{
    withPart(m_slots[size_t(slotIndex)], [&](auto all) {
        for (const qsizetype from : { qsizetype(hit.first), qsizetype(hit.textFirst) }) {
            for (qsizetype k = 0; k < windowLength; ++k)
                *out++ = from + k < all.size() ? char16_t(all[from + k].unicode()) : u'\0';
        }
    });
}

void CollectionSearchIndex::prefetchSlot(qsizetype slotIndex) const
{
    __builtin_prefetch(&m_slots[size_t(slotIndex)]);
}

void CollectionSearchIndex::prefetch(qsizetype slotIndex, const Hit &shorter) const
{
    // A few cache lines from each hit: a key not found right there is often
    // found a little further on.
    const Slot &slot = m_slots[size_t(slotIndex)];
    const int unitBytes = slot.wide ? 2 : 1;
    const char *start = slot.wide ? reinterpret_cast<const char *>(m_wide.constData() + slot.start)
                                  : m_narrow.constData() + slot.start;
    constexpr int line = 64; // bytes per cache line
    for (int k = 0; k < 3 * line && shorter.first + k / unitBytes < slot.length; k += line)
        __builtin_prefetch(start + shorter.first * unitBytes + k);
    for (int k = 0; k < 3 * line && shorter.textFirst + k / unitBytes < slot.length; k += line)
        __builtin_prefetch(start + shorter.textFirst * unitBytes + k);
}

std::optional<CollectionSearchIndex::Hit> CollectionSearchIndex::findFrom(
    qsizetype slotIndex, const Needle &needle, qsizetype from, qsizetype textFrom) const
{
    if (needle.key.isEmpty())
        return std::nullopt;
    const Slot &slot = m_slots[size_t(slotIndex)];
    return withPart(slot, [&](auto all) -> std::optional<Hit> {
        const qsizetype textStart = slot.ends[3] + 1;
        // Only the searchable text decides whether the copy is found: read
        // first, a copy without the key costs a pass over its text alone.
        const qsizetype textFirst = findAnchored(all, needle.key, std::max(textStart, textFrom), needle.rarest);
        if (textFirst < 0)
            return std::nullopt;
        // The fields before it may hold an earlier one (never across their
        // separators, which no key holds).
        qsizetype first = textFirst;
        if (from < textStart) {
            if (const qsizetype inFields = findAnchored(all.first(textStart), needle.key, from, needle.rarest); inFields >= 0)
                first = inFields;
        }
        return Hit { categoryAt(slot, first), int(first), int(textFirst) };
    });
}

std::vector<CollectionSearchIndex::Found> CollectionSearchIndex::matchAll(QStringView needleKey) const
{
    std::vector<Found> result;
    if (needleKey.isEmpty() || m_slots.empty())
        return result;
    const Needle prepared = needle(needleKey);
    const auto keep = [&](qsizetype slot, const std::optional<Hit> &hit) {
        if (hit)
            result.push_back(Found { slot, hit->category, hit->first, hit->textFirst });
    };
    if (needleKey.size() == 1 && unitColumn(needleKey[0]) >= 0) {
        for (qsizetype slot = 0; slot < slotCount(); ++slot)
            keep(slot, find(slot, prepared));
        return result;
    }
    if (allLatin1(needleKey))
        matchArena(QLatin1StringView(m_narrow), m_narrowSlots, needleKey, prepared.rarest, result);
    const size_t narrowFound = result.size();
    matchArena(QStringView(m_wide), m_wideSlots, needleKey, prepared.rarest, result);
    const auto bySlot = [](const Found &a, const Found &b) { return a.slot < b.slot; };
    std::inplace_merge(result.begin(), result.begin() + std::ptrdiff_t(narrowFound), result.end(), bySlot);
    return result;
}

template <class Arena>
void CollectionSearchIndex::matchArena(Arena arena, const std::vector<qsizetype> &slots, QStringView needleKey,
    qsizetype rarest, std::vector<Found> &result) const
{
    // Slots lie in buffer order: a hit belongs to the last slot starting at or
    // before it, and is that slot's first unless it runs past the slot's end.
    size_t k = 0;
    qsizetype from = 0;
    while (k < slots.size()) {
        const qsizetype at = findAnchored(arena, needleKey, from, rarest);
        if (at < 0)
            break;
        while (k + 1 < slots.size() && m_slots[size_t(slots[k + 1])].start <= at)
            ++k;
        const Slot &current = m_slots[size_t(slots[k])];
        if (at + needleKey.size() <= current.start + current.length) {
            const qsizetype first = at - current.start;
            const qsizetype textStart = current.ends[3] + 1;
            qsizetype textFirst = first;
            if (first < textStart)
                textFirst = findAnchored(arena.mid(current.start, current.length), needleKey, textStart, rarest);
            if (textFirst >= 0)
                result.push_back(Found { slots[k], categoryAt(current, first), int(first), int(textFirst) });
        }
        ++k;
        if (k < slots.size())
            from = m_slots[size_t(slots[k])].start;
    }
}

} // namespace sleevebox
