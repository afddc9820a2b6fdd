#include "cloud/pg_cloud_sync.h"

#include "cloud/pg_cloud_transport.h"
#include "cloud/pg_notify_listener.h"
#include "cloud/pg_sync_engine.h"
#include "core/base/clock.h"
#include "core/base/main_thread.h"
#include "core/replica/phone_cloud_replica.h"
#include "core/replica/phone_cloud_sync_session.h"
#include "core/store/cloud_library.h"
#include "platform/wake_notifier.h"

#include <QDir>
#include <QNetworkInformation>
#include <QPromise>
#include <QRandomGenerator>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

template <class T> T wait(QFuture<T> future)
{
    future.waitForFinished();
    return future.result();
}

const QString retryingText = u"Changes remain on this device. Cloud will retry automatically."_s;

// What a failure says to the user; each text says what was kept safe.
QString failureText(const PhoneCloudFailure &failure)
{
    using Kind = PhoneCloudTransportError::Kind;
    if (failure.is(PhoneCloudError::accountChanged))
        return u"Cloud is unavailable or the account changed. Your collection is still on this device."_s;
    if (failure.isConflict())
        return u"Some changes need your review. Conflicting changes have not been applied."_s;
    if (failure.is(PhoneCloudError::staleOperation))
        return u"The collection changed while this comparison was open. Refresh the comparison before choosing again."_s;
    if (failure.is(PhoneCloudError::missingContent))
        return u"Some cloud data is missing. Your local collection has not been replaced."_s;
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
        case Kind::other:
            break;
        }
    }
    if (failure.isCancelled())
        return u"Synchronization was interrupted. Changes remain on this device."_s;
    return u"Cloud synchronization stopped safely. Your local collection remains available. "_s + failure.message();
}

} // namespace

struct PgCloudSync::Outcome {
    enum class Kind { current, rest, failed };
    Kind kind = Kind::failed;
    PhoneCloudSyncStatus::Phase restPhase = PhoneCloudSyncStatus::Phase::disconnected;
    std::optional<PhoneCloudFailure> failure;
    std::optional<QString> accountID;
    std::shared_ptr<PhoneCloudSyncSession> session;
    std::optional<LibraryDocument> document;

    static Outcome failed(PhoneCloudFailure failure) { return { Kind::failed, {}, std::move(failure), {}, {}, {} }; }
    static Outcome rest(const PhoneCloudReplica::Status &status)
    {
        return { Kind::rest,
            status.accountID ? PhoneCloudSyncStatus::Phase::paused : PhoneCloudSyncStatus::Phase::disconnected,
            std::nullopt, {}, {}, {} };
    }
};

PgCloudSync::PgCloudSync(CloudLibrary &library, PhoneCloudReplica &replica, PgCloudTransport &transport,
    const Clock &clock, std::function<double()> jitter, QObject *parent)
    : QObject(parent)
    , m_library(library)
    , m_replica(replica)
    , m_transport(transport)
    , m_clock(clock)
    , m_jitter(jitter ? std::move(jitter) : [] { return 0.8 + 0.4 * QRandomGenerator::global()->generateDouble(); })
{
    m_pool.setMaxThreadCount(1);
    m_recoveryPool.setMaxThreadCount(1);
    m_pollTimer.setSingleShot(true);
    m_retryTimer.setSingleShot(true);
    connect(&m_pollTimer, &QTimer::timeout, this, &PgCloudSync::pollDue);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { refresh(false); });
    // Nothing of an interrupted process's staging outlives a start.
    m_pool.start([directory = replica.directory()] { QDir(directory + u"/Staging"_s).removeRecursively(); });
    // Without a backend the network counts as reachable.
    if (QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
        QNetworkInformation *information = QNetworkInformation::instance();
        connect(information, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                networkChanged(reachability != QNetworkInformation::Reachability::Disconnected);
            });
    }
}

PgCloudSync::~PgCloudSync()
{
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
    deliverToMainThread(std::move(future), this, std::move(handler),
        [failed = std::move(failed)](const QString &) mutable { failed(); });
}

