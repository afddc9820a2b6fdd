#pragma once

#include "app/loans/loan_sheet.h"
#include "core/library/record_loan.h"

class QLabel;
class QPushButton;

namespace sleevebox {

class DayEdit;

// The sheet that records a lent copy's return: one date, saved with the loan
// through the app model's loan actions.
class ReturnLoanView : public LoanSheet {
    Q_OBJECT

public:
    ReturnLoanView(AppModel &model, const RecordLoan &loan, QWidget *parent = nullptr);

    // The loan as it will be saved, with the picked return day.
    RecordLoan returnedLoan() const;
    // Why the return cannot be saved as picked (shown beside the date), or none.
    std::optional<QString> problem() const;
    void confirm();

protected:
    void refresh() override;

private:
    RecordLoan m_loan;
    DayEdit *m_date = nullptr;
    QLabel *m_dateProblem = nullptr;
    QPushButton *m_confirm = nullptr;
};

} // namespace sleevebox
