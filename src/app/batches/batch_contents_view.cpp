/*
 * Draws one batch as a heading, an action bar, a table of copies and a footer, and turns clicks,
 * keys and menu choices into batch edits, dialogs and quick views. setBatch brings in the batch
 * and the host's selection, and refresh then redraws heading, table, footer and bar in that order,
 * since the footer reads counts and rows that the table step sets. Record data comes from lookup,
 * which keeps owned and sold copies per batch until records or sales change. Edits go out through
 * BatchActions and leave m_batch as it is; their result shows once setBatch is called again.
 */
#include "app/batches/batch_contents_view.h"

#include "app/batches/batch_action_bar.h"
#include "app/batches/batch_copies_model.h"
#include "app/widgets/display_currency_amount.h"
#include "app/widgets/inspector_widgets.h"
#include "app/model/app_model.h"
#include "app/batches/batch_actions.h"
#include "app/browser/browse_state.h"
#include "app/model/confirmer.h"
#include "app/currency/currency_conversion.h"
#include "app/model/owned_copies.h"
#include "app/scan/scan_session.h"
#include "app/sales/bulk_sale_view.h"
#include "app/sales/sale_advertisement_view.h"
#include "app/sales/sales_editor.h"
#include "app/widgets/shown_refresh.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/scroll_bar_paint_cache.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_row_delegate.h"
#include "core/currency/sale_advertisement.h"

#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// An entry an advertisement offers: not removed, its copy still owned.
bool advertises(const CollectionBatchEntry &entry, const QHash<QUuid, RecordItem> &owned)
{
    return entry.stage() != BatchStage::removed && owned.contains(entry.recordID);
}

