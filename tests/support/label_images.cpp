/*
 * Draws the lines into an image whose sizes all follow from the longest side, then encodes it in
 * memory. At 1600 the image is 1600 by 1200, the font 66 pixels, and lines start at 200 and step
 * by 132, so seven fit whole.
 */
#include "support/label_images.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>

namespace sleevebox::test {

QByteArray labelImage(const QStringList &lines, int longestSide, const char *format)
{
    const int width = longestSide;
    const int height = longestSide * 3 / 4;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        // The painter must finish before the image is saved, hence the block.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(std::max(12, width / 24));
        painter.setFont(font);
        painter.setPen(Qt::black);
        const int lineHeight = font.pixelSize() * 2;
        int y = height / 6;
        for (const QString &line : lines) {
            painter.drawText(QRect(width / 10, y, width * 8 / 10, lineHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
            y += lineHeight;
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace sleevebox::test
