#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace sleevebox {

// Scrolling a panel must never change a value: a wheel turned over a menu,
// number or date field scrolls the panel around it, unless the user clicked
// that field or opened its list or calendar (and has not left it since). A
// field that only took the focus by Tab is not asked for its value.
class WheelGuard : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The field the user clicked or opened last; only it takes the wheel.
    QPointer<QWidget> m_engaged;
};

} // namespace sleevebox
