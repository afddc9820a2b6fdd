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

// The room of one block of folded parts.
constexpr qsizetype chunkBytes = qsizetype(1) << 18;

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
    for (const RecordTrack &track : record.music().tracks())
        add(track.title, 5);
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

template <class View>
qsizetype CollectionSearchIndex::append(Slot slot, View content, const std::array<quint16, 2 * unitColumns> &units)
{
    slot.length = int(content.size());
    if constexpr (std::is_same_v<View, QLatin1StringView>)
        slot.wide = false;
    else
        slot.wide = !allLatin1(content);
    // A new block when the part does not fit the last one's room; a part
    // longer than a block gets a block of its own size.
    const auto roomFor = [&](auto &chunks) -> auto &
    {
        const qsizetype size = content.size();
        if (chunks.empty() || chunks.back().capacity() - chunks.back().size() < size) {
            chunks.emplace_back();
            chunks.back().reserve(std::max(size, qsizetype(chunkBytes / sizeof(*chunks.back().constData()))));
        }
        slot.chunk = quint32(chunks.size() - 1);
        slot.start = quint32(chunks.back().size());
        return chunks.back();
    };
    if (slot.wide) {
        roomFor(m_wide) += content;
        m_wideSlots.push_back(qsizetype(m_slots.size()));
    } else {
        QByteArray &chunk = roomFor(m_narrow);
        if constexpr (std::is_same_v<View, QLatin1StringView>) {
            chunk.append(content.data(), content.size());
        } else {
            chunk.resize(chunk.size() + content.size());
            char *out = chunk.data() + slot.start;
            for (const QChar c : content)
                *out++ = char(uchar(c.unicode()));
        }
        m_narrowSlots.push_back(qsizetype(m_slots.size()));
    }
    if (m_counts.empty())
        m_counts.assign(0x10000, 0);
    for (qsizetype i = 0; i < content.size(); ++i)
        ++m_counts[QChar(content[i]).unicode()];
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
    // Folding is most of a fresh build: the copies of a block that are not
    // kept from the previous index fold side by side, then join in order. A
    // block bounds the folded texts held at once.
    constexpr qsizetype blockCopies = 256;
    struct Folded {
        qsizetype reused = -1;
        QString parts;
        int ends[4] = { 0, 0, 0, 0 };
        qsizetype textStart = 0;
        std::array<quint16, 2 * unitColumns> units;
        bool linked = false;
        std::vector<FieldPlace> places;
    };
    std::vector<Folded> block;
    std::vector<qsizetype> toFold;
    for (qsizetype first = 0; first < records.size() && !stop.stop_requested(); first += blockCopies) {
        const qsizetype end = std::min(records.size(), first + blockCopies);
        block.assign(size_t(end - first), Folded());
        toFold.clear();
        for (qsizetype i = first; i < end; ++i) {
            Folded &folded = block[size_t(i - first)];
            folded.reused = previous ? previous->slotOf(records[i]) : -1;
            if (folded.reused < 0)
                toFold.push_back(i);
        }
        const auto foldOne = [&](qsizetype i) {
            if (stop.stop_requested())
                return;
            Folded &folded = block[size_t(i - first)];
            std::vector<FoldedField> fields;
            folded.parts = foldedParts(records[i], folded.ends, fields);
            folded.textStart = folded.ends[3] + 1;
            folded.units = unitsOf(QStringView(folded.parts), folded.textStart);
            // The fields are kept as places in the searchable text, which holds
            // them again, unless it does not (then the parts are kept whole).
            folded.linked
                = fields.size() <= 0xFFFF && placeFields(folded.parts, folded.textStart, fields, folded.places);
        };
        if (toFold.size() > 1)
            QtConcurrent::blockingMap(toFold, foldOne);
        else
            std::for_each(toFold.begin(), toFold.end(), foldOne);
        for (qsizetype i = first; i < end; ++i) {
            if (stop.stop_requested())
                break;
            const RecordItem &record = records[i];
            if (index.m_positions.contains(record.id()))
                continue;
            Folded &folded = block[size_t(i - first)];
            if (folded.reused >= 0) {
                const qsizetype reused = folded.reused;
                Slot kept = previous->m_slots[size_t(reused)];
                if (kept.linked) {
                    const auto from = previous->m_fields.begin() + kept.fields;
                    kept.fields = quint32(index.m_fields.size());
                    index.m_fields.insert(index.m_fields.end(), from, from + kept.fieldCount);
                }
                const qsizetype slot = previous->withPart(previous->m_slots[size_t(reused)],
                    [&](auto part) { return index.append(kept, part, previous->m_units[size_t(reused)]); });
                index.m_positions.insert(record.id(), slot);
                continue;
            }
            Slot slot;
            slot.record = record;
            std::copy(std::begin(folded.ends), std::end(folded.ends), std::begin(slot.ends));
            QStringView content(folded.parts);
            if (folded.linked) {
                slot.linked = true;
                slot.fields = quint32(index.m_fields.size());
                slot.fieldCount = quint16(folded.places.size());
                index.m_fields.insert(index.m_fields.end(), folded.places.begin(), folded.places.end());
                content = content.mid(folded.textStart);
            }
            index.m_positions.insert(record.id(), index.append(std::move(slot), content, folded.units));
        }
    }
    index.m_fields.shrink_to_fit();
    return index;
}

