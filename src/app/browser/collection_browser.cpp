#include "app/browser/collection_browser.h"

#include "app/widgets/symbol_icons.h"
#include "app/browser/collection_alphabet_index.h"
#include "app/browser/collection_browser_preferences.h"
#include "app/browser/collection_filter_bar.h"
#include "app/browser/collection_scroll_restoration.h"
#include "app/browser/collection_table_columns.h"
#include "app/browser/inspector_column.h"
#include "app/browser/record_actions_menu.h"
#include "app/browser/record_table_model.h"
#include "app/browser/record_table_view.h"
#include "app/browser/shelf_grid.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/browser/collection_scroll_memory.h"
#include "app/currency/currency_conversion.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/layout_fence.h"
#include "app/workspace/music_entity_view.h"

#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QEvent>
#include <QMenu>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Shown only with sections. Emptied, it is hidden first, so its buttons are
// not hidden one by one in view.
void showSections(CollectionAlphabetIndex *index, const QList<ArtistAlphabetSection> &sections)
{
    if (sections.isEmpty())
        index->hide();
    index->setSections(sections);
    index->setVisible(!sections.isEmpty());
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The unavailable-content view of an empty list: with a search, its own text.
void presentEmpty(EmptyStatePanel *panel, bool searching, const QString &symbol)
{
    if (searching)
        panel->present(
            symbol, QObject::tr("No matches"), QObject::tr("No records match this search and the current filters."));
    else
        panel->present(symbol, QObject::tr("No records"), QObject::tr("Scan a barcode or add a manual record."));
}

} // namespace

