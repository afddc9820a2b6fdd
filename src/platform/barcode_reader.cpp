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
    const QImage grey =
        image.format() == QImage::Format_Grayscale8 ? image : image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return std::nullopt;
    static const ZXing::DecodeHints readerHints = hints();
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    QList<BarcodeObservation> observations;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, readerHints)) {
        if (!result.isValid())
            continue;
        const std::string text = result.text();
        observations.append({text.empty() ? std::nullopt : std::optional<QString>(QString::fromStdString(text))});
    }
    return observations;
}

} // namespace sleevebox
