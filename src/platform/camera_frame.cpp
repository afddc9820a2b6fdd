/*
 * Wraps either a camera's video frame or a still image and hands out both as QImage. A valid video
 * frame takes precedence over the image in each accessor. For reading, YUV frames are reduced to a
 * grey copy of their first plane, while other formats go through Qt's full conversion.
 */
#include "platform/camera_frame.h"

#include <QVideoFrameFormat>

#include <cstring>

namespace sleevebox {

CameraFrame::CameraFrame(QImage image)
    : m_image(std::move(image))
{ }

CameraFrame::CameraFrame(const QVideoFrame &frame)
    : m_video(frame)
{ }

bool CameraFrame::isValid() const
{
    return m_video.isValid() || !m_image.isNull();
}

QSize CameraFrame::size() const
{
    return m_video.isValid() ? m_video.size() : m_image.size();
}

QImage CameraFrame::picture() const
{
    if (!m_video.isValid())
        return m_image;
    return m_video.toImage();
}

QImage CameraFrame::imageForReading() const
{
    if (!m_video.isValid())
        return m_image;
    // A local copy is needed because mapping is not const; copies of a QVideoFrame share one
    // buffer.
    QVideoFrame frame = m_video;
    const int width = frame.width();
    const int height = frame.height();
    if (width <= 0 || height <= 0)
        return {};
    int pixelStride = 0;
    int offset = 0;
    switch (frame.pixelFormat()) {
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_IMC1:
    case QVideoFrameFormat::Format_IMC2:
    case QVideoFrameFormat::Format_IMC3:
    case QVideoFrameFormat::Format_IMC4:
    case QVideoFrameFormat::Format_Y8:
        pixelStride = 1;
        break;
    case QVideoFrameFormat::Format_YUYV:
        pixelStride = 2;
        break;
    // Brightness is the second byte of each pair here, so x = 3 reads byte 3 * 2 + 1 = 7; in YUYV
    // it would be byte 6.
    case QVideoFrameFormat::Format_UYVY:
        pixelStride = 2;
        offset = 1;
        break;
    default:
        return frame.toImage();
    }
    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    QImage grey(width, height, QImage::Format_Grayscale8);
    const uchar *plane = frame.bits(0);
    const int stride = frame.bytesPerLine(0);
    // Rows may be padded, so stride can exceed the pixel bytes but not fall below them: 1280 YUYV
    // pixels need at least 2560. The 64-bit product cannot overflow.
    if (plane && stride >= width * pixelStride && qint64(stride) * height <= frame.mappedBytes(0)) {
        for (int y = 0; y < height; ++y) {
            const uchar *row = plane + qsizetype(y) * stride + offset;
            uchar *out = grey.scanLine(y);
            if (pixelStride == 1) {
                std::memcpy(out, row, size_t(width));
            } else {
                for (int x = 0; x < width; ++x)
                    out[x] = row[x * pixelStride];
            }
        }
    } else {
        // A layout that fails the check gives a null image, yet still reaches unmap().
        grey = {};
    }
    frame.unmap();
    return grey;
}

} // namespace sleevebox
