#pragma once

#include "app/widgets/named.h"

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

// Sets a label's text, laying out its ancestors again only when the new text
// takes other room than the old (a count going from 20,000 to 20,001 does
// not): the label keeps the fixed size of its text, never less than the
// minimum size it had before. For labels of one line shown at the size of
// their text.
void setTextInPlace(QLabel *label, const QString &text);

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

} // namespace sleevebox
