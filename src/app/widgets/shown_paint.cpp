#include "app/widgets/shown_paint.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

namespace sleevebox {

void paintShownOnce(QWidget *shown)
{
    if (!shown || !shown->isVisible())
        return;
    shown->update();
    QCoreApplication::removePostedEvents(shown, QEvent::UpdateLater);
    for (QWidget *child : shown->findChildren<QWidget *>())
        QCoreApplication::removePostedEvents(child, QEvent::UpdateLater);
}

} // namespace sleevebox
