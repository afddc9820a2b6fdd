#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>
#include <optional>

class QEvent;
class QMouseEvent;
class QWidget;

namespace sleevebox {

// The click that started a change: a press on another control takes the focus
// from a field, the field's edit starts a change, and the window stops taking
// input before the press arrives (or, with a key that started it, before the
// window hands on a press the same pass brought). The press (and its release, if it came
// meanwhile) is kept and lands once the window takes input again, so the click
// is not lost. Presses during a change that was already under way are not kept.
class HeldClick : public QObject {
    Q_OBJECT

public:
    // `window` is the window whose controls' clicks are held; `holds` tells
    // whether one of its controls takes no input now.
    HeldClick(QWidget &window, std::function<bool(const QWidget *)> holds);

    // A change began: a press still on its way in this pass of the event loop
    // is the one that began it.
    void changeBegan();
    // Sees each event of the application before its receiver does; keeps a
    // press or release that a held control would drop. `pressTarget` is the
    // control under a press the window system gives the window itself.
    void watch(QObject *watched, QEvent *event, QWidget *pressTarget);
    // The window takes input again: the kept press and release land.
    void changeEnded();

private:
    struct Press {
        QPointer<QWidget> target;
        QPointF position;
        QPointF globalPosition;
        Qt::MouseButton button = Qt::NoButton;
        Qt::MouseButtons buttons;
        Qt::KeyboardModifiers modifiers;
        std::optional<QPointF> releaseGlobalPosition;
    };

    void keepPress(QWidget *target, QPointF position, const QMouseEvent &mouse);

    QWidget &m_window;
    std::function<bool(const QWidget *)> m_holds;
    bool m_beginning = false;
    std::optional<Press> m_press;
};

} // namespace sleevebox
