/*
 * Shows a loan as a form and turns the form back into a loan. The constructor fills the fields
 * from `m_draft`, which stays unchanged afterwards; `loanToSave` lays the current field values
 * over a copy of it. Each edit of the borrower or the dates runs `refresh`, which builds that
 * loan, checks it, writes the reasons beside the fields and switches the save button. `save`
 * checks once more and passes the loan on with the copy and the original the sheet was opened
 * with.
 */
#include "app/loans/loan_editor.h"

#include "app/loans/loan_actions.h"
#include "app/loans/loans_ui.h"
#include "app/model/app_model.h"
#include "app/widgets/day_edit.h"
#include "app/widgets/field_problem.h"
#include "app/widgets/sales_ui.h"
#include "core/base/clock.h"
#include "core/library/calendar_day.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sleevebox {

using namespace Qt::StringLiterals;
using SalesUi::named;

LoanEditor::LoanEditor(AppModel &model, const std::optional<RecordItem> &record,
    const std::optional<RecordLoan> &original, QWidget *parent)
    : LoanSheet(model, u"loan-editor"_s, QSize(560, 450), parent)
    , m_record(record)
    , m_original(original)
{
    // Taken from the model's clock, this day is the start of a new loan and the latest day the
    // loaned and returned pickers normally offer.
    const QDate today = CalendarDay::of(Timestamp::now(model.clock()));
    if (m_original) {
        m_draft = *m_original;
    } else {
        // A new loan starts today; a picked day is kept at its noon.
        m_draft = RecordLoan(QUuid::createUuid(), record.value_or(RecordItem()), QString(), CalendarDay::noon(today),
            std::nullopt, std::nullopt, QString());
    }
    // Without a stored due date the picker starts 14 days after the loan day, at noon: lent on 3
    // March, it offers 17 March. That is only a proposal, as the loan gets no due date until the
    // box is ticked.
    m_initialDue = m_draft.dueAt.value_or(CalendarDay::noon(CalendarDay::of(m_draft.loanedAt).addDays(14)));

    m_stack->setSpacing(16);
    addHeading(u"arrow.up.forward.circle"_s, m_original ? tr("Edit Loan") : tr("Lend Copy"));
    m_stack->addWidget(LoansUi::headline(m_draft.title, 2, this));
    m_stack->addWidget(SalesUi::secondary(m_draft.artist, this, false));
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    m_stack->addWidget(divider);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(14);
    int row = 0;
    grid->addWidget(SalesUi::label(tr("Borrower"), this), row, 0);
    m_borrower = named(new QLineEdit(m_draft.borrower, this), u"loan-editor-borrower"_s, tr("Borrower"));
    m_borrower->setPlaceholderText(tr("Borrower"));
    grid->addWidget(m_borrower, row++, 1);
    m_borrowerProblem = problemLine(u"loan-editor-borrower-problem"_s, this);
    grid->addWidget(m_borrowerProblem, row++, 1);

    grid->addWidget(SalesUi::label(tr("Loaned date"), this), row, 0);
    m_loanedDate = LoansUi::datePicker(
        CalendarDay::of(m_draft.loanedAt), today, u"loan-editor-loaned-date"_s, tr("Loaned date"), this);
    // A stored day after today (read in another zone) stays as it is.
    m_loanedDate->setMaximumDate(std::max(today, m_loanedDate->date()));
    grid->addWidget(m_loanedDate, row++, 1, Qt::AlignLeft);

    grid->addWidget(SalesUi::label(tr("Due date"), this), row, 0);
    auto *dueRow = new QHBoxLayout;
    m_hasDueDate = named(new QCheckBox(this), u"loan-editor-has-due-date"_s, tr("Set due date"));
    m_hasDueDate->setChecked(m_draft.dueAt.has_value());
    // Unlike the other two pickers, this one gets no maximum here, since a due date usually lies
    // ahead.
    m_dueDate
        = LoansUi::datePicker(CalendarDay::of(m_initialDue), today, u"loan-editor-due-date"_s, tr("Due date"), this);
    dueRow->addWidget(m_hasDueDate);
    dueRow->addWidget(m_dueDate);
    dueRow->addStretch(1);
    grid->addLayout(dueRow, row++, 1);

    // Only a loan already returned gets this picker, so the sheet can move a return date but
    // neither add nor clear one. For other loans `m_returnedDate` stays null, which the loops over
    // the pickers have to test.
    if (m_draft.returnedAt) {
        grid->addWidget(SalesUi::label(tr("Returned date"), this), row, 0);
        m_returnedDate = LoansUi::datePicker(
            CalendarDay::of(*m_draft.returnedAt), today, u"loan-editor-returned-date"_s, tr("Returned date"), this);
        m_returnedDate->setMaximumDate(std::max(today, m_returnedDate->date()));
        grid->addWidget(m_returnedDate, row++, 1, Qt::AlignLeft);
    }
    m_dateProblem = problemLine(u"loan-editor-date-problem"_s, this);
    grid->addWidget(m_dateProblem, row++, 1);

    grid->addWidget(SalesUi::label(tr("Notes"), this), row, 0, Qt::AlignTop);
    m_notes = named(new QPlainTextEdit(m_draft.notes, this), u"loan-editor-notes"_s, tr("Notes"));
    m_notes->setPlaceholderText(tr("Loan notes"));
    // Tab moves on to the next control instead of typing a tab into the notes.
    m_notes->setTabChangesFocus(true);
    const int line = m_notes->fontMetrics().lineSpacing();
    // Room for two to four lines plus 12 pixels: with a line spacing of 16 the field is 44 to 76
    // high.
    m_notes->setMinimumHeight(line * 2 + 12);
    m_notes->setMaximumHeight(line * 4 + 12);
    grid->addWidget(m_notes, row++, 1);
    grid->setColumnStretch(1, 1);
    m_stack->addLayout(grid);

    m_stack->addWidget(m_errorLine);
    m_stack->addStretch(1);

    m_save = addButtons(tr("Save Loan"), u"loan-editor-save"_s);
    connect(m_save, &QPushButton::clicked, this, &LoanEditor::save);

    // A new loan's borrower field says nothing until it held text or the
    // user left it; an emptied field says why Save is off.
    connect(m_borrower, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_borrowerTouched = m_borrowerTouched || !text.isEmpty();
        refresh();
    });
    connect(m_borrower, &QLineEdit::editingFinished, this, [this] {
        m_borrowerTouched = true;
        refresh();
    });
    connect(m_hasDueDate, &QCheckBox::toggled, this, &LoanEditor::refresh);
    // `refresh` reads both the day and the `problem()` of a picker, so it has to hear of a change
    // in either.
    for (DayEdit *picker : { m_loanedDate, m_dueDate, m_returnedDate }) {
        if (picker) {
            connect(picker, &QDateEdit::dateChanged, this, &LoanEditor::refresh);
            connect(picker, &DayEdit::problemChanged, this, &LoanEditor::refresh);
        }
    }
    finishBuilding();
}

