#pragma once

#include "core/query/system_record.h"

#include <QDBusArgument>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace sleevebox {

class AppModel;

// What scripts and the desktop's search ask of the running app: find owned
// copies, log a listening, show Play Next or one copy. Every action works on
// the one app model, so its effect shows at once in the open windows and goes
// through the change pipeline. Main thread only.
class DesktopAutomation {
public:
    enum class Error { missingRecord, saveFailed };
    static QString description(Error error);

    // How many copies a search matches wants no more than these.
    static constexpr qsizetype suggestionCount = 50;

    explicit DesktopAutomation(AppModel &model);

    // The summaries matching `query` (artist, title, barcode), in collection order.
    QList<SystemRecord> findOwnedRecords(const QString &query) const;
    // The dialog of a search: "<n> owned copies found."
    static QString foundText(qsizetype count);
    // The summaries of these ids in the order asked; ids without a copy are left out.
    QList<SystemRecord> records(const QStringList &ids) const;
    // The first copies of the collection.
    QList<SystemRecord> suggestedRecords() const;

    using Logged = std::function<void(std::optional<Error>)>;
    // Logs one listening of the copy now; `done` always runs, maybe before returning.
    void logListening(const QString &id, Logged done);
    static QString loggedText(); // "Listening saved."

    // Asks the windows to show Play Next (the Listening workspace).
    void showPlayNext();
    // Asks the windows to show the copy; an id without a copy alerts "Record
    // unavailable" and asks nothing.
    bool showRecord(const QString &id);

private:
    AppModel &m_model;
};

// One copy as the bus carries it: (id, artist, title, detail).
struct AutomationRecord {
    QString id;
    QString artist;
    QString title;
    QString detail;
};
QDBusArgument &operator<<(QDBusArgument &argument, const AutomationRecord &record);
const QDBusArgument &operator>>(const QDBusArgument &argument, AutomationRecord &record);

// The automation on the session bus: "/app/zq8/Sleevebox/Automation" beside
// the handover object, interface "app.zq8.Sleevebox.Automation1". The session
// bus lets only the same user call it.
class AutomationBus : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.zq8.Sleevebox.Automation1")
public:
    static const QString missingRecordError; // "app.zq8.Sleevebox.Error.MissingRecord"
    static const QString saveFailedError; // "app.zq8.Sleevebox.Error.SaveFailed"

    explicit AutomationBus(AppModel &model, QObject *parent = nullptr);
    // Registers the object on `bus` at the handover's automation path.
    bool exportOn(QDBusConnection bus);

public Q_SLOTS:
    Q_SCRIPTABLE QList<sleevebox::AutomationRecord> FindOwnedRecords(const QString &query, QString &dialog);
    Q_SCRIPTABLE QList<sleevebox::AutomationRecord> Records(const QStringList &ids);
    Q_SCRIPTABLE QList<sleevebox::AutomationRecord> SuggestedRecords();
    Q_SCRIPTABLE QString LogListening(const QString &id);
    Q_SCRIPTABLE void ShowPlayNext();
    Q_SCRIPTABLE void ShowRecord(const QString &id);

private:
    DesktopAutomation m_automation;
};

} // namespace sleevebox

Q_DECLARE_METATYPE(sleevebox::AutomationRecord)
