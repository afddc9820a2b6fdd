/*
 * Shows the filtered copies in a list, or one line of text when there are none, and keeps the
 * list's selection in step with the browse state. Changes of the browse state come in through
 * refresh, which may replace the rows and then calls showSelection; the user's changes go out
 * through takeListSelection. Both directions set m_applyingSelection while they write, so signals
 * raised by their own writes are not taken for new user input.
 */
#include "app/shell/collection_pane.h"

#include "app/model/app_model.h"
#include "app/model/browse_state.h"
#include "app/shell/record_list_model.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QScopedValueRollback>

namespace sleevebox {

using namespace Qt::StringLiterals;

CollectionPane::CollectionPane(AppModel &model, QWidget *parent)
    : QStackedWidget(parent)
    , m_model(model)
{
    m_empty = new QLabel(tr("No copies in your collection yet."), this);
    m_empty->setObjectName(u"emptyCollection"_s);
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_recordModel = new RecordListModel(this);
    m_records = new QListView(this);
    m_records->setObjectName(u"recordList"_s);
    m_records->setModel(m_recordModel);
    m_records->setUniformItemSizes(true);
    m_records->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_records->setAccessibleName(tr("Records"));
    addWidget(m_empty);
    addWidget(m_records);
    connect(m_records, &QListView::activated, this, [this](const QModelIndex &index) {
        Q_EMIT recordActivated(index.data(RecordListModel::RecordIDRole).toUuid());
    });
    connect(&m_model.browse(), &BrowseState::changed, this, [this](BrowseState::Member member) {
        switch (member) {
        case BrowseState::Member::selectedRecordIDs:
        case BrowseState::Member::selectedRecordID:
        case BrowseState::Member::collectionNavigation:
            showSelection();
            break;
        case BrowseState::Member::workspace:
        case BrowseState::Member::insightsUseFilters:
            break;
        default:
            refresh();
            break;
        }
    });
    // setModel gives the view a new selection model, so this connection has to come after it; one
    // made earlier would listen to the replaced object.
    connect(
        m_records->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CollectionPane::takeListSelection);
    refresh();
}

void CollectionPane::refresh()
{
    // isSharedWith compares the two lists' data pointers, not their elements, so the test costs
    // the same for ten rows as for ten thousand. An equal list in a buffer of its own counts as
    // changed.
    const QList<RecordItem> &shown = m_model.browse().filteredRecords();
    // A read after every browse change; the list is rebuilt only when it changed.
    if (!m_recordModel->records().isSharedWith(shown)) {
        // If replacing the rows alters the list's selection, the flag keeps that from being
        // written back as the user's choice.
        const QScopedValueRollback applying(m_applyingSelection, true);
        m_recordModel->setRecords(shown);
    }
    setCurrentWidget(m_recordModel->rowCount() > 0 ? static_cast<QWidget *>(m_records) : m_empty);
    showSelection();
}

void CollectionPane::showSelection()
{
    // The model holds the selection; the list mirrors its shown members.
    const BrowseState &browse = m_model.browse();
    // The rollback restores the earlier value rather than false: when a write in takeListSelection
    // leads here, the flag stays set until that method ends.
    const QScopedValueRollback applying(m_applyingSelection, true);
    QItemSelection selection;
    const QList<RecordItem> &rows = m_recordModel->records();
    for (qsizetype row = 0; row < rows.size(); ++row) {
        if (browse.selectedRecordIDs().contains(rows[row].id())) {
            const QModelIndex index = m_recordModel->index(int(row));
            selection.select(index, index);
        }
    }
    // One call replaces the whole selection, so rows missing from it are deselected, and an empty
    // selection clears the list.
    m_records->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (const auto &primary = browse.selectedRecordID()) {
        const qsizetype row = m_recordModel->rowOf(*primary);
        if (row >= 0)
            m_records->selectionModel()->setCurrentIndex(m_recordModel->index(int(row)), QItemSelectionModel::NoUpdate);
    }
    // A navigation request scrolls once. Its id is stored after its row was found, so a request
    // for a copy not shown yet stays open and is tried again on the next call.
    if (const auto &navigation = browse.collectionNavigation();
        navigation && navigation->recordID && navigation->id != m_handledNavigation) {
        const qsizetype row = m_recordModel->rowOf(*navigation->recordID);
        if (row >= 0) {
            m_handledNavigation = navigation->id;
            m_records->scrollTo(m_recordModel->index(int(row)), QAbstractItemView::PositionAtTop);
        }
    }
}

void CollectionPane::takeListSelection()
{
    if (m_applyingSelection)
        return;
    // The list writes the selection, then the primary copy: the current row when
    // it is selected, else the first selected row.
    QSet<QUuid> ids;
    std::optional<QUuid> first;
    // The order of these indexes is not the order on screen, so the loop looks for the smallest
    // row: rows 7, 2, 5 set firstRow to 7, then to 2, and 5 changes nothing.
    const QModelIndexList rows = m_records->selectionModel()->selectedRows();
    int firstRow = -1;
    for (const QModelIndex &index : rows) {
        const QUuid id = index.data(RecordListModel::RecordIDRole).toUuid();
        ids.insert(id);
        if (firstRow < 0 || index.row() < firstRow) {
            firstRow = index.row();
            first = id;
        }
    }
    const QModelIndex current = m_records->selectionModel()->currentIndex();
    std::optional<QUuid> primary = first;
    if (current.isValid() && ids.contains(current.data(RecordListModel::RecordIDRole).toUuid()))
        primary = current.data(RecordListModel::RecordIDRole).toUuid();
    const QScopedValueRollback applying(m_applyingSelection, true);
    BrowseState &browse = m_model.browse();
    browse.setSelectedRecordIDs(ids);
    browse.setSelectedRecordID(primary);
}

} // namespace sleevebox