template <class T, class Handler> void PgCloudSync::onMain(QFuture<T> future, Handler handler)
{
    // Work that ended with an exception stops this driver's work safely.
    onMain(std::move(future), std::move(handler), [this] {
        m_working = false;
        fail(PhoneCloudFailure(PhoneCloudError::invalid));
    });
}

void PgCloudSync::setListener(PgNotifyListener *listener)
{
    m_listener = listener;
    connect(listener, &PgNotifyListener::notified, this, [this] { refresh(false); });
}

void PgCloudSync::setWakeNotifier(WakeNotifier *notifier)
{
    connect(notifier, &WakeNotifier::woke, this, [this] { refresh(false); });
}

void PgCloudSync::setForeground(bool foreground)
{
    m_foreground = foreground;
    updatePolling();
}

void PgCloudSync::networkChanged(bool reachable)
{
    const bool restored = reachable && m_networkAvailable == false;
    m_networkAvailable = reachable;
    if (!restored)
        return;
    if (const std::optional<Timestamp> next = m_retry.networkRestored(now())) {
        saveRetry();
        scheduleRetry(*next);
    }
}

void PgCloudSync::start(bool approve, bool userInitiated)
{
    if (m_working) {
        m_repeat = true;
        return;
    }
    const bool userRequest = userInitiated || (approve && !m_approvalPending);
    if (approve)
        m_approvalPending = true;
    m_working = true;
    m_repeat = false;
    const quint64 generation = ++m_generation;
    m_retryTimer.stop();
    onMain(QtConcurrent::run(&m_pool, [this] { return wait(m_replica.status()); }),
        [this, generation, approve, userRequest](const PhoneCloudReplica::Status &first) {
            if (generation != m_generation)
                return;
            if (const PhoneCloudStatus failed = loadRetry(first.retryState)) {
                m_working = false;
                fail(*failed);
                return;
            }
            if (userRequest)
                m_retry.userRequested(now());
            if (!approve && !first.enabled) {
                m_working = false;
                m_status.rest(Outcome::rest(first).restPhase, std::nullopt);
                publish();
                return;
            }
            // An automatic wake-up does nothing once the retries are used up.
            if (m_retry.exhausted && !userRequest && m_status.phase == PhoneCloudSyncStatus::Phase::attention) {
                m_working = false;
                return;
            }
            begin(approve);
        });
}

void PgCloudSync::refresh(bool userInitiated)
{
    start(m_approvalPending, userInitiated);
}

void PgCloudSync::begin(bool approve)
{
    if (m_retry.exhausted) {
        m_working = false;
        m_status.rest(
            PhoneCloudSyncStatus::Phase::attention, u"Automatic retry limit reached. Changes remain on this device."_s);
        publish();
        return;
    }
    if (m_retry.nextAttempt && m_retry.nextAttempt->secondsSinceReferenceDate() > now().secondsSinceReferenceDate()) {
        m_working = false;
        scheduleRetry(*m_retry.nextAttempt);
        m_status.rest(PhoneCloudSyncStatus::Phase::pending, u"Waiting for cloud's retry window."_s);
        publish();
        return;
    }
    m_retry.nextAttempt.reset();
    m_retry.connectivityFailure = false;
    m_retry.inFlight = true;
    saveRetry();
    const quint64 generation = m_generation;
    m_status.reportProgress(PhoneCloudProgress(PhoneCloudProgress::Stage::checkingAccount), now());
    publish();
    onMain(QtConcurrent::run(&m_pool, [this, approve, session = m_session] { return runPass(approve, session); }),
        [this, generation](const Outcome &outcome) { finish(outcome, generation); });
}

