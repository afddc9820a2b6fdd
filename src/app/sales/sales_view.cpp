/*
 * Runs the sales workspace: a For Sale or Sold list with search and sort on one side and the
 * selected copy's details on the other. Each change of list, search, sort or selection is stored
 * in a member and followed by refresh, which derives the shown records from the model's sales
 * actions, fills the list and ends by rebuilding the details. Model changes to records, sales or
 * loans reach the same path through a refresh request. Edits open in one sheet at a time, while
 * returns and listing removals ask for confirmation first, then go to the sales actions.
 */
#include "app/sales/sales_view.h"

#include "app/covers/cover_pixmaps.h"
#include "app/widgets/cover_view.h"
#include "app/widgets/display_currency_amount.h"
#include "app/exports/markdown_export_view.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/model/confirmer.h"
#include "app/currency/currency_conversion.h"
#include "app/sales/sales_actions.h"
#include "app/sales/sale_advertisement_view.h"
#include "app/sales/sales_editor.h"
#include "app/sales/sales_list_model.h"
#include "app/sales/sales_net_proceeds.h"
#include "app/widgets/sales_ui.h"
#include "app/widgets/shown_refresh.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/source_link.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/menu_field.h"
#include "core/currency/sale_advertisement.h"
#include "core/library/record_loan.h"
#include "core/query/collection_query.h"
#include "core/values/text.h"

#include <QButtonGroup>
#include <QDesktopServices>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sleevebox {

using namespace Qt::StringLiterals;
using SalesUi::named;

namespace {

// Stacks a small title over a wrapped value that can be selected with the mouse. The title is a
// separate label, so the value's accessible name repeats it for screen readers.
QWidget *detailField(const QString &title, const QString &value, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    stack->addWidget(SalesUi::secondary(title, box));
    QLabel *text = SalesUi::label(value, box);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setAccessibleName(title + u": "_s + value);
    stack->addWidget(text);
    return box;
}

// Same layout as detailField, but the value is a DisplayCurrencyAmount built with the conversion
// service. The amount may be absent, as with a listing that has no asking price, hence the "Not
// set" text. A free function has no tr of its own, so it borrows QObject's.
QWidget *amountField(CurrencyConversion &conversion, const QString &title, const std::optional<Decimal> &amount,
    const QString &currency, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(5);
    stack->addWidget(SalesUi::secondary(title, box));
    auto *value = new DisplayCurrencyAmount(conversion, amount, currency, QObject::tr("Not set"), box);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(value);
    return box;
}

// A button without text passes its object name on in place of a label, so the caller should then
// set a readable accessible name, as the remove button does.
QPushButton *button(const QString &text, const QString &symbol, const QString &name, QWidget *parent)
{
    auto *result = named(new QPushButton(text, parent), name, text.isEmpty() ? name : text);
    if (!symbol.isEmpty())
        result->setIcon(symbolIcon(symbol));
    return result;
}

} // namespace

