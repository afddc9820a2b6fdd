/*
 * Feeds a table view with the rows of one batch. setSource() takes the entries together with the
 * owned and sold copies they refer to, and text() joins them by record id each time a cell is
 * asked for. idAt() and rowOf() translate between rows and ids, the latter through an index that
 * is kept until the ids or their order change.
 */
#include "app/batches/batch_copies_model.h"

#include "app/currency/currency_conversion.h"

#include <QPalette>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Compares the ids in order and ignores the rest of each entry, so a copy that merely reached
// another stage does not make the lists differ.
bool sameIDs(const QList<CollectionBatchEntry> &a, const QList<CollectionBatchEntry> &b)
{
    if (a.size() != b.size())
        return false;
    // Lists that still share one buffer are equal without a walk over the entries.
    if (a.constData() == b.constData())
        return true;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].recordID != b[i].recordID)
            return false;
    }
    return true;
}

} // namespace

BatchCopiesModel::BatchCopiesModel(const CurrencyConversion &conversion, QObject *parent)
    : QAbstractTableModel(parent)
    , m_conversion(conversion)
{ }

void BatchCopiesModel::setSource(const BatchCopySource &source)
{
    // Taken before m_source is overwritten, since both branches below replace the old kind.
    const bool kindChanged = source.kind != m_source.kind;
    if (sameIDs(source.entries, m_source.entries)) {
        // The row index stays valid on this path because no id changed its position.
        m_source = source;
        if (!m_source.entries.isEmpty())
            Q_EMIT dataChanged(index(0, 0), index(int(m_source.entries.size()) - 1, 4));
    } else {
        beginResetModel();
        m_source = source;
        // Rows may have moved, so the next rowOf() has to build its index again.
        m_positions.reset();
        endResetModel();
    }
    if (kindChanged)
        Q_EMIT headerDataChanged(Qt::Horizontal, 4, 4);
}

QUuid BatchCopiesModel::idAt(int row) const
{
    return row >= 0 && row < m_source.entries.size() ? m_source.entries[row].recordID : QUuid();
}

int BatchCopiesModel::rowOf(const QUuid &id) const
{
    if (!m_positions) {
        QHash<QUuid, int> positions;
        positions.reserve(m_source.entries.size());
        // An id listed twice keeps its last row, because insert() replaces the earlier value.
        for (qsizetype i = 0; i < m_source.entries.size(); ++i)
            positions.insert(m_source.entries[i].recordID, int(i));
        m_positions = std::move(positions);
    }
    return m_positions->value(id, -1);
}

QString BatchCopiesModel::text(int row, int column) const
{
    if (row < 0 || row >= m_source.entries.size())
        return QString();
    const CollectionBatchEntry &entry = m_source.entries[row];
    const RecordItem *copy = nullptr;
    // An owned copy wins over a sold one with the same id. With neither, the first three columns
    // fall back to the artist, title and format kept in the entry itself.
    if (auto owned = m_source.owned.constFind(entry.recordID); owned != m_source.owned.cend())
        copy = &*owned;
    else if (auto sold = m_source.sold.constFind(entry.recordID); sold != m_source.sold.cend())
        copy = &sold->record;
    switch (column) {
    case 0:
        return copy ? copy->artist() : entry.artist;
    case 1:
        return copy ? copy->title() : entry.title;
    case 2:
        return toString(copy ? copy->format() : entry.format);
    case 3:
        return batchStageTitle(entry.stage());
    case 4:
        if (m_source.kind == CollectionBatchKind::acquisition)
            return copy ? copy->location() : tr("No longer in collection");
        // An asking price needs a copy, a listing on it and an amount in that listing; without one
        // of them the cell shows a dash.
        if (const std::optional<SaleListing> listing = copy ? copy->saleListing() : std::nullopt;
            listing && listing->askingPrice)
            return m_conversion.displayedAmount(listing->askingPrice, listing->currency).text;
        return u"-"_s;
    }
    return QString();
}

int BatchCopiesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_source.entries.size());
}

int BatchCopiesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 5;
}

QVariant BatchCopiesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_source.entries.size())
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
        return text(index.row(), index.column());
    if (role == Qt::ForegroundRole && index.column() == 4)
        return QPalette().brush(QPalette::PlaceholderText);
    if (role == Qt::UserRole)
        return m_source.entries[index.row()].recordID;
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
        return m_source.kind == CollectionBatchKind::acquisition ? tr("Location") : tr("Asking Price");
    }
    return {};
}

} // namespace sleevebox
