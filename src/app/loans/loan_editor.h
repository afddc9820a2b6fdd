#pragma once

#include "app/loans/loan_sheet.h"
#include "core/library/record_loan.h"
#include "core/model/record_item.h"

#include <optional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace sleevebox {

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
    std::optional<QString> validation() const;

    void save();

protected:
    void refresh() override;

private:
    std::optional<RecordItem> m_record;
    std::optional<RecordLoan> m_original;
    RecordLoan m_draft;
    Timestamp m_initialDue;

    QLineEdit *m_borrower = nullptr;
    QDateEdit *m_loanedDate = nullptr;
    QCheckBox *m_hasDueDate = nullptr;
    QDateEdit *m_dueDate = nullptr;
    QDateEdit *m_returnedDate = nullptr;
    QPlainTextEdit *m_notes = nullptr;
    QLabel *m_validationLine = nullptr;
    QPushButton *m_save = nullptr;
};

} // namespace sleevebox