// The button shows an icon without words, so the same text serves as its tooltip and as the name a
// screen reader speaks.
QToolButton *headingButton(const QString &symbol, const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(symbolIcon(symbol));
    button->setToolTip(text);
    button->setAccessibleName(text);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// Builds the widgets once; the refresh methods later fill, show or hide them. openRecord is called
// for a double click and for Record Details in the context menu, and is also handed to the quick
// view presenter.
BatchContentsView::BatchContentsView(AppModel &model, std::function<void(const QUuid &)> openRecord, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_openRecord(std::move(openRecord))
{
    setObjectName(u"batch-contents"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Heading.
    auto *heading = new QWidget(this);
    auto *headingStack = new QVBoxLayout(heading);
    headingStack->setContentsMargins(16, 16, 16, 16);
    headingStack->setSpacing(10);
    auto *titleRow = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    m_name = new QLabel(heading);
    m_name->setObjectName(u"batch-title"_s);
    // The name is free text, so it is shown as typed; with automatic detection, characters that
    // look like markup would be interpreted.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setWordWrap(true);
    QFont titleFont = m_name->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    m_name->setFont(titleFont);
    m_kindLine = InspectorWidgets::captionLabel(QString(), heading);
    m_kindLine->setObjectName(u"batch-kind-line"_s);
    titles->addWidget(m_name);
    titles->addWidget(m_kindLine);
    titleRow->addLayout(titles, 1);
    titleRow->addSpacing(8);
    m_edit = headingButton(u"pencil"_s, tr("Edit batch details"), u"batch-edit"_s, heading);
    m_archive = headingButton(u"archivebox"_s, tr("Archive batch"), u"batch-archive"_s, heading);
    titleRow->addWidget(m_edit, 0, Qt::AlignTop);
    titleRow->addWidget(m_archive, 0, Qt::AlignTop);
    headingStack->addLayout(titleRow);

    m_facts = new QWidget(heading);
    auto *facts = new QHBoxLayout(m_facts);
    facts->setContentsMargins(0, 0, 0, 0);
    facts->setSpacing(16);
    m_purchase = new QLabel(m_facts);
    m_purchase->setObjectName(u"batch-purchase"_s);
    m_total = new DisplayCurrencyAmount(m_model.currencyConversion(), std::nullopt, QString(), u"-"_s, m_facts);
    m_total->setObjectName(u"batch-total-paid"_s);
    m_location = InspectorWidgets::captionLabel(QString(), m_facts);
    m_location->setObjectName(u"batch-location"_s);
    m_location->setWordWrap(true);
    facts->addWidget(m_purchase);
    facts->addWidget(m_total);
    facts->addWidget(m_location, 1);
    headingStack->addWidget(m_facts);
    m_notes = new QLabel(heading);
    m_notes->setObjectName(u"batch-notes-text"_s);
    m_notes->setTextFormat(Qt::PlainText);
    m_notes->setWordWrap(true);
    m_notes->setTextInteractionFlags(Qt::TextSelectableByMouse);
    headingStack->addWidget(m_notes);
    m_scanToggle = new QCheckBox(tr("Scan new copies into this batch"), heading);
    m_scanToggle->setObjectName(u"batch-scan-toggle"_s);
    headingStack->addWidget(m_scanToggle);
    stack->addWidget(heading);
    stack->addWidget(horizontalDivider(this));

    // The bar receives a page that is still being built: m_copies, m_table and m_footer are
    // created further down, so the bar's constructor must not ask the page for rows or selection.
    // The refresh that ends this constructor runs when they all exist.
    m_bar = new BatchActionBar(m_model, *this, this);
    stack->addWidget(m_bar);
    stack->addWidget(horizontalDivider(this));

    m_copies = new BatchCopiesModel(m_model.currencyConversion(), this);
    m_table = new QTableView(this);
    m_table->setObjectName(u"batch-copies"_s);
    m_table->setAccessibleName(tr("Batch copies"));
    m_table->setModel(m_copies);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Rows stay in the order of the model's entries. A table row number is used directly as an
    // index into m_copies, in idAt and entries().at, so sorting through a proxy would need a
    // mapping between the two.
    m_table->setSortingEnabled(false);
    m_table->setShowGrid(false);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    m_table->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QHeaderView *header = m_table->horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Interactive);
    header->setStretchLastSection(true);
    header->resizeSection(0, 150);
    header->resizeSection(1, 220);
    header->resizeSection(2, 60);
    header->resizeSection(3, 80);
    // Both objects are watched because Qt sends key presses to the table, which holds the focus,
    // but mouse events to its viewport. eventFilter tells them apart by the watched pointer.
    m_table->installEventFilter(this);
    m_table->viewport()->installEventFilter(this);
    // The page is repainted whole each time it comes forward: its rows are
    // drawn from text laid out once, and its bars copy their last paint
    // instead of drawing their shaded grooves again.
    m_table->setItemDelegate(new TextRowDelegate(m_table));
    ScrollBarPaintCache::install(m_table->verticalScrollBar());
    ScrollBarPaintCache::install(m_table->horizontalScrollBar());
    stack->addWidget(m_table, 1);
    stack->addWidget(horizontalDivider(this));

    auto *footer = new QWidget(this);
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(12, 12, 12, 12);
    m_footer = InspectorWidgets::captionLabel(QString(), footer);
    m_footer->setObjectName(u"batch-footer"_s);
    m_removed = new QCheckBox(tr("Removed"), footer);
    m_removed->setObjectName(u"batch-show-removed"_s);
    footerRow->addWidget(m_footer, 1);
    footerRow->addWidget(m_removed);
    stack->addWidget(footer);

    connect(m_edit, &QToolButton::clicked, this, [this] { Q_EMIT editRequested(); });
    connect(m_archive, &QToolButton::clicked, this, [this] { toggleArchived(); });
    // Connected to clicked, which setChecked does not emit, so refreshHeading can set the box
    // without choosing a scan batch. The heading is redrawn after the choice so that the box shows
    // what the scan session holds, not merely what was clicked.
    connect(m_scanToggle, &QCheckBox::clicked, this, [this](bool on) {
        m_model.scan().selectScanBatch(on ? std::optional(m_batch.id) : std::nullopt);
        refreshHeading();
    });
    connect(m_removed, &QCheckBox::toggled, this, [this](bool on) { setShowRemoved(on); });
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // syncSelectionToView is changing the rows to match m_selection, so this is not a choice
        // by the user and is not reported.
        if (m_syncing)
            return;
        // Hidden rows keep their place in the host's selection.
        QSet<QUuid> selection;
        // Example: A and B are selected and B is a hidden removed entry. A click on C leaves C as
        // the selected row; B has no row and is carried over, so the new selection is B and C.
        for (const QUuid &id : std::as_const(m_selection)) {
            if (m_copies->rowOf(id) < 0)
                selection.insert(id);
        }
        for (const QModelIndex &index : m_table->selectionModel()->selectedRows())
            selection.insert(m_copies->idAt(index.row()));
        // A change of rows that leaves the same ids selected is not passed on to the host.
        if (selection == m_selection)
            return;
        m_selection = selection;
        Q_EMIT selectionChanged(m_selection);
        refreshFooter();
        m_bar->refresh();
        if (auto *popover = qobject_cast<BatchHistoryPopover *>(m_history.data()))
            popover->showEntry(selectedEntry());
    });
    m_shownRefresh = new ShownRefresh(this, [this] { refresh(); });
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records || member == AppModel::Member::sales) {
            // One change publishes several parts: the page is drawn once after it.
            invalidateLookup();
            // The lookup is dropped at once, so anything asked before the redraw already reads the
            // new records. The redraw waits for the event loop: if records and sales both change
            // in one go, the first starts the timer and the second finds the flag set, giving one
            // request instead of two.
            if (!m_refreshPending) {
                m_refreshPending = true;
                QTimer::singleShot(0, this, [this] {
                    m_refreshPending = false;
                    m_shownRefresh->request();
                });
            }
        } else if (member == AppModel::Member::isPreparingRecordChange) {
            // The heading alone is redrawn: it rereads whether the scan batch selection is locked,
            // while the copies and the lookup stay as they are.
            refreshHeading();
        }
    });
    connect(&m_model.scan(), &ScanSession::changed, this, [this](ScanSession::Member member) {
        if (member == ScanSession::Member::scanBatchID || member == ScanSession::Member::isLookingUp
            || member == ScanSession::Member::scanSessionQueuedBarcodes)
            refreshHeading();
    });
    auto *barRefresh = new ShownRefresh(this, [this] { m_bar->refresh(); });
    connect(&m_model.browse(), &BrowseState::changed, this, [barRefresh](BrowseState::Member member) {
        // The bar offers the copies selected in the collection, and collectionSelection derives
        // them from these two members. Neither affects the table, so the rest of the page is not
        // redrawn.
        if (member == BrowseState::Member::selectedRecordIDs || member == BrowseState::Member::shownList)
            barRefresh->request();
    });
    // Draws the page for the default m_batch, so labels and boxes have a consistent state before
    // the first setBatch.
    refresh();
}

