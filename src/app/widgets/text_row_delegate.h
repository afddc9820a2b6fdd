#pragma once

#include <QHash>
#include <QSize>
#include <QStaticText>
#include <QStyledItemDelegate>

namespace sleevebox {

// Draws the rows of a text-only list or table as the style does, each line of
// an item's text elided at the right (wrapped at word boundaries first in a
// view that wraps its texts), from text laid out once and kept: a view shown
// again repaints its rows without shaping their text anew.
class TextRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TextRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    struct Block {
        QList<QStaticText> lines;
        int lineHeight = 0;
        QSize size;
    };

    const Block &block(const QStyleOptionViewItem &item, QSize area) const;

    // Bounded: a long list scrolled through starts them again.
    mutable QHash<QString, Block> m_blocks;
    mutable QHash<QString, QSize> m_sizes;
};

} // namespace sleevebox
