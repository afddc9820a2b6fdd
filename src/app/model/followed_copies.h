#pragma once

#include "core/library/filtered_sorted_copies.h"
#include "core/model/record_item.h"

#include <QList>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sleevebox {

class CollectionSortCache;

// Versions of the library are shared lists: the same list is the same version.
bool sameLibraryVersion(const QList<RecordItem> &a, const QList<RecordItem> &b);

// Copies of one version of the library in an order, held as their places in
// it: made, copied and compared without touching the copies' own data, which
// lie scattered in memory (tens of thousands of them cost milliseconds).
class SortedCopies {
public:
    SortedCopies() = default;
    SortedCopies(QList<RecordItem> library, std::vector<qsizetype> places);

    qsizetype size() const { return m_places ? qsizetype(m_places->size()) : 0; }
    bool isEmpty() const { return size() == 0; }
    const RecordItem &at(qsizetype i) const { return m_library[(*m_places)[size_t(i)]]; }
    // The place in this order of the copy `id`, or -1.
    qsizetype indexOf(const QUuid &id) const;
    // Those for which `keep` holds, in the same order.
    SortedCopies filtered(const std::function<bool(const RecordItem &)> &keep) const;
    QList<RecordItem> toList() const;
    const QList<RecordItem> &library() const { return m_library; }

    // The same copies, equal one by one, in the same order (a copy shared by
    // both versions of the library compares by its pointer).
    bool operator==(const SortedCopies &other) const;

private:
    QList<RecordItem> m_library;
    std::shared_ptr<const std::vector<qsizetype>> m_places;
};

// The copies of the model's library that pass a test, sorted, brought forward
// to the library of each ask: after an edit only the changed copies are
// tested and placed (FilteredSortedCopies::follow). Main thread only.
class FollowedCopies {
public:
    FollowedCopies(FilteredSortedCopies::Test test, CollectionSort sort, bool ascending);
    // Starting from `built`, made with the same test and order for some version of the library.
    FollowedCopies(FilteredSortedCopies::Test test, CollectionSort sort, bool ascending, FilteredSortedCopies built);

    // The cache, when given, keeps the sort keys of a build from scratch.
    const FilteredSortedCopies &at(const QList<RecordItem> &library, CollectionSortCache *cache = nullptr);
    // The passing copies in sorted order, made once per version of the library.
    const QList<RecordItem> &sorted(const QList<RecordItem> &library, CollectionSortCache *cache = nullptr);
    // The same as places in the library: for a list of tens of thousands that
    // follows every edit.
    const SortedCopies &inOrder(const QList<RecordItem> &library, CollectionSortCache *cache = nullptr);

private:
    FilteredSortedCopies::Test m_test;
    CollectionSort m_sort;
    bool m_ascending;
    std::optional<FilteredSortedCopies> m_copies;
    std::optional<QList<RecordItem>> m_sortedFrom; // the library m_sorted was made for
    QList<RecordItem> m_sorted;
    SortedCopies m_inOrder;
};

} // namespace sleevebox
