#pragma once

#include "core/judgement/bulk_value_entry.h"
#include "core/remote/cancellation.h"
#include "core/remote/remote_error.h"
#include "core/reviews/bulk_value_job.h"
#include "core/reviews/bulk_value_store.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace sleevebox {

class Clock;

// Runs one resumable marketplace value job: prepares it for a scope, looks the
// waiting copies up one at a time through the loader it is given, records each
// outcome and keeps the job's file, lets the user choose the values to save and
// marks what was saved. It never changes the library.
class BulkValueReview : public QObject {
    Q_OBJECT
public:
    // What the loader hands back: a result, the value rules' refusal (the copy
    // changed, which does not stop the run), or a remote failure.
    using LoadOutcome = std::variant<BulkValueResult, BulkValueError, RemoteError>;
    using Loader = std::function<void(const BulkValueEntry &entry, const Cancellation &cancel,
                                      std::function<void(LoadOutcome)> done)>;

    BulkValueReview(const QString &path, const Clock &clock, QObject *parent = nullptr,
                    qint64 limit = BulkValueStore::defaultLimit);
    ~BulkValueReview() override;

    const std::optional<BulkValueJob> &job() const { return m_job; }
    bool running() const { return m_running; }
    bool saving() const { return m_saving; }
    bool loaded() const { return m_loaded; }
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QUuid> &activeID() const { return m_activeID; }
    // Said once after a read that returned values dated ahead of the clock.
    const QString &notice() const { return m_notice; }

    int completed() const;
    int pending() const;
    // Entries that are ready and selected, in job order.
    QList<BulkValueEntry> ready() const;
    // Some entry is failed, without price, without release or ambiguous.
    bool canRetry() const;
    // Some entry has been attempted.
    bool anyAttempted() const;

    void restore();
    void prepare(const QList<RecordItem> &records, const QString &scope);
    // False when refused (not read yet, running, saving, an error, nothing waiting).
    bool start(Loader load);
    void pause();
    void select(const QUuid &id, bool enabled);
    void retryUnavailable();
    void markApplied(const QSet<QUuid> &ids);
    void retryCheckpoint();
    void discard();

    const BulkValueStore &store() const { return m_store; }

Q_SIGNALS:
    void changed();

private:
    struct Run;
    void step(const std::shared_ptr<Run> &run);
    void finish(const std::shared_ptr<Run> &run, qsizetype index, const LoadOutcome &outcome);
    void stop();
    // Writes the job whole; false (and `error` set) when that failed.
    bool checkpoint();
    void setError(const QString &prefix, const QString &description);

    const Clock &m_clock;
    BulkValueStore m_store;
    std::optional<BulkValueJob> m_job;
    bool m_running = false;
    bool m_saving = false;
    bool m_loaded = false;
    std::optional<QString> m_error;
    std::optional<QUuid> m_activeID;
    QString m_notice;
    std::shared_ptr<Run> m_run;
};

} // namespace sleevebox
