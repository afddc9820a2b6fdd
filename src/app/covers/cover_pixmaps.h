#pragma once

#include "app/covers/cover_request.h"
#include "app/widgets/cover_view.h"
#include "core/covers/cost_cache.h"
#include "core/remote/cancellation.h"

#include <QObject>
#include <QPixmap>
#include <QString>

namespace sleevebox {

class CoverArtCache;

// Covers for lists and grids that paint their cells instead of holding a
// cover view per cell. Each cell names a slot (a copy's id, a candidate's id);
// asking for a slot's cover answers at once from what is ready and otherwise
// starts one load through the shared cache, announcing the slot when its
// cover is ready, so only cells in view ever load.
class CoverPixmaps : public QObject {
    Q_OBJECT

public:
    explicit CoverPixmaps(CoverArtCache &cache, qsizetype slots = 400, QObject *parent = nullptr);
    ~CoverPixmaps() override;

    // The slot's cover filling a square of `side` device pixels, cropped
    // evenly; null while it loads and when the request has no image. A request
    // that differs from the slot's last one starts again; a new side loads the
    // cover again (from the cache's memory, as a rule) and shows the old
    // pixmap meanwhile.
    QPixmap pixmap(const QString &slot, const CoverRequest &request, int side);
    // Paints the slot's cover into `rect` of a painted cell (the placeholder
    // while it loads), at the painter's device pixel ratio.
    void paint(QPainter &painter, const QRect &rect, const QString &slot, const CoverRequest &request,
        const CoverFrameStyle &style, const QPalette &palette);
    // Whether the slot's current request has finished loading.
    bool isLoaded(const QString &slot, const CoverRequest &request);

Q_SIGNALS:
    void loaded(const QString &slot);

private:
    // Only the pixmap of one side is kept per slot, never the decoded cover,
    // so many slots cost little; the cache keeps the decoded covers.
    struct Slot {
        CoverRequest request;
        Cancellation cancel;
        int side = 0; // the side `filled` is made for, or being loaded for
        bool done = false;
        bool hasImage = false;
        QPixmap filled;
    };

    void load(const QString &slot, Slot fresh);

    CoverArtCache &m_cache;
    CostCache<QString, Slot> m_slots;
    // Set while the cache may answer inside our own call (from memory); such
    // an answer is drawn at once and needs no announcement.
    bool m_answering = false;
};

} // namespace sleevebox