CollectionBrowser::CollectionBrowser(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"collection-browser"_s);
    setMinimumWidth(360);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setObjectName(u"collection-browser-split"_s);
    split->setChildrenCollapsible(false);
    outer->addWidget(split);

    auto *list = new QWidget(split);
    auto *listStack = new QVBoxLayout(list);
    listStack->setContentsMargins(0, 0, 0, 0);
    listStack->setSpacing(0);
    m_filterBar = new CollectionFilterBar(m_model, list);
    // Its title changes with every choice of the sidebar, its height rarely.
    listStack->addWidget(new HintFence(m_filterBar, list));
    listStack->addWidget(divider(list));
    m_pages = new QStackedWidget(list);
    listStack->addWidget(m_pages, 1);

    m_tablePage = new QWidget(m_pages);
    auto *tableStack = new QVBoxLayout(m_tablePage);
    tableStack->setContentsMargins(0, 0, 0, 0);
    tableStack->setSpacing(0);
    m_tableIndex = new CollectionAlphabetIndex(m_tablePage);
    tableStack->addWidget(m_tableIndex);
    m_table = new RecordTableView(m_tablePage);
    m_table->setObjectName(u"record-table"_s);
    m_table->setAccessibleName(tr("Records"));
    m_tableModel = new RecordTableModel(m_model, this);
    m_table->setRecordModel(m_tableModel);
    m_table->horizontalHeader()->setSortIndicatorShown(true);
    tableStack->addWidget(m_table, 1);
    // Laid over the table, following its size; clicks pass through to it.
    m_tableEmpty = new EmptyStatePanel(m_table->viewport());
    m_tableEmpty->setObjectName(u"collection-empty"_s);
    m_tableEmpty->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_tableEmpty->hide();
    m_table->viewport()->installEventFilter(this);
    m_pages->addWidget(m_tablePage);

    m_shelfPage = new QWidget(m_pages);
    auto *shelfStack = new QVBoxLayout(m_shelfPage);
    shelfStack->setContentsMargins(0, 0, 0, 0);
    shelfStack->setSpacing(0);
    m_shelfIndex = new CollectionAlphabetIndex(m_shelfPage);
    shelfStack->addWidget(m_shelfIndex);
    m_shelfStack = new QStackedWidget(m_shelfPage);
    m_shelf = new ShelfGrid(m_model, m_shelfStack);
    m_shelf->setObjectName(u"shelf-grid"_s);
    m_shelf->setAccessibleName(tr("Shelf"));
    m_shelfEmpty = new EmptyStatePanel(m_shelfStack);
    m_shelfEmpty->setObjectName(u"shelf-empty"_s);
    m_shelfStack->addWidget(m_shelf);
    m_shelfStack->addWidget(m_shelfEmpty);
    shelfStack->addWidget(m_shelfStack, 1);
    m_pages->addWidget(m_shelfPage);

    m_inspector = new InspectorColumn(m_model, split);
    m_inspector->setMinimumWidth(360);
    m_inspector->setMaximumWidth(480);
    m_inspector->setHostActions({ {},
        [this](const RecordItem &record, RecordWorkspaceTab tab) { Q_EMIT openWorkspaceRequested(record.id(), tab); },
        [this](const RecordItem &record) {
            auto *sheet = new MusicEntityDirectoryView(m_model, record, window());
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->open();
        } });
    split->addWidget(list);
    split->addWidget(m_inspector);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({ 900, 380 });

    CollectionScrollMemory &memory = m_model.collectionScrollMemory();
    m_tableScroll = new CollectionScrollRestoration(
        *m_table, memory, u"table"_s, [this] { return isCurrent(u"table"_s); },
        [this](const QUuid &id) { return m_table->revealOffset(id); });
    m_shelfScroll = new CollectionScrollRestoration(
        *m_shelf, memory, u"shelf"_s, [this] { return isCurrent(u"shelf"_s); },
        [this](const QUuid &id) { return m_shelf->revealOffset(id); });

    connect(m_tableIndex, &CollectionAlphabetIndex::jump, this,
        [this](const QUuid &id) { m_model.browse().jumpToArtistLetter(id); });
    connect(m_shelfIndex, &CollectionAlphabetIndex::jump, m_shelf, &ShelfGrid::scrollToSection);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        &CollectionBrowser::takeTableSelection);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionClicked, this, &CollectionBrowser::headerClicked);
    const auto storeColumns = [this] {
        const QString key = CollectionTableColumns::preferenceKey(m_model.browse());
        CollectionTableColumns::write(m_model.settings(), key,
            CollectionTableColumns::withHeaderGeometry(
                *m_table->horizontalHeader(), CollectionTableColumns::read(m_model.settings(), key)));
    };
    connect(m_table->horizontalHeader(), &QHeaderView::sectionMoved, this, storeColumns);
    connect(m_table->horizontalHeader(), &QHeaderView::sectionResized, this, storeColumns);
    connect(m_table->horizontalHeader(), &QHeaderView::customContextMenuRequested, this, [this](const QPoint &point) {
        QMenu menu(this);
        CollectionTableColumns::fillMenu(
            menu,
            [this] {
                return CollectionTableColumns::read(
                    m_model.settings(), CollectionTableColumns::preferenceKey(m_model.browse()));
            },
            [this](const TableColumnLayout &layout) {
                CollectionTableColumns::write(
                    m_model.settings(), CollectionTableColumns::preferenceKey(m_model.browse()), layout);
                m_columnKey.clear();
                refresh();
            });
        menu.exec(m_table->horizontalHeader()->mapToGlobal(point));
    });
    connect(m_table, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        const int row = m_table->rowAt(point.y());
        const auto clicked = m_tableModel->recordIDAt(row);
        if (!clicked)
            return;
        // The clicked row, with the other selected rows when it is one of them.
        // Selected copies the list hides are left out.
        QSet<QUuid> ids { *clicked };
        if (m_model.browse().selectedRecordIDs().contains(*clicked)) {
            const QList<QUuid> shown = m_model.browse().shownSelectedRecordIDs();
            ids = QSet<QUuid>(shown.cbegin(), shown.cend());
        }
        std::unique_ptr<QMenu> menu(recordActionsMenu(ids, this));
        menu->exec(m_table->viewport()->mapToGlobal(point));
    });
    connect(m_shelf, &ShelfGrid::contextMenuRequested, this, [this](const QList<QUuid> &ids, const QPoint &at) {
        std::unique_ptr<QMenu> menu(recordActionsMenu(QSet<QUuid>(ids.cbegin(), ids.cend()), this));
        menu->exec(at);
    });
    connect(m_table, &RecordTableView::openRequested, this, &CollectionBrowser::openRecordRequested);
    connect(m_shelf, &ShelfGrid::openRequested, this, &CollectionBrowser::openRecordRequested);
    connect(m_table, &RecordTableView::quickViewRequested, this, &CollectionBrowser::requestQuickView);
    connect(m_shelf, &ShelfGrid::quickViewRequested, this, &CollectionBrowser::requestQuickView);
    connect(m_table, &RecordTableView::openSelectionRequested, this, &CollectionBrowser::openSelection);
    connect(m_shelf, &ShelfGrid::openSelectionRequested, this, &CollectionBrowser::openSelection);
    connect(m_table, &RecordTableView::deleteSelectionRequested, this, &CollectionBrowser::deleteSelection);
    connect(m_shelf, &ShelfGrid::deleteSelectionRequested, this, &CollectionBrowser::deleteSelection);
    connect(m_filterBar, &CollectionFilterBar::preferencesChanged, this, [this] {
        m_columnKey.clear();
        refresh();
    });

    connect(&m_model.browse(), &BrowseState::changed, this, [this](BrowseState::Member member) {
        switch (member) {
        case BrowseState::Member::selectedRecordIDs:
        case BrowseState::Member::selectedRecordID:
            if (!followSelection())
                break;
            showTableSelection();
            m_shelf->viewport()->update();
            m_inspector->refresh();
            break;
        case BrowseState::Member::insightsUseFilters:
            break;
        case BrowseState::Member::searchText:
            // While the finds are made on the pool the list shown stays as it
            // is: the table, the shelf and the inspector follow once, when
            // they land. The bar shows the query (a smart collection's
            // update) at once.
            if (!m_model.browse().isShownListReady()) {
                m_filterBar->refresh();
                break;
            }
            refresh();
            break;
        default:
            refresh();
            break;
        }
    });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::loans) {
            m_tableModel->refreshCells();
            m_shelf->viewport()->update();
        }
    });
    connect(
        &m_model.currencyConversion(), &CurrencyConversion::changed, this, [this] { m_tableModel->refreshCells(); });
    refresh();
}

