#include "app/widgets/scroll_bar_paint_cache.h"

#include "app/widgets/line_edit_frame_style.h"

#include <QApplication>
#include <QDataStream>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>

#include <algorithm>
#include <functional>

namespace sleevebox {

namespace {

// Fusion draws each sub-control of a bar only when the option asks for it, so
// the groove and the rest drawn apart are the bar drawn whole.
bool drawsGrooveApart(const QStyle *style)
{
    return isFusionStyle(style);
}

// The raster engine hands a fill of more than 95 device lines to its worker
// threads; waking them costs the main thread far more than the few pixels of
// a bar. Drawn a strip of fewer lines at a time, each onto a piece of its own
// (moved, never clipped, so every pixel comes out as one whole drawing makes
// it), each fill stays on this thread. A fractional scale would put the
// pieces' edges inside pixels: drawn whole. Strips outside `within` (when
// given) are left as they are: the drawing touches none of their pixels.
void drawInStrips(QPixmap &onto, const std::function<void(QPainter &)> &draw, const QRegion &within = QRegion())
{
    const qreal ratio = onto.devicePixelRatio();
    const int scale = qRound(ratio);
    if (scale < 1 || !qFuzzyCompare(ratio, qreal(scale)) || onto.height() < 96) {
        QPainter painter(&onto);
        draw(painter);
        return;
    }
    const int strip = std::max(1, 64 / scale);
    const int height = onto.height() / scale;
    QPainter target(&onto);
    target.setCompositionMode(QPainter::CompositionMode_Source);
    for (int top = 0; top < height; top += strip) {
        const int rows = std::min(strip, height - top);
        if (!within.isEmpty() && !within.intersects(QRect(0, top, onto.width() / scale, rows)))
            continue;
        QPixmap piece = onto.copy(QRect(0, top * scale, onto.width(), rows * scale));
        piece.setDevicePixelRatio(ratio);
        {
            QPainter painter(&piece);
            painter.translate(0, -top);
            draw(painter);
        }
        target.drawPixmap(QPoint(0, top), piece);
    }
}

} // namespace

ScrollBarPaintCache::ScrollBarPaintCache(QScrollBar *bar)
    : QObject(bar)
    , m_bar(bar)
{
    bar->installEventFilter(this);
}

void ScrollBarPaintCache::install(QScrollBar *bar)
{
    new ScrollBarPaintCache(bar);
}

void ScrollBarPaintCache::initOption(QStyleOptionSlider &option) const
{
    // As QScrollBar::paintEvent makes it with no sub-control hovered or pressed.
    option.initFrom(m_bar);
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_None;
    option.orientation = m_bar->orientation();
    option.minimum = m_bar->minimum();
    option.maximum = m_bar->maximum();
    option.sliderPosition = m_bar->sliderPosition();
    option.sliderValue = m_bar->value();
    option.singleStep = m_bar->singleStep();
    option.pageStep = m_bar->pageStep();
    option.upsideDown = m_bar->invertedAppearance();
    if (option.orientation == Qt::Horizontal)
        option.state |= QStyle::State_Horizontal;
    // An inactive window's bar is kept for its first paint once active.
    option.state = activeAlike(option);
}

bool ScrollBarPaintCache::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_bar || event->type() != QEvent::Paint)
        return false;
    // Hover, press and fading looks come from the bar's own state: it paints them.
    QStyle *style = m_bar->style();
    if (m_bar->underMouse() || m_bar->isSliderDown() || QApplication::mouseButtons() != Qt::NoButton
        || QWidget::mouseGrabber() == m_bar || style->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, m_bar)) {
        m_paints.clear();
        return false;
    }
    QStyleOptionSlider option;
    initOption(option);
    const qreal ratio = m_bar->devicePixelRatioF();
    // The groove depends on none of the range, position or steps.
    QByteArray grooveKey;
    {
        QDataStream out(&grooveKey, QIODevice::WriteOnly);
        out << option.rect << ratio << quint32(option.state) << int(option.direction) << option.palette.cacheKey()
            << int(option.orientation) << quintptr(style);
    }
    // A list's length, then its place in it.
    QByteArray listKey = grooveKey;
    {
        QDataStream out(&listKey, QIODevice::WriteOnly | QIODevice::Append);
        out << option.minimum << option.maximum << option.singleStep << option.pageStep << option.upsideDown;
    }
    QByteArray key = listKey;
    {
        QDataStream out(&key, QIODevice::WriteOnly | QIODevice::Append);
        out << option.sliderPosition << option.sliderValue;
    }
    const auto kept = std::find_if(
        m_paints.cbegin(), m_paints.cend(), [&](const Paint &paint) { return paint.key == key; });
    if (kept != m_paints.cend()) {
        if (kept != m_paints.cend() - 1)
            m_paints.append(m_paints.takeAt(kept - m_paints.cbegin()));
    } else {
        // The style draws the groove first and the rest over it, each on its
        // own: the same strokes onto the same pixels as one whole paint.
        QPixmap paint;
        if (drawsGrooveApart(style)) {
            if (grooveKey != m_grooveKey) {
                m_groove = QPixmap(option.rect.size() * ratio);
                m_groove.setDevicePixelRatio(ratio);
                m_groove.fill(Qt::transparent);
                QStyleOptionSlider grooveOnly = option;
                grooveOnly.subControls = QStyle::SC_ScrollBarGroove;
                drawInStrips(m_groove, [&](QPainter &onto) {
                    style->drawComplexControl(QStyle::CC_ScrollBar, &grooveOnly, &onto, m_bar);
                });
                m_grooveKey = grooveKey;
            }
            paint = m_groove.copy();
            option.subControls &= ~QStyle::SC_ScrollBarGroove;
        } else {
            paint = QPixmap(option.rect.size() * ratio);
            paint.fill(Qt::transparent);
        }
        paint.setDevicePixelRatio(ratio);
        // Over the groove, the style draws only the slider and the buttons
        // (with a margin for their edges): a long bar's other strips are
        // not drawn again for nothing.
        QRegion drawn;
        if (drawsGrooveApart(style)) {
            for (const QStyle::SubControl part : { QStyle::SC_ScrollBarSlider, QStyle::SC_ScrollBarSubLine,
                     QStyle::SC_ScrollBarAddLine, QStyle::SC_ScrollBarFirst, QStyle::SC_ScrollBarLast }) {
                const QRect area = style->subControlRect(QStyle::CC_ScrollBar, &option, part, m_bar);
                if (!area.isEmpty())
                    drawn += area.adjusted(-4, -4, 4, 4);
            }
        }
        drawInStrips(
            paint, [&](QPainter &onto) { style->drawComplexControl(QStyle::CC_ScrollBar, &option, &onto, m_bar); },
            drawn);
        // The lists shown lately, each at its last place (a list scrolled
        // through keeps one paint): a few dozen kilobytes apiece.
        m_paints.removeIf([&](const Paint &kept) { return kept.listKey == listKey; });
        constexpr qsizetype keptPaints = 12;
        if (m_paints.size() >= keptPaints)
            m_paints.removeFirst();
        m_paints.append({ listKey, key, paint });
    }
    QPainter painter(m_bar);
    painter.setClipRegion(static_cast<QPaintEvent *>(event)->region());
    painter.drawPixmap(0, 0, m_paints.constLast().pixels);
    return true;
}

} // namespace sleevebox
