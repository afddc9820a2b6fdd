#pragma once

#include "cloud/phone_cloud_engine.h"
#include "cloud/phone_cloud_retry.h"
#include "cloud/phone_cloud_sync_status.h"
#include "core/replica/phone_cloud_error.h"
#include "core/replica/phone_cloud_recovery.h"
#include "core/replica/phone_cloud_replica.h"
#include "core/replica/phone_cloud_review_seam.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace sleevebox {

class Clock;
class CloudLibrary;
class PgCloudTransport;
class PgNotifyListener;
class PhoneCloudDriverTransport;
class PhoneCloudSyncSession;
class WakeNotifier;

// A recovery call refused before any server request: the server's pause of
// requests that has not ended, or a failure.
using PgRecoveryRefusal = std::variant<PhoneCloudFailure, PhoneCloudRetryWait>;
template <class T> using PgRecoveryResult = Result<T, PgRecoveryRefusal>;

// The cloud sync driver of one library over a cloud server. A pass runs on the
// driver's own thread (checking the account and the zones, having the sync
// engine fetch the server's head changes, applying them through the session,
// having the engine send the new head with "save if unchanged"); the driver
// is the engine's delegate there, and everything it publishes is published on
// the main thread. Failures are sorted into a retry with back-off, a pause or
// a call for the user. Another computer's head change wakes it through the
// listener; a poll every 15 s of the server's head stands in when
// notifications are lost, and runs a pass only when the head brought work.
class PgCloudSync : public QObject, private PhoneCloudEngineDelegate {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds pollInterval { 15 };
    // The longest single retry wait; a later deadline is reached by waiting again.
    static constexpr std::chrono::seconds longestRetryWait { 3600 };

    // The collaborators must outlive the driver. `jitter` draws from 0.8 to 1.2.
    // The engine is the PostgreSQL transport's own.
    PgCloudSync(CloudLibrary &library, PhoneCloudReplica &replica, PgCloudTransport &transport, const Clock &clock,
        std::function<double()> jitter = {}, QObject *parent = nullptr);
    // Over another transport and engine.
    PgCloudSync(CloudLibrary &library, PhoneCloudReplica &replica, PhoneCloudDriverTransport &transport,
        PhoneCloudEngineFactory makeEngine, const Clock &clock, std::function<double()> jitter = {},
        QObject *parent = nullptr);
    ~PgCloudSync() override;

    const PhoneCloudSyncStatus &status() const { return m_status; }
    const PhoneCloudRetry &retry() const { return m_retry; }
    bool isRetryScheduled() const { return m_retryWait.has_value(); }
    bool isPolling() const { return m_pollTimer.isActive(); }
    // A start, pass, head check or resolution runs.
    bool isWorking() const { return m_working; }
    // The current engine; none before the first pass and once it was retired.
    std::shared_ptr<PhoneCloudEngine> engine() const { return m_engine; }

    // The running wait for the next automatic retry: its ticket, the driver's
    // work it belongs to, the deadline and how long the timer waits (at most
    // longestRetryWait).
    struct RetryWait {
        quint64 ticket = 0;
        quint64 operation = 0;
        Timestamp deadline;
        std::chrono::milliseconds interval { 0 };
    };
    const std::optional<RetryWait> &retryWait() const { return m_retryWait; }
    // A retry wait ended: a superseded ticket or a newer start, pause or
    // account change does nothing; a deadline still ahead waits again;
    // otherwise a pass runs.
    void retryDue(quint64 ticket, quint64 operation, Timestamp deadline);

    // Wakes a pass on every notification of a head change but those of this
    // driver's own saves. A lost listener connects again on the retry
    // schedule, and a pass follows once it listens.
    void setListener(PgNotifyListener *listener);
    // A reconnection of the lost listener waits.
    bool isListenerRetryScheduled() const { return m_listenerTimer.isActive(); }
    // Ends that wait now.
    void reconnectListener();
    // Polls after a resume from sleep.
    void setWakeNotifier(WakeNotifier *notifier);
    void setForeground(bool foreground);
    // Replaces the 15 s between two polls of the server's head.
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }
    // The network came back (or went): a waiting connectivity retry comes forward.
    void networkChanged(bool reachable);

    // The first pass, with a new engine made from the state the last one
    // stored: with `approve`, the user turned sync on for this server.
    void start(bool approve, bool userInitiated);
    // Another pass with the same engine; while one runs, one more follows it.
    void refresh(bool userInitiated);
    // Stops sync for the library on the user's request: the replica is paused
    // and the next start begins again from it. Work under way is dropped.
    void pause();
    // Applies the user's answer to a published conflict review, publishes the
    // resolved library and runs a user-initiated pass; false when a pass or
    // resolution runs, there is no session, or the resolution failed.
    QFuture<bool> resolve(const PhoneCloudReplica::ConflictReview &review, const PhoneCloudReviewChoices &choices);

    // A recovery reader for the account the server reports now (asked twice,
    // so a change in between is refused). Runs beside a pass, publishes nothing.
    QFuture<PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>>> authorizeRecovery();
    // One page of the recorded account's checkpoints, and one checkpoint as a backup.
    QFuture<PgRecoveryResult<PhoneCloudRecoveryPage>> recoveryPage(const std::optional<QByteArray> &cursor);
    QFuture<PgRecoveryResult<CollectionBackup>> recoveryBackup(const PhoneCloudRecoveryPoint &point);

Q_SIGNALS:
    // Every published status; the library document when the publishing step
    // read it, and the review of a conflict waiting for the user's choices.
    void changed(const PhoneCloudSyncStatus &status, const std::optional<LibraryDocument> &document,
        const std::optional<PhoneCloudReplica::ConflictReview> &review);
    // A poll's check of the server's head ended (it publishes nothing itself).
    void headChecked();

