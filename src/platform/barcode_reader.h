#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace sleevebox {

// One barcode found in a frame; a symbol whose content could not be read as
// text has no payload.
struct BarcodeObservation {
    std::optional<QString> payload;

    friend bool operator==(const BarcodeObservation &, const BarcodeObservation &) = default;
};

// Finds the product barcodes of records in an image: EAN-8, EAN-13 (and so
// UPC-A, as 13 digits), UPC-E, Code 128, Code 39 and ITF.
class BarcodeReader {
public:
    virtual ~BarcodeReader() = default;
    // The barcodes in reading order (empty when none), or nothing when the
    // image could not be examined. Safe to call from any one thread at a time.
    virtual std::optional<QList<BarcodeObservation>> read(const QImage &image) const = 0;
};

// The real reader, ZXing-C++.
class ZXingBarcodeReader final : public BarcodeReader {
public:
    std::optional<QList<BarcodeObservation>> read(const QImage &image) const override;
};

} // namespace sleevebox
