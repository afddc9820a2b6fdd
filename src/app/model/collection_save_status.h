#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace sleevebox {

// The state of the latest library change, shown in the status bar.
struct CollectionSaveStatus {
    enum class Kind { saving, saved, failed, ready, cancelled };

    Kind kind = Kind::ready;
    QString text; // the action name while saving, the message when failed
    QDateTime savedAt; // when saved

    static CollectionSaveStatus saving(const QString &actionName) { return { Kind::saving, actionName, {} }; }
    static CollectionSaveStatus saved(const QDateTime &at) { return { Kind::saved, {}, at }; }
    static CollectionSaveStatus failed(const QString &message) { return { Kind::failed, message, {} }; }
    static CollectionSaveStatus ready() { return {}; }
    static CollectionSaveStatus cancelled() { return { Kind::cancelled, {}, {} }; }

    // The long explanation: tooltip and accessibility text of the status bar.
    QString detail(const QLocale &locale = QLocale()) const;

    friend bool operator==(const CollectionSaveStatus &, const CollectionSaveStatus &) = default;
};

} // namespace sleevebox
