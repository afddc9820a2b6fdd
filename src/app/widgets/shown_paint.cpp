#include "app/widgets/shown_paint.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace sleevebox {

namespace {

// Swallows the later repaints Qt asked of `shown` and the widgets in it (a
// window of its own is not painted with it) while they are delivered.
class ShownRepaints : public QObject {
public:
    explicit ShownRepaints(QWidget *shown)
        : m_shown(shown)
    { }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::UpdateLater || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        return widget == m_shown || m_shown->isAncestorOf(widget);
    }

private:
    QWidget *m_shown;
};

} // namespace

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
    // The later repaints are delivered now, in one pass over the posted
    // events, and those of the shown widgets dropped: removing them widget by
    // widget went over every posted event once for each widget. The others
    // ask for their paint now, before the same paint as they would have.
    ShownRepaints drop(shown);
    qApp->installEventFilter(&drop);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
    qApp->removeEventFilter(&drop);
}

} // namespace sleevebox
