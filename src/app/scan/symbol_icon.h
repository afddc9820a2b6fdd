#pragma once

#include <QIcon>
#include <QStringView>

namespace sleevebox {

// The icon of a named symbol ("camera", "xmark", ...) from the desktop's
// icon theme; an empty icon for a symbol without one.
QIcon symbolIcon(QStringView symbol);

} // namespace sleevebox
