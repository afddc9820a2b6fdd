#pragma once

#include <QString>
#include <QStringView>

namespace sleevebox {

// The text split at white space and newlines, empty pieces dropped, and joined
// with single spaces: "  a \t b\n" gives "a b". Comparisons of inscriptions,
// edition values and track titles ignore spacing this way.
QString collapsedWhitespace(QStringView text);

} // namespace sleevebox
