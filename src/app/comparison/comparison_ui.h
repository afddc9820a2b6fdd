#pragma once

#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace sleevebox {

// The text pieces the two comparison windows build their columns from; every
// label shows plain text, since titles and notes come from outside.
namespace ComparisonUi {

QLabel *text(const QString &text, QWidget *parent);
// Bold; `scale` enlarges it for a window's title.
QLabel *headline(const QString &text, QWidget *parent, qreal scale = 1.0);
// The small font of captions and notes.
void shrinkFont(QWidget *widget);
// Smaller and in the secondary colour.
QLabel *caption(const QString &text, QWidget *parent);
QLabel *secondary(const QString &text, QWidget *parent);
QFrame *divider(QWidget *parent);
// Lets the user select and copy the label's text.
QLabel *selectable(QLabel *label);

} // namespace ComparisonUi

} // namespace sleevebox
