#include "app/shell/window_input_hold.h"

#include <QAction>
#include <QEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QWindow>

namespace sleevebox {

namespace {

// What a user does to a control: pointer, keys, wheel, drops, menus, pens and touch.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
        return true;
    default:
        return false;
    }
}

bool isDrag(QEvent::Type type)
{
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

} // namespace

WindowInputHold::WindowInputHold(QWidget &window, QList<QWidget *> parts)
    : m_window(window)
{
    for (QWidget *part : parts)
        m_parts.append(part);
}

bool WindowInputHold::holds(const QWidget *widget) const
{
    if (!m_holding || !widget || widget->window() != &m_window)
        return false;
    for (const QPointer<QWidget> &part : m_parts) {
        if (part && (part == widget || part->isAncestorOf(widget)))
            return true;
    }
    return false;
}

QWidget *WindowInputHold::pressTarget(const QObject *watched, const QEvent *event) const
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
        return nullptr;
    if (!watched->isWindowType() || watched != m_window.windowHandle())
        return nullptr;
    // The native window and its top-level widget share one coordinate system.
    return m_window.childAt(static_cast<const QMouseEvent *>(event)->position().toPoint());
}

bool WindowInputHold::refuses(QObject *watched, QEvent *event) const
{
    if (!m_holding)
        return false;
    const QEvent::Type type = event->type();
    if (type == QEvent::Shortcut) {
        // A shortcut of a held control, or an action only held controls show.
        const QObject *owner = watched;
        if (const auto *shortcut = qobject_cast<const QShortcut *>(watched))
            owner = shortcut->parent();
        bool held = false;
        if (const auto *action = qobject_cast<const QAction *>(watched)) {
            const QList<QObject *> shownBy = action->associatedObjects();
            held = !shownBy.isEmpty() && std::all_of(shownBy.cbegin(), shownBy.cend(), [this](const QObject *object) {
                return object->isWidgetType() && holds(static_cast<const QWidget *>(object));
            });
        } else if (owner && owner->isWidgetType()) {
            held = holds(static_cast<const QWidget *>(owner));
        }
        if (held)
            event->accept();
        return held;
    }
    if (!isInput(type) || !event->spontaneous())
        return false;
    // Refused before the window gives the pressed control the focus.
    if (watched->isWindowType()) {
        if (!holds(pressTarget(watched, event)))
            return false;
        event->accept();
        return true;
    }
    if (!watched->isWidgetType() || !holds(static_cast<QWidget *>(watched)))
        return false;
    // Taken, so no parent gets it; a drag is refused so nothing is dropped.
    if (isDrag(type))
        event->ignore();
    else
        event->accept();
    return true;
}

} // namespace sleevebox