PgCloudSync::Outcome PgCloudSync::runPass(bool approve, std::shared_ptr<PhoneCloudSyncSession> session)
{
    const PhoneCloudReplica::Status first = wait(m_replica.status());
    // Zones are made only for a replica that never synchronized.
    PhoneCloudResult<QString> account = wait(m_transport.ensureZones(first.generation == 0));
    if (!account)
        return Outcome::failed(account.error());
    const PhoneCloudStatus bound
        = wait(approve ? m_replica.approveAccount(*account) : m_replica.observeAccount(*account));
    if (bound)
        return Outcome::failed(*bound);
    const PhoneCloudReplica::Status status = wait(m_replica.status());
    if (!status.enabled)
        return Outcome::rest(status);
    if (!session || session->accountID() != *account) {
        session.reset();
        session = std::make_shared<PhoneCloudSyncSession>(
            m_library, m_replica, m_transport, *account, [this](const PhoneCloudProgress &progress) {
                // The session outlives the pass that made it: its reports
                // belong to whichever pass runs when they arrive.
                QMetaObject::invokeMethod(this, [this, progress] { report(progress, m_generation); });
            });
    }
    PgSyncEngine::State state;
    if (status.engineState) {
        PhoneCloudResult<PgSyncEngine::State> saved = PgSyncEngine::decodeState(*status.engineState);
        if (!saved)
            return Outcome::failed(saved.error());
        state = *saved;
    }
    PgSyncEngine engine(m_transport, state);
    const auto keepState
        = [&]() { return wait(m_replica.storeEngineState(PgSyncEngine::encodeState(engine.state()), *account)); };
    // The failure keeps the session, which a conflict's review comes from.
    const auto failed = [&](PhoneCloudFailure failure) {
        Outcome outcome = Outcome::failed(std::move(failure));
        outcome.session = session;
        outcome.accountID = *account;
        return outcome;
    };
    const auto current = [&]() {
        StoreResult<LibraryDocument> document = wait(m_library.cloudDocument());
        return Outcome { Outcome::Kind::current, {}, std::nullopt, *account, session,
            document ? std::optional(*document) : std::nullopt };
    };
    for (int round = 0; round < maximumSaveRounds; ++round) {
        PhoneCloudResult<QList<PgCloudTransport::Change>> changes = wait(engine.fetch(*account));
        if (!changes)
            return failed(changes.error());
        for (const PgCloudTransport::Change &change : *changes) {
            if (const PhoneCloudStatus received = wait(session->receive(change.head)))
                return failed(*received);
            engine.accept(change);
        }
        if (const PhoneCloudStatus kept = keepState())
            return failed(*kept);
        PhoneCloudResult<std::optional<PhoneCloudReplica::Upload>> upload = wait(session->prepareUpload());
        if (!upload)
            return failed(upload.error());
        if (!*upload)
            return current();
        PhoneCloudResult<PgCloudTransport::HeadSave> saved = wait(engine.send(**upload, *account));
        if (!saved)
            return failed(saved.error());
        if (saved->saved && saved->server) {
            engine.sent(*saved);
            PhoneCloudResult<bool> acknowledged = wait(session->acknowledge(**upload, *saved->server));
            if (!acknowledged)
                return failed(acknowledged.error());
            if (const PhoneCloudStatus kept = keepState())
                return failed(*kept);
            return current();
        }
        // Another computer saved first: take its head in and try again.
        if (saved->server) {
            if (const PhoneCloudStatus received = wait(session->receive(*saved->server)))
                return failed(*received);
        }
    }
    return failed(PhoneCloudTransportError {
        PhoneCloudTransportError::Kind::serverRecordChanged, u"Another computer kept saving first."_s, std::nullopt });
}

void PgCloudSync::finish(const Outcome &outcome, quint64 generation)
{
    if (generation != m_generation)
        return;
    m_working = false;
    if (outcome.session)
        m_session = outcome.session;
    if (outcome.accountID)
        m_accountID = outcome.accountID;
    switch (outcome.kind) {
    case Outcome::Kind::current:
        m_approvalPending = false;
        m_retry = PhoneCloudRetry();
        saveRetry();
        m_status.rest(PhoneCloudSyncStatus::Phase::current, std::nullopt);
        m_status.lastAcknowledged = now();
        publish(outcome.document);
        break;
    case Outcome::Kind::rest:
        m_session.reset();
        m_accountID.reset();
        m_retry.inFlight = false;
        saveRetry();
        m_status.rest(outcome.restPhase, std::nullopt);
        publish();
        break;
    case Outcome::Kind::failed:
        fail(*outcome.failure);
        break;
    }
    if (m_repeat && outcome.kind == Outcome::Kind::current) {
        m_repeat = false;
        refresh(false);
    }
}

