/*
 * Serves a flat list of wanted releases to a table view, one row per entry, and gives each row's
 * id under idRole so a view can map rows back to entries.
 */
#include "app/wantlist/wantlist_table_model.h"

namespace sleevebox {

void WantlistTableModel::setEntries(const QList<WantedRelease> &entries)
{
    // A reset drops the view's selection and current row, so an equal list leaves the view
    // untouched.
    if (entries == m_entries)
        return;
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

int WantlistTableModel::rowOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).id == id)
            return int(i);
    }
    return -1;
}

int WantlistTableModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children: under a valid parent the count is 0, as a flat table must answer.
    return parent.isValid() ? 0 : int(m_entries.size());
}

int WantlistTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant WantlistTableModel::data(const QModelIndex &index, int role) const
{
    // Turns away invalid indexes, and those of another model or past the last row, before at() is
    // reached.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const WantedRelease &entry = m_entries.at(index.row());
    if (role == idRole)
        return entry.id;
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case artist:
        return entry.release.artist();
    case title:
        return entry.release.title();
    case format:
        return role == Qt::DisplayRole ? QVariant(toString(entry.release.format())) : QVariant();
    default:
        return {};
    }
}

QVariant WantlistTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case artist:
        return tr("Artist");
    case title:
        return tr("Title");
    case format:
        return tr("Format");
    default:
        return {};
    }
}

} // namespace sleevebox
