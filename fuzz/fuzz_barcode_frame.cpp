// Camera frames reach the barcode reader unchecked: any pixels, any size.
// Input: two bytes of width (1 to 2048), then grey pixels row by row; a
// partial last row is dropped.

#include "platform/barcode_reader.h"

#include <QImage>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const int width = 1 + ((data[0] << 8 | data[1]) % 2048);
    const size_t pixels = size - 2;
    const int height = int(pixels / size_t(width));
    if (height < 1)
        return 0;
    QImage frame(width, height, QImage::Format_Grayscale8);
    for (int y = 0; y < height; ++y)
        std::memcpy(frame.scanLine(y), data + 2 + size_t(y) * size_t(width), size_t(width));
    static const sleevebox::ZXingBarcodeReader reader;
    const auto observations = reader.read(frame);
    if (observations) {
        for (const sleevebox::BarcodeObservation &observation : *observations) {
            if (observation.payload && observation.payload->isEmpty())
                __builtin_trap(); // an empty payload must be reported as none
        }
    }
    return 0;
}
