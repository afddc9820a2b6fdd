#pragma once

#include "app/model/collection_report_scope.h"
#include "app/model/collection_workspace.h"
#include "app/model/system_navigation.h"
#include "core/library/filtered_sorted_copies.h"
#include "core/library/smart_collection_query.h"
#include "core/model/media_format.h"
#include "core/model/record_item.h"
#include "core/query/artist_alphabet_section.h"
#include "core/query/collection_search_match.h"
#include "core/query/collection_vocabularies.h"
#include "core/values/decimal.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <utility>

namespace sleevebox {

class CollectionSearchIndex;
struct BrowseSearchFinds;

class AppModel;
struct SmartCollection;

// The query, selection, primary copy and range anchor of one browse context,
// remembered while switching to another.
struct RememberedBrowseState {
    SmartCollectionQuery query;
    QSet<QUuid> selection;
    std::optional<QUuid> primary;
    std::optional<QUuid> anchor;
    // Where the selected copies stood when remembered: tried first on the way
    // back, so a list of tens of thousands is not looked through row by row.
    QHash<QUuid, qsizetype> rows;
};

// How ordering by value converts amounts into the display currency. Two orders
// with equal `currency` and `rates` must convert alike (the shown list is kept
// while they are equal).
struct DisplayCurrencyOrder {
    QString currency;
    std::optional<QByteArray> rates; // identifies the reference rates; absent when none
    std::function<std::optional<Decimal>(const Decimal &amount, const QString &fromCurrency)> convert;
};

// What the collection list shows and which copies are selected: the search,
// filters, storage scope and sort, the shown list with its cache, the
// selection, the browse state remembered per context, revealing a copy, the
// insight filter and the scope of collection tools. Owned by the app model;
// main thread only. Nothing here is persisted.
class BrowseState : public QObject {
    Q_OBJECT

public:
    // Observable members; `changed` names the one that was assigned.
    // `shownList` announces a new shown list with no browse member assigned
    // (the library changed, the search index arrived).
    enum class Member {
        searchText,
        formatFilter,
        valueFilter,
        copyFilter,
        coverFilter,
        locationFilter,
        tagFilters,
        storageFilter,
        collectionSort,
        sortAscending,
        selectedSmartCollectionID,
        workspace,
        insightsUseFilters,
        selectedRecordIDs,
        selectedRecordID,
        collectionNavigation,
        shownList,
    };
    Q_ENUM(Member)

    struct SearchResultGroup {
        CollectionSearchCategory category;
        QList<RecordItem> records;
    };

    explicit BrowseState(AppModel &model, QObject *parent = nullptr);
    ~BrowseState() override;

    // --- Browse query ---------------------------------------------------------
    const QString &searchText() const { return m_searchText; }
    void setSearchText(const QString &text) { assign(m_searchText, text, Member::searchText); }
    CollectionFormatFilter formatFilter() const { return m_formatFilter; }
    void setFormatFilter(CollectionFormatFilter filter) { assign(m_formatFilter, filter, Member::formatFilter); }
    CollectionValueFilter valueFilter() const { return m_valueFilter; }
    void setValueFilter(CollectionValueFilter filter) { assign(m_valueFilter, filter, Member::valueFilter); }
    CollectionCopyFilter copyFilter() const { return m_copyFilter; }
    void setCopyFilter(CollectionCopyFilter filter) { assign(m_copyFilter, filter, Member::copyFilter); }
    CollectionCoverFilter coverFilter() const { return m_coverFilter; }
    void setCoverFilter(CollectionCoverFilter filter) { assign(m_coverFilter, filter, Member::coverFilter); }
    const QString &locationFilter() const { return m_locationFilter; }
    void setLocationFilter(const QString &location) { assign(m_locationFilter, location, Member::locationFilter); }
    const QSet<QString> &tagFilters() const { return m_tagFilters; }
    void setTagFilters(const QSet<QString> &tags) { assign(m_tagFilters, tags, Member::tagFilters); }
    CollectionStorageFilter storageFilter() const { return m_storageFilter; }
    void setStorageFilter(CollectionStorageFilter filter) { assign(m_storageFilter, filter, Member::storageFilter); }
    CollectionSort collectionSort() const { return m_collectionSort; }
    void setCollectionSort(CollectionSort sort) { assign(m_collectionSort, sort, Member::collectionSort); }
    bool sortAscending() const { return m_sortAscending; }
    void setSortAscending(bool ascending) { assign(m_sortAscending, ascending, Member::sortAscending); }

