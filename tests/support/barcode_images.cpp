/*
 * Renders a barcode with known contents onto a flat grey frame, so a decoder can be tried on
 * camera-like pictures. ZXing encodes the text at one pixel per module, and the result is
 * enlarged, turned about the frame's centre and painted. Noise goes on last, over code and
 * background alike.
 */
#include "support/barcode_images.h"

#include <QPainter>
#include <QTransform>

#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <algorithm>
#include <random>

namespace sleevebox::test {

namespace {

ZXing::BarcodeFormat format(Symbology symbology)
{
    switch (symbology) {
    case Symbology::ean8:
        return ZXing::BarcodeFormat::EAN8;
    case Symbology::ean13:
        return ZXing::BarcodeFormat::EAN13;
    case Symbology::upce:
        return ZXing::BarcodeFormat::UPCE;
    case Symbology::code128:
        return ZXing::BarcodeFormat::Code128;
    case Symbology::code39:
        return ZXing::BarcodeFormat::Code39;
    case Symbology::itf:
        return ZXing::BarcodeFormat::ITF;
    }
    return ZXing::BarcodeFormat::EAN13;
}

} // namespace

QImage emptyFrame(QSize size)
{
    QImage frame(size, QImage::Format_Grayscale8);
    frame.fill(QColor(150, 150, 150));
    return frame;
}

QImage barcodeImage(Symbology symbology, const QString &contents, const BarcodeImageOptions &options)
{
    // Width 0 gives the code at one pixel per module with its quiet zone.
    const ZXing::BitMatrix bits
        = ZXing::MultiFormatWriter(format(symbology)).setMargin(10).encode(contents.toStdString(), 0, 0);
    // A third of the drawn width, but at least 60 pixels: 100 modules at 3 pixels each give a
    // height of 100.
    const int height = std::max(60, bits.width() * options.moduleWidth / 3);
    QImage code(bits.width(), 1, QImage::Format_Grayscale8);
    for (int x = 0; x < bits.width(); ++x)
        code.scanLine(0)[x] = bits.get(x, 0) ? 0 : 255;
    // The default fast scaling repeats pixels, so the single row becomes full-height bars with
    // hard edges.
    code = code.scaled(bits.width() * options.moduleWidth, height);

    QImage frame = emptyFrame(options.frame);
    {
        // The inner scope ends the painter before the noise step writes to the frame's pixels
        // directly.
        QPainter painter(&frame);
        QTransform transform;
        // Points pass through these steps last to first: the code's centre moves to the origin, is
        // rotated there, then moves to the frame's centre.
        transform.translate(frame.width() / 2.0, frame.height() / 2.0);
        transform.rotate(options.rotation);
        transform.translate(-code.width() / 2.0, -code.height() / 2.0);
        painter.setTransform(transform);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(0, 0, code);
    }
    if (options.noise > 0) {
        std::mt19937 random(options.seed);
        std::normal_distribution<double> grain(0.0, options.noise);
        for (int y = 0; y < frame.height(); ++y) {
            uchar *row = frame.scanLine(y);
            // Clamping comes before the narrowing: 250 plus 10 stays at 255 instead of wrapping
            // round to 4.
            for (int x = 0; x < frame.width(); ++x)
                row[x] = uchar(std::clamp(row[x] + grain(random), 0.0, 255.0));
        }
    }
    return frame;
}

} // namespace sleevebox::test
