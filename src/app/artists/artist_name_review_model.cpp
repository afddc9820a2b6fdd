/*
 * Shows records as a table with a tick box in front, while the ticks themselves belong to the
 * owner. A click reaches setData(), which hands the record's id to the function given at
 * construction; the owner changes its own set and returns it through setSelected(), which
 * refreshes the boxes. setRows() swaps the records and leaves the selection as it was, so an id
 * can be ticked that no row shows.
 */
#include "app/artists/artist_name_review_model.h"

#include "core/model/artist_name_preference.h"
#include "core/values/lookup_source.h"
#include "core/values/text.h"

#include <QBrush>
#include <QPalette>

namespace sleevebox {

using namespace Qt::StringLiterals;

ArtistNameReviewModel::ArtistNameReviewModel(std::function<void(const QUuid &, bool)> tick, QObject *parent)
    : QAbstractTableModel(parent)
    , m_tick(std::move(tick))
{
}

void ArtistNameReviewModel::setRows(const QList<RecordItem> &rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void ArtistNameReviewModel::setSelected(const QSet<QUuid> &selected)
{
    m_selected = selected;
    // With no rows the last index would be row -1, so the signal is skipped. The range covers the
    // tick column alone, as no other column reads m_selected.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, includeColumn), index(int(m_rows.size()) - 1, includeColumn), { Qt::CheckStateRole });
}

int ArtistNameReviewModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ArtistNameReviewModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(Column::columns);
}

QString ArtistNameReviewModel::identityText(const RecordItem &record)
{
    const QList<MusicEntity> identities = ArtistNamePreference::primaryArtistIdentities(record);
    if (identities.isEmpty())
        return tr("Unverified");
    QStringList lines;
    for (const MusicEntity &entity : identities) {
        if (entity.sourceURL())
            lines.append(toString(entity.source()) + u": "_s + entity.sourceID());
    }
    return lines.join(u'\n');
}

QVariant ArtistNameReviewModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const RecordItem &record = m_rows.at(index.row());
    // Answered before the column is looked at, so a cell of any column gives its row's id.
    if (role == idRole)
        return Text::uuidString(record.id());
    switch (index.column()) {
    case includeColumn:
        if (role == Qt::CheckStateRole)
            return m_selected.contains(record.id()) ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::AccessibleTextRole)
            return tr("Include %1: %2").arg(record.artist(), record.title());
        return {};
    case artistColumn:
        return role == Qt::DisplayRole ? QVariant(record.artist()) : QVariant();
    case titleColumn:
        return role == Qt::DisplayRole ? QVariant(record.title()) : QVariant();
    case locationColumn:
        return role == Qt::DisplayRole ? QVariant(record.location()) : QVariant();
    case identityColumn:
        if (role == Qt::DisplayRole)
            return identityText(record);
        // The same empty list makes identityText() return "Unverified", so the grey and that word
        // go together.
        if (role == Qt::ForegroundRole && ArtistNamePreference::primaryArtistIdentities(record).isEmpty())
            return QPalette().brush(QPalette::PlaceholderText);
        return {};
    default:
        return {};
    }
}

bool ArtistNameReviewModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid) || index.column() != includeColumn
        || role != Qt::CheckStateRole)
        return false;
    // m_selected is left alone here; the box changes once the owner calls setSelected(). Anything
    // but Qt::Checked, a partial tick included, counts as an untick. The function must not be
    // empty, or this call throws std::bad_function_call.
    m_tick(m_rows.at(index.row()).id(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

Qt::ItemFlags ArtistNameReviewModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index) & ~Qt::ItemIsSelectable;
    // Without this flag the view's standard delegate ignores clicks on the box and setData() is
    // not reached.
    if (index.column() == includeColumn)
        flags |= Qt::ItemIsUserCheckable;
    return flags;
}

QVariant ArtistNameReviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case artistColumn:
        return tr("Credited Artist");
    case titleColumn:
        return tr("Title");
    case locationColumn:
        return tr("Location");
    case identityColumn:
        return tr("Artist Identity");
    default:
        return QString();
    }
}

} // namespace sleevebox
