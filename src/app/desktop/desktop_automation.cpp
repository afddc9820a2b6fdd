/*
 * Lets other programs on the desktop search the collection, log a listening and navigate the
 * window over D-Bus. AutomationBus is the exported object: it turns calls into DesktopAutomation
 * requests and the answers into replies or named errors. Searches and lookups by id run on a
 * single worker thread over a shared snapshot of the records, where AutomationCopies keeps its
 * index and search keys between calls. Logging and navigation work directly on the application
 * model, on the caller's thread.
 */
#include "app/desktop/desktop_automation.h"

#include "app/listening/listening_actions.h"
#include "app/model/app_model.h"
#include "core/base/clock.h"
#include "core/model/changed_span.h"
#include "core/model/record_item.h"
#include "core/values/text.h"
#include "core/values/timestamp.h"
#include "platform/instance_handover.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace sleevebox {

using namespace Qt::StringLiterals;

void AutomationCopies::follow(const QList<RecordItem> &records)
{
    // Sharing is a cheap pointer comparison and proves equality here: m_records holds its own
    // reference, so an edit of the model's list detaches into new storage instead of changing this
    // one.
    if (m_records.isSharedWith(records))
        return;
    m_records = records;
    m_positions.clear();
    m_positions.reserve(m_records.size());
    // Backwards, so the first copy of an id is the one kept.
    for (qsizetype i = m_records.size() - 1; i >= 0; --i)
        m_positions.insert(m_records.at(i).id(), i);
}

// The pointer leads into m_records and is valid only until follow() takes another list.
const RecordItem *AutomationCopies::find(const QUuid &id) const
{
    const auto found = m_positions.constFind(id);
    return found == m_positions.constEnd() ? nullptr : &m_records.at(*found);
}

// Answers in the order of the ids asked for. Malformed and unknown ids are skipped without an
// error, and an id given twice is answered twice, so the result may differ in length from the
// request.
QList<SystemRecord> AutomationCopies::summaries(const QStringList &ids) const
{
    QList<SystemRecord> found;
    for (const QString &text : ids) {
        const std::optional<QUuid> id = Text::parseUuid(text);
        if (!id)
            continue;
        if (const RecordItem *record = find(*id))
            found.append(SystemRecord::fromRecord(*record));
    }
    return found;
}

// Needs follow() to have run first. The folded keys are cached by position: key i belongs to
// record i of m_keyed, which is why both are replaced together. A query without pieces matches
// nothing rather than the whole collection.
QList<SystemRecord> AutomationCopies::matching(const QStringList &pieces)
{
    if (pieces.isEmpty())
        return {};
    if (!m_keyed.isSharedWith(m_records) || m_keys.size() != m_records.size()) {
        // Only the copies past the unchanged head and tail are folded again.
        const bool known = m_keys.size() == m_keyed.size() && !m_keys.isEmpty();
        // If one copy is inserted at position 400 of 1,000, the head is 400 and the tail 600. The
        // loop then runs from 400 to 1,001 - 600 = 401 and folds one key, and the old keys from
        // 1,000 - 600 = 400 onwards are reused behind it.
        const ChangedSpan span = known ? ChangedSpan::between(m_keyed, m_records) : ChangedSpan {};
        QStringList keys;
        keys.reserve(m_records.size());
        keys.append(m_keys.mid(0, span.head));
        for (qsizetype i = span.head; i < m_records.size() - span.tail; ++i) {
            const RecordItem &record = m_records.at(i);
            keys.append(Text::searchKey(
                SystemRecord { record.id(), record.artist(), record.title(), {}, record.barcodeNormalized() }
                    .searchText()));
        }
        keys.append(m_keys.mid(m_keys.size() - span.tail));
        m_keys = std::move(keys);
        m_keyed = m_records;
    }
    QList<SystemRecord> found;
    for (qsizetype i = 0; i < m_records.size(); ++i) {
        if (SystemRecord::matchesPieces(m_keys.at(i), pieces))
            found.append(SystemRecord::fromRecord(m_records.at(i)));
    }
    return found;
}

QString DesktopAutomation::description(Error error)
{
    switch (error) {
    case Error::missingRecord:
        return QCoreApplication::translate("DesktopAutomation", "This copy is no longer in the collection.");
    case Error::saveFailed:
        return QCoreApplication::translate(
            "DesktopAutomation", "The listening entry was not saved. Check Sleevebox and retry.");
    case Error::tooManyIds:
        // Ties the number in the text to the limit: changing the constant stops the build until
        // the message is changed too.
        static_assert(maximumIds == 10000);
        return QCoreApplication::translate("DesktopAutomation", "At most 10,000 copies can be asked for at once.");
    case Error::queryTooLong:
        static_assert(SystemRecord::maximumQueryLength == 1024 && SystemRecord::maximumQueryPieces == 32);
        return QCoreApplication::translate(
            "DesktopAutomation", "A search can have at most 1,024 characters and 32 words.");
    }
    return {};
}

