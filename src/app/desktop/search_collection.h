#pragma once

#include "core/model/record_item.h"
#include "core/model/changed_span.h"
#include "core/query/system_record.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <chrono>
#include <functional>
#include <optional>

namespace sleevebox {

class AppModel;
class Scheduler;
class SearchIndexClient;
class SettingsStore;

// Keeps the desktop's search index in step with the collection while the user
// has switched it on: once the record list has been quiet for a second, a pass
// sends only the differences since the last successful pass (removals in one
// call, additions in slices of 100) and ends with one commit, so the desktop's
// index is written once per pass. Each process clears the index before its
// first pass and after a failed one, as what the index holds is known only in
// memory. Main thread only; one per model (`model.search()`).
class SearchCollection : public QObject {
    Q_OBJECT
public:
    // Boolean, off when absent.
    static const QString enabledSettingKey; // "zq8.sleevebox.spotlight"
    static constexpr std::chrono::milliseconds settleDelay { 1000 };
    static constexpr qsizetype sliceSize = 100;

    // Neither is owned; both outlive the indexer.
    SearchCollection(
        SettingsStore &settings, SearchIndexClient &client, Scheduler &scheduler, QObject *parent = nullptr);
    ~SearchCollection() override;

    bool enabled() const { return m_enabled; }
    // Stored at once; a pass follows at once (no wait for the list to settle).
    void setEnabled(bool enabled);
    // The outcome of the last finished pass; empty until the first one ends,
    // and while off, until desktop search was on in this process.
    const QString &status() const { return m_status; }
    // Whether a pass runs now.
    bool isRunning() const { return m_running; }

    // Follows the model's record list from now on (the first pass a second
    // later); later calls do nothing.
    void start(AppModel &model);
    // The newest summaries, in collection order; a pass follows.
    void update(const QList<SystemRecord> &records);
    // The next pass clears the index first (and, while on, adds every copy again).
    void rebuild();

    static QString indexedStatus(qsizetype count);
    static QString removedStatus();
    static QString failedStatus(const QString &description);

Q_SIGNALS:
    void enabledChanged();
    void statusChanged();

public:
    // The summaries of the changed copies of a library, and whether they are
    // those already published.
    struct Summaries {
        QList<SystemRecord> middle;
        bool unchanged = false;
    };

private:
    void recordsPublished();
    // Puts the summaries of the copies of `records` between the span's head and
    // tail in place of those of the copies summarised before.
    void summarised(const QList<RecordItem> &records, ChangedSpan span, const Summaries &made);
    void schedule();
    void loop();
    void indexIfEnabled();
    void sendAdditions(qsizetype from);
    void finishPass();
    // Commits what the pass changed, then runs `next`.
    void commitPass(std::function<void()> next);
    void fail(const QString &description);
    void setStatus(const QString &status);
    // Runs `next` with the outcome of a client call, unless this indexer is gone.
    std::function<void(const std::optional<QString> &)> then(std::function<void()> next);

    SettingsStore &m_settings;
    SearchIndexClient &m_client;
    Scheduler &m_scheduler;
    AppModel *m_model = nullptr;
    bool m_enabled = false;
    bool m_wasEnabled = false; // on at some time in this process
    bool m_uncommitted = false; // the client holds changes not yet committed
    QString m_status;
    QList<SystemRecord> m_records;
    QHash<QUuid, SystemRecord> m_indexed;
    bool m_running = false;
    bool m_pending = false;
    bool m_reset = true;

    // The list the subscription saw last, the records it summarises (so a
    // change is summarised only where the records changed), and its settling wait.
    std::optional<QList<SystemRecord>> m_published;
    QList<RecordItem> m_summarized;
    quint64 m_summaryTickets = 0; // the newest summaries asked for
    std::optional<quint64> m_settle;

    // The pass under way: the map it will leave indexed and what it adds.
    QHash<QUuid, SystemRecord> m_passCurrent;
    QList<SystemRecord> m_passChanged;
};

} // namespace sleevebox
