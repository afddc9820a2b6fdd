#pragma once

#include "core/base/result.h"
#include "core/model/record_item.h"
#include "core/query/system_record.h"

#include <QDBusArgument>
#include <QDBusContext>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QThreadPool;

namespace sleevebox {

class AppModel;

// The copies as automation looks them up, made from one version of the record
// list: ids through a table, searches through each copy's folded text (folded
// once, when first searched, and kept for copies that did not change). Not
// thread-safe: one thread at a time.
class AutomationCopies {
public:
    // Follows `records`; a list sharing its data with the one followed costs nothing.
    void follow(const QList<RecordItem> &records);
    const QList<RecordItem> &records() const { return m_records; }
    // The copy with this id, or null.
    const RecordItem *find(const QUuid &id) const;
    // The summaries of these ids in the order asked; texts that name no copy are left out.
    QList<SystemRecord> summaries(const QStringList &ids) const;
    // The summaries every piece occurs in (SystemRecord::matchesPieces), in collection order.
    QList<SystemRecord> matching(const QStringList &pieces);

private:
    QList<RecordItem> m_records;
    QHash<QUuid, qsizetype> m_positions;
    // The folded search text of each copy; empty until the first search of this list.
    QStringList m_keys;
    QList<RecordItem> m_keyed; // the list m_keys were made from
};

// What scripts and the desktop's search ask of the running app: find owned
// copies, log a listening, show Play Next or one copy. Every action works on
// the one app model, so its effect shows at once in the open windows and goes
// through the change pipeline. Searches and id lists run on a worker of their
// own over the record list as it stood at the call, so no call holds the
// window; their arguments are bounded. Main thread only.
class DesktopAutomation {
public:
    enum class Error { missingRecord, saveFailed, tooManyIds, queryTooLong };
    static QString description(Error error);

    // How many copies a search matches wants no more than these.
    static constexpr qsizetype suggestionCount = 50;
    // The most ids one call resolves.
    static constexpr qsizetype maximumIds = 10000;

    explicit DesktopAutomation(AppModel &model);
    ~DesktopAutomation();

    template <typename T> using Answer = Result<T, Error>;

    // The summaries matching `query` (artist, title, barcode), in collection
    // order; queryTooLong over SystemRecord's query bounds.
    QFuture<Answer<QList<SystemRecord>>> findOwnedRecords(const QString &query);
    // The dialog of a search: "<n> owned copies found."
    static QString foundText(qsizetype count);
    // The summaries of these ids in the order asked; ids without a copy are
    // left out; tooManyIds over maximumIds.
    QFuture<Answer<QList<SystemRecord>>> records(const QStringList &ids);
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
    // Whether a copy has this id text (one pass over the copies, or none for a
    // text that is no id).
    bool owns(const QString &id, QUuid &uuid) const;
    template <typename Work> QFuture<Answer<QList<SystemRecord>>> onWorker(Work work);

    AppModel &m_model;
    // Touched only by the worker's one thread.
    std::shared_ptr<AutomationCopies> m_copies;
    std::unique_ptr<QThreadPool> m_worker;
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
    // An argument over its bound: D-Bus's own "org.freedesktop.DBus.Error.LimitsExceeded".
    static const QString limitsExceededError;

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
    // Answers the call later with what the worker found.
    void replyLater(QFuture<DesktopAutomation::Answer<QList<SystemRecord>>> answer, bool withDialog);
    static QString errorName(DesktopAutomation::Error error);

    DesktopAutomation m_automation;
};

} // namespace sleevebox

Q_DECLARE_METATYPE(sleevebox::AutomationRecord)
