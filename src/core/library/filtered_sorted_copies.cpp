#include "core/library/filtered_sorted_copies.h"

#include "core/base/in_pieces.h"
#include "core/model/changed_span.h"
#include "core/query/artist_alphabet_section.h"
#include "core/query/collection_query.h"
#include "core/query/record_sort_key.h"

#include <QLocale>

#include <algorithm>

namespace sleevebox {

namespace {

// Copies tested in one piece of a build from scratch.
constexpr qsizetype testPieceSize = 8192;

} // namespace

FilteredSortedCopies::FilteredSortedCopies(
    const QList<RecordItem> &library, const SmartCollectionQuery &query, CollectionSortCache *cache)
    : m_query(query)
    , m_sort(query.sort())
    , m_ascending(query.ascending())
    , m_localeName(QLocale().name())
    , m_library(library)
    , m_records(query.matching(library))
{
    build(cache);
}

FilteredSortedCopies::FilteredSortedCopies(
    const QList<RecordItem> &library, Test passes, CollectionSort sort, bool ascending, CollectionSortCache *cache)
    : m_test(std::move(passes))
    , m_sort(sort)
    , m_ascending(ascending)
    , m_localeName(QLocale().name())
    , m_library(library)
{
    // The test looks at each copy alone: a large library is tested on the pool.
    std::vector<char> passing(size_t(library.size()));
    inPieces(library.size(), testPieceSize, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i)
            passing[size_t(i)] = m_test(library[i]);
    });
    m_records.reserve(library.size());
    for (qsizetype i = 0; i < library.size(); ++i) {
        if (passing[size_t(i)])
            m_records.append(library[i]);
    }
    build(cache);
}

FilteredSortedCopies::FilteredSortedCopies(const QList<RecordItem> &library, Test passes,
    std::vector<qsizetype> passing, CollectionSort sort, bool ascending, CollectionSortCache *cache)
    : m_test(std::move(passes))
    , m_sort(sort)
    , m_ascending(ascending)
    , m_localeName(QLocale().name())
    , m_library(library)
    , m_libraryPositions(std::move(passing))
{
    m_records.reserve(qsizetype(m_libraryPositions.size()));
    for (const qsizetype position : m_libraryPositions)
        m_records.append(library[position]);
    build(cache);
}

void FilteredSortedCopies::build(CollectionSortCache *cache)
{
    // The matching copies are the library's own, in its order.
    if (m_libraryPositions.empty()) {
        m_libraryPositions.reserve(size_t(m_records.size()));
        qsizetype at = 0;
        for (const RecordItem &record : std::as_const(m_records)) {
            while (!std::as_const(m_library)[at].sharesDataWith(record))
                ++at;
            m_libraryPositions.push_back(at++);
        }
    }
    std::vector<QByteArray> keys;
    m_sorted = CollectionQuery::sortedOrder(m_records, m_sort, m_ascending, cache, &keys);
    m_keys = QList<QByteArray>(std::make_move_iterator(keys.begin()), std::make_move_iterator(keys.end()));
}

const QString &FilteredSortedCopies::letter(qsizetype position) const
{
    return m_letterNames[size_t(letterPlace(position))];
}

qint32 FilteredSortedCopies::letterPlace(qsizetype position) const
{
    if (m_letters.size() != m_records.size())
        m_letters.resize(m_records.size(), -1);
    qint32 &place = m_letters[position];
    if (place < 0) {
        const QString letter = ArtistAlphabetSection::letterOf(m_records[position]);
        auto known = m_letterOfName.constFind(letter);
        if (known == m_letterOfName.cend()) {
            known = m_letterOfName.insert(letter, qint32(m_letterNames.size()));
            m_letterNames.push_back(letter);
        }
        place = *known;
    }
    return place;
}

