#pragma once

#include "cloud/phone_cloud_retry.h"
#include "cloud/phone_cloud_sync_status.h"
#include "core/replica/phone_cloud_error.h"
#include "core/replica/phone_cloud_recovery.h"
#include "core/replica/phone_cloud_replica.h"
#include "core/replica/phone_cloud_review_seam.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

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
class PhoneCloudSyncSession;
class WakeNotifier;

// A recovery call refused before any server request: the server's pause of
// requests that has not ended, or a failure.
using PgRecoveryRefusal = std::variant<PhoneCloudFailure, PhoneCloudRetryWait>;
template <class T> using PgRecoveryResult = Result<T, PgRecoveryRefusal>;

// The cloud sync driver of one library over the PostgreSQL transport. A pass
// runs on the driver's own thread (checking the account and the zones, taking
// in the server's head changes, applying them through the session, sending the
// new head with "save if unchanged"); everything it publishes is published on
// the main thread. Failures are sorted into a retry with back-off, a pause or
// a call for the user. Another computer's head change wakes it through the
// listener; a poll every 15 s of the server's head stands in when
// notifications are lost, and runs a pass only when the head brought work.
class PgCloudSync : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::seconds pollInterval { 15 };
    // Lost "save if unchanged" races in one pass before it gives up for a retry.
    static constexpr int maximumSaveRounds = 5;

    // The collaborators must outlive the driver. `jitter` draws from 0.8 to 1.2.
    PgCloudSync(CloudLibrary &library, PhoneCloudReplica &replica, PgCloudTransport &transport, const Clock &clock,
        std::function<double()> jitter = {}, QObject *parent = nullptr);
    ~PgCloudSync() override;

    const PhoneCloudSyncStatus &status() const { return m_status; }
    const PhoneCloudRetry &retry() const { return m_retry; }
    bool isRetryScheduled() const { return m_retryTimer.isActive(); }
    bool isPolling() const { return m_pollTimer.isActive(); }

    // Wakes a pass on every notification of another writer.
    void setListener(PgNotifyListener *listener);
    // Polls after a resume from sleep.
    void setWakeNotifier(WakeNotifier *notifier);
    void setForeground(bool foreground);
    // Replaces the 15 s between two polls of the server's head.
    void setPollInterval(std::chrono::milliseconds interval) { m_pollInterval = interval; }
    // The network came back (or went): a waiting connectivity retry comes forward.
    void networkChanged(bool reachable);

    // The first pass: with `approve`, the user turned sync on for this server.
    void start(bool approve, bool userInitiated);
    // Another pass; while one runs, one more follows it.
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
    Outcome runPass(bool approve, std::shared_ptr<PhoneCloudSyncSession> session);
    void finish(const Outcome &outcome, quint64 generation);
    void fail(const PhoneCloudFailure &failure);
    void begin(bool approve);
    void pollDue();
    void checkRemoteHead();
    PhoneCloudStatus loadRetry(const std::optional<QByteArray> &bytes);
    std::optional<PhoneCloudRetryWait> retryWindow() const;
    QFuture<PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>>> reader(bool signedIn);
    void publish(const std::optional<LibraryDocument> &document = std::nullopt,
        const std::optional<PhoneCloudReplica::ConflictReview> &review = std::nullopt);
    void updatePolling();
    void scheduleRetry(Timestamp at);
    void saveRetry();
    void report(const PhoneCloudProgress &progress, quint64 generation);
    Timestamp now() const;
    // Hands the work's result to `handler` on the main thread, never after the
    // driver is gone; work that ended with an exception calls `failed`.
    template <class T, class Handler, class Failed> void onMain(QFuture<T> future, Handler handler, Failed failed);
    template <class T, class Handler> void onMain(QFuture<T> future, Handler handler);

    CloudLibrary &m_library;
    PhoneCloudReplica &m_replica;
    PgCloudTransport &m_transport;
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
    quint64 m_generation = 0;
    std::optional<QString> m_accountID;
    // Set and cleared on the main thread only; a running job keeps its own copy.
    std::shared_ptr<PhoneCloudSyncSession> m_session;
    std::chrono::milliseconds m_pollInterval = pollInterval;
    QTimer m_pollTimer;
    QTimer m_retryTimer;
    QPointer<PgNotifyListener> m_listener;
    QThreadPool m_pool;
    // Recovery readers run here, beside the passes.
    QThreadPool m_recoveryPool;
};

} // namespace sleevebox
