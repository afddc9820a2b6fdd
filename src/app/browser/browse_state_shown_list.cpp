// The shown list: the current query over the library, kept until the query,
// the library or the display currency order changes.
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/browser/browse_state_private.h"
#include "core/model/changed_span.h"
#include "core/base/main_thread.h"
#include "core/library/saved_box.h"
#include "core/query/collection_query.h"
#include "core/query/record_sort_comparator.h"
#include "core/values/location_options.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QLocale>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <QWaitCondition>
#include <QtConcurrent/QtConcurrentRun>
#include <QtConcurrent/qtconcurrenttask.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <vector>

namespace sleevebox {

namespace {

// From this many copies a new filter or order of a shown list is made on the
// pool (about a frame's work on the main thread).
constexpr qsizetype sortedOffMainThreadFrom = 4000;

// Copying a copy into a list, or dropping it, writes its reference count:
// one cache miss per copy that the processor cannot overlap with the next
// (the write is atomic). Fetching the counts a few copies ahead overlaps them,
// which makes a list of 50,000 copies several times faster to build.
constexpr qsizetype fetchAhead = 16;

} // namespace

SmartCollectionQuery BrowseState::currentCollectionQuery() const
{
    QueryInputs now { m_searchText, m_formatFilter, m_valueFilter, m_copyFilter, m_coverFilter, m_locationFilter,
        m_tagFilters, m_collectionSort, m_sortAscending, m_storageFilter };
    if (!m_lastQuery || !(m_lastQuery->first == now)) {
        SmartCollectionQuery query(m_searchText, m_formatFilter, m_valueFilter, m_copyFilter, m_coverFilter,
            m_locationFilter, QStringList(m_tagFilters.cbegin(), m_tagFilters.cend()), m_collectionSort,
            m_sortAscending, m_storageFilter);
        m_lastQuery.emplace(std::move(now), std::move(query));
    }
    return m_lastQuery->second;
}

bool BrowseState::hasCollectionSearch() const
{
    return !Text::isBlank(m_searchText);
}

bool BrowseState::isShowingSearchFinds() const
{
    filteredRecords();
    return m_shownList && !Text::isBlank(m_shownList->query.search());
}

bool BrowseState::isSearchReady() const
{
    return !hasCollectionSearch() || m_search->indexVersion == m_search->recordsVersion;
}

quint64 BrowseState::recordsVersion() const
{
    return m_search->recordsVersion;
}

bool BrowseState::isShownListReady() const
{
    filteredRecords();
    const SearchState &search = *m_search;
    return isSearchReady()
        && !(search.waiting && search.waiting->recordsVersion == search.recordsVersion
            && search.waiting->query == currentCollectionQuery());
}

std::shared_ptr<const CollectionSearchIndex> BrowseState::currentSearchIndex() const
{
    return m_search->indexVersion == m_search->recordsVersion ? m_search->index : nullptr;
}

void BrowseState::setDisplayCurrencySource(std::function<std::optional<DisplayCurrencyOrder>()> source)
{
    m_displayCurrencySource = std::move(source);
}

std::optional<DisplayCurrencyOrder> BrowseState::displayCurrencyOrder(const SmartCollectionQuery &query) const
{
    if (query.sort() != CollectionSort::value || !m_displayCurrencySource)
        return std::nullopt;
    return m_displayCurrencySource();
}

void BrowseState::recordsAssigned()
{
    // The list and the index belong to one version of the records; the old
    // index stays readable (entries of changed copies no longer count) until
    // the new one lands, and the next read brings the kept filtered and sorted
    // copies up to date by the copies that changed.
    ++m_search->recordsVersion;
    // Matches kept hold the copies they were worked out for: none of an older version stays.
    m_search->keptMatches.clear();
    takeBulkPreparation();
    if (m_search->held)
        m_search->buildWaiting = true;
    else
        startSearchIndex();
    announce(Member::shownList);
}

void BrowseState::holdSearchIndex(bool hold)
{
    m_search->held = hold;
    if (!hold && std::exchange(m_search->buildWaiting, false))
        startSearchIndex();
}

void BrowseState::displayCurrencyChanged()
{
    // Only the value order uses the display currency.
    if (m_collectionSort == CollectionSort::value)
        announce(Member::shownList);
}

void BrowseState::startSearchIndex()
{
    m_search->stopBuild.request_stop();
    m_search->stopBuild = std::stop_source();
    const quint64 version = m_search->recordsVersion;
    // The index of 50,000 copies takes about half a second to fold; typing
    // never waits for it.
    // The future's own result holds only a box that the handler empties: the
    // result store would otherwise keep a reference and free the index on the
    // main thread when the future goes.
    using Boxed = std::shared_ptr<std::shared_ptr<const CollectionSearchIndex>>;
    QFuture<Boxed> build = QtConcurrent::run([records = m_model.records(), previous = m_search->index,
                                                 stop = m_search->stopBuild.get_token()] {
        return std::make_shared<std::shared_ptr<const CollectionSearchIndex>>(
            std::make_shared<const CollectionSearchIndex>(CollectionSearchIndex::build(records, previous.get(), stop)));
    });
    deliverToMainThread(
        build, this,
        [this, version](const Boxed &boxed) {
            std::shared_ptr<const CollectionSearchIndex> index = std::exchange(*boxed, {});
            // An index of 50,000 copies takes a while to free: the one let go
            // (stale or replaced) goes on the pool.
            if (version != m_search->recordsVersion)
                return releaseOffMainThread(std::move(index));
            releaseOffMainThread(std::exchange(m_search->index, std::move(index)));
            m_search->indexVersion = version;
            m_search->waiting.reset();
            // The next search need not map every copy of a large list to the
            // new index on the main thread: the map is made now, on the pool.
            if (m_search->base && m_search->base->recordsVersion == version
                && m_search->base->copies.records().size() >= sortedOffMainThreadFrom)
                startSlotMapping();
            if (hasCollectionSearch())
                announce(Member::shownList);
            Q_EMIT searchIndexReady();
        },
        // The old index keeps serving; the next change of the records builds again.
        [](const QString &) {});
}

const QList<RecordItem> &BrowseState::filteredRecords() const
{
    const SmartCollectionQuery query = currentCollectionQuery();
    std::optional<DisplayCurrencyOrder> order = displayCurrencyOrder(query);
    const std::optional<QString> currency = order ? std::optional<QString>(order->currency) : std::nullopt;
    const std::optional<QByteArray> rates = order ? order->rates : std::nullopt;
    const SearchState &search = *m_search;
    const bool waiting
        = search.waiting && search.waiting->recordsVersion == search.recordsVersion && search.waiting->query == query;
    if (!waiting
        && (!m_shownList || m_shownList->recordsVersion != search.recordsVersion || !(m_shownList->query == query)
            || m_shownList->currency != currency || m_shownList->rates != rates))
        computeShownList(query, std::move(order));
    if (m_shownList && m_shownList->recordsVersion != search.recordsVersion
        && m_shownList->prunedFor != search.recordsVersion)
        keepExistingCopies();
    static const QList<RecordItem> none;
    return m_shownList ? m_shownList->records : none;
}

std::unique_ptr<BrowseState::ShownList> BrowseState::existingCopies(
    const ShownList &old, const QList<RecordItem> &records, quint64 prunedFor)
{
    // Each copy's id lies in the line of its count, far from the next copy's:
    // both passes fetch a few copies ahead so their misses overlap.
    QHash<QUuid, qsizetype> current;
    current.reserve(records.size());
    for (qsizetype i = records.size() - 1; i >= 0; --i) {
        if (i >= fetchAhead)
            records[i - fetchAhead].prefetchShared();
        current.insert(records[i].id(), i); // the first copy of an id wins
    }
    auto kept = std::make_unique<ShownList>();
    kept->recordsVersion = old.recordsVersion;
    kept->prunedFor = prunedFor;
    kept->query = old.query;
    kept->currency = old.currency;
    kept->rates = old.rates;
    kept->records.reserve(old.records.size());
    // Each kept copy keeps the letter of its old section, as it keeps its old
    // place: the letters stay in step with the order shown (and no copy's
    // letter is collated anew) until the new list lands.
    std::vector<const QString *> letters;
    if (!old.alphabet.isEmpty())
        letters.reserve(size_t(old.records.size()));
    qsizetype group = 0;
    qsizetype section = 0;
    for (qsizetype row = 0; row < old.records.size(); ++row) {
        while (group < qsizetype(old.groupEnds.size()) && row >= old.groupEnds[size_t(group)])
            kept->groupEnds[size_t(group++)] = kept->records.size();
        while (section < old.alphabet.size() && row >= old.alphabet[section].first + old.alphabet[section].count)
            ++section;
        if (row + fetchAhead < old.records.size())
            old.records[row + fetchAhead].prefetchShared();
        if (const auto found = current.constFind(old.records[row].id()); found != current.cend()) {
            kept->records.append(records[*found]);
            if (!old.alphabet.isEmpty())
                letters.push_back(&old.alphabet[std::min(section, old.alphabet.size() - 1)].letter);
        }
    }
    for (; group < qsizetype(old.groupEnds.size()); ++group)
        kept->groupEnds[size_t(group)] = kept->records.size();
    // No copy left: every row shows the copy of the same id as before.
    if (kept->records.size() == old.records.size())
        kept->order = old.order;
    if (!old.alphabet.isEmpty())
        kept->alphabet = ArtistAlphabetSection::sections(
            kept->records, [&](qsizetype row) -> const QString & { return *letters[size_t(row)]; });
    return kept;
}

void BrowseState::keepExistingCopies() const
{
    // The list of an older library, kept while a search or a new order waits
    // for the pool: a deleted copy must not stay selectable, and a changed one
    // shows what is stored now. Copies that came in wait for the new list.
    const quint64 version = m_search->recordsVersion;
    const QList<RecordItem> &records = m_model.records();
    if (records.size() < sortedOffMainThreadFrom) {
        install(existingCopies(*m_shownList, records, version));
        return;
    }
    // Tens of thousands of copies (a restore, a sync): cut down on the pool,
    // the old library's list shown meanwhile as it was.
    if (m_shownList->pruningFor == version)
        return;
    m_shownList->pruningFor = version;
    auto old = std::make_shared<ShownList>();
    old->recordsVersion = m_shownList->recordsVersion;
    old->query = m_shownList->query;
    old->currency = m_shownList->currency;
    old->rates = m_shownList->rates;
    old->records = m_shownList->records;
    old->order = m_shownList->order;
    old->groupEnds = m_shownList->groupEnds;
    old->alphabet = m_shownList->alphabet;
    using Boxed = std::shared_ptr<std::unique_ptr<ShownList>>;
    // Ahead of the builds queued on the pool: it is what the window shows
    // while they run.
    QFuture<Boxed> pruning = QtConcurrent::task([old, records, version] {
        return std::make_shared<std::unique_ptr<ShownList>>(existingCopies(*old, records, version));
    }).withPriority(1).spawn();
    BrowseState *self = const_cast<BrowseState *>(this);
    deliverToMainThread(
        pruning, self,
        [self, version, from = old->records](const Boxed &boxed) {
            std::unique_ptr<ShownList> kept = std::exchange(*boxed, {});
            std::unique_ptr<ShownList> &shown = self->m_shownList;
            // Only onto the list it was cut from, while nothing newer came.
            if (self->m_search->recordsVersion != version || !shown || shown->pruningFor != version
                || shown->prunedFor == version || shown->recordsVersion == version
                || !shown->records.isSharedWith(from))
                return releaseOffMainThread(std::shared_ptr<ShownList>(std::move(kept)));
            std::unique_ptr<ShownList> former = std::exchange(shown, {});
            self->install(std::move(kept));
            releaseOffMainThread(std::shared_ptr<ShownList>(std::move(former)));
            self->announce(Member::shownList);
        },
        [self, version](const QString &) {
            if (self->m_shownList && self->m_shownList->pruningFor == version)
                self->m_shownList->pruningFor = 0;
        });
}

namespace {

// The display-currency pass of the value order: copies with a convertible
// value first, by amount in the sort direction, ties and the rest A to Z.
QList<RecordItem> inDisplayCurrency(const QList<RecordItem> &records, bool ascending, const DisplayCurrencyOrder &order)
{
    QHash<QUuid, Decimal> amounts;
    for (const RecordItem &record : records) {
        const std::optional<Decimal> best = record.value().bestValue();
        if (!best || !order.convert)
            continue;
        if (const std::optional<Decimal> amount = order.convert(*best, record.value().currency))
            amounts.insert(record.id(), *amount);
    }
    const RecordSortComparator byArtist(CollectionSort::artist, RecordSortComparator::Order::forward);
    QList<RecordItem> result = records;
    std::stable_sort(result.begin(), result.end(), [&](const RecordItem &a, const RecordItem &b) {
        const auto amountA = amounts.constFind(a.id());
        const auto amountB = amounts.constFind(b.id());
        const bool hasA = amountA != amounts.cend();
        const bool hasB = amountB != amounts.cend();
        if (hasA && hasB && *amountA != *amountB)
            return ascending ? *amountA < *amountB : *amountB < *amountA;
        if (hasA != hasB)
            return hasA;
        return byArtist(a, b);
    });
    return result;
}


QList<RecordItem> copiesAt(const QList<RecordItem> &records, const std::vector<qsizetype> &positions)
{
    QList<RecordItem> result;
    result.reserve(qsizetype(positions.size()));
    for (size_t k = 0; k < positions.size(); ++k) {
        if (k + fetchAhead < positions.size())
            records[positions[k + fetchAhead]].prefetchShared();
        result.append(records[positions[k]]);
    }
    return result;
}

// Hides every shown copy (shownAs >= 0) but the one of each duplicate that
// hiding duplicates keeps.
void hideDuplicates(const QList<RecordItem> &baseRecords, std::vector<qint8> &shownAs)
{
    QList<RecordItem> passing;
    for (qsizetype i = 0; i < baseRecords.size(); ++i) {
        if (shownAs[size_t(i)] >= 0)
            passing.append(baseRecords[i]);
    }
    QSet<QUuid> kept;
    for (const RecordItem &record :
        CollectionQuery::matching(passing, QString(), CollectionFormatFilter::all, CollectionValueFilter::all,
            CollectionCopyFilter::hideDuplicates, CollectionCoverFilter::all, QString(), {}))
        kept.insert(record.id());
    for (qsizetype i = 0; i < baseRecords.size(); ++i) {
        if (!kept.contains(baseRecords[i].id()))
            shownAs[size_t(i)] = -1;
    }
}

// The list without a search that hides duplicates, in the base's order.
BrowseDistinctList distinctList(const FilteredSortedCopies &copies)
{
    std::vector<qint8> shownAs(size_t(copies.records().size()), 0);
    hideDuplicates(copies.records(), shownAs);
    const bool byArtist = copies.query().sort() == CollectionSort::artist;
    BrowseDistinctList list;
    QStringList letters;
    for (const qsizetype i : copies.sorted()) {
        if (shownAs[size_t(i)] < 0)
            continue;
        list.records.append(copies.records()[i]);
        if (byArtist)
            letters.append(copies.letter(i));
    }
    if (byArtist)
        list.alphabet = ArtistAlphabetSection::sections(list.records, letters);
    return list;
}

// Per copy of a base of `size` copies: -1 not shown, else the category of its
// first match.
std::vector<qint8> shownByFinds(const BrowseSearchFinds &finds, qsizetype size)
{
    std::vector<qint8> shownAs(size_t(size), -1);
    for (size_t k = 0; k < finds.found.size(); ++k)
        shownAs[size_t(finds.found[k])] = qint8(finds.hits[k].category);
    return shownAs;
}

// The list a search shows over its base (`shownAs` as shownByFinds gives it):
// the copies shown category by category, each category in the base's sorted order.
std::shared_ptr<const BrowsePickedList> pickedList(const std::vector<qint8> &shownAs, const QList<RecordItem> &records,
    const std::vector<qsizetype> &sorted, quint64 baseSerial, quint64 recordsVersion)
{
    auto list = std::make_shared<BrowsePickedList>();
    list->baseSerial = baseSerial;
    list->recordsVersion = recordsVersion;
    for (const qint8 group : shownAs) {
        if (group >= 0)
            ++list->groupEnds[size_t(group)];
    }
    std::array<qsizetype, 5> next {};
    for (size_t g = 0; g < next.size(); ++g) {
        next[g] = g == 0 ? 0 : list->groupEnds[g - 1];
        list->groupEnds[g] += next[g];
    }
    list->positions.resize(size_t(list->groupEnds.back()));
    for (const qsizetype i : sorted) {
        if (const qint8 group = shownAs[size_t(i)]; group >= 0)
            list->positions[size_t(next[size_t(group)]++)] = i;
    }
    // Each base position's row, so finding a selected copy's row needs no
    // table of the whole base on the main thread.
    list->rowOfPosition.assign(shownAs.size(), -1);
    for (size_t row = 0; row < list->positions.size(); ++row)
        list->rowOfPosition[size_t(list->positions[row])] = qint32(row);
    list->records = copiesAt(records, list->positions);
    return list;
}

// The same copies, in a spare list when one is held by no one else: made over
// in place, only its places that hold another copy are written, so after an
// edit the list costs a pass over pointers instead of every copy's count.
QList<RecordItem> copiesOver(
    std::vector<QList<RecordItem>> &spares, const QList<RecordItem> &records, const std::vector<qsizetype> &positions)
{
    const auto free
        = std::find_if(spares.begin(), spares.end(), [](const QList<RecordItem> &list) { return list.isDetached(); });
    if (free == spares.end())
        return copiesAt(records, positions);
    QList<RecordItem> list = std::move(*free);
    spares.erase(free);
    const qsizetype count = qsizetype(positions.size());
    // Copies came in or left since the spare was made (a scan, a deletion):
    // the places past the first differing one move by the difference, rather
    // than each being written anew (a write touches two copies' counts).
    qsizetype first = 0;
    const qsizetype common = std::min(list.size(), count);
    while (first < common && std::as_const(list)[first].sharesDataWith(records[positions[size_t(first)]]))
        ++first;
    if (list.size() < count)
        list.insert(first, count - list.size(), records[positions[size_t(first)]]);
    else if (list.size() > count)
        list.remove(first, list.size() - count);
    RecordItem *places = list.data();
    for (qsizetype k = first; k < count; ++k) {
        const RecordItem &wanted = records[positions[size_t(k)]];
        if (!places[k].sharesDataWith(wanted))
            places[k] = wanted;
    }
    return list;
}

// Whether both lists hold copies of the same ids in the same places.
bool sameIDsInPlace(const QList<RecordItem> &a, const QList<RecordItem> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype k = 0; k < a.size(); ++k) {
        if (k + fetchAhead < a.size()) {
            a[k + fetchAhead].prefetchShared();
            b[k + fetchAhead].prefetchShared();
        }
        if (!a[k].sharesDataWith(b[k]) && a[k].id() != b[k].id())
            return false;
    }
    return true;
}

// Empties a list, dropping its copies in turn with their counts fetched ahead
// when no one else holds the list.
void release(QList<RecordItem> &records)
{
    if (records.isDetached()) {
        RecordItem *data = records.data();
        const qsizetype count = records.size();
        for (qsizetype k = 0; k < count; ++k) {
            if (k + fetchAhead < count)
                data[k + fetchAhead].prefetchShared();
            [[maybe_unused]] const RecordItem dropped = std::move(data[k]);
        }
    }
    records = QList<RecordItem>();
}

// The newest finds that keep the list they show: a word typed and taken
// back again.
constexpr size_t findsWithLists = 8;

// Bases kept besides the current one (each holds its copies' sort keys).
constexpr size_t maximumKeptBases = 1;

// Runs `work` for each of `parts`: this thread takes parts until none is
// left, and workers of the global pool that are idle now take parts beside
// it. It waits only for parts a worker has taken, never for a worker to be
// free (a pool busy with a build would otherwise hold the keystroke).
void forEachPart(size_t parts, const std::function<void(size_t)> &work)
{
    struct Shared {
        std::atomic<size_t> next { 0 };
        std::atomic<size_t> done { 0 };
        size_t parts = 0;
        const std::function<void(size_t)> *work = nullptr; // read only by who took a part
        QMutex mutex;
        QWaitCondition finished;
    };
    const auto shared = std::make_shared<Shared>();
    shared->parts = parts;
    shared->work = &work;
    const auto take = [](Shared &state) {
        for (size_t part = state.next++; part < state.parts; part = state.next++) {
            (*state.work)(part);
            if (++state.done == state.parts) {
                const QMutexLocker lock(&state.mutex);
                state.finished.wakeAll();
            }
        }
    };
    QThreadPool *pool = QThreadPool::globalInstance();
    for (size_t helper = 1; helper < parts && helper < size_t(pool->maxThreadCount()); ++helper) {
        if (!pool->tryStart([shared, take] { take(*shared); }))
            break;
    }
    take(*shared);
    const QMutexLocker lock(&shared->mutex);
    while (shared->done < parts)
        shared->finished.wait(&shared->mutex);
}

// Copies whose index entry is stale are searched directly; past this many the
// list waits for the new index instead of stalling the keystroke.
constexpr qsizetype maximumUnindexedCopies = 500;

// A copy searched in its own text: offsets 0 for its hit, which only bound
// where a longer text can start.
std::optional<CollectionSearchIndex::Hit> searchedDirectly(const RecordItem &record, const QString &needle)
{
    if (!Text::contains(record.searchableText(), needle))
        return std::nullopt;
    const QList<CollectionSearchMatch> matches = sleevebox::searchMatches(record, needle);
    if (matches.isEmpty())
        return std::nullopt;
    return CollectionSearchIndex::Hit { matches.first().category, 0, 0 };
}

// What one search of a base reads. Held by the caller for the search's
// length: a search on the pool is given copies of its own.
struct SearchSource {
    const QString &needle;
    const QString &needleKey;
    const CollectionSearchIndex *index; // none when the key cannot be looked up in it
    qsizetype size; // copies in the base
    // The base's copies: read only for copies without an index entry.
    const QList<RecordItem> *records;
    const std::vector<qsizetype> &slots;
    const std::vector<qsizetype> &positionOfSlot;
    qsizetype unindexed;
    bool indexCurrent; // the index is of this version of the records
    const BrowseSearchFinds *narrowed; // of a text the needle holds
};

// Whether a search reads the whole index in one pass (by slot) rather than
// each copy's entry (by position).
bool searchesWholeIndex(const BrowseSearchFinds *narrowed, const CollectionSearchIndex *index, qsizetype size)
{
    return !narrowed && index && size * 4 >= index->slotCount();
}

// The copies of the base the needle finds, in library order; none when too
// many copies lack a current index entry and the search waits for the index.
std::optional<BrowseSearchFinds> searchBase(const SearchSource &source)
{
    const CollectionSearchIndex *index = source.index;
    const QString &needle = source.needle;
    const QString &needleKey = source.needleKey;
    BrowseSearchFinds finds { needle, needleKey, {}, {}, {}, {} };
    const auto keepIn = [](BrowseSearchFinds &into, qsizetype i, const CollectionSearchIndex::Hit &hit) {
        into.found.push_back(i);
        into.hits.push_back(hit);
    };
    const auto keep = [&](qsizetype i, const CollectionSearchIndex::Hit &hit) { keepIn(finds, i, hit); };
    // Copies without a current index entry are searched in their own text;
    // past a few hundred the list waits for the new index instead.
    // Only a search with copies outside the index reads them, and it never
    // runs in parts: these are this thread's.
    qsizetype unindexed = 0;
    bool tooMany = false;
    const auto searchOwnText = [&](BrowseSearchFinds &into, qsizetype i) {
        if (++unindexed > maximumUnindexedCopies && !source.indexCurrent) {
            tooMany = true;
            return;
        }
        if (const auto hit = searchedDirectly(source.records->at(i), needle))
            keepIn(into, i, *hit);
    };
    const BrowseSearchFinds *narrowed = source.narrowed;
    const bool wholeBase = searchesWholeIndex(narrowed, index, source.size);
    if (wholeBase) {
        // One pass over the index; then the copies it does not hold.
        std::vector<bool> matched(size_t(source.size), false);
        std::vector<CollectionSearchIndex::Hit> hits(size_t(source.size));
        const std::vector<CollectionSearchIndex::Found> all = index->matchAll(needleKey);
        finds.found.reserve(all.size() + size_t(source.unindexed));
        finds.hits.reserve(all.size() + size_t(source.unindexed));
        for (const CollectionSearchIndex::Found &found : all) {
            const qsizetype i = source.positionOfSlot[size_t(found.slot)];
            if (i < 0)
                continue;
            matched[size_t(i)] = true;
            hits[size_t(i)] = CollectionSearchIndex::Hit { found.category, found.first, found.textFirst };
        }
        for (qsizetype i = 0; i < source.size && !tooMany; ++i) {
            if (matched[size_t(i)])
                keep(i, hits[size_t(i)]);
            else if (source.unindexed > 0 && source.slots[size_t(i)] < 0)
                searchOwnText(finds, i);
        }
    } else if (narrowed) {
        const CollectionSearchIndex::Needle prepared
            = index ? index->needle(needleKey) : CollectionSearchIndex::Needle();
        const qsizetype shorterAt = needleKey.indexOf(narrowed->needleKey);
        // A key typed on at its end is mostly found where the last one
        // was: the windows kept at those hits tell without reading the copy.
        constexpr qsizetype windowSize = 2 * CollectionSearchIndex::windowLength;
        const bool byWindows = index && shorterAt == 0 && needleKey.size() <= CollectionSearchIndex::windowLength
            && narrowed->windows.size() == narrowed->found.size() * size_t(windowSize);
        const auto startsWindow = [&](const char16_t *window) {
            return std::equal(needleKey.cbegin(), needleKey.cend(), window,
                [](QChar a, char16_t b) { return a.unicode() == b; });
        };
        // Whether the k-th copy's windows tell its hit.
        const auto windowed = [&](size_t k) {
            const char16_t *window = narrowed->windows.data() + k * size_t(windowSize);
            return byWindows && startsWindow(window) && startsWindow(window + CollectionSearchIndex::windowLength);
        };
        // The copies' texts lie far apart: fetched ahead, in two steps.
        constexpr size_t ahead = 12;
        const auto narrow = [&](size_t from, size_t to, BrowseSearchFinds &into) {
            into.windows.reserve((to - from) * size_t(windowSize));
            for (size_t k = from; k < to && !tooMany; ++k) {
                if (k + 2 * ahead < to && index && !windowed(k + 2 * ahead)) {
                    if (const qsizetype next = source.slots[size_t(narrowed->found[k + 2 * ahead])]; next >= 0)
                        index->prefetchSlot(next);
                }
                if (k + ahead < to && index && !windowed(k + ahead)) {
                    if (const qsizetype next = source.slots[size_t(narrowed->found[k + ahead])]; next >= 0)
                        index->prefetch(next, narrowed->hits[k + ahead]);
                }
                const qsizetype i = narrowed->found[k];
                const qsizetype slot = index ? source.slots[size_t(i)] : -1;
                const size_t kept = into.found.size();
                if (slot >= 0 && windowed(k)) {
                    const char16_t *window = narrowed->windows.data() + k * size_t(windowSize);
                    keepIn(into, i, narrowed->hits[k]);
                    into.windows.insert(into.windows.end(), window, window + windowSize);
                    continue;
                }
                if (slot < 0)
                    searchOwnText(into, i);
                else if (const auto hit = index->findNarrowing(slot, prepared, narrowed->hits[k], shorterAt))
                    keepIn(into, i, *hit);
                if (into.found.size() > kept) {
                    into.windows.resize(into.windows.size() + size_t(windowSize));
                    if (slot >= 0)
                        index->window(slot, into.hits.back(), into.windows.data() + into.windows.size() - windowSize);
                }
            }
        };
        const size_t count = narrowed->found.size();
        // Reading many copies' texts waits on memory: parts of them are
        // read by idle workers beside this thread, which reads the rest.
        // Only when every copy has its index entry: a copy read in its
        // own text keeps into the whole finds.
        constexpr size_t partSize = 2048;
        if (index && source.unindexed == 0 && count >= 2 * partSize) {
            struct Part {
                size_t from = 0;
                BrowseSearchFinds finds;
            };
            std::vector<Part> parts((count + partSize - 1) / partSize);
            for (size_t p = 0; p < parts.size(); ++p)
                parts[p].from = p * partSize;
            forEachPart(parts.size(),
                [&](size_t p) { narrow(parts[p].from, std::min(count, parts[p].from + partSize), parts[p].finds); });
            // Joined into room made once: growing by each part would copy
            // the windows of tens of thousands of finds several times over.
            size_t found = 0;
            for (const Part &part : parts)
                found += part.finds.found.size();
            finds.found.reserve(found);
            finds.hits.reserve(found);
            finds.windows.reserve(found * size_t(windowSize));
            for (const Part &part : parts) {
                finds.found.insert(finds.found.end(), part.finds.found.cbegin(), part.finds.found.cend());
                finds.hits.insert(finds.hits.end(), part.finds.hits.cbegin(), part.finds.hits.cend());
                finds.windows.insert(finds.windows.end(), part.finds.windows.cbegin(), part.finds.windows.cend());
            }
        } else {
            narrow(0, count, finds);
        }
    } else {
        const CollectionSearchIndex::Needle prepared
            = index ? index->needle(needleKey) : CollectionSearchIndex::Needle();
        for (qsizetype i = 0; i < source.size && !tooMany; ++i) {
            const qsizetype slot = index ? source.slots[size_t(i)] : -1;
            if (slot < 0)
                searchOwnText(finds, i);
            else if (const auto hit = index->find(slot, prepared))
                keep(i, *hit);
        }
    }
    if (tooMany)
        return std::nullopt;
    return finds;
}

// A pass over every copy of the base: made on the pool for a large library.
BrowseSlotMap mapSlots(const CollectionSearchIndex &index, const QList<RecordItem> &records)
{
    BrowseSlotMap map;
    map.slots.assign(size_t(records.size()), -1);
    map.positionOfSlot.assign(size_t(index.slotCount()), -1);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const qsizetype slot = index.slotOf(records[i]);
        map.slots[size_t(i)] = slot;
        if (slot >= 0)
            map.positionOfSlot[size_t(slot)] = i;
        else
            ++map.unindexed;
    }
    return map;
}

} // namespace

