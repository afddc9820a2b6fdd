#pragma once

#include <QString>
#include <QUuid>

#include <optional>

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

// The id of the alert shown now, taken before an action starts.
inline std::optional<QUuid> alertIDOf(const std::optional<AlertMessage> &alert)
{
    return alert ? std::optional<QUuid>(alert->id) : std::nullopt;
}

// The message of an alert raised since `before` was taken: only that one explains
// an action's failure; an older alert belongs to someone else.
inline std::optional<QString> alertMessageSince(
    const std::optional<AlertMessage> &alert, const std::optional<QUuid> &before)
{
    return alert && alert->id != before ? std::optional<QString>(alert->message) : std::nullopt;
}

} // namespace sleevebox