CollectionBrowser::~CollectionBrowser() = default;

QString CollectionBrowser::viewMode() const
{
    return CollectionBrowserPreferences::viewMode(m_model.settings());
}

bool CollectionBrowser::isCurrent(const QString &mode) const
{
    const BrowseState &browse = m_model.browse();
    const CollectionScrollRestoration *restoration = mode == u"table"_s ? m_tableScroll : m_shelfScroll;
    return browse.workspace() == CollectionWorkspace::collection
        && browse.collectionBrowseKey() == restoration->collection() && viewMode() == mode;
}

void CollectionBrowser::refresh()
{
    const QString mode = viewMode();
    const bool switched = mode != m_shownMode;
    m_shownMode = mode;
    m_filterBar->refresh();
    followSelection();
    m_inspector->followSelection();
    if (mode == u"shelf"_s) {
        m_pages->setCurrentWidget(m_shelfPage);
        // The page just shown gets its size now, so tiles and reveals use it.
        m_shelfPage->layout()->activate();
        refreshShelf(switched);
    } else {
        m_pages->setCurrentWidget(m_tablePage);
        m_tablePage->layout()->activate();
        refreshTable(switched);
    }
}

void CollectionBrowser::refreshTable(bool rebuild)
{
    BrowseState &browse = m_model.browse();
    const QString key = browse.collectionBrowseKey();
    // The list of another context made on the pool: the table shows the one
    // it has until that lands, rather than being made again for it twice.
    if (!rebuild && key != m_tableKey && !browse.isShownListReady())
        return;
    const QList<RecordItem> &shown = browse.filteredRecords();
    // Sections, the match column and the empty text follow the list shown, not
    // the query: while a new list is made the table stays as it was, and
    // changes once, when the list lands.
    const QList<ArtistAlphabetSection> sections = CollectionBrowserPreferences::artistAlphabet(m_model.settings(), key)
        ? browse.artistSections()
        : QList<ArtistAlphabetSection>();
    rebuild = rebuild || key != m_tableKey || sections.size() != m_tableSections;
    // A list whose copies kept their rows (an edit) redraws only the changed rows.
    bool followed = false;
    if (!rebuild && !m_tableModel->records().isSharedWith(shown)) {
        const QScopedValueRollback applying(m_applying, true);
        followed = m_tableModel->followContent(shown, sections, browse.shownOrder());
        rebuild = !followed;
    }
    const QString columnKey = CollectionTableColumns::preferenceKey(browse);
    const bool searching = browse.isShowingSearchFinds();
    if (rebuild) {
        m_tableScroll->beginRebuild(key);
        m_tableKey = key;
        m_tableSections = sections.size();
        {
            const QScopedValueRollback applying(m_applying, true);
            m_tableModel->setContent(shown, sections, browse.shownOrder());
        }
        const bool indexHidden = m_tableIndex->isHidden();
        showSections(m_tableIndex, sections);
        // The table takes the index's room now, so it is laid out and painted
        // once, at its new size.
        if (m_tableIndex->isHidden() != indexHidden)
            m_tablePage->layout()->activate();
    }
    const bool columnsChanged = columnKey != m_columnKey || searching != m_columnsSearching;
    if (rebuild || columnsChanged) {
        m_columnKey = columnKey;
        m_columnsSearching = searching;
        applyColumns();
    }
    updateSortIndicator();
    // Shown only over an empty list.
    if (shown.isEmpty())
        presentEmpty(m_tableEmpty, searching, u"record.circle"_s);
    m_tableEmpty->setGeometry(m_table->viewport()->rect());
    m_tableEmpty->setVisible(shown.isEmpty());
    showTableSelection();
    // Rows and columns as they were (another member of the browse state
    // changed): nothing to lay out or paint again.
    if (rebuild || columnsChanged)
        m_table->doItemsLayout();
    m_tableScroll->restore(browse.collectionNavigation());
}

