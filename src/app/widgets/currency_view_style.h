#pragma once

#include "app/widgets/measured_label.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace sleevebox::CurrencyViewStyle {

// The secondary text colour of labels and explanations.
inline void makeSecondary(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
}

// Caption font and the secondary colour of the small currency lines.
inline void makeCaption(QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    widget->setFont(font);
    makeSecondary(widget);
}

// Warnings (a refresh error, excluded copies) in orange.
inline void makeWarning(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor(0xE6, 0x7E, 0x22));
    widget->setPalette(palette);
}

QLabel *plainLabel(const QString &objectName, QWidget *parent);

// A label that shows its text as text, never as markup.
QLabel *plainText(const QString &text, QWidget *parent);

// A caption line of plain text that wraps rather than being cut.
inline QLabel *captionText(const QString &text, QWidget *parent)
{
    QLabel *label = wrappedText(text, parent);
    makeCaption(label);
    return label;
}

// A block of lines aligned at the leading edge, `spacing` apart.
inline QVBoxLayout *blockColumn(QWidget *block, int spacing)
{
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

} // namespace sleevebox::CurrencyViewStyle
