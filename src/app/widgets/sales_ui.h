#pragma once

#include "app/widgets/named.h"

#include <QString>

class QColor;
class QLabel;
class QWidget;

namespace sleevebox {
class Decimal;
}

namespace sleevebox::SalesUi {

// A plain-text label (service and user text never reads as markup).
QLabel *label(const QString &text, QWidget *parent = nullptr);
// The heading fonts the sales views share.
QLabel *title(const QString &text, qreal scale, QWidget *parent = nullptr);
// A label in a colour of its own (the red error and orange problem lines).
QLabel *coloured(const QString &name, const QColor &colour, QWidget *parent);
QLabel *secondary(const QString &text, QWidget *parent = nullptr, bool caption = true);
// Gives a control its identifier as object name and accessible name.
using sleevebox::named;
// The plain decimal text of a stored amount in an editable field.
QString plain(const Decimal &value);
// "1 copy" / "3 copies" and the like.
QString counted(qsizetype count, const QString &one, const QString &many);

} // namespace sleevebox::SalesUi
