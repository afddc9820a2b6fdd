/*
 * Turns each copy into a byte key with the direction already applied, so one plain byte comparison
 * serves ascending and descending.
 */
#include "core/query/record_sort_comparator.h"

#include "core/query/record_sort_key.h"

#include <QHashFunctions>

namespace sleevebox {

std::weak_ordering RecordSortComparator::compare(const RecordItem &lhs, const RecordItem &rhs) const
{
    const bool ascending = m_order == Order::forward;
    return compareSortKeys(
        RecordSortKey::make(lhs, m_field).bytes(ascending), RecordSortKey::make(rhs, m_field).bytes(ascending));
}

size_t qHash(const RecordSortComparator &comparator, size_t seed)
{
    // Hashes the same two values that equality compares.
    return qHashMulti(seed, toString(comparator.field()), int(comparator.order()));
}

} // namespace sleevebox