// Starting from the draft keeps what the form does not show, such as the id and the copy's id, by
// which `LoanActions::saveLoan` matches an edit to its entry. The borrower is passed on as typed;
// surrounding blanks are trimmed there.
RecordLoan LoanEditor::loanToSave() const
{
    RecordLoan loan = m_draft;
    loan.borrower = m_borrower->text();
    loan.loanedAt = LoansUi::pickedDay(m_loanedDate, m_draft.loanedAt);
    // Unticking the box drops the date from the loan but not from the picker, so ticking it again
    // brings the same day back.
    loan.dueAt = m_hasDueDate->isChecked() ? std::optional(LoansUi::pickedDay(m_dueDate, m_initialDue)) : std::nullopt;
    // The picker exists only when the draft has a return date, so the dereference holds.
    if (m_returnedDate)
        loan.returnedAt = LoansUi::pickedDay(m_returnedDate, *m_draft.returnedAt);
    loan.notes = m_notes->toPlainText();
    return loan;
}

std::optional<QString> LoanEditor::borrowerProblem() const
{
    return loanToSave().storedValidationError();
}

std::optional<QString> LoanEditor::dateProblem() const
{
    // The first problem wins, in the order loaned, due, returned. A disabled picker is passed
    // over, so a due date that is switched off cannot block saving.
    for (const DayEdit *picker : { m_loanedDate, m_dueDate, m_returnedDate }) {
        if (picker && picker->isEnabled() && picker->problem())
            return picker->problem();
    }
    // The order of days is checked only for dates the user changed; the
    // borrower has a line of its own.
    RecordLoan dates = loanToSave();
    // `validationError` would otherwise report the borrower on the date line too. The dash fills
    // in on this local copy only and is not saved.
    if (borrowerProblem())
        dates.borrower = u"-"_s;
    return dates.validationError(m_original);
}

std::optional<QString> LoanEditor::validation() const
{
    if (const auto problem = borrowerProblem())
        return problem;
    return dateProblem();
}

void LoanEditor::refresh()
{
    // This must come before `dateProblem`, which skips disabled pickers: when the box is unticked,
    // a problem of the due date then disappears in the same pass.
    m_dueDate->setEnabled(m_hasDueDate->isChecked() && !m_model.isPreparingRecordChange());
    const std::optional<QString> borrower = borrowerProblem();
    // The message waits until the field was used, but the button below follows `borrower` itself:
    // a newly opened lend sheet has Save off and no complaint.
    showProblem(m_borrowerProblem, m_borrowerTouched || m_original ? borrower : std::nullopt);
    const std::optional<QString> dates = dateProblem();
    showProblem(m_dateProblem, dates);
    m_save->setEnabled(!borrower && !dates && !m_model.isPreparingRecordChange());
}

void LoanEditor::save()
{
    if (validation())
        return;
    // The loan is captured by value, so typing while the change runs does not alter what is saved.
    // `m_original` decides in `saveLoan` whether this lends or edits.
    const RecordLoan loan = loanToSave();
    run([this, loan](auto done) { m_model.loanActions().saveLoan(loan, m_record, m_original, std::move(done)); },
        tr("The loan could not be saved."));
}

} // namespace sleevebox
