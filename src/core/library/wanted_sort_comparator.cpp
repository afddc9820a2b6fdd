/*
 * Orders wantlist entries by passing their release records to a RecordSortComparator with the same
 * field and order. The hash mixes that same pair, so equal comparators hash alike.
 */
#include "core/library/wanted_sort_comparator.h"

#include "core/library/wanted_release.h"

#include <QHashFunctions>

namespace sleevebox {

std::weak_ordering WantedSortComparator::compare(const WantedRelease &lhs, const WantedRelease &rhs) const
{
    return RecordSortComparator(m_field, m_order).compare(lhs.release, rhs.release);
}

size_t qHash(const WantedSortComparator &comparator, size_t seed)
{
    return qHashMulti(seed, int(comparator.field()), int(comparator.order()));
}

} // namespace sleevebox
