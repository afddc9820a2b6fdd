#pragma once

#include <QImage>
#include <QSize>
#include <QVideoFrame>

namespace sleevebox {

// One video frame from a camera, or a still image standing in for one. Cheap
// to copy; the pixels are shared.
class CameraFrame {
public:
    CameraFrame() = default;
    explicit CameraFrame(QImage image);
    explicit CameraFrame(const QVideoFrame &frame);

    bool isValid() const;
    QSize size() const;
    // The image barcode reading looks at: the luminance plane alone when the
    // camera delivers YUV, so no colour conversion runs per frame; else the
    // frame as it is.
    QImage imageForReading() const;
    // The whole frame in colour, at the size delivered, unrotated and unscaled.
    QImage picture() const;

private:
    QImage m_image;
    QVideoFrame m_video;
};

} // namespace sleevebox
