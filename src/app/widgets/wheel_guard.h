#pragma once

#include <QObject>

namespace sleevebox {

// Scrolling a panel must never change a value: a wheel turned over a menu or
// number field that the user has not focused scrolls the panel around it.
class WheelGuard : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace sleevebox
