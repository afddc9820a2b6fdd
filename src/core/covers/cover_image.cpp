/*
 * Turns encoded image bytes into size-limited QImages, and outside images into new JPEG bytes. The
 * thumbnail overloads and ImagePreparation::prepare both go through decode, which tests the byte
 * count, asks checkCanvas about the headers, and only then reads pixels at a reduced size.
 * isDecodable stops after the checkCanvas step. Failures travel inside Result as an ImageError;
 * prepare passes the kind on, while thumbnail reduces it to an empty optional. No state outlives a
 * call.
 */
#include "core/covers/cover_image.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageReader>
#include <QImageWriter>

#include <cstring>

using namespace Qt::Literals::StringLiterals;

namespace sleevebox {

QString ImageError::message() const
{
    switch (m_kind) {
    case Kind::TooLarge:
        return u"The image is too large to open."_s;
    case Kind::Corrupt:
        return u"The image could not be read because it is damaged or not in a supported format."_s;
    case Kind::EncodingFailed:
        return u"The image could not be saved as a JPEG."_s;
    case Kind::ResultTooLarge:
        return u"The image is still too large after it was scaled down and could not be saved."_s;
    }
    return {};
}

namespace {

// A GIF's logical screen (bytes 6 to 9, little-endian), or nothing.
std::optional<QSize> gifScreen(QImageReader &reader)
{
    QIODevice *device = reader.device();
    if (reader.format() != "gif" || !device || device->isSequential())
        return std::nullopt;
    // The reader has still to decode from this device, so the position is saved here and put back
    // after looking at the header from offset 0.
    const qint64 position = device->pos();
    if (!device->seek(0))
        return std::nullopt;
    const QByteArray head = device->peek(10);
    device->seek(position);
    if (head.size() < 10 || !head.startsWith("GIF"))
        return std::nullopt;
    // The cast to quint8 keeps bytes of 0x80 and above from becoming negative. Bytes 0x20 0x03
    // give 0x20 | 0x300, a side of 800.
    const auto at = [&](int i) { return int(quint8(head[i])); };
    return QSize(at(6) | at(7) << 8, at(8) | at(9) << 8);
}

// `size` shrunk into `box`, keeping the aspect ratio; a size that fits stays.
QSize fitted(QSize size, QSize box)
{
    if (size.width() <= box.width() && size.height() <= box.height())
        return size;
    // 3000x2000 in an 800x800 box becomes 800x533. A very thin image would round to nothing, as
    // 30000x10 gives 800x0, so each side is raised to at least 1.
    return size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

// The whole content of the reader's device, for a buffer without a copy.
QByteArray deviceBytes(QImageReader &reader)
{
    QIODevice *device = reader.device();
    if (auto *buffer = qobject_cast<QBuffer *>(device))
        return buffer->data();
    if (!device || device->isSequential())
        return {};
    const qint64 position = device->pos();
    if (!device->seek(0))
        return {};
    QByteArray bytes = device->peek(device->size());
    device->seek(position);
    return bytes;
}

// Decoded to fit `box` as shown, upright.
Result<QImage, ImageError> decode(
    const QByteArray &bytes, QSize box, qsizetype maximumBytes, CoverImage::Limits limits = CoverImage::anyImage)
{
    if (bytes.size() > maximumBytes)
        return ImageError(ImageError::Kind::TooLarge);
    QBuffer buffer;
    // The data must be set before open, because QBuffer ignores setData while it is open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // Only the first frame: an animation is shown as its first picture.
    switch (CoverImage::checkCanvas(reader, limits)) {
    case CoverImage::Canvas::tooLarge:
        return ImageError(ImageError::Kind::TooLarge);
    case CoverImage::Canvas::notAnImage:
        return ImageError(ImageError::Kind::Corrupt);
    case CoverImage::Canvas::fits:
        break;
    }
    // The scaled size is in stored orientation: a quarter turn applied
    // afterwards swaps the box's sides.
    if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        box.transpose();
    reader.setScaledSize(fitted(reader.size(), box));
    QImage image = reader.read();
    // The headers passed checkCanvas, but the pixel data can still fail to decode.
    if (image.isNull())
        return ImageError(ImageError::Kind::Corrupt);
    return image;
}

} // namespace

namespace CoverImage {

std::optional<QImage> thumbnail(const QByteArray &bytes, int maxPixelSize, Limits limits)
{
    if (maxPixelSize <= 0)
        return std::nullopt;
    return thumbnail(bytes, QSize(maxPixelSize, maxPixelSize), limits);
}

std::optional<QImage> thumbnail(const QByteArray &bytes, QSize box, Limits limits)
{
    if (box.width() <= 0 || box.height() <= 0)
        return std::nullopt;
    auto image = decode(bytes, box, maximumSourceBytes, limits);
    if (!image)
        return std::nullopt;
    return std::move(image).value();
}

// Looks at headers and JPEG markers only, so true does not promise that the pixels will decode.
bool isDecodable(const QByteArray &bytes)
{
    if (bytes.size() > maximumSourceBytes)
        return false;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return checkCanvas(reader) == Canvas::fits;
}

Canvas checkCanvas(QImageReader &reader, Limits limits)
{
    if (!reader.canRead())
        return Canvas::notAnImage;
    QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return Canvas::notAnImage;
    // Takes the larger value of each side: a 10x10 frame on a 20000x20000 screen counts as 400
    // million pixels and is refused under the default limits.
    if (const auto screen = gifScreen(reader))
        size = size.expandedTo(*screen);
    // Sides and area are limited separately. By default 30000x3000 passes with 90 million pixels,
    // while 20000x6000 fails with 120 million although both sides are allowed. The product is
    // computed in 64 bits because a caller's limits may admit sides whose product overflows int.
    if (size.width() > limits.side || size.height() > limits.side
        || qint64(size.width()) * size.height() > limits.pixels)
        return Canvas::tooLarge;
    if (reader.format() == "jpeg" || reader.format() == "jpg") {
        // By default the count stops at 65, one above the maximum, which is enough to tell that
        // the limit is exceeded.
        const auto scans = jpegScanCount(deviceBytes(reader));
        if (scans && *scans > maximumJpegScans)
            return Canvas::tooLarge;
    }
    return Canvas::fits;
}

// Walks from marker to marker and jumps over each segment by its stated length, so 0xFF 0xDA
// inside a segment, such as an embedded preview, is not counted. Truncated or malformed data after
// the opening marker ends the walk and returns the scans found so far.
std::optional<int> jpegScanCount(QByteArrayView bytes, int stopAfter)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes.data());
    const qsizetype size = bytes.size();
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return std::nullopt;
    int scans = 0;
    qsizetype at = 2;
    while (at < size && scans < stopAfter) {
        // The next marker: entropy-coded data between scans holds no bare 0xFF.
        const void *found = std::memchr(data + at, 0xFF, size_t(size - at));
        if (!found)
            break;
        at = reinterpret_cast<const uchar *>(found) - data + 1;
        // A marker may be preceded by extra 0xFF fill bytes; the first other byte is its code.
        while (at < size && data[at] == 0xFF)
            ++at;
        if (at >= size)
            break;
        const uchar marker = data[at++];
        // A stuffed byte, a restart marker or a marker without a length.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0xD9)
            break;
        if (at + 2 > size)
            break;
        // The length is big-endian and includes its own two bytes, so adding it to the offset of
        // the length field lands just past the segment. Bytes 0x00 0x0C move the offset by 12.
        // Below 2 it could not even cover itself.
        const qsizetype length = qsizetype(data[at]) << 8 | data[at + 1];
        if (length < 2)
            break;
        // After a scan header is skipped, the search for the next 0xFF runs on through that scan's
        // compressed data.
        if (marker == 0xDA)
            ++scans;
        at += length;
    }
    return scans;
}

} // namespace CoverImage

