#include "core/query/collection_search_index.h"

#include "core/model/artist_name_preference.h"
#include "core/values/text.h"

#include <QtConcurrent/QtConcurrentMap>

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

// One folded field in a copy's parts, and where the searchable text holds the
// fields of its kind: the title, the artist's three names, the credits and the
// track titles, in this order.
struct FoldedField {
    qsizetype start = 0;
    qsizetype length = 0;
    int textRank = 0;
};
constexpr int lastTextRank = 5;

// The folded fields of a copy by category, then its folded searchable text.
QString foldedParts(const RecordItem &record, int (&ends)[4], std::vector<FoldedField> &fields)
{
    QString parts;
    fields.clear();
    const auto add = [&](const QString &text, int textRank) {
        if (text.isEmpty())
            return;
        const qsizetype start = parts.size();
        parts += Text::searchKey(text);
        fields.push_back(FoldedField { start, parts.size() - start, textRank });
        parts += separator;
    };
    add(record.artist(), 1);
    add(ArtistNamePreference::effectiveArtistName(record), 2);
    add(record.effectiveArtistSortName(), 3);
    ends[0] = int(parts.size());
    add(record.title(), 0);
    ends[1] = int(parts.size());
    for (const RecordTrackView &track : record.music().packedTracks())
        add(track.rawTitle(), 5);
    ends[2] = int(parts.size());
    for (const MusicCredit &credit : record.music().allCredits())
        add(credit.name, 4);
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

// The unit table row of a copy's parts, whose searchable text starts at `textStart`.
template <class View> std::array<quint16, 2 * 36> unitsOf(View parts, qsizetype textStart)
{
    std::array<quint16, 2 * 36> units;
    units.fill(absentUnit);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const int column = unitColumn(QChar(parts[i]));
        if (column < 0)
            continue;
        const quint16 offset = i < unknownUnit ? quint16(i) : unknownUnit;
        if (units[size_t(2 * column)] == absentUnit)
            units[size_t(2 * column)] = offset;
        if (i >= textStart && units[size_t(2 * column + 1)] == absentUnit)
            units[size_t(2 * column + 1)] = offset;
    }
    return units;
}

// Where the searchable text holds each field, by the fields' order; false when
// one is not found after the ones before it, or lies too far in. Any place that
// holds the same units answers for the field as well.
template <class Place>
bool placeFields(
    QStringView parts, qsizetype textStart, const std::vector<FoldedField> &fields, std::vector<Place> &places)
{
    const QStringView text = parts.mid(textStart);
    places.resize(fields.size());
    qsizetype cursor = 0;
    for (int rank = 0; rank <= lastTextRank; ++rank) {
        for (size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].textRank != rank)
                continue;
            const QStringView field = parts.mid(fields[i].start, fields[i].length);
            const qsizetype at = text.indexOf(field, cursor);
            if (at < 0 || at + field.size() > 0xFFFF)
                return false;
            places[i] = { quint16(at), quint16(field.size()) };
            cursor = at + field.size();
        }
    }
    return true;
}

} // namespace

template <class Read>
decltype(auto) CollectionSearchIndex::withPart(const Block &block, const Slot &slot, Read &&read)
{
    if (slot.wide)
        return read(QStringView(block.wide).mid(slot.start, slot.length));
    return read(QLatin1StringView(block.narrow).mid(slot.start, slot.length));
}

template <class View>
void CollectionSearchIndex::append(
    Block &block, Slot slot, View content, const Units &units, std::vector<quint32> &counts)
{
    slot.length = int(content.size());
    const quint32 local = quint32(block.slots.size());
    if (slot.wide) {
        slot.start = quint32(block.wide.size());
        block.wide += content;
        block.wideSlots.push_back(local);
    } else {
        slot.start = quint32(block.narrow.size());
        if constexpr (std::is_same_v<View, QLatin1StringView>) {
            block.narrow.append(content.data(), content.size());
        } else {
            block.narrow.resize(block.narrow.size() + content.size());
            char *out = block.narrow.data() + slot.start;
            for (const QChar c : content)
                *out++ = char(uchar(c.unicode()));
        }
        block.narrowSlots.push_back(local);
    }
    for (qsizetype i = 0; i < content.size(); ++i)
        ++counts[QChar(content[i]).unicode()];
    block.units.push_back(units);
    block.slots.push_back(std::move(slot));
}