namespace {

// The query of the copies passing every filter but the search, and whether
// a base of it made on the pool brings the list shown without a search (hidden
// duplicates and the display currency's order make their own; sorted by value
// without a display currency, the list is the base's order).
SmartCollectionQuery baseQueryOf(const SmartCollectionQuery &query)
{
    return SmartCollectionQuery(QString(), query.format(), query.value(),
        query.copies() == CollectionCopyFilter::hideDuplicates ? CollectionCopyFilter::all : query.copies(),
        query.cover(), query.location(), query.tags(), query.sort(), query.ascending(), query.storage());
}

} // namespace

bool BrowseState::updateBase(const SmartCollectionQuery &query) const
{
    SearchState &search = *m_search;
    const quint64 version = search.recordsVersion;

    // Every filter but the search, in library order, and its sorted order:
    // kept while only the search text changes.
    const SmartCollectionQuery baseQuery = baseQueryOf(query);
    const auto listOf = [&] { return baseListOf(query); };
    if (!search.base || !(search.base->copies.query() == baseQuery)) {
        // A kept base of this query serves when it can follow the library.
        auto kept = std::find_if(search.keptBases.begin(), search.keptBases.end(),
            [&](const SearchState::Base &base) { return base.copies.query() == baseQuery; });
        if (kept != search.keptBases.end() && kept->recordsVersion != version) {
            if (kept->copies.follow(m_model.records())) {
                kept->recordsVersion = version;
                kept->unsearched.reset();
                kept->unsearchedOrder = 0;
                kept->distinct.reset();
                kept->alphabet.clear();
                kept->slotsOf = 0;
            } else {
                search.keptBases.erase(kept);
                kept = search.keptBases.end();
            }
        }
        // Filtering and sorting a large library anew takes many frames: while
        // a list is shown, it stays until the new copies are made on the pool.
        if (kept == search.keptBases.end() && m_shownList && m_model.records().size() >= sortedOffMainThreadFrom) {
            startBaseBuild(baseQuery, listOf());
            return false;
        }
        std::optional<SearchState::Base> previous = std::exchange(search.base, std::nullopt);
        if (kept != search.keptBases.end()) {
            search.base = std::move(*kept);
            search.keptBases.erase(kept);
        } else {
            search.base.emplace();
            search.base->recordsVersion = version;
            search.base->copies = FilteredSortedCopies(m_model.records(), baseQuery, &search.sortCache);
        }
        search.base->serial = ++search.baseSerials;
        // Another order of the same copies keeps what the searches found: the
        // finds and slots go by place in library order, which no order moves.
        const QList<RecordItem> &now = search.base->copies.records();
        if (previous
            && std::equal(now.cbegin(), now.cend(), previous->copies.records().cbegin(),
                previous->copies.records().cend(),
                [](const RecordItem &a, const RecordItem &b) { return a.sharesDataWith(b); })) {
            // A base made on the pool may come mapped to a newer index.
            if (search.base->slotsOf != search.indexVersion) {
                search.base->slotsOf = previous->slotsOf;
                search.base->map = previous->map;
            }
        } else {
            releaseOffMainThread(std::exchange(search.recent, {}));
        }
        // The replaced base is kept for a return to it.
        if (previous) {
            search.keptBases.push_back(std::move(*previous));
            if (search.keptBases.size() > maximumKeptBases) {
                releaseOffMainThread(std::move(search.keptBases.front()));
                search.keptBases.erase(search.keptBases.begin());
            }
        }
    } else if (search.base->recordsVersion != version) {
        // A base of these filters made on the pool for this version replaces it.
        const auto made
            = std::find_if(search.keptBases.begin(), search.keptBases.end(), [&](const SearchState::Base &base) {
                  return base.recordsVersion == version && base.copies.query() == baseQuery;
              });
        if (made != search.keptBases.end()) {
            releaseOffMainThread(std::exchange(*search.base, std::move(*made)));
            search.keptBases.erase(made);
            search.base->serial = ++search.baseSerials;
            releaseOffMainThread(std::exchange(search.recent, {}));
            return true;
        }
        // Most copies changed and these copies are made on the pool already:
        // following them again would fail again.
        if (search.building && search.building->query == baseQuery && search.building->recordsVersion == version)
            return false;
        SearchState::Base &kept = *search.base;
        FilteredSortedCopies::Moves moves;
        bool orderKept = false;
        bool lettersKept = false;
        if (kept.copies.follow(m_model.records(), &moves)) {
            followChange(moves);
            orderKept = moves.inPlace && moves.orderKept;
            lettersKept = orderKept && moves.lettersKept;
            if (kept.unsearched) {
                // The table still shows this list; the one before it is free by the next edit.
                kept.spares.push_back(std::move(*kept.unsearched));
                if (kept.spares.size() > 2) {
                    releaseOffMainThread(std::move(kept.spares.front()));
                    kept.spares.erase(kept.spares.begin());
                }
            }
        } else if (m_shownList && m_model.records().size() >= sortedOffMainThreadFrom) {
            // Most copies changed (a restore, a sync): sorted anew on the pool
            // like a new order, while the list shown stays.
            startBaseBuild(baseQuery, listOf());
            return false;
        } else {
            kept.copies = FilteredSortedCopies(m_model.records(), baseQuery, &search.sortCache);
            kept.slotsOf = 0;
            releaseOffMainThread(std::exchange(search.recent, {}));
            if (!kept.spares.empty())
                releaseOffMainThread(std::exchange(kept.spares, {}));
        }
        kept.recordsVersion = version;
        kept.unsearched.reset();
        // Copies replaced where they stand in the order (an edit of a title):
        // the list made again holds the same ids in the same places, so it
        // keeps its order and the table compares no ids.
        if (!orderKept)
            kept.unsearchedOrder = 0;
        // And with the same letters, its letter sections are the same runs.
        if (!lettersKept)
            kept.alphabet.clear();
        kept.distinct.reset();
    }
    return true;
}