// Builds the fixed widgets inside the frame's header and list pane, connects them, and calls
// refresh last. That call supplies what depends on data, such as the segment texts and the sort
// menu, so the widgets it touches must exist by then.
SalesView::SalesView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_frame(this, u"sales"_s, 16)
{
    setObjectName(u"sales-view"_s);
    QHBoxLayout *headerRow = m_frame.header;
    QWidget *header = headerRow->parentWidget();
    auto *tagIcon = new QLabel(header);
    tagIcon->setPixmap(symbolIcon(u"tag").pixmap(22, 22));
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    titleRow->addWidget(tagIcon);
    titleRow->addWidget(SalesUi::title(tr("Sales"), 1.4, header));
    headerRow->addLayout(titleRow);

    auto *segments = named(new QWidget(header), u"sales-status"_s, tr("Sales status"));
    segments->setFixedWidth(270);
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_forSaleSegment = named(new QPushButton(segments), u"sales-status-for-sale"_s);
    m_soldSegment = named(new QPushButton(segments), u"sales-status-sold"_s);
    // A button group is exclusive by default, so checking one segment unchecks the other.
    auto *group = new QButtonGroup(segments);
    for (QPushButton *segment : { m_forSaleSegment, m_soldSegment }) {
        segment->setCheckable(true);
        group->addButton(segment);
        segmentRow->addWidget(segment, 1);
    }
    m_forSaleSegment->setChecked(true);
    // The connection is to clicked, which setChecked does not emit. refresh can therefore update
    // the checked segment without calling setSold again.
    connect(m_forSaleSegment, &QPushButton::clicked, this, [this] { setSold(false); });
    connect(m_soldSegment, &QPushButton::clicked, this, [this] { setSold(true); });
    headerRow->addWidget(segments);
    headerRow->addStretch(1);

    m_exportMenu = named(new QToolButton(header), u"sales-export-menu"_s, tr("Export matching sales"));
    m_exportMenu->setIcon(symbolIcon(u"square.and.arrow.up"));
    m_exportMenu->setToolTip(tr("Export matching sales"));
    m_exportMenu->setPopupMode(QToolButton::InstantPopup);
    m_exportMenu->setMenu(new QMenu(m_exportMenu));
    // The menu is filled as it opens, so its count and entries match the list at that moment.
    connect(m_exportMenu->menu(), &QMenu::aboutToShow, this, &SalesView::refreshExportMenu);
    headerRow->addWidget(m_exportMenu);

    QWidget *listPane = m_frame.listPane;
    QVBoxLayout *listStack = m_frame.listStack;
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    m_searchField = named(new QLineEdit(listPane), u"sales-search"_s, tr("Search sales"));
    m_searchField->setPlaceholderText(tr("Search sales"));
    m_searchField->setClearButtonEnabled(true);
    // textEdited fires for typing but not for setText, so setSearch can write to the field without
    // being called a second time.
    connect(m_searchField, &QLineEdit::textEdited, this, &SalesView::setSearch);
    m_sortMenu = named(new FullWidthMenu(listPane), u"sales-sort"_s, tr("Sort sales"));
    m_sortMenu->setFixedWidth(110);
    m_sortMenu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    searchRow->addWidget(m_searchField, 1);
    searchRow->addWidget(m_sortMenu);
    listStack->addLayout(searchRow);

    m_listStack = new QStackedWidget(listPane);
    m_listModel = new SalesListModel(m_model.currencyConversion(), m_model.servicesEnabled(), this);
    auto *covers = new CoverPixmaps(m_model.coverCache(), 200, this);
    m_list = rowList(m_listModel, new SalesRowDelegate(*covers), u"sales-list"_s, tr("Sales list"), m_listStack);
    // Covers arrive after a row was first painted. Item views paint on their viewport, so that is
    // the widget to update.
    connect(covers, &CoverPixmaps::loaded, m_list->viewport(), qOverload<>(&QWidget::update));
    // Follows mouse and keyboard moves alike. refresh itself resets the model and moves the
    // current row, and without the guard those moves would call setSelectedID and so refresh again
    // from inside refresh.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (m_refreshing || !current.isValid())
            return;
        setSelectedID(current.data(SalesListModel::IdRole).toUuid());
    });
    m_placeholder = named(SalesUi::label({}, m_listStack), u"sales-placeholder"_s);
    m_placeholder->setAlignment(Qt::AlignCenter);
    QFont placeholderFont = m_placeholder->font();
    placeholderFont.setPointSizeF(placeholderFont.pointSizeF() * 1.3);
    placeholderFont.setBold(true);
    m_placeholder->setFont(placeholderFont);
    m_listStack->addWidget(m_list);
    m_listStack->addWidget(m_placeholder);
    listStack->addWidget(m_listStack, 1);
    m_netProceeds = new SalesNetProceeds(m_model.currencyConversion(), listPane);
    m_netProceeds->setContentsMargins(16, 16, 16, 16);
    listStack->addWidget(m_netProceeds);

    m_frame.detail->setAccessibleName(tr("Sale details"));

    auto *shown = new ShownRefresh(this, [this] { refresh(); });
    m_shownRefresh = shown;
    // Loans count here because an active loan changes the details and blocks Mark as Sold. Other
    // members of the model do not affect what is shown.
    connect(&m_model, &AppModel::changed, this, [shown](AppModel::Member member) {
        switch (member) {
        case AppModel::Member::records:
        case AppModel::Member::sales:
        case AppModel::Member::loans:
            shown->request();
            break;
        default:
            break;
        }
    });
    // Only the details need rebuilding: the list model and the net proceeds listen to the
    // conversion service themselves.
    connect(&m_model.currencyConversion(), &CurrencyConversion::changed, this, [this] { refreshDetail(); });
    refresh();
}