void CollectionBrowser::applyColumns()
{
    // The table is laid out and painted whole right after: a column shown,
    // hidden or resized here would otherwise repaint the table from that
    // column on at the view's next turn. Nor is it the user's to keep.
    const QSignalBlocker quiet(m_table->horizontalHeader());
    CollectionTableColumns::apply(*m_table->horizontalHeader(),
        CollectionTableColumns::read(m_model.settings(), m_columnKey), m_columnsSearching);
}

void CollectionBrowser::refreshShelf(bool rebuild)
{
    BrowseState &browse = m_model.browse();
    const QString key = browse.collectionBrowseKey();
    const QList<RecordItem> &shown = browse.filteredRecords();
    // As the table: the groups follow the list shown (a search's groups come
    // with its finds).
    const bool searching = browse.isShowingSearchFinds();
    const QList<ArtistAlphabetSection> sections = CollectionBrowserPreferences::artistAlphabet(m_model.settings(), key)
        ? browse.artistSections()
        : QList<ArtistAlphabetSection>();
    const qsizetype groups = searching ? -2 : sections.size();
    rebuild = rebuild || key != m_shelfKey || !m_shelfRecords.isSharedWith(shown) || groups != m_shelfGroups
        || searching != m_shelfSearching;
    if (rebuild) {
        m_shelfScroll->beginRebuild(key);
        m_shelfKey = key;
        m_shelfRecords = shown;
        m_shelfGroups = groups;
        m_shelfSearching = searching;
        QList<ShelfGrid::Group> built;
        if (searching) {
            // Search results group by the category of their first match; no
            // letter sections while searching.
            for (const BrowseState::SearchResultGroup &group : browse.searchResultGroups())
                built.append({ toString(group.category), int(group.records.size()), false, group.records });
        } else if (!sections.isEmpty()) {
            for (const ArtistAlphabetSection &section : sections)
                built.append({ section.letter, int(section.size()), true, section.records() });
        } else if (!shown.isEmpty()) {
            built.append({ QString(), int(shown.size()), false, shown });
        }
        m_shelf->setGroups(built, searching);
        showSections(m_shelfIndex, searching ? QList<ArtistAlphabetSection>() : sections);
        presentEmpty(m_shelfEmpty, searching, u"square.grid.2x2"_s);
        m_shelfStack->setCurrentWidget(shown.isEmpty() ? static_cast<QWidget *>(m_shelfEmpty) : m_shelf);
    }
    m_shelf->relayout();
    m_shelf->viewport()->update();
    m_shelfScroll->restore(browse.collectionNavigation());
}

bool CollectionBrowser::focusFirstResult()
{
    BrowseState &browse = m_model.browse();
    if (!browse.hasShownRecords())
        return false;
    const QUuid first = browse.filteredRecords().first().id();
    // One row: the primary copy first, so the inspector comes to it once.
    browse.setSelectedRecordID(first);
    browse.setSelectedRecordIDs({ first });
    if (viewMode() == u"shelf"_s) {
        m_shelf->setFocus(Qt::OtherFocusReason);
    } else {
        m_table->scrollToTop();
        m_table->setFocus(Qt::OtherFocusReason);
    }
    return true;
}

bool CollectionBrowser::followSelection()
{
    const BrowseState &browse = m_model.browse();
    if (browse.selectedRecordIDs() == m_shownSelection && browse.selectedRecordID() == m_shownPrimary)
        return false;
    m_shownSelection = browse.selectedRecordIDs();
    m_shownPrimary = browse.selectedRecordID();
    return true;
}

