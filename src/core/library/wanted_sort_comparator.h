#pragma once

#include "core/query/collection_vocabularies.h"
#include "core/query/record_sort_comparator.h"

#include <compare>
#include <cstddef>

namespace sleevebox {

struct WantedRelease;

// Orders wantlist entries by their release records, exactly as record lists
// order copies (so "Date added" reads the release's creation date).
class WantedSortComparator {
public:
    WantedSortComparator(CollectionSort field, RecordSortComparator::Order order)
        : m_field(field)
        , m_order(order)
    { }

    CollectionSort field() const { return m_field; }
    RecordSortComparator::Order order() const { return m_order; }

    std::weak_ordering compare(const WantedRelease &lhs, const WantedRelease &rhs) const;
    bool operator()(const WantedRelease &lhs, const WantedRelease &rhs) const { return compare(lhs, rhs) < 0; }

    friend bool operator==(const WantedSortComparator &, const WantedSortComparator &) = default;

private:
    CollectionSort m_field;
    RecordSortComparator::Order m_order;
};

size_t qHash(const WantedSortComparator &comparator, size_t seed = 0);

} // namespace sleevebox