SalesView::~SalesView() = default;

// Clears the selection, since it belongs to the list being left. Clicking the segment that is
// already active returns early and so keeps it.
void SalesView::setSold(bool sold)
{
    if (m_sold == sold)
        return;
    m_sold = sold;
    m_selectedID.reset();
    refresh();
}

// Serves both typing and calls from code. The selected id survives a search that hides its row, so
// the copy is selected again once the search lets it back in.
void SalesView::setSearch(const QString &search)
{
    m_search = search;
    // Writing back the text being typed would move the cursor to the end, so the field is set only
    // when it differs.
    if (m_searchField->text() != search)
        m_searchField->setText(search);
    refresh();
}

void SalesView::setSort(CollectionSort sort)
{
    m_sort = sort;
    refresh();
}

// Accepts an id that is not in the list; selected then finds nothing and the details show the
// placeholder. Passing nothing clears the selection.
void SalesView::setSelectedID(const std::optional<QUuid> &id)
{
    m_selectedID = id;
    refresh();
}

QList<RecordItem> SalesView::items() const
{
    return m_items;
}

QList<SoldRecord> SalesView::shownSales() const
{
    return m_shownSales;
}

// Looks among the shown items only, so a remembered id that the search has filtered out gives no
// record.
std::optional<RecordItem> SalesView::selected() const
{
    if (!m_selectedID)
        return std::nullopt;
    for (const RecordItem &record : m_items) {
        if (record.id() == *m_selectedID)
            return record;
    }
    return std::nullopt;
}

// Gives texts such as "1 shown listed copy" or "3 shown sold copies", counting the rows after the
// search.
QString SalesView::shownLine() const
{
    const qsizetype count = m_items.size();
    return tr("%1 shown %2 %3")
        .arg(count)
        .arg(m_sold ? tr("sold") : tr("listed"))
        .arg(count == 1 ? tr("copy") : tr("copies"));
}

// Recomputes everything shown from the stored list, search, sort and selection. The items come
// first, since the counts, list model, placeholder, net proceeds and details all read them. The
// listed copies are asked for on the Sold list too, because the For Sale segment shows their
// number.
void SalesView::refresh()
{
    SalesActions &sales = m_model.salesActions();
    m_shownSales.clear();
    m_items.clear();
    // Asked once while a worker makes them; shown once they are in.
    const bool listedReady = m_waitingForListed
        ? false
        : sales.prepareListed(m_sort, this, [this] {
              // The flag has to fall before the new refresh, which otherwise would still count the
              // records as missing. That refresh asks again with the sort chosen by then, so a
              // sort changed during the wait is honoured.
              m_waitingForListed = false;
              m_shownRefresh->request();
          });
    // While this is set, further refreshes do not ask again and treat the listed copies as not
    // ready.
    m_waitingForListed = !listedReady;
    if (m_sold) {
        // Search and sort are applied by the sales actions. Each item is the copy kept inside its
        // sale, so items and sales have the same length and order.
        m_shownSales = sales.shownSales(m_search, m_sort);
        for (const SoldRecord &sale : m_shownSales)
            m_items.append(sale.record);
    } else if (listedReady) {
        // Kept sorted between changes; a search keeps the sorted order.
        const QList<RecordItem> listed = sales.listedRecords(m_sort);
        if (m_search.isEmpty()) {
            m_items = listed;
        } else {
            for (const RecordItem &record : listed) {
                const auto &listing = record.saleListing();
                // A listed copy is also found by its listing's channel and notes. The spaces keep
                // the last word of one field apart from the first word of the next.
                const QString text = record.searchableText() + u' ' + (listing ? listing->channel : QString()) + u' '
                    + (listing ? listing->notes : QString());
                if (Text::contains(text, m_search))
                    m_items.append(record);
            }
        }
    }

    // Both segments count the whole list, not the matches: with 12 copies listed and a search that
    // finds 3, it still reads "For Sale (12)". An ellipsis stands in until the listed copies are
    // ready.
    m_forSaleSegment->setText(tr("For Sale (%1)")
            .arg(listedReady ? QString::number(sales.listedRecords(m_sort).size()) : QString(QChar(0x2026))));
    m_soldSegment->setText(tr("Sold (%1)").arg(m_model.sales().size()));
    // Set here as well because setSold can be called without a click on a segment.
    m_forSaleSegment->setChecked(!m_sold);
    m_soldSegment->setChecked(m_sold);
    m_exportMenu->setEnabled(!m_items.isEmpty());

    // The menu is updated on each refresh so its label follows the sort; choosing an entry comes
    // back through setSort.
    MenuField<CollectionSort> sortMenu(m_sortMenu);
    sortMenu.update(tr("Sort sales"), m_sort == CollectionSort::title ? tr("Title") : tr("Artist"), m_sort,
        { { tr("Artist"), CollectionSort::artist }, { tr("Title"), CollectionSort::title } },
        [this](const CollectionSort &sort) { setSort(sort); });

    // Covers both the model reset and the selection change below, so that neither is taken for a
    // choice by the user.
    m_refreshing = true;
    // The sales are looked up on the Sold list only.
    m_listModel->setRows(m_items, m_sold ? m_model.sales() : QList<SoldRecord>(), m_sold);
    // The reset dropped the current row, so it is looked up again by id. A copy that left the list
    // gives an invalid index and the list shows no selection.
    const QModelIndex current = m_selectedID ? m_listModel->indexOf(*m_selectedID) : QModelIndex();
    if (current.isValid())
        m_list->setCurrentIndex(current);
    else
        m_list->clearSelection();
    m_refreshing = false;
    // An empty list counts as final only when the data is in. Until then the empty list stays up,
    // rather than a message that there are no copies for sale. With a search text the message
    // speaks of matches, whichever list is shown.
    if (m_items.isEmpty() && (m_sold || listedReady)) {
        m_placeholder->setText(!m_search.isEmpty() ? tr("No matches")
                : m_sold                           ? tr("No sold copies")
                                                   : tr("No copies for sale"));
        m_listStack->setCurrentWidget(m_placeholder);
    } else {
        m_listStack->setCurrentWidget(m_list);
    }
    m_netProceeds->setVisible(m_sold && !m_shownSales.isEmpty());
    // isVisibleTo tells whether the summary would show if this view did. Plain isVisible would be
    // false while the workspace itself is hidden, as during construction, and the sales would not
    // be passed on.
    if (m_netProceeds->isVisibleTo(this))
        m_netProceeds->setSales(m_shownSales);
    refreshDetail();
}

