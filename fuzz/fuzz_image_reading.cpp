// Image bytes from outside (dropped photos, custom covers, downloaded covers):
// any bytes give a bounded image or a refusal with a message.
#include "core/covers/copy_photo_image.h"
#include "core/covers/cover_image.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    using namespace sleevebox;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const auto image = CoverImage::thumbnail(bytes, CoverImage::displayPixelSize)) {
        if (qMax(image->width(), image->height()) > CoverImage::displayPixelSize)
            __builtin_trap();
    }
    // Stored photos and custom covers: at most 4096 pixels a side.
    if (const auto image = CoverImage::thumbnail(bytes, 300, CoverImage::storedImage)) {
        if (qMax(image->width(), image->height()) > 300)
            __builtin_trap();
    }
    if (const auto scans = CoverImage::jpegScanCount(bytes); scans && *scans < 0)
        __builtin_trap();
    const auto prepared = ImagePreparation::customCover().prepare(bytes);
    if (!prepared.ok() && prepared.error().message().isEmpty())
        __builtin_trap();
    if (prepared.ok() && !CoverImage::isDecodable(*prepared))
        __builtin_trap();
    // The photo import's preparation: a refusal always has its message.
    const auto photo = CopyPhotoImage::prepare(bytes);
    if (!photo.ok() && photo.error().message().isEmpty())
        __builtin_trap();
    return 0;
}
