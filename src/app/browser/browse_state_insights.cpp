// The copies the insights count, the description of the filter they apply,
// and the copies a collection tool works on.
#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "core/library/smart_collection.h"
#include "core/query/collection_query.h"
#include "core/values/text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// The current query with hidden duplicates counted.
SmartCollectionQuery countingDuplicates(SmartCollectionQuery query)
{
    // Only hideDuplicates is widened to all; multiple stays in force, because it chooses which
    // copies match at all.
    if (query.copies() == CollectionCopyFilter::hideDuplicates)
        return query.withCopies(CollectionCopyFilter::all);
    return query;
}

} // namespace

// Unfiltered gives the whole library; filtered hands the current query to the overload below,
// which reads nothing but its arguments.
QList<RecordItem> BrowseState::insightRecords(bool filtered) const
{
    return insightRecords(m_model.records(), filtered ? std::optional(currentCollectionQuery()) : std::nullopt);
}

QList<RecordItem> BrowseState::insightRecords(
    const QList<RecordItem> &records, const std::optional<SmartCollectionQuery> &current)
{
    // Without a query the copies keep their library order; no sort is applied.
    if (!current)
        return records;
    const SmartCollectionQuery query = countingDuplicates(*current);
    // The display currency takes no part here, so a list sorted by value can be ordered
    // differently from filteredRecords().
    return CollectionQuery::sorted(query.matching(records), query.sort(), query.ascending());
}

QString BrowseState::insightFilterTitle() const
{
    const std::optional<SmartCollection> collection = selectedSmartCollection();
    if (!collection)
        return u"Current filters"_s;
    // The whole query is compared, sort and direction included, so re-sorting a smart collection
    // is enough to make its title read "(Modified)".
    if (collection->query == currentCollectionQuery())
        return collection->name;
    return collection->name + u" (Modified)"_s;
}

QString BrowseState::insightFilterSummary() const
{
    QStringList parts;
    if (m_storageFilter != CollectionStorageFilter::all)
        parts.append(toString(m_storageFilter));
    if (m_formatFilter != CollectionFormatFilter::all)
        parts.append(toString(m_formatFilter));
    if (hasCollectionSearch())
        parts.append(u"Search: "_s + m_searchText);
    if (m_valueFilter != CollectionValueFilter::all)
        parts.append(toString(m_valueFilter));
    if (m_coverFilter != CollectionCoverFilter::all)
        parts.append(toString(m_coverFilter));
    // Hidden duplicates are not named in the summary, since insightRecords() counts those copies
    // anyway.
    if (m_copyFilter == CollectionCopyFilter::multiple)
        parts.append(toString(m_copyFilter));
    if (!m_locationFilter.isEmpty())
        parts.append(u"Location: "_s + m_locationFilter);
    if (!m_tagFilters.isEmpty()) {
        // The filters are a set with no fixed order; sorting makes the same tags give the same
        // text. With location Shelf A and tags mint and jazz the summary is "Location: Shelf A |
        // Tags: jazz, mint".
        QStringList tags(m_tagFilters.cbegin(), m_tagFilters.cend());
        std::sort(tags.begin(), tags.end());
        parts.append(u"Tags: "_s + tags.join(u", "_s));
    }
    return parts.isEmpty() ? u"All matching copies"_s : parts.join(u" | "_s);
}

void BrowseState::showInsightFormat(MediaFormat format, bool filtered)
{
    if (filtered) {
        if (m_workspace == CollectionWorkspace::insights)
            setWorkspace(CollectionWorkspace::collection);
    } else {
        selectSmartCollection(std::nullopt);
    }
    // The format is matched to a filter by its text, and one without a filter falls back to all.
    // It is set last, so it holds whatever the change of workspace or collection did before.
    const std::optional<CollectionFormatFilter> filter = collectionFormatFilterFromString(toString(format));
    setFormatFilter(filter.value_or(CollectionFormatFilter::all));
}

QList<RecordItem> BrowseState::reportRecords(CollectionReportScope scope) const
{
    switch (scope) {
    case CollectionReportScope::all:
        return m_model.records();
    case CollectionReportScope::shown:
        return filteredRecords();
    case CollectionReportScope::filtered: {
        // Without a search, hidden duplicates or a currency order, the shown
        // list is these copies in this order, already kept.
        const SmartCollectionQuery query = currentCollectionQuery();
        // The readiness check comes last because it can compute the list. While a pool build is
        // pending, the shown list belongs to an older query or library, so the copies are matched
        // anew here instead.
        if (!hasCollectionSearch() && query.copies() != CollectionCopyFilter::hideDuplicates
            && query.sort() != CollectionSort::value && isShownListReady())
            return filteredRecords();
        return insightRecords(true);
    }
    case CollectionReportScope::selected: {
        QList<RecordItem> selected;
        // Walking the library rather than the selection gives library order and drops selected ids
        // that no longer have a copy.
        for (const RecordItem &record : m_model.records()) {
            if (m_selectedRecordIDs.contains(record.id()))
                selected.append(record);
        }
        return selected;
    }
    }
    return {};
}

// Must agree with reportRecords() for each scope; it avoids building the selected list and sorting
// the filtered one.
qsizetype BrowseState::reportCount(CollectionReportScope scope) const
{
    switch (scope) {
    case CollectionReportScope::all:
        return m_model.records().size();
    case CollectionReportScope::shown:
        return filteredRecords().size();
    case CollectionReportScope::filtered:
        // The order does not change the count.
        return countingDuplicates(currentCollectionQuery()).matching(m_model.records()).size();
    case CollectionReportScope::selected: {
        const QList<RecordItem> &records = m_model.records();
        // Counts copies, not selected ids, so an id without a copy adds nothing, just as in
        // reportRecords().
        return std::count_if(records.cbegin(), records.cend(),
            [this](const RecordItem &record) { return m_selectedRecordIDs.contains(record.id()); });
    }
    }
    return 0;
}

QString BrowseState::reportScopeDescription(CollectionReportScope scope) const
{
    const qsizetype count = reportCount(scope);
    QString text = QString::number(count) + (count == 1 ? u" copy"_s : u" copies"_s) + u" \u00B7 "_s + toString(scope);
    // The other scopes ignore the filters, so they get one line. With no smart collection and no
    // filters the second line is "Current filters: All matching copies".
    if (scope == CollectionReportScope::shown || scope == CollectionReportScope::filtered)
        text += u'\n' + insightFilterTitle() + u": "_s + insightFilterSummary();
    return text;
}

} // namespace sleevebox