QList<ArtistAlphabetSection> FilteredSortedCopies::sections(const QList<RecordItem> &list) const
{
    QList<ArtistAlphabetSection> result;
    if (m_letters.size() != m_records.size())
        m_letters.resize(m_records.size(), -1);
    const qint32 *places = std::as_const(m_letters).data();
    const qsizetype rows = std::min(list.size(), qsizetype(m_sorted.size()));
    qint32 last = -1;
    for (qsizetype row = 0; row < rows; ++row) {
        const qsizetype position = m_sorted[size_t(row)];
        qint32 place = places[position];
        if (place < 0) {
            // Worked out once; the list may have been detached on the way.
            place = letterPlace(position);
            places = std::as_const(m_letters).data();
        }
        if (place == last) {
            ++result.last().count;
        } else {
            result.append(ArtistAlphabetSection { m_letterNames[size_t(place)], list, row, 1 });
            last = place;
        }
    }
    return result;
}

void FilteredSortedCopies::prepareLetters() const
{
    const qsizetype count = m_records.size();
    if (m_letters.size() != count)
        m_letters.resize(count, -1);
    // Worked out side by side in pieces, each naming its letters in a small
    // table of its own, joined into the list's table after: a list of the
    // whole library lands that much sooner.
    constexpr qsizetype pieceSize = 2048;
    std::vector<QStringList> names(size_t((count + pieceSize - 1) / pieceSize));
    std::vector<qint32> own(size_t(count), -1);
    const qint32 *known = std::as_const(m_letters).data();
    inPieces(count, pieceSize, [&](qsizetype begin, qsizetype end) {
        QStringList &pieceNames = names[size_t(begin / pieceSize)];
        for (qsizetype position = begin; position < end; ++position) {
            if (known[position] >= 0)
                continue;
            const QString letter = ArtistAlphabetSection::letterOf(m_records[position]);
            qsizetype place = pieceNames.indexOf(letter);
            if (place < 0) {
                place = pieceNames.size();
                pieceNames.append(letter);
            }
            own[size_t(position)] = qint32(place);
        }
    });
    qint32 *letters = m_letters.data();
    for (size_t piece = 0; piece < names.size(); ++piece) {
        std::vector<qint32> placeOf;
        for (const QString &letter : std::as_const(names[piece])) {
            auto found = m_letterOfName.constFind(letter);
            if (found == m_letterOfName.cend()) {
                found = m_letterOfName.insert(letter, qint32(m_letterNames.size()));
                m_letterNames.push_back(letter);
            }
            placeOf.push_back(*found);
        }
        const qsizetype end = std::min(count, qsizetype(piece + 1) * pieceSize);
        for (qsizetype position = qsizetype(piece) * pieceSize; position < end; ++position) {
            if (own[size_t(position)] >= 0)
                letters[position] = placeOf[size_t(own[size_t(position)])];
        }
    }
}

bool FilteredSortedCopies::passes(const RecordItem &record) const
{
    if (m_test)
        return m_test(record);
    return !m_query.matching(QList<RecordItem> { record }).isEmpty();
}

bool FilteredSortedCopies::less(qsizetype a, qsizetype b) const
{
    // The stable sort's order: key, then list position.
    const std::weak_ordering order = compareSortKeys(m_keys.at(a), m_keys.at(b));
    return order < 0 || (order == 0 && a < b);
}

