/*
 * Serves a flat list of copies to a view and finds a copy's row through a hash that is built at
 * the first lookup and dropped whenever the list is replaced.
 */
#include "app/shell/record_list_model.h"

#include "core/model/artist_name_preference.h"

namespace sleevebox {

RecordListModel::RecordListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void RecordListModel::setRecords(const QList<RecordItem> &records)
{
    beginResetModel();
    m_records = records;
    // Cleared inside the reset, so a listener of the reset signal that looks up a row cannot get
    // one from the old list.
    m_rows.clear();
    endResetModel();
}

qsizetype RecordListModel::rowOf(const QUuid &id) const
{
    if (m_rows.isEmpty() && !m_records.isEmpty()) {
        // If an id occurs twice, insert replaces the earlier entry, so the later row is returned.
        m_rows.reserve(m_records.size());
        for (qsizetype row = 0; row < m_records.size(); ++row)
            m_rows.insert(m_records[row].id(), row);
    }
    return m_rows.value(id, -1);
}

int RecordListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RecordItem &record = m_records.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        // Built on demand, so only the visible rows pay for it.
        return QString(ArtistNamePreference::effectiveArtistName(record) + QStringLiteral(" – ") + record.title());
    case RecordIDRole:
        return record.id();
    default:
        return {};
    }
}

} // namespace sleevebox