private:
    struct Outcome;
    struct Pass;
    Outcome runPass(bool approve, bool renewEngine, std::shared_ptr<PhoneCloudSyncSession> session,
        std::shared_ptr<PhoneCloudEngine> engine, bool mayPersistEngine, quint64 generation);
    PhoneCloudStatus drive(Pass &pass);
    void finish(const Outcome &outcome, quint64 generation);
    // `why` replaces the failure's own line.
    void fail(const PhoneCloudFailure &failure, const std::optional<QString> &why = std::nullopt);
    void notified(const QList<qint64> &sequences, bool unreadable);
    // Whether a notification heard while work ran named a change not our own;
    // forgets them.
    bool takeForeignNotice();
    void listenerLost();
    void listenerBack();
    void accountChanged();
    std::shared_ptr<PhoneCloudEngine> retireEngine();
    void cancelRetryWait();
    void startPass(bool approve, bool userInitiated, bool renewEngine);
    void begin(bool approve, bool renewEngine);
    void pollDue();
    void checkRemoteHead();
    PhoneCloudStatus loadRetry(const std::optional<QByteArray> &bytes);
    std::optional<PhoneCloudRetryWait> retryWindow() const;
    QFuture<PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>>> reader(bool signedIn);
    void publish(const std::optional<LibraryDocument> &document = std::nullopt,
        const std::optional<PhoneCloudReplica::ConflictReview> &review = std::nullopt);
    void updatePolling();
    void scheduleRetry(Timestamp at);
    // False when the state could not be written (never read, or broken);
    // that is published at once.
    bool saveRetry();
    void retryNotSaved();
    void report(const PhoneCloudProgress &progress, quint64 generation);
    // Takes the progress the pass's threads left in the mailbox.
    void takeProgress();
    Timestamp now() const;
    // The engine's delegate, on the pass's thread while the pass drives it.
    std::optional<PhoneCloudReplica::Upload> nextHeadToSend(PhoneCloudEngine &engine) override;
    void handleEvent(const PhoneCloudDriverEvent &event, PhoneCloudEngine &engine) override;
    PhoneCloudStatus process(const PhoneCloudDriverEvent &event, Pass &pass, PhoneCloudEngine &engine);
    bool isCurrent(const Pass &pass, const PhoneCloudEngine &engine) const;
    // Hands the work's result to `handler` on the main thread, never after the
    // driver is gone; work that ended with an exception calls `failed`.
    template <class T, class Handler, class Failed> void onMain(QFuture<T> future, Handler handler, Failed failed);
    template <class T, class Handler> void onMain(QFuture<T> future, Handler handler);

    CloudLibrary &m_library;
    PhoneCloudReplica &m_replica;
    PhoneCloudDriverTransport &m_transport;
    PhoneCloudEngineFactory m_makeEngine;
    const Clock &m_clock;
    std::function<double()> m_jitter;
    PhoneCloudSyncStatus m_status;
    PhoneCloudRetry m_retry;
    bool m_retryLoaded = false;
    bool m_working = false;
    bool m_repeat = false;
    bool m_started = false;
    bool m_approvalPending = false;
    bool m_foreground = true;
    std::optional<bool> m_networkAvailable;
    // Renewed by every start, pause and account change; a pass's thread reads it.
    std::atomic<quint64> m_generation = 0;
    std::optional<QString> m_accountID;
    // Set and cleared on the main thread only; a running job keeps its own copy.
    std::shared_ptr<PhoneCloudSyncSession> m_session;
    std::shared_ptr<PhoneCloudEngine> m_engine;
    // Off once the engine reported something that could not be processed:
    // its state is no longer stored and nothing more is sent until a new engine.
    bool m_mayPersistEngine = true;
    // The pass that drives the engine now; touched on the pass's thread only.
    Pass *m_pass = nullptr;
    quint64 m_retryTicket = 0;
    std::optional<RetryWait> m_retryWait;
    QMetaObject::Connection m_retryConnection;
    std::chrono::milliseconds m_pollInterval = pollInterval;
    QTimer m_pollTimer;
    // Progress from the pass's threads: the main thread is woken once for
    // whatever waits, a report of the same stage as the last waiting one
    // replaces it, and within a stage the main thread publishes at most four
    // times a second (a new stage at once).
    struct ProgressMailbox {
        QMutex mutex;
        QList<PhoneCloudProgress> waiting;
        bool posted = false;
    };
    std::shared_ptr<ProgressMailbox> m_progressMailbox = std::make_shared<ProgressMailbox>();
    QTimer m_progressThrottle;
    std::optional<PhoneCloudProgress::Stage> m_lastProgressStage;
    std::optional<PhoneCloudProgress> m_heldProgress;
    QTimer m_retryTimer;
    QPointer<PgNotifyListener> m_listener;
    // The change numbers of this driver's last head saves (written on the
    // pass's thread), so their notifications start no pass of their own.
    QMutex m_ownSavesMutex;
    QList<qint64> m_ownSaves;
    // Notifications heard while work ran, judged once it ended (when its
    // saves are known).
    QList<qint64> m_heardSequences;
    bool m_heardUnreadable = false;
    QTimer m_listenerTimer;
    int m_listenerAttempt = 0;
    bool m_listenerLost = false;
    // Said once a pass found the server behind this computer, until the user acts.
    std::optional<QString> m_notice;
    QThreadPool m_pool;
    // Recovery readers run here, beside the passes.
    QThreadPool m_recoveryPool;
};

} // namespace sleevebox
