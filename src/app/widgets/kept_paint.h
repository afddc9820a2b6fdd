#pragma once

#include <QBrush>
#include <QFont>
#include <QHash>
#include <QHashFunctions>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPen>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <memory>
#include <optional>
#include <utility>


namespace sleevebox {

// Where and how a painter draws now, when what it draws there can be kept
// and copied back bit for bit: onto an image of 32-bit format at whole device
// pixels, with none of its own opacity or blending and no clip of its own but
// a rectangle, into one area the system clip bounds. The raster engine draws each pixel from
// what the painter is told and from that pixel only, so the same drawing with
// the same settings over the same pixels of that area makes the same pixels.
class PaintSpot {
public:
    static std::optional<PaintSpot> of(QPainter *painter);
    // The spot of a drawing its caller clips to `clip` (the painter's
    // coordinates) only as it draws: the painter has no clip of its own, so a
    // drawing copied back changes none of its state.
    static std::optional<PaintSpot> within(QPainter *painter, const QRect &clip);

    // The pixels of the area as they are now, into `bytes()` at `into`, row after row.
    void pixelsInto(uchar *into) const;
    bool holds(const uchar *pixels) const;
    // The one value of every pixel of the area, if they are all alike.
    std::optional<quint32> onePixel() const;
    bool holdsOnly(quint32 pixel) const;
    // Puts `pixels` (as `pixelsInto` wrote them) back over the area, within the clip.
    void copy(const uchar *pixels) const;
    // The clip is the whole area: what is drawn there is all fresh.
    bool whole() const { return m_whole; }
    qsizetype bytes() const { return qsizetype(m_area.width()) * m_area.height() * 4; }

    bool operator==(const PaintSpot &other) const;
    friend size_t qHash(const PaintSpot &spot, size_t seed) noexcept;

private:
    static std::optional<PaintSpot> at(QPainter *painter, const QRect *own);

    const QImage *m_target = nullptr;
    QRect m_area;
    // The clip when it is more than the area.
    QRegion m_clip;
    bool m_whole = false;
    QPoint m_offset;
    int m_format = 0;
    int m_dpiX = 0;
    int m_dpiY = 0;
    QFont m_font;
    QPen m_pen;
    QBrush m_brush;
    QBrush m_background;
    QPoint m_brushOrigin;
    int m_backgroundMode = 0;
    int m_hints = 0;
    int m_direction = 0;
};

// Drawings of one kind kept with the pixels they were drawn over and the
// pixels they made: drawn again with the same look and painter settings over
// the same pixels, the made ones are copied back instead. `Look` is all the
// drawing reads besides the painter (equality and qHash).
template <typename Look>
class KeptPaints {
public:
    // At most `count` drawings of `budgetBytes` in all, over areas of at
    // most `largestBytes`: copying a larger one costs more than drawing.
    KeptPaints(qsizetype budgetBytes, qsizetype count, qsizetype largestBytes)
        : m_budget(budgetBytes)
        , m_count(count)
        , m_largest(largestBytes)
    { }

    template <typename Draw>
    void paint(QPainter *painter, const Look &look, Draw &&draw)
    {
        keep(m_drawing ? std::nullopt : PaintSpot::of(painter), look, draw);
    }

