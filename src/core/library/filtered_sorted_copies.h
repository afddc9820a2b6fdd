#pragma once

#include "core/library/smart_collection_query.h"
#include "core/query/artist_alphabet_section.h"
#include "core/model/record_item.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <QHash>

#include <deque>
#include <functional>
#include <vector>

namespace sleevebox {

class CollectionSortCache;

// The copies of a library that pass a query, in library order, with their
// sorted order (SmartCollectionQuery::apply() gives the same copies in that
// order). After a change of the library only the changed copies are tested,
// keyed and placed (by binary search among the others), so an edit, an
// addition or a deletion costs a pass over positions instead of filtering and
// sorting every copy again. A copy counts as changed unless it shares its data
// with the copy at its place (a pointer comparison). One thread at a time.
class FilteredSortedCopies {
public:
    FilteredSortedCopies() = default;
    FilteredSortedCopies(const FilteredSortedCopies &) = default;
    FilteredSortedCopies &operator=(const FilteredSortedCopies &) = default;
    // Moved, never copied, when a vector holding them grows: a copy copies
    // every copy's position.
    FilteredSortedCopies(FilteredSortedCopies &&) noexcept = default;
    FilteredSortedCopies &operator=(FilteredSortedCopies &&) noexcept = default;
    // From scratch. The cache, when given, keeps the sort keys for the next build.
    FilteredSortedCopies(
        const QList<RecordItem> &library, const SmartCollectionQuery &query, CollectionSortCache *cache = nullptr);
    // The copies for which `passes` holds, in the order of `sort`. The test must
    // look at the copy alone (no other copy, no outside state that changes),
    // and may be called from several threads at once.
    using Test = std::function<bool(const RecordItem &)>;
    FilteredSortedCopies(const QList<RecordItem> &library, Test passes, CollectionSort sort, bool ascending,
        CollectionSortCache *cache = nullptr);
    // The same, with the passing copies already known: `passing` holds their
    // library positions, ascending (one pass can then sort a library's copies
    // into several lists).
    FilteredSortedCopies(const QList<RecordItem> &library, Test passes, std::vector<qsizetype> passing,
        CollectionSort sort, bool ascending, CollectionSortCache *cache = nullptr);

    // Brings the result to `library`, a later version of the library it follows.
    // False, with nothing changed, when building afresh is the better road: many
    // changed copies, a query whose copy filter looks at other copies ("2 or
    // more") or a new locale.
    // `movedTo`, when given, receives each former position's new one in
    // records() (-1 for a copy that left).
    bool follow(const QList<RecordItem> &library, std::vector<qsizetype> *movedTo = nullptr);
    // How the positions of records() moved in a follow().
    struct Moves {
        // Copies were replaced where they stand: `replaced` holds their
        // positions (ascending), every other copy kept its own, and `movedTo`
        // is left empty, so a change of one copy costs no pass over them all.
        bool inPlace = false;
        std::vector<qsizetype> replaced;
        // In place, and every copy kept its place in the order too: a list in
        // sorted() order holds the same copies (by id) where it did.
        bool orderKept = false;
        // In place, and every replaced copy's artist letter is the one it had.
        bool lettersKept = false;
        // Otherwise each former position's new one (-1 for a copy that left).
        std::vector<qsizetype> movedTo;
    };
    bool follow(const QList<RecordItem> &library, Moves *moves);

    const SmartCollectionQuery &query() const { return m_query; }
    const QList<RecordItem> &library() const { return m_library; }
    // Library order.
    const QList<RecordItem> &records() const { return m_records; }
    // Positions in records(), in the query's order.
    const std::vector<qsizetype> &sorted() const { return m_sorted; }
    // Where the copy at a position of records() stands in library().
    qsizetype libraryPosition(qsizetype position) const { return m_libraryPositions[size_t(position)]; }
    // The artist index letter of the copy at a position, worked out once.
    const QString &letter(qsizetype position) const;
    // Works out every copy's letter now (a list made on a worker is lettered there).
    void prepareLetters() const;
    // The artist letter sections of `list`, the copies of sorted() in that
    // order: neighbours are told apart by their letters' places in the small
    // table, so the pass reads one number a copy and compares no text.
    QList<ArtistAlphabetSection> sections(const QList<RecordItem> &list) const;

private:
    // The place in m_letterNames of the letter of the copy at a position.
    qint32 letterPlace(qsizetype position) const;
    bool passes(const RecordItem &record) const;
    // follow() when copies changed where they stand (`changed`: library
    // positions); false, with nothing changed, when one enters or leaves the list.
    bool replaceInPlace(const QList<RecordItem> &library, const std::vector<qsizetype> &changed, Moves *moves);
    // follow() when `count` copies came in at library position `at` and none
    // left: the arrays open a gap where the copies that pass go.
    void insertInPlace(
        const QList<RecordItem> &library, qsizetype at, qsizetype count, std::vector<qsizetype> *movedTo);
    // The order with `fresh` (positions not in it yet) placed among the others.
    void placeInOrder(std::vector<qsizetype> fresh);
    bool less(qsizetype a, qsizetype b) const;

    void build(CollectionSortCache *cache);

    SmartCollectionQuery m_query;
    Test m_test; // in place of m_query's filters when set
    CollectionSort m_sort = CollectionSort::artist;
    bool m_ascending = true;
    QString m_localeName;
    QList<RecordItem> m_library;
    QList<RecordItem> m_records;
    std::vector<qsizetype> m_libraryPositions; // of each copy in m_library
    // Per copy; lists rather than vectors, so a copy that comes in moves the
    // others' bytes in one block.
    QList<QByteArray> m_keys; // sort key bytes
    std::vector<qsizetype> m_sorted;
    // Per copy, its artist index letter as a place in m_letterNames (-1 until
    // worked out); empty until asked for. A library has few letters, so the
    // letters of a whole list are read from a small table.
    mutable QList<qint32> m_letters;
    mutable std::deque<QString> m_letterNames; // references stay good as it grows
    mutable QHash<QString, qint32> m_letterOfName;
};

} // namespace sleevebox
