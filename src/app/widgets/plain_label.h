#pragma once

#include <QLabel>
#include <QString>

namespace sleevebox {

// A label that shows its text as text, never as markup.
inline QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The red, selectable line where a sheet shows the failure of its own
// action; hidden until there is one.
inline QLabel *failureLine(QWidget *parent)
{
    QLabel *line = plainLabel(QString(), parent);
    line->setWordWrap(true);
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    line->setPalette(palette);
    line->hide();
    return line;
}

// The control with the object and accessible names tests and screen readers
// find it by (an empty accessible name lets a label be read by its text).
template <typename W> W *named(W *widget, const QString &name, const QString &accessible)
{
    widget->setObjectName(name);
    widget->setAccessibleName(accessible);
    return widget;
}

// The same with the object name read out as well.
template <typename W> W *named(W *widget, const QString &name)
{
    return named(widget, name, name);
}

} // namespace sleevebox
