#pragma once

#include "core/model/record_item.h"

#include <QAbstractListModel>
#include <QList>
#include <QSet>
#include <QStyledItemDelegate>
#include <QUuid>

namespace sleevebox {

class CoverPixmaps;

// The copies of one box in box order, each with its "Packed" mark. Toggling a
// mark is only asked for (`packedToggled`); the mark follows the stored box.
class BoxContentsModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { recordRole = Qt::UserRole + 1, positionRole };

    using QAbstractListModel::QAbstractListModel;

    void setContents(const QList<RecordItem> &contents, const QSet<QUuid> &packed);
    const QList<RecordItem> &contents() const { return m_contents; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    void packedToggled(const QUuid &recordID, bool packed);

private:
    QList<RecordItem> m_contents;
    QSet<QUuid> m_packed;
};

// A tile: the cover 120 high, "n. Title" in bold on up to two lines, the
// artist, and the "Packed" checkbox. Covers load only for painted tiles.
class BoxContentsDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int tileWidth = 150;

    BoxContentsDelegate(CoverPixmaps &covers, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
        const QModelIndex &index) override;
    // The checkbox of a tile at `rect`.
    static QRect checkRect(const QRect &rect, const QFontMetrics &caption);

private:
    CoverPixmaps &m_covers;
};

} // namespace sleevebox
