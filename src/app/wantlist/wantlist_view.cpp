/*
 * Shows the wantlist as a searchable, sortable table beside a detail pane for the selected entry,
 * and opens the dialogs that change it. The selection lives in the app model and the search text
 * and sort order live here; refresh() combines them into the table, the export menu and the detail
 * pane. Changes to the wantlist or the selection, and a finished worker sort, lead back to
 * refresh(), while changes to the records lead only to refreshOwned(). Edits go out through
 * dialogs or WantlistActions, and their effect comes back as a model change, so no handler here
 * updates the table by itself.
 */
#include "app/wantlist/wantlist_view.h"

#include "app/widgets/inspector_widgets.h"

#include "app/covers/cover_request.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/display_currency_amount.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/model/confirmer.h"
#include "app/wantlist/wantlist_actions.h"
#include "app/scan/release_search_view.h"
#include "app/wantlist/acquire_wanted_view.h"
#include "app/wantlist/wanted_release_editor.h"
#include "app/wantlist/wantlist_table_model.h"
#include "app/widgets/shown_paint.h"
#include "app/widgets/shown_refresh.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/prominent_button.h"
#include "app/widgets/source_link.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/scroll_bar_paint_cache.h"
#include "app/widgets/text_row_delegate.h"
#include "app/widgets/workspace_status_line.h"
#include "app/widgets/measured_label.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Plain text format keeps a title or note containing markup characters from being drawn as rich
// text.
QLabel *plain(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLabel *secondary(const QString &text, QWidget *parent, qreal scale = 0.85)
{
    QLabel *label = plain(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// `label` in a heading's font.
QLabel *heading(QLabel *label, qreal scale, bool bold)
{
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// Makes a plain label first, then hands it to the overload above, so headings made from text keep
// the plain text format too.
QLabel *heading(const QString &text, qreal scale, bool bold, QWidget *parent)
{
    return heading(plain(text, parent), scale, bold);
}

// A label above its value; the value can be selected and wraps.
QWidget *detailField(const QString &label, QWidget *value, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(secondary(label, box));
    // Adding the value to this layout moves it under box, whatever parent it was created with, so
    // it is deleted together with its field.
    stack->addWidget(value);
    return box;
}

QWidget *detailField(const QString &label, const QString &value, QWidget *parent)
{
    QLabel *text = wrappedText(value, parent);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The caption and the value are separate labels on screen, so the value's accessible name
    // carries both, as in "Notes: first pressing only".
    text->setAccessibleName(label + u": "_s + value);
    return detailField(label, text, parent);
}

QToolButton *iconButton(const QString &symbol, const QString &help, const QString &id, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(id);
    button->setIcon(symbolIcon(symbol));
    button->setToolTip(help);
    // The button shows no text, so the help string is also the name that assistive tools read out.
    button->setAccessibleName(help);
    button->setAutoRaise(true);
    return button;
}

// Format, catalogue number and year, the empty ones left out.
QString captionLine(const RecordItem &release)
{
    // The year is optional, so a missing one becomes an empty string and drops out with the other
    // empty parts. A release with a format and a year but no catalogue number gives two parts and
    // a single dot, with no doubled separator.
    QStringList parts;
    for (const QString &part : { toString(release.format()), release.catalogNumber(),
             release.releaseYear() ? QString::number(*release.releaseYear()) : QString() }) {
        if (!part.isEmpty())
            parts.append(part);
    }
    return parts.join(u" \u00B7 "_s);
}

} // namespace

// Builds the header, the list pane and the detail pane, connects them, and only then refreshes,
// because refresh() touches the widgets created here. The order starts with a single key, artist
// ascending; sortByColumn() adds further keys in front.
WantlistView::WantlistView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_sortOrder({ WantedSortComparator(CollectionSort::artist, RecordSortComparator::Order::forward) })
{
    setObjectName(u"wantlist-view"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *header = new QWidget(this);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 18, 18, 18);
    headerRow->setSpacing(12);
    auto *icon = new QLabel(header);
    icon->setPixmap(symbolIcon(u"heart.text.clipboard").pixmap(22, 22));
    headerRow->addWidget(icon);
    headerRow->addWidget(heading(tr("Wantlist"), 1.4, true, header));
    m_count = plain(QString(), header);
    m_count->setObjectName(u"wantlist-count"_s);
    m_count->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_count->setForegroundRole(QPalette::PlaceholderText);
    headerRow->addWidget(m_count);
    headerRow->addStretch(1);
    auto *find = new QPushButton(symbolIcon(u"magnifyingglass"), tr("Find Release"), header);
    find->setObjectName(u"wantlist-find-release"_s);
    find->setAccessibleName(tr("Find Release"));
    connect(find, &QPushButton::clicked, this, &WantlistView::findRelease);
    headerRow->addWidget(find);
    QToolButton *add = iconButton(u"plus"_s, tr("New wanted release"), u"wantlist-new"_s, header);
    connect(add, &QToolButton::clicked, this, &WantlistView::newEntry);
    headerRow->addWidget(add);
    m_export = iconButton(u"square.and.arrow.up"_s, tr("Export Wantlist"), u"wantlist-export"_s, header);
    m_export->setPopupMode(QToolButton::InstantPopup);
    headerRow->addWidget(m_export);
    stack->addWidget(header);
    auto *status = new WorkspaceStatusLine(model, u"wantlist-status"_s, this);
    status->setContentsMargins(18, 0, 18, 12);
    stack->addWidget(status);
    stack->addWidget(InspectorWidgets::divider(this));

    auto *split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto *listPane = new QWidget(split);
    listPane->setMinimumWidth(330);
    auto *listStack = new QVBoxLayout(listPane);
    listStack->setContentsMargins(0, 12, 0, 0);
    listStack->setSpacing(12);
    m_searchField = new QLineEdit(listPane);
    m_searchField->setObjectName(u"wantlist-search"_s);
    m_searchField->setPlaceholderText(tr("Search Wantlist"));
    m_searchField->setAccessibleName(tr("Search Wantlist"));
    m_searchField->setClearButtonEnabled(true);
    connect(m_searchField, &QLineEdit::textChanged, this, &WantlistView::setSearch);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(m_searchField);
    listStack->addLayout(searchRow);

    // Holds three pages, of which refresh() shows one: the table, the empty message, or the
    // loading panel until the first sorted list arrives.
    m_listStack = new QStackedWidget(listPane);
    m_tableModel = new WantlistTableModel(this);
    m_table = new QTableView(m_listStack);
    m_table->setObjectName(u"wantlist-table"_s);
    // Has to come before the column setup and the selection connection below: the header has no
    // sections until a model is set, and setModel() replaces the selection model.
    m_table->setModel(m_tableModel);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setAlternatingRowColors(true);
    // The page is repainted whole each time it comes forward: rows drawn from
    // text laid out once, the bars from their last paint.
    m_table->setItemDelegate(new TextRowDelegate(m_table));
    ScrollBarPaintCache::install(m_table->verticalScrollBar());
    ScrollBarPaintCache::install(m_table->horizontalScrollBar());
    QHeaderView *columns = m_table->horizontalHeader();
    columns->setSectionResizeMode(WantlistTableModel::artist, QHeaderView::Stretch);
    columns->setSectionResizeMode(WantlistTableModel::title, QHeaderView::Stretch);
    columns->setSectionResizeMode(WantlistTableModel::format, QHeaderView::Fixed);
    columns->resizeSection(WantlistTableModel::format, 65);
    // The view's own sorting stays off. A click only reports its column to sortByColumn(), and the
    // rows come from the model already in order.
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(true);
    connect(columns, &QHeaderView::sectionClicked, this, &WantlistView::sortByColumn);
    connect(
        m_table->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex &current) {
            // refresh() moves the current row itself, and clearing the selection reports an
            // invalid index. Without this test those programmatic changes would be written back to
            // the app model as if the user had picked a row.
            if (m_refreshing || !current.isValid())
                return;
            m_model.setSelectedWantedID(current.data(WantlistTableModel::idRole).toUuid());
        });
    m_listEmpty = new EmptyStatePanel(m_listStack);
    m_listEmpty->setObjectName(u"wantlist-empty"_s);
    // Still, as the other pages that wait for a worker.
    m_loading = new EmptyStatePanel(m_listStack);
    m_loading->setObjectName(u"wantlist-loading"_s);
    m_loading->present(u"heart.text.clipboard"_s, tr("Loading Wantlist\u2026"));
    m_listStack->addWidget(m_table);
    m_listStack->addWidget(m_listEmpty);
    m_listStack->addWidget(m_loading);
    listStack->addWidget(m_listStack, 1);

    m_detail = new QScrollArea(split);
    m_detail->setObjectName(u"wantlist-detail"_s);
    m_detail->setWidgetResizable(true);
    m_detail->setFrameShape(QFrame::NoFrame);
    m_detail->setMinimumWidth(350);
    m_detail->setMaximumWidth(460);
    split->addWidget(listPane);
    split->addWidget(m_detail);
    // Extra width goes to the list; the detail pane keeps its size within its limits of 350 and
    // 460.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    split->setSizes({ 600, 380 });
    stack->addWidget(split, 1);

    auto *shown = new ShownRefresh(this, [this] { refresh(); });
    auto *owned = new ShownRefresh(this, [this] { refreshOwned(); });
    // A worker's result is not passed along with the signal. The refresh asks the actions again,
    // and this time the answer can be at hand.
    connect(&m_model.wantlistActions(), &WantlistActions::ownedIndexReady, owned, [owned] { owned->request(); });
    connect(&m_model.wantlistActions(), &WantlistActions::shownReady, shown, [shown] { shown->request(); });
    // Of the copies, the page shows only the shown entry's owned matches.
    connect(&m_model, &AppModel::changed, this, [shown, owned](AppModel::Member member) {
        if (member == AppModel::Member::wantlist || member == AppModel::Member::selectedWantedID)
            shown->request();
        else if (member == AppModel::Member::records)
            owned->request();
    });

    // Last, since it needs the table, the stacked pages, the export button and the detail area to
    // exist.
    refresh();
}

WantlistView::~WantlistView() = default;

void WantlistView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window keeps this view between visits; each visit is a coming on
    // screen. A list still being sorted selects when it lands.
    if (const auto shown = m_model.wantlistActions().shownWantedReleasesIfReady(m_search, m_sortOrder))
        selectFirstUnlessSelected(*shown);
}

// Fills in a selection only where there is none. A selected entry that the search hides stays
// selected: its row is not highlighted, but the detail pane keeps showing it, because selected()
// looks through the whole wantlist.
void WantlistView::selectFirstUnlessSelected(const QList<WantedRelease> &shown)
{
    if (!m_model.selectedWantedID() && !shown.isEmpty())
        m_model.setSelectedWantedID(shown.first().id);
}

void WantlistView::setSearch(const QString &search)
{
    if (search == m_search)
        return;
    // Stored before the field is updated: setText() emits textChanged, which calls this method
    // again, and that inner call must find the same text and return. Typing takes the same route
    // with the field already up to date.
    m_search = search;
    if (m_searchField->text() != search)
        m_searchField->setText(search);
    refresh();
}

// A click on the leading column reverses it; a click on another column puts that one in front,
// ascending, and keeps the earlier keys as tie breakers. From artist ascending, clicking Title
// gives title, artist; clicking Title again gives title descending, artist; clicking Artist then
// gives artist ascending, title descending.
void WantlistView::sortByColumn(int column)
{
    // Indexed by column number, so the order here must match WantlistTableModel::Column.
    static const CollectionSort fields[] = { CollectionSort::artist, CollectionSort::title, CollectionSort::format };
    if (column < 0 || column >= WantlistTableModel::columnCount_)
        return;
    const CollectionSort field = fields[column];
    using Order = RecordSortComparator::Order;
    if (!m_sortOrder.isEmpty() && m_sortOrder.first().field() == field) {
        const Order reversed = m_sortOrder.first().order() == Order::forward ? Order::reverse : Order::forward;
        m_sortOrder.first() = WantedSortComparator(field, reversed);
    } else {
        // Removes the field's older place in the list first, so a field occurs once and the list
        // cannot grow past the three columns.
        m_sortOrder.removeIf([field](const WantedSortComparator &each) { return each.field() == field; });
        m_sortOrder.prepend(WantedSortComparator(field, Order::forward));
    }
    refresh();
}

// Unlike refresh(), this asks for the list outright: it gets an answer even when the order is not
// at hand, at the cost of sorting during the call.
QList<WantedRelease> WantlistView::shownEntries() const
{
    return m_model.wantlistActions().shownWantedReleases(m_search, m_sortOrder);
}

// Searches the whole wantlist and not only the shown rows. The result is a copy, and it is empty
// both when nothing is selected and when the selected id is no longer on the wantlist.
std::optional<WantedRelease> WantlistView::selected() const
{
    const std::optional<QUuid> &id = m_model.selectedWantedID();
    if (!id)
        return std::nullopt;
    for (const WantedRelease &entry : m_model.wantlist()) {
        if (entry.id == *id)
            return entry;
    }
    return std::nullopt;
}

void WantlistView::refresh()
{
    // The header counts the whole wantlist, whatever the search leaves; the number of shown
    // entries appears in the export menu.
    const qsizetype total = m_model.wantlist().size();
    m_count->setText(QLocale().toString(qint64(total)));
    m_count->setAccessibleName(tr("%1 wanted releases").arg(total));
    refreshSortIndicator();
    // A long wantlist is sorted on a worker: the page waits for its first
    // list, and a later sort keeps the rows shown until the new order lands.
    const std::optional<QList<WantedRelease>> ready
        = m_model.wantlistActions().shownWantedReleasesIfReady(m_search, m_sortOrder);
    if (!ready) {
        // Before the first list there is nothing to keep on screen and no shown list to export.
        // Afterwards the old rows and menu stay until the new order lands.
        if (!m_listed) {
            m_listStack->setCurrentWidget(m_loading);
            m_export->setEnabled(false);
        }
        // The detail pane does not depend on the sorted list, so a new selection or an edited
        // entry shows without waiting for it.
        refreshDetail();
        return;
    }
    m_listed = true;
    const QList<WantedRelease> &shown = *ready;
    // Comes before the row lookup below, so that a first entry selected here is highlighted in the
    // same pass.
    selectFirstUnlessSelected(shown);

    // Held from the change of rows until the current row is set again, so the selection handler
    // ignores what happens in between.
    m_refreshing = true;
    m_tableModel->setEntries(shown);
    // -1 both without a selection and when the search hides the selected entry; the table then
    // shows no selected row, while the model keeps its id.
    const int row = m_model.selectedWantedID() ? m_tableModel->rowOf(*m_model.selectedWantedID()) : -1;
    if (row >= 0) {
        m_table->selectionModel()->setCurrentIndex(
            m_tableModel->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        m_table->selectionModel()->clear();
    }
    m_refreshing = false;

    // Remembers the page on screen, so the extra paint below happens only when the page really
    // changes.
    QWidget *const listed = m_listStack->currentWidget();
    if (shown.isEmpty()) {
        // The test is on the text as typed: spaces are a search.
        if (m_search.isEmpty())
            m_listEmpty->present(u"heart.text.clipboard"_s, tr("No wanted releases"));
        else
            m_listEmpty->present(u"magnifyingglass"_s, tr("No matches"));
        m_listStack->setCurrentWidget(m_listEmpty);
    } else {
        m_listStack->setCurrentWidget(m_table);
    }
    // The first sorted list takes the loading panel's place.
    if (m_listStack->currentWidget() != listed)
        paintShownOnce(m_listStack->currentWidget());
    refreshExportMenu(shown);
    refreshDetail();
}

// Only the leading key is shown in the header; tie breakers are not visible. Setting the indicator
// does not emit sectionClicked, so this cannot start another sort.
void WantlistView::refreshSortIndicator()
{
    if (m_sortOrder.isEmpty())
        return;
    const int column = int(m_sortOrder.first().field() == CollectionSort::title ? WantlistTableModel::title
            : m_sortOrder.first().field() == CollectionSort::format             ? WantlistTableModel::format
                                                                                : WantlistTableModel::artist);
    m_table->horizontalHeader()->setSortIndicator(
        column, m_sortOrder.first().order() == RecordSortComparator::Order::forward ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// Rebuilds the menu on each refresh that has a list, because the titles carry counts and the items
// carry the entries. If a search matches nothing in a wantlist of 12, "Shown releases (0)" is
// disabled and "Entire Wantlist (12)" still works.
void WantlistView::refreshExportMenu(const QList<WantedRelease> &shown)
{
    const QList<WantedRelease> &all = m_model.wantlist();
    m_export->setEnabled(!all.isEmpty());
    auto *menu = new QMenu(m_export);
    menu->setObjectName(u"wantlist-export-menu"_s);
    const auto submenu = [this, menu](const QString &title, const QList<WantedRelease> &entries, bool enabled) {
        QMenu *sub = menu->addMenu(title);
        sub->setEnabled(enabled);
        for (const bool markdown : { false, true }) {
            QAction *item = sub->addAction(markdown ? tr("Markdown") : tr("CSV"));
            // The entries are captured by value: the item is triggered long after this function
            // has returned, and it then exports the list its title counted.
            connect(item, &QAction::triggered, this,
                [this, entries, markdown] { m_model.wantlistActions().exportWantlist(entries, markdown); });
        }
    };
    submenu(tr("Shown releases (%1)").arg(shown.size()), shown, !shown.isEmpty());
    // Needs no test of its own, since the export button is disabled when the wantlist is empty.
    submenu(tr("Entire Wantlist (%1)").arg(all.size()), all, true);
    // The old menu may be the one whose item is running.
    if (QMenu *old = m_export->menu())
        old->deleteLater();
    // Set after the old menu has been fetched, as menu() would otherwise return the new one.
    // setMenu() does not take ownership; the menu is freed through its parent, the button.
    m_export->setMenu(menu);
}

// Compares the whole entry and not just its id, so an edit to the notes or price rebuilds the
// pane, while a new search or sort order leaves it and its scroll position alone.
void WantlistView::refreshDetail()
{
    const std::optional<WantedRelease> entry = selected();
    // Built again only when the entry changed; the owned copies follow the library alone.
    if (m_detail->widget() && entry == m_shownDetail)
        return;
    m_shownDetail = entry;
    QWidget *content = nullptr;
    if (entry) {
        content = detail(*entry);
    } else {
        auto *empty = new EmptyStatePanel;
        empty->setObjectName(u"wantlist-detail-empty"_s);
        empty->setMinimumHeight(300);
        empty->present(u"record.circle"_s, tr("Select a wanted release"));
        content = empty;
    }
    // The old pane goes later: one of its buttons may be what started this.
    if (QWidget *old = m_detail->takeWidget())
        old->deleteLater();
    // Takes ownership of the content. It would also delete a widget still in place at once, which
    // is why the old one is taken out beforehand.
    m_detail->setWidget(content);
    paintShownOnce(content);
    // A new pane comes with an empty box for the owned copies, so it has to be filled again even
    // if the copies are unchanged.
    refreshOwned();
}

// Fills the box in the current detail pane with the number of owned copies and a button to the
// first. If the index is not at hand, the box stays as it is until ownedIndexReady brings control
// back here.
void WantlistView::refreshOwned()
{
    if (!m_ownedBox || !m_shownDetail)
        return;
    const std::optional<QList<RecordItem>> found = m_model.wantlistActions().ownedMatchesIfReady(*m_shownDetail);
    if (!found)
        return;
    const QList<RecordItem> &owned = *found;
    // The count and the first id are all that the box displays, so they decide whether it is
    // rebuilt. With two matches, an edit to the second copy that leaves it a match in the same
    // place changes nothing here.
    const std::pair<qsizetype, QUuid> shown { owned.size(), owned.isEmpty() ? QUuid() : owned.first().id() };
    if (m_ownedShown == shown)
        return;
    m_ownedShown = shown;
    // Its button may be what started this: the old contents go later.
    for (QWidget *child : m_ownedBox->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        // deleteLater() waits for the event loop, so the old children are hidden now to keep them
        // from showing beside the new ones.
        child->hide();
        child->deleteLater();
    }
    // A widget holds one layout at a time, so the old one must go before the new one can be
    // installed. On the first fill there is none, and deleting null does nothing.
    delete m_ownedBox->layout();
    auto *stack = new QVBoxLayout(m_ownedBox);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    if (owned.isEmpty()) {
        // A hidden widget takes no room in the pane's layout, so no gap is left where the matches
        // would be.
        m_ownedBox->hide();
        return;
    }
    // An earlier answer without matches may have hidden the box. isHidden() tests the box itself,
    // whereas isVisible() would also be false while the whole page is off screen.
    if (m_ownedBox->isHidden())
        m_ownedBox->show();
    QWidget *pane = m_ownedBox;
    auto *ownedRow = new QHBoxLayout;
    auto *ownedIcon = new QLabel(pane);
    ownedIcon->setPixmap(symbolIcon(u"square.stack").pixmap(16, 16));
    // One match reads "1 related owned copy", three read "3 related owned copies".
    QLabel *ownedLabel = secondary(
        tr("%1 related owned %2").arg(owned.size()).arg(owned.size() == 1 ? tr("copy") : tr("copies")), pane, 1.0);
    ownedLabel->setObjectName(u"wantlist-owned-matches"_s);
    ownedRow->addWidget(ownedIcon);
    ownedRow->addWidget(ownedLabel, 1);
    stack->addLayout(ownedRow);
    auto *show = new QPushButton(tr("Show Owned Copy"), pane);
    show->setObjectName(u"wantlist-show-owned"_s);
    const QUuid first = owned.first().id();
    connect(show, &QPushButton::clicked, this, [this, first] { m_model.browse().openRecordInCollection(first); });
    stack->addWidget(show, 0, Qt::AlignLeft);
}

// Returns the pane without a parent; refreshDetail() hands it to the scroll area. The buttons
// capture the entry by value, so each acts on the entry as displayed, and a changed entry gets a
// new pane with new captures.
QWidget *WantlistView::detail(const WantedRelease &entry)
{
    const RecordItem &release = entry.release;
    auto *pane = new QWidget;
    pane->setObjectName(u"wantlist-detail-content"_s);
    auto *stack = new QVBoxLayout(pane);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(18);

    CoverView *cover
        = CoverView::square(m_model, CoverRequest::of(release, m_model.servicesEnabled()), 250, { 64, 6, 0.25 }, pane);
    cover->setObjectName(u"wantlist-detail-cover"_s);
    stack->addWidget(cover, 0, Qt::AlignHCenter);

    auto *block = new QVBoxLayout;
    block->setSpacing(5);
    QLabel *title = heading(wrappedText(release.title(), pane), 1.4, true);
    title->setObjectName(u"wantlist-detail-title"_s);
    block->addWidget(title);
    QLabel *artist = heading(release.artist(), 1.2, false, pane);
    artist->setForegroundRole(QPalette::PlaceholderText);
    block->addWidget(artist);
    QLabel *caption = secondary(captionLine(release), pane);
    caption->setObjectName(u"wantlist-detail-caption"_s);
    block->addWidget(caption);
    stack->addLayout(block);

    // Without a link to show, the result is null and the row is left out.
    if (QLabel *link = sourceLink(release.sourceURL(), pane)) {
        link->setObjectName(u"wantlist-detail-source"_s);
        stack->addWidget(link);
    }

    auto *actions = new QHBoxLayout;
    auto *acquire = new QPushButton(symbolIcon(u"checkmark"), tr("Mark as Acquired"), pane);
    acquire->setObjectName(u"wantlist-mark-acquired"_s);
    acquire->setAccessibleName(tr("Mark as Acquired"));
    markProminent(acquire);
    // this-> is needed because the local button named acquire hides the method of the same name.
    connect(acquire, &QPushButton::clicked, this, [this, entry] { this->acquire(entry); });
    actions->addWidget(acquire);
    actions->addStretch(1);
    QToolButton *edit = iconButton(u"pencil"_s, tr("Edit wanted release"), u"wantlist-edit"_s, pane);
    connect(edit, &QToolButton::clicked, this, [this, entry] { editEntry(entry); });
    actions->addWidget(edit);
    QToolButton *remove = iconButton(u"trash"_s, tr("Remove from Wantlist"), u"wantlist-remove"_s, pane);
    connect(remove, &QToolButton::clicked, this, [this, entry] { confirmRemove(entry); });
    actions->addWidget(remove);
    stack->addLayout(actions);

    // Filled when the index of the owned copies is at hand.
    m_ownedBox = new QWidget(pane);
    m_ownedBox->setObjectName(u"wantlist-owned-box"_s);
    // Forgets what the previous box displayed. Otherwise a new entry with the same count and first
    // copy would look already filled, and its box would stay blank.
    m_ownedShown.reset();
    stack->addWidget(m_ownedBox);
    stack->addWidget(InspectorWidgets::divider(pane));

    auto *price = new DisplayCurrencyAmount(
        m_model.currencyConversion(), entry.targetPrice, entry.currency, tr("Not set"), pane);
    price->setObjectName(u"wantlist-detail-target-price"_s);
    price->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(detailField(tr("Target price"), price, pane));
    // Price and preferred pressing keep their rows when unset, with a substitute text; the matched
    // edition and the notes are left out when empty.
    stack->addWidget(detailField(tr("Preferred pressing"),
        entry.pressingPreference.isEmpty() ? tr("Not specified") : entry.pressingPreference, pane));
    if (!release.editionNotes().isEmpty())
        stack->addWidget(detailField(tr("Matched edition"), release.editionNotes(), pane));
    if (!entry.notes.isEmpty())
        stack->addWidget(detailField(tr("Notes"), entry.notes, pane));

    auto *change = new QPushButton(symbolIcon(u"magnifyingglass"), tr("Change Release"), pane);
    change->setObjectName(u"wantlist-change-release"_s);
    connect(change, &QPushButton::clicked, this, [this, entry] { changeRelease(entry); });
    stack->addWidget(change, 0, Qt::AlignLeft);
    stack->addStretch(1);
    return pane;
}

// open() returns at once, so the callers do not wait for a result; what the dialog saves arrives
// later as a model change. The sheet deletes itself when closed.
void WantlistView::present(QDialog *sheet)
{
    if (m_sheet)
        m_sheet->close();
    m_sheet = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void WantlistView::findRelease()
{
    present(new ReleaseSearchView(m_model, ReleaseSearchJob { std::nullopt, true, std::nullopt }, this));
}

void WantlistView::newEntry()
{
    present(new WantedReleaseEditor(m_model, std::nullopt, m_model.defaultPaidCurrency(), this));
}

void WantlistView::editEntry(const WantedRelease &entry)
{
    // The editor keeps an existing entry's own currency.
    present(new WantedReleaseEditor(m_model, entry, u"EUR"_s, this));
}

void WantlistView::changeRelease(const WantedRelease &entry)
{
    // Differs from findRelease() only in the entry passed along with the job.
    present(new ReleaseSearchView(m_model, ReleaseSearchJob { std::nullopt, true, entry }, this));
}

void WantlistView::acquire(const WantedRelease &entry)
{
    present(new AcquireWantedView(m_model, entry, this));
}

// A confirmer set in m_confirmer takes precedence. Otherwise a message box confirmer is made at
// first need and reused.
Confirmer &WantlistView::confirmer()
{
    if (m_confirmer)
        return *m_confirmer;
    if (!m_messageBoxConfirmer)
        m_messageBoxConfirmer = std::make_unique<MessageBoxConfirmer>(this);
    return *m_messageBoxConfirmer;
}

// The question names the release by title, but the removal goes by id, so entries with equal
// titles are not confused. No completion is passed: a refusal is reported by the alert that the
// action posts.
void WantlistView::confirmRemove(const WantedRelease &entry)
{
    if (confirmer().confirm({ tr("Remove from Wantlist?"), entry.release.title(), tr("Remove"), tr("Cancel"), true }))
        m_model.wantlistActions().removeWanted(entry.id);
}

} // namespace sleevebox
