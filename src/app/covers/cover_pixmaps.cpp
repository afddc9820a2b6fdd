/*
 * Keeps one ready-cropped pixmap per slot, so a painted cell can draw at once while its cover
 * loads. paint works out the side in device pixels and asks pixmap, which returns what the slot
 * holds or calls load. load stores the slot first and then asks the shared cover cache; the
 * callback writes the finished pixmap back into the slot. An answer that comes after load has
 * returned is announced through loaded, so the owner can repaint.
 */
#include "app/covers/cover_pixmaps.h"

#include "app/widgets/cover_view.h"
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
    // A request that ended without an image counts as loaded too.
    return found && found->done && found->request == request;
}

QPixmap CoverPixmaps::pixmap(const QString &slot, const CoverRequest &request, int side)
{
    std::optional<Slot> found = m_slots.object(slot);
    // While a load runs, another side does not start a second one. Asked for 200 while 100 is
    // loading, the slot returns what it has; the first call after that load is done sees 100
    // against 200 and loads again.
    if (found && found->request == request) {
        // A request without an image is not asked again for another size.
        if (found->side == side || (found->done && !found->hasImage) || !found->done)
            return found->filled;
        Slot resized;
        resized.request = request;
        resized.side = side;
        resized.filled = found->filled; // drawn scaled until the new size arrives
        load(slot, std::move(resized));
    } else {
        if (found)
            found->cancel.cancel();
        Slot fresh;
        fresh.request = request;
        fresh.side = side;
        load(slot, std::move(fresh));
    }
    // Looked up again because load may already have filled the slot from memory.
    return m_slots.object(slot).value_or(Slot()).filled;
}

void CoverPixmaps::load(const QString &slot, Slot fresh)
{
    const Cancellation cancel = fresh.cancel;
    const CoverRequest request = fresh.request;
    const int side = fresh.side;
    // Stored before the cache is asked, since an answer inside the call looks the slot up and
    // would be dropped if it were missing.
    m_slots.insert(slot, std::move(fresh), 1);
    QPointer<CoverPixmaps> self(this);
    m_answering = true;
    m_cache.image(request.url, request.localData, request.allowNetwork, cancel,
        [self, slot, request, side, cancel](std::optional<QImage> image) {
            if (!self || cancel.isCancelled())
                return;
            std::optional<Slot> current = self->m_slots.object(slot);
            // Evicted or asked again for something else meanwhile.
            if (!current || !(current->request == request) || current->side != side)
                return;
            current->done = true;
            current->hasImage = image && !image->isNull();
            current->filled
                = current->hasImage ? QPixmap::fromImage(coverFilling(*image, QSize(side, side))) : QPixmap();
            // object() handed out a copy, so the changed slot has to be put back.
            self->m_slots.insert(slot, *current, 1);
            // An answer from memory inside our own call is drawn in this frame.
            if (!self->m_answering)
                Q_EMIT self->loaded(slot);
        });
    m_answering = false;
}

void CoverPixmaps::paint(QPainter &painter, const QRect &rect, const QString &slot, const CoverRequest &request,
    const CoverFrameStyle &style, const QPalette &palette)
{
    // A 60 by 80 cell at ratio 1.5 asks for a side of 90 pixels.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Drawn into the frame's rectangle, so the pixmap's own ratio does not matter.
    const QPixmap filled = pixmap(slot, request, qRound(std::min(rect.width(), rect.height()) * ratio));
    paintCoverFrame(painter, rect, filled, style, palette);
}

} // namespace sleevebox
