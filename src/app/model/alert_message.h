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

// What a library change's completion learns: whether it was committed and, when
// not, the alert this change itself posted. The app's alert is one slot that any
// change may overwrite; a window shows and clears only its own change's failure.
struct ChangeOutcome {
    bool saved = false;
    std::optional<AlertMessage> failure; // none when saved (or refused without a word)

    ChangeOutcome(bool saved = false, std::optional<AlertMessage> failure = std::nullopt) // NOLINT: from bool
        : saved(saved), failure(std::move(failure))
    {
    }
    static ChangeOutcome failed(const AlertMessage &alert) { return ChangeOutcome(false, alert); }
    operator bool() const { return saved; } // NOLINT: completions written as (bool) keep working
    // The failure's message, or `fallback` when the change failed without one.
    QString failureMessage(const QString &fallback) const { return failure ? failure->message : fallback; }
    std::optional<QString> failureText() const
    {
        return failure ? std::optional<QString>(failure->message) : std::nullopt;
    }
};

} // namespace sleevebox