BrowseState::BaseList BrowseState::baseListOf(const SmartCollectionQuery &query) const
{
    // The display currency's order makes its own list.
    if (!Text::isBlank(query.search()) || displayCurrencyOrder(query))
        return BaseList::none;
    return query.copies() == CollectionCopyFilter::hideDuplicates ? BaseList::distinct : BaseList::unsearched;
}

BrowseState::MadeBase BrowseState::makeBase(const QList<RecordItem> &records, const SmartCollectionQuery &baseQuery,
    BaseList list, const CollectionSearchIndex *index, const QList<RecordItem> &shown, quint64 shownOrder)
{
    MadeBase base;
    base.copies = FilteredSortedCopies(records, baseQuery);
    if (index)
        base.slots = mapSlots(*index, base.copies.records());
    if (baseQuery.sort() == CollectionSort::artist)
        base.copies.prepareLetters();
    if (list == BaseList::distinct)
        base.distinct = distinctList(base.copies);
    if (list == BaseList::unsearched) {
        const std::vector<qsizetype> &sorted = base.copies.sorted();
        base.unsearched = copiesAt(base.copies.records(), sorted);
        base.spare = copiesAt(base.copies.records(), sorted);
        if (baseQuery.sort() == CollectionSort::artist) {
            base.alphabet = base.copies.sections(*base.unsearched);
        }
        if (shownOrder != 0 && sameIDsInPlace(shown, *base.unsearched))
            base.unsearchedOrder = shownOrder;
    }
    return base;
}