DesktopAutomation::DesktopAutomation(AppModel &model)
    : m_model(model)
    , m_copies(std::make_shared<AutomationCopies>())
    , m_worker(std::make_unique<QThreadPool>())
{
    // One thread means the jobs run one after another, so m_copies can be changed by each of them
    // without a lock.
    m_worker->setMaxThreadCount(1);
}

DesktopAutomation::~DesktopAutomation()
{
    // Every search is bounded: the one under way ends soon.
    m_worker->clear();
    m_worker->waitForDone();
}

// Runs the given work on the worker after bringing the copies up to date. The record list is taken
// from the model in the capture, on the calling thread, so the worker never touches the model
// itself.
template <typename Work> QFuture<DesktopAutomation::Answer<QList<SystemRecord>>> DesktopAutomation::onWorker(Work work)
{
    // The list as it stands now, shared: the window goes on meanwhile.
    return QtConcurrent::run(m_worker.get(),
        [copies = m_copies, records = m_model.records(), work = std::move(work)]() -> Answer<QList<SystemRecord>> {
            copies->follow(records);
            return work(*copies);
        });
}

QFuture<DesktopAutomation::Answer<QList<SystemRecord>>> DesktopAutomation::findOwnedRecords(const QString &query)
{
    // The limits are checked before anything is queued; a refused query comes back as a future
    // that is already finished.
    std::optional<QStringList> pieces = SystemRecord::boundedQueryPieces(query);
    if (!pieces)
        return QtFuture::makeReadyFuture(Answer<QList<SystemRecord>>(Error::queryTooLong));
    return onWorker([pieces = std::move(*pieces)](AutomationCopies &copies) { return copies.matching(pieces); });
}

QString DesktopAutomation::foundText(qsizetype count)
{
    return QString::number(count) + QCoreApplication::translate("DesktopAutomation", " owned copies found.");
}

QFuture<DesktopAutomation::Answer<QList<SystemRecord>>> DesktopAutomation::records(const QStringList &ids)
{
    if (ids.size() > maximumIds)
        return QtFuture::makeReadyFuture(Answer<QList<SystemRecord>>(Error::tooManyIds));
    return onWorker([ids](AutomationCopies &copies) { return copies.summaries(ids); });
}

QList<SystemRecord> DesktopAutomation::suggestedRecords() const
{
    // mid() stops at the end of the list, so a smaller collection simply gives fewer suggestions.
    return SystemRecord::fromRecords(m_model.records().mid(0, suggestionCount));
}

QString DesktopAutomation::loggedText()
{
    return QCoreApplication::translate("DesktopAutomation", "Listening saved.");
}

// Searches the model's current list on the calling thread, not AutomationCopies, which belong to
// the worker. The uuid is written as soon as the text parses, so it means something to the caller
// only when the result is true.
bool DesktopAutomation::owns(const QString &id, QUuid &uuid) const
{
    const std::optional<QUuid> parsed = Text::parseUuid(id); // 36 characters or refused unread
    if (!parsed)
        return false;
    uuid = *parsed;
    const QList<RecordItem> &records = m_model.records();
    return std::any_of(records.cbegin(), records.cend(), [&](const RecordItem &record) { return record.id() == uuid; });
}

// The callback may run before this returns, as it does for both refusals, or later when the save
// reports. An empty optional means success.
void DesktopAutomation::logListening(const QString &id, Logged done)
{
    QUuid uuid;
    if (!owns(id, uuid)) {
        done(Error::missingRecord);
        return;
    }
    // A listening is refused, not queued, while a record change is being prepared, and the caller
    // is told that it was not saved.
    if (m_model.isPreparingRecordChange()) {
        done(Error::saveFailed);
        return;
    }
    const ListeningEntry entry(QUuid::createUuid(), Timestamp::now(m_model.clock()), QString());
    m_model.listening().saveListening(entry, uuid, std::nullopt,
        [done = std::move(done)](bool saved) { done(saved ? std::nullopt : std::optional<Error>(Error::saveFailed)); });
}

void DesktopAutomation::showPlayNext()
{
    // The fresh id makes two requests in a row differ even though both ask for the same view; no
    // record is named.
    m_model.setSystemNavigation(SystemNavigation { QUuid::createUuid(), std::nullopt });
}

bool DesktopAutomation::showRecord(const QString &id)
{
    QUuid uuid;
    if (!owns(id, uuid)) {
        m_model.setAlert(AlertMessage::make(
            QCoreApplication::translate("DesktopAutomation", "Record unavailable"), description(Error::missingRecord)));
        return false;
    }
    m_model.setSystemNavigation(SystemNavigation::toRecord(uuid));
    return true;
}

