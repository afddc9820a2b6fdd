#include "app/shell/held_click.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace sleevebox {

using namespace Qt::StringLiterals;

HeldClick::HeldClick(QWidget &window, std::function<bool(const QWidget *)> holds)
    : QObject(&window)
    , m_window(window)
    , m_holds(std::move(holds))
{
    setObjectName(u"held-click"_s);
}

void HeldClick::changeBegan()
{
    if (m_beginning)
        return;
    m_beginning = true;
    // The pass of the event loop that began the change ends before this runs.
    QMetaObject::invokeMethod(
        this, [this] { m_beginning = false; }, Qt::QueuedConnection);
}

void HeldClick::keepPress(QWidget *target, QPointF position, const QMouseEvent &mouse)
{
    if (!m_beginning || m_press)
        return;
    m_press = Press { target, position, mouse.globalPosition(), mouse.button(), mouse.buttons(), mouse.modifiers(),
        std::nullopt };
}

void HeldClick::watch(QObject *watched, QEvent *event, QWidget *pressTarget)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return;
    // Only what the user did: the presses this replays are not spontaneous.
    if (!event->spontaneous())
        return;
    const auto *mouse = static_cast<const QMouseEvent *>(event);
    // A press the window refuses before a control sees it.
    if (pressTarget) {
        if (type == QEvent::MouseButtonPress && m_holds(pressTarget))
            keepPress(pressTarget, pressTarget->mapFrom(&m_window, mouse->position()), *mouse);
        return;
    }
    if (!watched->isWidgetType() || !m_holds(static_cast<QWidget *>(watched)))
        return;
    if (type == QEvent::MouseButtonPress) {
        // The receiver sees it first; its parents get copies as it travels up.
        keepPress(static_cast<QWidget *>(watched), mouse->position(), *mouse);
    } else if (m_press && !m_press->releaseGlobalPosition && mouse->button() == m_press->button) {
        m_press->releaseGlobalPosition = mouse->globalPosition();
    }
}

void HeldClick::changeEnded()
{
    std::optional<Press> press = std::exchange(m_press, std::nullopt);
    if (!press)
        return;
    QWidget *target = press->target;
    // A control the change hid, disabled or took away hears nothing.
    if (!target || !target->isVisible() || !target->isEnabled() || target->window() != &m_window)
        return;
    QMouseEvent down(QEvent::MouseButtonPress, press->position, press->position, press->globalPosition, press->button,
        press->buttons, press->modifiers);
    QCoreApplication::sendEvent(target, &down);
    // The press may have closed or deleted its control.
    target = press->target;
    if (!press->releaseGlobalPosition || !target)
        return;
    const QPointF at = target->mapFromGlobal(*press->releaseGlobalPosition);
    QMouseEvent up(QEvent::MouseButtonRelease, at, at, *press->releaseGlobalPosition, press->button,
        press->buttons & ~press->button, press->modifiers);
    QCoreApplication::sendEvent(target, &up);
}

} // namespace sleevebox