BatchContentsView::~BatchContentsView()
{
    // Child objects are deleted by the base class destructor, after this class's own members are
    // gone. Stopping the presenter here happens while the page it refers back to is still whole.
    if (m_quickView)
        m_quickView->stop();
}

void BatchContentsView::setBatch(const CollectionBatch &batch, const QSet<QUuid> &selection)
{
    // Another batch starts with its removed entries hidden and without the old batch's history
    // popover. The same batch handed in again, for example after an edit, keeps both, and refresh
    // updates an open popover.
    if (batch.id != m_batch.id) {
        m_showRemoved = false;
        if (m_history)
            m_history->close();
    }
    m_batch = batch;
    m_selection = selection;
    refresh();
}

void BatchContentsView::setShowRemoved(bool on)
{
    if (m_showRemoved == on)
        return;
    m_showRemoved = on;
    refresh();
}

// --- Derived values ----------------------------------------------------------

const BatchContentsView::CopyLookup &BatchContentsView::lookup() const
{
    // Kept per library change and per batch, each holding its batch's copies
    // only: a page kept open costs a change no pass over every copy, and
    // going back to a batch shown before looks nothing up again.
    auto kept = m_lookups.find(m_batch.id);
    // Sharing the same list data proves the entries unchanged without a look at them. Otherwise
    // the record ids are compared in order, because the tables depend on the ids and not on the
    // stages.
    if (kept != m_lookups.end() && !kept->entries.isSharedWith(m_batch.entries)) {
        bool same = kept->entries.size() == m_batch.entries.size();
        for (qsizetype at = 0; same && at < m_batch.entries.size(); ++at)
            same = kept->entries[at].recordID == m_batch.entries[at].recordID;
        if (same) {
            // A stage change, for instance, gives a new list with the same ids: the tables stay
            // valid, and taking over the new list lets the next call succeed on the quick sharing
            // test. An added copy changes the size, so the lookup is dropped and built again
            // below.
            kept->entries = m_batch.entries;
        } else {
            m_lookups.erase(kept);
            kept = m_lookups.end();
        }
    }
    if (kept == m_lookups.end()) {
        CopyLookup built;
        built.entries = m_batch.entries;
        // The ids of removed entries are included, so their rows can still be drawn when they are
        // shown.
        QSet<QUuid> ids;
        ids.reserve(m_batch.entries.size());
        for (const CollectionBatchEntry &entry : m_batch.entries)
            ids.insert(entry.recordID);
        OwnedCopies &index = m_model.scan().ownedCopies();
        // With the index ready, the cost is one query per copy in the batch. Ids that it does not
        // know get no entry in owned or order, which is how callers recognise a copy that is no
        // longer owned.
        if (index.isReady()) {
            for (const QUuid &id : std::as_const(ids)) {
                if (const RecordItem *record = index.record(id)) {
                    built.owned.insert(id, *record);
                    built.order.insert(id, index.orderOf(id).value_or(0));
                }
            }
        } else if (!ids.isEmpty()) {
            // Until the index is built: one pass that keeps only this batch's copies.
            const QList<RecordItem> &records = m_model.records();
            for (qsizetype at = 0; at < records.size(); ++at) {
                if (ids.contains(records[at].id())) {
                    built.owned.insert(records[at].id(), records[at]);
                    built.order.insert(records[at].id(), at);
                }
            }
        }
        for (const SoldRecord &sale : m_model.sales()) {
            if (ids.contains(sale.id()))
                built.sold.insert(sale.id(), sale);
        }
        // The returned reference points into m_lookups, so it must not be held across a change of
        // that container, such as invalidateLookup or a lookup for another batch.
        kept = m_lookups.insert(m_batch.id, std::move(built));
        ++m_lookupBuilds;
    }
    return *kept;
}

