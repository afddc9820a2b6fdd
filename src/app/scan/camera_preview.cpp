/*
 * Paints the newest camera frame or a still picture on black, with an optional scan guide on top.
 * The setters only store what to draw and request a repaint; paintEvent() converts and scales.
 * Frame and still exclude each other, as setting one empties the other.
 */
#include "app/scan/camera_preview.h"

#include <QPainter>
#include <QPainterPath>

namespace sleevebox {

CameraPreview::CameraPreview(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CameraPreview::showFrame(const CameraFrame &frame)
{
    m_frame = frame;
    // Without this, an invalid frame would leave the previous picture on screen.
    m_image = {};
    m_still = false;
    update();
}

void CameraPreview::showStill(const QImage &image)
{
    m_frame = {};
    m_image = image;
    m_still = true;
    update();
}

void CameraPreview::clear()
{
    m_frame = {};
    m_image = {};
    m_still = false;
    update();
}

void CameraPreview::setGuideVisible(bool visible)
{
    m_guide = visible;
    update();
}

void CameraPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    // The frame is converted only when it is painted, at most once per repaint.
    if (!m_still && m_frame.isValid())
        m_image = m_frame.picture();
    if (!m_image.isNull()) {
        QSizeF size = m_image.size();
        // In a 680x390 area a 1280x720 frame grows to about 693x390, losing some 7 pixels at each
        // side; a still of that size shrinks to 680x382.5 and leaves black bars.
        size.scale(QSizeF(this->size()), m_still ? Qt::KeepAspectRatio : Qt::KeepAspectRatioByExpanding);
        const QRectF target(QPointF((width() - size.width()) / 2.0, (height() - size.height()) / 2.0), size);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_image);
    }
    if (m_guide) {
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF guide(QPointF((width() - 430) / 2.0, (height() - 180) / 2.0), QSizeF(430, 180));
        painter.setPen(QPen(QColor(0, 0, 0, 102), 4));
        painter.drawRoundedRect(guide, 12, 12);
        painter.setPen(QPen(QColor(255, 255, 255, 230), 2));
        painter.drawRoundedRect(guide, 12, 12);
        const QRectF line(QPointF((width() - 390) / 2.0, height() / 2.0 - 1), QSizeF(390, 2));
        painter.fillRect(line.adjusted(0, -2, 0, 2), QColor(10, 132, 255, 70));
        painter.fillRect(line, QColor(10, 132, 255));
    }
}

} // namespace sleevebox
