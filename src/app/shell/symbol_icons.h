#pragma once

#include <QIcon>
#include <QStringView>

namespace sleevebox {

// The symbols the interface names, drawn from the desktop's icon theme through
// one table; an unknown name gives an empty icon.
QIcon symbolIcon(QStringView symbol);
// The theme name a symbol maps to, empty when none.
QString symbolThemeName(QStringView symbol);

} // namespace sleevebox
