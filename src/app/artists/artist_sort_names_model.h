#pragma once

#include "core/model/record_item.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>

#include <optional>

namespace sleevebox {

// The artists of the sort names sheet: one row per credited artist (trimmed,
// case ignored), with the override its copies share.
class ArtistSortNamesModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct ArtistRow {
        QString artist; // as the group's first copy writes it, trimmed
        std::optional<QString> sortName; // the one shared override, if exactly one
        bool conflicting = false; // more than one distinct override
        qsizetype count = 0;

        friend bool operator==(const ArtistRow &, const ArtistRow &) = default;
    };
    enum Column { artistColumn, sortNameColumn, countColumn, columns };

    using QAbstractTableModel::QAbstractTableModel;

    // Every row of the copies, in the localized standard order of the artist.
    static QList<ArtistRow> rows(const QList<RecordItem> &records);
    // The rows whose artist or shared sort name contains `search` (as typed).
    static QList<ArtistRow> filtered(const QList<ArtistRow> &rows, const QString &search);

    void setRows(const QList<ArtistRow> &rows);
    const QList<ArtistRow> &shown() const { return m_rows; }
    int rowOf(const QString &artist) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<ArtistRow> m_rows;
};

} // namespace sleevebox