void CollectionSearchIndex::addBlock(std::shared_ptr<const Block> block)
{
    m_blockFirst.push_back(qsizetype(m_entries.size()));
    for (quint32 local = 0; local < quint32(block->slots.size()); ++local)
        m_entries.push_back(Entry { block.get(), block->slots.data() + local });
    m_blocks.push_back(std::move(block));
}

namespace {

// The slots of a block made afresh; a block kept from the previous index may
// have more or fewer after copies were added or removed beside it.
constexpr size_t blockSlots = 512;
// Blocks made afresh whose copies fold in one go: each wait for the pool's
// threads costs a wake-up of each, which a loaded machine makes long.
constexpr size_t foldedBlocks = 4;

// What occurrences a buffer adds to the counts of each unit (-1 takes them away).
template <class View> void countUnits(View buffer, std::vector<quint32> &counts, int sign)
{
    for (qsizetype i = 0; i < buffer.size(); ++i)
        counts[QChar(buffer[i]).unicode()] += quint32(sign);
}

} // namespace

// One build: the copies in order, each given a slot unless its id came
// before, gathered into blocks that are made afresh or kept whole.
class CollectionSearchIndex::Builder {
public:
    Builder(CollectionSearchIndex &index, const QList<RecordItem> &records, const CollectionSearchIndex *previous,
        std::stop_token stop)
        : m_index(index)
        , m_records(records)
        , m_previous(previous)
        , m_stop(std::move(stop))
        , m_same(previous && previous->m_insertedTexts.isEmpty())
    {
        index.m_entries.reserve(size_t(records.size()));
        index.m_blocks.reserve(size_t(records.size()) / blockSlots + 1);
        index.m_blockFirst.reserve(size_t(records.size()) / blockSlots + 1);
        // The counts of the previous index, less its blocks not kept.
        if (previous && !previous->m_counts.empty())
            index.m_counts = previous->m_counts;
        else
            index.m_counts.assign(0x10000, 0);
        if (previous)
            m_kept.assign(previous->m_blocks.size(), false);
        if (!m_same)
            index.m_positions.reserve(records.size());
    }

    void run()
    {
        for (qsizetype i = 0; i < m_records.size() && !m_stop.stop_requested();) {
            const RecordItem &record = m_records[i];
            const qsizetype kept = keptSlot(record);
            if (kept >= 0 && keepBlock(i, kept)) {
                i += qsizetype(m_previous->entry(kept).block->slots.size());
                continue;
            }
            if (claim(record.id(), kept)) {
                m_pending.push_back(Pending { i, kept });
                if (m_pending.size() - m_blockEnds.back() == blockSlots)
                    endBlock();
            }
            ++i;
        }
        flush();
        if (m_same && m_previous->slotCount() == m_next)
            m_index.m_positions = m_previous->m_positions;
        else if (m_same)
            diverge();
        if (m_previous && !m_stop.stop_requested()) {
            for (size_t b = 0; b < m_kept.size(); ++b) {
                if (m_kept[b])
                    continue;
                const Block &gone = *m_previous->m_blocks[b];
                countUnits(QLatin1StringView(gone.narrow), m_index.m_counts, -1);
                countUnits(QStringView(gone.wide), m_index.m_counts, -1);
            }
        }
    }

private:
    struct Pending {
        qsizetype record = 0;
        qsizetype kept = -1; // its slot in the previous index, made from this very copy
    };
    struct Folded {
        QString parts;
        int ends[4] = { 0, 0, 0, 0 };
        qsizetype textStart = 0;
        Units units;
        bool linked = false;
        bool wide = false;
        std::vector<FieldPlace> places;
    };

    // The previous index's slot made from this very copy, or -1. While the
    // slots so far are the previous index's, the next one is the likely one.
    qsizetype keptSlot(const RecordItem &record) const
    {
        if (!m_previous)
            return -1;
        if (m_same && m_next < m_previous->slotCount()) {
            const Entry &e = m_previous->entry(m_next);
            if (e.slot->record.sharesDataWith(record))
                return m_next;
        }
        return m_previous->slotOf(record);
    }

