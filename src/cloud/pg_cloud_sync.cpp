/*
 * Synchronizes the collection with the cloud in passes: the main thread decides and keeps the
 * driver's state, a one-thread pool does the blocking work, and the result returns to the main
 * thread. A request goes through startPass, begin, runPass and drive, whose engine calls back into
 * handleEvent and nextHeadToSend; finish or fail then settles the retry state, status and polling.
 * A pass, a pause and an account change each raise the generation number, and a result carrying an
 * older number is dropped. A request that arrives while work is under way is only noted for a
 * repeat.
 */
#include "cloud/pg_cloud_sync.h"

#include "cloud/pg_cloud_transport.h"
#include "cloud/pg_notify_listener.h"
#include "cloud/pg_sync_engine.h"
#include "cloud/phone_cloud_driver_transport.h"
#include "core/base/clock.h"
#include "core/base/main_thread.h"
#include "core/base/worker_threads.h"
#include "core/replica/phone_cloud_replica.h"
#include "core/replica/phone_cloud_sync_session.h"
#include "core/store/cloud_library.h"
#include "platform/wake_notifier.h"

#include <QDir>
#include <QLocale>
#include <QLoggingCategory>
#include <QNetworkInformation>
#include <QPromise>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

Q_LOGGING_CATEGORY(cloudLog, "sleevebox.cloud")

template <class T> T wait(QFuture<T> future)
{
    // Blocks the calling thread, so it belongs in work on the pools; on the main thread it would
    // freeze the interface until the future ends. An exception stored in the future is thrown
    // again here and ends the surrounding job.
    future.waitForFinished();
    return future.result();
}

const QString retryingText = u"Changes remain on this device. Cloud will retry automatically."_s;
const QString deferredText
    = u"New cloud changes arrived during synchronization. They will be applied automatically before uploading."_s;
const QString serverWentBackText = u"The cloud server holds an older copy of your collection than this computer "
                                   "had synchronized (it may have been restored from a backup). This computer's "
                                   "collection was saved over it; nothing on this computer was removed, and your "
                                   "other computers catch up at their next sync."_s;

// A retry's line: an unreachable server is named as such, with the next
// try's time of day (and its date when that is not today).
QString nextTryText(bool unreachable, Timestamp at, Timestamp now)
{
    // Both dates are compared in local time, the one the user reads. At 23:50 a try due in 20
    // minutes falls at 00:10 on the next day, so the text carries the date as well.
    const QDateTime local = at.toDateTime().toLocalTime();
    const QLocale locale;
    const QString when = local.date() == now.toDateTime().toLocalTime().date()
        ? locale.toString(local.time(), QLocale::ShortFormat)
        : locale.toString(local, QLocale::ShortFormat);
    if (unreachable)
        return u"The cloud server cannot be reached. Changes remain on this device; the next try is at %1."_s.arg(
            when);
    return u"Changes remain on this device. Cloud will try again at %1."_s.arg(when);
}

// Joins several lambdas into one visitor by inheriting their call operators; std::visit then picks
// the overload for the event's type, and an event type without a matching lambda does not compile.
template <class... Ts> struct overloaded : Ts... {
    using Ts::operator()...;
};
// Clang 14 has no aggregate deduction, so the visitor's types are deduced here.
template <class... Ts> overloaded(Ts...) -> overloaded<Ts...>;

// What a failure says to the user; each text says what was kept safe.
QString failureText(const PhoneCloudFailure &failure)
{
    using Kind = PhoneCloudTransportError::Kind;
    // The tests run from the particular to the general and the first match wins, so a new test for
    // a narrower failure has to stand before the broader ones.
    if (failure.is(PhoneCloudError::accountChanged))
        return u"Cloud is unavailable or the account changed. Your collection is still on this device."_s;
    if (failure.isConflict())
        return u"Some changes need your review. Conflicting changes have not been applied."_s;
    if (failure.is(PhoneCloudError::staleOperation))
        return u"The collection changed while this comparison was open. Refresh the comparison before choosing again."_s;
    if (failure.is(PhoneCloudError::missingContent))
        return u"Some cloud data is missing. Your local collection has not been replaced."_s;
    // Each case returns, and there is no default, so a kind added later without a case would fall
    // through to the general texts below.
    if (const PhoneCloudTransportError *transport = failure.as<PhoneCloudTransportError>()) {
        switch (transport->kind) {
        case Kind::connectivity:
        case Kind::transient:
            return u"Cloud is temporarily unavailable. Changes remain on this device; retry when connected."_s;
        case Kind::serverRecordChanged:
            return u"Another device saved changes. Checking that version before retrying."_s;
        case Kind::storageFull:
            return u"Cloud storage is full. Changes remain on this device."_s;
        case Kind::refused:
            return u"Cloud synchronization stopped safely. The cloud server refused the sign-in or the request: "
                   "check the server and its password in Settings, Services."_s;
        case Kind::other:
            // The server's own words go to the log, not into the sentence.
            return u"Cloud synchronization stopped safely. Your local collection remains available. The cloud "
                   "server could not complete the request."_s;
        }
    }
    if (failure.isCancelled())
        return u"Synchronization was interrupted. Changes remain on this device."_s;
    // Only this last text carries the failure's own message, since nothing above could say more
    // precisely what happened.
    return u"Cloud synchronization stopped safely. Your local collection remains available. "_s + failure.message();
}

// Why the driver refused the user's answer to a review, for the review sheet.
QString resolutionFailureText(const PhoneCloudFailure &failure)
{
    // A conflict here means that the answers themselves did not settle the review, so the text
    // differs from the one failureText gives for a conflict first found.
    if (failure.isConflict())
        return u"Your choices could not be applied: the combined collection still holds a conflict. Nothing was "
               "changed; choose Refresh and pick again."_s;
    if (failure.is(PhoneCloudError::staleOperation))
        return failureText(failure);
    if (failure.as<LibraryMergeFailure>() || failure.as<LibraryValidationError>())
        return u"Your choices could not be applied, so nothing was changed: "_s + failure.message();
    // Everything else keeps its usual wording and only gains the lead that it was the choices
    // which failed.
    return u"Your choices could not be applied. "_s + failureText(failure);
}

} // namespace

// What a pass hands from the pool's thread to finish on the main thread. The pass changes none of
// the driver's session, engine or account members itself; it returns replacements here, and finish
// takes them over if the generation still matches.
struct PgCloudSync::Outcome {
    // synced: the pass ended, `phase` is current or pending.
    enum class Kind { synced, rest, failed };
    // Starts as failed, so a path that returns early cannot pass for a success by forgetting to
    // set it.
    Kind kind = Kind::failed;
    PhoneCloudSyncStatus::Phase phase = PhoneCloudSyncStatus::Phase::disconnected;
    // Must be set whenever the kind is failed, because finish reads it without a test.
    std::optional<PhoneCloudFailure> failure;
    // When this, the session or the engine is empty, finish keeps what the driver already has.
    std::optional<QString> accountID;
    std::shared_ptr<PhoneCloudSyncSession> session;
    std::optional<LibraryDocument> document;
    // The engine the pass drove, and what its events left behind.
    std::shared_ptr<PhoneCloudEngine> engine;
    // Turns false when an event could not be processed. The driver then stores no more engine
    // state and plans no automatic attempt until a new engine is made.
    bool mayPersistEngine = true;
    bool repeatRequested = false;
    bool accountChanged = false;
    // The pass found the server behind this computer and went over it.
    bool serverWentBack = false;

