/*
 * Shows the loans that match a status and a search beside the details of the chosen one. Changes
 * to the filter, the search or the choice, relevant model changes and the timeline's ticks lead to
 * refresh, which derives m_items, updates the list and ends with refreshDetail. The choice is kept
 * as an id and looked up in m_items afresh, so it survives a new list. The detail pane is rebuilt
 * only when the DetailSource gathered for it differs from the last one, and its buttons open a
 * sheet in the shared slot, ask for a removal or go to the collection.
 */
#include "app/loans/loans_view.h"

#include "app/widgets/cover_view.h"
#include "app/loans/loan_editor.h"
#include "app/loans/loan_list_model.h"
#include "app/loans/loan_timeline.h"
#include "app/loans/loans_ui.h"
#include "app/loans/return_loan_view.h"
#include "app/model/app_model.h"
#include "app/browser/browse_state.h"
#include "app/model/confirmer.h"
#include "app/widgets/sales_ui.h"
#include "app/widgets/shown_refresh.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/list_detail_frame.h"
#include "app/widgets/symbol_icons.h"
#include "app/widgets/text_fields.h"
#include "core/library/sold_record.h"

#include <QButtonGroup>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;
using SalesUi::named;

namespace {

// The segments are created in this order, and refresh pairs m_segments[i] with allFilters[i], so
// the two must keep the same order.
constexpr LoanFilter allFilters[] = { LoanFilter::active, LoanFilter::overdue, LoanFilter::returned };

QLabel *selectable(const QString &text, const QString &name, QWidget *parent)
{
    QLabel *label = named(SalesUi::label(text, parent), name);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

LoansView::LoansView(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_timeline(new LoanTimeline(model.clock(), model.scheduler(), this))
    , m_frame(this, u"loans"_s, 18)
{
    setObjectName(u"loans-view"_s);
    QHBoxLayout *header = m_frame.header;
    QWidget *headerBox = header->parentWidget();
    header->addLayout(LoansUi::heading(u"arrow.up.forward.circle"_s, tr("Loans"), u"loans-title"_s, headerBox));
    auto *segments = named(new QWidget(headerBox), u"loans-status"_s, tr("Loan status"));
    segments->setFixedWidth(300);
    auto *segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    // A button group is exclusive by default: checking one segment unchecks the others, and a
    // click on the checked one cannot leave none checked.
    auto *group = new QButtonGroup(segments);
    for (LoanFilter filter : allFilters) {
        auto *segment = named(new QPushButton(toString(filter), segments),
            u"loans-status-"_s + QString::number(int(filter)), toString(filter));
        segment->setCheckable(true);
        group->addButton(segment);
        segmentRow->addWidget(segment, 1);
        // clicked is not emitted by setChecked, unlike toggled, so refresh can set the segments
        // without coming back into setFilter.
        connect(segment, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
        m_segments.append(segment);
    }
    header->addWidget(segments);
    header->addStretch(1);
    m_count = named(SalesUi::label({}, headerBox), u"loans-count"_s);
    m_count->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_count->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(m_count);

    QWidget *listPane = m_frame.listPane;
    m_searchField = new CollectionSearchField(tr("Search loans"), listPane);
    m_searchField->setObjectName(u"loans-search"_s);
    connect(m_searchField, &CollectionSearchField::edited, this, &LoansView::setSearch);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(m_searchField);
    m_frame.listStack->addLayout(searchRow);

    m_listStack = new QStackedWidget(listPane);
    m_listModel = new LoanListModel(this);
    m_list = rowList(m_listModel, new LoanRowDelegate, u"loans-list"_s, tr("Loans list"), m_listStack);
    // refresh restores the current row itself, and m_refreshing keeps that from being taken as a
    // choice, which would call setSelectedID and so refresh from inside refresh. An invalid index
    // is passed over too, so losing the current row does not erase the chosen id.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &current) {
        if (m_refreshing || !current.isValid())
            return;
        setSelectedID(current.data(LoanListModel::IdRole).toUuid());
    });
    m_empty = named(new EmptyStatePanel(m_listStack), u"loans-empty"_s);
    m_listStack->addWidget(m_list);
    m_listStack->addWidget(m_empty);
    m_frame.listStack->addWidget(m_listStack, 1);
    m_frame.detail->setAccessibleName(tr("Loan details"));
    m_frame.detail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    auto *shown = new ShownRefresh(this, [this] { refresh(); });
    // Records and sales matter as well as loans, because detailSource looks for the lent copy in
    // both.
    connect(&m_model, &AppModel::changed, this, [shown](AppModel::Member member) {
        if (member == AppModel::Member::loans || member == AppModel::Member::records
            || member == AppModel::Member::sales)
            shown->request();
    });
    // The minute's tick too: a page kept hidden catches up once when shown.
    connect(m_timeline, &LoanTimeline::ticked, shown, &ShownRefresh::request);
    // Called directly and not through ShownRefresh, so items() and the detail pane are filled once
    // the constructor returns.
    refresh();
}

// Defaulted here because the header only forward-declares Confirmer, and the unique_ptr needs the
// complete type to delete it.
LoansView::~LoansView() = default;

// A status click drops the choice, even a click on the segment already checked. A new search does
// not: the id stays, so a loan hidden by the search is selected again once it matches.
void LoansView::setFilter(LoanFilter filter)
{
    m_filter = filter;
    m_selectedID.reset();
    refresh();
}

void LoansView::setSearch(const QString &search)
{
    m_search = search;
    // setSearch is public, so the text need not have come from the field, which is brought in line
    // here.
    m_searchField->setBoundText(search);
    refresh();
}

void LoansView::setSelectedID(const std::optional<QUuid> &id)
{
    m_selectedID = id;
    refresh();
}

// Looks only among the loans now shown. A chosen loan that the search hides therefore gives none,
// though m_selectedID still holds its id, and the detail pane falls back to its empty panel.
std::optional<RecordLoan> LoansView::selected() const
{
    if (!m_selectedID)
        return std::nullopt;
    for (const RecordLoan &loan : m_items) {
        if (loan.id == *m_selectedID)
            return loan;
    }
    return std::nullopt;
}

void LoansView::refresh()
{
    // The timeline's last reading, not the clock: detailSource uses the same one, so the list and
    // the detail's overdue mark agree between ticks.
    const Timestamp now = m_timeline->now();
    m_items = m_model.loanActions().shownLoans(m_filter, m_search, now);
    for (qsizetype i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setChecked(allFilters[i] == m_filter);
    m_count->setText(QLocale().toString(qint64(m_items.size())));
    m_count->setAccessibleName(tr("%1 loans shown").arg(m_items.size()));

    m_refreshing = true;
    m_listModel->setRows(m_items, now);
    const QModelIndex current = m_selectedID ? m_listModel->indexOf(*m_selectedID) : QModelIndex();
    if (current.isValid())
        m_list->setCurrentIndex(current);
    else
        m_list->clearSelection();
    m_refreshing = false;
    if (m_items.isEmpty()) {
        // A search without hits is named as such under any filter; the filter decides the wording
        // only while the search is empty. With the overdue filter and no search text this gives
        // "No overdue copies".
        m_empty->present(u"arrow.up.forward.circle"_s,
            !m_search.isEmpty()                   ? tr("No matches")
                : m_filter == LoanFilter::overdue ? tr("No overdue copies")
                                                  : tr("No loans"));
        m_listStack->setCurrentWidget(m_empty);
    } else {
        m_listStack->setCurrentWidget(m_list);
    }
    // Has to follow the assignment to m_items, where selected() finds the loan for the detail
    // pane.
    refreshDetail();
}

LoansView::DetailSource LoansView::detailSource() const
{
    DetailSource source;
    source.loan = selected();
    // Without a loan the other fields keep their defaults, so two such sources compare equal and
    // the "Select a loan" panel is left in place.
    if (!source.loan)
        return source;
    // Part of the source because time alone can change it: when a tick passes the due time the
    // loan is the same, but the sources differ and the pane is rebuilt with its mark.
    source.overdue = source.loan->isOverdue(m_timeline->now());
    source.services = m_model.servicesEnabled();
    // The collection is searched first, and a hit returns at once, so a sale with the same record
    // id is not considered. Only this branch sets inCollection. If neither loop finds the record,
    // copy stays empty and the cover is given no record.
    for (const RecordItem &record : m_model.records()) {
        if (record.id() == source.loan->recordID) {
            source.copy = record;
            source.inCollection = true;
            return source;
        }
    }
    for (const SoldRecord &sale : m_model.sales()) {
        if (sale.record.id() == source.loan->recordID) {
            source.copy = sale.record;
            break;
        }
    }
    return source;
}

void LoansView::refreshDetail()
{
    // A change elsewhere in the library keeps the pane: it would be built the same.
    DetailSource source = detailSource();
    // m_shownDetail starts empty and equals no source, so the first call builds a pane even when
    // nothing is chosen.
    if (m_shownDetail == source && m_frame.detail->widget())
        return;
    QWidget *content = nullptr;
    if (source.loan) {
        content = detail(source);
    } else {
        auto *empty = named(new EmptyStatePanel, u"loans-detail-empty"_s);
        empty->present(u"arrow.up.forward.circle"_s, tr("Select a loan"));
        empty->setMinimumHeight(300);
        content = empty;
    }
    // Moved only now, since detail reads source through references while it builds the pane.
    m_shownDetail = std::move(source);
    m_frame.setDetail(content);
}

// Whatever decides the pane's content and can change should come in through source. refreshDetail
// keeps the old pane while the source compares equal, so a changing value read from the model here
// would stay on screen outdated. The pane is created without a parent and is handed to the frame
// by refreshDetail.
QWidget *LoansView::detail(const DetailSource &source)
{
    const RecordLoan &loan = *source.loan;
    const bool overdue = source.overdue;
    const std::optional<RecordItem> &copy = source.copy;
    const bool inCollection = source.inCollection;
    auto *pane = new QWidget;
    pane->setObjectName(u"loans-detail-content"_s);
    auto *stack = new QVBoxLayout(pane);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(18);

    auto *header = new QHBoxLayout;
    header->setSpacing(14);
    auto *cover = new CoverView(m_model, pane);
    cover->setObjectName(u"loans-detail-cover"_s);
    cover->setFixedSize(96, 96);
    cover->setFrameStyle({ 44, 6, 0 });
    if (copy)
        cover->setRecord(*copy, source.services);
    header->addWidget(cover, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    QLabel *title = named(SalesUi::title(loan.title, 1.2, pane), u"loans-detail-title"_s);
    title->setWordWrap(true);
    titles->addWidget(title);
    titles->addWidget(named(SalesUi::secondary(loan.artist, pane, false), u"loans-detail-artist"_s));
    titles->addWidget(named(SalesUi::secondary(toString(loan.format), pane), u"loans-detail-format"_s));
    titles->addStretch(1);
    header->addLayout(titles, 1);
    stack->addLayout(header);
    stack->addWidget(horizontalDivider(pane));

    if (overdue) {
        auto *row = new QHBoxLayout;
        auto *icon = new QLabel(pane);
        icon->setPixmap(LoansUi::tinted(symbolIcon(u"clock.badge.exclamationmark"), 16, LoansUi::overdueColour()));
        row->addWidget(icon);
        QLabel *mark = SalesUi::coloured(u"loans-detail-overdue"_s, LoansUi::overdueColour(), pane);
        mark->setText(tr("Overdue"));
        row->addWidget(mark);
        row->addStretch(1);
        stack->addLayout(row);
    }

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(14);
    // The value cell advances row after the label has used it, so the label and its value share a
    // line: Borrower takes 0, Loaned 1, Due 2, and Returned 3 when there is a return date.
    int row = 0;
    const auto add = [&](const QString &label, QWidget *value) {
        grid->addWidget(SalesUi::secondary(label, pane, false), row, 0, Qt::AlignTop | Qt::AlignLeft);
        grid->addWidget(value, row++, 1);
    };
    add(tr("Borrower"), selectable(loan.borrower, u"loans-detail-borrower"_s, pane));
    add(tr("Loaned"), named(SalesUi::label(LoansUi::dayText(loan.loanedAt), pane), u"loans-detail-loaned"_s));
    add(tr("Due"),
        named(SalesUi::label(loan.dueAt ? LoansUi::dayText(*loan.dueAt) : tr("Not set"), pane), u"loans-detail-due"_s));
    if (loan.returnedAt)
        add(tr("Returned"),
            named(SalesUi::label(LoansUi::dayText(*loan.returnedAt), pane), u"loans-detail-returned"_s));
    grid->setColumnStretch(1, 1);
    stack->addLayout(grid);
    if (!loan.notes.isEmpty())
        stack->addWidget(selectable(loan.notes, u"loans-detail-notes"_s, pane));

    // A returned loan shows its date in the grid in place of this button; editing and removing
    // stay available for it.
    if (!loan.returnedAt) {
        auto *returnButton = named(new QPushButton(symbolIcon(u"checkmark"), tr("Mark Returned"), pane),
            u"loans-detail-return"_s, tr("Mark Returned"));
        returnButton->setDefault(true);
        // loan is a reference into source, but capturing it by value copies the RecordLoan itself,
        // so a later click does not depend on source still being there. The edit and remove
        // handlers below rely on the same copy.
        connect(returnButton, &QPushButton::clicked, this, [this, loan] { markReturned(loan); });
        stack->addWidget(returnButton, 0, Qt::AlignLeft);
    }
    auto *actions = new QHBoxLayout;
    auto *editButton
        = named(new QPushButton(symbolIcon(u"pencil"), tr("Edit Loan"), pane), u"loans-detail-edit"_s, tr("Edit Loan"));
    connect(editButton, &QPushButton::clicked, this, [this, loan] { edit(loan); });
    auto *removeButton = named(new QToolButton(pane), u"loans-detail-remove"_s, tr("Remove loan entry"));
    removeButton->setIcon(symbolIcon(u"trash"));
    removeButton->setToolTip(tr("Remove loan entry"));
    connect(removeButton, &QToolButton::clicked, this, [this, loan] { confirmRemove(loan); });
    actions->addWidget(editButton);
    actions->addWidget(removeButton);
    actions->addStretch(1);
    stack->addLayout(actions);
    // Depends on inCollection and not on copy: a sold copy still gives the cover its record, but
    // there is nothing in the collection to open.
    if (inCollection) {
        auto *show
            = named(new QPushButton(tr("Show in Collection"), pane), u"loans-detail-show"_s, tr("Show in Collection"));
        connect(show, &QPushButton::clicked, this,
            [this, id = loan.recordID] { m_model.browse().openRecordInCollection(id); });
        stack->addWidget(show, 0, Qt::AlignLeft);
    }
    stack->addStretch(1);
    return pane;
}

void LoansView::markReturned(const RecordLoan &loan)
{
    // Returning and editing share m_sheet, so presentSheet asks a sheet still open there to close
    // before this one takes its place.
    LoansUi::presentSheet(m_sheet, new ReturnLoanView(m_model, loan, this));
}

void LoansView::edit(const RecordLoan &loan)
{
    LoansUi::presentSheet(m_sheet, new LoanEditor(m_model, std::nullopt, loan, this));
}

void LoansView::confirmRemove(const RecordLoan &loan)
{
    // A confirmer set from outside comes first and is looked up anew at each call, so it takes
    // effect even after the message box one has been made. The latter is created on first need and
    // then kept.
    Confirmer *confirmer = m_confirmer;
    if (!confirmer) {
        if (!m_messageBoxConfirmer)
            m_messageBoxConfirmer = std::make_unique<MessageBoxConfirmer>(this);
        confirmer = m_messageBoxConfirmer.get();
    }
    // The list is not touched here after a removal: the page follows the model's changed signal,
    // as it does for changes made elsewhere.
    if (confirmer->confirm({ tr("Remove this loan entry?"),
            tr("This removes the loan entry, not the record. You can undo this change."), tr("Remove Loan"),
            tr("Cancel"), true }))
        m_model.loanActions().removeLoan(loan);
}

} // namespace sleevebox