void BrowseState::keepMadeBase(MadeBase made, quint64 version, quint64 indexVersion) const
{
    SearchState &state = *m_search;
    SearchState::Base base;
    base.recordsVersion = version;
    base.copies = std::move(made.copies);
    base.unsearched = std::move(made.unsearched);
    base.unsearchedOrder = made.unsearchedOrder;
    if (base.unsearched)
        base.spares.push_back(std::move(made.spare));
    base.alphabet = std::move(made.alphabet);
    base.distinct = std::move(made.distinct);
    if (made.slots && indexVersion != 0 && indexVersion == state.indexVersion)
        base.install(std::move(*made.slots), indexVersion);
    state.keptBases.push_back(std::move(base));
    if (state.keptBases.size() > maximumKeptBases + 1) {
        releaseOffMainThread(std::move(state.keptBases.front()));
        state.keptBases.erase(state.keptBases.begin());
    }
    state.waiting.reset();
}

void BrowseState::startBaseBuild(const SmartCollectionQuery &baseQuery, BaseList list) const
{
    SearchState &search = *m_search;
    const quint64 version = search.recordsVersion;
    if (search.building && search.building->query == baseQuery && search.building->recordsVersion == version)
        return;
    const quint64 ticket = ++search.buildTickets;
    search.building = SearchState::Building { baseQuery, version, ticket };
    // As with the index: the future's result holds only a box the handler empties.
    // The list without a search is made there too: copying 50,000 copies into
    // it costs the main thread several milliseconds.
    // So is the map of its copies to the search index, which a search would
    // otherwise make on the main thread.
    using Boxed = std::shared_ptr<std::optional<MadeBase>>;
    // A bulk change that kept the order (a restore of the same copies) is
    // told so here, so no view compares every id on the main thread.
    const QList<RecordItem> shown = m_shownList ? m_shownList->records : QList<RecordItem>();
    const quint64 shownOrder = m_shownList ? m_shownList->order : 0;
    QFuture<Boxed> build = QtConcurrent::run([records = m_model.records(), baseQuery, list, index = search.index,
                                                 shown, shownOrder] {
        return std::make_shared<std::optional<MadeBase>>(
            makeBase(records, baseQuery, list, index.get(), shown, shownOrder));
    });
    // Reading the list starts the build; what lands changes the kept state and
    // announces the list.
    BrowseState *self = const_cast<BrowseState *>(this);
    deliverToMainThread(
        build, self,
        [self, ticket, version, indexVersion = search.index ? search.indexVersion : 0](const Boxed &boxed) {
            SearchState &state = *self->m_search;
            std::optional<MadeBase> made = std::exchange(*boxed, std::nullopt);
            if (!state.building || state.building->ticket != ticket)
                return releaseOffMainThread(std::move(made));
            state.building.reset();
            self->keepMadeBase(std::move(*made), version, indexVersion);
            self->announce(Member::shownList);
        },
        // The list shown keeps serving; the next change of the records or the
        // query builds again.
        [self, ticket](const QString &) {
            SearchState &state = *self->m_search;
            if (state.building && state.building->ticket == ticket)
                state.building.reset();
        });
}

std::function<std::function<void()>()> BrowseState::bulkPreparation(const QList<RecordItem> &records) const
{
    const SmartCollectionQuery query = currentCollectionQuery();
    const SmartCollectionQuery baseQuery = baseQueryOf(query);
    const BaseList list = baseListOf(query);
    const QList<RecordItem> shown = m_shownList ? m_shownList->records : QList<RecordItem>();
    const quint64 shownOrder = m_shownList ? m_shownList->order : 0;
    BrowseState *self = const_cast<BrowseState *>(this);
    return [self, records, baseQuery, list, shown, shownOrder]() -> std::function<void()> {
        // The old index is of other copies: the new one maps the base when it lands.
        auto prepared = std::make_shared<BulkPrepared>();
        prepared->records = records;
        prepared->base = makeBase(records, baseQuery, list, nullptr, shown, shownOrder);
        LibraryTexts counted;
        for (const RecordItem &record : records)
            counted.count(record, 1);
        prepared->sortedTags = LibraryTexts::sortedTagsOf(counted.tags, records, prepared->tagsFromSpellings);
        prepared->recordLocations
            = LibraryTexts::recordLocationsOf(counted.locations, records, prepared->locationsFromSpellings);
        prepared->tags = std::move(counted.tags);
        prepared->locations = std::move(counted.locations);
        return [self, prepared] { self->m_search->bulk = prepared; };
    };
}