    const std::optional<QUuid> &selectedSmartCollectionID() const { return m_selectedSmartCollectionID; }
    void setSelectedSmartCollectionID(const std::optional<QUuid> &id)
    {
        assign(m_selectedSmartCollectionID, id, Member::selectedSmartCollectionID);
    }
    CollectionWorkspace workspace() const { return m_workspace; }
    void setWorkspace(CollectionWorkspace workspace) { assign(m_workspace, workspace, Member::workspace); }
    bool insightsUseFilters() const { return m_insightsUseFilters; }
    void setInsightsUseFilters(bool value) { assign(m_insightsUseFilters, value, Member::insightsUseFilters); }

    // --- Shown list -------------------------------------------------------------
    SmartCollectionQuery currentCollectionQuery() const;
    // The copies that pass the current query, in the query's order (with a
    // search, regrouped by the category of each copy's first match). Kept until
    // the query, the library or the display currency order changes.
    const QList<RecordItem> &filteredRecords() const;
    // !filteredRecords().isEmpty(); without a search answered from the kept
    // filtered copies, without making the list.
    bool hasShownRecords() const;
    bool hasCollectionSearch() const;
    // Whether the list shown holds a search's finds. A view that follows the
    // list rather than the query changes its look once, when the list lands.
    bool isShowingSearchFinds() const;
    // The order of the list filteredRecords() gave last: two lists of the
    // same order hold the same copies (by id) in the same places. 0 for none.
    quint64 shownOrder() const;
    QList<CollectionSearchMatch> searchMatches(const QUuid &recordID) const;
    QList<SearchResultGroup> searchResultGroups() const;
    // The artist letter sections of the shown list; empty unless sorted by
    // artist without a search.
    QList<ArtistAlphabetSection> artistSections() const;
    bool canGroupArtistAlphabet() const;
    void jumpToArtistLetter(const QUuid &sectionID);
    bool hasActiveCollectionFilters() const;
    void resetCollectionFilters();
    void toggleTagFilter(const QString &tag);
    QStringList collectionTags() const;
    QStringList locationChoices(const QString &including) const;
    // False while a search waits for the search index of this library (it is
    // built off the main thread); the list then shows the last one until it lands.
    bool isSearchReady() const;
    // False while the shown list waits: for the search index, or for the copies
    // of a new order or filter of a large library, made off the main thread.
    bool isShownListReady() const;
    // Counts the assignments of the library's records: equal counts, the same records.
    quint64 recordsVersion() const;
    // The search index of the records now assigned; none until it is built.
    // Safe to read on any thread while held.
    std::shared_ptr<const CollectionSearchIndex> currentSearchIndex() const;
    void setDisplayCurrencySource(std::function<std::optional<DisplayCurrencyOrder>()> source);

    // --- Selection ----------------------------------------------------------------
    const QSet<QUuid> &selectedRecordIDs() const { return m_selectedRecordIDs; }
    void setSelectedRecordIDs(const QSet<QUuid> &ids) { assign(m_selectedRecordIDs, ids, Member::selectedRecordIDs); }
    // Absent empties the selection; an id outside it replaces the selection.
    const std::optional<QUuid> &selectedRecordID() const { return m_selectedRecordID; }
    void setSelectedRecordID(const std::optional<QUuid> &id);
    // The copy that the next change published brings in and selects (a scan's
    // new copy): the selection is in place when the window hears of the new
    // records, so it shows the new copy once instead of the old one first.
    void selectWhenPublished(const std::optional<QUuid> &id) { m_selectWhenPublished = id; }
    // Called by the app model's publication: assigns that selection before
    // the records are announced and tells whether it did; announceSelection()
    // then announces it once they have been.
    bool takeSelectionWhenPublished();
    void announceSelection();
    const std::optional<QUuid> &shelfSelectionAnchor() const { return m_shelfSelectionAnchor; }
    void selectShelfRecord(const QUuid &recordID, bool extending, bool toggling);
    std::optional<RecordItem> selectedRecord() const;
    // Whether the library holds a copy of this id. A copy the shown list of
    // these records holds near where it last stood (the one just edited) is
    // found there; only otherwise is every copy's id read.
    bool holdsRecord(const QUuid &recordID) const;
    // What the user sees selected and what actions may reach: the selected
    // copies that the list shows, in shown order, and the primary copy only
    // while it is shown. Hidden copies stay selected until the next click, but
    // nothing acts on them.
    QList<QUuid> shownSelectedRecordIDs() const;
    std::optional<QUuid> shownSelectedRecordID() const;
    std::optional<RecordItem> shownSelectedRecord() const;
    // The copy's position in the shown list, or -1.
    qsizetype shownRow(const QUuid &recordID) const;

