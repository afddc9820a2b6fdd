#pragma once

#include "core/library/smart_collection_query.h"
#include "core/model/listening_album_keys.h"
#include "core/model/listening_entry.h"
#include "core/model/record_item.h"

#include <QList>
#include <QObject>
#include <QRandomGenerator>
#include <QSet>
#include <QUuid>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sleevebox {

class Scheduler;

// Everything a list of suggestions depends on; any library change gives a
// new revision and so a new key.
struct ListeningDiscoveryKey {
    qint64 revision = 0;
    // None without a time limit; 0 for a limit whose minutes are invalid.
    std::optional<qint64> maximumSeconds;
    bool unloggedAlbumsOnly = false;
    // The collection's query when suggesting within its filters.
    std::optional<SmartCollectionQuery> filters;

    friend bool operator==(const ListeningDiscoveryKey &, const ListeningDiscoveryKey &) = default;
};

// One computation's outcome: every candidate in suggestion order and, under a
// time limit, how many were left out for an unknown listening time.
struct ListeningDiscoveryResult {
    QList<RecordItem> records;
    qint64 unknownDurationCount = 0;
};

namespace ListeningDiscovery {

// History keys kept across computations, so "Albums not logged yet" builds
// keys only for the copies changed since; one computation holds them at a time.
struct SharedHistoryKeys {
    std::mutex mutex;
    ListeningCollection::HistoryKeyCache keys;
};

// The minutes text of the time limit: trimmed, a whole number from 1 to 1440.
std::optional<qint64> minutes(const QString &text);

// The suggestions of `source` for `key`: the rules' candidates (lent ids left
// out, history from `history`), then the time limit applied here so that
// copies of unknown length are counted. Safe on any thread.
ListeningDiscoveryResult compute(const QList<RecordItem> &source, const QList<RecordItem> &history,
    const QSet<QUuid> &excluded, const ListeningDiscoveryKey &key,
    const ListeningCollection::CancelCheck &isCancelled = {}, SharedHistoryKeys *historyKeys = nullptr);

} // namespace ListeningDiscovery

// Runs suggestion lists and random picks off the main thread. Each load waits
// a short settle first (so typing computes only the last text) and carries a
// generation; a load or pick that was overtaken is dropped without a trace.
class ListeningDiscoveryRequest : public QObject {
    Q_OBJECT

public:
    using Operation = std::function<ListeningDiscoveryResult(const ListeningCollection::CancelCheck &)>;
    using Picked = std::function<void(std::optional<QUuid>)>;

    static constexpr std::chrono::milliseconds settleDelay { 150 };

    // The generator serves the picks; the system's secure one when none.
    explicit ListeningDiscoveryRequest(
        Scheduler &scheduler, QRandomGenerator *generator = nullptr, QObject *parent = nullptr);
    ~ListeningDiscoveryRequest() override;

    // The key whose result is held; none while a load runs.
    const std::optional<ListeningDiscoveryKey> &key() const { return m_key; }
    const ListeningDiscoveryResult &result() const { return m_result; }
    bool isChoosing() const { return m_isChoosing; }
    const QUuid &generation() const { return m_generation; }
    // How many computations were started (tests: settled keystrokes).
    int startedCount() const { return m_started; }

    // Starts a load of `key`, abandoning any load or pick under way.
    void load(const ListeningDiscoveryKey &key, Operation operation);
    // Abandons what runs (the tab was left); the held result stays.
    void cancel();
    // Draws one copy of the held result for `key`; `done` gets none when the
    // key is not current, a pick already runs, or a load overtook this one.
    void choose(const std::optional<QUuid> &avoiding, const ListeningDiscoveryKey &key, Picked done);

Q_SIGNALS:
    void changed();

private:
    void invalidate();

    Scheduler &m_scheduler;
    QRandomGenerator *m_generator;
    std::optional<ListeningDiscoveryKey> m_key;
    ListeningDiscoveryResult m_result;
    bool m_isChoosing = false;
    QUuid m_generation = QUuid::createUuid();
    std::optional<quint64> m_settle;
    std::shared_ptr<std::atomic_bool> m_stop;
    int m_started = 0;
};

} // namespace sleevebox