bool FilteredSortedCopies::replaceInPlace(
    const QList<RecordItem> &library, const std::vector<qsizetype> &changed, Moves *moves)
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
    if (moves) {
        moves->inPlace = true;
        moves->replaced = places;
        moves->movedTo.clear();
    }
    // Each changed copy leaves the order where a binary search by its former
    // key finds it, and goes back where one by its new key puts it among the
    // others (the order is total, so the result is the whole pass's).
    const auto byOrder = [this](qsizetype a, qsizetype b) { return less(a, b); };
    const auto orderPlaceOf = [&](qsizetype place) {
        auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), place, byOrder);
        if (at == m_sorted.end() || *at != place)
            at = std::find(m_sorted.begin(), m_sorted.end(), place);
        return at;
    };
    // Where each stood in the order, to tell whether the order changed at all.
    std::vector<qsizetype> orderPlaces;
    orderPlaces.reserve(places.size());
    for (const qsizetype place : places)
        orderPlaces.push_back(orderPlaceOf(place) - m_sorted.begin());
    for (const qsizetype place : places)
        m_sorted.erase(orderPlaceOf(place));
    std::vector<qint32> lettersBefore;
    lettersBefore.reserve(places.size());
    for (const qsizetype place : places) {
        m_keys[place] = RecordSortKey::make(std::as_const(m_records)[place], m_sort).bytes(m_ascending);
        lettersBefore.push_back(place < m_letters.size() ? m_letters[place] : -1);
        if (place < m_letters.size())
            m_letters[place] = -1;
    }
    for (const qsizetype place : places)
        m_sorted.insert(std::lower_bound(m_sorted.begin(), m_sorted.end(), place, byOrder), place);
    if (moves) {
        // The others keep their order among themselves: when each changed copy
        // is back where it stood, the whole order is as it was.
        moves->orderKept = true;
        for (size_t k = 0; k < places.size() && moves->orderKept; ++k)
            moves->orderKept = m_sorted[size_t(orderPlaces[k])] == places[k];
        // Letters never worked out count as changed.
        moves->lettersKept = true;
        for (size_t k = 0; k < places.size() && moves->lettersKept; ++k)
            moves->lettersKept = lettersBefore[k] >= 0 && letterPlace(places[k]) == lettersBefore[k];
    }
    return true;
}

bool FilteredSortedCopies::follow(const QList<RecordItem> &library, std::vector<qsizetype> *movedTo)
{
    if (!movedTo)
        return follow(library, static_cast<Moves *>(nullptr));
    Moves moves;
    if (!follow(library, &moves))
        return false;
    if (moves.inPlace) {
        movedTo->resize(size_t(m_records.size()));
        for (size_t j = 0; j < movedTo->size(); ++j)
            (*movedTo)[j] = qsizetype(j);
        for (const qsizetype place : moves.replaced)
            (*movedTo)[size_t(place)] = -1;
    } else {
        *movedTo = std::move(moves.movedTo);
    }
    return true;
}