void BatchContentsView::invalidateLookup()
{
    // m_advertising holds records taken from a lookup, so it has to go together with the lookups
    // or an advertisement would offer outdated copies.
    m_lookups.clear();
    m_advertising.reset();
}

const RecordItem *BatchContentsView::copyFor(const QUuid &id) const
{
    // An owned copy takes precedence over a sale with the same id. The pointer leads into the
    // lookup and ends with it; null means that the id is neither owned nor sold within this batch.
    const CopyLookup &copies = lookup();
    if (auto owned = copies.owned.constFind(id); owned != copies.owned.cend())
        return &*owned;
    if (auto sold = copies.sold.constFind(id); sold != copies.sold.cend())
        return &sold->record;
    return nullptr;
}

QList<CollectionBatchEntry> BatchContentsView::shownEntries() const
{
    return m_copies->entries();
}

QSet<QUuid> BatchContentsView::selectedIDs() const
{
    // m_selection may hold ids whose rows are hidden. The actions work on this filtered set, so a
    // removed entry that is not on screen is not moved or counted as selected.
    QSet<QUuid> result;
    for (const QUuid &id : m_selection) {
        if (m_copies->rowOf(id) >= 0)
            result.insert(id);
    }
    return result;
}

QList<RecordItem> BatchContentsView::selectedCopies() const
{
    // Sold copies have no position in order and drop out here, so the result can be shorter than
    // selectedIDs. With one owned and one sold copy selected, it holds one record against two ids.
    const CopyLookup &copies = lookup();
    QList<std::pair<qint64, QUuid>> ordered;
    for (const QUuid &id : selectedIDs()) {
        if (auto at = copies.order.constFind(id); at != copies.order.cend())
            ordered.append({ *at, id });
    }
    // A set has no order of its own, so the copies are sorted by their position in the collection;
    // the id settles equal positions, which keeps the result the same from call to call.
    std::sort(ordered.begin(), ordered.end());
    QList<RecordItem> result;
    result.reserve(ordered.size());
    for (const auto &[position, id] : ordered)
        result.append(copies.owned.value(id));
    return result;
}

