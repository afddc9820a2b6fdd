/*
 * Decodes photos off the main thread and paints them centred, with a scrolling view that zooms.
 * PhotoPixels::start drops the old image, hands the decoding to a worker and takes the result back
 * on the main thread unless a newer request has begun. Until then the widget paints no photo, and
 * a null image afterwards is painted as a notice. PhotoZoom zooms by resizing its PhotoPixels,
 * which makes photoRect fit the same decoded image to the new frame, so zooming does not decode
 * again.
 */
#include "app/widgets/photo_pixels.h"

#include "app/widgets/symbol_icons.h"
#include "core/base/main_thread.h"
#include "core/covers/cover_image.h"

#include <QtConcurrent/QtConcurrentRun>

#include <QPainter>
#include <QScrollBar>

namespace sleevebox {

PhotoPixels::PhotoPixels(QWidget *parent)
    : QWidget(parent)
{ }

QImage PhotoPixels::decode(const QByteArray &data, int maximumPixels)
{
    return decode(data, QSize(maximumPixels, maximumPixels));
}

QImage PhotoPixels::decode(const QByteArray &data, const QSize &box)
{
    // Stored photos were prepared here, but may come from another computer:
    // the canvas and scans are checked before decoding.
    const auto image = CoverImage::thumbnail(data, box, CoverImage::storedImage);
    return image ? *image : QImage();
}

void PhotoPixels::setPhotoInBackground(const QByteArray &data, int maximumPixels)
{
    start(data, QSize(maximumPixels, maximumPixels), 1.0);
}

void PhotoPixels::setPhotoInBackground(const QByteArray &data, const QSize &box)
{
    // The box is in logical pixels: at a ratio of 2, a box of 100 by 80 asks for 200 by 160
    // pixels, and an image of that size still measures 100 by 80 when drawn.
    const qreal ratio = devicePixelRatioF();
    start(data, (QSizeF(box) * ratio).toSize(), ratio);
}

void PhotoPixels::start(const QByteArray &data, const QSize &box, qreal ratio)
{
    // Compares the buffer's address, not its bytes, which costs the same for a large photo. m_data
    // shares the buffer and so keeps its address from being reused for another photo; equal bytes
    // in another buffer are decoded again.
    if (box == m_box && data.constData() == m_data.constData() && data.size() == m_data.size())
        return;
    m_data = data;
    m_box = box;
    m_image = QImage();
    m_decoding = true;
    // Request 1 may finish after request 2 has begun; its ticket 1 then differs from m_ticket 2,
    // and its result is dropped without a signal.
    const quint64 ticket = ++m_ticket;
    update();
    deliverToMainThread(
        QtConcurrent::run([data, box, ratio] {
            QImage image = decode(data, box);
            image.setDevicePixelRatio(ratio);
            return image;
        }),
        this,
        [this, ticket](const QImage &image) {
            if (ticket != m_ticket)
                return;
            m_decoding = false;
            m_image = image;
            update();
            Q_EMIT decoded();
        },
        [this, ticket](const QString &) {
            if (ticket != m_ticket)
                return;
            m_decoding = false;
            update();
            // Signalled on failure too, so a listener hears the end either way; the image is still
            // null from start.
            Q_EMIT decoded();
        });
}

QRect PhotoPixels::photoRect() const
{
    if (m_image.isNull())
        return {};
    const QSize image = m_image.deviceIndependentSize().toSize();
    // An image decoded for this frame is drawn as it is.
    const QSize fitted = image.width() <= width() && image.height() <= height()
            && (image.width() == width() || image.height() == height())
        ? image
        : image.scaled(size(), Qt::KeepAspectRatio);
    // In a frame of 300 by 200, an image of 300 by 150 touches the sides and is drawn unscaled at
    // 0, 25; one of 100 by 100 touches neither pair and grows to 200 by 200 at 50, 0.
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

void PhotoPixels::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_decoding)
        return;
    if (m_image.isNull()) {
        const QFontMetrics metrics(font());
        const QString text = tr("Image unavailable");
        const int icon = metrics.height() + 4;
        const int textWidth = metrics.horizontalAdvance(text);
        const int left = (width() - icon - 6 - textWidth) / 2;
        const int top = (height() - icon) / 2;
        symbolIcon(u"exclamationmark.triangle")
            .paint(&painter, QRect(left, top, icon, icon), Qt::AlignCenter, QIcon::Disabled);
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(QRect(left + icon + 6, top, textWidth + 2, icon), Qt::AlignVCenter | Qt::TextSingleLine, text);
        return;
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(photoRect(), m_image);
}

PhotoZoom::PhotoZoom(QWidget *parent)
    : QScrollArea(parent)
    , m_pixels(new PhotoPixels)
{
    setWidget(m_pixels);
    setWidgetResizable(false);
    setAlignment(Qt::AlignCenter);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setBackgroundRole(QPalette::Dark);
    m_pixels->setAutoFillBackground(false);
}

void PhotoZoom::setPhoto(const QByteArray &data)
{
    m_pixels->setPhotoInBackground(data, decodedPixels);
}

void PhotoZoom::setZoom(double zoom)
{
    if (zoom == m_zoom)
        return;
    // Keep the point in the middle of the view in the middle.
    const double fx = horizontalScrollBar()->maximum() > 0
        ? (horizontalScrollBar()->value() + viewport()->width() / 2.0) / m_pixels->width()
        : 0.5;
    const double fy = verticalScrollBar()->maximum() > 0
        ? (verticalScrollBar()->value() + viewport()->height() / 2.0) / m_pixels->height()
        : 0.5;
    // With a view 400 wide over a photo widget 800 wide, scrolled to 100, fx is 300 / 800 = 0.375;
    // at 1600 wide the bar then goes to 600 - 200 = 400. The resize comes before setValue, since
    // the bars' ranges follow it.
    m_zoom = zoom;
    layoutContent();
    horizontalScrollBar()->setValue(int(fx * m_pixels->width() - viewport()->width() / 2.0));
    verticalScrollBar()->setValue(int(fy * m_pixels->height() - viewport()->height() / 2.0));
}

// A scroll bar that comes or goes changes the viewport and can lead here again; the frame size
// does not depend on the bars, so it stays the same.
void PhotoZoom::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    layoutContent();
}

void PhotoZoom::layoutContent()
{
    // The offered size is the area without scroll bars, so the frame at 1.0
    // fits exactly and larger factors grow from it.
    const QSize offered = maximumViewportSize();
    const QSize frame(qRound(offered.width() * m_zoom), qRound(offered.height() * m_zoom));
    if (m_pixels->size() != frame)
        m_pixels->resize(frame);
}

} // namespace sleevebox