void CollectionBrowser::showTableSelection()
{
    // The model holds the selection; the table mirrors its shown members.
    const BrowseState &browse = m_model.browse();
    const QScopedValueRollback applying(m_applying, true);
    QItemSelection selection;
    for (const QUuid &id : browse.selectedRecordIDs()) {
        const int row = m_tableModel->rowOf(id);
        if (row >= 0)
            selection.select(m_tableModel->index(row, 0), m_tableModel->index(row, RecordTableColumn::count - 1));
    }
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (const auto &primary = browse.selectedRecordID()) {
        const int row = m_tableModel->rowOf(*primary);
        if (row >= 0)
            m_table->selectionModel()->setCurrentIndex(m_tableModel->index(row, 0), QItemSelectionModel::NoUpdate);
    }
}

void CollectionBrowser::takeTableSelection()
{
    if (m_applying)
        return;
    BrowseState &browse = m_model.browse();
    // A table being replaced must not overwrite the new context's selection.
    if (browse.collectionBrowseKey() != m_tableKey)
        return;
    QSet<QUuid> ids;
    for (const QModelIndex &index : m_table->selectionModel()->selectedRows()) {
        if (const auto id = m_tableModel->recordIDAt(index.row()))
            ids.insert(*id);
    }
    // The primary copy is the first selected one in shown order.
    std::optional<QUuid> primary;
    qsizetype primaryRow = -1;
    for (const QUuid &id : std::as_const(ids)) {
        const qsizetype row = browse.shownRow(id);
        if (row >= 0 && (primaryRow < 0 || row < primaryRow)) {
            primary = id;
            primaryRow = row;
        }
    }
    const QScopedValueRollback applying(m_applying, true);
    // Announced in the order that never shows a copy on its way: one row's
    // primary copy first (a click or an arrow key brings the inspector to it
    // once), several rows' selection first (a primary copy outside the old
    // selection would otherwise show alone before the panel for all of them).
    if (ids.size() > 1) {
        browse.setSelectedRecordIDs(ids);
        browse.setSelectedRecordID(primary);
    } else {
        browse.setSelectedRecordID(primary);
        browse.setSelectedRecordIDs(ids);
    }
}

void CollectionBrowser::headerClicked(int logical)
{
    // A header click only writes the model's sort; the list re-sorts itself.
    const RecordTableColumn &column = RecordTableColumn::all()[logical];
    if (column.sort) {
        BrowseState &browse = m_model.browse();
        const bool same = browse.collectionSort() == *column.sort;
        const bool ascending = same ? !browse.sortAscending() : true;
        browse.setCollectionSort(*column.sort);
        browse.setSortAscending(ascending);
    }
    updateSortIndicator();
}

void CollectionBrowser::updateSortIndicator()
{
    const BrowseState &browse = m_model.browse();
    const auto column = RecordTableColumn::forSort(browse.collectionSort());
    m_table->horizontalHeader()->setSortIndicator(
        column ? int(*column) : -1, browse.sortAscending() ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CollectionBrowser::requestQuickView()
{
    QList<QUuid> ids;
    for (const RecordItem &record : m_model.browse().filteredRecords()) {
        if (m_model.browse().selectedRecordIDs().contains(record.id()))
            ids.append(record.id());
    }
    Q_EMIT quickViewRequested(ids);
}

void CollectionBrowser::openSelection()
{
    // As the table's primary action: one selected copy opens, several do not.
    const QList<QUuid> ids = m_model.browse().shownSelectedRecordIDs();
    if (ids.size() == 1)
        Q_EMIT openRecordRequested(ids.first());
}

void CollectionBrowser::deleteSelection()
{
    const QList<QUuid> ids = m_model.browse().shownSelectedRecordIDs();
    if (!ids.isEmpty() && !m_model.isPreparingRecordChange())
        m_model.confirmDeleteRecords(QSet<QUuid>(ids.cbegin(), ids.cend()));
}

bool CollectionBrowser::eventFilter(QObject *watched, QEvent *event)
{
    // The empty table's text stays centred in the table as it resizes.
    if (watched == m_table->viewport() && event->type() == QEvent::Resize)
        m_tableEmpty->setGeometry(m_table->viewport()->rect());
    return QWidget::eventFilter(watched, event);
}

QMenu *CollectionBrowser::recordActionsMenu(const QSet<QUuid> &ids, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(u"record-actions"_s);
    RecordActionsMenu::fill(
        *menu, m_model, ids, [this](const QUuid &id) { Q_EMIT openRecordRequested(id); },
        [this](const QList<QUuid> &shown) { Q_EMIT quickViewRequested(shown); });
    return menu;
}

} // namespace sleevebox