    // --- Browse memory and revealing --------------------------------------------------
    QString collectionBrowseKey() const;
    void rememberBrowseQuery();
    void applyBrowseQuery(const SmartCollectionQuery &query);
    void restoreBrowseSelection();
    std::optional<SmartCollection> selectedSmartCollection() const;
    void selectSmartCollection(const std::optional<SmartCollection> &collection);
    // selectSmartCollection(std::nullopt), then setSelectedRecordID(primary),
    // each member announced once when both are done: no view shows the
    // selection remembered in between.
    void returnToCollectionSelecting(const std::optional<QUuid> &primary);
    void selectStorageScope(CollectionStorageFilter scope);
    bool openRecordInCollection(const QUuid &recordID);
    const std::optional<SystemNavigation> &collectionNavigation() const { return m_collectionNavigation; }
    void setCollectionNavigation(const std::optional<SystemNavigation> &navigation)
    {
        assign(m_collectionNavigation, navigation, Member::collectionNavigation);
    }
    std::optional<RememberedBrowseState> rememberedBrowseState(const QString &key) const;

    // --- Insight filter and tool scope --------------------------------------------------
    QList<RecordItem> insightRecords(bool filtered) const;
    // The same for any copies and query (none: all copies); a pure function,
    // so the insights worker runs it off the main thread.
    static QList<RecordItem> insightRecords(
        const QList<RecordItem> &records, const std::optional<SmartCollectionQuery> &current);
    QString insightFilterTitle() const;
    QString insightFilterSummary() const;
    void showInsightFormat(MediaFormat format, bool filtered);
    QList<RecordItem> reportRecords(CollectionReportScope scope) const;
    // reportRecords(scope).size(), without ordering or copying them.
    qsizetype reportCount(CollectionReportScope scope) const;
    QString reportScopeDescription(CollectionReportScope scope) const;

    // --- Calls of the app model ----------------------------------------------------------
    // Every assignment of the library's records, in the same step.
    void recordsAssigned();
    // For a change of most copies about to be assigned: the work a worker does
    // for `records` ahead of it (the shown query's list and the library's tag and
    // location spellings), giving what the main thread keeps before assigning
    // them, so the list and menus are of the new records at once.
    std::function<std::function<void()>()> bulkPreparation(const QList<RecordItem> &records) const;
    // While held, new records start no search index; letting go starts the one
    // they still need (the start-up rewrite frees its library-sized buffer first).
    void holdSearchIndex(bool hold);
    // The display currency, its switch or its rates changed.
    void displayCurrencyChanged();

Q_SIGNALS:
    void changed(sleevebox::BrowseState::Member member);
    // The filter reset asks the scroll memory to forget the positions of `key`.
    void scrollPositionsForgotten(const QString &key);
    // The search index of the records now assigned landed (currentSearchIndex()).
    void searchIndexReady();
    // The tag and location spellings of a bulk change, counted on the pool,
    // landed: collectionTags() and locationChoices() give the new ones.
    void libraryTextsCounted();

private:
    struct ShownList;
    struct SearchState;
    using SearchFinds = BrowseSearchFinds;

