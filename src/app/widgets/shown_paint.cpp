#include "app/widgets/shown_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace sleevebox {

void paintShownOnce(QWidget *shown)
{
    if (!shown || !shown->isVisible())
        return;
    // Turning updates back on (as a stack does when it changes pages) asks
    // each widget for a paint of its own, and Qt paints a control that fills
    // its own background apart from the rest, so its contents were painted
    // twice. A widget that is not opaque repaints its whole area for a scroll
    // of it, which takes every widget in it into one paint.
    if (shown->autoFillBackground() || shown->testAttribute(Qt::WA_OpaquePaintEvent))
        shown->update();
    else
        shown->scroll(0, 1, shown->rect());
    QCoreApplication::removePostedEvents(shown, QEvent::UpdateLater);
    for (QWidget *child : shown->findChildren<QWidget *>()) {
        // A window of its own is not painted with it.
        if (child->window() == shown->window())
            QCoreApplication::removePostedEvents(child, QEvent::UpdateLater);
    }
}

} // namespace sleevebox
