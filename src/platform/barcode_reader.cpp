#include "platform/barcode_reader.h"

// Results as UTF-8 text.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

namespace sleevebox {

namespace {

// Camera frames are at most a few megapixels; anything beyond this is not a
// frame and would only cost time.
constexpr qint64 maximumPixels = qint64(8192) * 8192;

ZXing::DecodeHints hints()
{
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::EAN8 | ZXing::BarcodeFormat::EAN13 | ZXing::BarcodeFormat::UPCE
        | ZXing::BarcodeFormat::Code128 | ZXing::BarcodeFormat::Code39 | ZXing::BarcodeFormat::ITF);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // The ZXing 1.4 that Debian ships keeps its assertions, and merging
    // several linear results in one image trips one (an abort). One symbol
    // per frame avoids that path; a second code in view is read on the next.
    hints.setMaxNumberOfSymbols(1);
    return hints;
}

} // namespace

std::optional<QList<BarcodeObservation>> ZXingBarcodeReader::read(const QImage &image) const
{
    if (image.isNull() || qint64(image.width()) * image.height() > maximumPixels)
        return std::nullopt;
    // ZXing takes grey and the usual colour layouts as they are; converting
    // a frame first would cost more than reading it.
    QImage pixels = image;
    ZXing::ImageFormat format = ZXing::ImageFormat::Lum;
    switch (image.format()) {
    case QImage::Format_Grayscale8:
        break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ZXing::ImageFormat::BGRX : ZXing::ImageFormat::XRGB;
        break;
    case QImage::Format_RGB888:
        format = ZXing::ImageFormat::RGB;
        break;
    default:
        pixels = image.convertToFormat(QImage::Format_RGB32);
        format = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? ZXing::ImageFormat::BGRX : ZXing::ImageFormat::XRGB;
        break;
    }
    if (pixels.isNull())
        return std::nullopt;
    static const ZXing::DecodeHints readerHints = hints();
    const ZXing::ImageView view(
        pixels.constBits(), pixels.width(), pixels.height(), format, int(pixels.bytesPerLine()));
    QList<BarcodeObservation> observations;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, readerHints)) {
        if (!result.isValid())
            continue;
        const std::string text = result.text();
        observations.append({ text.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(text)) });
    }
    return observations;
}

} // namespace sleevebox