std::optional<CollectionBatchEntry> BatchContentsView::selectedEntry() const
{
    const QSet<QUuid> selected = selectedIDs();
    if (selected.size() != 1)
        return std::nullopt;
    // The row cannot be negative here, since selectedIDs keeps only ids that have one.
    return m_copies->entries().at(m_copies->rowOf(*selected.cbegin()));
}

QList<RecordItem> BatchContentsView::collectionSelection() const
{
    // The selected copies' rows in the shown list, in its order: the bar asks
    // on every refresh, and a pass over a list of the whole library would cost
    // each opening of the page.
    const BrowseState &browse = m_model.browse();
    const QSet<QUuid> &chosen = browse.selectedRecordIDs();
    QList<RecordItem> result;
    if (chosen.isEmpty())
        return result;
    // A selected record outside the shown list has a negative row and is skipped. Rows found as 7
    // and 2 are sorted to 2 and 7, so the records come out in list order.
    std::vector<qsizetype> rows;
    rows.reserve(size_t(chosen.size()));
    for (const QUuid &id : chosen) {
        if (const qsizetype row = browse.shownRow(id); row >= 0)
            rows.push_back(row);
    }
    std::sort(rows.begin(), rows.end());
    const QList<RecordItem> &shown = browse.filteredRecords();
    result.reserve(qsizetype(rows.size()));
    for (const qsizetype row : rows)
        result.append(shown.at(row));
    return result;
}

QList<RecordItem> BatchContentsView::advertisingCopies() const
{
    // Made when an advertisement asks for them, not on every drawing.
    if (!m_advertising) {
        // Takes the whole batch in entry order, whatever is selected. The result is kept until
        // refreshTable or invalidateLookup resets it, and the reserved size is the count that
        // refreshTable last made by the same test.
        const CopyLookup &copies = lookup();
        QList<RecordItem> result;
        result.reserve(m_advertisingCount);
        for (const CollectionBatchEntry &entry : m_batch.entries) {
            if (advertises(entry, copies.owned))
                result.append(copies.owned.value(entry.recordID));
        }
        m_advertising = std::move(result);
    }
    return *m_advertising;
}

bool BatchContentsView::isAdvertising(const QUuid &id) const
{
    // A negative row means not in the batch or hidden. Hidden entries are removed ones, which are
    // not advertised either, so both cases give false.
    const int row = m_copies->rowOf(id);
    return row >= 0 && advertises(m_copies->entries().at(row), lookup().owned);
}

// --- Drawing -------------------------------------------------------------------

void BatchContentsView::refresh()
{
    refreshHeading();
    refreshTable();
    refreshFooter();
    m_bar->refresh();
    if (auto *popover = qobject_cast<BatchHistoryPopover *>(m_history.data()))
        popover->showEntry(selectedEntry());
}

void BatchContentsView::refreshHeading()
{
    const bool acquisition = m_batch.kind == CollectionBatchKind::acquisition;
    const bool archived = m_batch.isArchived();
    m_name->setText(m_batch.details.name);
    m_kindLine->setText((acquisition ? tr("Acquisition") : tr("Sale")) + (archived ? tr(" / Archived") : QString()));
    m_archive->setIcon(symbolIcon(archived ? u"arrow.uturn.backward" : u"archivebox"));
    const QString archiveText = archived ? tr("Reopen batch") : tr("Archive batch");
    m_archive->setToolTip(archiveText);
    m_archive->setAccessibleName(archiveText);

    const CollectionBatchDetails &details = m_batch.details;
    // The facts row belongs to acquisitions; a sale batch hides it whole. Within it each label
    // also needs its own value, so a batch without a price shows no empty amount.
    m_facts->setVisible(acquisition);
    m_purchase->setVisible(acquisition && details.purchaseDate.has_value());
    // The moment is converted to local time before its date is taken: 23:30 UTC reads as the
    // following day in a zone one hour ahead. Without a date the old text stays, but the label is
    // hidden.
    if (details.purchaseDate)
        m_purchase->setText(
            QLocale().toString(details.purchaseDate->toDateTime().toLocalTime().date(), QLocale::ShortFormat));
    m_total->setVisible(acquisition && details.totalPrice.has_value());
    m_total->setAmount(details.totalPrice, details.currency);
    m_total->setToolTip(tr("Total paid for this batch; not divided among copies"));
    m_location->setVisible(acquisition && !details.initialLocation.isEmpty());
    m_location->setText(details.initialLocation);
    m_location->setToolTip(tr("Initial location for new scanned copies: ") + details.initialLocation);
    m_notes->setVisible(!details.notes.isEmpty());
    m_notes->setText(details.notes);

    m_scanToggle->setVisible(acquisition && !archived);
    // The box follows the scan session, which holds a single scan batch id, so it is checked for
    // one batch at most. Its clicked handler does not run for this call.
    m_scanToggle->setChecked(m_model.scan().scanBatchID() == m_batch.id);
    m_scanToggle->setEnabled(!m_model.scan().scanBatchSelectionLocked());
}

