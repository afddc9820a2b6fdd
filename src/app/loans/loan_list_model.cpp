/*
 * Supplies the loan rows to a view and paints them. `setRows` stores the loans together with the
 * moment they are judged at, and `data` answers from these two alone, so a row turns overdue only
 * when `setRows` brings a later time. The delegate asks for texts, symbol and overdue mark through
 * the roles and lays them out as three lines of text beside a date column.
 */
#include "app/loans/loan_list_model.h"

#include "app/loans/loans_ui.h"
#include "app/widgets/symbol_icons.h"

#include <QPainter>

namespace sleevebox {

using namespace Qt::StringLiterals;

void LoanListModel::setRows(const QList<RecordLoan> &loans, Timestamp now)
{
    // The same loans in the same order (a change elsewhere in the library, the
    // timeline's tick): only the rows that read otherwise are told, as a reset
    // lays out and paints the whole list again.
    const bool sameLoans = std::equal(loans.cbegin(), loans.cend(), m_loans.cbegin(), m_loans.cend(),
        [](const RecordLoan &a, const RecordLoan &b) { return a.id == b.id; });
    if (sameLoans) {
        qsizetype first = -1;
        qsizetype last = -1;
        for (qsizetype i = 0; i < loans.size(); ++i) {
            // An unchanged loan can still read otherwise: if its due date passed between `m_now`
            // and `now`, the overdue mark flips. The old row is judged at the old time, so `m_now`
            // may be replaced only after this loop.
            const bool differs = !(loans.at(i) == m_loans.at(i))
                || (now != m_now && loans.at(i).isOverdue(now) != m_loans.at(i).isOverdue(m_now));
            if (differs) {
                // One span covers all differences: if rows 2 and 7 differ, rows 2 to 7 are
                // announced, including the unchanged ones between.
                first = first < 0 ? i : first;
                last = i;
            }
        }
        // Stored before the signal, because views read `data` in response to it. With no
        // difference nothing is announced, yet the time still moves on.
        m_loans = loans;
        m_now = now;
        if (first >= 0)
            Q_EMIT dataChanged(index(int(first)), index(int(last)));
        return;
    }
    // Loans added, removed or reordered. A reset invalidates the view's indexes and with them the
    // selection; `indexOf` finds a loan's new row by its id, or gives an invalid index when it is
    // gone.
    beginResetModel();
    m_loans = loans;
    m_now = now;
    endResetModel();
}

QModelIndex LoanListModel::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_loans.size(); ++i) {
        if (m_loans.at(i).id == id)
            return index(int(i));
    }
    return {};
}

int LoanListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and the rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_loans.size());
}

QVariant LoanListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_loans.size())
        return {};
    const RecordLoan &loan = m_loans.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return loan.title;
    case Qt::AccessibleTextRole:
        return QString(loan.title + u", "_s + loan.borrower);
    case IdRole:
        return loan.id;
    case ArtistRole:
        return loan.artist;
    case BorrowerRole:
        return loan.borrower;
    case DateRole:
        // The return date takes the place of the due date: due 3 May and returned 5 May shows 5
        // May.
        if (loan.returnedAt)
            return LoansUi::dayText(*loan.returnedAt);
        return loan.dueAt ? LoansUi::dayText(*loan.dueAt) : tr("No due date");
    case OverdueRole:
        return loan.isOverdue(m_now);
    case SymbolRole:
        return loan.returnedAt ? u"checkmark.circle"_s
            : loan.isOverdue(m_now) ? u"clock.badge.exclamationmark"_s
                                    : u"arrow.up.forward.circle"_s;
    default:
        return {};
    }
}

void LoanRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The style draws only the item's background and selection, since text and icon are cleared
    // and painted by hand below. The style comes from `base.widget`, so the option must carry one,
    // as a view's options do.
    QStyleOptionViewItem base = option;
    initStyleOption(&base, index);
    base.text.clear();
    base.icon = QIcon();
    base.widget->style()->drawControl(QStyle::CE_ItemViewItem, &base, painter, base.widget);

    painter->save();
    const QRect rect = option.rect.adjusted(12, 6, -12, -6);
    const bool selected = option.state & QStyle::State_Selected;
    const bool overdue = index.data(LoanListModel::OverdueRole).toBool();
    const QColor primary = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = primary;
    // Derived from the primary colour, so the fainter text also suits a selected row.
    secondary.setAlphaF(0.65);
    const QColor orange = LoansUi::overdueColour();

    const QIcon symbol = symbolIcon(index.data(LoanListModel::SymbolRole).toString());
    painter->drawPixmap(QRect(rect.left(), rect.top() + 2, 20, 20), LoansUi::tinted(symbol, 20, overdue ? orange : secondary));

    QFont caption = option.font;
    caption.setPointSizeF(option.font.pointSizeF() * 0.88);
    const QFontMetrics captionMetrics(caption);
    const QString date = index.data(LoanListModel::DateRole).toString();
    const QString overdueText = tr("Overdue");
    // The column is as wide as the wider of its two lines. In a row 300 wide with a date of 70,
    // the margins leave 276, and the text gets 276 - 32 - 70 - 6 = 168 before it is elided.
    const int dateWidth = std::max(captionMetrics.horizontalAdvance(date),
        overdue ? captionMetrics.horizontalAdvance(overdueText) : 0);
    const QRect textRect(rect.left() + 32, rect.top(), rect.width() - 32 - dateWidth - 6, rect.height());

    QFont headline = option.font;
    headline.setBold(true);
    const QFontMetrics bold(headline);
    const QFontMetrics metrics(option.font);
    painter->setFont(headline);
    painter->setPen(primary);
    painter->drawText(QRect(textRect.left(), textRect.top(), textRect.width(), bold.lineSpacing()),
        Qt::AlignLeft | Qt::AlignVCenter,
        bold.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRect.width()));
    painter->setFont(option.font);
    int y = textRect.top() + bold.lineSpacing() + 5;
    painter->setPen(secondary);
    painter->drawText(QRect(textRect.left(), y, textRect.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(index.data(LoanListModel::ArtistRole).toString(), Qt::ElideRight, textRect.width()));
    y += metrics.lineSpacing() + 5;
    painter->setPen(primary);
    painter->drawText(QRect(textRect.left(), y, textRect.width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter,
        metrics.elidedText(index.data(LoanListModel::BorrowerRole).toString(), Qt::ElideRight, textRect.width()));

    painter->setFont(caption);
    painter->setPen(secondary);
    const QRect dateRect(rect.right() - dateWidth, rect.top(), dateWidth, captionMetrics.lineSpacing());
    painter->drawText(dateRect, Qt::AlignRight | Qt::AlignVCenter, date);
    if (overdue) {
        painter->setPen(orange);
        painter->drawText(dateRect.translated(0, captionMetrics.lineSpacing() + 5), Qt::AlignRight | Qt::AlignVCenter,
            overdueText);
    }
    // The view uses the same painter for the next row, so font and pen must be put back.
    painter->restore();
}

QSize LoanRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const QFontMetrics metrics(option.font);
    // Three lines, two gaps of 5, the margins of 6 above and below, and 4 to spare: 74 for a line
    // spacing of 16. It has to follow any change to the spacing in `paint`. The width is fixed, as
    // long texts are elided.
    return { 300, metrics.lineSpacing() * 3 + 10 + 12 + 4 };
}

} // namespace sleevebox
