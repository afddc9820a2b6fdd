#include "core/covers/cover_image.h"
#include "cover_test_images.h"

#include <QBuffer>
#include <QImageReader>

#include <optional>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;

namespace {

QImage readBack(const QByteArray &bytes, bool autoTransform)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(autoTransform);
    return reader.read();
}

} // namespace

TEST(CoverImage, ThumbnailIsBoundedAndUpright)
{
    // Stored 400x100 with "rotate 90": shown 100 wide and 400 high.
    const QByteArray rotated = jpegImage(400, 100, 6);
    ASSERT_EQ(readBack(rotated, false).size(), QSize(400, 100)) << "the fixture stores the orientation";
    const auto image = CoverImage::thumbnail(rotated, 200);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), QSize(50, 200));
    EXPECT_FALSE(CoverImage::thumbnail(rotated, 0));
}

TEST(CoverImage, ThumbnailFitsABoxAsShownUpright)
{
    struct Case {
        QByteArray bytes;
        QSize box;
        QSize expected;
    };
    const Case cases[] = {
        { jpegImage(400, 100, 6), QSize(50, 100), QSize(25, 100) }, // upright 100x400: the box's sides apply upright
        { jpegImage(400, 100, 1), QSize(200, 200), QSize(200, 50) },
        { jpegImage(400, 100, 1), QSize(800, 600), QSize(400, 100) }, // never enlarged
    };
    for (const Case &c : cases) {
        const auto image = CoverImage::thumbnail(c.bytes, c.box, CoverImage::storedImage);
        ASSERT_TRUE(image) << c.box.width() << "x" << c.box.height();
        EXPECT_EQ(image->size(), c.expected) << c.box.width() << "x" << c.box.height();
    }
    EXPECT_FALSE(CoverImage::thumbnail(jpegImage(400, 100, 1), QSize(0, 100)));
}

TEST(CoverImage, RefusesBytesThatAreNotAnImageOrTooLarge)
{
    const QByteArray jpeg = jpegImage(64, 64);
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        { "empty", QByteArray() },
        { "text", QByteArray("<html>not an image</html>") },
        { "truncated header", jpeg.left(20) },
        { "over 30 MiB", QByteArray(CoverImage::maximumSourceBytes + 1, '\xff') },
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(CoverImage::thumbnail(c.bytes, 800)) << c.name;
        EXPECT_FALSE(CoverImage::isDecodable(c.bytes)) << c.name;
        const auto prepared = ImagePreparation::copyPhoto().prepare(c.bytes);
        ASSERT_FALSE(prepared) << c.name;
        EXPECT_FALSE(prepared.error().message().isEmpty());
    }
}

TEST(CoverImage, RefusesACanvasBeyondThePixelLimitBeforeDecoding)
{
    // A small JPEG whose frame header claims 20000x20000 pixels: refused from the header.
    QByteArray jpeg = jpegImage(16, 16);
    const qsizetype frame = jpeg.indexOf("\xff\xc0");
    ASSERT_GT(frame, 0);
    jpeg.replace(frame + 5, 4, QByteArray("\x4e\x20\x4e\x20", 4));
    const auto prepared = ImagePreparation::copyPhoto().prepare(jpeg);
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind(), ImageError::Kind::TooLarge);
}

TEST(ImagePreparation, StoresARotatedPhotoUprightScaledAndWithoutMetadata)
{
    const QByteArray source = jpegImage(6000, 1000, 6, "GPS secret place");
    ASSERT_TRUE(source.contains("Exif"));
    ASSERT_TRUE(source.contains("GPS secret place"));

    const auto prepared = ImagePreparation::copyPhoto().prepare(source);
    ASSERT_TRUE(prepared);
    EXPECT_FALSE(prepared->contains("Exif"));
    EXPECT_FALSE(prepared->contains("GPS secret place"));

    // Without applying any orientation, the stored pixels are already upright.
    const QImage stored = readBack(*prepared, false);
    ASSERT_EQ(stored.size(), QSize(682, 4096));
    // Rotated a quarter clockwise: the red left half is now on top.
    EXPECT_GT(stored.pixelColor(340, 100).red(), 200);
    EXPECT_GT(stored.pixelColor(340, 4000).blue(), 200);
}

TEST(ImagePreparation, CustomCoversAreSmallerAndSmallImagesKeepTheirSize)
{
    const auto cover = ImagePreparation::customCover().prepare(jpegImage(3200, 2000));
    ASSERT_TRUE(cover);
    EXPECT_EQ(readBack(*cover, false).size(), QSize(1600, 1000));
    const auto small = ImagePreparation::copyPhoto().prepare(pngImage(300, 200));
    ASSERT_TRUE(small);
    EXPECT_TRUE(small->startsWith("\xff\xd8")) << "written as JPEG";
    EXPECT_EQ(readBack(*small, false).size(), QSize(300, 200));
}

// Each scan of a progressive JPEG is a pass over the whole image: scans are
// counted from the markers (stuffed bytes and restart markers inside the
// coded data are not markers) and too many are refused before decoding.
TEST(CoverImage, JpegScansAreCountedFromTheMarkersAndTooManyAreRefused)
{
    const struct {
        const char *name;
        QByteArray bytes;
        std::optional<int> scans;
    } counted[] = {
        { "baseline", jpegImage(40, 30), 1 },
        { "progressive", repeatedScanJpeg(40, 30, 0), 10 },
        { "last scan 100 more times", repeatedScanJpeg(40, 30, 100), CoverImage::maximumJpegScans + 1 },
        { "not a JPEG", pngImage(4, 4), std::nullopt },
        { "a bare start", QByteArray("\xff\xd8", 2), std::nullopt },
        { "a scan header cut short", QByteArray("\xff\xd8\xff\xda\x00", 5), 0 },
    };
    for (const auto &c : counted)
        EXPECT_EQ(CoverImage::jpegScanCount(c.bytes), c.scans) << c.name;

    EXPECT_TRUE(CoverImage::thumbnail(repeatedScanJpeg(40, 30, 0), 100)) << "a normal progressive JPEG is read";
    EXPECT_FALSE(CoverImage::thumbnail(repeatedScanJpeg(40, 30, 60), 100));
    const auto prepared = ImagePreparation::customCover().prepare(repeatedScanJpeg(40, 30, 60));
    ASSERT_FALSE(prepared);
    EXPECT_EQ(prepared.error().kind(), ImageError::Kind::TooLarge);
}

// Images the app stored itself are at most 4096 pixels a side: a GIF of a few
// bytes claiming 5792 x 5792 is refused with those limits before any pixel is
// decoded, though it fits the limits of any downloaded image.
TEST(CoverImage, TheStoredImageLimitsRefuseCanvasesOverFourThousandPixelsASide)
{
    const QByteArray claiming = gifCanvas(5792, 5792, true);
    ASSERT_EQ(claiming.size(), 35);
    EXPECT_FALSE(CoverImage::thumbnail(claiming, 300, CoverImage::storedImage));
    EXPECT_FALSE(CoverImage::thumbnail(gifCanvas(4097, 8, true), 300, CoverImage::storedImage));
    EXPECT_TRUE(CoverImage::thumbnail(gifCanvas(4096, 8, true), 300, CoverImage::storedImage));
    EXPECT_TRUE(CoverImage::thumbnail(gifCanvas(4097, 8, true), 300)) << "a downloaded cover may be larger";
}