void PgCloudSync::fail(const PhoneCloudFailure &failure)
{
    const PhoneCloudRetry::Failure kind = PhoneCloudRetry::classify(failure);
    const std::optional<Timestamp> next = m_retry.failed(kind, now(), m_jitter());
    QString message = failureText(failure);
    PhoneCloudSyncStatus::Phase phase = PhoneCloudSyncStatus::Phase::attention;
    if (kind.kind == PhoneCloudRetry::Failure::Kind::account) {
        phase = PhoneCloudSyncStatus::Phase::paused;
        m_session.reset();
        m_accountID.reset();
        (void)m_replica.observeAccount(std::nullopt);
    } else if (next) {
        phase = PhoneCloudSyncStatus::Phase::pending;
        message = retryingText;
        scheduleRetry(*next);
    } else if (m_retry.exhausted) {
        message += u" Automatic retry limit reached."_s;
    }
    saveRetry();
    m_status.rest(phase, message);
    // The library's document, and for a conflict its review, travel with this
    // publication; a failure to read either leaves it out.
    const quint64 generation = m_generation;
    std::shared_ptr<PhoneCloudSyncSession> session = failure.isConflict() ? m_session : nullptr;
    onMain(QtConcurrent::run(&m_pool,
               [this, session] {
                   std::optional<PhoneCloudReplica::ConflictReview> review;
                   if (session) {
                       PhoneCloudResult<std::optional<PhoneCloudReplica::ConflictReview>> found
                           = wait(session->conflictReview());
                       if (found)
                           review = *found;
                   }
                   StoreResult<LibraryDocument> document = wait(m_library.cloudDocument());
                   return std::pair(document ? std::optional(*document) : std::nullopt, review);
               }),
        [this, generation](
            const std::pair<std::optional<LibraryDocument>, std::optional<PhoneCloudReplica::ConflictReview>> &found) {
            if (generation == m_generation)
                publish(found.first, found.second);
        });
}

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
    if (m_pollTimer.isActive() || !m_session || !m_accountID || m_working)
        return;
    if (m_status.phase == PhoneCloudSyncStatus::Phase::current)
        checkRemoteHead();
    else if (m_status.phase == PhoneCloudSyncStatus::Phase::pending)
        refresh(false);
    updatePolling();
}

void PgCloudSync::checkRemoteHead()
{
    if (!m_session || !m_accountID)
        return;
    const quint64 generation = m_generation;
    std::shared_ptr<PhoneCloudSyncSession> session = m_session;
    m_working = true;
    m_repeat = false;
    m_pollTimer.stop();
    onMain(QtConcurrent::run(&m_pool,
               [this, account = *m_accountID]() -> PhoneCloudResult<bool> {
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
                   if (!*head)
                       return PhoneCloudFailure(PhoneCloudError::missingContent);
                   if (const PhoneCloudStatus failed = wait(m_replica.receive(**head, account)))
                       return *failed;
                   const PhoneCloudReplica::Status status = wait(m_replica.status());
                   return status.upload || status.application || !status.incoming.isEmpty();
               }),
        [this, generation, session](const PhoneCloudResult<bool> &work) {
            // A newer start, a pause or an account change owns the driver now.
            if (generation != m_generation || session != m_session)
                return;
            m_working = false;
            Q_EMIT headChecked();
            if (!work) {
                fail(work.error());
                return;
            }
            if (*work || m_repeat) {
                m_repeat = false;
                refresh(false);
                return;
            }
            updatePolling();
        });
}