    // Leaves session, account and engine empty, which suits failures that happen before the pass
    // has settled on them.
    static Outcome failed(PhoneCloudFailure failure)
    {
        Outcome outcome;
        outcome.failure = std::move(failure);
        return outcome;
    }
    static Outcome rest(const PhoneCloudReplica::Status &status)
    {
        Outcome outcome;
        outcome.kind = Kind::rest;
        // A replica that still knows its account was switched off and shows as paused; one without
        // an account was never connected or has let it go.
        outcome.phase
            = status.accountID ? PhoneCloudSyncStatus::Phase::paused : PhoneCloudSyncStatus::Phase::disconnected;
        return outcome;
    }
};

// What one pass keeps while it drives the engine; the delegate's callbacks
// work on it, on the pass's thread.
struct PgCloudSync::Pass {
    // The driver's number when the pass began. Once m_generation has moved on, the callbacks stop
    // acting for this pass.
    quint64 generation = 0;
    std::shared_ptr<PhoneCloudEngine> engine;
    QString accountID;
    std::shared_ptr<PhoneCloudSyncSession> session;
    // The upload whose head the engine is sending.
    std::optional<PhoneCloudReplica::Upload> sending;
    // Starts from the driver's value and returns to it through the outcome, so an engine that
    // became untrusted in one pass stays so in the next.
    bool mayPersistEngine = true;
    // A failure an engine callback recorded; the pass stops with it.
    std::optional<PhoneCloudFailure> callbackFailure;
    bool repeatRequested = false;
    bool accountChanged = false;
};

PgCloudSync::PgCloudSync(CloudLibrary &library, PhoneCloudReplica &replica, PgCloudTransport &transport,
    const Clock &clock, std::function<double()> jitter, QObject *parent)
    : PgCloudSync(library, replica, transport, PgSyncEngine::factory(transport), clock, std::move(jitter), parent)
{ }

// The library, replica, transport and clock are held by reference and used from pool threads, so
// they must outlive this object. Without a jitter function a factor from 0.8 up to 1.2 is drawn,
// which spreads a wait of 10 seconds between 8 and 12.
PgCloudSync::PgCloudSync(CloudLibrary &library, PhoneCloudReplica &replica, PhoneCloudDriverTransport &transport,
    PhoneCloudEngineFactory makeEngine, const Clock &clock, std::function<double()> jitter, QObject *parent)
    : QObject(parent)
    , m_library(library)
    , m_replica(replica)
    , m_transport(transport)
    , m_makeEngine(std::move(makeEngine))
    , m_clock(clock)
    , m_jitter(jitter ? std::move(jitter) : [] { return 0.8 + 0.4 * QRandomGenerator::global()->generateDouble(); })
{
    // One thread makes this pool a queue: jobs run one after another in the order they were
    // started. Passes therefore never overlap, and the staging clean-up started below ends before
    // the first pass begins.
    m_pool.setMaxThreadCount(1);
    // Recovery reads have a thread of their own, so a long backup read does not hold up a pass.
    m_recoveryPool.setMaxThreadCount(1);
    lowerThreadsOf(m_pool);
    lowerThreadsOf(m_recoveryPool);
    m_pollTimer.setSingleShot(true);
    m_retryTimer.setSingleShot(true);
    m_listenerTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, &PgCloudSync::pollDue);
    m_progressThrottle.setSingleShot(true);
    // Progress within one stage is shown at most once in 250 milliseconds; takeProgress holds the
    // newest report back and this timer shows it.
    m_progressThrottle.setInterval(250);
    connect(&m_progressThrottle, &QTimer::timeout, this, [this] {
        // With nothing held the timer stays stopped, and the next report is shown at once.
        if (!m_heldProgress)
            return;
        const PhoneCloudProgress held = *std::exchange(m_heldProgress, std::nullopt);
        report(held, m_generation);
        // Started again after a held report too, so the next one of the same stage keeps the
        // distance.
        m_progressThrottle.start();
    });
    connect(&m_listenerTimer, &QTimer::timeout, this, &PgCloudSync::reconnectListener);
    // Nothing of an interrupted process's staging outlives a start.
    m_pool.start([directory = replica.directory()] { QDir(directory + u"/Staging"_s).removeRecursively(); });
    // Without a backend the network counts as reachable.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation *information = QNetworkInformation::instance();
        connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                // Only a plain disconnection counts as unreachable. Unknown, local and site
                // reachability count as reachable, because the server may still answer there.
                networkChanged(reachability != QNetworkInformation::Reachability::Disconnected);
            });
    }
}

PgCloudSync::~PgCloudSync()
{
    // The engine is told to stop before the wait for the pools begins.
    if (m_engine)
        m_engine->cancelOperations();
    // Jobs in both pools use this object and its references, so neither may still be running when
    // the members are destroyed.
    m_pool.waitForDone();
    m_recoveryPool.waitForDone();
}

Timestamp PgCloudSync::now() const
{
    return Timestamp::now(m_clock);
}

template <class T, class Handler, class Failed>
void PgCloudSync::onMain(QFuture<T> future, Handler handler, Failed failed)
{
    // The failure handler is called without the text it is offered, so callers learn that the work
    // ended badly but not why.
    deliverToMainThread(std::move(future), this, std::move(handler),
        [failed = std::move(failed)](const QString &) mutable { failed(); });
}

template <class T, class Handler> void PgCloudSync::onMain(QFuture<T> future, Handler handler)
{
    // Work that ended with an exception stops this driver's work safely.
    onMain(std::move(future), std::move(handler), [this] {
        // Cleared before fail, which does not clear it for every failure; left set, it would turn
        // each later request into a noted repeat that no pass picks up.
        m_working = false;
        fail(PhoneCloudFailure(PhoneCloudError::invalid));
    });
}

// Connects the listener but does not start it. The driver itself calls start only after a loss,
// from reconnectListener.
void PgCloudSync::setListener(PgNotifyListener *listener)
{
    m_listener = listener;
    connect(listener, &PgNotifyListener::notified, this, &PgCloudSync::notified);
    connect(listener, &PgNotifyListener::lost, this, &PgCloudSync::listenerLost);
    connect(listener, &PgNotifyListener::listening, this, &PgCloudSync::listenerBack);
}

namespace {

// Enough for the saves whose notifications can still be on their way.
constexpr qsizetype ownSavesKept = 16;

} // namespace

void PgCloudSync::notified(const QList<qint64> &sequences, bool unreadable)
{
    // Numbers pile up here until takeForeignNotice judges them: at once when the driver is idle,
    // otherwise after the pass or head check, when its own saves are on record.
    m_heardSequences.append(sequences);
    m_heardUnreadable = m_heardUnreadable || unreadable;
    // A pass under way may be making the save this notification tells of.
    if (m_working)
        return;
    if (takeForeignNotice())
        refresh(false);
}

// Tells whether another writer changed the server, and empties what was heard either way. With own
// saves 41 and 42, hearing 42 alone gives false, while hearing 42 and 43 gives true and leads to a
// pass.
bool PgCloudSync::takeForeignNotice()
{
    const QList<qint64> heard = std::exchange(m_heardSequences, {});
    // A notification that could not be read may stand for anything, so it counts as foreign. The
    // numbers heard with it are already taken out, as the coming pass covers them.
    if (std::exchange(m_heardUnreadable, false))
        return true;
    // The pass's thread adds its saves to this list while the main thread searches it.
    QMutexLocker locker(&m_ownSavesMutex);
    return std::any_of(
        heard.cbegin(), heard.cend(), [this](qint64 sequence) { return !m_ownSaves.contains(sequence); });
}

