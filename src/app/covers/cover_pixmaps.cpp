#include "app/covers/cover_pixmaps.h"

#include "app/covers/cover_view.h"
#include "core/covers/cover_art_cache.h"

#include <QPainter>
#include <QPaintDevice>
#include <QPointer>

namespace sleevebox {

CoverPixmaps::CoverPixmaps(CoverArtCache &cache, qsizetype slots, QObject *parent)
    : QObject(parent)
    , m_cache(cache)
    , m_slots(slots, slots)
{ }

CoverPixmaps::~CoverPixmaps() = default;

bool CoverPixmaps::isLoaded(const QString &slot, const CoverRequest &request)
{
    const std::optional<Slot> found = m_slots.object(slot);
    return found && found->done && found->request == request;
}

QPixmap CoverPixmaps::pixmap(const QString &slot, const CoverRequest &request, int side)
{
    if (std::optional<Slot> found = m_slots.object(slot); found && found->request == request) {
        if (!found->done || found->image.isNull())
            return {};
        if (found->filled.width() != side) {
            found->filled = QPixmap::fromImage(coverFilling(found->image, QSize(side, side)));
            m_slots.insert(slot, *found, 1);
        }
        return found->filled;
    } else if (found) {
        found->cancel.cancel();
    }
    Slot fresh;
    fresh.request = request;
    const Cancellation cancel = fresh.cancel;
    m_slots.insert(slot, fresh, 1);
    QPointer<CoverPixmaps> self(this);
    m_answering = true;
    m_cache.image(request.url, request.localData, request.allowNetwork, cancel,
        [self, slot, request, cancel](std::optional<QImage> image) {
            if (!self || cancel.isCancelled())
                return;
            std::optional<Slot> current = self->m_slots.object(slot);
            // Evicted or asked again for something else meanwhile.
            if (!current || !(current->request == request))
                return;
            current->done = true;
            current->image = image ? *image : QImage();
            self->m_slots.insert(slot, *current, 1);
            if (!self->m_answering)
                Q_EMIT self->loaded(slot);
        });
    m_answering = false;
    if (std::optional<Slot> now = m_slots.object(slot); now && now->done && !now->image.isNull()) {
        // Answered from memory inside the call: draw it in this frame.
        return pixmap(slot, request, side);
    }
    return {};
}

void CoverPixmaps::paint(QPainter &painter, const QRect &rect, const QString &slot, const CoverRequest &request,
    const CoverFrameStyle &style, const QPalette &palette)
{
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Drawn into the frame's rectangle, so the pixmap's own ratio does not matter.
    const QPixmap filled = pixmap(slot, request, qRound(std::min(rect.width(), rect.height()) * ratio));
    paintCoverFrame(painter, rect, filled, style, palette);
}

} // namespace sleevebox
