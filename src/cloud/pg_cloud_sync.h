#pragma once

#include "cloud/phone_cloud_retry.h"
#include "cloud/phone_cloud_sync_status.h"
#include "core/replica/phone_cloud_error.h"

#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sleevebox {

class Clock;
class CloudLibrary;
class PgCloudTransport;
class PgNotifyListener;
class PhoneCloudReplica;
class PhoneCloudSyncSession;
class WakeNotifier;

// The cloud sync driver of one library over the PostgreSQL transport. A pass
// runs on the driver's own thread (checking the account and the zones, taking
// in the server's head changes, applying them through the session, sending the
// new head with "save if unchanged"); everything it publishes is published on
// the main thread. Failures are sorted into a retry with back-off, a pause or
// a call for the user. Another computer's head change wakes it through the
// listener; a poll every 15 s stands in when notifications are lost.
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
    // The network came back (or went): a waiting connectivity retry comes forward.
    void networkChanged(bool reachable);

    // The first pass: with `approve`, the user turned sync on for this server.
    void start(bool approve, bool userInitiated);
    // Another pass; while one runs, one more follows it.
    void refresh(bool userInitiated);

Q_SIGNALS:
    void changed(const PhoneCloudSyncStatus &status);

private:
    struct Outcome;
    Outcome runPass(bool approve, quint64 generation);
    void finish(const Outcome &outcome, quint64 generation);
    void fail(const PhoneCloudFailure &failure);
    void begin(bool approve);
    void publish();
    void updatePolling();
    void scheduleRetry(Timestamp at);
    void saveRetry();
    void report(const PhoneCloudProgress &progress, quint64 generation);
    Timestamp now() const;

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
    std::unique_ptr<PhoneCloudSyncSession> m_session;
    QTimer m_pollTimer;
    QTimer m_retryTimer;
    QPointer<PgNotifyListener> m_listener;
    QThreadPool m_pool;
};

} // namespace sleevebox
