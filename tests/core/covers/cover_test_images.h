#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageWriter>

namespace sleevebox::test {

// A JPEG of the given size: left half red, right half blue, so a rotation
// shows in where the colours end up. A non-zero `exifOrientation` (1..8) is
// stored in an EXIF block and a `comment` in a comment block, as cameras do.
inline QByteArray jpegImage(int width, int height, int exifOrientation = 0, const QByteArray &comment = {})
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, x < width / 2 ? QColor(Qt::red) : QColor(Qt::blue));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.write(image);
    QByteArray segments;
    if (exifOrientation != 0) {
        // Little-endian TIFF with one IFD entry: Orientation (0x0112), SHORT, 1.
        const char exif[] = "Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0";
        QByteArray body(exif, sizeof(exif) - 1);
        body += char(exifOrientation);
        body += QByteArray(3, '\0'); // value padding
        body += QByteArray(4, '\0'); // no next IFD
        segments += QByteArray("\xff\xe1", 2) + char((body.size() + 2) >> 8) + char((body.size() + 2) & 0xff) + body;
    }
    if (!comment.isEmpty())
        segments += QByteArray("\xff\xfe", 2) + char((comment.size() + 2) >> 8) + char((comment.size() + 2) & 0xff)
            + comment;
    // After the JFIF block that the writer puts first.
    const int app0End = 4 + ((uchar(bytes.at(4)) << 8) | uchar(bytes.at(5)));
    bytes.insert(app0End, segments);
    return bytes;
}

inline QByteArray pngImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A GIF of one 1x1 frame whose logical screen (the canvas the decoder
// allocates) is `width` x `height`; with `pixels` false it ends after the
// frame's descriptor, 23 bytes in all; with them, 35 bytes.
inline QByteArray gifCanvas(int width, int height, bool pixels)
{
    QByteArray bytes("GIF89a");
    const auto little = [&](int value) {
        bytes += char(value & 0xff);
        bytes += char(value >> 8 & 0xff);
    };
    little(width);
    little(height);
    bytes += pixels ? QByteArray("\x80\x00\x00\xff\xff\xff\x00\x00\x00", 9) : QByteArray(3, '\0');
    bytes += ',';
    little(0);
    little(0);
    little(1);
    little(1);
    bytes += '\0';
    if (pixels)
        bytes += QByteArray("\x02\x02\x44\x01\x00;", 6);
    return bytes;
}

// A progressive JPEG whose last scan is written `repeats` more times before
// its end: each repeat costs a decoder a pass over the whole image.
inline QByteArray repeatedScanJpeg(int width, int height, int repeats)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelColor(x, y, QColor((x * 7) & 0xff, (y * 5) & 0xff, (x ^ y) & 0xff));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(image);
    const qsizetype lastScan = bytes.lastIndexOf(QByteArray("\xff\xda", 2));
    const qsizetype end = bytes.lastIndexOf(QByteArray("\xff\xd9", 2));
    const QByteArray scan = bytes.mid(lastScan, end - lastScan);
    QByteArray repeated;
    for (int i = 0; i < repeats; ++i)
        repeated += scan;
    bytes.insert(end, repeated);
    return bytes;
}

} // namespace sleevebox::test