    // Keeps the previous index's block that starts at slot `kept` when the
    // copies from `first` on are all its own, unchanged and new to this index.
    bool keepBlock(qsizetype first, qsizetype kept)
    {
        const Entry &start = m_previous->entry(kept);
        if (start.slot != start.block->slots.data())
            return false;
        const Block &block = *start.block;
        const qsizetype count = qsizetype(block.slots.size());
        if (first + count > m_records.size())
            return false;
        for (qsizetype k = 1; k < count; ++k) {
            if (!m_records[first + k].sharesDataWith(block.slots[size_t(k)].record))
                return false;
        }
        // The block's ids are the previous index's at these very slots, so
        // none came before; elsewhere each is looked up.
        if (!(m_same && kept == m_next)) {
            if (m_same)
                diverge();
            for (qsizetype k = 0; k < count; ++k) {
                if (m_index.m_positions.contains(m_records[first + k].id()))
                    return false;
            }
        }
        flush();
        if (m_same) {
            m_next += count;
        } else {
            for (qsizetype k = 0; k < count; ++k)
                m_index.m_positions.insert(m_records[first + k].id(), m_next++);
        }
        const auto at = std::lower_bound(m_previous->m_blockFirst.begin(), m_previous->m_blockFirst.end(), kept);
        const size_t b = size_t(at - m_previous->m_blockFirst.begin());
        m_kept[b] = true;
        m_index.addBlock(m_previous->m_blocks[b]);
        return true;
    }

    // Whether the copy is the first of its id; it then takes the next slot.
    // `kept`: the previous index's slot of its id when known, else -1.
    bool claim(const QUuid &id, qsizetype kept)
    {
        if (m_same) {
            const qsizetype was = kept >= 0 ? kept : m_previous->m_positions.value(id, -1);
            if (was >= 0 && was < m_next)
                return false;
            if (was == m_next) {
                ++m_next;
                return true;
            }
            diverge();
        }
        if (m_index.m_positions.contains(id))
            return false;
        m_index.m_positions.insert(id, m_next++);
        return true;
    }

    // The slots so far hold the previous index's ids: from now on this index
    // keeps positions of its own, starting with those.
    void diverge()
    {
        m_same = false;
        m_index.m_positions.reserve(m_records.size());
        for (auto it = m_previous->m_positions.cbegin(); it != m_previous->m_positions.cend(); ++it) {
            if (it.value() < m_next)
                m_index.m_positions.insert(it.key(), it.value());
        }
    }

    // The pending copies since the last block's end make a block; a few
    // such blocks wait for one fold.
    void endBlock()
    {
        m_blockEnds.push_back(m_pending.size());
        if (m_blockEnds.size() > foldedBlocks)
            flush();
    }

    // The pending copies as blocks of their own. Folding is most of a fresh
    // build: the copies not kept from the previous index fold side by side.
    void flush()
    {
        if (m_pending.size() > m_blockEnds.back())
            m_blockEnds.push_back(m_pending.size());
        if (m_pending.empty())
            return;
        m_folded.assign(m_pending.size(), Folded());
        m_toFold.clear();
        for (size_t k = 0; k < m_pending.size(); ++k) {
            if (m_pending[k].kept < 0)
                m_toFold.push_back(k);
        }
        const auto foldOne = [&](size_t k) {
            if (m_stop.stop_requested())
                return;
            Folded &folded = m_folded[k];
            std::vector<FoldedField> fields;
            folded.parts = foldedParts(m_records[m_pending[k].record], folded.ends, fields);
            folded.textStart = folded.ends[3] + 1;
            folded.units = unitsOf(QStringView(folded.parts), folded.textStart);
            // The fields are kept as places in the searchable text, which holds
            // them again, unless it does not (then the parts are kept whole).
            folded.linked
                = fields.size() <= 0xFFFF && placeFields(folded.parts, folded.textStart, fields, folded.places);
            folded.wide = !allLatin1(QStringView(folded.parts).mid(folded.linked ? folded.textStart : 0));
        };
        if (m_toFold.size() > 1)
            QtConcurrent::blockingMap(m_toFold, foldOne);
        else
            std::for_each(m_toFold.begin(), m_toFold.end(), foldOne);
        if (m_stop.stop_requested())
            return;
        for (size_t b = 1; b < m_blockEnds.size(); ++b)
            makeBlock(m_blockEnds[b - 1], m_blockEnds[b]);
        m_pending.clear();
        m_blockEnds.assign(1, 0);
    }