// The field order is the wire format: the reading operator below and callers on the bus depend on
// it.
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
const QString AutomationBus::limitsExceededError = u"org.freedesktop.DBus.Error.LimitsExceeded"_s;

AutomationBus::AutomationBus(AppModel &model, QObject *parent)
    : QObject(parent)
    , m_automation(model)
{
    // QtDBus can only marshal registered types, so both the structure and its list are registered
    // before exportOn() can be called.
    qDBusRegisterMetaType<AutomationRecord>();
    qDBusRegisterMetaType<QList<AutomationRecord>>();
}

bool AutomationBus::exportOn(QDBusConnection bus)
{
    // Only slots marked scriptable become callable from the bus. The result is false when the
    // object could not be registered, for instance because the path is taken.
    return bus.registerObject(DBusInstanceHandover::automationPath, this, QDBusConnection::ExportScriptableSlots);
}

QString AutomationBus::errorName(DesktopAutomation::Error error)
{
    switch (error) {
    case DesktopAutomation::Error::missingRecord:
        return missingRecordError;
    case DesktopAutomation::Error::saveFailed:
        return saveFailedError;
    case DesktopAutomation::Error::tooManyIds:
    case DesktopAutomation::Error::queryTooLong:
        return limitsExceededError;
    }
    return saveFailedError;
}

// Postpones the reply of the call being handled, so it must run inside the slot, while message()
// and connection() still refer to that call. Both are copied into the continuation, which
// therefore needs nothing from this object. With a future that is already finished, such as a
// refused query, the continuation runs at once on the calling thread.
void AutomationBus::replyLater(QFuture<DesktopAutomation::Answer<QList<SystemRecord>>> answer, bool withDialog)
{
    setDelayedReply(true);
    // Sent from the worker once it has the answer: the window never waits for it.
    answer.then([request = message(), bus = connection(), withDialog](
                    const DesktopAutomation::Answer<QList<SystemRecord>> &found) {
        if (!found) {
            bus.send(request.createErrorReply(errorName(found.error()), DesktopAutomation::description(found.error())));
            return;
        }
        // The order follows the slot's signature: the return value first, then the output
        // parameter. FindOwnedRecords therefore sends the list and the text, Records the list
        // alone.
        QList<QVariant> arguments { QVariant::fromValue(automationRecords(*found)) };
        if (withDialog)
            arguments.append(DesktopAutomation::foundText(found->size()));
        bus.send(request.createReply(arguments));
    });
}

QList<AutomationRecord> AutomationBus::FindOwnedRecords(const QString &query, QString &dialog)
{
    QFuture<DesktopAutomation::Answer<QList<SystemRecord>>> answer = m_automation.findOwnedRecords(query);
    // For a bus call the empty list returned here is ignored, because the reply was marked as
    // delayed.
    if (calledFromDBus()) {
        replyLater(std::move(answer), true);
        return {};
    }
    // A direct call within the process blocks until the worker is done, and an error becomes an
    // empty list with the dialog text left untouched.
    const DesktopAutomation::Answer<QList<SystemRecord>> found = answer.result();
    if (!found)
        return {};
    dialog = DesktopAutomation::foundText(found->size());
    return automationRecords(*found);
}

QList<AutomationRecord> AutomationBus::Records(const QStringList &ids)
{
    QFuture<DesktopAutomation::Answer<QList<SystemRecord>>> answer = m_automation.records(ids);
    if (calledFromDBus()) {
        replyLater(std::move(answer), false);
        return {};
    }
    const DesktopAutomation::Answer<QList<SystemRecord>> found = answer.result();
    return found ? automationRecords(*found) : QList<AutomationRecord>();
}

QList<AutomationRecord> AutomationBus::SuggestedRecords()
{
    // Answered at once, without the worker, since only the first few copies are read.
    return automationRecords(m_automation.suggestedRecords());
}

QString AutomationBus::LogListening(const QString &id)
{
    // The save finishes later; the caller's answer waits for it.
    setDelayedReply(true);
    // Copied because the callback can run long after the slot has returned, when message() would
    // no longer give this call.
    QDBusMessage request = message();
    QDBusConnection bus = connection();
    m_automation.logListening(id, [request, bus](std::optional<DesktopAutomation::Error> error) {
        if (!error) {
            bus.send(request.createReply(DesktopAutomation::loggedText()));
            return;
        }
        bus.send(request.createErrorReply(errorName(*error), DesktopAutomation::description(*error)));
    });
    return {};
}

void AutomationBus::ShowPlayNext()
{
    m_automation.showPlayNext();
}

void AutomationBus::ShowRecord(const QString &id)
{
    // The failure shows twice: showRecord() raises an alert in the window, and the caller gets the
    // named error.
    if (!m_automation.showRecord(id))
        sendErrorReply(missingRecordError, DesktopAutomation::description(DesktopAutomation::Error::missingRecord));
}

} // namespace sleevebox
