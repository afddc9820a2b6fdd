#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <optional>

class QEvent;
class QMouseEvent;
class QWidget;

namespace sleevebox {

// The click that started a change: a press on another control takes the focus
// from a field, the field's edit starts a change, and the window stops taking
// input before the press arrives. The press (and its release, if it came
// meanwhile) is kept and lands once the window takes input again, so the click
// is not lost. Presses during a change that was already under way are not kept.
class HeldClick : public QObject {
    Q_OBJECT

public:
    // `window` is the window whose controls' clicks are held.
    explicit HeldClick(QWidget &window);

    // A change began: a press still on its way in this pass of the event loop
    // is the one that began it.
    void changeBegan();
    // Sees each event of the application before its receiver does; keeps a
    // press or release that a control the change disabled would drop.
    void watch(QObject *watched, QEvent *event);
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

    bool heldBy(QObject *watched) const;

    QWidget &m_window;
    bool m_beginning = false;
    std::optional<Press> m_press;
};

} // namespace sleevebox
