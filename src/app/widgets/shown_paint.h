#pragma once

class QWidget;

namespace sleevebox {

// Qt asks each widget it shows to paint itself once more later, after the
// paint already asked for by whatever showed it, so a widget just shown is
// painted whole twice. Paints `shown` and its children once instead; call it
// right after showing them.
void paintShownOnce(QWidget *shown);

} // namespace sleevebox
