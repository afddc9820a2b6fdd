#pragma once

#include <QLabel>
#include <QPalette>

namespace sleevebox::CurrencyViewStyle {

// Caption font and the secondary text colour of the small currency lines.
inline void makeCaption(QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    widget->setFont(font);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    widget->setPalette(palette);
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