Result<QByteArray, ImageError> ImagePreparation::prepare(const QByteArray &bytes) const
{
    auto decoded = decode(bytes, QSize(longestSide, longestSide), maximumSourceBytes);
    if (!decoded)
        return decoded.error();
    QImage image = std::move(decoded).value();
    // Must happen while the image still has its profile: the JPEG is written without one, and
    // untagged colours are commonly read as sRGB. An image with no valid colour space keeps its
    // values.
    if (image.colorSpace().isValid() && image.colorSpace() != QColorSpace(QColorSpace::SRgb))
        image.convertToColorSpace(QColorSpace::SRgb);
    // JPEG has no alpha channel, so the pixels are made opaque here.
    image = image.convertToFormat(QImage::Format_RGB32);
    // A fresh image over the same pixels carries no text keys, colour profile
    // or resolution of the source, so nothing of the original file's metadata
    // reaches the JPEG.
    const QImage clean
        = QImage(image.constBits(), image.width(), image.height(), image.bytesPerLine(), image.format()).copy();
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(clean))
        return ImageError(ImageError::Kind::EncodingFailed);
    // The size is known only after encoding. A result of exactly the limit is accepted, and a
    // larger one is refused rather than encoded again at lower quality.
    if (maximumResultBytes > 0 && out.size() > maximumResultBytes)
        return ImageError(ImageError::Kind::ResultTooLarge);
    return out;
}

} // namespace sleevebox
