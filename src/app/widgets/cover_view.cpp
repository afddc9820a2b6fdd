/*
 * Loads a cover through the shared cache and paints it cropped to the widget. A changed request
 * goes from setRequest to load, which cancels the request before it, clears both images and asks
 * the cache; the callback stores the answer and asks for a repaint. paintEvent then derives the
 * scaled pixmap from the stored image when it needs one. The free functions hold the scaling and
 * drawing, so code that paints without a CoverView gets the same look.
 */
#include "app/widgets/cover_view.h"

#include "app/widgets/symbol_icons.h"
#include "app/model/app_model.h"
#include "core/covers/cover_art_cache.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace sleevebox {

CoverView::CoverView(AppModel &model, QWidget *parent)
    : CoverView(model.coverCache(), parent)
{ }

CoverView::CoverView(CoverArtCache &cache, QWidget *parent)
    : QWidget(parent)
    , m_cache(cache)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// An answer may still be on its way when the view goes; cancelling marks it as unwanted, and the
// callback's QPointer covers the view's own lifetime.
CoverView::~CoverView() { m_cancel.cancel(); }

CoverView *CoverView::square(
    AppModel &model, const CoverRequest &request, int side, const CoverFrameStyle &style, QWidget *parent)
{
    auto *cover = new CoverView(model, parent);
    cover->setFixedSize(side, side);
    cover->setFrameStyle(style);
    cover->setRequest(request);
    return cover;
}

void CoverView::setRequest(const CoverRequest &request)
{
    // Without the flag, a first request equal to a default CoverRequest would count as already
    // loaded and never start.
    if (m_hasRequest && request == m_request)
        return;
    m_request = request;
    m_hasRequest = true;
    load();
}

void CoverView::setRecord(const RecordItem &record, bool allowNetwork)
{
    setRequest(CoverRequest::of(record, allowNetwork));
}

void CoverView::setPlaceholderSize(int points)
{
    m_style.placeholderSize = points;
    update();
}

void CoverView::setCornerRadius(qreal radius)
{
    m_style.cornerRadius = radius;
    update();
}

void CoverView::setFrameStyle(const CoverFrameStyle &style)
{
    m_style = style;
    update();
}

void CoverView::load()
{
    // The previous request's answer must never land on this one.
    m_cancel.cancel();
    // The callback keeps a copy of this token. Each load needs a new one, or its own answer would
    // be refused as cancelled.
    m_cancel = Cancellation();
    m_image = QImage();
    m_filled = QPixmap();
    // Set before the cache is asked, so an answer given during that call is not overwritten.
    m_loading = true;
    update();
    const Cancellation cancel = m_cancel;
    QPointer<CoverView> self(this);
    m_cache.image(m_request.url, m_request.localData, m_request.allowNetwork, cancel,
        [self, cancel](std::optional<QImage> image) {
            // The first test covers a destroyed view, the second a view that has moved on to
            // another request.
            if (!self || cancel.isCancelled())
                return;
            self->m_image = image ? *image : QImage();
            self->m_filled = QPixmap();
            self->m_loading = false;
            self->update();
            // Emitted last, so a slot already sees the final image() and isLoading() and may set a
            // new request.
            Q_EMIT self->loaded();
        });
}

void CoverView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Scaled once per size, not on every repaint.
    const QSize pixels = (QSizeF(size()) * devicePixelRatioF()).toSize();
    // Compared in device pixels: an 88 by 88 view at a ratio of 1.5 needs a 132 by 132 pixmap. A
    // load leaves m_filled null, so its size differs and the new image is scaled.
    if (!m_image.isNull() && m_filled.size() != pixels)
        m_filled = QPixmap::fromImage(coverFilling(m_image, pixels));
    paintCoverFrame(painter, rect(), m_image.isNull() ? QPixmap() : m_filled, m_style, palette());
}

void loadCoverImage(CoverArtCache &cache, const CoverRequest &request, QObject *receiver,
    std::function<void(const QImage &)> done)
{
    QPointer<QObject> guard(receiver);
    // This token is never cancelled; the guard alone decides whether the answer is delivered.
    cache.image(request.url, request.localData, request.allowNetwork, Cancellation(),
        [guard, done = std::move(done)](std::optional<QImage> image) {
            if (guard)
                done(image ? *image : QImage());
        });
}

void paintCoverPlaceholder(QPainter &painter, const QRect &rect, int symbolSize)
{
    const int side = std::min({ symbolSize, rect.width(), rect.height() });
    if (side <= 0)
        return;
    // QRect::center() rounds down for even sizes, which the added 1 makes up for: in a width of 88
    // the centre is 43, so a side of 28 starts at 30 and leaves 30 on both sides.
    const QRect symbol(rect.center().x() - side / 2 + 1, rect.center().y() - side / 2 + 1, side, side);
    symbolIcon(u"record.circle").paint(&painter, symbol, Qt::AlignCenter, QIcon::Disabled);
}

void paintCoverFrame(QPainter &painter, const QRect &rect, const QPixmap &filled, const CoverFrameStyle &style,
    const QPalette &palette)
{
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // Both branches intersect with the clip already set, so a cell painter's own limits stay in
    // force.
    if (style.cornerRadius > 0) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect), style.cornerRadius, style.cornerRadius);
        painter.setClipPath(shape, Qt::IntersectClip);
    } else {
        painter.setClipRect(rect, Qt::IntersectClip);
    }
    if (style.backdropOpacity > 0) {
        QColor backdrop = palette.color(QPalette::Mid);
        backdrop.setAlphaF(float(style.backdropOpacity));
        painter.fillRect(rect, backdrop);
    }
    if (filled.isNull())
        paintCoverPlaceholder(painter, rect, style.placeholderSize);
    else
        painter.drawPixmap(rect, filled);
    painter.restore();
}

QImage coverFilling(const QImage &image, const QSize &size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    // The image covers the whole size and overflows in one direction at most: 600 by 400 into 100
    // by 100 becomes 150 by 100, and the copy starts at x = 25.
    const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return scaled.copy((scaled.width() - size.width()) / 2, (scaled.height() - size.height()) / 2, size.width(),
        size.height());
}

} // namespace sleevebox
