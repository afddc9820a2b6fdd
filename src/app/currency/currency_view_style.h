#pragma once

#include <QLabel>
#include <QPalette>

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

inline QLabel *plainLabel(const QString &objectName, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace sleevebox::CurrencyViewStyle
