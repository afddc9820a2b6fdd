#pragma once

#include "app/loans/loan_sheet.h"
#include "core/library/record_loan.h"

class QDateEdit;
class QPushButton;

namespace sleevebox {

// The sheet that records a lent copy's return: one date, saved with the loan
// through the app model's loan actions.
class ReturnLoanView : public LoanSheet {
    Q_OBJECT

public:
    ReturnLoanView(AppModel &model, const RecordLoan &loan, QWidget *parent = nullptr);

    // The loan as it will be saved, with the picked return day.
    RecordLoan returnedLoan() const;
    void confirm();

protected:
    void refresh() override;

private:
    RecordLoan m_loan;
    QDateEdit *m_date = nullptr;
    QPushButton *m_confirm = nullptr;
};

} // namespace sleevebox