    // The block of the pending copies from `first` to before `end`, folded.
    void makeBlock(size_t first, size_t end)
    {
        // Room for the block's parts at once.
        qsizetype narrowSize = 0;
        qsizetype wideSize = 0;
        size_t placeCount = 0;
        for (size_t k = first; k < end; ++k) {
            if (m_pending[k].kept >= 0) {
                const Entry &e = m_previous->entry(m_pending[k].kept);
                const Slot &slot = *e.slot;
                (slot.wide ? wideSize : narrowSize) += slot.length;
                placeCount += slot.linked ? slot.fieldCount : 0;
                continue;
            }
            const Folded &folded = m_folded[k];
            (folded.wide ? wideSize : narrowSize) += folded.parts.size() - (folded.linked ? folded.textStart : 0);
            placeCount += folded.linked ? folded.places.size() : 0;
        }
        auto block = std::make_shared<Block>();
        block->slots.reserve(end - first);
        block->units.reserve(end - first);
        block->fields.reserve(placeCount);
        block->narrow.reserve(narrowSize);
        block->wide.reserve(wideSize);
        for (size_t k = first; k < end; ++k) {
            if (m_pending[k].kept >= 0) {
                const Entry &e = m_previous->entry(m_pending[k].kept);
                const Block &from = *e.block;
                Slot kept = *e.slot;
                if (kept.linked) {
                    const auto places = from.fields.begin() + kept.fields;
                    kept.fields = quint32(block->fields.size());
                    block->fields.insert(block->fields.end(), places, places + kept.fieldCount);
                }
                const Units &units = from.units[size_t(e.slot - from.slots.data())];
                withPart(from, *e.slot, [&](auto part) { append(*block, kept, part, units, m_index.m_counts); });
                continue;
            }
            Folded &folded = m_folded[k];
            Slot slot;
            slot.record = m_records[m_pending[k].record];
            slot.wide = folded.wide;
            std::copy(std::begin(folded.ends), std::end(folded.ends), std::begin(slot.ends));
            QStringView content(folded.parts);
            if (folded.linked) {
                slot.linked = true;
                slot.fields = quint32(block->fields.size());
                slot.fieldCount = quint16(folded.places.size());
                block->fields.insert(block->fields.end(), folded.places.begin(), folded.places.end());
                content = content.mid(folded.textStart);
            }
            append(*block, std::move(slot), content, folded.units, m_index.m_counts);
        }
        m_index.addBlock(std::move(block));
    }

    CollectionSearchIndex &m_index;
    const QList<RecordItem> &m_records;
    const CollectionSearchIndex *m_previous;
    std::stop_token m_stop;
    // Whether the slots so far hold the previous index's ids in its order:
    // its positions then serve this index too.
    bool m_same;
    qsizetype m_next = 0; // the next slot
    std::vector<bool> m_kept; // by block of the previous index
    std::vector<Pending> m_pending;
    // Where each block of the pending copies ends, after a leading 0.
    std::vector<size_t> m_blockEnds { 0 };
    std::vector<Folded> m_folded;
    std::vector<size_t> m_toFold;
};

CollectionSearchIndex CollectionSearchIndex::build(
    const QList<RecordItem> &records, const CollectionSearchIndex *previous, std::stop_token stop)
{
    CollectionSearchIndex index;
    Builder(index, records, previous, std::move(stop)).run();
    return index;
}

void CollectionSearchIndex::insert(const QUuid &id, const QString &text)
{
    const QString content = separator + Text::searchKey(text);
    if (m_counts.empty())
        m_counts.assign(0x10000, 0);
    auto block = std::make_shared<Block>();
    Slot slot;
    slot.wide = !allLatin1(content);
    append(*block, std::move(slot), QStringView(content), unitsOf(QStringView(content), 1), m_counts);
    const qsizetype at = slotCount();
    addBlock(std::move(block));
    m_insertedTexts.insert(at, text);
    m_positions.insert(id, at);
}

std::optional<QString> CollectionSearchIndex::text(const QUuid &id) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.cend())
        return std::nullopt;
    const Entry &e = entry(*found);
    const Slot &slot = *e.slot;
    return slot.record.id().isNull() ? m_insertedTexts.value(*found) : slot.record.searchableText();
}

std::optional<QString> CollectionSearchIndex::searchKey(const QUuid &id) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.cend())
        return std::nullopt;
    const Entry &e = entry(*found);
    const Slot &slot = *e.slot;
    return withPart(*e.block, slot, [&](auto part) { return part.mid(textAt(slot)).toString(); });
}