void BrowseState::takeBulkPreparation()
{
    std::shared_ptr<BulkPrepared> prepared = std::exchange(m_search->bulk, {});
    if (!prepared || !prepared->records.isSharedWith(m_model.records()))
        return releaseOffMainThread(std::move(prepared));
    const quint64 version = m_search->recordsVersion;
    // A build of an older version lands for nothing.
    m_search->building.reset();
    keepMadeBase(std::move(prepared->base), version, 0);
    if (!m_texts)
        m_texts = std::make_unique<LibraryTexts>();
    LibraryTexts &texts = *m_texts;
    releaseOffMainThread(std::make_pair(std::exchange(texts.tags, std::move(prepared->tags)),
        std::exchange(texts.locations, std::move(prepared->locations))));
    texts.recordsVersion = version;
    texts.countingVersion = 0;
    texts.counted = m_model.records();
    texts.tagSpellingsChanged = true;
    texts.locationSpellingsChanged = true;
    texts.sortedTags = std::move(prepared->sortedTags);
    texts.tagsFromSpellings = prepared->tagsFromSpellings;
    texts.recordLocations = std::move(prepared->recordLocations);
    texts.locationsFromSpellings = prepared->locationsFromSpellings;
    releaseOffMainThread(std::move(prepared));
}

bool BrowseState::hasShownRecords() const
{
    const SmartCollectionQuery query = currentCollectionQuery();
    const QString needle = Text::trimmed(query.search());
    if (!needle.isEmpty()) {
        // The finds of the text tell without the list: hiding duplicates
        // keeps one copy of each, and the display currency only reorders.
        const SearchState &search = *m_search;
        const bool current = m_shownList && m_shownList->recordsVersion == search.recordsVersion
            && m_shownList->query == query;
        if (!current && search.index && updateBase(query)) {
            const QString needleKey = Text::searchKey(needle);
            for (const std::shared_ptr<SearchState::Finds> &finds : search.recent) {
                if (finds->needleKey == needleKey)
                    return !finds->found.empty();
            }
        }
        return !filteredRecords().isEmpty();
    }
    // Without a search the list is the kept copies in their order: hiding
    // duplicates keeps one of each and the display currency only reorders.
    if (!updateBase(query))
        return !filteredRecords().isEmpty();
    return !m_search->base->copies.sorted().empty();
}

void BrowseState::computeShownList(const SmartCollectionQuery &query, std::optional<DisplayCurrencyOrder> order) const
{
    SearchState &search = *m_search;
    const quint64 version = search.recordsVersion;
    if (!updateBase(query)) {
        search.waiting = SearchState::Waiting { version, query };
        return;
    }
    const SearchState::Base &base = *search.base;
    const QList<RecordItem> &baseRecords = base.copies.records();
    const std::vector<qsizetype> &baseSorted = base.copies.sorted();

    const QString needle = Text::trimmed(query.search());
    const QString needleKey = needle.isEmpty() ? QString() : Text::searchKey(needle);
    const CollectionSearchIndex *index = search.index.get();
    const auto wait = [&] { search.waiting = SearchState::Waiting { version, query }; };
    if (!needle.isEmpty() && !index)
        return wait();
    if (!needle.isEmpty() && index && search.base->slotsOf != search.indexVersion) {
        // Mapping tens of thousands of copies to the index takes a few frames:
        // while a list is shown, it stays until the map is made on the pool
        // (made there already when the index landed, unless the base is new).
        if (m_shownList && baseRecords.size() >= sortedOffMainThreadFrom) {
            startSlotMapping();
            return wait();
        }
        // The finds stay good: an unchanged copy's part, and so its hit
        // offsets, are the same in every index.
        search.base->install(mapSlots(*index, baseRecords), search.indexVersion);
    }
    // The separator of the index's parts never occurs in a search key.
    const bool indexable = index && !needleKey.contains(QChar(0));

    // A search's own list (no hidden duplicates, no display currency order)
    // comes with its finds.
    const bool pickedWithFinds = !order && query.copies() != CollectionCopyFilter::hideDuplicates;
    std::shared_ptr<SearchState::Finds> searched;
    if (!needle.isEmpty()) {
        const auto remembered = std::find_if(search.recent.begin(), search.recent.end(),
            [&](const std::shared_ptr<SearchState::Finds> &finds) { return finds->needleKey == needleKey; });
        if (remembered != search.recent.end()) {
            std::shared_ptr<SearchState::Finds> finds = std::move(*remembered);
            search.recent.erase(remembered);
            search.recent.push_back(std::move(finds));
        } else {
            // A longer text finds a subset of what a text it contains found, and
            // no earlier in each copy's text than that text was.
            std::shared_ptr<const SearchState::Finds> narrowed;
            for (auto it = search.recent.rbegin(); it != search.recent.rend() && !narrowed; ++it) {
                if (needleKey.contains((*it)->needleKey))
                    narrowed = *it;
            }
            // Searching tens of thousands of copies takes a few frames: while a
            // list is shown, it stays until the finds are made on the pool.
            if (m_shownList && indexable && base.map->unindexed == 0 && baseRecords.size() >= sortedOffMainThreadFrom) {
                startFind(needle, needleKey, std::move(narrowed), pickedWithFinds);
                return wait();
            }
            std::optional<SearchState::Finds> finds = searchBase(SearchSource { needle, needleKey,
                indexable ? index : nullptr, baseRecords.size(), &baseRecords, base.map->slots,
                base.map->positionOfSlot, base.map->unindexed, search.indexVersion == version, narrowed.get() });
            if (!finds)
                return wait();
            rememberFinds(std::move(*finds));
        }
        searched = search.recent.back();
    }
    // A search's list, regrouped by category.
    const auto showPicked = [&](std::shared_ptr<const BrowsePickedList> list) {
        auto shown = std::make_unique<ShownList>();
        shown->recordsVersion = version;
        shown->query = query;
        shown->groupEnds = list->groupEnds;
        // Typing on often finds the same copies in the same groups: the list
        // stays, and with it the table's rows.
        const ShownList *previous = m_shownList.get();
        if (previous && previous->recordsVersion == version && previous->picked
            && previous->picked->baseSerial == base.serial && previous->picked->recordsVersion == version
            && (previous->picked == list
                || (previous->picked->groupEnds == list->groupEnds
                    && previous->picked->positions == list->positions))) {
            shown->records = previous->records;
            shown->order = previous->order;
            shown->rowOfID = previous->rowOfID;
        } else {
            shown->records = list->records;
        }
        shown->picked = std::move(list);
        replaceShownList(std::move(shown));
    };
    if (searched && pickedWithFinds) {
        if (!searched->list || searched->list->baseSerial != base.serial || searched->list->recordsVersion != version)
            searched->list = pickedList(
                shownByFinds(*searched, baseRecords.size()), baseRecords, baseSorted, base.serial, version);
        return showPicked(searched->list);
    }

    // Without a search or a display currency order, hiding duplicates shows
    // the base's own distinct list (made on the pool with a base built there).
    if (!searched && !order && query.copies() == CollectionCopyFilter::hideDuplicates) {
        SearchState::Base &kept = *search.base;
        if (!kept.distinct)
            kept.distinct = distinctList(kept.copies);
        auto shown = std::make_unique<ShownList>();
        shown->recordsVersion = version;
        shown->query = query;
        shown->records = kept.distinct->records;
        shown->groupEnds.fill(shown->records.size());
        shown->alphabet = kept.distinct->alphabet;
        return replaceShownList(std::move(shown));
    }
    // Per copy of the base: -1 not shown, else the category of its first match
    // (0 without a search). The list of every copy without a search needs none.
    std::vector<qint8> shownAs;
    if (searched || order || query.copies() == CollectionCopyFilter::hideDuplicates)
        shownAs = searched ? shownByFinds(*searched, baseRecords.size())
                           : std::vector<qint8>(size_t(baseRecords.size()), 0);
    if (query.copies() == CollectionCopyFilter::hideDuplicates)
        hideDuplicates(baseRecords, shownAs);
    if (searched && !order)
        return showPicked(pickedList(shownAs, baseRecords, baseSorted, base.serial, version));

    auto shown = std::make_unique<ShownList>();
    shown->recordsVersion = version;
    shown->query = query;
    if (order) {
        shown->currency = order->currency;
        shown->rates = order->rates;
        // The display-currency pass re-sorts the copies; the categories follow by id.
        QList<RecordItem> sorted;
        QHash<QUuid, qint8> categories;
        for (const qsizetype i : baseSorted) {
            if (shownAs[size_t(i)] >= 0) {
                sorted.append(baseRecords[i]);
                categories.insert(baseRecords[i].id(), shownAs[size_t(i)]);
            }
        }
        sorted = inDisplayCurrency(sorted, query.ascending(), *order);
        std::array<QList<RecordItem>, 5> groups;
        for (const RecordItem &record : std::as_const(sorted))
            groups[size_t(categories.value(record.id()))].append(record);
        for (size_t g = 0; g < groups.size(); ++g) {
            shown->records.append(groups[g]);
            shown->groupEnds[g] = shown->records.size();
        }
    } else {
        // Clearing the search returns to this list: it is made once per base.
        SearchState::Base &kept = *search.base;
        if (!kept.unsearched) {
            const bool spareFree = std::any_of(kept.spares.cbegin(), kept.spares.cend(),
                [](const QList<RecordItem> &list) { return list.isDetached(); });
            QList<RecordItem> records = copiesOver(kept.spares, baseRecords, baseSorted);
            // The table will hold this list through the next edit: without a
            // spare of its own (a base made here, not on the pool) that edit
            // would copy every copy on the main thread.
            if (!spareFree && kept.spares.empty() && baseRecords.size() >= sortedOffMainThreadFrom)
                startSpareBuild();
            if (query.sort() == CollectionSort::artist) {
                // Sections kept through an edit are the same runs of the new list.
                if (kept.alphabet.isEmpty())
                    kept.alphabet = base.copies.sections(records);
                for (ArtistAlphabetSection &section : kept.alphabet)
                    section.list = records;
            }
            // Its order stays when the list it replaced had the same ids in place.
            kept.unsearched = std::move(records);
        }
        if (kept.unsearchedOrder == 0)
            kept.unsearchedOrder = ++m_shownOrders;
        shown->records = *kept.unsearched;
        shown->order = kept.unsearchedOrder;
        shown->groupEnds.fill(shown->records.size());
        shown->alphabet = kept.alphabet;
    }
    replaceShownList(std::move(shown));
}

