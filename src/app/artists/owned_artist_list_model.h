#pragma once

#include "core/library/owned_artist_catalog.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

namespace sleevebox {

// The artist list of the Artists workspace: the groups the search lets through.
class OwnedArtistListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { idRole = Qt::UserRole + 1, copyCountRole };

    using QAbstractListModel::QAbstractListModel;

    void setArtists(const QList<OwnedArtistGroup> &artists);
    const QList<OwnedArtistGroup> &artists() const { return m_artists; }
    // The row of the group with this id, or -1.
    int rowOf(const QString &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<OwnedArtistGroup> m_artists;
};

// A row: the name on at most two lines, the copy count in monospaced digits at the end.
class OwnedArtistRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace sleevebox