void PgCloudSync::listenerLost()
{
    m_listenerLost = true;
    // The jitter is clamped because a caller may supply the function: a delay of 10 seconds with a
    // factor of 1.5 waits 12 seconds, not 15.
    const double seconds = PhoneCloudRetry::delay(m_listenerAttempt) * std::clamp(m_jitter(), 0.8, 1.2);
    // Capped so that repeated losses never pass PhoneCloudRetry a number beyond its maximum.
    m_listenerAttempt = std::min(m_listenerAttempt + 1, PhoneCloudRetry::maximumAttempt);
    m_listenerTimer.start(std::chrono::milliseconds(qint64(seconds * 1000)));
}

void PgCloudSync::reconnectListener()
{
    // Also called when the network returns before the timer is due; stopping it keeps the same
    // loss from starting the listener twice.
    m_listenerTimer.stop();
    if (m_listener && m_listenerLost)
        m_listener->start();
}

void PgCloudSync::listenerBack()
{
    // A working connection ends the row of failures, so the next loss starts again with the delay
    // of the first attempt.
    m_listenerAttempt = 0;
    // The first connection after a start is not a return from a loss and needs no pass.
    if (!m_listenerLost)
        return;
    // Changes may have been missed while it was away.
    m_listenerLost = false;
    refresh(false);
}

void PgCloudSync::setWakeNotifier(WakeNotifier *notifier)
{
    // Waking counts as automatic, so it neither resets the retry state nor clears a notice as a
    // user's request would.
    connect(notifier, &WakeNotifier::woke, this, [this] { refresh(false); });
}

void PgCloudSync::setForeground(bool foreground)
{
    m_foreground = foreground;
    updatePolling();
}

void PgCloudSync::networkChanged(bool reachable)
{
    // The value is optional and unknown at first. Comparing with false is true only for a recorded
    // outage, so a first report of a reachable network is not taken for a recovery.
    const bool restored = reachable && m_networkAvailable == false;
    m_networkAvailable = reachable;
    if (!restored)
        return;
    // The listener need not sit out its wait once the network is back.
    if (m_listenerTimer.isActive())
        reconnectListener();
    // The retry state decides whether the returned network changes the next attempt; without a
    // time from it, the present plan stays as it is.
    if (const std::optional<Timestamp> next = m_retry.networkRestored(now())) {
        saveRetry();
        scheduleRetry(*next);
    }
}

void PgCloudSync::start(bool approve, bool userInitiated)
{
    // Always asks for a new engine, unlike refresh, which keeps a working one.
    startPass(approve, userInitiated, true);
}

void PgCloudSync::refresh(bool userInitiated)
{
    // Passes on an approval that has not gone through yet. A first connection that failed is thus
    // retried as an approval, although this call may come from a timer.
    startPass(m_approvalPending, userInitiated, !m_engine);
}

void PgCloudSync::startPass(bool approve, bool userInitiated, bool renewEngine)
{
    if (m_working) {
        // The request is not lost: finish or the head check starts a refresh for it once the
        // present work has ended well.
        m_repeat = true;
        return;
    }
    // Has to be worked out before m_approvalPending is set below. A fresh approval finds it false
    // and counts as the user's request; a retry of the same approval finds it true and does not,
    // so it cannot keep resetting the retry limit.
    const bool userRequest = userInitiated || (approve && !m_approvalPending);
    if (approve)
        m_approvalPending = true;
    // Set on the main thread before the job is queued, so a second request in the same moment
    // already sees a pass under way.
    m_working = true;
    m_repeat = false;
    const quint64 generation = ++m_generation;
    // This pass takes the place of a waiting retry; if it is too early, begin arms the wait again.
    cancelRetryWait();
    onMain(QtConcurrent::run(&m_pool, [this] { return wait(m_replica.status()); }),
        [this, generation, approve, userRequest, renewEngine](const PhoneCloudReplica::Status &first) {
            if (generation != m_generation)
                return;
            // The replica's status also carries the stored retry state, which must be known before
            // the limits below can be judged.
            if (const PhoneCloudStatus failed = loadRetry(first.retryState)) {
                m_working = false;
                fail(*failed);
                return;
            }
            // Only a user's request lifts the limits and removes the notice about an older server
            // copy; automatic passes leave that notice standing.
            if (userRequest) {
                m_retry.userRequested(now());
                m_notice.reset();
            }
            // Without consent there is no contact with the server: the pass ends on the replica's
            // local status.
            if (!approve && !first.enabled) {
                m_working = false;
                m_status.rest(Outcome::rest(first).phase, std::nullopt);
                publish();
                return;
            }
            // An automatic wake-up does nothing once the retries are used up.
            if (m_retry.exhausted && !userRequest && m_status.phase == PhoneCloudSyncStatus::Phase::attention) {
                // Nothing is published, since the status already shows that attention is needed.
                m_working = false;
                return;
            }
            begin(approve, renewEngine);
        });
}

void PgCloudSync::begin(bool approve, bool renewEngine)
{
    // Reached when the used-up state is not shown yet, for example when it was just restored from
    // the replica.
    if (m_retry.exhausted) {
        m_working = false;
        m_status.rest(
            PhoneCloudSyncStatus::Phase::attention, u"Automatic retry limit reached. Changes remain on this device."_s);
        publish();
        return;
    }
    // An automatic wake-up must not cut a wait short. If the next try is at 10:05 and a
    // notification comes at 10:00, the timer that startPass cancelled is armed again for 10:05 and
    // the status stays pending.
    if (m_retry.nextAttempt && m_retry.nextAttempt->secondsSinceReferenceDate() > now().secondsSinceReferenceDate()) {
        m_working = false;
        scheduleRetry(*m_retry.nextAttempt);
        m_status.rest(PhoneCloudSyncStatus::Phase::pending,
            nextTryText(m_retry.connectivityFailure, *m_retry.nextAttempt, now()));
        publish();
        return;
    }
    m_retry.nextAttempt.reset();
    m_retry.connectivityFailure = false;
    // Marked and stored before the pass contacts the server, so a process that dies halfway leaves
    // the mark for the next start to read.
    m_retry.inFlight = true;
    // On failure retryNotSaved has already published the reason; only the working flag is left to
    // release.
    if (!saveRetry()) {
        m_working = false;
        return;
    }
    const quint64 generation = m_generation;
    m_status.reportProgress(PhoneCloudProgress(PhoneCloudProgress::Stage::checkingAccount), now());
    publish();
    // The job holds its own shared pointers to session and engine, so a pause can drop the
    // driver's copies without destroying them under the running pass.
    onMain(QtConcurrent::run(&m_pool,
               [this, approve, renewEngine, generation, session = m_session, engine = m_engine,
                   mayPersist = m_mayPersistEngine] {
                   Outcome outcome = runPass(approve, renewEngine, session, engine, mayPersist, generation);
                   // What the pass encoded and sent is freed by now; its pages go back.
                   releaseFreedMemory();
                   return outcome;
               }),
        [this, generation](const Outcome &outcome) { finish(outcome, generation); });
}

