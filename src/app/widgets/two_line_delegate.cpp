/*
 * Paints a list row as a title above a smaller or plain detail line, with an optional icon at the
 * right end, and reports a height that fits both. The style draws the row's frame without text,
 * then the two lines are painted into the text area it reports. Painting and measuring take their
 * fonts from the same two helpers and their spacing from the same m_style, so a change to one
 * needs the other.
 */
#include "app/widgets/two_line_delegate.h"

#include "app/widgets/text_styles.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>

namespace sleevebox {

namespace {
constexpr int trailingSize = 16;
}

TwoLineDelegate::TwoLineDelegate(Style style, QObject *parent)
    : QStyledItemDelegate(parent)
    , m_style(std::move(style))
{ }

QFont TwoLineDelegate::titleFont(const QFont &base) const
{
    return m_style.headlineTitle ? headlineFont(base) : base;
}

// The smaller size comes with the fixed-width family; without monospaceDetail the detail keeps the
// row's font at full size.
QFont TwoLineDelegate::detailFont(const QFont &base) const
{
    if (!m_style.monospaceDetail)
        return base;
    QFont font = captionFont(base);
    font.setFamilies(QFontDatabase::systemFont(QFontDatabase::FixedFont).families());
    font.setStyleHint(QFont::Monospace);
    return font;
}

void TwoLineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QString title = item.text;
    // Emptied before the style draws, or the title would appear twice: once by the style and once
    // below.
    item.text.clear();
    const QWidget *widget = item.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // Background, selection, focus and the check box as the style draws them.
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

    QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget)
                     .adjusted(m_style.horizontalInset, m_style.verticalInset, -m_style.horizontalInset,
                         -m_style.verticalInset);
    if (!m_style.trailing.isNull()) {
        // The icon is centred vertically and the text ends 6 pixels before it. With text.right()
        // at 199, the icon starts at 183 and the text's right edge becomes 177.
        const QRect icon(text.right() - trailingSize, text.center().y() - trailingSize / 2, trailingSize, trailingSize);
        m_style.trailing.paint(painter, icon, Qt::AlignCenter, QIcon::Disabled);
        text.setRight(icon.left() - 6);
    }
    const bool selected = item.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = item.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const QFont first = titleFont(item.font);
    const QFont second = detailFont(item.font);
    const QFontMetrics firstMetrics(first);
    const QFontMetrics secondMetrics(second);

    painter->save();
    painter->setFont(first);
    painter->setPen(item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(QRect(text.left(), text.top(), text.width(), firstMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, firstMetrics.elidedText(title, Qt::ElideRight, text.width()));
    painter->setFont(second);
    // Unselected, the detail is fainter than the title; on a selection both use the highlight's
    // text colour to stay readable.
    painter->setPen(item.palette.color(group, selected ? QPalette::HighlightedText : QPalette::PlaceholderText));
    const int top = text.top() + firstMetrics.height() + m_style.lineSpacing;
    painter->drawText(QRect(text.left(), top, text.width(), secondMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
        secondMetrics.elidedText(index.data(detailRole).toString(), Qt::ElideRight, text.width()));
    painter->restore();
}

// The style's hint covers one line, so the height is raised to what paint() stacks. With lines of
// 18 and 15, a spacing of 2 and a vertical inset of 4, that is 18 + 2 + 15 + 8 = 43. A taller base
// hint wins. The detail's length doesn't enter the width, as paint() elides it.
QSize TwoLineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QSize base = QStyledItemDelegate::sizeHint(option, index);
    const int height = QFontMetrics(titleFont(option.font)).height() + m_style.lineSpacing
        + QFontMetrics(detailFont(option.font)).height() + 2 * m_style.verticalInset;
    return { base.width() + 2 * m_style.horizontalInset, std::max(base.height(), height) };
}

} // namespace sleevebox
