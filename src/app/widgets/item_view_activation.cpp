/*
 * Keeps window activation and deactivation events from an item view's viewport when neither the
 * view nor the viewport changes its look with them. Other events and objects pass through.
 */
#include "app/widgets/item_view_activation.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>

namespace sleevebox {

namespace {

bool drawsAlike(const QWidget &widget)
{
    return !widget.testAttribute(Qt::WA_StyleSheet) && widget.palette().isEqual(QPalette::Active, QPalette::Inactive);
}

} // namespace

bool ItemViewActivation::eventFilter(QObject *watched, QEvent *event)
{
    if ((event->type() != QEvent::WindowActivate && event->type() != QEvent::WindowDeactivate)
        || !watched->isWidgetType())
        return false;
    auto *viewport = static_cast<QWidget *>(watched);
    const auto *view = qobject_cast<const QAbstractItemView *>(viewport->parentWidget());
    if (!view || view->viewport() != viewport || !drawsAlike(*view) || !drawsAlike(*viewport))
        return false;
    // A copy of the list, since a child's handler may add or remove children during the loop.
    const QObjectList children = viewport->children();
    for (QObject *child : children) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget->isVisible() && !widget->isWindow())
            QCoreApplication::sendEvent(widget, event);
    }
    // This stops the viewport's own handling, which would otherwise have told the children.
    return true;
}

} // namespace sleevebox
