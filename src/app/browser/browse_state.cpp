// The browse members, the selection rules, the browse state remembered per
// context and revealing one copy.
#include "app/browser/browse_state.h"

#include "app/browser/browse_state_private.h"
#include "app/model/app_model.h"
#include "core/library/smart_collection.h"
#include "core/values/text.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace sleevebox {

BrowseState::BrowseState(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_search(std::make_unique<SearchState>())
{ }

BrowseState::~BrowseState()
{
    m_search->stopBuild.request_stop();
}

// --- Selection --------------------------------------------------------------------

void BrowseState::setSelectedRecordID(const std::optional<QUuid> &id)
{
    // The primary copy is always selected, and no selection lives without one.
    // Both are assigned before either is announced, so no one is told of a
    // primary copy outside the selection.
    const bool replaces = !id || !m_selectedRecordIDs.contains(*id);
    m_selectedRecordID = id;
    if (replaces)
        m_selectedRecordIDs = id ? QSet<QUuid> { *id } : QSet<QUuid>();
    announce(Member::selectedRecordID);
    if (replaces)
        announce(Member::selectedRecordIDs);
}

bool BrowseState::takeSelectionWhenPublished()
{
    const std::optional<QUuid> id = std::exchange(m_selectWhenPublished, std::nullopt);
    if (!id)
        return false;
    m_selectedRecordID = id;
    m_selectedRecordIDs = { *id };
    return true;
}

void BrowseState::announceSelection()
{
    announce(Member::selectedRecordID);
    announce(Member::selectedRecordIDs);
}

QList<QUuid> BrowseState::shownIDs() const
{
    const QList<RecordItem> &shown = filteredRecords();
    QList<QUuid> ids;
    ids.reserve(shown.size());
    for (const RecordItem &record : shown)
        ids.append(record.id());
    return ids;
}

namespace {

// The first id in shown order that `selection` holds.
std::optional<QUuid> firstSelected(const QList<QUuid> &ids, const QSet<QUuid> &selection)
{
    for (const QUuid &id : ids) {
        if (selection.contains(id))
            return id;
    }
    return std::nullopt;
}

} // namespace

void BrowseState::selectShelfRecord(const QUuid &recordID, bool extending, bool toggling)
{
    const QList<QUuid> ids = shownIDs();
    const qsizetype clicked = ids.indexOf(recordID);
    if (clicked < 0)
        return;
    QSet<QUuid> shownSelected;
    for (const QUuid &id : ids) {
        if (m_selectedRecordIDs.contains(id))
            shownSelected.insert(id);
    }
    std::optional<QUuid> anchor;
    for (const std::optional<QUuid> &candidate : { m_shelfSelectionAnchor, m_selectedRecordID }) {
        if (candidate && shownSelected.contains(*candidate)) {
            anchor = candidate;
            break;
        }
    }

    QSet<QUuid> selection;
    if (extending && anchor) {
        const qsizetype from = ids.indexOf(*anchor);
        QSet<QUuid> range;
        for (qsizetype i = std::min(from, clicked); i <= std::max(from, clicked); ++i)
            range.insert(ids[i]);
        selection = toggling ? shownSelected.unite(range) : range;
    } else if (toggling) {
        selection = shownSelected;
        if (!selection.remove(recordID))
            selection.insert(recordID);
        m_shelfSelectionAnchor = recordID;
    } else {
        selection = { recordID };
        m_shelfSelectionAnchor = recordID;
    }
    setSelectedRecordIDs(selection);
    setSelectedRecordID(selection.contains(recordID) ? std::optional<QUuid>(recordID) : firstSelected(ids, selection));
}

std::optional<RecordItem> BrowseState::selectedRecord() const
{
    if (!m_selectedRecordID)
        return std::nullopt;
    for (const RecordItem &record : m_model.records()) {
        if (record.id() == *m_selectedRecordID)
            return record;
    }
    return std::nullopt;
}

bool BrowseState::holdsRecord(const QUuid &recordID) const
{
    // The shown list is not made for this: a hidden collection page's list
    // may be of older records, and is then no answer.
    if (m_shownList && m_shownList->recordsVersion == m_search->recordsVersion
        && (m_shownList->rowOfID.contains(recordID) || rowNearHint(recordID, m_shownList->records) >= 0))
        return true;
    return std::any_of(m_model.records().cbegin(), m_model.records().cend(),
        [&](const RecordItem &record) { return record.id() == recordID; });
}

qsizetype BrowseState::rowNearHint(const QUuid &recordID, const QList<RecordItem> &shown) const
{
    const auto hint = m_rowHints.constFind(recordID);
    if (hint == m_rowHints.cend())
        return -1;
    constexpr qsizetype reach = 256;
    for (qsizetype distance = 0; distance <= reach; ++distance) {
        for (const qsizetype row : { *hint - distance, *hint + distance }) {
            if (row >= 0 && row < shown.size() && shown[row].id() == recordID) {
                m_rowHints[recordID] = row;
                return row;
            }
        }
    }
    return -1;
}

void BrowseState::hintRow(const QUuid &recordID, qsizetype row) const
{
    if (m_rowHints.size() >= 64 && !m_rowHints.contains(recordID))
        m_rowHints.clear();
    m_rowHints.insert(recordID, row);
}

qsizetype BrowseState::shownRow(const QUuid &recordID) const
{
    const QList<RecordItem> &shown = filteredRecords();
    if (!m_shownList || shown.isEmpty())
        return -1;
    QHash<QUuid, qsizetype> &rows = m_shownList->rowOfID;
    const auto remember = [this, &recordID](qsizetype row) { hintRow(recordID, row); };
    if (rows.isEmpty()) {
        if (const std::optional<qsizetype> row = pickedRow(recordID))
            return *row;
        // After a change of a few copies the selected ones stand where they
        // stood or near (an edit moves a copy among its artist's): found
        // there, no index of the whole list is made.
        if (const qsizetype row = rowNearHint(recordID, shown); row >= 0)
            return row;
        // A list just made (a new order, a filter) is looked through row by
        // row for the one or two selected copies: a pass reads what an index
        // of the whole list would, without building it.
        if (m_shownList->scannedAbsent.contains(recordID))
            return -1;
        if (m_shownList->scans < 2 && m_selectedRecordIDs.size() <= 2) {
            ++m_shownList->scans;
            for (qsizetype row = 0; row < shown.size(); ++row) {
                if (shown[row].id() == recordID) {
                    remember(row);
                    return row;
                }
            }
            m_shownList->scannedAbsent.append(recordID);
            return -1;
        }
        rows.reserve(shown.size());
        for (qsizetype row = shown.size() - 1; row >= 0; --row)
            rows.insert(shown[row].id(), row);
    }
    const qsizetype row = rows.value(recordID, -1);
    if (row >= 0)
        remember(row);
    return row;
}

QList<QUuid> BrowseState::shownSelectedRecordIDs() const
{
    std::vector<std::pair<qsizetype, QUuid>> rows;
    for (const QUuid &id : m_selectedRecordIDs) {
        if (const qsizetype row = shownRow(id); row >= 0)
            rows.emplace_back(row, id);
    }
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<QUuid> ids;
    ids.reserve(qsizetype(rows.size()));
    for (const auto &[row, id] : rows)
        ids.append(id);
    return ids;
}

std::optional<QUuid> BrowseState::shownSelectedRecordID() const
{
    if (m_selectedRecordID && shownRow(*m_selectedRecordID) >= 0)
        return m_selectedRecordID;
    return std::nullopt;
}

std::optional<RecordItem> BrowseState::shownSelectedRecord() const
{
    if (!m_selectedRecordID)
        return std::nullopt;
    const qsizetype row = shownRow(*m_selectedRecordID);
    if (row < 0)
        return std::nullopt;
    return filteredRecords().at(row);
}

// --- Browse memory and revealing ------------------------------------------------

QString BrowseState::collectionBrowseKey() const
{
    if (m_revealBrowseQuery && *m_revealBrowseQuery == currentCollectionQuery())
        return u"reveal"_s;
    if (!m_selectedSmartCollectionID)
        return u"scope."_s + toString(m_storageFilter);
    return u"smart."_s + Text::uuidString(*m_selectedSmartCollectionID);
}

std::optional<RememberedBrowseState> BrowseState::rememberedBrowseState(const QString &key) const
{
    const auto found = m_browseStates.constFind(key);
    if (found == m_browseStates.cend())
        return std::nullopt;
    return *found;
}

namespace {

// Up to this many selected copies are found by their rows, as the list and the
// inspector find them, rather than by a pass over the whole list.
constexpr qsizetype rowLookupsAtMost = 64;

} // namespace

void BrowseState::rememberBrowseQuery()
{
    const SmartCollectionQuery query = currentCollectionQuery();
    if (m_revealBrowseQuery && *m_revealBrowseQuery == query) {
        m_revealBrowseQuery.reset();
        return;
    }
    // Left before its list landed: remembered as it was.
    if (m_remembered && m_remembered->state.query == query && m_remembered->left == m_selectedRecordIDs) {
        m_browseStates.insert(collectionBrowseKey(), std::exchange(m_remembered, std::nullopt)->state);
    } else {
        QSet<QUuid> shownSelection;
        QHash<QUuid, qsizetype> rows;
        if (m_selectedRecordIDs.size() <= rowLookupsAtMost) {
            for (const QUuid &id : m_selectedRecordIDs) {
                if (const qsizetype row = shownRow(id); row >= 0) {
                    shownSelection.insert(id);
                    rows.insert(id, row);
                }
            }
        } else {
            for (const RecordItem &record : filteredRecords()) {
                if (m_selectedRecordIDs.contains(record.id()))
                    shownSelection.insert(record.id());
            }
        }
        m_browseStates.insert(collectionBrowseKey(),
            RememberedBrowseState { query, shownSelection, m_selectedRecordID, m_shelfSelectionAnchor, rows });
    }
    if (!m_selectedSmartCollectionID)
        m_ordinaryBrowseQuery = query;
    m_revealBrowseQuery.reset();
}

void BrowseState::releaseAnnouncements()
{
    if (--m_announcementHolds > 0)
        return;
    const std::optional<std::vector<Member>> held = std::exchange(m_heldAnnouncements, std::nullopt);
    if (held) {
        for (const Member member : *held)
            announce(member);
    }
}

void BrowseState::applyBrowseQuery(const SmartCollectionQuery &query)
{
    // Only the members that differ are assigned: each announcement refreshes
    // the whole browser, and an unchanged member tells no one anything.
    const auto update = [this](auto &member, const auto &value, Member which) {
        if (!(member == value))
            assign(member, value, which);
    };
    update(m_searchText, query.search(), Member::searchText);
    update(m_formatFilter, query.format(), Member::formatFilter);
    update(m_valueFilter, query.value(), Member::valueFilter);
    update(m_copyFilter, query.copies(), Member::copyFilter);
    update(m_coverFilter, query.cover(), Member::coverFilter);
    update(m_locationFilter, query.location(), Member::locationFilter);
    update(m_storageFilter, query.storage().value_or(CollectionStorageFilter::all), Member::storageFilter);
    update(m_tagFilters, QSet<QString>(query.tags().cbegin(), query.tags().cend()), Member::tagFilters);
    update(m_collectionSort, query.sort(), Member::collectionSort);
    update(m_sortAscending, query.ascending(), Member::sortAscending);
}

std::pair<QSet<QUuid>, std::optional<QUuid>> BrowseState::shownAmong(
    const QSet<QUuid> &ids, const QHash<QUuid, qsizetype> &rows) const
{
    QSet<QUuid> shown;
    std::optional<QUuid> first;
    if (ids.size() <= rowLookupsAtMost) {
        qsizetype firstRow = -1;
        for (const QUuid &id : ids) {
            if (const auto stood = rows.constFind(id); stood != rows.cend())
                hintRow(id, *stood);
            const qsizetype row = shownRow(id);
            if (row < 0)
                continue;
            shown.insert(id);
            if (firstRow < 0 || row < firstRow) {
                firstRow = row;
                first = id;
            }
        }
    } else {
        for (const RecordItem &record : filteredRecords()) {
            if (ids.contains(record.id())) {
                shown.insert(record.id());
                if (!first)
                    first = record.id();
            }
        }
    }
    return { shown, first };
}

void BrowseState::restoreBrowseSelection()
{
    setCollectionNavigation(std::nullopt);
    m_remembered.reset();
    const std::optional<RememberedBrowseState> state = rememberedBrowseState(collectionBrowseKey());
    // With none remembered the list is not read (nor made) at all. A list
    // made on the pool is never looked through for copies it may not hold:
    // the list shown keeps its selection (and the inspector its copy) until
    // the new one lands with the remembered copies it shows.
    if (state && !state->selection.isEmpty() && !isShownListReady()) {
        m_remembered = WaitingSelection { *state, m_selectedRecordIDs };
        m_remembered->state.query = currentCollectionQuery();
        return;
    }
    selectRemembered(state.value_or(RememberedBrowseState { currentCollectionQuery(), {}, {}, {}, {} }));
}

void BrowseState::selectRemembered(const RememberedBrowseState &state)
{
    // The remembered copies the list still shows, first in shown order.
    const auto [selection, first] = shownAmong(state.selection, state.rows);
    setSelectedRecordIDs(selection);
    const bool primaryKept = state.primary && selection.contains(*state.primary);
    setSelectedRecordID(primaryKept ? state.primary : first);
    const bool anchorKept = state.anchor && selection.contains(*state.anchor);
    m_shelfSelectionAnchor = anchorKept ? state.anchor : std::nullopt;
}

void BrowseState::checkRememberedSelection()
{
    if (!(m_remembered->state.query == currentCollectionQuery()) || m_remembered->left != m_selectedRecordIDs) {
        m_remembered.reset();
        return;
    }
    if (!isShownListReady())
        return;
    selectRemembered(std::exchange(m_remembered, std::nullopt)->state);
}

std::optional<SmartCollection> BrowseState::selectedSmartCollection() const
{
    if (!m_selectedSmartCollectionID)
        return std::nullopt;
    for (const SmartCollection &collection : m_model.smartCollections()) {
        if (collection.id == *m_selectedSmartCollectionID)
            return collection;
    }
    return std::nullopt;
}

void BrowseState::selectSmartCollection(const std::optional<SmartCollection> &collection)
{
    if (collection && m_selectedSmartCollectionID == collection->id) {
        setWorkspace(CollectionWorkspace::collection);
        return;
    }
    rememberBrowseQuery();
    SmartCollectionQuery query;
    if (collection) {
        const auto remembered = m_browseStates.constFind(u"smart."_s + Text::uuidString(collection->id));
        query = remembered != m_browseStates.cend() ? remembered->query : collection->query;
    }
    // Announced once all is in place: no one sees, nor makes the shown list
    // of, a query half applied (a large library's is made on the pool).
    holdAnnouncements();
    setWorkspace(CollectionWorkspace::collection);
    setSelectedSmartCollectionID(collection ? std::optional<QUuid>(collection->id) : std::nullopt);
    applyBrowseQuery(query);
    // Plain browsing of all copies counts as a reveal context until the user
    // changes something, so leaving it remembers nothing.
    if (!collection)
        m_revealBrowseQuery = currentCollectionQuery();
    restoreBrowseSelection();
    releaseAnnouncements();
}

void BrowseState::returnToCollectionSelecting(const std::optional<QUuid> &primary)
{
    holdAnnouncements();
    selectSmartCollection(std::nullopt);
    setSelectedRecordID(primary);
    releaseAnnouncements();
}

void BrowseState::selectStorageScope(CollectionStorageFilter scope)
{
    if (!m_selectedSmartCollectionID && scope == m_storageFilter && !m_revealBrowseQuery) {
        setWorkspace(CollectionWorkspace::collection);
        return;
    }
    rememberBrowseQuery();
    SmartCollectionQuery query;
    const auto remembered = m_browseStates.constFind(u"scope."_s + toString(scope));
    if (remembered != m_browseStates.cend())
        query = remembered->query;
    else if (m_ordinaryBrowseQuery)
        query = *m_ordinaryBrowseQuery;
    holdAnnouncements();
    setWorkspace(CollectionWorkspace::collection);
    setSelectedSmartCollectionID(std::nullopt);
    applyBrowseQuery(query);
    setStorageFilter(scope);
    restoreBrowseSelection();
    releaseAnnouncements();
}

bool BrowseState::openRecordInCollection(const QUuid &recordID)
{
    const QList<RecordItem> &records = m_model.records();
    const bool exists = std::any_of(
        records.cbegin(), records.cend(), [&](const RecordItem &record) { return record.id() == recordID; });
    if (!exists)
        return false;
    if (!shownIDs().contains(recordID)) {
        rememberBrowseQuery();
        setSelectedSmartCollectionID(std::nullopt);
        applyBrowseQuery(SmartCollectionQuery(QString(), CollectionFormatFilter::all, CollectionValueFilter::all,
            CollectionCopyFilter::all, CollectionCoverFilter::all, QString(), {}, m_collectionSort, m_sortAscending,
            CollectionStorageFilter::all));
        m_revealBrowseQuery = currentCollectionQuery();
    }
    setWorkspace(CollectionWorkspace::collection);
    setSelectedRecordIDs({ recordID });
    setSelectedRecordID(recordID);
    setCollectionNavigation(SystemNavigation::toRecord(recordID));
    return true;
}

} // namespace sleevebox