void BrowseState::replaceShownList(std::unique_ptr<ShownList> shown) const
{
    if (m_shownList) {
        release(m_shownList->records);
        // A search's list no finds hold any more is let go on the pool.
        if (m_shownList->picked.use_count() == 1)
            releaseOffMainThread(std::move(m_shownList->picked));
    }
    install(std::move(shown));
}

void BrowseState::install(std::unique_ptr<ShownList> shown) const
{
    if (shown->order == 0)
        shown->order = ++m_shownOrders;
    m_shownList = std::move(shown);
}

quint64 BrowseState::shownOrder() const
{
    return m_shownList ? m_shownList->order : 0;
}

void BrowseState::rememberFinds(SearchFinds finds) const
{
    SearchState &search = *m_search;
    // Only the newest finds keep their windows; finds a search on the pool
    // still reads keep theirs until it is done.
    for (std::shared_ptr<SearchState::Finds> &older : search.recent) {
        if (older.use_count() == 1)
            std::vector<char16_t>().swap(older->windows);
    }
    // The lists of the last few texts stay for backspaces back to them.
    if (search.recent.size() >= findsWithLists)
        releaseOffMainThread(std::move(search.recent[search.recent.size() - findsWithLists]->list));
    search.recent.push_back(std::make_shared<SearchState::Finds>(std::move(finds)));
    if (search.recent.size() > 16) {
        releaseOffMainThread(std::move(search.recent.front()));
        search.recent.erase(search.recent.begin());
    }
}

void BrowseState::startSpareBuild() const
{
    SearchState &search = *m_search;
    SearchState::Base &base = *search.base;
    auto sorted = std::make_shared<const std::vector<qsizetype>>(base.copies.sorted());
    using Boxed = std::shared_ptr<std::optional<QList<RecordItem>>>;
    QFuture<Boxed> run = QtConcurrent::run([records = base.copies.records(), sorted = std::move(sorted)] {
        return std::make_shared<std::optional<QList<RecordItem>>>(copiesAt(records, *sorted));
    });
    BrowseState *self = const_cast<BrowseState *>(this);
    deliverToMainThread(
        run, self,
        [self, serial = base.serial](const Boxed &boxed) {
            SearchState &state = *self->m_search;
            std::optional<QList<RecordItem>> spare = std::exchange(*boxed, std::nullopt);
            // Made over in place by the next list of this base, whatever changed since.
            if (!spare || !state.base || state.base->serial != serial || !state.base->spares.empty())
                return releaseOffMainThread(std::move(spare));
            state.base->spares.push_back(std::move(*spare));
        },
        // The next edit copies the list itself.
        [](const QString &) {});
}

void BrowseState::startSlotMapping() const
{
    SearchState &search = *m_search;
    if (!search.base || !search.index || search.base->slotsOf == search.indexVersion)
        return;
    const SearchState::Base &base = *search.base;
    const SearchState::Mapping wanted { 0, base.serial, base.recordsVersion, search.indexVersion };
    const SearchState::Mapping &running = search.mapping;
    if (running.ticket != 0 && running.baseSerial == wanted.baseSerial
        && running.recordsVersion == wanted.recordsVersion && running.indexVersion == wanted.indexVersion)
        return;
    search.mapping = wanted;
    search.mapping.ticket = ++search.mapTickets;
    using Boxed = std::shared_ptr<std::optional<BrowseSlotMap>>;
    QFuture<Boxed> run = QtConcurrent::run([index = search.index, records = base.copies.records()] {
        return std::make_shared<std::optional<BrowseSlotMap>>(mapSlots(*index, records));
    });
    BrowseState *self = const_cast<BrowseState *>(this);
    deliverToMainThread(
        run, self,
        [self, made = search.mapping](const Boxed &boxed) {
            SearchState &state = *self->m_search;
            std::optional<BrowseSlotMap> map = std::exchange(*boxed, std::nullopt);
            if (state.mapping.ticket == made.ticket)
                state.mapping = {};
            // A map of a base or an index replaced since is of no use.
            if (!state.base || state.base->serial != made.baseSerial
                || state.base->recordsVersion != made.recordsVersion || state.indexVersion != made.indexVersion
                || state.base->slotsOf == made.indexVersion)
                return releaseOffMainThread(std::move(map));
            state.base->install(std::move(*map), made.indexVersion);
            if (self->hasCollectionSearch()) {
                state.waiting.reset();
                self->announce(Member::shownList);
            }
        },
        // A search maps again when it needs the map.
        [self, ticket = search.mapping.ticket](const QString &) {
            SearchState &state = *self->m_search;
            if (state.mapping.ticket == ticket)
                state.mapping = {};
        });
}

void BrowseState::startFind(
    const QString &needle, const QString &needleKey, std::shared_ptr<const SearchFinds> narrowed, bool withList) const
{
    SearchState &search = *m_search;
    if (search.finding != 0)
        return;
    const SearchState::Base &base = *search.base;
    const quint64 ticket = ++search.findTickets;
    search.finding = ticket;
    // Every copy of the base has its index entry: the search reads only the
    // index, the narrowed finds and the base's map to the index (all shared,
    // none changed in place).
    // As with the index, the future's result holds only a box the handler empties.
    using Boxed = std::shared_ptr<std::optional<SearchFinds>>;
    const qsizetype size = base.copies.records().size();
    // The list the finds show is picked there too, from the base's copies and
    // a copy of its order made once per version.
    std::shared_ptr<const std::vector<qsizetype>> sorted;
    QList<RecordItem> records;
    if (withList) {
        records = base.copies.records();
        SearchState::Base &ordered = *search.base;
        if (!ordered.sortedForPool || ordered.sortedForPoolOf != ordered.recordsVersion) {
            ordered.sortedForPool = std::make_shared<const std::vector<qsizetype>>(ordered.copies.sorted());
            ordered.sortedForPoolOf = ordered.recordsVersion;
        }
        sorted = ordered.sortedForPool;
    }
    QFuture<Boxed> run = QtConcurrent::run([needle, needleKey, index = search.index, size,
                                               map = base.map,
                                               narrowed = std::move(narrowed), sorted = std::move(sorted),
                                               records = std::move(records),
                                               serial = base.serial, version = base.recordsVersion] {
        auto finds = std::make_shared<std::optional<SearchFinds>>(searchBase(SearchSource {
            needle, needleKey, index.get(), size, nullptr, map->slots, map->positionOfSlot, 0, true, narrowed.get() }));
        if (*finds && sorted)
            (*finds)->list = pickedList(shownByFinds(**finds, size), records, *sorted, serial, version);
        return finds;
    });
    BrowseState *self = const_cast<BrowseState *>(this);
    deliverToMainThread(
        run, self,
        [self, ticket, serial = base.serial, version = base.recordsVersion, indexVersion = search.indexVersion](
            const Boxed &boxed) {
            SearchState &state = *self->m_search;
            std::optional<SearchFinds> finds = std::exchange(*boxed, std::nullopt);
            if (state.finding != ticket)
                return releaseOffMainThread(std::move(finds));
            state.finding = 0;
            // Finds of a base that has changed since are of no use.
            if (finds && state.base && state.base->serial == serial && state.base->recordsVersion == version
                && state.base->slotsOf == indexVersion && state.indexVersion == indexVersion)
                self->rememberFinds(std::move(*finds));
            else
                releaseOffMainThread(std::move(finds));
            state.waiting.reset();
            self->announce(Member::shownList);
        },
        // The list shown keeps serving; the next change of the text or the
        // library searches again.
        [self, ticket](const QString &) {
            SearchState &state = *self->m_search;
            if (state.finding == ticket)
                state.finding = 0;
        });
}