// Runs on the pool's thread. Session and engine come by value and may be replaced locally; the
// driver's members change only when finish accepts the outcome.
PgCloudSync::Outcome PgCloudSync::runPass(bool approve, bool renewEngine,
    std::shared_ptr<PhoneCloudSyncSession> session, std::shared_ptr<PhoneCloudEngine> engine, bool mayPersistEngine,
    quint64 generation)
{
    const PhoneCloudReplica::Status first = wait(m_replica.status());
    // Zones are made only for a replica that never synchronized.
    PhoneCloudResult<QString> account = wait(m_transport.ensureZones(first.generation == 0));
    if (!account)
        return Outcome::failed(account.error());
    // An approval binds the replica to the account, while other passes only report which account
    // is signed in and let the replica object to it.
    const PhoneCloudStatus bound
        = wait(approve ? m_replica.approveAccount(*account) : m_replica.observeAccount(*account));
    if (bound)
        return Outcome::failed(*bound);
    // Read again because the call above may have switched the replica on or off.
    const PhoneCloudReplica::Status status = wait(m_replica.status());
    if (!status.enabled)
        return Outcome::rest(status);
    // A session belongs to one account, and so does the engine. On a mismatch both go, which also
    // forces a new engine below.
    if (!session || session->accountID() != *account) {
        session.reset();
        engine.reset();
        session = std::make_shared<PhoneCloudSyncSession>(
            m_library, m_replica, m_transport, *account,
            [this, mailbox = m_progressMailbox](const PhoneCloudProgress &progress) {
                // The session outlives the pass that made it: its reports
                // belong to whichever pass runs when they arrive.
                QMutexLocker locker(&mailbox->mutex);
                // Reports of one stage replace each other while they wait, but a change of stage
                // is kept: two of stage A and one of stage B leave the second A, then B. The main
                // thread thus sees each change of stage without a long queue.
                if (!mailbox->waiting.isEmpty() && mailbox->waiting.constLast().stage() == progress.stage())
                    mailbox->waiting.last() = progress;
                else
                    mailbox->waiting.append(progress);
                // Only the first report after an emptied mailbox posts a call. takeProgress clears
                // the flag under the same lock in which it takes the list, so a report arriving
                // later posts a new one.
                if (!std::exchange(mailbox->posted, true))
                    QMetaObject::invokeMethod(this, [this] { takeProgress(); });
            });
    }
    // The failure keeps the session, which a conflict's review comes from.
    const auto failed = [&](PhoneCloudFailure failure) {
        // Reads the variables at the moment of the call, so a failure after the engine was renewed
        // hands the new engine to finish.
        Outcome outcome = Outcome::failed(std::move(failure));
        outcome.session = session;
        outcome.accountID = *account;
        outcome.engine = engine;
        outcome.mayPersistEngine = mayPersistEngine;
        return outcome;
    };
    // A start makes a new engine from the state the last one stored.
    if (renewEngine || !engine) {
        if (engine)
            engine->cancelOperations();
        engine.reset();
        // The state comes from the status read after the account was bound, so it belongs to the
        // replica as it stands now. This driver is the delegate whose callbacks the engine will
        // call.
        PhoneCloudResult<std::shared_ptr<PhoneCloudEngine>> made = m_makeEngine(status.engineState, *account, *this);
        if (!made)
            return failed(made.error());
        engine = *made;
        // A new engine starts from stored state, so distrust of the previous one no longer
        // applies.
        mayPersistEngine = true;
    }

    Pass pass;
    pass.generation = generation;
    pass.engine = engine;
    pass.accountID = *account;
    pass.session = session;
    pass.mayPersistEngine = mayPersistEngine;
    // The pass lives on this function's stack and is reachable only while drive runs. Cleared
    // right after, it makes a late callback find nothing and return.
    m_pass = &pass;
    PhoneCloudStatus driven = drive(pass);
    m_pass = nullptr;

    // Built as a failure and turned into a success only at the end, so each early return below
    // needs only to put in its own reason.
    Outcome outcome = failed(PhoneCloudError::invalid);
    // Taken before the failure is looked at, so a pass that went over an older server copy and
    // then failed still reports it.
    outcome.serverWentBack = session->takeServerWentBack();
    outcome.mayPersistEngine = pass.mayPersistEngine;
    outcome.repeatRequested = pass.repeatRequested;
    outcome.accountChanged = pass.accountChanged;
    if (driven) {
        outcome.failure = *driven;
        return outcome;
    }
    // Up to date when nothing waits in the replica and the library is still
    // what both sides agreed on.
    const PhoneCloudReplica::Status after = wait(m_replica.status());
    // A pause can switch the replica off while the pass was driving; such a pass may not report
    // success.
    if (!after.enabled) {
        outcome.failure = PhoneCloudError::notEnabled;
        return outcome;
    }
    StoreResult<LibraryDocument> document = wait(m_library.cloudDocument());
    if (!document) {
        outcome.failure = document.error();
        return outcome;
    }
    // Made with the replica's entries, so an unchanged library costs no encoding.
    PhoneCloudResult<QString> head = wait(m_replica.headOf(*document, pass.accountID));
    if (!head) {
        outcome.failure = head.error();
        return outcome;
    }
    // Suppose the baseline and the library both give head A and nothing waits: the phase is
    // current. If the user edits the library during the pass, its head becomes B, the comparison
    // fails and the phase is pending, so polling brings another pass.
    const bool current = !after.upload && after.incoming.isEmpty() && !after.application && after.baseline
        && *after.baseline == *head;
    outcome.kind = Outcome::Kind::synced;
    // Removes the placeholder failure set when the outcome was built.
    outcome.failure.reset();
    outcome.phase = current ? PhoneCloudSyncStatus::Phase::current : PhoneCloudSyncStatus::Phase::pending;
    outcome.document = *document;
    return outcome;
}

// One round with the server. Fetching comes first so that the upload is prepared on top of what
// others saved; sending comes last and only if something is left to upload.
PhoneCloudStatus PgCloudSync::drive(Pass &pass)
{
    PhoneCloudEngine &engine = *pass.engine;
    // An engine with untrusted state is not driven again. The way out is start, which has a new
    // one made.
    if (!pass.mayPersistEngine)
        return PhoneCloudError::invalid;
    if (const PhoneCloudStatus fetched = engine.fetchHeadChanges())
        return fetched;
    // The engine may report success although one of its callbacks recorded a failure, so both are
    // tested after each step.
    if (pass.callbackFailure)
        return *pass.callbackFailure;
    PhoneCloudResult<std::optional<PhoneCloudReplica::Upload>> upload = wait(pass.session->prepareUpload());
    if (!upload)
        return upload.error();
    if (!*upload) {
        // An earlier failed pass may have left its head pending.
        engine.setHeadSavePending(false);
        return std::nullopt;
    }
    // Set before the engine is told that a head waits, because nextHeadToSend answers with nothing
    // while this is empty.
    pass.sending = **upload;
    engine.setHeadSavePending(true);
    // Status is changed on the main thread only. The generation travels along, so a report that
    // arrives after a pause is dropped.
    QMetaObject::invokeMethod(this, [this, generation = pass.generation] {
        report(PhoneCloudProgress(PhoneCloudProgress::Stage::confirming), generation);
    });
    if (const PhoneCloudStatus sent = engine.sendHeadChanges())
        return sent;
    if (pass.callbackFailure)
        return *pass.callbackFailure;
    return std::nullopt;
}

// Tests the engine as well as the number: an engine replaced during a pass may still deliver
// events, and those must not touch the new one's pass.
bool PgCloudSync::isCurrent(const Pass &pass, const PhoneCloudEngine &engine) const
{
    return pass.engine.get() == &engine && m_generation == pass.generation;
}

