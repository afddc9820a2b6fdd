/*
 * Builds both faces of the block once, the lend button and the on-loan group, and afterwards only
 * switches between them. A change of the model's loans, a tick of the timeline and a new item all
 * end in `refresh`, which looks the active loan up by the copy's id and keeps no loan of its own.
 * The buttons open sheets that do the saving; the block learns of the result through the model's
 * change signal.
 */
#include "app/loans/loan_controls.h"

#include "app/loans/loan_editor.h"
#include "app/loans/loan_timeline.h"
#include "app/loans/loans_ui.h"
#include "app/loans/return_loan_view.h"
#include "app/model/app_model.h"
#include "app/widgets/sales_ui.h"
#include "app/widgets/symbol_icons.h"
#include "core/library/record_loan.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;
using SalesUi::named;

LoanControls::LoanControls(AppModel &model, const RecordItem &item, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_item(item)
    , m_timeline(new LoanTimeline(model.clock(), model.scheduler(), this))
{
    setObjectName(u"loan-controls"_s);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(10);

    m_lend = named(new QPushButton(symbolIcon(u"arrow.up.forward.circle"), tr("Lend Copy"), this),
        u"loan-controls-lend"_s, tr("Lend Copy"));
    connect(m_lend, &QPushButton::clicked, this, &LoanControls::lend);
    stack->addWidget(m_lend, 0, Qt::AlignLeft);

    m_onLoan = new QWidget(this);
    auto *onLoan = new QVBoxLayout(m_onLoan);
    onLoan->setContentsMargins(0, 0, 0, 0);
    onLoan->setSpacing(10);
    auto *borrowerRow = new QHBoxLayout;
    borrowerRow->setSpacing(6);
    auto *icon = new QLabel(m_onLoan);
    icon->setPixmap(symbolIcon(u"arrow.up.forward.circle").pixmap(16, 16));
    borrowerRow->addWidget(icon, 0, Qt::AlignTop);
    m_borrower = named(SalesUi::label({}, m_onLoan), u"loan-controls-borrower"_s);
    m_borrower->setWordWrap(true);
    borrowerRow->addWidget(m_borrower, 1);
    onLoan->addLayout(borrowerRow);
    m_due = named(SalesUi::secondary({}, m_onLoan), u"loan-controls-due"_s);
    onLoan->addWidget(m_due);
    auto *buttons = new QHBoxLayout;
    m_return = named(new QPushButton(symbolIcon(u"checkmark"), tr("Mark Returned"), m_onLoan),
        u"loan-controls-return"_s, tr("Mark Returned"));
    m_edit = named(new QToolButton(m_onLoan), u"loan-controls-edit"_s, tr("Edit loan"));
    m_edit->setIcon(symbolIcon(u"pencil"));
    m_edit->setToolTip(tr("Edit loan"));
    buttons->addWidget(m_return, 0, Qt::AlignVCenter);
    buttons->addWidget(m_edit, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    onLoan->addLayout(buttons);
    stack->addWidget(m_onLoan);
    // The loan is looked up at the click, not remembered from the last redraw.
    // `LoanActions::saveLoan` refuses an edit whose original differs from the stored loan, so a
    // sheet must start from the current one. If the loan is gone by then, the click does nothing.
    connect(m_return, &QPushButton::clicked, this, [this] {
        if (const auto loan = m_model.activeLoan(m_item.id()))
            markReturned(*loan);
    });
    connect(m_edit, &QToolButton::clicked, this, [this] {
        if (const auto loan = m_model.activeLoan(m_item.id()))
            edit(*loan);
    });

    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::loans)
            refresh();
    });
    connect(m_timeline, &LoanTimeline::ticked, this, &LoanControls::refresh);
    // Both faces exist by now, so this first call hides the one that does not apply.
    refresh();
}

void LoanControls::setItem(const RecordItem &item)
{
    m_item = item;
    refresh();
}

void LoanControls::refresh()
{
    const std::optional<RecordLoan> loan = m_model.activeLoan(m_item.id());
    m_lend->setVisible(!loan);
    m_onLoan->setVisible(loan.has_value());
    // The hidden group keeps its old texts; they are written afresh in the same call that shows
    // the group again.
    if (!loan)
        return;
    m_borrower->setText(tr("On loan to ") + loan->borrower);
    m_due->setVisible(loan->dueAt.has_value());
    if (loan->dueAt) {
        const bool overdue = loan->isOverdue(m_timeline->now());
        m_due->setText((overdue ? tr("Overdue") : tr("Due")) + u' ' + LoansUi::dayText(*loan->dueAt));
        // The label draws with the palette entry its foreground role names, so colour and role
        // must change together: with the role left at `PlaceholderText`, the overdue colour set on
        // `WindowText` would not show. Both are set on each pass, so a loan whose due date is
        // moved on loses the overdue colour again.
        QPalette palette = m_due->palette();
        palette.setColor(QPalette::WindowText, overdue ? LoansUi::overdueColour() : palette.color(QPalette::PlaceholderText));
        m_due->setForegroundRole(overdue ? QPalette::WindowText : QPalette::PlaceholderText);
        m_due->setPalette(palette);
        m_due->setProperty("overdue", overdue);
    }
}

// The sheets hang on the window, so a redrawn inspector does not take an open
// sheet with it.
void LoanControls::lend()
{
    // No original loan puts the editor into lending mode. `m_sheet` is a `QPointer`, so it turns
    // null by itself once the dialog is deleted.
    LoansUi::presentSheet(m_sheet, new LoanEditor(m_model, m_item, std::nullopt, window()));
}

void LoanControls::edit(const RecordLoan &loan)
{
    // The reverse of `lend`: a loan without a copy, which makes the editor replace that entry.
    LoansUi::presentSheet(m_sheet, new LoanEditor(m_model, std::nullopt, loan, window()));
}

void LoanControls::markReturned(const RecordLoan &loan)
{
    LoansUi::presentSheet(m_sheet, new ReturnLoanView(m_model, loan, window()));
}

} // namespace sleevebox