void CollectionSearchIndex::insert(const QUuid &id, const QString &text)
{
    const QString content = separator + Text::searchKey(text);
    const qsizetype slot = append(Slot(), QStringView(content), unitsOf(QStringView(content), 1));
    m_insertedTexts.insert(slot, text);
    m_positions.insert(id, slot);
}

std::optional<QString> CollectionSearchIndex::text(const QUuid &id) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.cend())
        return std::nullopt;
    const Slot &slot = m_slots[size_t(*found)];
    return slot.record.id().isNull() ? m_insertedTexts.value(*found) : slot.record.searchableText();
}

std::optional<QString> CollectionSearchIndex::searchKey(const QUuid &id) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.cend())
        return std::nullopt;
    const Slot &slot = m_slots[size_t(*found)];
    return withPart(slot, [&](auto part) { return part.mid(textAt(slot)).toString(); });
}

std::optional<bool> CollectionSearchIndex::containsSearchKey(const QUuid &id, QStringView needleKey) const
{
    const auto found = m_positions.constFind(id);
    if (found == m_positions.cend())
        return std::nullopt;
    const Slot &slot = m_slots[size_t(*found)];
    if (needleKey.isEmpty())
        return false;
    return withPart(slot, [&](auto part) { return findAnchored(part, needleKey, textAt(slot), 0) >= 0; });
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
    const std::array<quint16, 2 *unitColumns> &units = m_units[size_t(slotIndex)];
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
    const Slot &slot = m_slots[size_t(slotIndex)];
    withPart(slot, [&](auto all) {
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
            const FieldPlace *places = m_fields.data() + slot.fields;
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
    __builtin_prefetch(&m_slots[size_t(slotIndex)]);
}

void CollectionSearchIndex::prefetch(qsizetype slotIndex, const Hit &shorter) const
{
    // A few cache lines from each hit: a key not found right there is often
    // found a little further on.
    const Slot &slot = m_slots[size_t(slotIndex)];
    const int unitBytes = slot.wide ? 2 : 1;
    const char *start = slot.wide ? reinterpret_cast<const char *>(m_wide[slot.chunk].constData() + slot.start)
                                  : m_narrow[slot.chunk].constData() + slot.start;
    constexpr int line = 64; // bytes per cache line
    // A field kept as a place in the text: most hits there lie in its title
    // and artist, at its start.
    const qsizetype textStart = slot.ends[3] + 1;
    const qsizetype first = !slot.linked ? shorter.first : shorter.first >= textStart ? shorter.first - textStart : 0;
    const qsizetype textFirst = slot.linked ? shorter.textFirst - textStart : shorter.textFirst;
    if (slot.linked)
        __builtin_prefetch(m_fields.data() + slot.fields);
    for (int k = 0; k < 3 * line && first + k / unitBytes < slot.length; k += line)
        __builtin_prefetch(start + first * unitBytes + k);
    for (int k = 0; k < 3 * line && textFirst + k / unitBytes < slot.length; k += line)
        __builtin_prefetch(start + textFirst * unitBytes + k);
}

template <class View>
std::optional<CollectionSearchIndex::Hit> CollectionSearchIndex::placedHit(
    const Slot &slot, View text, const Needle &needle, qsizetype from, qsizetype textFrom, qsizetype at) const
{
    const qsizetype textStart = slot.ends[3] + 1;
    const qsizetype size = needle.key.size();
    const FieldPlace *places = m_fields.data() + slot.fields;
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
    qsizetype slotIndex, const Needle &needle, qsizetype from, qsizetype textFrom) const
{
    if (needle.key.isEmpty())
        return std::nullopt;
    const Slot &slot = m_slots[size_t(slotIndex)];
    return withPart(slot, [&](auto all) -> std::optional<Hit> {
        if (slot.linked)
            return placedHit(slot, all, needle, from, textFrom, -1);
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
    if (needleKey.isEmpty() || m_slots.empty())
        return result;
    // Room for every slot at once: a first letter finds most of them, and
    // growing by doubling copies the finds and touches fresh pages each time.
    result.reserve(m_slots.size());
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
        matchChunks(m_narrow, m_narrowSlots, needleKey, prepared.rarest, result);
    const size_t narrowFound = result.size();
    matchChunks(m_wide, m_wideSlots, needleKey, prepared.rarest, result);
    const auto bySlot = [](const Found &a, const Found &b) { return a.slot < b.slot; };
    std::inplace_merge(result.begin(), result.begin() + std::ptrdiff_t(narrowFound), result.end(), bySlot);
    return result;
}

template <class Chunks>
void CollectionSearchIndex::matchChunks(const Chunks &chunks, const std::vector<qsizetype> &slots,
    QStringView needleKey, qsizetype rarest, std::vector<Found> &result) const
{
    // The slots of a buffer fill its blocks in turn.
    size_t begin = 0;
    while (begin < slots.size()) {
        const quint32 chunk = m_slots[size_t(slots[begin])].chunk;
        size_t end = begin + 1;
        while (end < slots.size() && m_slots[size_t(slots[end])].chunk == chunk)
            ++end;
        if constexpr (std::is_same_v<Chunks, std::vector<QByteArray>>)
            matchArena(QLatin1StringView(chunks[chunk]), slots.data() + begin, end - begin, needleKey, rarest, result);
        else
            matchArena(QStringView(chunks[chunk]), slots.data() + begin, end - begin, needleKey, rarest, result);
        begin = end;
    }
}

template <class Arena>
void CollectionSearchIndex::matchArena(Arena arena, const qsizetype *slots, size_t count, QStringView needleKey,
    qsizetype rarest, std::vector<Found> &result) const
{
    // Slots lie in buffer order: a hit belongs to the last slot starting at or
    // before it, and is that slot's first unless it runs past the slot's end.
    size_t k = 0;
    qsizetype from = 0;
    while (k < count) {
        const qsizetype at = findAnchored(arena, needleKey, from, rarest);
        if (at < 0)
            break;
        while (k + 1 < count && m_slots[size_t(slots[k + 1])].start <= at)
            ++k;
        const Slot &current = m_slots[size_t(slots[k])];
        if (at + needleKey.size() <= current.start + current.length && current.linked) {
            // The text's first occurrence; its fields may hold an earlier one.
            const std::optional<Hit> hit = placedHit(current, arena.mid(current.start, current.length),
                Needle { needleKey, rarest }, 0, 0, at - current.start);
            if (hit)
                result.push_back(Found { slots[k], hit->category, hit->first, hit->textFirst });
        } else if (at + needleKey.size() <= current.start + current.length) {
            const qsizetype first = at - current.start;
            const qsizetype textStart = current.ends[3] + 1;
            qsizetype textFirst = first;
            if (first < textStart)
                textFirst = findAnchored(arena.mid(current.start, current.length), needleKey, textStart, rarest);
            if (textFirst >= 0)
                result.push_back(Found { slots[k], categoryAt(current, first), int(first), int(textFirst) });
        }
        ++k;
        if (k < count)
            from = m_slots[size_t(slots[k])].start;
    }
}

} // namespace sleevebox