// Rebuilds the menu each time it opens; clearing it also deletes the old actions that belong to
// it. The first entry is disabled and acts as a heading. Advertising is offered for listed copies
// only, the two direct sales exports for sold ones only.
void SalesView::refreshExportMenu()
{
    QMenu *menu = m_exportMenu->menu();
    menu->clear();
    QAction *line = menu->addAction(shownLine());
    line->setEnabled(false);
    if (!m_sold) {
        QAction *advertise = menu->addAction(tr("Advertise %1 Shown Copies").arg(m_items.size()));
        advertise->setObjectName(u"sales-advertise-shown"_s);
        // The items are read when the action is triggered, not when the menu is built.
        connect(advertise, &QAction::triggered, this, [this] { createAdvertisement(m_items); });
        menu->addSeparator();
    }
    QAction *chooseFields = menu->addAction(tr("Markdown (Choose Fields)"));
    chooseFields->setObjectName(u"sales-export-choose-fields"_s);
    connect(chooseFields, &QAction::triggered, this, [this] {
        // On the For Sale list no sales are passed along. The request is optional, and without one
        // no export view opens.
        const auto request = MarkdownExportRequest::make(m_items, m_sold ? m_shownSales : QList<SoldRecord>(),
            defaultMarkdownFields(), m_sold ? tr("Export Shown Sold Copies") : tr("Export Shown Listings"));
        if (request)
            MarkdownExportView::present(m_model, *request, this);
    });
    if (m_sold) {
        menu->addSeparator();
        QAction *csv = menu->addAction(tr("CSV"));
        csv->setObjectName(u"sales-export-csv"_s);
        // Both exports ask for the sales again with the current search and sort, and differ only
        // in the last argument, which is true for Markdown.
        connect(csv, &QAction::triggered, this,
            [this] { m_model.salesActions().exportSales(m_model.salesActions().shownSales(m_search, m_sort), false); });
        QAction *markdown = menu->addAction(tr("Markdown"));
        markdown->setObjectName(u"sales-export-markdown"_s);
        connect(markdown, &QAction::triggered, this,
            [this] { m_model.salesActions().exportSales(m_model.salesActions().shownSales(m_search, m_sort), true); });
    }
}

