#pragma once

#include "core/base/result.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

class QImageReader;

namespace sleevebox {

// Why an image brought in from outside was refused.
class ImageError {
public:
    enum class Kind {
        TooLarge, // the bytes or the pixel count exceed the limit
        Corrupt, // not an image the decoder can read
        EncodingFailed, // the prepared pixels could not be written as JPEG
        ResultTooLarge, // the prepared JPEG is larger than allowed
    };
    ImageError() = default;
    explicit ImageError(Kind kind)
        : m_kind(kind)
    { }

    Kind kind() const { return m_kind; }
    QString message() const;

    friend bool operator==(const ImageError &, const ImageError &) = default;

private:
    Kind m_kind = Kind::Corrupt;
};

// Decoding of cover and photo bytes, always bounded: the byte count and the
// pixel count are checked before any pixel is decoded, so a small file that
// claims an enormous canvas cannot exhaust memory.
namespace CoverImage {

// Largest bytes decoded for a thumbnail or a display image.
inline constexpr qsizetype maximumSourceBytes = 30 * 1024 * 1024;
// Largest canvas decoded: 100 megapixels, any side at most 30000.
inline constexpr qint64 maximumPixelCount = 100'000'000;
inline constexpr int maximumSide = 30000;
inline constexpr int displayPixelSize = 800;
// The most scans a JPEG may have: encoders write about ten, and every scan of a
// progressive JPEG costs a pass over the whole image, so a file that repeats
// one scan thousands of times would hold a decoder for minutes.
inline constexpr int maximumJpegScans = 64;

// The largest canvas a reader takes.
struct Limits {
    int side = maximumSide;
    qint64 pixels = maximumPixelCount;
};
// Any image from outside: downloaded covers, files being imported.
inline constexpr Limits anyImage {};
// Images the app prepared itself (copy photos, custom covers, label photos):
// at most 4096 pixels a side, so anything larger was made elsewhere.
inline constexpr Limits storedImage { 4096, qint64(4096) * 4096 };

// The image with its orientation applied and its longest side at most
// `maxPixelSize`, decoded from the full image; nothing when the size is not
// positive, the bytes are too large, the canvas is over `limits`, or they do
// not decode.
std::optional<QImage> thumbnail(const QByteArray &bytes, int maxPixelSize, Limits limits = anyImage);
// The same, fitted into `box` (upright) with the aspect ratio kept: decoded
// at the size a frame shows, so nothing is scaled when it is drawn.
std::optional<QImage> thumbnail(const QByteArray &bytes, QSize box, Limits limits = anyImage);

// Whether the decoder recognises the bytes and their canvas is within bounds.
bool isDecodable(const QByteArray &bytes);

enum class Canvas { fits, tooLarge, notAnImage };
// Checks the canvas the decoder will allocate, before any pixel is decoded:
// the size the reader reports and, for a GIF, its logical screen, which the
// decoder allocates whole even when every frame in it is tiny; for a JPEG also
// the number of its scans, counted from the markers without decoding.
Canvas checkCanvas(QImageReader &reader, Limits limits = anyImage);

// The scans (start-of-scan markers) of JPEG bytes, reading no further than
// `stopAfter` of them; nothing when the bytes are not a JPEG. Linear in the bytes.
std::optional<int> jpegScanCount(QByteArrayView bytes, int stopAfter = maximumJpegScans + 1);

} // namespace CoverImage

// Brings an outside image into the library: decoded within bounds, its
// orientation applied to the pixels, scaled to the longest side, and written as
// a fresh JPEG without metadata (no EXIF, comments, colour profile or location).
struct ImagePreparation {
    int longestSide = 4096;
    int quality = 90;
    qsizetype maximumSourceBytes = CoverImage::maximumSourceBytes;
    qsizetype maximumResultBytes = 0; // no limit

    // Photos may come from 50 MiB camera files; a prepared photo must fit a
    // stored photo (12 MiB).
    static ImagePreparation copyPhoto() { return { 4096, 90, 50 * 1024 * 1024, 12'582'912 }; }
    static ImagePreparation customCover() { return { 1600, 85, CoverImage::maximumSourceBytes, 0 }; }

    Result<QByteArray, ImageError> prepare(const QByteArray &bytes) const;
};

} // namespace sleevebox