void BrowseState::followChange(const FilteredSortedCopies::Moves &moves) const
{
    // The kept base followed a change of the library: carry each copy's slot
    // and the recent finds to the copies' new positions, and search only the
    // copies that came in. Copies replaced where they stand (an edit) are the
    // only ones that move: every other copy keeps its place, slot and finds,
    // so a change of one copy passes over none of the others.
    SearchState &search = *m_search;
    SearchState::Base &base = *search.base;
    const QList<RecordItem> &records = base.copies.records();
    const CollectionSearchIndex *index = base.slotsOf == search.indexVersion ? search.index.get() : nullptr;
    const bool inPlace = moves.inPlace && (!index || slotsFollowReplacement(moves.replaced));
    std::vector<qsizetype> identity;
    if (moves.inPlace && !inPlace) {
        identity.resize(size_t(records.size()));
        for (size_t j = 0; j < identity.size(); ++j)
            identity[j] = qsizetype(j);
        for (const qsizetype place : moves.replaced)
            identity[size_t(place)] = -1;
    }
    const std::vector<qsizetype> &movedTo = moves.inPlace ? identity : moves.movedTo;
    std::vector<qsizetype> added;
    if (inPlace) {
        added = moves.replaced;
    } else {
        std::vector<bool> came(size_t(records.size()), true);
        for (const qsizetype to : movedTo) {
            if (to >= 0)
                came[size_t(to)] = false;
        }
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (came[size_t(i)])
                added.push_back(i);
        }
    }
    if (qsizetype(added.size()) > maximumUnindexedCopies)
        releaseOffMainThread(std::exchange(search.recent, {}));
    // A copy that came in is often selected next (a scan, a new copy): its
    // place in the sorted order is where the list without a search shows it,
    // so finding its row needs no index of the whole list.
    if (added.size() <= 4) {
        const std::vector<qsizetype> &sorted = base.copies.sorted();
        for (const qsizetype i : added) {
            const auto rank = std::find(sorted.cbegin(), sorted.cend(), i);
            if (rank == sorted.cend())
                continue;
            hintRow(records[i].id(), qsizetype(rank - sorted.cbegin()));
        }
    }

    if (index && inPlace) {
        // A search on the pool may be reading the current map: the replaced
        // copies' slots then change in a copy of it. Held by this base alone
        // (only the main thread hands it out), it changes in place; every map
        // is made non-const, so that is allowed.
        const bool alone = base.map.use_count() == 1;
        std::optional<BrowseSlotMap> copy;
        if (!alone)
            copy.emplace(*base.map);
        BrowseSlotMap &map = alone ? const_cast<BrowseSlotMap &>(*base.map) : *copy;
        for (const qsizetype i : added) {
            const qsizetype former = map.slots[size_t(i)];
            const qsizetype slot = index->slotOf(records[i]);
            if (former >= 0)
                map.positionOfSlot[size_t(former)] = -1;
            else
                --map.unindexed;
            if (slot >= 0)
                map.positionOfSlot[size_t(slot)] = i;
            else
                ++map.unindexed;
            map.slots[size_t(i)] = slot;
        }
        if (copy)
            releaseOffMainThread(std::exchange(base.map, std::make_shared<BrowseSlotMap>(std::move(*copy))));
    } else if (index) {
        BrowseSlotMap map;
        map.slots.assign(size_t(records.size()), -1);
        for (size_t j = 0; j < movedTo.size(); ++j) {
            if (movedTo[j] >= 0)
                map.slots[size_t(movedTo[j])] = base.map->slots[j];
        }
        for (const qsizetype i : added)
            map.slots[size_t(i)] = index->slotOf(records[i]);
        map.positionOfSlot.assign(size_t(index->slotCount()), -1);
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (map.slots[size_t(i)] >= 0)
                map.positionOfSlot[size_t(map.slots[size_t(i)])] = i;
            else
                ++map.unindexed;
        }
        // A search on the pool may be reading the old map.
        releaseOffMainThread(std::exchange(base.map, std::make_shared<BrowseSlotMap>(std::move(map))));
    } else {
        base.slotsOf = 0;
    }

    constexpr size_t windowSize = 2 * CollectionSearchIndex::windowLength;
    for (std::shared_ptr<SearchState::Finds> &kept : search.recent) {
        const SearchState::Finds &finds = *kept;
        const bool windowed = !finds.windows.empty();
        // Both runs are in library order: merged by position.
        std::vector<std::pair<qsizetype, CollectionSearchIndex::Hit>> fresh;
        const bool indexable = index && !finds.needleKey.contains(QChar(0));
        for (const qsizetype i : added) {
            const qsizetype slot = indexable ? base.map->slots[size_t(i)] : -1;
            const std::optional<CollectionSearchIndex::Hit> hit = slot >= 0
                ? index->find(slot, index->needle(finds.needleKey))
                : searchedDirectly(records[i], finds.needle);
            if (hit)
                fresh.emplace_back(i, *hit);
        }
        const auto freshWindow = [&](qsizetype i, const CollectionSearchIndex::Hit &hit) {
            std::array<char16_t, windowSize> window {};
            const qsizetype slot = indexable ? base.map->slots[size_t(i)] : -1;
            if (windowed && slot >= 0)
                index->window(slot, hit, window.data());
            return window;
        };
        if (inPlace && kept.use_count() == 1) {
            // Held by the recent finds alone (only the main thread hands them
            // out): each replaced copy's find changes where it stands, and a
            // copy found neither before nor after costs nothing.
            SearchState::Finds &own = *kept;
            releaseOffMainThread(std::move(own.list));
            auto next = fresh.cbegin();
            for (const qsizetype place : added) {
                const auto at = std::lower_bound(own.found.begin(), own.found.end(), place);
                const qsizetype k = at - own.found.begin();
                const bool had = at != own.found.end() && *at == place;
                const bool has = next != fresh.cend() && next->first == place;
                if (has) {
                    const CollectionSearchIndex::Hit &hit = next->second;
                    const std::array<char16_t, windowSize> window = freshWindow(place, hit);
                    if (had) {
                        own.hits[size_t(k)] = hit;
                        if (windowed)
                            std::copy(window.cbegin(), window.cend(), own.windows.begin() + k * qsizetype(windowSize));
                    } else {
                        own.found.insert(at, place);
                        own.hits.insert(own.hits.begin() + k, hit);
                        if (windowed)
                            own.windows.insert(
                                own.windows.begin() + k * qsizetype(windowSize), window.cbegin(), window.cend());
                    }
                    ++next;
                } else if (had) {
                    own.found.erase(at);
                    own.hits.erase(own.hits.begin() + k);
                    if (windowed)
                        own.windows.erase(own.windows.begin() + k * qsizetype(windowSize),
                            own.windows.begin() + (k + 1) * qsizetype(windowSize));
                }
            }
            continue;
        }
        SearchState::Finds moved { finds.needle, finds.needleKey, {}, {}, {}, {} };
        const auto take = [&](qsizetype i, const CollectionSearchIndex::Hit &hit, const char16_t *window) {
            moved.found.push_back(i);
            moved.hits.push_back(hit);
            if (windowed)
                moved.windows.insert(moved.windows.end(), window, window + windowSize);
        };
        const std::array<char16_t, windowSize> blank {};
        auto next = fresh.cbegin();
        const auto takeFreshUpTo = [&](qsizetype limit) {
            for (; next != fresh.cend() && next->first < limit; ++next)
                take(next->first, next->second, freshWindow(next->first, next->second).data());
        };
        if (inPlace) {
            // Every other copy keeps its place: the finds between the replaced
            // copies are copied as whole runs, so an edit of one copy copies
            // memory once instead of going through every find.
            moved.found.reserve(finds.found.size() + fresh.size());
            moved.hits.reserve(finds.hits.size() + fresh.size());
            if (windowed)
                moved.windows.reserve(finds.windows.size() + fresh.size() * windowSize);
            const auto takeRun = [&](size_t from, size_t to) {
                moved.found.insert(moved.found.end(), finds.found.cbegin() + qsizetype(from),
                    finds.found.cbegin() + qsizetype(to));
                moved.hits.insert(
                    moved.hits.end(), finds.hits.cbegin() + qsizetype(from), finds.hits.cbegin() + qsizetype(to));
                if (windowed)
                    moved.windows.insert(moved.windows.end(), finds.windows.cbegin() + qsizetype(from * windowSize),
                        finds.windows.cbegin() + qsizetype(to * windowSize));
            };
            size_t k = 0;
            for (const qsizetype place : added) {
                const size_t runEnd = size_t(
                    std::lower_bound(finds.found.cbegin() + qsizetype(k), finds.found.cend(), place)
                    - finds.found.cbegin());
                takeRun(k, runEnd);
                k = runEnd;
                // The replaced copy's former find goes; its new one comes from `fresh`.
                if (k < finds.found.size() && finds.found[k] == place)
                    ++k;
                takeFreshUpTo(place + 1);
            }
            takeRun(k, finds.found.size());
        } else {
            for (size_t k = 0; k < finds.found.size(); ++k) {
                const qsizetype to = movedTo[size_t(finds.found[k])];
                if (to < 0)
                    continue;
                takeFreshUpTo(to);
                take(to, finds.hits[k], windowed ? finds.windows.data() + k * windowSize : blank.data());
            }
        }
        takeFreshUpTo(records.size());
        // A search on the pool may be reading the old finds; their list goes on the pool.
        releaseOffMainThread(std::exchange(kept, std::make_shared<SearchState::Finds>(std::move(moved))));
    }
}

bool BrowseState::slotsFollowReplacement(const std::vector<qsizetype> &replaced) const
{
    // Each replaced copy's former and new slot must be its own alone (two
    // places that share their data share a slot); otherwise the slots are
    // worked out again for every copy.
    const SearchState::Base &base = *m_search->base;
    const CollectionSearchIndex &index = *m_search->index;
    const QList<RecordItem> &records = base.copies.records();
    if (!base.map || base.map->slots.size() != size_t(records.size())
        || base.map->positionOfSlot.size() != size_t(index.slotCount()))
        return false;
    const BrowseSlotMap &map = *base.map;
    for (const qsizetype i : replaced) {
        const qsizetype former = map.slots[size_t(i)];
        if (former >= 0 && map.positionOfSlot[size_t(former)] != i)
            return false;
        const qsizetype slot = index.slotOf(records[i]);
        if (slot >= 0 && slot != former && map.positionOfSlot[size_t(slot)] >= 0)
            return false;
    }
    return true;
}

std::optional<qsizetype> BrowseState::pickedRow(const QUuid &recordID) const
{
    // The copy's slot, its place in the base, its row: a keystroke never makes
    // an index of its whole list to find the selected copies. Copies the index
    // does not hold (changed since, or a second copy of an id) leave it to the
    // list's own index.
    const SearchState &search = *m_search;
    if (!m_shownList || !search.base || !search.index)
        return std::nullopt;
    const ShownList &shown = *m_shownList;
    const SearchState::Base &base = *search.base;
    if (!shown.picked || shown.picked->baseSerial != base.serial || shown.recordsVersion != base.recordsVersion
        || base.slotsOf != search.indexVersion || base.map->unindexed > 0)
        return std::nullopt;
    const std::vector<qint32> &rows = shown.picked->rowOfPosition;
    const qsizetype slot = search.index->slotOfID(recordID);
    const qsizetype position = slot < 0 ? -1 : base.map->positionOfSlot[size_t(slot)];
    return position < 0 || size_t(position) >= rows.size() ? -1 : rows[size_t(position)];
}

QList<CollectionSearchMatch> BrowseState::searchMatches(const QUuid &recordID) const
{
    filteredRecords();
    if (!m_shownList || Text::isBlank(m_shownList->query.search()))
        return {};
    // The list's own index finds the copy: a pass per painted row would cost
    // a pass over the whole list for each.
    const qsizetype row = shownRow(recordID);
    if (row < 0)
        return {};
    ShownList &shown = *m_shownList;
    // Worked out for the rows that show them, once per list.
    auto found = shown.matches.find(recordID);
    if (found == shown.matches.end())
        found = shown.matches.insert(recordID, keptMatches(shown.records.at(row), shown.query.search()));
    return *found;
}

QList<CollectionSearchMatch> BrowseState::keptMatches(const RecordItem &record, const QString &text) const
{
    std::vector<SearchState::KeptMatches> &kept = m_search->keptMatches;
    auto forText = std::find_if(
        kept.begin(), kept.end(), [&](const SearchState::KeptMatches &matches) { return matches.text == text; });
    if (forText == kept.end()) {
        // Bounded: the texts of a few smart collections and searches.
        if (kept.size() >= 4)
            kept.erase(kept.begin());
        kept.push_back({ text });
        forText = kept.end() - 1;
    }
    return forText->byID.of(record, [&] { return sleevebox::searchMatches(record, text); });
}

QList<BrowseState::SearchResultGroup> BrowseState::searchResultGroups() const
{
    const QList<RecordItem> &records = filteredRecords();
    QList<SearchResultGroup> groups;
    if (!m_shownList || Text::isBlank(m_shownList->query.search()))
        return groups;
    qsizetype start = 0;
    for (size_t g = 0; g < allCollectionSearchCategories.size(); ++g) {
        const qsizetype end = m_shownList->groupEnds[g];
        if (end > start)
            groups.append(SearchResultGroup { allCollectionSearchCategories[g], records.mid(start, end - start) });
        start = end;
    }
    return groups;
}

