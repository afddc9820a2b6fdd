#pragma once

#include "core/model/record_item.h"
#include "core/query/collection_search_match.h"

#include <QByteArray>
#include <QHash>
#include <QLatin1StringView>
#include <QList>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace sleevebox {

// The search text of each copy by record id, built once and reused across
// queries so a keystroke does not rebuild and fold the text of every copy.
// The folded texts lie one after another in library order, so a search over
// the whole library reads memory in sequence: one byte a unit for copies whose
// folded text is all Latin-1 (most), in UTF-16 for the others. Each copy's
// folded artist names, title, track titles and credit names (which decide the
// category of its first match) are kept as places in its folded searchable
// text, which holds them again. The slots lie in blocks of a few hundred
// copies that never change once built: rebuilding after a change shares every
// block whose copies all still share their data with the previous index (a
// pointer comparison each), so an edit makes one block again instead of a
// second whole index, and folds only the changed copies. Immutable once built:
// built on one thread, read on another.
class CollectionSearchIndex {
public:
    CollectionSearchIndex() = default;

    // Each copy's searchableText under its id; where an id repeats, the first
    // copy's text is kept. A stop request ends the build early with a partial
    // index (the caller drops it).
    static CollectionSearchIndex build(
        const QList<RecordItem> &records, const CollectionSearchIndex *previous = nullptr, std::stop_token stop = {});

    // An entry with a text of the caller's choosing (replaces one of that id).
    void insert(const QUuid &id, const QString &text);

    bool isEmpty() const { return m_positions.isEmpty(); }
    qsizetype size() const { return m_positions.size(); }
    std::optional<QString> text(const QUuid &id) const;
    // The folded text that Text::containsSearchKey compares.
    std::optional<QString> searchKey(const QUuid &id) const;
    // Text::containsSearchKey over that text, without copying it out.
    std::optional<bool> containsSearchKey(const QUuid &id, QStringView needleKey) const;

    // The slot made from this very copy (its data shared), or -1 when the copy
    // changed since or is not indexed.
    qsizetype slotOf(const RecordItem &record) const;
    // The slot of the first indexed copy with this id, or -1.
    qsizetype slotOfID(const QUuid &id) const { return m_positions.value(id, -1); }

    // Whether the searchable text of a slot holds `needleKey` (Text::searchKey
    // of the trimmed search; never holding U+0000) and, when it does, the
    // category of its first match: the earliest of artist, album title, tracks
    // and credits whose field holds it, else other. The same answer as the
    // first of searchMatches(), without building them.
    std::optional<CollectionSearchCategory> match(qsizetype slot, QStringView needleKey) const;

    // A search key with its rarest unit in the index, worked out once per search.
    struct Needle {
        QStringView key;
        qsizetype rarest = 0;
    };
    Needle needle(QStringView needleKey) const;

    // Where a key was first found in a slot, as offsets into its folded parts:
    // the first occurrence anywhere (it decides the category) and the first
    // within the searchable text (it decides that the copy is found).
    struct Hit {
        CollectionSearchCategory category = CollectionSearchCategory::other;
        int first = 0;
        int textFirst = 0;
    };
    // match() with where the key was found. A search for a key that holds a
    // shorter one passes the shorter key's hit in this slot and where the key
    // holds it (`shorterAt`): the key cannot occur earlier than that allows,
    // so only the rest of the slot is read.
    std::optional<Hit> find(qsizetype slot, const Needle &needle) const;
    std::optional<Hit> findNarrowing(
        qsizetype slot, const Needle &needle, const Hit &shorter, qsizetype shorterAt) const;
    // Starts fetching the text findNarrowing() reads first: a run of calls over
    // many slots waits on memory, not on comparisons.
    // The text at a hit: `windowLength` units from its first occurrence, then
    // as many from its first in the searchable text (U+0000 past the slot's
    // end). A key that extends the hit's key and starts both windows is found
    // at the same offsets, so the next keystroke need not read the slot.
    static constexpr qsizetype windowLength = 12;
    void window(qsizetype slot, const Hit &hit, char16_t *out) const;
    // prefetch() reads the slot's entry: fetch that earlier still.
    void prefetch(qsizetype slot, const Hit &shorter) const;
    void prefetchSlot(qsizetype slot) const;

