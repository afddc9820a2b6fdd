#pragma once

#include <QString>

namespace sleevebox::test {

// The golden file's text; with SLEEVEBOX_UPDATE_GOLDEN set, the file is
// written from `actual` first (for reviewing a deliberate change).
QString goldenText(const QString &path, const QString &actual);

} // namespace sleevebox::test
