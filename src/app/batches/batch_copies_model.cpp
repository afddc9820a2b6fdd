#include "app/batches/batch_copies_model.h"

#include <QPalette>

namespace sleevebox {

namespace {

bool sameRows(const QList<BatchCopyRow> &a, const QList<BatchCopyRow> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const BatchCopyRow &x = a[i];
        const BatchCopyRow &y = b[i];
        if (x.id != y.id || x.artist != y.artist || x.title != y.title || x.media != y.media || x.stage != y.stage
            || x.last != y.last || x.copy != y.copy)
            return false;
    }
    return true;
}

} // namespace

BatchCopiesModel::BatchCopiesModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

void BatchCopiesModel::setRows(const QList<BatchCopyRow> &rows, const QString &lastColumn)
{
    if (lastColumn != m_lastColumn) {
        m_lastColumn = lastColumn;
        Q_EMIT headerDataChanged(Qt::Horizontal, 4, 4);
    }
    if (sameRows(rows, m_rows))
        return;
    // Same ids in the same order: only the texts changed, and the view keeps
    // its selection and scroll position.
    bool sameIDs = rows.size() == m_rows.size();
    for (qsizetype i = 0; sameIDs && i < rows.size(); ++i)
        sameIDs = rows[i].id == m_rows[i].id;
    if (sameIDs) {
        m_rows = rows;
        Q_EMIT dataChanged(index(0, 0), index(int(m_rows.size()) - 1, 4));
        return;
    }
    beginResetModel();
    m_rows = rows;
    m_positions.clear();
    m_positions.reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        m_positions.insert(m_rows[i].id, int(i));
    endResetModel();
}

QUuid BatchCopiesModel::idAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].id : QUuid();
}

int BatchCopiesModel::rowOf(const QUuid &id) const
{
    return m_positions.value(id, -1);
}

int BatchCopiesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int BatchCopiesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant BatchCopiesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const BatchCopyRow &row = m_rows[index.row()];
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        switch (index.column()) {
        case 0:
            return row.artist;
        case 1:
            return row.title;
        case 2:
            return row.media;
        case 3:
            return row.stage;
        case 4:
            return row.last;
        }
    }
    if (role == Qt::ForegroundRole && index.column() == 4)
        return QPalette().brush(QPalette::PlaceholderText);
    if (role == Qt::UserRole)
        return row.id;
    return {};
}

QVariant BatchCopiesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        return tr("Artist");
    case 1:
        return tr("Title");
    case 2:
        return tr("Media");
    case 3:
        return tr("Progress");
    case 4:
        return m_lastColumn;
    }
    return {};
}

} // namespace sleevebox
