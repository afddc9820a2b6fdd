/*
 * Keeps the rows for a list view and tells the view as little as possible when they change.
 * setRows() takes the complete new list, compares it with the held one by id and reports changed
 * rows, appended rows or a reset. m_rowByID follows each insertion and reset, so a row can be
 * found by its id.
 */
#include "app/workspace/entity_online_list_model.h"

using namespace Qt::StringLiterals;

namespace sleevebox {

void EntityOnlineListModel::setRows(QList<EntityOnlineRow> rows)
{
    // Length of the shared start. Holding A B C, a new A B C D gives 3 and inserts D; a new A C
    // gives 1, less than the 3 held, and resets.
    qsizetype common = 0;
    while (common < m_rows.size() && common < rows.size() && m_rows.at(common).id == rows.at(common).id)
        ++common;
    if (common < m_rows.size()) {
        // Rows went away (hidden as owned): the few cases where order changes.
        beginResetModel();
        m_rows = std::move(rows);
        m_rowByID.clear();
        indexIDs(0);
        endResetModel();
        return;
    }
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype n = 0; n < common; ++n) {
        if (m_rows.at(n) == rows.at(n))
            continue;
        m_rows[n] = rows.at(n);
        if (first < 0)
            first = n;
        last = n;
    }
    // One range covers all changes: if rows 2 and 5 differ, 2 to 5 are reported.
    if (first >= 0)
        Q_EMIT dataChanged(index(int(first)), index(int(last)));
    if (rows.size() > common) {
        beginInsertRows({}, int(common), int(rows.size() - 1));
        m_rows.append(rows.mid(common));
        indexIDs(common);
        endInsertRows();
    }
}

void EntityOnlineListModel::indexIDs(qsizetype from)
{
    for (qsizetype n = from; n < m_rows.size(); ++n)
        m_rowByID.insert(m_rows.at(n).id, int(n));
}

int EntityOnlineListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant EntityOnlineListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const EntityOnlineRow &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return row.summary.value(0);
    case Qt::AccessibleTextRole: {
        QStringList parts = row.summary;
        parts << row.year;
        if (!row.role.isEmpty())
            parts << row.role;
        parts << row.marker;
        return parts.join(u", "_s);
    }
    default:
        return {};
    }
}

} // namespace sleevebox