    // find() for every slot at once, in slot order: one pass over the buffer
    // that looks for the needle's rarest character.
    struct Found {
        qsizetype slot;
        CollectionSearchCategory category;
        int first = 0;
        int textFirst = 0;
    };
    std::vector<Found> matchAll(QStringView needleKey) const;
    qsizetype slotCount() const { return qsizetype(m_entries.size()); }

private:
    // Where a copy's searchable text holds one of its folded fields.
    struct FieldPlace {
        quint16 at = 0;
        quint16 length = 0;
    };
    static constexpr int unitColumns = 36;
    // Per slot, for each letter and digit: the offsets of its first occurrence
    // and of its first within the searchable text, so that the first letter of
    // a search reads no text at all.
    using Units = std::array<quint16, 2 * unitColumns>;
    // A slot's parts are its folded fields, each ended by U+0000, then U+0000
    // and its folded searchable text; offsets in hits count in these parts.
    // Most slots keep only the text, and each field as a place in it.
    struct Slot {
        RecordItem record; // a default record for texts inserted by hand
        quint32 start = 0; // in its block's buffer of its width
        int length = 0; // of what the buffer holds
        // Ends of the artist, title, tracks and credits parts in the slot's
        // parts; the folded searchable text follows a U+0000 after the last.
        int ends[4] = { 0, 0, 0, 0 };
        quint32 fields = 0; // the first of its places in its block's, when linked
        quint16 fieldCount = 0;
        bool wide = false;
        bool linked = false; // the buffer holds only the text
    };
    // Consecutive slots with their folded parts, never changed once built.
    struct Block {
        std::vector<Slot> slots;
        std::vector<Units> units; // by slot
        std::vector<FieldPlace> fields;
        QByteArray narrow; // the Latin-1 parts
        QString wide; // the others
        // The block's slots in each buffer, in buffer order.
        std::vector<quint32> narrowSlots;
        std::vector<quint32> wideSlots;
    };
    struct Entry {
        const Block *block = nullptr;
        const Slot *slot = nullptr; // in the block
    };
    class Builder;

    const Entry &entry(qsizetype slot) const { return m_entries[size_t(slot)]; }
    // Where the buffer's part of a slot holds its searchable text.
    static qsizetype textAt(const Slot &slot) { return slot.linked ? 0 : slot.ends[3] + 1; }
    // Calls `read` with the slot's folded parts: a QLatin1StringView or a QStringView.
    template <class Read> static decltype(auto) withPart(const Block &block, const Slot &slot, Read &&read);
    // Appends a slot of the width it says, counting its units.
    template <class View>
    static void append(Block &block, Slot slot, View content, const Units &units, std::vector<quint32> &counts);
    // The block's slots from the next slot on.
    void addBlock(std::shared_ptr<const Block> block);
    // The hit in a linked slot's text, given the text's first occurrence `at`
    // of the key when known (else -1).
    template <class View>
    static std::optional<Hit> placedHit(const Block &block, const Slot &slot, View text, const Needle &needle,
        qsizetype from, qsizetype textFrom, qsizetype at);
    // find() for each slot of one buffer of a block whose first slot is `first`.
    template <class Arena>
    static void matchArena(const Block &block, qsizetype first, Arena arena, const std::vector<quint32> &slots,
        QStringView needleKey, qsizetype rarest, std::vector<Found> &result);
    static std::optional<Hit> findFrom(
        const Block &block, const Slot &slot, const Needle &needle, qsizetype from, qsizetype textFrom);
    static std::optional<Hit> findIn(const Block &block, const Slot &slot, const Needle &needle);
    // The hit of a one-unit key from the table, or nothing when the table
    // does not know (a unit outside it, or too far into a long part).
    static std::optional<std::optional<Hit>> unitHit(const Block &block, const Slot &slot, QChar unit);
    static CollectionSearchCategory categoryAt(const Slot &slot, qsizetype offset);

    std::vector<std::shared_ptr<const Block>> m_blocks;
    std::vector<qsizetype> m_blockFirst; // each block's first slot
    std::vector<Entry> m_entries; // by slot
    QHash<qsizetype, QString> m_insertedTexts; // by slot
    std::vector<quint32> m_counts; // occurrences of each UTF-16 unit in the buffers
    QHash<QUuid, qsizetype> m_positions;
};

} // namespace sleevebox
