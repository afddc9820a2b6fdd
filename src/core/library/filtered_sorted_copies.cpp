#include "core/library/filtered_sorted_copies.h"

#include "core/model/changed_span.h"
#include "core/query/artist_alphabet_section.h"
#include "core/query/collection_query.h"
#include "core/query/record_sort_key.h"

#include <QLocale>

#include <algorithm>

namespace sleevebox {

FilteredSortedCopies::FilteredSortedCopies(
    const QList<RecordItem> &library, const SmartCollectionQuery &query, CollectionSortCache *cache)
    : m_query(query)
    , m_localeName(QLocale().name())
    , m_library(library)
    , m_records(query.matching(library))
{
    // The matching copies are the library's own, in its order.
    m_libraryPositions.reserve(size_t(m_records.size()));
    qsizetype at = 0;
    for (const RecordItem &record : std::as_const(m_records)) {
        while (!std::as_const(m_library)[at].sharesDataWith(record))
            ++at;
        m_libraryPositions.push_back(at++);
    }
    m_sorted = CollectionQuery::sortedOrder(m_records, query.sort(), query.ascending(), cache, &m_keys);
}

const QString &FilteredSortedCopies::letter(qsizetype position) const
{
    if (m_letters.size() != size_t(m_records.size()))
        m_letters.resize(size_t(m_records.size()));
    QString &letter = m_letters[size_t(position)];
    if (letter.isEmpty())
        letter = ArtistAlphabetSection::letterOf(m_records[position]);
    return letter;
}

bool FilteredSortedCopies::passes(const RecordItem &record) const
{
    return !m_query.matching(QList<RecordItem> { record }).isEmpty();
}

bool FilteredSortedCopies::less(qsizetype a, qsizetype b) const
{
    // The stable sort's order: key, then list position.
    const std::weak_ordering order = compareSortKeys(m_keys[size_t(a)], m_keys[size_t(b)]);
    return order < 0 || (order == 0 && a < b);
}

bool FilteredSortedCopies::replaceInPlace(
    const QList<RecordItem> &library, const std::vector<qsizetype> &changed, std::vector<qsizetype> *movedTo)
{
    // Where each changed copy stands in records(), when it passed before and
    // passes now; a copy that enters or leaves the list takes the whole pass.
    std::vector<qsizetype> places;
    for (const qsizetype position : changed) {
        const auto found = std::lower_bound(m_libraryPositions.cbegin(), m_libraryPositions.cend(), position);
        const bool was = found != m_libraryPositions.cend() && *found == position;
        if (was != passes(library[position]))
            return false;
        if (was)
            places.push_back(qsizetype(found - m_libraryPositions.cbegin()));
    }
    if (m_records.size() == m_library.size()) {
        m_records = library; // every copy passes: the library itself
    } else {
        for (const qsizetype place : places)
            m_records[place] = library[m_libraryPositions[size_t(place)]];
    }
    m_library = library;
    if (movedTo) {
        movedTo->resize(size_t(m_records.size()));
        for (size_t j = 0; j < movedTo->size(); ++j)
            (*movedTo)[j] = qsizetype(j);
    }
    // Each changed copy leaves the order and goes back where a binary search
    // puts it among the others (the order is total, so the result is the
    // whole pass's).
    std::vector<bool> moving(m_records.size(), false);
    for (const qsizetype place : places) {
        moving[size_t(place)] = true;
        m_keys[size_t(place)] = RecordSortKey::make(std::as_const(m_records)[place], m_query.sort()).bytes(m_query.ascending());
        if (size_t(place) < m_letters.size())
            m_letters[size_t(place)] = QString();
        if (movedTo)
            (*movedTo)[size_t(place)] = -1;
    }
    std::erase_if(m_sorted, [&](qsizetype j) { return moving[size_t(j)]; });
    const auto byOrder = [this](qsizetype a, qsizetype b) { return less(a, b); };
    for (const qsizetype place : places)
        m_sorted.insert(std::lower_bound(m_sorted.begin(), m_sorted.end(), place, byOrder), place);
    return true;
}

bool FilteredSortedCopies::follow(const QList<RecordItem> &library, std::vector<qsizetype> *movedTo)
{
    if (m_query.copies() != CollectionCopyFilter::all || QLocale().name() != m_localeName)
        return false;
    // Read through const references: the lists are shared with the library,
    // and a non-const read would copy them whole.
    const QList<RecordItem> &previous = m_library;
    const QList<RecordItem> &previousRecords = m_records;

    // What changed lies between the longest shared head and tail; with an
    // unchanged count, only the places whose copy changed.
    const qsizetype before = m_library.size();
    const qsizetype after = library.size();
    const ChangedSpan span = ChangedSpan::between(previous, library);
    const qsizetype head = span.head;
    const qsizetype tail = span.tail;
    std::vector<qsizetype> removed; // library positions before, ascending
    std::vector<qsizetype> added;   // library positions after, ascending
    if (before == after) {
        for (qsizetype i = head; i < before - tail; ++i) {
            if (!previous[i].sharesDataWith(library[i])) {
                removed.push_back(i);
                added.push_back(i);
            }
        }
    } else {
        for (qsizetype i = head; i < before - tail; ++i)
            removed.push_back(i);
        for (qsizetype i = head; i < after - tail; ++i)
            added.push_back(i);
    }
    // Past this many, keying and placing them one by one costs about what a
    // whole sort does.
    if (qsizetype(removed.size() + added.size()) > std::max<qsizetype>(256, after / 8))
        return false;
    if (before == after && replaceInPlace(library, removed, movedTo))
        return true;
    const auto positionAfter = [&](qsizetype position) {
        return position >= before - tail ? position + (after - before) : position;
    };

    // The new list in library order: kept copies and the added ones that pass.
    // When every copy passes, that list is the library itself, shared rather
    // than copied copy by copy.
    const bool whole = m_records.size() == before
        && std::all_of(added.cbegin(), added.cend(), [&](qsizetype at) { return passes(library[at]); });
    const bool lettered = !m_letters.empty();
    QList<RecordItem> records;
    qsizetype count = 0;
    std::vector<qsizetype> positions;
    std::vector<QByteArray> keys;
    std::vector<QString> letters;
    if (!whole)
        records.reserve(m_records.size() + qsizetype(added.size()));
    positions.reserve(size_t(m_records.size()) + added.size());
    keys.reserve(positions.capacity());
    std::vector<qsizetype> newIndex(size_t(m_records.size()), -1);
    std::vector<qsizetype> fresh;
    size_t nextAdded = 0;
    const auto addUpTo = [&](qsizetype limit) {
        for (; nextAdded < added.size() && added[nextAdded] < limit; ++nextAdded) {
            const RecordItem &record = library[added[nextAdded]];
            if (!passes(record))
                continue;
            fresh.push_back(count++);
            if (!whole)
                records.append(record);
            positions.push_back(added[nextAdded]);
            keys.push_back(RecordSortKey::make(record, m_query.sort()).bytes(m_query.ascending()));
            if (lettered)
                letters.emplace_back();
        }
    };
    size_t nextRemoved = 0;
    for (qsizetype j = 0; j < m_records.size(); ++j) {
        const qsizetype position = m_libraryPositions[size_t(j)];
        while (nextRemoved < removed.size() && removed[nextRemoved] < position)
            ++nextRemoved;
        if (nextRemoved < removed.size() && removed[nextRemoved] == position)
            continue;
        const qsizetype moved = positionAfter(position);
        addUpTo(moved);
        newIndex[size_t(j)] = count++;
        if (!whole)
            records.append(previousRecords[j]);
        positions.push_back(moved);
        keys.push_back(std::move(m_keys[size_t(j)]));
        if (lettered)
            letters.push_back(std::move(m_letters[size_t(j)]));
    }
    addUpTo(after);

    m_library = library;
    m_records = whole ? library : std::move(records);
    m_libraryPositions = std::move(positions);
    m_keys = std::move(keys);
    m_letters = std::move(letters);
    if (movedTo)
        *movedTo = newIndex;

    // The kept copies keep their order among themselves; each added copy goes
    // where a binary search puts it.
    std::vector<qsizetype> kept;
    kept.reserve(m_sorted.size());
    for (const qsizetype j : m_sorted) {
        if (newIndex[size_t(j)] >= 0)
            kept.push_back(newIndex[size_t(j)]);
    }
    const auto byOrder = [this](qsizetype a, qsizetype b) { return less(a, b); };
    std::sort(fresh.begin(), fresh.end(), byOrder);
    std::vector<qsizetype> sorted;
    sorted.reserve(kept.size() + fresh.size());
    auto from = kept.cbegin();
    for (const qsizetype copy : fresh) {
        const auto at = std::lower_bound(from, kept.cend(), copy, byOrder);
        sorted.insert(sorted.end(), from, at);
        sorted.push_back(copy);
        from = at;
    }
    sorted.insert(sorted.end(), from, kept.cend());
    m_sorted = std::move(sorted);
    return true;
}

} // namespace sleevebox
