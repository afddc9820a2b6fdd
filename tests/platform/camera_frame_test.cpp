/*
 * Builds video frames from a grey barcode picture and checks that CameraFrame gives the same
 * pixels back for reading, in planar and packed YUV formats alike. The barcode reader then has to
 * decode that image, which ties the frame conversion to its real use. Still images must pass
 * through unchanged, and a default frame is invalid and yields a null image.
 */
#include "platform/barcode_reader.h"
#include "platform/camera_frame.h"
#include "support/barcode_images.h"

#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <gtest/gtest.h>

#include <cstring>

using namespace sleevebox;
using namespace sleevebox::test;

namespace {

// A video frame in `format` whose luminance is `grey`: planar formats carry it
// in plane 0, the packed ones in every other byte.
QVideoFrame videoFrame(const QImage &grey, QVideoFrameFormat::PixelFormat format)
{
    QVideoFrame frame(QVideoFrameFormat(grey.size(), format));
    EXPECT_TRUE(frame.map(QVideoFrame::WriteOnly));
    // 128 is the neutral chroma value, so the bytes not overwritten with luminance below carry no
    // colour.
    for (int p = 0; p < frame.planeCount(); ++p)
        std::memset(frame.bits(p), 128, size_t(frame.mappedBytes(p)));
    const bool packed = format == QVideoFrameFormat::Format_YUYV || format == QVideoFrameFormat::Format_UYVY;
    const int offset = format == QVideoFrameFormat::Format_UYVY ? 1 : 0;
    for (int y = 0; y < grey.height(); ++y) {
        // Rows are found by the mapped stride, which may exceed the visible width. In a packed row
        // pixel 3 has its luminance at byte 6 for YUYV and at byte 7 for UYVY.
        uchar *row = frame.bits(0) + qsizetype(y) * frame.bytesPerLine(0);
        for (int x = 0; x < grey.width(); ++x)
            row[packed ? 2 * x + offset : x] = grey.constScanLine(y)[x];
    }
    frame.unmap();
    return frame;
}

} // namespace

TEST(CameraFrame, LuminanceOfYuvFramesIsTakenAsItIs)
{
    const QImage grey = barcodeImage(Symbology::ean13, QStringLiteral("501234567890"), { .frame = { 640, 360 } });
    for (const auto format : { QVideoFrameFormat::Format_NV12, QVideoFrameFormat::Format_YUV420P,
             QVideoFrameFormat::Format_YUYV, QVideoFrameFormat::Format_UYVY }) {
        const CameraFrame frame(videoFrame(grey, format));
        EXPECT_TRUE(frame.isValid());
        EXPECT_EQ(frame.size(), grey.size());
        const QImage reading = frame.imageForReading();
        EXPECT_EQ(reading, grey) << int(format);
        const auto observations = ZXingBarcodeReader().read(reading);
        ASSERT_TRUE(observations);
        ASSERT_EQ(observations->size(), 1);
        // The 12 digits given gain their EAN-13 check digit: the weighted sum is 30 + 3 * 20 = 90,
        // so it is 0.
        EXPECT_EQ(observations->front().payload, QStringLiteral("5012345678900"));
        EXPECT_EQ(frame.picture().size(), grey.size()) << "the photo is the whole frame";
    }
}

TEST(CameraFrame, StillImagesAndEmptyFrames)
{
    const QImage image = emptyFrame({ 64, 32 });
    const CameraFrame still(image);
    EXPECT_EQ(still.imageForReading(), image);
    EXPECT_EQ(still.picture(), image);
    EXPECT_FALSE(CameraFrame().isValid());
    EXPECT_TRUE(CameraFrame().imageForReading().isNull());
}