// Builds a new pane for the selected copy each time, even if the same copy was shown before, so it
// picks up changed amounts, loans and listing data.
void SalesView::refreshDetail()
{
    const std::optional<RecordItem> record = selected();
    // Nothing of the placeholder follows the model: the one shown stays.
    if (!record && m_detailIsPlaceholder)
        return;
    // Remembers which kind of pane is up, so the next call without a selection can return early.
    m_detailIsPlaceholder = !record;
    QWidget *content = nullptr;
    if (record) {
        content = detail(*record);
    } else {
        content = new QWidget;
        auto *stack = new QVBoxLayout(content);
        auto *icon = new QLabel(content);
        icon->setPixmap(symbolIcon(u"record.circle").pixmap(40, 40));
        icon->setAlignment(Qt::AlignCenter);
        QLabel *text = named(SalesUi::title(tr("Select a copy"), 1.2, content), u"sales-detail-placeholder"_s);
        text->setAlignment(Qt::AlignCenter);
        stack->addStretch(1);
        stack->addWidget(icon);
        stack->addWidget(text);
        stack->addStretch(1);
        content->setMinimumHeight(300);
    }
    // Either pane is built completely without a parent and only then handed to the frame.
    m_frame.setDetail(content);
}

// Builds the whole pane for one copy. The top and bottom are common to both lists; the middle
// shows the sale with its actions, or the listing with the selling actions. Buttons capture copies
// of the record, sale or id, because the references and locals here are gone by the time they are
// clicked.
QWidget *SalesView::detail(const RecordItem &record)
{
    CurrencyConversion &conversion = m_model.currencyConversion();
    auto *pane = new QWidget;
    pane->setObjectName(u"sales-detail-content"_s);
    auto *stack = new QVBoxLayout(pane);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(18);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *cover = new CoverView(m_model, pane);
    cover->setObjectName(u"sales-detail-cover"_s);
    cover->setFixedSize(96, 96);
    cover->setFrameStyle({ 44, 6, 0 });
    cover->setRecord(record, m_model.servicesEnabled());
    header->addWidget(cover, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    QLabel *title = named(SalesUi::title(record.title(), 1.2, pane), u"sales-detail-title"_s);
    title->setWordWrap(true);
    titles->addWidget(title);
    titles->addWidget(SalesUi::secondary(record.artist(), pane, false));
    QStringList caption { toString(record.format()) };
    // The caption joins format and catalog number with a dot, and an empty number leaves the
    // format alone without a trailing separator.
    if (!record.catalogNumber().isEmpty())
        caption.append(record.catalogNumber());
    titles->addWidget(named(SalesUi::secondary(caption.join(u" \u00B7 "_s), pane), u"sales-detail-caption"_s));
    titles->addStretch(1);
    header->addLayout(titles, 1);
    stack->addLayout(header);

    // A null result means there is no link to show, and the row is left out.
    if (QLabel *link = sourceLink(record.sourceURL(), pane)) {
        link->setObjectName(u"sales-detail-source"_s);
        stack->addWidget(link);
    }
    stack->addWidget(horizontalDivider(pane));

    // Takes the first sale with the copy's id, the same rule the list model uses, so the row and
    // the details agree. If none is found, the listing part is shown instead.
    std::optional<SoldRecord> sale;
    if (m_sold) {
        for (const SoldRecord &candidate : m_model.sales()) {
            if (candidate.id() == record.id()) {
                sale = candidate;
                break;
            }
        }
    }
    if (sale) {
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(20);
        grid->setVerticalSpacing(12);
        const auto row = [&](int index, const QString &label, QWidget *value) {
            grid->addWidget(SalesUi::secondary(label, pane, false), index, 0);
            grid->addWidget(value, index, 1);
        };
        row(0, tr("Sold"),
            SalesUi::label(
                QLocale().toString(sale->soldAt.toDateTime().toLocalTime().date(), QLocale::ShortFormat), pane));
        row(1, tr("Sale price"), new DisplayCurrencyAmount(conversion, sale->price, sale->currency, u"-"_s, pane));
        row(2, tr("Fees"), new DisplayCurrencyAmount(conversion, sale->fees, sale->currency, u"-"_s, pane));
        auto *net = new DisplayCurrencyAmount(conversion, sale->netProceeds(), sale->currency, u"-"_s, pane);
        net->setObjectName(u"sales-detail-net"_s);
        QFont bold = net->font();
        bold.setBold(true);
        net->setFont(bold);
        row(3, tr("Net proceeds"), net);
        // The value column takes the spare width, which keeps the labels next to their values.
        grid->setColumnStretch(1, 1);
        stack->addLayout(grid);
        if (!sale->channel.isEmpty())
            stack->addWidget(detailField(tr("Channel"), sale->channel, pane));
        if (!sale->notes.isEmpty())
            stack->addWidget(detailField(tr("Sale notes"), sale->notes, pane));
        QPushButton *edit = button(tr("Edit Sale"), u"pencil"_s, u"sales-edit-sale"_s, pane);
        connect(edit, &QPushButton::clicked, this, [this, s = *sale] { editSale(s); });
        QPushButton *back = button(tr("Return to Collection"), u"arrow.uturn.backward"_s, u"sales-return"_s, pane);
        connect(back, &QPushButton::clicked, this, [this, s = *sale] { confirmReturn(s); });
        stack->addWidget(edit, 0, Qt::AlignLeft);
        stack->addWidget(back, 0, Qt::AlignLeft);
    } else {
        if (const auto &listing = record.saleListing()) {
            stack->addWidget(
                amountField(conversion, tr("Asking price"), listing->askingPrice, listing->currency, pane));
            stack->addWidget(detailField(tr("Listed"),
                QLocale().toString(listing->listedAt.toDateTime().toLocalTime().date(), QLocale::ShortFormat), pane));
            if (!listing->channel.isEmpty())
                stack->addWidget(detailField(tr("Channel"), listing->channel, pane));
            if (!listing->notes.isEmpty())
                stack->addWidget(detailField(tr("Listing notes"), listing->notes, pane));
        }
        // An active loan adds the borrower's name and a way to the loans workspace, and disables
        // the sell button further down.
        const std::optional<RecordLoan> loan = m_model.activeLoan(record.id());
        if (loan) {
            auto *loanRow = new QHBoxLayout;
            auto *icon = new QLabel(pane);
            icon->setPixmap(symbolIcon(u"arrow.up.forward.circle").pixmap(16, 16));
            loanRow->addWidget(icon);
            loanRow->addWidget(
                named(SalesUi::label(tr("On loan to %1").arg(loan->borrower), pane), u"sales-on-loan"_s));
            loanRow->addStretch(1);
            stack->addLayout(loanRow);
            QPushButton *loans = button(tr("View Loans"), {}, u"sales-view-loans"_s, pane);
            connect(loans, &QPushButton::clicked, this,
                [this] { m_model.browse().setWorkspace(CollectionWorkspace::loans); });
            stack->addWidget(loans, 0, Qt::AlignLeft);
        }
        QPushButton *sell = button(tr("Mark as Sold"), u"checkmark"_s, u"sales-mark-sold"_s, pane);
        sell->setDefault(true);
        sell->setEnabled(!loan);
        // The tooltip of the disabled button says what has to happen first.
        sell->setToolTip(loan ? tr("Mark this copy as returned before selling it") : tr("Record a sale"));
        connect(sell, &QPushButton::clicked, this, [this, record] { markAsSold(record); });
        stack->addWidget(sell, 0, Qt::AlignLeft);

        auto *actions = new QGridLayout;
        actions->setHorizontalSpacing(8);
        actions->setVerticalSpacing(8);
        // A copy can be on this list without listing details, in which case the same button offers
        // to set them.
        const QString editText = record.saleListing() ? tr("Edit Listing") : tr("Set Listing Details");
        QPushButton *edit = button(editText, u"pencil"_s, u"sales-edit-listing"_s, pane);
        connect(edit, &QPushButton::clicked, this, [this, record] { editListing(record); });
        QPushButton *remove = button({}, u"xmark"_s, u"sales-remove-listing"_s, pane);
        remove->setAccessibleName(tr("Remove listing"));
        remove->setToolTip(tr("Remove listing"));
        // If no icon could be loaded the button would be blank, so a cross character takes its
        // place.
        if (remove->icon().isNull())
            remove->setText(u"\u2715"_s);
        connect(remove, &QPushButton::clicked, this, [this, record] { confirmRemoveListing(record); });
        QPushButton *show = button(tr("Show in Collection"), {}, u"sales-show-in-collection"_s, pane);
        connect(show, &QPushButton::clicked, this,
            [this, id = record.id()] { m_model.browse().openRecordInCollection(id); });
        QPushButton *advertise
            = button(tr("Create Advertisement"), u"square.and.pencil"_s, u"sales-create-advertisement"_s, pane);
        // Passes a list of one copy, so it takes the same path as the menu's entry for all shown
        // copies.
        connect(advertise, &QPushButton::clicked, this, [this, record] { createAdvertisement({ record }); });
        // Two rows, so the pane keeps its width.
        actions->addWidget(edit, 0, 0);
        actions->addWidget(remove, 0, 1, Qt::AlignLeft);
        actions->addWidget(show, 1, 0);
        actions->addWidget(advertise, 1, 1, Qt::AlignLeft);
        actions->setColumnStretch(2, 1);
        stack->addLayout(actions);
    }

    stack->addWidget(horizontalDivider(pane));
    // On the Sold list these values come from the copy kept in the sale.
    stack->addWidget(detailField(
        tr("Media / Sleeve"), toString(record.condition()) + u" / "_s + toString(record.sleeveCondition()), pane));
    if (record.purchasePrice())
        stack->addWidget(
            amountField(conversion, tr("Paid"), record.purchasePrice(), record.effectivePurchaseCurrency(), pane));
    if (!record.notes().isEmpty())
        stack->addWidget(detailField(tr("Copy notes"), record.notes(), pane));
    // Takes up the remaining height so the fields stay at the top.
    stack->addStretch(1);
    return pane;
}

// A confirmer set on the view takes precedence. Otherwise a message box confirmer is created on
// first use and kept for later questions.
Confirmer &SalesView::confirmer()
{
    if (m_confirmer)
        return *m_confirmer;
    if (!m_messageBoxConfirmer)
        m_messageBoxConfirmer = std::make_unique<MessageBoxConfirmer>(this);
    return *m_messageBoxConfirmer;
}

// Keeps at most one sheet current by asking the previous one to close first. Sheets delete
// themselves on closing, so this relies on m_sheet turning null by then. open returns at once, so
// callers must not expect a result here.
void SalesView::present(QDialog *sheet)
{
    if (m_sheet)
        m_sheet->close();
    m_sheet = sheet;
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

// Opens the editor in listing mode, for a new listing as well as an existing one, which it gets as
// part of the record.
void SalesView::editListing(const RecordItem &record)
{
    present(new SalesEditor(m_model, record, std::nullopt, false, m_model.defaultPaidCurrency(), this));
}

// The same editor in selling mode; passing no sale means a new one is recorded.
void SalesView::markAsSold(const RecordItem &record)
{
    present(new SalesEditor(m_model, record, std::nullopt, true, m_model.defaultPaidCurrency(), this));
}

// Passes the existing sale along with the copy stored in it.
void SalesView::editSale(const SoldRecord &sale)
{
    present(new SalesEditor(m_model, sale.record, sale, true, u"EUR"_s, this));
}

// Waits for the answer from whichever confirmer is in use; callers act only when it is true.
bool SalesView::confirm(const QString &question, const QString &consequence, const QString &action)
{
    return confirmer().confirm({ question, consequence, action, tr("Cancel"), false });
}

// A refused question leaves the sale as it is. The view does not refresh here: the model's change
// signal brings the list up to date.
void SalesView::confirmReturn(const SoldRecord &sale)
{
    if (confirm(tr("Return this copy to your collection?"),
            tr("The sale will be removed from history and totals. You can undo this change."),
            tr("Return to Collection")))
        m_model.salesActions().returnSoldCopy(sale);
}

void SalesView::confirmRemoveListing(const RecordItem &record)
{
    if (confirm(tr("Remove this listing?"), tr("The copy stays in your collection. Its For Sale tag will be removed."),
            tr("Remove Listing")))
        m_model.salesActions().saveListing(std::nullopt, record);
}

// Used for the single copy in the details and for all the shown copies from the export menu.
void SalesView::createAdvertisement(const QList<RecordItem> &records)
{
    // Copies the advertisement refuses (none, or one twice) open nothing.
    const std::optional<SaleAdvertisement> advertisement = SaleAdvertisement::make(records);
    if (!advertisement)
        return;
    present(new SaleAdvertisementView(m_model, *advertisement, this));
}

} // namespace sleevebox
