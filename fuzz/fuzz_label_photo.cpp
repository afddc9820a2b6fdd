// Label, matrix and back photos read for their text: any bytes give a grey
// image of at most 4096 pixels on its longest side, or a refusal.
#include "platform/text_recognizer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto image = TextRecognizer::labelImage(bytes)) {
        if (image->isNull() || image->format() != QImage::Format_Grayscale8
            || qMax(image->width(), image->height()) > TextRecognizer::maximumPixelSize)
            __builtin_trap();
    }
    return 0;
}
