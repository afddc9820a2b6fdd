// The shown list: the current query over the library, kept until the query,
// the library or the display currency order changes.
#include "app/model/app_model.h"
#include "app/model/browse_state.h"
#include "app/model/browse_state_private.h"
#include "core/library/saved_box.h"
#include "core/query/collection_query.h"
#include "core/query/record_sort_comparator.h"
#include "core/values/location_options.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <algorithm>

namespace sleevebox {

// Builds a fresh query from the current browse fields. filteredRecords() compares it with the
// query kept in the shown list, so a setting that affects the result has to be part of it;
// otherwise a change would leave the old list in place.
SmartCollectionQuery BrowseState::currentCollectionQuery() const
{
    return SmartCollectionQuery(m_searchText, m_formatFilter, m_valueFilter, m_copyFilter, m_coverFilter,
        m_locationFilter, QStringList(m_tagFilters.cbegin(), m_tagFilters.cend()), m_collectionSort, m_sortAscending,
        m_storageFilter);
}

// A search text of nothing but spaces counts as no search.
bool BrowseState::hasCollectionSearch() const
{
    return !Text::isBlank(m_searchText);
}

// Without a search there is nothing to wait for. With one, the index has to exist:
// recordsAssigned() drops it and the next computeShownList() for a search builds it again.
bool BrowseState::isSearchReady() const
{
    return !hasCollectionSearch() || m_search->index;
}

// An empty function is allowed and switches the display currency order off. The list is not
// dropped here; the next filteredRecords() notices a changed currency or changed rates.
void BrowseState::setDisplayCurrencySource(std::function<std::optional<DisplayCurrencyOrder>()> source)
{
    m_displayCurrencySource = std::move(source);
}

// Only the value sort asks the source. Under the other sorts the order is empty, so new rates do
// not cause the list to be worked out again.
std::optional<DisplayCurrencyOrder> BrowseState::displayCurrencyOrder(const SmartCollectionQuery &query) const
{
    if (query.sort() != CollectionSort::value || !m_displayCurrencySource)
        return std::nullopt;
    return m_displayCurrencySource();
}

// The cache check in filteredRecords() does not look at the library, so new records must drop the
// list here. The list and the index go before the announcement, so that a listener reading at once
// gets the new records.
void BrowseState::recordsAssigned()
{
    m_shownList.reset();
    m_search->index.reset();
    announce(Member::shownList);
}

void BrowseState::startSearchIndex() const
{
    m_search->index = std::make_shared<const CollectionSearchIndex>(CollectionSearchIndex::build(m_model.records()));
}

// The reference points into the cached list. It holds until the list is dropped by
// recordsAssigned() or replaced by a later call after a change, so copy what must live longer.
const QList<RecordItem> &BrowseState::filteredRecords() const
{
    const SmartCollectionQuery query = currentCollectionQuery();
    std::optional<DisplayCurrencyOrder> order = displayCurrencyOrder(query);
    const std::optional<QString> currency = order ? std::optional<QString>(order->currency) : std::nullopt;
    const std::optional<QByteArray> rates = order ? order->rates : std::nullopt;
    // The order's convert function takes no part in this check; currency and rates stand for it. A
    // new converter with the same two values keeps the cached list.
    if (!m_shownList || !(m_shownList->query == query) || m_shownList->currency != currency
        || m_shownList->rates != rates)
        computeShownList(query, std::move(order));
    return m_shownList->records;
}

namespace {

// The display-currency pass of the value order: copies with a convertible
// value first, by amount in the sort direction, ties and the rest A to Z.
QList<RecordItem> inDisplayCurrency(const QList<RecordItem> &records, bool ascending, const DisplayCurrencyOrder &order)
{
    // Each amount is converted once before sorting, so the comparisons work on fixed numbers.
    QHash<QUuid, Decimal> amounts;
    for (const RecordItem &record : records) {
        // A copy without a value, or whose value cannot be converted, gets no entry and sorts
        // after those that have one.
        const std::optional<Decimal> best = record.value().bestValue();
        if (!best || !order.convert)
            continue;
        if (const std::optional<Decimal> amount = order.convert(*best, record.value().currency))
            amounts.insert(record.id(), *amount);
    }
    // Always forward, whatever the sort direction, so ties and copies without an amount run A to Z
    // in a descending list too.
    const RecordSortComparator byArtist(CollectionSort::artist, RecordSortComparator::Order::forward);
    QList<RecordItem> result = records;
    // With amounts 5, none and 3, ascending gives 3, 5, none and descending gives 5, 3, none.
    // Copies that also tie by artist keep the order they came in.
    std::stable_sort(result.begin(), result.end(), [&](const RecordItem &a, const RecordItem &b) {
        const auto amountA = amounts.constFind(a.id());
        const auto amountB = amounts.constFind(b.id());
        const bool hasA = amountA != amounts.cend();
        const bool hasB = amountB != amounts.cend();
        if (hasA && hasB && *amountA != *amountB)
            return ascending ? *amountA < *amountB : *amountB < *amountA;
        // The direction is left out on purpose here: a copy with an amount comes first both ways.
        if (hasA != hasB)
            return hasA;
        return byArtist(a, b);
    });
    return result;
}

} // namespace

// Works in a fixed order: match, sort, convert, then group by search category or cut into letters.
// The result is built aside and replaces m_shownList only when complete.
void BrowseState::computeShownList(const SmartCollectionQuery &query, std::optional<DisplayCurrencyOrder> order) const
{
    auto shown = std::make_unique<ShownList>();
    shown->query = query;
    if (order) {
        shown->currency = order->currency;
        shown->rates = order->rates;
    }
    // The trimmed text only decides whether there is a search; the matching below gets the query's
    // own text.
    const QString needle = Text::trimmed(query.search());
    // The index is built on the first search after the library changed, so browsing without a
    // search never pays for it. The pointer passed to matching() may then be null.
    if (!needle.isEmpty() && !m_search->index)
        startSearchIndex();
    const QList<RecordItem> found = query.matching(m_model.records(), m_search->index.get());
    QList<RecordItem> sorted = CollectionQuery::sorted(found, query.sort(), query.ascending(), &m_search->sortCache);
    if (order)
        sorted = inDisplayCurrency(sorted, query.ascending(), *order);

    if (!needle.isEmpty()) {
        // One empty group per category, indexed by the category's number. The enumerators must
        // therefore count up from 0 without gaps and stay below the array's size.
        QList<QList<RecordItem>> groups(qsizetype(allCollectionSearchCategories.size()));
        for (const RecordItem &record : std::as_const(sorted)) {
            QList<CollectionSearchMatch> matches = sleevebox::searchMatches(record, query.search());
            // A copy with no match to explain it is left out of the shown list, even though the
            // query found it.
            if (matches.isEmpty())
                continue;
            // Read before the matches are moved into the hash below.
            const CollectionSearchCategory category = matches.first().category;
            shown->firstCategories.insert(record.id(), category);
            shown->matches.insert(record.id(), std::move(matches));
            groups[qsizetype(category)].append(record);
        }
        // Groups follow each other by category number and keep the sorted order inside. Sorted
        // copies A (2), B (0), C (2) become B, A, C.
        for (const QList<RecordItem> &group : std::as_const(groups))
            shown->records.append(group);
    } else {
        shown->records = std::move(sorted);
        // Same condition as canGroupArtistAlphabet(): in other cases the alphabet stays empty.
        if (query.sort() == CollectionSort::artist)
            shown->alphabet = ArtistAlphabetSection::sections(shown->records);
    }
    m_shownList = std::move(shown);
}

// filteredRecords() is called to bring m_shownList up to date, which also ensures it is not null.
// The answer is empty for a copy that is not shown, and for every copy when there is no search.
QList<CollectionSearchMatch> BrowseState::searchMatches(const QUuid &recordID) const
{
    filteredRecords();
    const auto found = m_shownList->matches.constFind(recordID);
    return found == m_shownList->matches.cend() ? QList<CollectionSearchMatch>() : *found;
}

// Splits the shown list again by first category, leaving out categories without copies. Without a
// search no first categories are stored, so the result is empty.
QList<BrowseState::SearchResultGroup> BrowseState::searchResultGroups() const
{
    const QList<RecordItem> &shown = filteredRecords();
    QList<SearchResultGroup> groups;
    for (const CollectionSearchCategory category : allCollectionSearchCategories) {
        SearchResultGroup group { category, {} };
        for (const RecordItem &record : shown) {
            const auto found = m_shownList->firstCategories.constFind(record.id());
            if (found != m_shownList->firstCategories.cend() && *found == category)
                group.records.append(record);
        }
        if (!group.records.isEmpty())
            groups.append(std::move(group));
    }
    return groups;
}

QList<ArtistAlphabetSection> BrowseState::artistSections() const
{
    filteredRecords();
    return m_shownList->alphabet;
}

bool BrowseState::canGroupArtistAlphabet() const
{
    return m_collectionSort == CollectionSort::artist && !hasCollectionSearch();
}

// A section's id doubles as the id of the record to go to. An id that no current section has does
// nothing.
void BrowseState::jumpToArtistLetter(const QUuid &sectionID)
{
    if (!canGroupArtistAlphabet())
        return;
    filteredRecords();
    for (const ArtistAlphabetSection &section : std::as_const(m_shownList->alphabet)) {
        if (section.id() == sectionID) {
            // Returns straight after navigating, so the loop does not go on over a list that the
            // change may have replaced.
            setCollectionNavigation(SystemNavigation::toRecord(sectionID));
            return;
        }
    }
}

// The sort and the storage filter are part of the query but do not count here, and
// resetCollectionFilters() does not set them either.
bool BrowseState::hasActiveCollectionFilters() const
{
    return hasCollectionSearch() || m_formatFilter != CollectionFormatFilter::all
        || m_valueFilter != CollectionValueFilter::all || m_copyFilter != CollectionCopyFilter::all
        || m_coverFilter != CollectionCoverFilter::all || !m_locationFilter.isEmpty() || !m_tagFilters.isEmpty();
}

void BrowseState::resetCollectionFilters()
{
    // Taken while the old filters are still set, so the state forgotten below belongs to the view
    // being left.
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
    // Comes last so that the query holds the cleared filters. While a smart collection is
    // selected, this step leaves the ordinary query alone.
    if (!m_selectedSmartCollectionID)
        m_ordinaryBrowseQuery = currentCollectionQuery();
}

void BrowseState::toggleTagFilter(const QString &tag)
{
    QSet<QString> tags = m_tagFilters;
    // remove() tells whether the tag was there: from {a, b}, toggling b gives {a} and toggling c
    // gives {a, b, c}. Working on a copy lets the change go through the setter.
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

// Gathers the tags of the whole library, not just of the shown copies, so the choices do not
// shrink as filters are set.
QStringList BrowseState::collectionTags() const
{
    QStringList tags;
    for (const RecordItem &record : m_model.records())
        tags.append(record.tags());
    return sortedLocalized(TagNormalizer::normalized(tags));
}

// Joins box names, the model's own options and the locations in use. `including` lets a caller add
// a name that none of these has.
QStringList BrowseState::locationChoices(const QString &including) const
{
    QStringList names;
    for (const SavedBox &box : m_model.savedBoxes())
        names.append(box.name);
    names.append(m_model.locationOptions());
    for (const RecordItem &record : m_model.records())
        names.append(record.location());
    names.append(including);
    return sortedLocalized(LocationOptions::normalized(names));
}

} // namespace sleevebox
