#pragma once

#include "core/model/listening_entry.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

class AppModel;
class Clock;
class LibraryDocument;
class ListeningHistoryKeys;

// The listening data of the copies: logging, editing and deleting listenings
// and the Play Next order. Each change is one undoable library change through
// the app model's pipeline, made only when what the caller saw is still stored;
// refusals of the action itself change nothing and say nothing.
class ListeningActions : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(bool)>;

    ListeningActions(AppModel &model, const Clock &clock);

    // Every `done` learns whether a change was committed; it is always called,
    // possibly before the action returns.
    // Logs `entry` on the copy (and takes the copy out of Play Next), or puts it
    // in the place of `replacing` when that still stands unchanged in the log.
    void saveListening(const ListeningEntry &entry, const QUuid &recordID,
        const std::optional<ListeningEntry> &replacing, Done done = {});
    // Removes the entry when it still stands unchanged in the copy's log.
    void removeListening(const ListeningEntry &entry, const QUuid &recordID, Done done = {});
    // The whole Play Next order, first to be played first; active copies not
    // listed leave it, stored copies keep what they hold. Distinct ids of
    // copies in the library only, else nothing changes.
    void setPlayNext(const QList<QUuid> &order, Done done = {});
    // Appends an active, unqueued copy to Play Next, renumbering the queue.
    void enqueue(const QUuid &recordID, Done done = {});

    // The current queue's ids, in playing order.
    QList<QUuid> queueIDs() const;
    using QueueRead = std::function<void(const QList<RecordItem> &)>;
    // The current queue in playing order, for `done` on the main thread while
    // `context` lives: before this returns for a small library, from a worker
    // for a large one, so reading it never holds up the window.
    void readQueue(QObject *context, QueueRead done) const;
    // From this many copies on, readQueue answers from a worker.
    void setQueueOnWorkerFrom(qsizetype copies) { m_queueOnWorkerFrom = copies; }
    // The copies now lent out.
    QSet<QUuid> lentRecordIDs() const;
    // The library's history keys, followed on a worker after every change.
    ListeningHistoryKeys &historyKeys() const { return *m_historyKeys; }

private:
    void commit(const LibraryDocument &document, const QString &actionName, Done done);

    AppModel &m_model;
    const Clock &m_clock;
    ListeningHistoryKeys *m_historyKeys = nullptr;
    qsizetype m_queueOnWorkerFrom = 4096;
};

} // namespace sleevebox
