#pragma once

#include <QFont>

namespace sleevebox {

// The few text styles that painted cells and sheets share, derived from the
// widget's own font so they follow the desktop's size.

// A row's or tile's first line.
inline QFont headlineFont(const QFont &base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

// Small secondary lines under a headline.
inline QFont captionFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.85);
    return font;
}

// The bold title at the top of a sheet.
inline QFont sheetTitleFont(const QFont &base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.35);
    font.setBold(true);
    return font;
}

} // namespace sleevebox
