#pragma once

#include <QIcon>
#include <QStringView>

namespace sleevebox {

// The symbols the cover and photo views draw, from the desktop's icon theme
// with a style icon where a theme lacks one.
QIcon coversSymbol(QStringView symbol);

} // namespace sleevebox