std::optional<bool> CollectionSearchIndex::containsSearchKey(const QUuid &id, QStringView needleKey) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.cend())
        return std::nullopt;
    if (needleKey.isEmpty())
        return false;
    const Entry &e = entry(*found);
    const Slot &slot = *e.slot;
    return withPart(*e.block, slot, [&](auto part) { return findAnchored(part, needleKey, textAt(slot), 0) >= 0; });
}

qsizetype CollectionSearchIndex::slotOf(const RecordItem &record) const
{
    const auto found = m_positions.constFind(record.id());
    if (found == m_positions.cend())
        return -1;
    const Entry &e = entry(*found);
    return e.slot->record.sharesDataWith(record) ? *found : -1;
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
    const Block &block, const Slot &slot, QChar unit)
{
    const int column = unitColumn(unit);
    if (column < 0)
        return std::nullopt;
    const Units &units = block.units[size_t(&slot - block.slots.data())];
    const quint16 first = units[size_t(2 * column)];
    const quint16 textFirst = units[size_t(2 * column + 1)];
    if (first == unknownUnit || textFirst == unknownUnit)
        return std::nullopt;
    if (textFirst == absentUnit)
        return std::optional<Hit>();
    return std::optional<Hit>(Hit { categoryAt(slot, first), first, textFirst });
}

std::optional<CollectionSearchIndex::Hit> CollectionSearchIndex::findIn(
    const Block &block, const Slot &slot, const Needle &needle)
{
    if (needle.key.size() == 1) {
        if (const std::optional<std::optional<Hit>> known = unitHit(block, slot, needle.key[0]))
            return *known;
    }
    return findFrom(block, slot, needle, 0, 0);
}

std::optional<CollectionSearchIndex::Hit> CollectionSearchIndex::find(qsizetype slot, const Needle &needle) const
{
    const Entry &e = entry(slot);
    return findIn(*e.block, *e.slot, needle);
}

std::optional<CollectionSearchIndex::Hit> CollectionSearchIndex::findNarrowing(
    qsizetype slot, const Needle &needle, const Hit &shorter, qsizetype shorterAt) const
{
    // Every occurrence of the key holds the shorter key `shorterAt` further on,
    // which occurs no earlier than its own first hits.
    const Entry &e = entry(slot);
    return findFrom(*e.block, *e.slot, needle, std::max<qsizetype>(0, shorter.first - shorterAt),
        std::max<qsizetype>(0, shorter.textFirst - shorterAt));
}

void CollectionSearchIndex::window(qsizetype slotIndex, const Hit &hit, char16_t *out) const
{
    const Entry &e = entry(slotIndex);
    const Slot &slot = *e.slot;
    withPart(*e.block, slot, [&](auto all) {
        for (const qsizetype from : { qsizetype(hit.first), qsizetype(hit.textFirst) }) {
            if (!slot.linked) {
                for (qsizetype k = 0; k < windowLength; ++k)
                    *out++ = from + k < all.size() ? char16_t(all[from + k].unicode()) : u'\0';
                continue;
            }
            // The fields one after another, each ended by U+0000, then U+0000
            // and the text.
            const qsizetype textStart = slot.ends[3] + 1;
            qsizetype offset = from;
            qsizetype k = 0;
            qsizetype fieldStart = 0;
            const FieldPlace *places = e.block->fields.data() + slot.fields;
            for (quint16 i = 0; i < slot.fieldCount && k < windowLength && offset < textStart; ++i) {
                const FieldPlace place = places[i];
                for (; k < windowLength && offset <= fieldStart + place.length; ++k, ++offset) {
                    const qsizetype in = offset - fieldStart;
                    out[k] = in < place.length ? char16_t(all[place.at + in].unicode()) : u'\0';
                }
                fieldStart += place.length + 1;
            }
            for (; k < windowLength; ++k, ++offset) {
                const qsizetype in = offset - textStart;
                out[k] = in >= 0 && in < all.size() ? char16_t(all[in].unicode()) : u'\0';
            }
            out += windowLength;
        }
    });
}

void CollectionSearchIndex::prefetchSlot(qsizetype slotIndex) const
{
    const Entry &e = entry(slotIndex);
    __builtin_prefetch(e.slot);
}

