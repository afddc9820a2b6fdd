/*
 * Paints a group box through KeptPaints, falling back to the plain paint for states that Look does
 * not describe.
 */
#include "app/widgets/kept_group_box.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

namespace sleevebox {

void KeptGroupBox::paintEvent(QPaintEvent *event)
{
    // Check marks and focus are not in Look, so a kept paint could show an outdated one.
    if (isCheckable() || hasFocus() || testAttribute(Qt::WA_StyleSheet)) {
        QGroupBox::paintEvent(event);
        return;
    }
    const QPalette &colours = palette();
    const Look look { title(), size(), devicePixelRatioF(), font(), colours.cacheKey(),
        int(colours.currentColorGroup()), int(alignment()), int(layoutDirection()), isFlat(), isEnabled(), style() };
    QPainter painter(this);
    m_kept.paint(&painter, look, [&] {
        // The box paints with a painter of its own.
        painter.end();
        QGroupBox::paintEvent(event);
    });
}

} // namespace sleevebox