QList<ArtistAlphabetSection> BrowseState::artistSections() const
{
    filteredRecords();
    return m_shownList ? m_shownList->alphabet : QList<ArtistAlphabetSection>();
}

bool BrowseState::canGroupArtistAlphabet() const
{
    return m_collectionSort == CollectionSort::artist && !hasCollectionSearch();
}

void BrowseState::jumpToArtistLetter(const QUuid &sectionID)
{
    if (!canGroupArtistAlphabet())
        return;
    for (const ArtistAlphabetSection &section : artistSections()) {
        if (section.id() == sectionID) {
            setCollectionNavigation(SystemNavigation::toRecord(sectionID));
            return;
        }
    }
}

bool BrowseState::hasActiveCollectionFilters() const
{
    return hasCollectionSearch() || m_formatFilter != CollectionFormatFilter::all
        || m_valueFilter != CollectionValueFilter::all || m_copyFilter != CollectionCopyFilter::all
        || m_coverFilter != CollectionCoverFilter::all || !m_locationFilter.isEmpty() || !m_tagFilters.isEmpty();
}

void BrowseState::resetCollectionFilters()
{
    const QString key = collectionBrowseKey();
    m_browseStates.remove(key);
    Q_EMIT scrollPositionsForgotten(key);
    m_revealBrowseQuery.reset();
    setSearchText(QString());
    setFormatFilter(CollectionFormatFilter::all);
    setValueFilter(CollectionValueFilter::all);
    setCopyFilter(CollectionCopyFilter::all);
    setCoverFilter(CollectionCoverFilter::all);
    setLocationFilter(QString());
    setTagFilters({});
    setCollectionNavigation(std::nullopt);
    setSelectedRecordID(std::nullopt);
    m_shelfSelectionAnchor.reset();
    if (!m_selectedSmartCollectionID)
        m_ordinaryBrowseQuery = currentCollectionQuery();
}

void BrowseState::toggleTagFilter(const QString &tag)
{
    QSet<QString> tags = m_tagFilters;
    if (!tags.remove(tag))
        tags.insert(tag);
    setTagFilters(tags);
}

namespace {

QStringList sortedLocalized(QStringList texts)
{
    std::stable_sort(texts.begin(), texts.end(),
        [](const QString &a, const QString &b) { return Text::localizedCompare(a, b) < 0; });
    return texts;
}

} // namespace

namespace {

// The spellings normalised and sorted when their order decides nothing: no
// two share a key and, sorted, no two neighbours compare equal. None otherwise.
std::optional<QStringList> sortedWhenOrderFree(const QStringList &spellings,
    const std::function<QString(const QString &)> &key,
    const std::function<QStringList(const QStringList &)> &normalized)
{
    QSet<QString> keys;
    for (const QString &spelling : spellings) {
        if (Text::trimmed(spelling).isEmpty())
            continue;
        QString spellingKey = key(spelling);
        if (keys.contains(spellingKey))
            return std::nullopt;
        keys.insert(std::move(spellingKey));
    }
    QStringList sorted = sortedLocalized(normalized(spellings));
    for (qsizetype i = 1; i < sorted.size(); ++i) {
        if (Text::localizedCompare(sorted[i - 1], sorted[i]) == 0)
            return std::nullopt;
    }
    return sorted;
}

} // namespace

void BrowseState::LibraryTexts::count(const RecordItem &record, qsizetype by)
{
    // True when the spelling came or went.
    const auto add = [by](QHash<QString, qsizetype> &counts, const QString &text) {
        qsizetype &count = counts[text];
        const bool came = count == 0;
        count += by;
        if (count == 0) {
            counts.remove(text);
            return true;
        }
        return came;
    };
    for (const QString &tag : record.tags())
        tagSpellingsChanged = add(tags, tag) || tagSpellingsChanged;
    locationSpellingsChanged = add(locations, record.location()) || locationSpellingsChanged;
}

void BrowseState::countTextsOffMainThread() const
{
    LibraryTexts &texts = *m_texts;
    const quint64 version = m_search->recordsVersion;
    if (texts.countingVersion == version)
        return;
    texts.countingVersion = version;
    struct Counted {
        QHash<QString, qsizetype> tags;
        QHash<QString, qsizetype> locations;
    };
    using Boxed = std::shared_ptr<std::optional<Counted>>;
    QFuture<Boxed> counting = QtConcurrent::run([library = m_model.records()] {
        LibraryTexts counted;
        for (const RecordItem &record : library)
            counted.count(record, 1);
        return std::make_shared<std::optional<Counted>>(Counted { std::move(counted.tags), std::move(counted.locations) });
    });
    BrowseState *self = const_cast<BrowseState *>(this);
    deliverToMainThread(
        counting, self,
        [self, version, library = m_model.records()](const Boxed &boxed) {
            std::optional<Counted> counted = std::exchange(*boxed, std::nullopt);
            LibraryTexts &texts = *self->m_texts;
            if (texts.countingVersion != version || self->m_search->recordsVersion != version)
                return releaseOffMainThread(std::move(counted));
            texts.countingVersion = 0;
            releaseOffMainThread(std::make_pair(std::exchange(texts.tags, std::move(counted->tags)),
                std::exchange(texts.locations, std::move(counted->locations))));
            texts.recordsVersion = version;
            texts.counted = library;
            texts.tagSpellingsChanged = true;
            texts.locationSpellingsChanged = true;
            texts.sortedTags.reset();
            texts.recordLocations.reset();
            // Only the menus read them: no list or view is made again.
            Q_EMIT self->libraryTextsCounted();
        },
        [self, version](const QString &) {
            if (self->m_texts->countingVersion == version)
                self->m_texts->countingVersion = 0;
        });
}

BrowseState::LibraryTexts &BrowseState::libraryTexts() const
{
    if (!m_texts)
        m_texts = std::make_unique<LibraryTexts>();
    LibraryTexts &texts = *m_texts;
    if (texts.recordsVersion == m_search->recordsVersion || texts.countingVersion == m_search->recordsVersion)
        return texts;
    const QList<RecordItem> &library = m_model.records();
    const QList<RecordItem> &previous = texts.counted;
    const qsizetype before = previous.size();
    const qsizetype after = library.size();
    const ChangedSpan span = ChangedSpan::between(previous, library);
    const qsizetype head = span.head;
    const qsizetype tail = span.tail;
    const bool bulk = (before - head - tail) + (after - head - tail) > after / 8 + 64;
    if (bulk && before > 0 && after >= sortedOffMainThreadFrom) {
        // Most copies changed (a restore, a sync): counted on the pool; the
        // menus meanwhile offer the last library's spellings.
        countTextsOffMainThread();
        return texts;
    }
    texts.recordsVersion = m_search->recordsVersion;
    texts.countingVersion = 0;
    texts.tagSpellingsChanged = false;
    texts.locationSpellingsChanged = false;
    if (before == 0 || bulk) {
        texts.tags.clear();
        texts.locations.clear();
        for (const RecordItem &record : library)
            texts.count(record, 1);
        texts.tagSpellingsChanged = true;
        texts.locationSpellingsChanged = true;
    } else {
        for (qsizetype i = head; i < before - tail; ++i)
            texts.count(previous[i], -1);
        for (qsizetype i = head; i < after - tail; ++i)
            texts.count(library[i], 1);
    }
    if (texts.tagSpellingsChanged || !texts.tagsFromSpellings)
        texts.sortedTags.reset();
    if (texts.locationSpellingsChanged || !texts.locationsFromSpellings)
        texts.recordLocations.reset();
    texts.counted = library;
    return texts;
}

QStringList BrowseState::LibraryTexts::sortedTagsOf(
    const QHash<QString, qsizetype> &tags, const QList<RecordItem> &records, bool &fromSpellings)
{
    std::optional<QStringList> sorted = sortedWhenOrderFree(tags.keys(), TagNormalizer::key, TagNormalizer::normalized);
    fromSpellings = sorted.has_value();
    if (sorted)
        return *std::move(sorted);
    // Spellings collide: the first in library order wins.
    QStringList all;
    for (const RecordItem &record : records)
        all.append(record.tags());
    return sortedLocalized(TagNormalizer::normalized(all));
}

QStringList BrowseState::LibraryTexts::recordLocationsOf(
    const QHash<QString, qsizetype> &locations, const QList<RecordItem> &records, bool &fromSpellings)
{
    std::optional<QStringList> sorted
        = sortedWhenOrderFree(locations.keys(), LocationOptions::key, LocationOptions::normalized);
    fromSpellings = sorted.has_value();
    if (sorted)
        return *std::move(sorted);
    // Spellings collide: the first in library order wins.
    QStringList all;
    for (const RecordItem &record : records)
        all.append(record.location());
    return LocationOptions::normalized(all);
}

QStringList BrowseState::collectionTags() const
{
    LibraryTexts &texts = libraryTexts();
    if (!texts.sortedTags)
        texts.sortedTags = LibraryTexts::sortedTagsOf(texts.tags, m_model.records(), texts.tagsFromSpellings);
    return *texts.sortedTags;
}

QStringList BrowseState::locationChoices(const QString &including) const
{
    LibraryTexts &texts = libraryTexts();
    if (!texts.recordLocations)
        texts.recordLocations
            = LibraryTexts::recordLocationsOf(texts.locations, m_model.records(), texts.locationsFromSpellings);
    QStringList names;
    for (const SavedBox &box : m_model.savedBoxes())
        names.append(box.name);
    names.append(m_model.locationOptions());
    names.append(*texts.recordLocations);
    // Asked at each refresh of the inspector and the filters: the names
    // rarely change, and folding and sorting them is the costly part.
    names.append(QLocale().name());
    if (names != texts.choiceNames) {
        texts.locationChoices = sortedLocalized(LocationOptions::normalized(names.first(names.size() - 1)));
        texts.choiceKeys.clear();
        for (const QString &name : std::as_const(texts.locationChoices))
            texts.choiceKeys.insert(LocationOptions::key(name));
        texts.choiceNames = std::move(names);
    }
    // A place of its own goes last into the names, so it lands after the
    // names it sorts equal to, as the stable sort of them all puts it.
    const QString place = Text::trimmed(including);
    if (place.isEmpty() || texts.choiceKeys.contains(LocationOptions::key(place)))
        return texts.locationChoices;
    QStringList choices = texts.locationChoices;
    const auto at = std::upper_bound(choices.cbegin(), choices.cend(), place,
        [](const QString &a, const QString &b) { return Text::localizedCompare(a, b) < 0; });
    choices.insert(at - choices.cbegin(), place);
    return choices;
}

} // namespace sleevebox