void CollectionSearchIndex::prefetch(qsizetype slotIndex, const Hit &shorter) const
{
    // A few cache lines from each hit: a key not found right there is often
    // found a little further on.
    const Entry &e = entry(slotIndex);
    const Slot &slot = *e.slot;
    const int unitBytes = slot.wide ? 2 : 1;
    const char *start = slot.wide ? reinterpret_cast<const char *>(e.block->wide.constData() + slot.start)
                                  : e.block->narrow.constData() + slot.start;
    constexpr int line = 64; // bytes per cache line
    // A field kept as a place in the text: most hits there lie in its title
    // and artist, at its start.
    const qsizetype textStart = slot.ends[3] + 1;
    const qsizetype first = !slot.linked ? shorter.first : shorter.first >= textStart ? shorter.first - textStart : 0;
    const qsizetype textFirst = slot.linked ? shorter.textFirst - textStart : shorter.textFirst;
    if (slot.linked)
        __builtin_prefetch(e.block->fields.data() + slot.fields);
    for (int k = 0; k < 3 * line && first + k / unitBytes < slot.length; k += line)
        __builtin_prefetch(start + first * unitBytes + k);
    for (int k = 0; k < 3 * line && textFirst + k / unitBytes < slot.length; k += line)
        __builtin_prefetch(start + textFirst * unitBytes + k);
}

template <class View>
std::optional<CollectionSearchIndex::Hit> CollectionSearchIndex::placedHit(const Block &block, const Slot &slot,
    View text, const Needle &needle, qsizetype from, qsizetype textFrom, qsizetype at)
{
    const qsizetype textStart = slot.ends[3] + 1;
    const qsizetype size = needle.key.size();
    const FieldPlace *places = block.fields.data() + slot.fields;
    const qsizetype textFromAt = std::max<qsizetype>(0, textFrom - textStart);
    // A key that narrows the last one is mostly found right where that one
    // was, in the text and in the field: no hit can lie before those.
    if (at < 0 && textFromAt + size <= text.size() && equalAt(text, textFromAt, needle.key)) {
        const int textFirst = int(textStart + textFromAt);
        if (from >= textStart)
            return Hit { categoryAt(slot, textFirst), textFirst, textFirst };
        qsizetype fieldStart = 0;
        for (quint16 i = 0; i < slot.fieldCount; ++i) {
            const FieldPlace place = places[i];
            if (from < fieldStart + place.length) {
                if (from >= fieldStart && from - fieldStart + size <= place.length
                    && equalAt(text, place.at + (from - fieldStart), needle.key))
                    return Hit { categoryAt(slot, from), int(from), textFirst };
                break;
            }
            fieldStart += place.length + 1;
        }
    }
    // The text from where a later hit may lie, and the fields with room for
    // one at or after `from`: each occurrence in the text there is looked up
    // among the fields' places.
    qsizetype scanFrom = textFromAt;
    qsizetype fieldsEnd = 0;
    if (from < textStart) {
        qsizetype fieldStart = 0;
        for (quint16 i = 0; i < slot.fieldCount; ++i) {
            const FieldPlace place = places[i];
            if (fieldStart + place.length > from && place.length >= size) {
                scanFrom = std::min<qsizetype>(scanFrom, place.at + std::max<qsizetype>(0, from - fieldStart));
                fieldsEnd = std::max<qsizetype>(fieldsEnd, place.at + place.length);
            }
            fieldStart += place.length + 1;
        }
    }
    qsizetype textFirst = -1;
    qsizetype fieldFirst = -1;
    // Past this end of the text no occurrence can lie in a field before the
    // one of the best hit so far.
    qsizetype betterEnd = fieldsEnd;
    for (qsizetype p = at >= 0 ? at : findAnchored(text, needle.key, scanFrom, needle.rarest); p >= 0;
         p = findAnchored(text, needle.key, p + 1, needle.rarest)) {
        if (textFirst < 0 && p >= textFromAt)
            textFirst = p;
        if (p + size <= betterEnd) {
            // Places never overlap: at most one holds the occurrence.
            qsizetype fieldStart = 0;
            for (quint16 i = 0; i < slot.fieldCount; ++i) {
                const FieldPlace place = places[i];
                if (place.at <= p && p + size <= place.at + place.length) {
                    const qsizetype offset = fieldStart + (p - place.at);
                    if (offset >= from && (fieldFirst < 0 || offset < fieldFirst)) {
                        fieldFirst = offset;
                        betterEnd = 0;
                        for (quint16 j = 0; j < i; ++j)
                            betterEnd = std::max<qsizetype>(betterEnd, places[j].at + places[j].length);
                    }
                    break;
                }
                fieldStart += place.length + 1;
            }
        }
        if (textFirst >= 0 && p + size >= betterEnd)
            break;
    }
    if (textFirst < 0)
        return std::nullopt;
    const qsizetype first = fieldFirst >= 0 ? fieldFirst : textStart + textFirst;
    return Hit { categoryAt(slot, first), int(first), int(textStart + textFirst) };
}

