#pragma once

#include <QByteArray>
#include <QStringList>

namespace sleevebox::test {

// A white label-like image with the lines drawn in a large black sans-serif
// font, its longest side `longestSide` pixels, encoded as `format` ("PNG", "JPEG").
QByteArray labelImage(const QStringList &lines, int longestSide = 1600, const char *format = "PNG");

} // namespace sleevebox::test
