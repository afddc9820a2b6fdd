#pragma once

#include <QIcon>
#include <QStringView>

namespace sleevebox {

// The icon of a symbol the interface names ("camera", "xmark", "trash"), from
// the desktop's icon theme, with a style icon where the theme may lack one.
// A symbol outside the table is tried as a theme name itself.
QIcon symbolIcon(QStringView symbol);

} // namespace sleevebox
