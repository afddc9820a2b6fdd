/*
 * Checks that painting a widget in bands gives the same picture as painting it in one go. Each
 * shape is drawn into two fresh images by one helper, once directly and once through
 * paintInBands(), and the results are compared pixel for pixel. A second test starts from a
 * painter that already has a clip and a pen and checks that both survive.
 */
#include "app/widgets/banded_paint.h"

#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace sleevebox;

namespace {

// The area, in points, has to enclose whatever paint draws, with the antialiased rim and half the
// pen width. The first shape fills from 10 to 170 across, so its area runs from 9 to 171. Banded
// painting repeats the paint function, so it must draw the same on each call.
struct Shape {
    const char *name;
    QRect area;
    std::function<void(QPainter &)> paint;
};

QPainterPath rounded(const QRectF &rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

QImage painted(const Shape &shape, bool banded, int scale = 1)
{
    QImage image(240 * scale, 420 * scale, QImage::Format_ARGB32_Premultiplied);
    // Set before the painter begins, which takes its scale from the image: at scale 2 the shapes
    // keep their coordinates and cover twice as many pixels each way.
    image.setDevicePixelRatio(scale);
    image.fill(QColor(239, 239, 239));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (banded)
        paintInBands(&painter, shape.area, [&] { shape.paint(painter); });
    else
        shape.paint(painter);
    painter.end();
    return image;
}

// Banded painting leaves exactly the pixels of one call, on a screen of one
// or two device pixels a point: no row of a band lost or painted twice (a
// translucent colour would show either), and the antialiased edges unchanged
// at every band's border.
TEST(BandedPaintTest, PaintsThePixelsOfOneCall)
{
    // Over the 239 grey one coat gives about 210 and a second about 184, so a row painted twice
    // stands out.
    const QColor translucent(0, 0, 0, 31);
    const QList<Shape> shapes {
        { "tall rounded fill", QRect(9, 9, 162, 342),
            [](QPainter &p) { p.fillPath(rounded(QRectF(10, 10, 160, 340), 6), QColor(255, 255, 255)); } },
        { "translucent rounded fill", QRect(19, 4, 122, 402),
            [&](QPainter &p) { p.fillPath(rounded(QRectF(20.3, 5.6, 120, 399.2), 9), translucent); } },
        { "thin outline", QRect(9, 9, 154, 232),
            [&](QPainter &p) {
                p.setPen(QPen(translucent, 1));
                p.drawPath(rounded(QRectF(10.5, 10.5, 151, 229), 6));
            } },
        { "thick outline", QRect(3, 3, 205, 133),
            [](QPainter &p) {
                p.setPen(QPen(QColor(40, 120, 220), 2));
                p.drawPath(rounded(QRectF(5, 5, 200, 128), 6));
            } },
        { "translucent rect", QRect(12, 12, 136, 136), [&](QPainter &p) { p.fillRect(QRect(12, 12, 136, 136), translucent); } },
        { "one band", QRect(12, 12, 136, 64), [&](QPainter &p) { p.fillRect(QRect(12, 12, 136, 64), translucent); } },
        { "one row past a band", QRect(12, 12, 136, 65), [&](QPainter &p) { p.fillRect(QRect(12, 12, 136, 65), translucent); } },
        { "an ellipse", QRect(29, 29, 182, 362), [&](QPainter &p) {
             p.setBrush(translucent);
             p.setPen(QPen(QColor(200, 30, 30), 1.5));
             p.drawEllipse(QRectF(30.25, 30.25, 180, 360));
         } },
    };
    for (const int scale : { 1, 2 }) {
        for (const Shape &shape : shapes) {
            SCOPED_TRACE(std::string(shape.name) + " at scale " + std::to_string(scale));
            const QImage once = painted(shape, false, scale);
            // Two blank images would be equal as well, so the shape first has to differ from the
            // bare background.
            EXPECT_NE(once, painted({ shape.name, {}, [](QPainter &) {} }, false, scale)) << "the shape paints nothing";
            EXPECT_EQ(painted(shape, true, scale), once);
        }
    }
}

// The painter's own clip and state are as they were after the bands.
TEST(BandedPaintTest, LeavesThePainterAsItWas)
{
    QImage image(100, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setClipRect(QRect(0, 0, 50, 300));
    painter.setPen(QPen(Qt::red, 3));
    // The area is twice as wide as the clip, so column 50 stays white only if the bands keep
    // within the painter's own clip.
    paintInBands(&painter, QRect(0, 0, 100, 300), [&] { painter.fillRect(QRect(0, 0, 100, 300), Qt::black); });
    EXPECT_EQ(painter.clipBoundingRect().toRect(), QRect(0, 0, 50, 300));
    EXPECT_EQ(painter.pen().color(), QColor(Qt::red));
    painter.end();
    EXPECT_EQ(image.pixelColor(49, 299), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(50, 0), QColor(Qt::white));
}

} // namespace
