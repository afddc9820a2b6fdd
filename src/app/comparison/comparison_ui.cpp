/*
 * Builds the labels and dividers of the comparison windows, with the richer pieces layered on the
 * simpler ones: a caption is a secondary label, itself a plain text label, with a smaller font and
 * word wrap. The creating functions make a child of the given parent, while shrinkFont() and
 * selectable() change the widget passed in.
 */
#include "app/comparison/comparison_ui.h"

#include "app/widgets/plain_label.h"

#include <QFrame>
#include <QLabel>

namespace sleevebox::ComparisonUi {

QLabel *text(const QString &content, QWidget *parent)
{
    return plainLabel(content, parent);
}

QLabel *headline(const QString &content, QWidget *parent, qreal scale)
{
    QLabel *label = text(content, parent);
    QFont font = label->font();
    font.setBold(true);
    if (scale != 1.0)
        font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    return label;
}

QLabel *secondary(const QString &content, QWidget *parent)
{
    QLabel *label = text(content, parent);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

void shrinkFont(QWidget *widget)
{
    QFont font = widget->font();
    // Relative to the widget's current font, so calls add up: 10 points become 8.5, and 7.225
    // after a second call.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    widget->setFont(font);
}

QLabel *caption(const QString &content, QWidget *parent)
{
    QLabel *label = secondary(content, parent);
    shrinkFont(label);
    label->setWordWrap(true);
    return label;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

QLabel *selectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
}

} // namespace sleevebox::ComparisonUi
