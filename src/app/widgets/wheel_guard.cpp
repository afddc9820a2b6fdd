#include "app/widgets/wheel_guard.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace sleevebox {

namespace {

bool isValueField(const QObject *object)
{
    return qobject_cast<const QComboBox *>(object) || qobject_cast<const QAbstractSpinBox *>(object);
}

// The field a press landed in: the field itself or a part of it (a spin box's
// text, an editable menu's line).
QWidget *fieldAt(QObject *watched)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    for (int depth = 0; widget && depth < 2 && !widget->isWindow(); ++depth, widget = widget->parentWidget()) {
        if (isValueField(widget))
            return widget;
    }
    return nullptr;
}

} // namespace

bool WheelGuard::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (QWidget *field = fieldAt(watched))
            m_engaged = field;
        return false;
    case QEvent::Show: {
        // A menu's list or a date field's calendar opened from the keyboard.
        auto *popup = qobject_cast<QWidget *>(watched);
        if (popup && popup->isWindow() && isValueField(popup->parentWidget()))
            m_engaged = popup->parentWidget();
        return false;
    }
    case QEvent::FocusIn: {
        // The focus moving on to another control (not to the field's own list) ends it.
        auto *focused = qobject_cast<QWidget *>(watched);
        if (m_engaged && focused && focused != m_engaged && !m_engaged->isAncestorOf(focused)
            && focused->window()->parentWidget() != m_engaged)
            m_engaged = nullptr;
        return false;
    }
    case QEvent::Wheel:
    case QEvent::Polish:
        break;
    default:
        return false;
    }
    auto *field = qobject_cast<QWidget *>(watched);
    if (!field || !isValueField(field))
        return false;
    if (event->type() == QEvent::Polish) {
        // A wheel would otherwise focus the field first and then turn it.
        if (field->focusPolicy() == Qt::WheelFocus)
            field->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (field->hasFocus() && field == m_engaged)
        return false;
    for (QWidget *parent = field->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto *area = qobject_cast<QAbstractScrollArea *>(parent)) {
            QCoreApplication::sendEvent(area->verticalScrollBar(), event);
            return true;
        }
    }
    // Outside a scrolling panel the turn goes nowhere rather than into the value.
    return true;
}

} // namespace sleevebox