// Called by the engine when it is ready to send. Returning nothing makes it send nothing, and the
// recorded failure then ends the pass in drive.
std::optional<PhoneCloudReplica::Upload> PgCloudSync::nextHeadToSend(PhoneCloudEngine &engine)
{
    Pass *pass = m_pass;
    if (!pass || !isCurrent(*pass, engine) || !pass->mayPersistEngine || !pass->sending)
        return std::nullopt;
    const PhoneCloudReplica::Upload upload = *pass->sending;
    const auto refuse = [&](PhoneCloudFailure failure) -> std::optional<PhoneCloudReplica::Upload> {
        // A pass that is no longer current gets no failure recorded, as its result will be dropped
        // anyway.
        if (isCurrent(*pass, engine))
            pass->callbackFailure = std::move(failure);
        return std::nullopt;
    };
    // The sign-in is asked for again right before sending, because the account may have changed
    // since the pass began and the head must not land in another one.
    PhoneCloudResult<QString> signedIn = wait(m_transport.accountID());
    if (!signedIn)
        return refuse(signedIn.error());
    if (*signedIn != pass->accountID)
        return refuse(PhoneCloudError::accountChanged);
    // The head goes out only while the replica still stands where the upload
    // was prepared: nothing arrived, nothing is being applied.
    const PhoneCloudReplica::Status status = wait(m_replica.status());
    // Each wait above gives a pause or new data time to come in, so the pass and the replica are
    // tested again. This refusal is the one fail can treat as a short deferral rather than an
    // error.
    if (!isCurrent(*pass, engine) || !status.enabled || status.upload != upload || !status.incoming.isEmpty()
        || status.application)
        return refuse(PhoneCloudError::pendingApplication);
    return upload;
}

// Entry for all engine events. A failure returned by process means the replica and the engine may
// no longer agree; failures process merely records stop the pass but leave the engine trusted.
void PgCloudSync::handleEvent(const PhoneCloudDriverEvent &event, PhoneCloudEngine &engine)
{
    Pass *pass = m_pass;
    if (!pass || !isCurrent(*pass, engine))
        return;
    const PhoneCloudStatus failed = process(event, *pass, engine);
    if (!failed || !isCurrent(*pass, engine))
        return;
    // What could not be processed leaves the engine's state untrusted.
    pass->mayPersistEngine = false;
    pass->callbackFailure = *failed;
    // Marked separately so that finish takes the account-change path instead of planning a retry.
    if (failed->is(PhoneCloudError::accountChanged))
        pass->accountChanged = true;
}

PhoneCloudStatus PgCloudSync::process(const PhoneCloudDriverEvent &event, Pass &pass, PhoneCloudEngine &engine)
{
    using Event = PhoneCloudDriverEvent;
    return std::visit(
        overloaded {
            [&](const Event::State &state) -> PhoneCloudStatus {
                // After a failed event later states are swallowed, so the stored state stays the
                // last one whose events were all handled.
                if (!pass.mayPersistEngine)
                    return std::nullopt;
                return wait(m_replica.storeEngineState(state.bytes, pass.accountID));
            },
            [&](const Event::Account &account) -> PhoneCloudStatus {
                return wait(m_replica.observeAccount(account.accountID));
            },
            [&](const Event::Received &received) -> PhoneCloudStatus {
                return wait(m_replica.receive(received.head, pass.accountID));
            },
            [&](const Event::Saved &saved) -> PhoneCloudStatus {
                // Recorded before the head is acknowledged, so the server's notification of this
                // save is known as our own when finish judges what was heard. The seventeenth
                // entry pushes out the first.
                if (saved.sequence) {
                    QMutexLocker locker(&m_ownSavesMutex);
                    m_ownSaves.append(*saved.sequence);
                    if (m_ownSaves.size() > ownSavesKept)
                        m_ownSaves.removeFirst();
                }
                // A confirmed head without an upload in this pass cannot be acknowledged, so it is
                // taken in like one from another device.
                if (!pass.sending || !pass.session)
                    return wait(m_replica.receive(saved.head, pass.accountID));
                PhoneCloudResult<bool> acknowledged = wait(pass.session->acknowledge(*pass.sending, saved.head));
                return acknowledged ? PhoneCloudStatus() : PhoneCloudStatus(acknowledged.error());
            },
            [&](const Event::SaveFailed &saveFailed) -> PhoneCloudStatus {
                if (saveFailed.server) {
                    // Another writer won: its head comes in, ours is dropped
                    // and one more pass follows.
                    if (const PhoneCloudStatus received = wait(m_replica.receive(*saveFailed.server, pass.accountID)))
                        return received;
                    // Receiving may take long enough for a pause or a new start to come in; the
                    // engine is then left alone.
                    if (!isCurrent(pass, engine))
                        return std::nullopt;
                    engine.setHeadSavePending(false);
                    pass.repeatRequested = true;
                }
                // Recorded rather than returned: a save the server declined says nothing against
                // the engine's state, which stays trusted.
                pass.callbackFailure = saveFailed.failure;
                return std::nullopt;
            },
            [&](const Event::OperationFailed &operation) -> PhoneCloudStatus {
                pass.callbackFailure = operation.failure;
                return std::nullopt;
            },
            [&](const Event::PersistenceFailed &persistence) -> PhoneCloudStatus { return persistence.failure; },
        },
        event.value);
}

// Takes over a pass's result on the main thread. Members are replaced first, then an account
// change is handled, and only then is the outcome judged by its kind.
void PgCloudSync::finish(const Outcome &outcome, quint64 generation)
{
    // After a pause or account change the working flag may already belong to newer work, so an old
    // result must not even clear it.
    if (generation != m_generation)
        return;
    m_working = false;
    if (outcome.session)
        m_session = outcome.session;
    if (outcome.accountID)
        m_accountID = outcome.accountID;
    if (outcome.engine) {
        m_engine = outcome.engine;
        m_mayPersistEngine = outcome.mayPersistEngine;
    }
    // takeForeignNotice stands first because the chain stops at the first true value; placed later
    // it could be skipped, and the notices heard would stay and cause a further pass.
    m_repeat = takeForeignNotice() || m_repeat || outcome.repeatRequested;
    if (outcome.serverWentBack) {
        qCInfo(cloudLog) << "The server's head was behind this computer's; this computer's library went over it "
                            "or merged with what another computer saved over it.";
        m_notice = serverWentBackText;
    }
    if (outcome.accountChanged) {
        accountChanged();
        return;
    }
    switch (outcome.kind) {
    case Outcome::Kind::synced:
        // The approval has gone through, so later refreshes are ordinary passes again.
        m_approvalPending = false;
        // A success wipes failures, waits and the used-up mark at once, and the clean state is
        // stored.
        m_retry = PhoneCloudRetry();
        saveRetry();
        m_status.rest(outcome.phase, m_notice);
        if (outcome.phase == PhoneCloudSyncStatus::Phase::current)
            m_status.lastAcknowledged = now();
        publish(outcome.document);
        break;
    case Outcome::Kind::rest:
        // The replica is switched off or unbound, so session and engine are let go; a later start
        // builds both anew.
        if (const std::shared_ptr<PhoneCloudEngine> engine = retireEngine())
            engine->cancelOperations();
        m_retry.inFlight = false;
        saveRetry();
        m_status.rest(outcome.phase, std::nullopt);
        publish();
        break;
    case Outcome::Kind::failed:
        fail(*outcome.failure);
        break;
    }
    // Only a success is followed by an immediate repeat. After a failure the retry wait sets the
    // time, and repeating at once would go around it.
    if (m_repeat && outcome.kind == Outcome::Kind::synced) {
        m_repeat = false;
        refresh(false);
    }
}

void PgCloudSync::accountChanged()
{
    // Raised first, so work still queued for the old account finds itself out of date when it
    // returns.
    ++m_generation;
    cancelRetryWait();
    m_retry.nextAttempt.reset();
    m_retry.connectivityFailure = false;
    m_retry.inFlight = false;
    if (const std::shared_ptr<PhoneCloudEngine> engine = retireEngine())
        engine->cancelOperations();
    saveRetry();
    m_status.rest(
        PhoneCloudSyncStatus::Phase::paused, u"Cloud account changed. Your collection is still on this device."_s);
    publish();
}

