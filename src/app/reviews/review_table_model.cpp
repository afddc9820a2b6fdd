/*
 * Finds rows by id and turns a list of touched rows into as few dataChanged() signals as the gaps
 * between them allow.
 */
#include "app/reviews/review_table_model.h"

#include <algorithm>

namespace sleevebox {

ReviewTableModel::ReviewTableModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

int ReviewTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int ReviewTableModel::rowOf(const QUuid &id) const
{
    return int(m_ids.indexOf(id));
}

void ReviewTableModel::rowsChanged(QList<int> rows, int firstColumn, int lastColumn)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.removeIf([this](int row) { return row < 0 || row >= m_ids.size(); });
    const int last = lastColumn < 0 ? columnCount() - 1 : lastColumn;
    // Rows 4, 2, 7, 3 are sorted by now and give two signals, 2 to 4 and 7 to 7; an empty list
    // gives none.
    for (qsizetype i = 0; i < rows.size();) {
        qsizetype end = i;
        while (end + 1 < rows.size() && rows.at(end + 1) == rows.at(end) + 1)
            ++end;
        Q_EMIT dataChanged(index(rows.at(i), firstColumn), index(rows.at(end), last));
        i = end + 1;
    }
}

} // namespace sleevebox
