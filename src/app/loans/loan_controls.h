#pragma once

#include "core/model/record_item.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;

namespace sleevebox {

class AppModel;
class LoanTimeline;
class RecordLoan;

// The inspector's loan block for one copy: "Lend Copy" while the copy is free;
// else to whom it is lent, its due or overdue line and the return and edit
// buttons. It follows every change of the model's loans and evaluates the
// overdue mark again every minute.
class LoanControls : public QWidget {
    Q_OBJECT

public:
    LoanControls(AppModel &model, const RecordItem &item, QWidget *parent = nullptr);

    void setItem(const RecordItem &item);

    // Open the lend, edit and return sheets (the block's buttons).
    void lend();
    void edit(const RecordLoan &loan);
    void markReturned(const RecordLoan &loan);
    QDialog *sheet() const { return m_sheet; }

private:
    void refresh();

    AppModel &m_model;
    RecordItem m_item;
    LoanTimeline *m_timeline = nullptr;
    QPointer<QDialog> m_sheet;

    QPushButton *m_lend = nullptr;
    QWidget *m_onLoan = nullptr;
    QLabel *m_borrower = nullptr;
    QLabel *m_due = nullptr;
    QPushButton *m_return = nullptr;
    QToolButton *m_edit = nullptr;
};

} // namespace sleevebox
