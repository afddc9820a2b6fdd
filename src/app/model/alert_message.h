#pragma once

#include <QString>
#include <QUuid>

namespace sleevebox {

// The one alert shape of the main window; every new alert has a new id.
struct AlertMessage {
    QUuid id = QUuid::createUuid();
    QString title;
    QString message;

    static AlertMessage make(const QString &title, const QString &message)
    {
        return AlertMessage{QUuid::createUuid(), title, message};
    }
    friend bool operator==(const AlertMessage &, const AlertMessage &) = default;
};

} // namespace sleevebox
