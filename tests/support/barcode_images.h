#pragma once

#include <QImage>
#include <QSize>
#include <QString>

namespace sleevebox::test {

// Barcodes a test draws itself with ZXing's writer, placed on a frame the
// size of a camera picture.
enum class Symbology { ean8, ean13, upce, code128, code39, itf };

struct BarcodeImageOptions {
    QSize frame { 1280, 720 };
    int moduleWidth = 3; // pixels per narrowest bar
    double rotation = 0.0; // degrees, about the frame's centre
    double noise = 0.0; // standard deviation of added grey noise, in levels
    unsigned seed = 1;
};

QImage barcodeImage(Symbology symbology, const QString &contents, const BarcodeImageOptions &options = {});
// A frame of the same kind without any code.
QImage emptyFrame(QSize size = { 1280, 720 });

} // namespace sleevebox::test
