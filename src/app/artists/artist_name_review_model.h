#pragma once

#include "core/model/record_item.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QUuid>

#include <functional>

namespace sleevebox {

// The copies of the artist name review: a tick, the credited artist, title,
// location and the provider artist identities of each.
class ArtistNameReviewModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { includeColumn, artistColumn, titleColumn, locationColumn, identityColumn, columns };
    // The copy's id in upper-case text, for tests and screen readers.
    static constexpr int idRole = Qt::UserRole + 1;

    // `tick` is asked to tick or untick a copy; the review then hands back the new selection.
    explicit ArtistNameReviewModel(std::function<void(const QUuid &, bool)> tick, QObject *parent = nullptr);

    void setRows(const QList<RecordItem> &rows);
    void setSelected(const QSet<QUuid> &selected);
    const QList<RecordItem> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // "Unverified", or one "Provider: id" line per identity.
    static QString identityText(const RecordItem &record);

private:
    std::function<void(const QUuid &, bool)> m_tick;
    QList<RecordItem> m_rows;
    QSet<QUuid> m_selected;
};

} // namespace sleevebox