// Makes the driver forget everything tied to one connection, but not the retry state or status,
// which callers settle themselves. The engine is returned so that it is cancelled once the driver
// no longer refers to it.
std::shared_ptr<PhoneCloudEngine> PgCloudSync::retireEngine()
{
    std::shared_ptr<PhoneCloudEngine> engine = std::move(m_engine);
    m_engine.reset();
    // Released here because the running job's result may be dropped, and then nothing else would
    // clear it.
    m_working = false;
    m_session.reset();
    m_accountID.reset();
    m_repeat = false;
    m_heardSequences.clear();
    m_heardUnreadable = false;
    m_approvalPending = false;
    // Back to unknown, so the next report of a reachable network is not mistaken for the end of an
    // outage.
    m_networkAvailable.reset();
    updatePolling();
    return engine;
}

// Turns a failure into a retry, a pause or a call for attention. It reads the replica on the pool
// first and decides on the main thread. A text passed in replaces the usual one unless an
// automatic retry is planned.
void PgCloudSync::fail(const PhoneCloudFailure &failure, const std::optional<QString> &why)
{
    qCInfo(cloudLog).noquote() << "Cloud sync failed:" << failure.message();
    // Not raised here: a start made while the job below runs raises it, and this failure then no
    // longer overwrites the newer pass's status.
    const quint64 generation = m_generation;
    cancelRetryWait();
    const PhoneCloudRetry::Failure classified = PhoneCloudRetry::classify(failure);
    const bool account = classified.kind == PhoneCloudRetry::Failure::Kind::account;
    // Has to be copied before an account failure retires the engine, since that drops the driver's
    // session. Only a conflict has a review to fetch.
    std::shared_ptr<PhoneCloudSyncSession> session = failure.isConflict() ? m_session : nullptr;
    if (account) {
        if (const std::shared_ptr<PhoneCloudEngine> engine = retireEngine())
            engine->cancelOperations();
    }
    // The replica before and after the account is let go, the conflict's
    // review and the library's document; failures to read leave them out.
    struct Found {
        PhoneCloudReplica::Status before;
        PhoneCloudReplica::Status after;
        std::optional<PhoneCloudReplica::ConflictReview> review;
        std::optional<LibraryDocument> document;
    };
    onMain(QtConcurrent::run(&m_pool,
               [this, session, account] {
                   Found found;
                   found.before = wait(m_replica.status());
                   // Lets the account go in the replica, which is why its status is read both
                   // before and after this call.
                   if (account)
                       (void)wait(m_replica.observeAccount(std::nullopt));
                   if (session) {
                       PhoneCloudResult<std::optional<PhoneCloudReplica::ConflictReview>> review
                           = wait(session->conflictReview());
                       if (review)
                           found.review = *review;
                   }
                   found.after = wait(m_replica.status());
                   if (StoreResult<LibraryDocument> document = wait(m_library.cloudDocument()))
                       found.document = *document;
                   return found;
               }),
        [this, generation, failure, classified, account, why](const Found &found) {
            if (generation != m_generation)
                return;
            // New heads arrived while the upload was prepared: they are applied
            // first, so the old head must not go out meanwhile.
            const bool deferred = failure.is(PhoneCloudError::pendingApplication) && m_mayPersistEngine
                && found.before.enabled && (found.before.application || !found.before.incoming.isEmpty());
            if (deferred && m_engine)
                m_engine->setHeadSavePending(false);
            // A deferral is counted as a passing failure without a server wait, whatever the
            // classification said, so it gets an automatic retry.
            const PhoneCloudRetry::Failure kind = deferred
                ? PhoneCloudRetry::Failure { PhoneCloudRetry::Failure::Kind::transient, std::nullopt, false }
                : classified;
            std::optional<Timestamp> next = m_retry.failed(kind, now(), m_jitter());
            // No automatic attempt survives in a driver that may not sync.
            if (next && !(m_mayPersistEngine && (found.after.enabled || m_approvalPending))) {
                next.reset();
                m_retry.nextAttempt.reset();
                m_retry.connectivityFailure = false;
                m_retry.inFlight = false;
            }
            // What was decided is on disk before it is scheduled or shown.
            if (!saveRetry())
                return;
            QString message = why.value_or(failureText(failure));
            PhoneCloudSyncStatus::Phase phase = PhoneCloudSyncStatus::Phase::attention;
            if (next) {
                phase = PhoneCloudSyncStatus::Phase::pending;
                // Three cases in order: a deferral names the new cloud changes, an unreachable
                // server gives the time of the next try, and other passing failures only promise a
                // retry.
                message = deferred ? deferredText : classified.connectivity ? nextTryText(true, *next, now()) : retryingText;
                scheduleRetry(*next);
            } else if (account) {
                phase = PhoneCloudSyncStatus::Phase::paused;
            }
            if (m_retry.exhausted)
                message += u" Automatic retry limit reached."_s;
            m_status.rest(phase, message);
            publish(found.document, found.review);
        });
}

// Reads the stored state once; from then on the copy in memory is the newer one. A state that
// cannot be restored leaves the loaded mark unset, which keeps saveRetry from writing over it.
PhoneCloudStatus PgCloudSync::loadRetry(const std::optional<QByteArray> &bytes)
{
    if (m_retryLoaded)
        return std::nullopt;
    PhoneCloudResult<PhoneCloudRetry> restored = PhoneCloudRetry::restored(bytes, now());
    if (!restored)
        return restored.error();
    m_retry = *restored;
    m_retryLoaded = true;
    return std::nullopt;
}

void PgCloudSync::pollDue()
{
    // The timer fires once and is inactive afterwards, so an active one means polling was armed
    // anew and this call is out of date.
    if (m_pollTimer.isActive() || !m_session || !m_accountID || m_working)
        return;
    // When all is current, looking at the server's head is enough and a whole pass is spared. A
    // pending state has work left, so it gets a pass.
    if (m_status.phase == PhoneCloudSyncStatus::Phase::current)
        checkRemoteHead();
    else if (m_status.phase == PhoneCloudSyncStatus::Phase::pending)
        refresh(false);
    updatePolling();
}

