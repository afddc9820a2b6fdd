/*
 * Keeps a filtered, sorted view of the library current as the library changes, and hands it out
 * either as copied records or as positions in the library. Each request first brings the
 * underlying FilteredSortedCopies to the given library, then rebuilds the requested form only if
 * it was made for another version. Versions are told apart by the list's buffer address, so each
 * cached result also holds the list it was made from.
 */
#include "app/model/followed_copies.h"

namespace sleevebox {

bool sameLibraryVersion(const QList<RecordItem> &a, const QList<RecordItem> &b)
{
    // Takes constant time: equal lists in separate buffers count as different versions, while two
    // empty lists match whatever their pointers.
    return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
}

SortedCopies::SortedCopies(QList<RecordItem> library, std::vector<qsizetype> places)
    : m_library(std::move(library))
    , m_places(std::make_shared<const std::vector<qsizetype>>(std::move(places)))
{ }

qsizetype SortedCopies::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < size(); ++i) {
        if (at(i).id() == id)
            return i;
    }
    return -1;
}

SortedCopies SortedCopies::filtered(const std::function<bool(const RecordItem &)> &keep) const
{
    std::vector<qsizetype> places;
    for (qsizetype i = 0; i < size(); ++i) {
        // Stores the library position, not `i`: with places {4, 1, 7} and only the middle copy
        // kept, the result is {1}.
        if (keep(at(i)))
            places.push_back((*m_places)[size_t(i)]);
    }
    return SortedCopies(m_library, std::move(places));
}

QList<RecordItem> SortedCopies::toList() const
{
    QList<RecordItem> list;
    list.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        list.append(at(i));
    return list;
}

bool SortedCopies::operator==(const SortedCopies &other) const
{
    if (size() != other.size())
        return false;
    if (isEmpty() || (m_places == other.m_places && sameLibraryVersion(m_library, other.m_library)))
        return true;
    if (*m_places == *other.m_places && m_library.size() == other.m_library.size()) {
        // The same places in two versions of one size (an edit): a walk in
        // library order finds the few copies that differ, and only those that
        // are listed are compared.
        std::vector<bool> listed;
        for (qsizetype position = 0; position < m_library.size(); ++position) {
            if (m_library[position].sharesDataWith(other.m_library[position]))
                continue;
            // Filled at the first record not shared by both versions, so identical versions cost
            // no allocation.
            if (listed.empty()) {
                listed.resize(size_t(m_library.size()));
                for (const qsizetype place : *m_places)
                    listed[size_t(place)] = true;
            }
            if (listed[size_t(position)] && !(m_library[position] == other.m_library[position]))
                return false;
        }
        return true;
    }
    // Positions can shift while the copies stay the same: after one insertion at the front, {0, 2}
    // becomes {1, 3}. Copies are therefore paired by rank in the order.
    for (qsizetype i = 0; i < size(); ++i) {
        if (!at(i).sharesDataWith(other.at(i)) && !(at(i) == other.at(i)))
            return false;
    }
    return true;
}

FollowedCopies::FollowedCopies(FilteredSortedCopies::Test test, CollectionSort sort, bool ascending)
    : m_test(std::move(test))
    , m_sort(sort)
    , m_ascending(ascending)
{ }

FollowedCopies::FollowedCopies(
    FilteredSortedCopies::Test test, CollectionSort sort, bool ascending, FilteredSortedCopies built)
    : m_test(std::move(test))
    , m_sort(sort)
    , m_ascending(ascending)
    , m_copies(std::move(built))
{ }

const FilteredSortedCopies &FollowedCopies::at(const QList<RecordItem> &library, CollectionSortCache *cache)
{
    if (m_copies && sameLibraryVersion(m_copies->library(), library))
        return *m_copies;
    // A build from scratch happens on first use or when `follow` returns false; the cache serves
    // only that build.
    if (!m_copies || !m_copies->follow(library))
        m_copies.emplace(library, m_test, m_sort, m_ascending, cache);
    return *m_copies;
}

const QList<RecordItem> &FollowedCopies::sorted(const QList<RecordItem> &library, CollectionSortCache *cache)
{
    const FilteredSortedCopies &copies = at(library, cache);
    if (m_sortedFrom && sameLibraryVersion(*m_sortedFrom, copies.library()))
        return m_sorted;
    QList<RecordItem> result;
    result.reserve(copies.records().size());
    for (const qsizetype position : copies.sorted())
        result.append(copies.records()[position]);
    m_sorted = std::move(result);
    // Holding the list keeps its buffer alive, so a later library cannot reuse the address and
    // pass for this version.
    m_sortedFrom = copies.library();
    return m_sorted;
}

const SortedCopies &FollowedCopies::inOrder(const QList<RecordItem> &library, CollectionSortCache *cache)
{
    const FilteredSortedCopies &copies = at(library, cache);
    // The view holds its library: the same list is the same version.
    if (sameLibraryVersion(m_inOrder.library(), copies.library()))
        return m_inOrder;
    std::vector<qsizetype> places;
    places.reserve(copies.sorted().size());
    // `sorted()` gives positions among the passing records, which must be translated into library
    // positions before SortedCopies can index with them.
    for (const qsizetype position : copies.sorted())
        places.push_back(copies.libraryPosition(position));
    m_inOrder = SortedCopies(copies.library(), std::move(places));
    return m_inOrder;
}

} // namespace sleevebox