void PgCloudSync::pause()
{
    const quint64 generation = ++m_generation;
    m_retryTimer.stop();
    m_session.reset();
    m_accountID.reset();
    m_working = false;
    m_repeat = false;
    m_approvalPending = false;
    m_pollTimer.stop();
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

QFuture<bool> PgCloudSync::resolve(
    const PhoneCloudReplica::ConflictReview &review, const PhoneCloudReviewChoices &choices)
{
    if (m_working || !m_session)
        return QtFuture::makeReadyFuture(false);
    m_working = true;
    const quint64 generation = m_generation;
    updatePolling();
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
                fail(document.error());
                return answer(false);
            }
            m_status.rest(PhoneCloudSyncStatus::Phase::pending, std::nullopt);
            publish(*document);
            refresh(true);
            answer(true);
        },
        [answer] { answer(false); });
    return promise->future();
}

std::optional<PhoneCloudRetryWait> PgCloudSync::retryWindow() const
{
    if (m_retry.serverNotBefore
        && m_retry.serverNotBefore->secondsSinceReferenceDate() > now().secondsSinceReferenceDate())
        return PhoneCloudRetryWait { *m_retry.serverNotBefore };
    return std::nullopt;
}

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
                answer(std::shared_ptr<PhoneCloudRecovery>(std::move(*made)));
            });
        },
        [answer] { answer(PgRecoveryRefusal(PhoneCloudFailure(PhoneCloudError::invalid))); });
    return promise->future();
}

QFuture<PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>>> PgCloudSync::authorizeRecovery()
{
    return reader(true);
}

namespace {

// Runs `read` on a reader that was handed out, passing a refusal through.
template <class T, class Read>
PgRecoveryResult<T> withReader(const PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>> &reader, Read read)
{
    if (!reader)
        return reader.error();
    PhoneCloudResult<T> result = wait(read(**reader));
    if (!result)
        return PgRecoveryRefusal(result.error());
    return std::move(*result);
}

} // namespace

QFuture<PgRecoveryResult<PhoneCloudRecoveryPage>> PgCloudSync::recoveryPage(const std::optional<QByteArray> &cursor)
{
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
    const double seconds = at.secondsSinceReferenceDate() - now().secondsSinceReferenceDate();
    m_retryTimer.start(std::chrono::milliseconds(qint64(std::clamp(seconds, 0.0, 3600.0) * 1000)));
}

void PgCloudSync::saveRetry()
{
    PhoneCloudResult<QByteArray> bytes = m_retry.serialized();
    if (!bytes)
        return;
    const quint64 generation = m_generation;
    onMain(m_replica.storeRetryState(*bytes), [this, generation](const PhoneCloudStatus &failed) {
        if (!failed || generation != m_generation)
            return;
        m_retryTimer.stop();
        m_retry.nextAttempt.reset();
        m_retry.connectivityFailure = false;
        m_retry.inFlight = false;
        m_status.rest(PhoneCloudSyncStatus::Phase::attention,
            u"Cloud retry state could not be saved. Synchronization stopped; your local collection remains available."_s);
        publish();
    });
}

void PgCloudSync::report(const PhoneCloudProgress &progress, quint64 generation)
{
    if (generation != m_generation || !m_working)
        return;
    m_status.reportProgress(progress, now());
    publish();
}

void PgCloudSync::publish(
    const std::optional<LibraryDocument> &document, const std::optional<PhoneCloudReplica::ConflictReview> &review)
{
    m_status.nextRetry = m_retry.nextAttempt;
    updatePolling();
    Q_EMIT changed(m_status, document, review);
}

void PgCloudSync::updatePolling()
{
    const bool poll = m_foreground && m_session && m_accountID && !m_working
        && (m_status.phase == PhoneCloudSyncStatus::Phase::current
            || m_status.phase == PhoneCloudSyncStatus::Phase::pending)
        && !m_retry.nextAttempt && !m_retry.exhausted;
    if (!poll)
        m_pollTimer.stop();
    else if (!m_pollTimer.isActive())
        m_pollTimer.start(m_pollInterval);
}

} // namespace sleevebox
