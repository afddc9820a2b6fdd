/*
 * Serves a flat, read-only table from a copy of the import rows, working out each cell when a view
 * asks for it. New rows reset the whole model, while the duplicates switch only announces a change
 * in the status column. Both lead views back to `data`, which takes the status wording from
 * `statusText`, so the texts are never stored and cannot fall behind the switch.
 */
#include "app/imports/import_preview_model.h"

#include <QBrush>
#include <QColor>
#include <QGuiApplication>
#include <QPalette>

using namespace Qt::StringLiterals;

namespace sleevebox {

ImportPreviewModel::ImportPreviewModel(QObject *parent)
    : QAbstractTableModel(parent)
{ }

void ImportPreviewModel::setRows(const QList<ImportRow> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void ImportPreviewModel::setIncludeDuplicates(bool include)
{
    if (m_includeDuplicates == include)
        return;
    m_includeDuplicates = include;
    // With no rows the last index would be row -1, so nothing is announced then.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, StatusColumn), index(int(m_rows.size()) - 1, StatusColumn));
}

QString ImportPreviewModel::statusText(const ImportRow &row, bool includeDuplicates)
{
    // The error is tested first, so a row that is both faulty and a duplicate shows its error
    // whatever the switch says.
    if (row.error)
        return *row.error;
    if (row.duplicate)
        return includeDuplicates ? tr("Additional copy") : tr("Duplicate - skipped");
    return tr("Ready");
}

int ImportPreviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ImportPreviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant ImportPreviewModel::data(const QModelIndex &index, int role) const
{
    // Keeps `m_rows.at` below within range; an invalid or foreign index gets an empty value.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ImportRow &row = m_rows.at(index.row());
    // Shared by the display and tooltip roles; a row without a record gives an empty artist and
    // title.
    const auto text = [&]() -> QString {
        switch (index.column()) {
        case RowColumn:
            return QString::number(row.id);
        case ArtistColumn:
            return row.record ? row.record->artist() : QString();
        case TitleColumn:
            return row.record ? row.record->title() : QString();
        case StatusColumn:
            return statusText(row, m_includeDuplicates);
        }
        return {};
    };
    switch (role) {
    case Qt::DisplayRole:
        return text();
    case Qt::ToolTipRole:
        switch (index.column()) {
        case ArtistColumn:
        case TitleColumn:
            return text();
        case StatusColumn:
            if (row.error)
                return *row.error;
            // Independent of the switch: with duplicates included, the cell reads "Additional
            // copy" and its tooltip still "Duplicate release".
            return row.duplicate ? tr("Duplicate release") : tr("Ready to import");
        default:
            return {};
        }
    case Qt::ForegroundRole:
        if (index.column() != StatusColumn)
            return {};
        if (row.error)
            return QBrush(Qt::red);
        // Read from the palette on each call, so a repaint picks up a changed colour scheme.
        return QGuiApplication::palette().brush(QPalette::PlaceholderText);
    case Qt::TextAlignmentRole:
        if (index.column() == RowColumn)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant ImportPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case RowColumn:
        return tr("Row");
    case ArtistColumn:
        return tr("Artist");
    case TitleColumn:
        return tr("Title");
    case StatusColumn:
        return tr("Status");
    }
    return {};
}

} // namespace sleevebox
