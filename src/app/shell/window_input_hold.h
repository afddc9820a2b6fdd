#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class QEvent;

namespace sleevebox {

// Keeps a window's parts from taking the user's input while a change is
// prepared, without disabling them: disabling and enabling again makes every
// control of the window repaint, which at a large library costs more than the
// change itself. Clicks, keys, the wheel, drops, context menus and the
// shortcuts of the held parts are refused; the window's other children (the
// save overlay's "Cancel", the menu bar) still take input. A click on a held
// control moves no focus either.
class WindowInputHold {
public:
    // `parts`: the children of `window` whose controls are held.
    WindowInputHold(QWidget &window, QList<QWidget *> parts);

    void setHolding(bool holding) { m_holding = holding; }
    bool isHolding() const { return m_holding; }
    // Whether `widget` is one of the held controls (only while holding).
    bool holds(const QWidget *widget) const;
    // The control of the window under a press the window system gives the
    // window (`watched` its native window), before it picks the receiver and
    // gives that the focus; none for every other event.
    QWidget *pressTarget(const QObject *watched, const QEvent *event) const;
    // Called with each event of the application before its receiver sees it:
    // true when the event is the user's input to a held control and refused.
    bool refuses(QObject *watched, QEvent *event) const;

private:
    QWidget &m_window;
    QList<QPointer<QWidget>> m_parts;
    bool m_holding = false;
};

} // namespace sleevebox
