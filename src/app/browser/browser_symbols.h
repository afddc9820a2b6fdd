#pragma once

#include <QIcon>
#include <QStringView>

namespace sleevebox {

// The few symbols the collection browser draws, from the desktop's icon theme.
QIcon browserSymbol(QStringView symbol);

} // namespace sleevebox
