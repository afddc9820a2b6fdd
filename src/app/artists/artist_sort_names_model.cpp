/*
 * Groups records by credited artist and shows one row per group with its sort name and number of
 * copies. The static functions do the work without touching the model: rows() builds the sorted
 * list and filtered() narrows it for a search. The caller keeps the full list and passes the part
 * to show to setRows(), so a new search needs no regrouping.
 */
#include "app/artists/artist_sort_names_model.h"

#include "core/model/related_albums.h"
#include "core/values/text.h"

#include <QHash>
#include <QPalette>
#include <QSet>

#include <algorithm>
#include <numeric>
#include <vector>

namespace sleevebox {

QList<ArtistSortNamesModel::ArtistRow> ArtistSortNamesModel::rows(const QList<RecordItem> &records)
{
    struct Group {
        ArtistRow row;
        QSet<QString> overrides;
    };
    // Maps a key to a position in groups, not to a pointer, because the vector may move its
    // elements as it grows.
    QHash<QString, qsizetype> index;
    std::vector<Group> groups;
    for (const RecordItem &record : records) {
        // The matching rule of the app model: trimmed, case ignored, accents kept.
        const QString key = RelatedAlbums::artistKey(record.artist());
        if (key.isEmpty())
            continue;
        auto found = index.constFind(key);
        if (found == index.cend()) {
            found = index.insert(key, qsizetype(groups.size()));
            // The first copy decides the spelling shown: "Nina Simone" followed by " nina simone "
            // gives one row "Nina Simone" with a count of 2.
            groups.push_back(Group { ArtistRow { Text::trimmed(record.artist()), std::nullopt, false, 0 }, {} });
        }
        Group &group = groups[*found];
        ++group.row.count;
        if (record.artistSortNameOverride()) {
            const QString name = Text::trimmed(*record.artistSortNameOverride());
            // Blank overrides count as none. Names that differ in case stay distinct, so "Simone,
            // Nina" and "simone, nina" make the row conflicting.
            if (!name.isEmpty())
                group.overrides.insert(name);
        }
    }
    std::vector<QByteArray> keys;
    keys.reserve(groups.size());
    for (Group &group : groups) {
        group.row.conflicting = group.overrides.size() > 1;
        // Copies without an override don't stand in the way: one override among three copies is
        // still the shared name.
        if (group.overrides.size() == 1)
            group.row.sortName = *group.overrides.cbegin();
        keys.push_back(Text::localizedStandardSortKey(group.row.artist));
    }
    // Sorts positions instead of groups, so that keys[i] keeps belonging to groups[i]. For
    // "Zebra", "Abba" the order becomes 1, 0. The keys are computed once beforehand rather than at
    // each comparison, and the stable sort leaves equal keys in order of first appearance.
    std::vector<qsizetype> order(groups.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) { return keys[a] < keys[b]; });
    QList<ArtistRow> result;
    result.reserve(qsizetype(groups.size()));
    for (const qsizetype i : order)
        result.append(groups[i].row);
    return result;
}

QList<ArtistSortNamesModel::ArtistRow> ArtistSortNamesModel::filtered(const QList<ArtistRow> &rows, const QString &search)
{
    if (search.isEmpty())
        return rows;
    QList<ArtistRow> result;
    for (const ArtistRow &row : rows) {
        if (Text::contains(row.artist, search) || (row.sortName && Text::contains(*row.sortName, search)))
            result.append(row);
    }
    return result;
}

void ArtistSortNamesModel::setRows(const QList<ArtistRow> &rows)
{
    // A reset makes attached views drop their selection, so an unchanged list is left alone.
    if (rows == m_rows)
        return;
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

// Compares the exact spelling shown, not the grouping key; gives -1 when no row matches.
int ArtistSortNamesModel::rowOf(const QString &artist) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).artist == artist)
            return row;
    }
    return -1;
}

int ArtistSortNamesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

int ArtistSortNamesModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(Column::columns);
}

QVariant ArtistSortNamesModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const ArtistRow &row = m_rows.at(index.row());
    switch (index.column()) {
    case artistColumn:
        return role == Qt::DisplayRole ? QVariant(row.artist) : QVariant();
    case sortNameColumn:
        // No shared name means either several distinct overrides or none, and conflicting tells
        // the two apart.
        if (role == Qt::DisplayRole)
            return row.sortName ? *row.sortName : row.conflicting ? tr("Conflicting names") : tr("Not set");
        if (role == Qt::ForegroundRole && !row.sortName)
            return QPalette().brush(QPalette::PlaceholderText);
        return {};
    case countColumn:
        if (role == Qt::DisplayRole)
            return qlonglong(row.count);
        if (role == Qt::TextAlignmentRole)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant ArtistSortNamesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case artistColumn:
        return tr("Artist");
    case sortNameColumn:
        return tr("Sort name");
    case countColumn:
        return tr("Records");
    default:
        return {};
    }
}

} // namespace sleevebox