void BatchContentsView::refreshTable()
{
    const CopyLookup &copies = lookup();
    const QList<CollectionBatchEntry> &entries = m_batch.entries;
    // The table shares the batch's list when no entry is hidden, and the
    // lookup's tables always: it makes a row's texts when the row is drawn.
    BatchCopySource source { entries, copies.owned, copies.sold, m_batch.kind };
    bool leftOut = false;
    // The counts and the advertising list describe the entries as last drawn, so they are started
    // afresh before the loop.
    m_activeCount = 0;
    m_advertisingCount = 0;
    m_advertising.reset();
    for (qsizetype at = 0; at < entries.size(); ++at) {
        const CollectionBatchEntry &entry = entries[at];
        if (entry.stage() != BatchStage::removed) {
            ++m_activeCount;
            m_advertisingCount += advertises(entry, copies.owned) ? 1 : 0;
        } else if (!m_showRemoved) {
            // Example: entries A, B and C with B removed. At B the source is cut to the first
            // entry, A, and later ones are appended, giving A and C with an active count of 2.
            // Until a removed entry is met, the source keeps sharing the batch's list and nothing
            // is copied.
            if (!leftOut) {
                leftOut = true;
                source.entries = entries.first(at);
                source.entries.reserve(entries.size());
            }
            continue;
        }
        if (leftOut)
            source.entries.append(entry);
    }
    m_copies->setSource(source);
    // The selection is matched to rows by id, so this must follow setSource: the same id can have
    // another row, or none, in the new source.
    syncSelectionToView();
}

void BatchContentsView::syncSelectionToView()
{
    // The flag keeps the selectionChanged handler quiet while the rows are set. Ids without a row
    // stay in m_selection, so they are selected again once their rows return.
    m_syncing = true;
    QItemSelection selection;
    for (const QUuid &id : std::as_const(m_selection)) {
        const int row = m_copies->rowOf(id);
        if (row >= 0)
            selection.select(m_copies->index(row, 0), m_copies->index(row, m_copies->columnCount() - 1));
    }
    m_table->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    m_syncing = false;
}

void BatchContentsView::refreshFooter()
{
    // The last number counts entries that are not removed, while the middle one counts rows. With
    // three entries, one of them removed and shown, the text reads 3 shown and 2 in batch.
    m_footer->setText(tr("%1 selected / %2 shown / %3 in batch")
                          .arg(selectedIDs().size())
                          .arg(m_copies->rowCount())
                          .arg(m_activeCount));
    // setBatch and setShowRemoved change m_showRemoved without going through the box, so it is
    // brought into step here. The blocker keeps that from counting as a toggle by the user.
    const QSignalBlocker blocker(m_removed);
    m_removed->setChecked(m_showRemoved);
}

// --- Actions ---------------------------------------------------------------------

