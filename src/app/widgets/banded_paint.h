#pragma once

#include <QPaintDevice>
#include <QPainter>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace sleevebox {

// Qt's raster engine hands a fill of more than 95 device lines to the global
// pool in pieces and waits for them: for a small shape the hand-over costs the
// main thread more than the fill, and the fill waits behind the pool's own
// work. Painted in bands of rows clipped apart, each fill stays on this thread
// with the very same pixels. A fractional scale would put the bands' edges
// inside pixels: painted whole. `area` holds every pixel `paint` touches,
// antialiased edges included.
template <typename Paint> void paintInBands(QPainter *painter, const QRect &area, Paint &&paint)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const int scale = int(std::lround(ratio));
    const int rows = std::max(1, 64 / std::max(1, scale));
    if (scale < 1 || !qFuzzyCompare(ratio, qreal(scale)) || area.height() <= rows) {
        paint();
        return;
    }
    for (int top = area.top(); top <= area.bottom(); top += rows) {
        painter->save();
        painter->setClipRect(QRect(area.left(), top, area.width(), std::min(rows, area.bottom() - top + 1)),
            Qt::IntersectClip);
        paint();
        painter->restore();
    }
}

} // namespace sleevebox
