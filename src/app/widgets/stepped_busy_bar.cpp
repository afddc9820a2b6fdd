#include "app/widgets/stepped_busy_bar.h"

#include <QStyleOptionProgressBar>
#include <QStylePainter>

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

void SteppedBusyBar::paintEvent(QPaintEvent *event)
{
    if (!isBusy()) {
        m_timer.stop();
        return QProgressBar::paintEvent(event);
    }
    if (!m_timer.isActive())
        m_timer.start();
    QStylePainter painter(this);
    QStyleOptionProgressBar option;
    initStyleOption(&option);
    // Without its object the style starts no animation of its own.
    option.styleObject = nullptr;
    option.minimum = 0;
    option.maximum = 1;
    option.progress = 0;
    option.textVisible = false;
    painter.drawControl(QStyle::CE_ProgressBarGroove, option);
    const QRect contents = style()->subElementRect(QStyle::SE_ProgressBarContents, &option, this);
    const int width = std::max(1, contents.width() / 4);
    QStyleOptionProgressBar block = option;
    block.progress = 1;
    block.rect = QRect(contents.left() + (contents.width() - width) * position() / (positions - 1), contents.top(),
        width, contents.height());
    painter.drawControl(QStyle::CE_ProgressBarContents, block);
}

void SteppedBusyBar::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    QProgressBar::hideEvent(event);
}

} // namespace sleevebox
