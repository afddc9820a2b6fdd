#pragma once

#include <QFont>
#include <QHash>
#include <QSize>
#include <QSizeF>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <optional>

namespace sleevebox {

// Draws the rows of a text-only list or table as the style does, each line of
// an item's text elided at the right (wrapped at word boundaries first in a
// view that wraps its texts), from text laid out once and kept: a view shown
// again repaints its rows without shaping their text anew. A row is measured
// line by line, so a row whose one line changed (a count that came in) lays
// out only that line again.
class TextRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit TextRowDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    struct Key {
        QFont font;
        QString text;
        int width = 0;
        int height = 0;
        int elide = 0;
        bool wrap = false;
        friend bool operator==(const Key &, const Key &) = default;
    };

private:
    struct Block {
        QList<QStaticText> lines;
        int lineHeight = 0;
        QSize size;
    };

    const Block &block(const QStyleOptionViewItem &item, QSize area) const;
    // The natural width and height of one line of an item's text wrapped
    // into `width` (unwrapped: 0), as a text layout gives them.
    QSizeF lineSize(const QFont &font, const QString &line, int width) const;
    std::optional<QSize> sizeFromLines(const QStyleOptionViewItem &item) const;

    // Bounded: a long list scrolled through starts them again.
    mutable QHash<Key, Block> m_blocks;
    mutable QHash<Key, QSize> m_sizes;
    mutable QHash<Key, QSizeF> m_lines;
    // Per font, for one line or more, wrapped or not: what the style adds
    // around the text a row of lines measures.
    mutable QHash<std::pair<QFont, int>, QSize> m_frames;
};

size_t qHash(const TextRowDelegate::Key &key, size_t seed = 0) noexcept;

} // namespace sleevebox
