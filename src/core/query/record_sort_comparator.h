#pragma once

#include "core/query/collection_vocabularies.h"

#include <QtGlobal>

#include <compare>
#include <cstddef>

namespace sleevebox {

class RecordItem;

// Orders copies by one sort field in either direction; copies that tie on the
// field follow their artist sort names, then their titles, both ascending
// whatever the direction. A strict weak ordering, usable with std::sort and
// std::stable_sort (operator()).
class RecordSortComparator {
public:
    enum class Order {
        forward, // ascending
        reverse,
    };

    RecordSortComparator(CollectionSort field, Order order)
        : m_field(field)
        , m_order(order)
    { }

    CollectionSort field() const { return m_field; }
    Order order() const { return m_order; }
    void setOrder(Order order) { m_order = order; }

    std::weak_ordering compare(const RecordItem &lhs, const RecordItem &rhs) const;
    bool operator()(const RecordItem &lhs, const RecordItem &rhs) const { return compare(lhs, rhs) < 0; }

    friend bool operator==(const RecordSortComparator &a, const RecordSortComparator &b) = default;

private:
    CollectionSort m_field;
    Order m_order;
};

size_t qHash(const RecordSortComparator &comparator, size_t seed = 0);

} // namespace sleevebox
