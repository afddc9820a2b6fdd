#pragma once

#include "platform/camera_frame.h"

#include <QImage>
#include <QWidget>

namespace sleevebox {

// The live picture of a camera sheet: the newest frame filling the area (its
// edges cut off as needed) on black, or a still picture scaled to fit.
class CameraPreview : public QWidget {
    Q_OBJECT

public:
    explicit CameraPreview(QWidget *parent = nullptr);

    void showFrame(const CameraFrame &frame);
    void showStill(const QImage &image);
    void clear();
    // The scanner's guide frame (430x180) and scan line over the picture.
    void setGuideVisible(bool visible);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    CameraFrame m_frame;
    QImage m_image;
    bool m_still = false;
    bool m_guide = false;
};

} // namespace sleevebox