void BatchContentsView::toggleArchived()
{
    // One action works both ways: an existing archive date is cleared, and a missing one is set.
    // The edit is made on a copy of the details.
    CollectionBatchDetails details = m_batch.details;
    if (details.archivedAt) {
        details.archivedAt.reset();
    } else {
        const ScanSession &scan = m_model.scan();
        const qsizetype waiting = scan.scanSessionQueuedBarcodes().size();
        // Archiving the scan batch would strand the scans that wait for it.
        if (scan.scanBatchID() == m_batch.id && waiting > 0) {
            // A confirmer that is already set is used as it is. Otherwise a message box one is
            // made on first need and owned by the page for later questions.
            if (!m_confirmer) {
                m_ownConfirmer = std::make_unique<MessageBoxConfirmer>(this);
                m_confirmer = m_ownConfirmer.get();
            }
            const Confirmer::Request request { tr("Archive the batch that new scans join?"),
                tr("%n scanned barcode(s) wait to be saved into this batch. Once it is archived they cannot be saved "
                   "until you choose another batch.",
                    nullptr, int(waiting)),
                tr("Archive Batch"), tr("Cancel"), false };
            if (!m_confirmer->confirm(request))
                return;
        }
        const Timestamp now = Timestamp::now(m_model.clock());
        // The archive date is never earlier than the creation date. If the batch was created at
        // 12:05 and the clock now says 12:00, 12:05 is stored.
        details.archivedAt = now < m_batch.createdAt ? m_batch.createdAt : now;
    }
    // m_batch goes along as the batch being replaced, so the library document can compare the edit
    // with what this page last read.
    m_model.batchActions().updateBatchDetails(details, m_batch);
}

void BatchContentsView::add(const QList<RecordItem> &copies)
{
    QSet<QUuid> ids;
    for (const RecordItem &copy : copies)
        ids.insert(copy.id());
    m_model.batchActions().addCopiesToBatch(m_batch, ids);
}

void BatchContentsView::progress(BatchStage stage)
{
    // The page does not judge whether the stage suits the copies; the library document decides,
    // and BatchActions shows the alert if it refuses.
    m_model.batchActions().progressBatch(m_batch, selectedIDs(), stage);
}

void BatchContentsView::price()
{
    const QList<RecordItem> copies = selectedCopies();
    // A selection of sold copies alone yields no owned ones, so no dialog opens. In a mixed
    // selection, the owned copies are priced and the sold ones are left out.
    if (copies.isEmpty() || isArchived())
        return;
    present(new BulkSaleView(m_model, copies, BulkSaleView::openingCurrency(m_model), this));
}

void BatchContentsView::markSold()
{
    const QList<RecordItem> copies = selectedCopies();
    // Both counts are needed. One owned and one sold copy give a single record but two ids, and
    // selling the owned one would then ignore half of what the user selected.
    if (copies.size() != 1 || selectedIDs().size() != 1 || isArchived())
        return;
    present(new SalesEditor(m_model, copies.first(), std::nullopt, true, m_model.defaultPaidCurrency(), this));
}

void BatchContentsView::advertise(const QList<RecordItem> &copies)
{
    // make can return nothing for the given copies, in which case no sheet opens.
    const std::optional<SaleAdvertisement> advertisement = SaleAdvertisement::make(copies);
    if (advertisement)
        present(new SaleAdvertisementView(m_model, *advertisement, this));
}

void BatchContentsView::openInCollection()
{
    const QList<RecordItem> copies = selectedCopies();
    // The same double count as in markSold: exactly one row selected, and its copy still owned.
    if (copies.size() == 1 && selectedIDs().size() == 1)
        m_model.browse().openRecordInCollection(copies.first().id());
}

void BatchContentsView::showHistory()
{
    // The history covers a single entry, so nothing opens when no row or several rows are
    // selected.
    if (!selectedEntry())
        return;
    auto *popover = new BatchHistoryPopover(this);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->showEntry(selectedEntry());
    QToolButton *anchor = m_bar->historyButton();
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() - popover->width(), anchor->height()));
    popover->move(below);
    m_history = popover;
    popover->show();
}

