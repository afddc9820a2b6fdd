#include "app/widgets/text_row_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype keptEntries = 2048;

QString keyOf(const QFont &font, const QString &text, int width = 0, int elide = 0, bool wrap = false)
{
    return font.key() + u'\x1f' + QString::number(width) + u'\x1f' + QString::number(elide) + (wrap ? u"w"_s : u""_s)
        + u'\x1f' + text;
}

bool wraps(const QStyleOptionViewItem &item)
{
    return item.features & QStyleOptionViewItem::WrapText;
}

// The pieces of one line of text as the style wraps it at word boundaries
// into `width`: a word wider than that stays whole (and is cut to fit).
QStringList wrapped(const QString &line, const QFont &font, int width)
{
    if (line.isEmpty())
        return { line };
    QTextLayout layout(line, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    QStringList pieces;
    layout.beginLayout();
    for (QTextLine piece = layout.createLine(); piece.isValid(); piece = layout.createLine()) {
        piece.setLineWidth(width);
        QString text = line.mid(piece.textStart(), piece.textLength());
        while (!text.isEmpty() && text.back().isSpace())
            text.chop(1);
        pieces.append(text);
    }
    layout.endLayout();
    return pieces;
}

template <typename T> void keepBounded(QHash<QString, T> &kept)
{
    if (kept.size() >= keptEntries)
        kept.clear();
}

} // namespace

TextRowDelegate::TextRowDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{ }

const TextRowDelegate::Block &TextRowDelegate::block(const QStyleOptionViewItem &item, QSize area) const
{
    const int width = area.width();
    const QString key = wraps(item)
        ? keyOf(item.font, item.text, width, int(item.textElideMode), true) + u'\x1f' + QString::number(area.height())
        : keyOf(item.font, item.text, width, int(item.textElideMode));
    if (auto found = m_blocks.constFind(key); found != m_blocks.cend())
        return *found;
    keepBounded(m_blocks);
    const QFontMetrics metrics(item.font);
    Block made;
    made.lineHeight = metrics.height();
    int widest = 0;
    // The item's text comes with its line breaks as line separators.
    QString text = item.text;
    text.replace(u'\n', QChar::LineSeparator);
    QStringList lines;
    for (const QString &line : text.split(QChar::LineSeparator))
        lines.append(wraps(item) ? wrapped(line, item.font, width) : QStringList { line });
    // Wrapped into more lines than the row holds: the last one that fits
    // ends in an ellipsis, as the style draws it.
    if (const qsizetype fit = std::max(1, area.height() / made.lineHeight); wraps(item) && lines.size() > fit) {
        lines.resize(fit);
        lines.back() += QChar(0x2026);
    }
    for (const QString &line : std::as_const(lines)) {
        QStaticText prepared(metrics.elidedText(line, item.textElideMode, width));
        prepared.setTextFormat(Qt::PlainText);
        prepared.setPerformanceHint(QStaticText::AggressiveCaching);
        prepared.prepare(QTransform(), item.font);
        widest = std::max(widest, int(std::ceil(prepared.size().width())));
        made.lines.append(prepared);
    }
    made.size = QSize(std::min(widest, width), made.lineHeight * int(made.lines.size()));
    return *m_blocks.insert(key, made);
}

void TextRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget *widget = item.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const QString text = item.text;
    item.text.clear();
    // Background, selection and focus as the style draws them.
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    if (text.isEmpty())
        return;
    // The style's own text area and margin, which the text does not change:
    // asked without it, the style does not lay the text out.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget).adjusted(margin, 0, -margin, 0);
    if (area.width() <= 0)
        return;
    item.text = text;
    const Block &shown = block(item, area.size());
    const QRect placed = QStyle::alignedRect(item.direction, item.displayAlignment, shown.size, area);

    QPalette::ColorGroup group = item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(item.state & QStyle::State_Active))
        group = QPalette::Inactive;
    painter->save();
    // The cell, as the style clips: a glyph may reach out of the text area.
    painter->setClipRect(item.rect, Qt::IntersectClip);
    painter->setFont(item.font);
    painter->setPen(item.palette.color(group, item.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    int top = placed.top();
    for (const QStaticText &line : shown.lines) {
        const int left = item.direction == Qt::RightToLeft ? placed.right() + 1 - int(std::ceil(line.size().width()))
                                                          : placed.left();
        painter->drawStaticText(left, top, line);
        top += shown.lineHeight;
    }
    painter->restore();
}

QSize TextRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // A text-only row's size follows its text and font (and, wrapped, the
    // row's width); the style measures it once.
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString key = keyOf(item.font, item.text, wraps(item) ? item.rect.width() : 0, 0, wraps(item));
    if (auto found = m_sizes.constFind(key); found != m_sizes.cend())
        return *found;
    keepBounded(m_sizes);
    return *m_sizes.insert(key, QStyledItemDelegate::sizeHint(option, index));
}

} // namespace sleevebox
