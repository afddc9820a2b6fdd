/*
 * Draws the busy state from ready-made pictures, one for each place of the block, and leaves a
 * counted range to the base class. Painting starts the timer, each tick moves the step and asks
 * for a paint, and the timer stops when the bar is hidden or its range counts.
 */
#include "app/widgets/stepped_busy_bar.h"

#include <QStyleOptionProgressBar>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace sleevebox {

SteppedBusyBar::SteppedBusyBar(QWidget *parent)
    : QProgressBar(parent)
{
    m_timer.setInterval(stepMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &SteppedBusyBar::step);
}

int SteppedBusyBar::position() const
{
    // There and back: 0 1 2 3 4 5 4 3 2 1 0 ...
    const int cycle = 2 * (positions - 1);
    // With 6 positions the cycle is 10: step 7 is past the last position, so the block stands at
    // 10 - 7 = 3.
    const int at = m_step % cycle;
    return at < positions ? at : cycle - at;
}

void SteppedBusyBar::step()
{
    // Stops by itself once the range counts again or the bar is hidden.
    if (!isBusy() || !isVisible()) {
        m_timer.stop();
        return;
    }
    m_step = (m_step + 1) % (2 * (positions - 1));
    update();
}

void SteppedBusyBar::setValueInNextPaint(int value)
{
    // A caller that has turned updates off keeps them off: going on would turn them back on too
    // early.
    if (value == this->value() || !updatesEnabled())
        return setValue(value);
    // With updates off the bar's own repaint does nothing; turned on again,
    // they ask for the paint.
    setUpdatesEnabled(false);
    setValue(value);
    setUpdatesEnabled(true);
}

void SteppedBusyBar::paintEvent(QPaintEvent *event)
{
    if (!isBusy()) {
        m_timer.stop();
        return QProgressBar::paintEvent(event);
    }
    if (!m_timer.isActive())
        m_timer.start();
    QPainter painter(this);
    painter.drawPixmap(0, 0, frame(position()));
}

const QPixmap &SteppedBusyBar::frame(int at)
{
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    const qreal ratio = devicePixelRatio();
    const QString key = QString::number(width()) + u'x' + QString::number(height()) + u'@' + QString::number(ratio)
        + u'/' + QString::number(palette().cacheKey()) + u'/' + QString::number(int(option.state))
        + u'/' + QString::number(quintptr(style()));
    if (key != m_framesKey) {
        m_framesKey = key;
        // A changed key drops the old pictures; the new ones start null and are drawn when first
        // needed.
        m_frames = QList<QPixmap>(positions);
    }
    QPixmap &made = m_frames[at];
    if (!made.isNull())
        return made;
    // Device pixels: 200 by 20 at a ratio of 2 makes 400 by 40.
    made = QPixmap(size() * ratio);
    made.setDevicePixelRatio(ratio);
    made.fill(Qt::transparent);
    QPainter painter(&made);
    // Without its object the style starts no animation of its own.
    option.styleObject = nullptr;
    option.rect = rect();
    option.minimum = 0;
    // A range of 0 to 0 would mean busy to the style, so the groove is drawn as an empty counted
    // bar.
    option.maximum = 1;
    option.progress = 0;
    option.textVisible = false;
    style()->drawControl(QStyle::CE_ProgressBarGroove, &option, &painter, this);
    const QRect contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    const int blockWidth = std::max(1, contents.width() / 4);
    QStyleOptionProgressBar block = option;
    block.progress = 1;
    // Multiplied before dividing, to round once. Contents 200 wide give a block of 50 at offsets
    // 0, 30, 60, 90, 120 and 150, the last ending at the right edge.
    block.rect = QRect(contents.left() + (contents.width() - blockWidth) * at / (positions - 1), contents.top(),
        blockWidth, contents.height());
    style()->drawControl(QStyle::CE_ProgressBarContents, &block, &painter, this);
    return made;
}

void SteppedBusyBar::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QProgressBar::hideEvent(event);
}

} // namespace sleevebox
