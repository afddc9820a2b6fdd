#pragma once

#include "core/library/filtered_sorted_copies.h"
#include "core/model/record_item.h"

#include <QList>

#include <optional>

namespace sleevebox {

class CollectionSortCache;

// The copies of the model's library that pass a test, sorted, brought forward
// to the library of each ask: after an edit only the changed copies are
// tested and placed (FilteredSortedCopies::follow). Main thread only.
class FollowedCopies {
public:
    FollowedCopies(FilteredSortedCopies::Test test, CollectionSort sort, bool ascending);

    // The cache, when given, keeps the sort keys of a build from scratch.
    const FilteredSortedCopies &at(const QList<RecordItem> &library, CollectionSortCache *cache = nullptr);
    // The passing copies in sorted order, made once per version of the library.
    const QList<RecordItem> &sorted(const QList<RecordItem> &library, CollectionSortCache *cache = nullptr);

private:
    FilteredSortedCopies::Test m_test;
    CollectionSort m_sort;
    bool m_ascending;
    std::optional<FilteredSortedCopies> m_copies;
    std::optional<QList<RecordItem>> m_sortedFrom; // the library m_sorted was made for
    QList<RecordItem> m_sorted;
};

} // namespace sleevebox