std::optional<CollectionSearchIndex::Hit> CollectionSearchIndex::findFrom(
    const Block &block, const Slot &slot, const Needle &needle, qsizetype from, qsizetype textFrom)
{
    if (needle.key.isEmpty())
        return std::nullopt;
    return withPart(block, slot, [&](auto all) -> std::optional<Hit> {
        if (slot.linked)
            return placedHit(block, slot, all, needle, from, textFrom, -1);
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
            if (const qsizetype inFields = findAnchored(all.first(textStart), needle.key, from, needle.rarest);
                inFields >= 0)
                first = inFields;
        }
        return Hit { categoryAt(slot, first), int(first), int(textFirst) };
    });
}

std::vector<CollectionSearchIndex::Found> CollectionSearchIndex::matchAll(QStringView needleKey) const
{
    std::vector<Found> result;
    if (needleKey.isEmpty() || m_entries.empty())
        return result;
    // Room for every slot at once: a first letter finds most of them, and
    // growing by doubling copies the finds and touches fresh pages each time.
    result.reserve(m_entries.size());
    const Needle prepared = needle(needleKey);
    const bool byUnit = needleKey.size() == 1 && unitColumn(needleKey[0]) >= 0;
    const bool narrowKey = allLatin1(needleKey);
    for (size_t b = 0; b < m_blocks.size(); ++b) {
        const Block &block = *m_blocks[b];
        const qsizetype first = m_blockFirst[b];
        if (byUnit) {
            for (quint32 local = 0; local < quint32(block.slots.size()); ++local) {
                if (const std::optional<Hit> hit = findIn(block, block.slots[local], prepared))
                    result.push_back(Found { first + local, hit->category, hit->first, hit->textFirst });
            }
            continue;
        }
        const size_t from = result.size();
        if (narrowKey)
            matchArena(block, first, QLatin1StringView(block.narrow), block.narrowSlots, needleKey, prepared.rarest,
                result);
        const size_t narrowFound = result.size();
        matchArena(block, first, QStringView(block.wide), block.wideSlots, needleKey, prepared.rarest, result);
        const auto bySlot = [](const Found &a, const Found &b) { return a.slot < b.slot; };
        std::inplace_merge(result.begin() + std::ptrdiff_t(from), result.begin() + std::ptrdiff_t(narrowFound),
            result.end(), bySlot);
    }
    return result;
}

template <class Arena>
void CollectionSearchIndex::matchArena(const Block &block, qsizetype first, Arena arena,
    const std::vector<quint32> &slots, QStringView needleKey, qsizetype rarest, std::vector<Found> &result)
{
    // Slots lie in buffer order: a hit belongs to the last slot starting at or
    // before it, and is that slot's first unless it runs past the slot's end.
    const size_t count = slots.size();
    size_t k = 0;
    qsizetype from = 0;
    while (k < count) {
        const qsizetype at = findAnchored(arena, needleKey, from, rarest);
        if (at < 0)
            break;
        while (k + 1 < count && block.slots[slots[k + 1]].start <= at)
            ++k;
        const Slot &current = block.slots[slots[k]];
        if (at + needleKey.size() <= current.start + current.length && current.linked) {
            // The text's first occurrence; its fields may hold an earlier one.
            const std::optional<Hit> hit = placedHit(block, current, arena.mid(current.start, current.length),
                Needle { needleKey, rarest }, 0, 0, at - current.start);
            if (hit)
                result.push_back(Found { first + slots[k], hit->category, hit->first, hit->textFirst });
        } else if (at + needleKey.size() <= current.start + current.length) {
            const qsizetype firstAt = at - current.start;
            const qsizetype textStart = current.ends[3] + 1;
            qsizetype textFirst = firstAt;
            if (firstAt < textStart)
                textFirst = findAnchored(arena.mid(current.start, current.length), needleKey, textStart, rarest);
            if (textFirst >= 0)
                result.push_back(
                    Found { first + slots[k], categoryAt(current, firstAt), int(firstAt), int(textFirst) });
        }
        ++k;
        if (k < count)
            from = block.slots[slots[k]].start;
    }
}

} // namespace sleevebox
