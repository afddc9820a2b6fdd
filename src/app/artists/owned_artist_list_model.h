#pragma once

#include "core/library/owned_artist_catalog.h"

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>

#include <array>
#include <optional>

namespace sleevebox {

// The artist list of the Artists workspace: the groups the search lets through.
class OwnedArtistListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { idRole = Qt::UserRole + 1, copyCountRole };

    using QAbstractListModel::QAbstractListModel;

    // Tells the view of the rows that differ by id, name or copy count: rows
    // inserted or removed in one place, or copy counts; any other difference
    // resets it.
    void setArtists(const QList<OwnedArtistGroup> &artists);
    // Each name's width in `font`, measured ahead (on a worker).
    void setNameWidths(const QHash<QString, int> &widths, const QFont &font);
    // The width of the name in `row` in `font`, when measured ahead.
    std::optional<int> nameWidth(int row, const QFont &font) const;
    const QList<OwnedArtistGroup> &artists() const { return m_artists; }
    // The row of the group with this id, or -1.
    int rowOf(const QString &id) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<OwnedArtistGroup> m_artists;
    QHash<QString, int> m_nameWidths;
    QFont m_widthsFont;
};

// A row: the name on at most two lines, the copy count in monospaced digits at the end.
class OwnedArtistRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Whether `name` is wider than `width` in `font`, as QFontMetrics measures it.
    bool isWider(const QFont &font, const QString &name, int width) const;

private:
    // The list asks every row's height on its first layout (tens of thousands
    // of artists): a name in Latin-1 adds up the kept advances of its
    // characters, and only one near the edge is shaped whole.
    mutable QFont m_advancesFont;
    mutable std::array<int, 256> m_advances {};
    mutable bool m_hasAdvances = false;
};

} // namespace sleevebox
