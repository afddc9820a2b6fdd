/*
 * Answers requests from outside the app with the data and actions of the running app model.
 * DesktopAutomation does the work in plain types: it parses the ids, looks the copies up and
 * starts the save or the navigation. AutomationBus wraps it for D-Bus, turning summaries into bus
 * structures and errors into named error replies. Searches and navigation answer within the call,
 * while logging a listening answers when the save reports back.
 */
#include "app/model/desktop_automation.h"

#include "app/model/app_model.h"
#include "app/model/listening_actions.h"
#include "core/base/clock.h"
#include "core/model/record_item.h"
#include "core/values/text.h"
#include "core/values/timestamp.h"
#include "platform/instance_handover.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>

namespace sleevebox {

using namespace Qt::StringLiterals;

namespace {

// Walks the records one by one; null when no copy has the id. The pointer leads into the model's
// records, so use it before they can change.
const RecordItem *automationCopy(const AppModel &model, const QUuid &id)
{
    for (const RecordItem &record : model.records()) {
        if (record.id() == id)
            return &record;
    }
    return nullptr;
}

} // namespace

QString DesktopAutomation::description(Error error)
{
    switch (error) {
    case Error::missingRecord:
        return QCoreApplication::translate("DesktopAutomation", "This copy is no longer in the collection.");
    case Error::saveFailed:
        return QCoreApplication::translate(
            "DesktopAutomation", "The listening entry was not saved. Check Sleevebox and retry.");
    }
    return {};
}

DesktopAutomation::DesktopAutomation(AppModel &model)
    : m_model(model)
{ }

QList<SystemRecord> DesktopAutomation::findOwnedRecords(const QString &query) const
{
    return SystemRecord::matching(query, SystemRecord::fromRecords(m_model.records()));
}

QString DesktopAutomation::foundText(qsizetype count)
{
    return QString::number(count) + QCoreApplication::translate("DesktopAutomation", " owned copies found.");
}

// Text that is not a valid id is skipped like an id without a copy, so the result can be shorter
// than the request. An id asked for twice appears twice.
QList<SystemRecord> DesktopAutomation::records(const QStringList &ids) const
{
    QList<SystemRecord> found;
    for (const QString &text : ids) {
        const std::optional<QUuid> id = Text::parseUuid(text);
        if (!id)
            continue;
        if (const RecordItem *record = automationCopy(m_model, *id))
            found.append(SystemRecord::fromRecord(*record));
    }
    return found;
}

QList<SystemRecord> DesktopAutomation::suggestedRecords() const
{
    // mid() stops at the end of the list: a collection of 12 copies gives 12.
    return SystemRecord::fromRecords(m_model.records().mid(0, suggestionCount));
}

QString DesktopAutomation::loggedText()
{
    return QCoreApplication::translate("DesktopAutomation", "Listening saved.");
}

// Bad ids and a busy model are answered before this returns; otherwise the answer comes from the
// save.
void DesktopAutomation::logListening(const QString &id, Logged done)
{
    const std::optional<QUuid> uuid = Text::parseUuid(id);
    if (!uuid || !automationCopy(m_model, *uuid)) {
        done(Error::missingRecord);
        return;
    }
    // Another change is being prepared, so the request is turned down rather than queued, and the
    // caller may retry.
    if (m_model.isPreparingRecordChange()) {
        done(Error::saveFailed);
        return;
    }
    const ListeningEntry entry(QUuid::createUuid(), Timestamp::now(m_model.clock()), QString());
    // The save's true becomes an empty error, its false saveFailed.
    m_model.listening().saveListening(entry, *uuid, std::nullopt,
        [done = std::move(done)](bool saved) { done(saved ? std::nullopt : std::optional<Error>(Error::saveFailed)); });
}

void DesktopAutomation::showPlayNext()
{
    // Each request gets a new id, so asking twice makes two distinct navigations. The empty second
    // value means no copy is named.
    m_model.setSystemNavigation(SystemNavigation { QUuid::createUuid(), std::nullopt });
}

bool DesktopAutomation::showRecord(const QString &id)
{
    const std::optional<QUuid> uuid = Text::parseUuid(id);
    if (!uuid || !automationCopy(m_model, *uuid)) {
        m_model.setAlert(AlertMessage::make(
            QCoreApplication::translate("DesktopAutomation", "Record unavailable"), description(Error::missingRecord)));
        return false;
    }
    m_model.setSystemNavigation(SystemNavigation::toRecord(*uuid));
    return true;
}

// The field order is the wire format: it must match operator>> below and the structure that
// callers expect.
QDBusArgument &operator<<(QDBusArgument &argument, const AutomationRecord &record)
{
    argument.beginStructure();
    argument << record.id << record.artist << record.title << record.detail;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, AutomationRecord &record)
{
    argument.beginStructure();
    argument >> record.id >> record.artist >> record.title >> record.detail;
    argument.endStructure();
    return argument;
}

namespace {

QList<AutomationRecord> automationRecords(const QList<SystemRecord> &records)
{
    QList<AutomationRecord> list;
    list.reserve(records.size());
    for (const SystemRecord &record : records)
        list.append({ Text::uuidString(record.id), record.artist, record.title, record.detail });
    return list;
}

} // namespace

const QString AutomationBus::missingRecordError = u"app.zq8.Sleevebox.Error.MissingRecord"_s;
const QString AutomationBus::saveFailedError = u"app.zq8.Sleevebox.Error.SaveFailed"_s;

// Qt can only carry these types over D-Bus once they are registered. Doing it here ensures that it
// happens before exportOn() can make the object reachable.
AutomationBus::AutomationBus(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_automation(model)
{
    qDBusRegisterMetaType<AutomationRecord>();
    qDBusRegisterMetaType<QList<AutomationRecord>>();
}

// Only slots marked Q_SCRIPTABLE are exported. False means the registration failed, for instance
// because the path is already taken on this connection.
bool AutomationBus::exportOn(QDBusConnection bus)
{
    return bus.registerObject(DBusInstanceHandover::automationPath, this, QDBusConnection::ExportScriptableSlots);
}

// Qt sends the non-const reference `dialog` as a second output value after the list.
QList<AutomationRecord> AutomationBus::FindOwnedRecords(const QString &query, QString &dialog)
{
    const QList<SystemRecord> found = m_automation.findOwnedRecords(query);
    dialog = DesktopAutomation::foundText(found.size());
    return automationRecords(found);
}

QList<AutomationRecord> AutomationBus::Records(const QStringList &ids)
{
    return automationRecords(m_automation.records(ids));
}

QList<AutomationRecord> AutomationBus::SuggestedRecords()
{
    return automationRecords(m_automation.suggestedRecords());
}

QString AutomationBus::LogListening(const QString &id)
{
    // The save finishes later; the caller's answer waits for it.
    setDelayedReply(true);
    // The message and connection are available only during the call, so copies go into the
    // callback. It does not capture this object. Because the delayed reply is set first, the
    // callback may also run before logListening() returns.
    QDBusMessage request = message();
    QDBusConnection bus = connection();
    m_automation.logListening(id, [request, bus](std::optional<DesktopAutomation::Error> error) {
        if (!error) {
            bus.send(request.createReply(DesktopAutomation::loggedText()));
            return;
        }
        const QString name = *error == DesktopAutomation::Error::missingRecord ? missingRecordError : saveFailedError;
        bus.send(request.createErrorReply(name, DesktopAutomation::description(*error)));
    });
    // Not sent to the caller, since the reply is delayed; the callback sends the real one.
    return {};
}

void AutomationBus::ShowPlayNext()
{
    m_automation.showPlayNext();
}

void AutomationBus::ShowRecord(const QString &id)
{
    // On success Qt sends the usual empty reply; on failure this error takes its place, beside the
    // alert that showRecord() raises in the app.
    if (!m_automation.showRecord(id))
        sendErrorReply(missingRecordError, DesktopAutomation::description(DesktopAutomation::Error::missingRecord));
}

} // namespace sleevebox
