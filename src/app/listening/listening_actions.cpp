/*
 * Changes the listening logs and the Play Next order by editing a copy of the library document and
 * handing it to commit, which starts the model's background save. The checks come before commit,
 * so a refused action drops its copy and leaves the model untouched. enqueue builds on queueIDs
 * and setPlayNext, so queue changes from either are numbered in one place. The read side works
 * from the model's current records, and readQueue moves the work to a worker once the library is
 * large enough.
 */
#include "app/listening/listening_actions.h"

#include "app/listening/listening_history_keys.h"
#include "app/loans/loan_actions.h"
#include "app/model/app_model.h"
#include "core/base/main_thread.h"
#include "core/library/library_document.h"
#include "core/library/record_loan.h"
#include "core/model/record_item.h"
#include "core/values/coding_error.h"

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <utility>

namespace sleevebox {

namespace {

// `done` defaults to an empty function, and calling an empty std::function throws.
void answer(const ListeningActions::Done &done, bool ok)
{
    if (done)
        done(ok);
}

qsizetype indexOfCopy(const QList<RecordItem> &records, const QUuid &id)
{
    const auto found
        = std::find_if(records.cbegin(), records.cend(), [&id](const RecordItem &record) { return record.id() == id; });
    return found == records.cend() ? -1 : qsizetype(found - records.cbegin());
}

// Validation reports by throwing, which becomes a false here. The entry is checked as a list of
// one, so clashes with the rest of a log are not seen; saveListening looks for a repeated id
// itself.
bool isValidAlone(const ListeningEntry &entry)
{
    try {
        ListeningEntry::validate({ entry });
        return true;
    } catch (const CodingError &) {
        return false;
    }
}

} // namespace

// The model and the clock are kept as references and must outlive this object; the history keys
// are its child and are deleted with it.
ListeningActions::ListeningActions(AppModel &model, const Clock &clock)
    : m_model(model)
    , m_clock(clock)
    , m_historyKeys(new ListeningHistoryKeys(model, this))
{ }

void ListeningActions::commit(const LibraryDocument &document, const QString &actionName, Done done)
{
    // The callback takes a copy of `done`, which leaves the original usable for the answer when
    // the save does not start.
    const bool started = m_model.saveDocumentInBackground(
        document, actionName, false, true, {}, [done](bool ok) { answer(done, ok); });
    // The refusal has set its alert.
    if (!started)
        answer(done, false);
}

void ListeningActions::saveListening(
    const ListeningEntry &entry, const QUuid &recordID, const std::optional<ListeningEntry> &replacing, Done done)
{
    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> records = document.records();
    const qsizetype index = indexOfCopy(records, recordID);
    if (index < 0 || !isValidAlone(entry))
        return answer(done, false);
    RecordItem record = records.at(index);
    QList<ListeningEntry> log = record.listeningLog();
    if (replacing) {
        // The search compares whole entries, so one edited since the caller read it is not found.
        // The id must stay the same, which keeps an edit from turning into a different entry.
        const auto place = std::find(log.begin(), log.end(), *replacing);
        if (place == log.end() || entry.id != replacing->id)
            return answer(done, false);
        *place = entry;
    } else {
        // An id already in this copy's log is refused, so logging the same entry twice does not
        // double it.
        const bool logged
            = std::any_of(log.cbegin(), log.cend(), [&entry](const ListeningEntry &e) { return e.id == entry.id; });
        if (logged)
            return answer(done, false);
        log.append(entry);
        // A copy just listened to leaves Play Next.
        record.setPlayNextOrder(std::nullopt);
    }
    record.setListeningLog(log);
    record.setUpdatedAt(Timestamp::now(m_clock));
    records[index] = record;
    document.setRecords(records);
    commit(document, replacing ? tr("Edit Listening") : tr("Log Listening"), std::move(done));
}

void ListeningActions::removeListening(const ListeningEntry &entry, const QUuid &recordID, Done done)
{
    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> records = document.records();
    const qsizetype index = indexOfCopy(records, recordID);
    // The whole entry must match here, although the removal below goes by id alone.
    if (index < 0 || !records.at(index).listeningLog().contains(entry))
        return answer(done, false);
    RecordItem record = records.at(index);
    QList<ListeningEntry> log = record.listeningLog();
    log.removeIf([&entry](const ListeningEntry &e) { return e.id == entry.id; });
    record.setListeningLog(log);
    record.setUpdatedAt(Timestamp::now(m_clock));
    records[index] = record;
    document.setRecords(records);
    commit(document, tr("Delete Listening Entry"), std::move(done));
}

// Positions count from 0. With A at 0 and C at 1, the order B, A puts B at 0 and A at 1, and C
// loses its position.
void ListeningActions::setPlayNext(const QList<QUuid> &order, Done done)
{
    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> records = document.records();
    QHash<QUuid, qint64> positions;
    positions.reserve(order.size());
    for (qsizetype i = 0; i < order.size(); ++i) {
        if (positions.contains(order.at(i)))
            return answer(done, false);
        positions.insert(order.at(i), i);
    }
    // Counts the records that are listed; a total below the number of ids means that some id is
    // not in the library. A stored copy's id passes this check but is skipped below.
    qsizetype known = 0;
    for (const RecordItem &record : records)
        known += positions.contains(record.id()) ? 1 : 0;
    if (known != positions.size())
        return answer(done, false);

    const Timestamp now = Timestamp::now(m_clock);
    for (RecordItem &record : records) {
        if (record.storageStatus() != RecordStorageStatus::active)
            continue;
        const auto found = positions.constFind(record.id());
        const std::optional<qint64> position
            = found == positions.cend() ? std::nullopt : std::optional<qint64>(found.value());
        // A copy already in its place keeps its update time, so just the copies that moved are
        // marked as changed.
        if (record.playNextOrder() == position)
            continue;
        record.setPlayNextOrder(position);
        record.setUpdatedAt(now);
    }
    document.setRecords(records);
    commit(document, tr("Edit Play Next"), std::move(done));
}

void ListeningActions::enqueue(const QUuid &recordID, Done done)
{
    const QList<RecordItem> &records = m_model.records();
    const qsizetype index = indexOfCopy(records, recordID);
    if (index < 0 || records.at(index).storageStatus() != RecordStorageStatus::active)
        return answer(done, false);
    // The whole queue is handed on with the new copy last, which closes gaps: positions 2 and 5
    // become 0 and 1, and the new copy gets 2.
    QList<QUuid> order = queueIDs();
    if (order.contains(recordID))
        return answer(done, false);
    order.append(recordID);
    setPlayNext(order, std::move(done));
}

QList<QUuid> ListeningActions::queueIDs() const
{
    QList<QUuid> ids;
    for (const RecordItem &record : ListeningCollection::queue(m_model.records()))
        ids.append(record.id());
    return ids;
}

void ListeningActions::readQueue(QObject *context, QueueRead done) const
{
    const QList<RecordItem> &records = m_model.records();
    // On this path `done` runs inside the call, so the caller must be ready for it before calling.
    if (records.size() < m_queueOnWorkerFrom) {
        done(ListeningCollection::queue(records));
        return;
    }
    // The worker holds the copies (shared) and drops them, so a library
    // replaced meanwhile is freed there.
    QFuture<QList<RecordItem>> work
        = QtConcurrent::run([records = QList<RecordItem>(records)]() mutable {
            // The exchange empties the lambda's list into a temporary that dies when this
            // statement ends, still on the worker; the lambda is mutable for that.
            return ListeningCollection::queue(std::exchange(records, {}));
        });
    whenFinishedOnMainThread(work, context, [done = std::move(done)](const QFuture<QList<RecordItem>> &read) {
        // A run that ended without a result has nothing to read, so `done` is not called.
        if (read.resultCount() > 0)
            done(read.result());
    });
}

// Being a set, it holds a copy once even if several active loans name it.
QSet<QUuid> ListeningActions::lentRecordIDs() const
{
    QSet<QUuid> ids;
    for (const RecordLoan &loan : m_model.loanActions().activeLoans())
        ids.insert(loan.recordID);
    return ids;
}

} // namespace sleevebox
