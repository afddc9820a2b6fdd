#pragma once

#include "app/loans/loan_sheet.h"
#include "core/library/record_loan.h"
#include "core/model/record_item.h"

#include <optional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace sleevebox {

class DayEdit;

// The sheet that lends a copy ("Lend Copy": a copy, no loan) or changes a loan
// ("Edit Loan": a loan, no copy). Nothing is written before "Save Loan"
// succeeds through the app model's loan actions.
class LoanEditor : public LoanSheet {
    Q_OBJECT

public:
    LoanEditor(AppModel &model, const std::optional<RecordItem> &record, const std::optional<RecordLoan> &original,
        QWidget *parent = nullptr);

    // The draft with the due date the checkbox and picker give.
    RecordLoan loanToSave() const;
    // Why the loan cannot be saved: the borrower's reason first, then the dates'.
    std::optional<QString> validation() const;
    std::optional<QString> borrowerProblem() const;
    std::optional<QString> dateProblem() const;

    void save();

protected:
    void refresh() override;

private:
    std::optional<RecordItem> m_record;
    std::optional<RecordLoan> m_original;
    RecordLoan m_draft;
    Timestamp m_initialDue;

    QLineEdit *m_borrower = nullptr;
    QLabel *m_borrowerProblem = nullptr;
    bool m_borrowerTouched = false;
    DayEdit *m_loanedDate = nullptr;
    QCheckBox *m_hasDueDate = nullptr;
    DayEdit *m_dueDate = nullptr;
    DayEdit *m_returnedDate = nullptr;
    QLabel *m_dateProblem = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace sleevebox
