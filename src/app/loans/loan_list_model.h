#pragma once

#include "core/library/record_loan.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

namespace sleevebox {

// The rows of the loans workspace: the shown loans with their status at the
// view's reference time.
class LoanListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        ArtistRole,
        BorrowerRole,
        DateRole, // the return date, else the due date or "No due date"
        OverdueRole,
        SymbolRole, // the status symbol's name
    };

    using QAbstractListModel::QAbstractListModel;

    // Resets the view only when the loans shown are others or in another order.
    void setRows(const QList<RecordLoan> &loans, Timestamp now);
    const QList<RecordLoan> &loans() const { return m_loans; }
    QModelIndex indexOf(const QUuid &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<RecordLoan> m_loans;
    Timestamp m_now;
};

// Draws a row: status symbol, title over artist over borrower, the date with
// "Overdue" under it.
class LoanRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace sleevebox
