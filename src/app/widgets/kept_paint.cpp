/*
 * Decides whether the pixels a painter is about to change can be kept, and moves them between the
 * target image and a caller's buffer. Both ways of making a spot end in `at`, which reads the
 * painter's state once, or gives nothing when a copy back might differ from a drawing. A spot
 * points at the live image and holds no pixels itself, so the same spot serves to check the ground
 * before a drawing and to read the result after it.
 */
#include "app/widgets/kept_paint.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstring>
#include <vector>

namespace sleevebox {

std::optional<PaintSpot> PaintSpot::of(QPainter *painter)
{
    if (!painter->hasClipping())
        return at(painter, nullptr);
    // Of the painter's own clips only a rectangle, whose edges cut whole pixels.
    const QRegion own = painter->clipRegion();
    QPainterPath rectangle;
    rectangle.addRect(QRectF(own.boundingRect()));
    // The region has whole coordinates, so a clip starting at x 10.5 no longer equals its own
    // bounding rectangle here and is refused. The path test turns away clips of another shape.
    if (own.rectCount() != 1 || painter->clipBoundingRect() != QRectF(own.boundingRect())
        || painter->clipPath() != rectangle)
        return std::nullopt;
    const QRect bounds = own.boundingRect();
    return at(painter, &bounds);
}

std::optional<PaintSpot> PaintSpot::within(QPainter *painter, const QRect &clip)
{
    // An area found from `clip` alone would ignore the painter's own clip; `paintClipped` sends
    // such painters through `of` instead.
    if (painter->hasClipping())
        return std::nullopt;
    return at(painter, &clip);
}

std::optional<PaintSpot> PaintSpot::at(QPainter *painter, const QRect *own)
{
    QPaintEngine *engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || painter->opacity() != 1.0
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return std::nullopt;
    QPaintDevice *device = engine->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return std::nullopt;
    const auto *target = static_cast<const QImage *>(device);
    // Both formats take four bytes a pixel, which every offset and line length below relies on.
    if ((target->format() != QImage::Format_RGB32 && target->format() != QImage::Format_ARGB32_Premultiplied)
        || target->devicePixelRatio() != 1.0)
        return std::nullopt;
    const QTransform &transform = painter->deviceTransform();
    // Only a shift by whole pixels passes: dx 12 becomes the offset, while 12.5 would spread edges
    // over neighbouring pixels and is refused.
    if (transform.type() > QTransform::TxTranslate || transform.dx() != qRound(transform.dx())
        || transform.dy() != qRound(transform.dy()))
        return std::nullopt;
    const QPoint offset(qRound(transform.dx()), qRound(transform.dy()));
    // Without a system clip nothing bounds what the drawing may touch.
    const QRegion &system = engine->systemClip();
    if (system.isEmpty())
        return std::nullopt;
    PaintSpot spot;
    if (system.rectCount() == 1) {
        // One rectangle cut by another: no region to make.
        spot.m_area = own ? system.boundingRect() & own->translated(offset) : system.boundingRect();
        // `m_clip` stays empty here; `copy` must look at `m_whole` before it reads the clip.
        spot.m_whole = true;
    } else {
        spot.m_clip = own ? system & own->translated(offset) : system;
        spot.m_area = spot.m_clip.boundingRect();
        spot.m_whole = spot.m_clip.rectCount() == 1;
    }
    // The row copies below check no bounds, so an area reaching outside the image must stop here.
    // An empty one stops too, which lets `onePixel` read a first pixel without asking.
    if (spot.m_area.isEmpty() || !target->rect().contains(spot.m_area))
        return std::nullopt;
    spot.m_target = target;
    spot.m_offset = offset;
    spot.m_format = int(target->format());
    spot.m_dpiX = target->logicalDpiX();
    spot.m_dpiY = target->logicalDpiY();
    // Taken by value before anything is drawn, since the drawing may change these settings or end
    // the painter.
    spot.m_font = painter->font();
    spot.m_pen = painter->pen();
    spot.m_brush = painter->brush();
    spot.m_background = painter->background();
    spot.m_brushOrigin = painter->brushOrigin();
    spot.m_backgroundMode = int(painter->backgroundMode());
    spot.m_hints = int(painter->renderHints());
    spot.m_direction = int(painter->layoutDirection());
    return spot;
}

void PaintSpot::pixelsInto(uchar *into) const
{
    // Kept rows are packed at the area's width, not the image's line length: an area 40 wide takes
    // 160 bytes a row in the buffer.
    const size_t lineBytes = size_t(m_area.width()) * 4;
    for (int y = 0; y < m_area.height(); ++y)
        std::memcpy(into + y * lineBytes, m_target->constScanLine(m_area.top() + y) + size_t(m_area.left()) * 4,
            lineBytes);
}

bool PaintSpot::holds(const uchar *pixels) const
{
    const size_t lineBytes = size_t(m_area.width()) * 4;
    for (int y = 0; y < m_area.height(); ++y) {
        const uchar *now = m_target->constScanLine(m_area.top() + y) + size_t(m_area.left()) * 4;
        if (std::memcmp(now, pixels + y * lineBytes, lineBytes) != 0)
            return false;
    }
    return true;
}

std::optional<quint32> PaintSpot::onePixel() const
{
    const quint32 first = reinterpret_cast<const quint32 *>(m_target->constScanLine(m_area.top()))[m_area.left()];
    if (!holdsOnly(first))
        return std::nullopt;
    return first;
}

bool PaintSpot::holdsOnly(quint32 pixel) const
{
    // Each row compared with a row of that pixel by memcmp, which the C
    // library does in the processor's widest steps: a row of cells' grounds
    // is checked at every paint that copies them back.
    thread_local std::vector<quint32> row;
    const size_t width = size_t(m_area.width());
    // All entries of `row` hold the same value, so the first one speaks for them all. An empty row
    // fails the size test first, so `front` is not reached. The row never shrinks: at 300 entries,
    // a width of 40 with another pixel refills all 300.
    if (row.size() < width || row.front() != pixel)
        row.assign(std::max(width, row.size()), pixel);
    const size_t lineBytes = width * 4;
    for (int y = 0; y < m_area.height(); ++y) {
        const uchar *now = m_target->constScanLine(m_area.top() + y) + size_t(m_area.left()) * 4;
        if (std::memcmp(now, row.data(), lineBytes) != 0)
            return false;
    }
    return true;
}

void PaintSpot::copy(const uchar *pixels) const
{
    // Every pixel as kept, within the clip, into the very buffer the painter
    // draws into (a raster engine draws at once, keeping nothing back).
    const size_t keptLineBytes = size_t(m_area.width()) * 4;
    if (m_whole) {
        for (int y = 0; y < m_area.height(); ++y) {
            // `constScanLine` does not detach, whereas `scanLine` on shared image data would give
            // a fresh copy and the pixels would miss the painter's buffer.
            auto *onto = const_cast<uchar *>(m_target->constScanLine(m_area.top() + y)) + size_t(m_area.left()) * 4;
            std::memcpy(onto, pixels + y * keptLineBytes, keptLineBytes);
        }
        return;
    }
    for (const QRect &part : m_clip) {
        const size_t lineBytes = size_t(part.width()) * 4;
        for (int y = part.top(); y <= part.bottom(); ++y) {
            auto *onto = const_cast<uchar *>(m_target->constScanLine(y)) + size_t(part.left()) * 4;
            // Kept pixels are laid out from the area's corner, not the part's. With the area at
            // (10, 10) and 40 wide, a part starting at (30, 12) reads from 2 * 160 + 20 * 4 = 400
            // bytes in.
            std::memcpy(onto, pixels + (y - m_area.top()) * keptLineBytes + size_t(part.left() - m_area.left()) * 4,
                lineBytes);
        }
    }
}

bool PaintSpot::operator==(const PaintSpot &other) const
{
    // The target, the clip and `m_whole` are left out on purpose. The ground is compared pixel by
    // pixel, so another image will do, and `copy` uses the clip of the spot being painted, so a
    // partial repaint can reuse a drawing kept for the whole area.
    return m_area == other.m_area && m_offset == other.m_offset
        && m_format == other.m_format && m_dpiX == other.m_dpiX && m_dpiY == other.m_dpiY
        && m_backgroundMode == other.m_backgroundMode && m_hints == other.m_hints
        && m_direction == other.m_direction && m_brushOrigin == other.m_brushOrigin && m_font == other.m_font
        && m_pen == other.m_pen && m_brush == other.m_brush && m_background == other.m_background;
}

size_t qHash(const PaintSpot &spot, size_t seed) noexcept
{
    // Fonts, pens and brushes are not hashed: spots that differ only there share a hash and are
    // told apart by `operator==`. Whatever is hashed must also be compared there.
    return qHashMulti(seed, spot.m_area.x(), spot.m_area.y(), spot.m_area.width(), spot.m_area.height(),
        spot.m_offset.x(), spot.m_offset.y(), spot.m_format, spot.m_hints, spot.m_direction);
}

} // namespace sleevebox
