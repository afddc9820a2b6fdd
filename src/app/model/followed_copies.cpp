#include "app/model/followed_copies.h"

namespace sleevebox {

namespace {

// Versions of the library are shared lists: the same list is the same version.
bool sameList(const QList<RecordItem> &a, const QList<RecordItem> &b)
{
    return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
}

} // namespace

FollowedCopies::FollowedCopies(FilteredSortedCopies::Test test, CollectionSort sort, bool ascending)
    : m_test(std::move(test))
    , m_sort(sort)
    , m_ascending(ascending)
{ }

const FilteredSortedCopies &FollowedCopies::at(const QList<RecordItem> &library, CollectionSortCache *cache)
{
    if (m_copies && sameList(m_copies->library(), library))
        return *m_copies;
    if (!m_copies || !m_copies->follow(library))
        m_copies.emplace(library, m_test, m_sort, m_ascending, cache);
    return *m_copies;
}

const QList<RecordItem> &FollowedCopies::sorted(const QList<RecordItem> &library, CollectionSortCache *cache)
{
    const FilteredSortedCopies &copies = at(library, cache);
    if (m_sortedFrom && sameList(*m_sortedFrom, copies.library()))
        return m_sorted;
    QList<RecordItem> result;
    result.reserve(copies.records().size());
    for (const qsizetype position : copies.sorted())
        result.append(copies.records()[position]);
    m_sorted = std::move(result);
    m_sortedFrom = copies.library();
    return m_sorted;
}

} // namespace sleevebox
