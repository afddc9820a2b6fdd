#pragma once

#include "core/library/box_plan.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUuid>

#include <optional>

namespace sleevebox {

// The rows of the planner's box list: one per plan box, with whether it is
// fully packed and selected.
class PackingBoxListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        boxIDRole = Qt::UserRole + 1,
        captionRole, // "38 / 40 · Vinyl, CD"
        artistRangeRole,
        fullyPackedRole,
        selectedRole,
    };

    explicit PackingBoxListModel(QObject *parent = nullptr);

    void setPlan(const std::optional<BoxPlan> &plan);
    void setState(const QSet<QUuid> &packed, const std::optional<qint64> &selected);
    int rowOf(qint64 boxID) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::optional<BoxPlan> m_plan;
    QSet<QUuid> m_packed;
    std::optional<qint64> m_selected;
};

// The tiles of one box: a section tile before each copy that opens a new
// initial, then the copy with its position in the box.
class PackingGridModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        recordIDRole = Qt::UserRole + 1,
        sectionRole, // the letter of a section tile; empty for a copy
        positionRole,
        titleRole, // "Untitled" for an empty title
        artistRole, // "Unknown artist" for an empty artist
        packedRole,
    };

    explicit PackingGridModel(QObject *parent = nullptr);

    void setBox(const std::optional<PackingBox> &box, CollectionSort sort);
    void setPacked(const QSet<QUuid> &packed);
    // The row of a copy's tile; -1 when the box does not hold it.
    int rowOf(const QUuid &recordID) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    struct Tile {
        QString letter; // a section tile
        qsizetype record = -1; // index into the box's records
    };
    std::optional<PackingBox> m_box;
    QList<Tile> m_tiles;
    QSet<QUuid> m_packed;
};

// Paints a box row: its name with the packed check, caption and artist range.
class PackingBoxDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// Paints a tile of the contents grid: a section letter, or a copy with its
// position badge, packed mark, title and artist.
class PackingTileDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static QSize tileSize() { return { 160, 236 }; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

} // namespace sleevebox