// Asks the server for its head without a pass. The job returns true when a pass is needed; it does
// not raise the generation, which is why the result is also matched against the session and engine
// it began with.
void PgCloudSync::checkRemoteHead()
{
    if (!m_engine || !m_session || !m_accountID)
        return;
    const quint64 generation = m_generation;
    std::shared_ptr<PhoneCloudSyncSession> session = m_session;
    std::shared_ptr<PhoneCloudEngine> engine = m_engine;
    m_working = true;
    m_repeat = false;
    m_pollTimer.stop();
    onMain(QtConcurrent::run(&m_pool,
               [this, account = *m_accountID, mayPersist = m_mayPersistEngine]() -> PhoneCloudResult<bool> {
                   // Asked before and after the head is read: equal answers on both sides tie the
                   // head to the expected account.
                   const auto sameAccount = [&]() -> PhoneCloudStatus {
                       PhoneCloudResult<QString> signedIn = wait(m_transport.accountID());
                       if (!signedIn)
                           return signedIn.error();
                       if (*signedIn != account)
                           return PhoneCloudFailure(PhoneCloudError::accountChanged);
                       return std::nullopt;
                   };
                   if (const PhoneCloudStatus failed = sameAccount())
                       return *failed;
                   PhoneCloudResult<std::optional<PhoneCloudRemoteHead>> head = wait(m_transport.head(account));
                   if (!head)
                       return head.error();
                   if (const PhoneCloudStatus failed = sameAccount())
                       return *failed;
                   if (!*head) {
                       // A server emptied after this computer synced: a pass
                       // saves the library to it again.
                       const PhoneCloudReplica::Status status = wait(m_replica.status());
                       // An empty server is an error only if this replica has no agreed baseline
                       // and nothing arriving or being applied. With any of these, the check goes
                       // on and asks for a pass.
                       if (!status.baseline && status.incoming.isEmpty() && !status.application)
                           return PhoneCloudFailure(PhoneCloudError::missingContent);
                   }
                   if (!mayPersist)
                       return PhoneCloudFailure(PhoneCloudError::invalid);
                   if (!*head)
                       return true;
                   // A server put back to an earlier state: a pass goes over it.
                   if (PhoneCloudReplica::isBehind(wait(m_replica.status()), **head))
                       return true;
                   if (const PhoneCloudStatus failed = wait(m_replica.receive(**head, account)))
                       return *failed;
                   const PhoneCloudReplica::Status status = wait(m_replica.status());
                   // After the head was handed to the replica, anything waiting there calls for a
                   // pass; otherwise polling simply continues.
                   return status.upload || status.application || !status.incoming.isEmpty();
               }),
        [this, generation, session, engine](const PhoneCloudResult<bool> &work) {
            // A newer start, a pause or an account change owns the driver now.
            if (generation != m_generation || session != m_session || engine != m_engine)
                return;
            m_working = false;
            m_repeat = takeForeignNotice() || m_repeat;
            // Sent for failed checks as well, before the result is handled.
            Q_EMIT headChecked();
            if (!work) {
                fail(work.error());
                return;
            }
            // A request noted during the check leads to a pass even if the head brought nothing.
            if (*work || m_repeat) {
                m_repeat = false;
                refresh(false);
                return;
            }
            updatePolling();
        });
}

// The driver stops at once on the main thread, while the replica's own pause waits in the
// one-thread pool behind a pass still running. That pass's result is dropped because of the raised
// number.
void PgCloudSync::pause()
{
    const quint64 generation = ++m_generation;
    cancelRetryWait();
    if (const std::shared_ptr<PhoneCloudEngine> engine = retireEngine())
        engine->cancelOperations();
    onMain(QtConcurrent::run(&m_pool,
               [this]() -> PhoneCloudResult<PhoneCloudReplica::Status> {
                   if (const PhoneCloudStatus failed = wait(m_replica.pause()))
                       return *failed;
                   return wait(m_replica.status());
               }),
        [this, generation](const PhoneCloudResult<PhoneCloudReplica::Status> &status) {
            if (generation != m_generation)
                return;
            if (!status) {
                fail(status.error());
                return;
            }
            // A pause can be the first action after a start. Without this the retry state would
            // not be loaded and saveRetry would refuse to write.
            if (const PhoneCloudStatus failed = loadRetry(status->retryState)) {
                fail(*failed);
                return;
            }
            m_retry.nextAttempt.reset();
            m_retry.connectivityFailure = false;
            m_retry.inFlight = false;
            saveRetry();
            m_status.rest(PhoneCloudSyncStatus::Phase::paused, std::nullopt);
            publish();
        });
}

// Applies the user's answers to a conflict. The future gives true once they are applied and a pass
// for them has been requested; it gives false at once while other work runs or when no session
// holds the review.
QFuture<bool> PgCloudSync::resolve(
    const PhoneCloudReplica::ConflictReview &review, const PhoneCloudReviewChoices &choices)
{
    if (m_working || !m_session)
        return QtFuture::makeReadyFuture(false);
    m_working = true;
    const quint64 generation = m_generation;
    updatePolling();
    // Shared because the success and failure handlers both keep it; only one of them runs, so the
    // promise is answered once.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    const auto answer = [promise](bool applied) {
        promise->addResult(applied);
        promise->finish();
    };
    onMain(
        QtConcurrent::run(&m_pool,
            [this, session = m_session, review, choices]() -> PhoneCloudResult<LibraryDocument> {
                if (const PhoneCloudStatus failed = wait(session->resolve(review, choices)))
                    return *failed;
                StoreResult<LibraryDocument> document = wait(m_library.cloudDocument());
                if (!document)
                    return PhoneCloudFailure(document.error());
                return *document;
            }),
        [this, generation, answer](const PhoneCloudResult<LibraryDocument> &document) {
            if (generation != m_generation)
                return answer(false);
            m_working = false;
            if (!document) {
                // The special text tells the user that the choices failed, while the retry
                // decision still follows from the failure itself.
                fail(document.error(), resolutionFailureText(document.error()));
                return answer(false);
            }
            m_status.rest(PhoneCloudSyncStatus::Phase::pending, std::nullopt);
            publish(*document);
            // Counts as the user's request, so the combined collection is uploaded without waiting
            // for an earlier retry time.
            refresh(true);
            answer(true);
        },
        [answer] { answer(false); });
    return promise->future();
}

// Looks only at the time the server set, not at the driver's own growing waits: reading a recovery
// point need not sit those out, but must respect what the server asked for.
std::optional<PhoneCloudRetryWait> PgCloudSync::retryWindow() const
{
    if (m_retry.serverNotBefore
        && m_retry.serverNotBefore->secondsSinceReferenceDate() > now().secondsSinceReferenceDate())
        return PhoneCloudRetryWait { *m_retry.serverNotBefore };
    return std::nullopt;
}

// Prepares a recovery reader for either the account signed in now or the one the replica
// remembers. The checks on stored state run on the main thread, and the calls to the server then
// move to the recovery pool.
QFuture<PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>>> PgCloudSync::reader(bool signedIn)
{
    using Reader = PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>>;
    auto promise = std::make_shared<QPromise<Reader>>();
    promise->start();
    const auto answer = [promise](Reader reader) {
        promise->addResult(std::move(reader));
        promise->finish();
    };
    onMain(
        m_replica.status(),
        [this, signedIn, answer](const PhoneCloudReplica::Status &status) {
            // Without a sign-in to ask about, the replica's account is the only source, so a
            // replica that has none is refused.
            if (!signedIn && !status.accountID)
                return answer(PgRecoveryRefusal(PhoneCloudFailure(PhoneCloudError::notEnabled)));
            if (const PhoneCloudStatus failed = loadRetry(status.retryState))
                return answer(PgRecoveryRefusal(*failed));
            if (std::optional<PhoneCloudRetryWait> paused = retryWindow())
                return answer(PgRecoveryRefusal(*paused));
            m_recoveryPool.start([this, signedIn, answer, account = status.accountID.value_or(QString())]() mutable {
                if (signedIn) {
                    // Asked twice: a reader never mixes two accounts' checkpoints.
                    PhoneCloudResult<QString> first = wait(m_transport.accountID());
                    if (!first)
                        return answer(PgRecoveryRefusal(first.error()));
                    PhoneCloudResult<QString> second = wait(m_transport.accountID());
                    if (!second)
                        return answer(PgRecoveryRefusal(second.error()));
                    if (*first != *second)
                        return answer(PgRecoveryRefusal(PhoneCloudFailure(PhoneCloudError::accountChanged)));
                    account = *first;
                }
                PhoneCloudResult<std::unique_ptr<PhoneCloudRecovery>> made
                    = PhoneCloudRecovery::make(m_transport, account);
                if (!made)
                    return answer(PgRecoveryRefusal(made.error()));
                // Turned into a shared pointer because a future's result may be copied to several
                // takers, which a unique pointer does not allow.
                answer(std::shared_ptr<PhoneCloudRecovery>(std::move(*made)));
            });
        },
        [answer] { answer(PgRecoveryRefusal(PhoneCloudFailure(PhoneCloudError::invalid))); });
    return promise->future();
}