void BatchContentsView::present(QDialog *sheet)
{
    // One sheet is open at a time: the earlier one is closed first and deletes itself. open
    // returns at once, so callers must not expect a result from the dialog here.
    if (m_sheet)
        m_sheet->close();
    m_sheet = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

bool BatchContentsView::workspaceShown() const
{
    return m_model.browse().workspace() == CollectionWorkspace::batches;
}

QMenu *BatchContentsView::contextMenuFor(const QList<QUuid> &ids, QWidget *parent)
{
    auto *menu = new QMenu(parent);
    // The actions each concern one copy. For several ids the menu stays empty, and eventFilter
    // discards it instead of showing it.
    if (ids.size() != 1)
        return menu;
    const QUuid id = ids.first();
    const CopyLookup &copies = lookup();
    if (copies.owned.contains(id)) {
        connect(menu->addAction(tr("Record Details")), &QAction::triggered, this, [this, id] { m_openRecord(id); });
        connect(menu->addAction(tr("Open in Collection")), &QAction::triggered, this,
            [this, id] { m_model.browse().openRecordInCollection(id); });
        connect(menu->addAction(tr("Quick View")), &QAction::triggered, this, [this, id] {
            setQuickViewRequest(RecordQuickViewRequest { QUuid::createUuid(), { id } });
        });
    } else if (auto sold = copies.sold.constFind(id); sold != copies.sold.cend()) {
        // The sale is copied for the lambda because the iterator points into the lookup, which a
        // library change can clear while the menu is open.
        const SoldRecord sale = *sold;
        connect(menu->addAction(tr("Edit Sale")), &QAction::triggered, this,
            [this, sale] { present(new SalesEditor(m_model, sale.record, sale, true, sale.currency, this)); });
    }
    return menu;
}

void BatchContentsView::activate(const QUuid &id)
{
    // Opening a record needs the batches workspace in front and an owned copy, so a double click
    // on a sold copy does nothing.
    if (workspaceShown() && lookup().owned.contains(id))
        m_openRecord(id);
}

void BatchContentsView::quickView()
{
    if (!workspaceShown())
        return;
    // The order of selectedCopies is kept, so the quick view receives the copies in collection
    // order. Each request gets a fresh id, which makes two requests for the same copies distinct.
    QList<QUuid> ids;
    for (const RecordItem &copy : selectedCopies())
        ids.append(copy.id());
    if (!ids.isEmpty())
        setQuickViewRequest(RecordQuickViewRequest { QUuid::createUuid(), ids });
}

void BatchContentsView::setQuickViewRequest(const std::optional<RecordQuickViewRequest> &request)
{
    // The presenter is made at the first request and reused. When it reports closed, this method
    // runs again with no request, which clears m_quickViewRequest and tells the presenter so.
    if (!m_quickView) {
        m_quickView = new RecordQuickViewPresenter(m_model, m_openRecord, this);
        connect(m_quickView, &RecordQuickViewPresenter::closed, this, [this] { setQuickViewRequest(std::nullopt); });
    }
    m_quickViewRequest = request;
    m_quickView->present(m_quickViewRequest, window());
}

bool BatchContentsView::eventFilter(QObject *watched, QEvent *event)
{
    // Double clicks are consumed even on empty space, so the table's own handling does not run.
    // With Shift, Ctrl or Alt held, which belong to selecting rows, no record is opened.
    if (watched == m_table->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QModelIndex index = m_table->indexAt(mouse->position().toPoint());
        if (index.isValid() && !(mouse->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)))
            activate(m_copies->idAt(index.row()));
        return true;
    }
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Key repeats are ignored, so holding Space opens the quick view once. A handled press is
        // kept from the table, which would otherwise use Space for its own selection.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && !key->isAutoRepeat()) {
            quickView();
            return true;
        }
    }
    if (watched == m_table->viewport() && event->type() == QEvent::ContextMenu) {
        const auto *context = static_cast<QContextMenuEvent *>(event);
        const QModelIndex index = m_table->indexAt(context->pos());
        if (!index.isValid())
            return true;
        const QUuid clicked = m_copies->idAt(index.row());
        // A click inside the selection takes all the selected shown rows, in table order; a click
        // on any other row takes that row alone. With three rows selected, the menu is therefore
        // empty.
        QList<QUuid> ids;
        if (selectedIDs().contains(clicked)) {
            for (const CollectionBatchEntry &entry : m_copies->entries()) {
                if (m_selection.contains(entry.recordID))
                    ids.append(entry.recordID);
            }
        } else {
            ids = { clicked };
        }
        QMenu *menu = contextMenuFor(ids, this);
        // The page is the menu's parent, so without deletion on close each opened menu would live
        // as long as the page. An empty menu is never shown and never closes, so it has to be
        // deleted explicitly.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        if (!menu->isEmpty())
            menu->popup(context->globalPos());
        else
            menu->deleteLater();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace sleevebox
