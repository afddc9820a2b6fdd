/*
 * Makes the returned loan from a copy of the one it was opened with plus the day in the date
 * field, and saves it through LoanSheet::run. A changed date or a change in the field's own
 * problem leads to refresh, which asks problem() and sets the line under the date and the confirm
 * button from the answer. m_loan itself is never altered, as validation and saving both take it
 * beside the new version.
 */
#include "app/loans/return_loan_view.h"

#include "app/loans/loan_actions.h"
#include "app/loans/loans_ui.h"
#include "app/model/app_model.h"
#include "app/widgets/day_edit.h"
#include "app/widgets/field_problem.h"
#include "app/widgets/sales_ui.h"
#include "core/base/clock.h"
#include "core/library/calendar_day.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

ReturnLoanView::ReturnLoanView(AppModel &model, const RecordLoan &loan, QWidget *parent)
    : LoanSheet(model, u"return-loan"_s, QSize(480, 300), parent)
    , m_loan(loan)
{
    // One reading of the clock supplies the starting day, the reference day for typed years and
    // the latest day that can be picked.
    const QDate today = CalendarDay::of(Timestamp::now(model.clock()));
    m_stack->setSpacing(18);
    addHeading(u"checkmark.circle"_s, tr("Mark Returned"));
    m_stack->addWidget(LoansUi::headline(loan.title, 2, this));
    QLabel *borrower = SalesUi::secondary(loan.borrower, this, false);
    borrower->setWordWrap(true);
    borrower->setMaximumHeight(borrower->fontMetrics().lineSpacing() * 2 + 4);
    m_stack->addWidget(borrower);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    m_stack->addWidget(divider);

    auto *dateRow = new QHBoxLayout;
    dateRow->addWidget(SalesUi::label(tr("Return date"), this));
    m_date = LoansUi::datePicker(today, today, u"return-loan-date"_s, tr("Return date"), this);
    m_date->setMaximumDate(today);
    dateRow->addWidget(m_date);
    dateRow->addStretch(1);
    m_stack->addLayout(dateRow);
    m_dateProblem = problemLine(u"return-loan-date-problem"_s, this);
    m_stack->addWidget(m_dateProblem);
    m_stack->addWidget(m_errorLine);
    m_stack->addStretch(1);

    m_confirm = addButtons(tr("Confirm Return"), u"return-loan-confirm"_s);
    connect(m_confirm, &QPushButton::clicked, this, &ReturnLoanView::confirm);

    connect(m_date, &QDateEdit::dateChanged, this, &ReturnLoanView::refresh);
    connect(m_date, &DayEdit::problemChanged, this, &ReturnLoanView::refresh);
    // Stays last: it calls refresh, which uses m_date, m_dateProblem and m_confirm.
    finishBuilding();
}

RecordLoan ReturnLoanView::returnedLoan() const
{
    RecordLoan returned = m_loan;
    // Any pick of 5 March is stored as noon of 5 March, whatever the hour of the confirmation.
    returned.returnedAt = CalendarDay::noon(m_date->date());
    return returned;
}

std::optional<QString> ReturnLoanView::problem() const
{
    // The field's own problem goes before the loan's validation, so the line shows one reason at a
    // time.
    if (m_date->problem())
        return m_date->problem();
    return returnedLoan().validationError(m_loan);
}

void ReturnLoanView::refresh()
{
    const std::optional<QString> refused = problem();
    showProblem(m_dateProblem, refused);
    m_confirm->setEnabled(!refused && !m_model.isPreparingRecordChange());
}

void ReturnLoanView::confirm()
{
    // confirm is public and can be called without a click, so the button's state, last set by
    // refresh or refreshBusy, is checked here.
    if (!m_confirm->isEnabled())
        return;
    const RecordLoan returned = returnedLoan();
    // run calls this lambda before it returns, so this is still valid inside it; done may be
    // called later and guards the sheet by itself.
    run([this, returned](auto done) {
        m_model.loanActions().saveLoan(returned, std::nullopt, m_loan, std::move(done));
    }, tr("The return could not be saved."));
}

} // namespace sleevebox
