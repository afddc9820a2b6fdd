#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace sleevebox {

// A label after a 16-point icon of `symbol`, top-aligned with its first line;
// the label is moved into the returned row.
QWidget *withSymbol(const QString &symbol, QLabel *label, QWidget *parent);

} // namespace sleevebox