QFuture<PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>>> PgCloudSync::authorizeRecovery()
{
    // Goes by the sign-in rather than the replica, so a computer that has never synchronized can
    // still reach the recovery points.
    return reader(true);
}

namespace {

// Runs `read` on a reader that was handed out, passing a refusal through.
template <class T, class Read>
PgRecoveryResult<T> withReader(const PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>> &reader, Read read)
{
    if (!reader)
        return reader.error();
    // Waits on the recovery pool's thread, where both callers continue their futures, so the main
    // thread stays free.
    PhoneCloudResult<T> result = wait(read(**reader));
    if (!result)
        return PgRecoveryRefusal(result.error());
    return std::move(*result);
}

} // namespace

QFuture<PgRecoveryResult<PhoneCloudRecoveryPage>> PgCloudSync::recoveryPage(const std::optional<QByteArray> &cursor)
{
    // Each page makes a new reader and so repeats the account and server-wait checks. The cursor
    // is copied, since the caller's may be gone when the pool runs this.
    return reader(false).then(
        &m_recoveryPool, [cursor](const PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>> &r) {
            return withReader<PhoneCloudRecoveryPage>(
                r, [&](PhoneCloudRecovery &recovery) { return recovery.page(cursor); });
        });
}

QFuture<PgRecoveryResult<CollectionBackup>> PgCloudSync::recoveryBackup(const PhoneCloudRecoveryPoint &point)
{
    return reader(false).then(&m_recoveryPool, [point](const PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>> &r) {
        return withReader<CollectionBackup>(r, [&](PhoneCloudRecovery &recovery) { return recovery.backup(point); });
    });
}

void PgCloudSync::scheduleRetry(Timestamp at)
{
    // Replaces a wait already armed and raises the ticket, so the number stored below belongs to
    // this wait alone.
    cancelRetryWait();
    const double seconds = at.secondsSinceReferenceDate() - now().secondsSinceReferenceDate();
    const double longest = double(longestRetryWait.count());
    // Not a number counts as no wait at all.
    const double capped = std::isnan(seconds) ? 0.0 : std::clamp(seconds, 0.0, longest);
    // A deadline beyond the longest wait is reached in stages. If the longest were 60 seconds, one
    // 150 seconds away would take waits of 60, 60 and 30, each re-armed by retryDue. A deadline
    // already past gives zero and fires on the next turn of the event loop.
    const RetryWait armed { m_retryTicket, m_generation, at, std::chrono::milliseconds(qint64(capped * 1000)) };
    m_retryWait = armed;
    m_retryConnection = connect(&m_retryTimer, &QTimer::timeout, this,
        [this, armed] { retryDue(armed.ticket, armed.operation, armed.deadline); });
    m_retryTimer.start(armed.interval);
}

void PgCloudSync::cancelRetryWait()
{
    // Raised even when no wait is armed; a timeout already on its way then carries an old ticket
    // and is ignored.
    ++m_retryTicket;
    m_retryTimer.stop();
    disconnect(m_retryConnection);
    m_retryWait.reset();
}

void PgCloudSync::retryDue(quint64 ticket, quint64 operation, Timestamp deadline)
{
    // Both numbers must match: the ticket rules out a replaced wait, the generation rules out one
    // from before a new pass or a pause.
    if (ticket != m_retryTicket || operation != m_generation)
        return;
    m_retryTimer.stop();
    disconnect(m_retryConnection);
    m_retryWait.reset();
    // The clock is read again because the wait may have been capped or the system time set back,
    // and the attempt must not come early.
    if (deadline.secondsSinceReferenceDate() > now().secondsSinceReferenceDate()) {
        scheduleRetry(deadline);
        return;
    }
    refresh(false);
}

// Returns true once the state could be encoded and its write was started, not when it is on disk.
// A write that fails later is reported through retryNotSaved.
bool PgCloudSync::saveRetry()
{
    // A state never read is never overwritten, and a broken one never written.
    PhoneCloudResult<QByteArray> bytes
        = m_retryLoaded ? m_retry.serialized() : PhoneCloudResult<QByteArray>(PhoneCloudError::invalid);
    if (!bytes) {
        retryNotSaved();
        return false;
    }
    const quint64 generation = m_generation;
    onMain(m_replica.storeRetryState(*bytes), [this, generation](const PhoneCloudStatus &failed) {
        // A late write failure from before a newer pass or a pause must not stop what came after
        // it.
        if (failed && generation == m_generation)
            retryNotSaved();
    });
    return true;
}

// Without a stored retry state the limits would not survive a restart, so automatic attempts end
// here and the user is told.
void PgCloudSync::retryNotSaved()
{
    cancelRetryWait();
    m_retry.nextAttempt.reset();
    m_retry.connectivityFailure = false;
    m_retry.inFlight = false;
    m_status.rest(PhoneCloudSyncStatus::Phase::attention,
        u"Cloud retry state could not be saved. Synchronization stopped; your local collection remains available."_s);
    publish();
}

void PgCloudSync::takeProgress()
{
    QList<PhoneCloudProgress> waiting;
    {
        // The list is swapped out so the lock is held only briefly; the reporting thread need not
        // wait while the status is published.
        QMutexLocker locker(&m_progressMailbox->mutex);
        waiting.swap(m_progressMailbox->waiting);
        m_progressMailbox->posted = false;
    }
    for (const PhoneCloudProgress &progress : std::as_const(waiting)) {
        // If stage A reports at 0 ms it is shown; another A at 100 ms is held until the timer
        // fires at 250 ms. A report of stage B in between is shown at once.
        if (m_progressThrottle.isActive() && m_lastProgressStage == progress.stage()) {
            m_heldProgress = progress;
            continue;
        }
        // An older report still held would otherwise appear after this one and move the display
        // back.
        m_heldProgress.reset();
        m_lastProgressStage = progress.stage();
        report(progress, m_generation);
        m_progressThrottle.start();
    }
}

void PgCloudSync::report(const PhoneCloudProgress &progress, quint64 generation)
{
    // A report can arrive after its pass has ended; without the working test it would put a
    // progress line over the final status.
    if (generation != m_generation || !m_working)
        return;
    m_status.reportProgress(progress, now());
    publish();
}

void PgCloudSync::publish(
    const std::optional<LibraryDocument> &document, const std::optional<PhoneCloudReplica::ConflictReview> &review)
{
    // Copied at the last moment, so the status shown carries the retry time just decided.
    m_status.nextRetry = m_retry.nextAttempt;
    updatePolling();
    Q_EMIT changed(m_status, document, review);
}

void PgCloudSync::updatePolling()
{
    // Polling runs only in the foreground, with a complete connection and no other work. A planned
    // retry or a used-up limit switches it off, because a poll in the pending phase would start a
    // pass and go around the wait.
    const bool poll = m_foreground && m_engine && m_session && m_accountID && !m_working
        && (m_status.phase == PhoneCloudSyncStatus::Phase::current
            || m_status.phase == PhoneCloudSyncStatus::Phase::pending)
        && !m_retry.nextAttempt && !m_retry.exhausted;
    // A running timer is left alone rather than restarted; frequent status changes would otherwise
    // keep pushing the next poll away.
    if (!poll)
        m_pollTimer.stop();
    else if (!m_pollTimer.isActive())
        m_pollTimer.start(m_pollInterval);
}

} // namespace sleevebox