    // While held, each member is announced once, in the order first assigned,
    // when the hold is released.
    void announce(Member member)
    {
        if (!m_heldAnnouncements && member == Member::shownList && m_remembered && isShownListReady()) {
            // The remembered selection comes back before the list is told, so
            // the views show the new list once, with it.
            holdAnnouncements();
            m_heldAnnouncements->push_back(member);
            checkRememberedSelection();
            releaseAnnouncements();
        } else if (!m_heldAnnouncements) {
            Q_EMIT changed(member);
            if (member == Member::shownList && m_remembered)
                checkRememberedSelection();
        } else if (std::find(m_heldAnnouncements->cbegin(), m_heldAnnouncements->cend(), member)
            == m_heldAnnouncements->cend())
            m_heldAnnouncements->push_back(member);
    }
    // Holds nest: the outermost release announces.
    void holdAnnouncements()
    {
        if (m_announcementHolds++ == 0)
            m_heldAnnouncements.emplace();
    }
    void releaseAnnouncements();
    // Every observable member is written here: assigned, then announced.
    template <typename T, typename V> void assign(T &member, V &&value, Member which)
    {
        member = std::forward<V>(value);
        announce(which);
    }
    std::optional<DisplayCurrencyOrder> displayCurrencyOrder(const SmartCollectionQuery &query) const;
    // Brings the copies passing every filter but the search up to the library.
    // False while the copies of another filter or order are made off the main
    // thread (a large library's list is shown meanwhile).
    bool updateBase(const SmartCollectionQuery &query) const;
    // The list a base made on the pool brings along: none, the one shown
    // without a search, or that list with duplicates hidden.
    enum class BaseList { none, unsearched, distinct };
    // Makes the copies of `baseQuery` on the pool, and `list`; they land as a kept base.
    void startBaseBuild(const SmartCollectionQuery &baseQuery, BaseList list) const;
    struct MadeBase;
    struct BulkPrepared;
    // The list a base of `query` made on the pool brings along.
    BaseList baseListOf(const SmartCollectionQuery &query) const;
    // Reads only its arguments: made on the pool.
    static MadeBase makeBase(const QList<RecordItem> &records, const SmartCollectionQuery &baseQuery, BaseList list,
        const CollectionSearchIndex *index, const QList<RecordItem> &shown, quint64 shownOrder);
    // Why a copy matched a search text, worked out once while the copy stays.
    QList<CollectionSearchMatch> keptMatches(const RecordItem &record, const QString &text) const;
    // Keeps a base made on the pool for `version` of the records.
    void keepMadeBase(MadeBase made, quint64 version, quint64 indexVersion) const;
    // The records just assigned take what bulkPreparation made for them.
    void takeBulkPreparation();
    void computeShownList(const SmartCollectionQuery &query, std::optional<DisplayCurrencyOrder> order) const;
    // Searches the base for `needle` on the pool, narrowing the finds of a
    // shorter text when given; what it finds lands among the recent finds. One
    // runs at a time: the one that lands asks for the list of the text now typed.
    // With `withList` the finds bring the list they show.
    void startFind(const QString &needle, const QString &needleKey, std::shared_ptr<const SearchFinds> narrowed,
        bool withList) const;
    // Maps the base's copies to the search index on the pool; the map lands
    // in the base if neither changed meanwhile, and a search waiting for it
    // goes on.
    void startSlotMapping() const;
    // Makes a second list of the base's copies on the pool, for the next edit
    // to make over in place.
    void startSpareBuild() const;
    // Puts `shown` in place of the shown list.
    void replaceShownList(std::unique_ptr<ShownList> shown) const;
    // Gives a list made in another order an order of its own.
    void install(std::unique_ptr<ShownList> shown) const;
    void rememberFinds(SearchFinds finds) const;
    void keepExistingCopies() const;
    // The list of an older library cut down to the copies of `records` that
    // are still there, in their current form, at their old rows under their
    // old letters. Reads only its arguments: made on the pool for a large library.
    static std::unique_ptr<ShownList> existingCopies(
        const ShownList &old, const QList<RecordItem> &records, quint64 prunedFor);
    // The row of a copy in a search's list, told through the search index;
    // none when the index cannot tell.
    std::optional<qsizetype> pickedRow(const QUuid &recordID) const;
    // Where to look first for a copy in the next list asked.
    void hintRow(const QUuid &recordID, qsizetype row) const;
    // The copy's row in `shown` when it stands near its hinted row, else -1.
    qsizetype rowNearHint(const QUuid &recordID, const QList<RecordItem> &shown) const;
    // The copies of `ids` the shown list holds, and the first of them in its
    // order; `rows` tells where to look first.
    std::pair<QSet<QUuid>, std::optional<QUuid>> shownAmong(
        const QSet<QUuid> &ids, const QHash<QUuid, qsizetype> &rows) const;
    // Selects the remembered copies the shown list holds.
    void selectRemembered(const RememberedBrowseState &state);
    // Once the list of a remembered selection lands, its copies the list
    // shows are selected, unless another query or selection came meanwhile.
    void checkRememberedSelection();
    void followChange(const FilteredSortedCopies::Moves &moves) const;
    // Whether the index's slots of copies replaced where they stand can follow
    // them alone: each former and new slot is one copy's.
    bool slotsFollowReplacement(const std::vector<qsizetype> &replaced) const;
    void startSearchIndex();
    QList<QUuid> shownIDs() const;