bool FilteredSortedCopies::follow(const QList<RecordItem> &library, Moves *moves)
{
    if ((!m_test && m_query.copies() != CollectionCopyFilter::all) || QLocale().name() != m_localeName)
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
    // Past this many changed places, keying and placing them one by one costs
    // about what a whole sort does; a change past it is told without listing them.
    const qsizetype most = std::max<qsizetype>(256, after / 8);
    if (before != after && (before - head - tail) + (after - head - tail) > most)
        return false;
    std::vector<qsizetype> removed; // library positions before, ascending
    std::vector<qsizetype> added; // library positions after, ascending
    if (before == after) {
        for (qsizetype i = head; i < before - tail; ++i) {
            if (!previous[i].sharesDataWith(library[i])) {
                if (qsizetype(removed.size() + added.size()) + 2 > most)
                    return false;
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
    if (before == after && replaceInPlace(library, removed, moves))
        return true;
    std::vector<qsizetype> *movedTo = moves ? &moves->movedTo : nullptr;
    if (moves) {
        moves->inPlace = false;
        moves->orderKept = false;
        moves->lettersKept = false;
        moves->replaced.clear();
    }
    if (removed.empty()) {
        insertInPlace(library, head, after - before, movedTo);
        return true;
    }
    const auto positionAfter
        = [&](qsizetype position) { return position >= before - tail ? position + (after - before) : position; };

    // The new list in library order: kept copies and the added ones that pass.
    // When every copy passes, that list is the library itself, shared rather
    // than copied copy by copy.
    const bool whole = m_records.size() == before
        && std::all_of(added.cbegin(), added.cend(), [&](qsizetype at) { return passes(library[at]); });
    const bool lettered = !m_letters.isEmpty();
    QList<RecordItem> records;
    qsizetype count = 0;
    std::vector<qsizetype> positions;
    QList<QByteArray> keys;
    QList<qint32> letters;
    if (!whole)
        records.reserve(m_records.size() + qsizetype(added.size()));
    positions.reserve(size_t(m_records.size()) + added.size());
    keys.reserve(qsizetype(positions.capacity()));
    if (lettered)
        letters.reserve(qsizetype(positions.capacity()));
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
            keys.append(RecordSortKey::make(record, m_sort).bytes(m_ascending));
            if (lettered)
                letters.append(-1);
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
        keys.append(std::move(m_keys[j]));
        if (lettered)
            letters.append(m_letters[j]);
    }
    addUpTo(after);

    m_library = library;
    m_records = whole ? library : std::move(records);
    m_libraryPositions = std::move(positions);
    m_keys = std::move(keys);
    m_letters = std::move(letters);
    if (movedTo)
        *movedTo = newIndex;

    // The kept copies keep their order among themselves.
    size_t kept = 0;
    for (const qsizetype j : m_sorted) {
        if (newIndex[size_t(j)] >= 0)
            m_sorted[kept++] = newIndex[size_t(j)];
    }
    m_sorted.resize(kept);
    placeInOrder(std::move(fresh));
    return true;
}

void FilteredSortedCopies::placeInOrder(std::vector<qsizetype> fresh)
{
    // Each new copy goes where a binary search puts it.
    const auto byOrder = [this](qsizetype a, qsizetype b) { return less(a, b); };
    std::sort(fresh.begin(), fresh.end(), byOrder);
    std::vector<qsizetype> sorted;
    sorted.reserve(m_sorted.size() + fresh.size());
    auto from = m_sorted.cbegin();
    for (const qsizetype copy : fresh) {
        const auto at = std::lower_bound(from, m_sorted.cend(), copy, byOrder);
        sorted.insert(sorted.end(), from, at);
        sorted.push_back(copy);
        from = at;
    }
    sorted.insert(sorted.end(), from, m_sorted.cend());
    m_sorted = std::move(sorted);
}

void FilteredSortedCopies::insertInPlace(
    const QList<RecordItem> &library, qsizetype at, qsizetype count, std::vector<qsizetype> *movedTo)
{
    std::vector<qsizetype> entering; // library positions of the new copies that pass
    for (qsizetype i = at; i < at + count; ++i) {
        if (passes(library[i]))
            entering.push_back(i);
    }
    const qsizetype entered = qsizetype(entering.size());
    const size_t place = size_t(
        std::lower_bound(m_libraryPositions.cbegin(), m_libraryPositions.cend(), at) - m_libraryPositions.cbegin());
    const bool whole = m_records.size() == m_library.size() && entered == count;
    if (movedTo) {
        movedTo->resize(size_t(m_records.size()));
        for (size_t j = 0; j < movedTo->size(); ++j)
            (*movedTo)[j] = qsizetype(j < place ? j : j + size_t(entered));
    }
    for (auto position = m_libraryPositions.begin() + qsizetype(place); position != m_libraryPositions.end();
         ++position)
        *position += count;
    m_libraryPositions.insert(m_libraryPositions.begin() + qsizetype(place), entering.cbegin(), entering.cend());
    m_library = library;
    if (whole) {
        m_records = library; // every copy passes: the library itself
    } else if (entered > 0) {
        m_records.insert(qsizetype(place), entered, library[entering.front()]);
        for (qsizetype k = 1; k < entered; ++k)
            m_records[qsizetype(place) + k] = library[entering[size_t(k)]];
    }
    m_keys.insert(qsizetype(place), entered, QByteArray());
    for (qsizetype k = 0; k < entered; ++k) {
        m_keys[qsizetype(place) + k] = RecordSortKey::make(library[entering[size_t(k)]], m_sort).bytes(m_ascending);
    }
    if (!m_letters.isEmpty())
        m_letters.insert(qsizetype(place), entered, -1);
    for (qsizetype &j : m_sorted) {
        if (size_t(j) >= place)
            j += entered;
    }
    std::vector<qsizetype> fresh(static_cast<size_t>(entered));
    for (qsizetype k = 0; k < entered; ++k)
        fresh[size_t(k)] = qsizetype(place) + k;
    placeInOrder(std::move(fresh));
}

} // namespace sleevebox
