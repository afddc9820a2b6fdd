#pragma once

#include <QIcon>
#include <QString>

namespace sleevebox {

// The icon of a symbol the rules name ("plus", "tag", "xmark"), from the
// desktop's icon theme.
QIcon symbolIcon(const QString &symbol);

} // namespace sleevebox