    AppModel &m_model;

    QString m_searchText;
    CollectionFormatFilter m_formatFilter = CollectionFormatFilter::all;
    CollectionValueFilter m_valueFilter = CollectionValueFilter::all;
    CollectionCopyFilter m_copyFilter = CollectionCopyFilter::all;
    CollectionCoverFilter m_coverFilter = CollectionCoverFilter::all;
    QString m_locationFilter;
    QSet<QString> m_tagFilters;
    CollectionStorageFilter m_storageFilter = CollectionStorageFilter::active;
    CollectionSort m_collectionSort = CollectionSort::artist;
    bool m_sortAscending = true;
    // The query of the filters and order last asked, with them: a query
    // normalises and sorts its tags as it is made, and the shown list asks
    // for it many times per change.
    struct QueryInputs {
        QString search;
        CollectionFormatFilter format;
        CollectionValueFilter value;
        CollectionCopyFilter copies;
        CollectionCoverFilter cover;
        QString location;
        QSet<QString> tags;
        CollectionSort sort;
        bool ascending;
        CollectionStorageFilter storage;
        bool operator==(const QueryInputs &) const = default;
    };
    mutable std::optional<std::pair<QueryInputs, SmartCollectionQuery>> m_lastQuery;
    std::optional<QUuid> m_selectedSmartCollectionID;
    CollectionWorkspace m_workspace = CollectionWorkspace::collection;
    bool m_insightsUseFilters = true;

    QSet<QUuid> m_selectedRecordIDs;
    std::optional<QUuid> m_selectedRecordID;
    std::optional<QUuid> m_selectWhenPublished;
    std::optional<std::vector<Member>> m_heldAnnouncements;
    int m_announcementHolds = 0;
    std::optional<QUuid> m_shelfSelectionAnchor;
    // The remembered selection of a list being made on the pool, selected
    // when the list lands, and the selection left in place meanwhile.
    struct WaitingSelection {
        RememberedBrowseState state;
        QSet<QUuid> left;
    };
    std::optional<WaitingSelection> m_remembered;
    std::optional<SystemNavigation> m_collectionNavigation;

    QHash<QString, RememberedBrowseState> m_browseStates;
    std::optional<SmartCollectionQuery> m_ordinaryBrowseQuery;
    std::optional<SmartCollectionQuery> m_revealBrowseQuery;

    std::function<std::optional<DisplayCurrencyOrder>()> m_displayCurrencySource;
    // The shown list of one version of the library and the search index; both
    // dropped (the index kept for reuse) on every assignment of the records.
    mutable std::unique_ptr<ShownList> m_shownList;
    mutable quint64 m_shownOrders = 0;
    // Where the copies last asked for stood in the shown list, tried first in
    // the next list.
    mutable QHash<QUuid, qsizetype> m_rowHints;
    mutable std::unique_ptr<SearchState> m_search;
    // The library's tags and locations, each spelling once in library order.
    struct LibraryTexts;
    LibraryTexts &libraryTexts() const;
    // Counts the spellings of the records now assigned on the pool; they land
    // in the texts and announce the list.
    void countTextsOffMainThread() const;
    mutable std::unique_ptr<LibraryTexts> m_texts;
};

} // namespace sleevebox