    // As `paint` for a drawing clipped to `clip`: the painter is clipped
    // there only when it draws, a copy back leaves its state as it is.
    template <typename Draw>
    void paintClipped(QPainter *painter, const QRect &clip, const Look &look, Draw &&draw)
    {
        const auto clipped = [&] {
            painter->save();
            painter->setClipRect(clip);
            draw();
            painter->restore();
        };
        if (painter->hasClipping()) {
            painter->save();
            painter->setClipRect(clip);
            paint(painter, look, draw);
            painter->restore();
            return;
        }
        keep(m_drawing ? std::nullopt : PaintSpot::within(painter, clip), look, clipped);
    }

private:
    template <typename Draw>
    void keep(const std::optional<PaintSpot> &spot, const Look &look, Draw &&draw)
    {
        if (!spot || spot->bytes() > m_largest || spot->bytes() * 2 > m_budget) {
            draw();
            return;
        }
        using ::qHash;
        const size_t hash = qHash(look, qHash(*spot, 0));
        // Only the kept drawings of the same hash are looked at, newest first.
        for (qint64 serial = m_newest.value(hash, -1); serial >= m_firstSerial;) {
            const Kept &kept = m_kept.at(qsizetype(serial - m_firstSerial));
            if (kept.spot == *spot && kept.look == look
                && (kept.plainGround ? spot->holdsOnly(kept.ground) : spot->holds(m_pool.get() + kept.offset))) {
                spot->copy(m_pool.get() + kept.offset + (kept.plainGround ? 0 : spot->bytes()));
                return;
            }
            serial = kept.sameHashBefore;
        }
        // Only a drawing of the whole area is kept: a part drawn anew is not
        // copied for nothing.
        if (!spot->whole()) {
            draw();
            return;
        }
        // A ground of one colour (a row's, a panel's) is kept as that colour:
        // half the bytes written, and the pool's fresh pages with them.
        const std::optional<quint32> ground = spot->onePixel();
        const qsizetype room = ground ? spot->bytes() : spot->bytes() * 2;
        const qsizetype offset = placeFor(room);
        if (!ground)
            spot->pixelsInto(m_pool.get() + offset);
        // A drawing that paints through these again draws that anew: the
        // room taken for this one is not yet in the list.
        m_drawing = true;
        draw();
        m_drawing = false;
        spot->pixelsInto(m_pool.get() + offset + room - spot->bytes());
        const qint64 serial = m_firstSerial + m_kept.size();
        m_kept.append({ *spot, look, offset, room, ground.has_value(), ground.value_or(0), hash,
            m_newest.value(hash, -1) });
        m_newest.insert(hash, serial);
    }

    struct Kept {
        PaintSpot spot;
        Look look;
        // Where the pixels under the drawing lie in the pool, those it made
        // right after; of a ground of one colour, only those it made.
        qsizetype offset = 0;
        qsizetype room = 0;
        bool plainGround = false;
        quint32 ground = 0;
        size_t hash = 0;
        // The serial of the kept drawing of the same hash before this one, or -1.
        qint64 sameHashBefore = -1;
    };

    // Room for `bytes` in the pool, the oldest drawings let go of first:
    // kept one after another around one buffer made once, so keeping a
    // drawing allocates nothing and touches memory already in use.
    qsizetype placeFor(qsizetype bytes)
    {
        // One drawing kept: its room only, made again when a larger one
        // comes (a label's paint keeps its own pixels, not the budget's).
        if (m_count == 1) {
            m_firstSerial += m_kept.size();
            m_kept.clear();
            m_newest.clear();
            if (m_poolBytes < bytes) {
                m_pool.reset();
                m_pool.reset(new uchar[size_t(bytes)]);
                m_poolBytes = bytes;
            }
            m_next = bytes;
            return 0;
        }
        if (!m_pool) {
            m_pool.reset(new uchar[size_t(m_budget)]);
            m_poolBytes = m_budget;
        }
        if (m_kept.size() >= m_count)
            dropOldest();
        if (m_kept.isEmpty())
            m_next = 0;
        const qsizetype at = m_next + bytes <= m_budget ? m_next : 0;
        // The list runs in the pool's order from the oldest: the last round's
        // drawings from `m_next` up, then this round's from 0. Going round
        // again, the last round's go first; then the oldest that lie in the
        // room taken, which are always at the front.
        if (at == 0) {
            while (!m_kept.isEmpty() && m_kept.constFirst().offset >= m_next)
                dropOldest();
        }
        while (!m_kept.isEmpty() && m_kept.constFirst().offset < at + bytes
            && at < m_kept.constFirst().offset + m_kept.constFirst().room)
            dropOldest();
        m_next = at + bytes;
        return at;
    }

    void dropOldest()
    {
        // The oldest is the last of its hash's chain: its hash leads to it only when it is alone.
        const auto newest = m_newest.constFind(m_kept.constFirst().hash);
        if (newest != m_newest.cend() && *newest == m_firstSerial)
            m_newest.erase(newest);
        m_kept.removeFirst();
        ++m_firstSerial;
    }

    QList<Kept> m_kept;
    // Each kept drawing has the serial `m_firstSerial` + its place in `m_kept`;
    // per hash, the newest kept drawing's serial.
    QHash<size_t, qint64> m_newest;
    qint64 m_firstSerial = 0;
    std::unique_ptr<uchar[]> m_pool;
    qsizetype m_poolBytes = 0;
    qsizetype m_budget;
    qsizetype m_count;
    qsizetype m_largest;
    qsizetype m_next = 0;
    bool m_drawing = false;
};

} // namespace sleevebox
