/*
 * Builds the labels and short texts of the sales views: label() fixes the plain-text format, and
 * the other label builders start from it and change font, palette or wrapping.
 */
#include "app/widgets/sales_ui.h"

#include "core/values/decimal.h"


#include <QLabel>

namespace sleevebox::SalesUi {

QLabel *label(const QString &text, QWidget *parent)
{
    auto *result = new QLabel(text, parent);
    result->setTextFormat(Qt::PlainText);
    return result;
}

QLabel *title(const QString &text, qreal scale, QWidget *parent)
{
    QLabel *result = label(text, parent);
    QFont font = result->font();
    // Relative to the inherited size: 10 points at a scale of 1.5 become 15.
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(true);
    result->setFont(font);
    return result;
}

QLabel *coloured(const QString &name, const QColor &colour, QWidget *parent)
{
    QLabel *result = label({}, parent);
    result->setObjectName(name);
    result->setAccessibleName(name);
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, colour);
    result->setPalette(palette);
    result->setWordWrap(true);
    return result;
}

QLabel *secondary(const QString &text, QWidget *parent, bool caption)
{
    QLabel *result = label(text, parent);
    // A palette role instead of a fixed colour lets the text follow palette changes.
    result->setForegroundRole(QPalette::PlaceholderText);
    if (caption) {
        QFont font = result->font();
        font.setPointSizeF(font.pointSizeF() * 0.88);
        result->setFont(font);
    }
    return result;
}

QString plain(const Decimal &value)
{
    return value.toString();
}

QString counted(qsizetype count, const QString &one, const QString &many)
{
    // Only exactly 1 takes the singular, so 0 reads with `many`; digits are not grouped.
    return QString::number(count) + u' ' + (count == 1 ? one : many);
}

} // namespace sleevebox::SalesUi
