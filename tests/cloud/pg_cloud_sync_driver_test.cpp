// The cloud sync driver over a server in memory and a scripted sync engine.
#include "cloud/pg_cloud_sync.h"
#include "cloud/phone_cloud_driver_transport.h"
#include "cloud_test_support.h"
#include "core/replica/replica_samples.h"
#include "support/in_memory_cloud_transport.h"
#include "support/manual_clock.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

using Phase = PhoneCloudSyncStatus::Phase;
using Event = PhoneCloudDriverEvent;

// The in-memory server with the zones the driver makes sure of.
class MemoryDriverTransport final : public PhoneCloudDriverTransport {
public:
    // Open to the tests, which script its failures and read its head directly.
    test::InMemoryCloudTransport server;

    // There are no zones in memory, so this answers with the account. A failure scripted for
    // accountID therefore hits this call too.
    QFuture<PhoneCloudResult<QString>> ensureZones(bool) override { return server.accountID(); }
    QFuture<PhoneCloudResult<QString>> accountID() override { return server.accountID(); }
    QFuture<PhoneCloudResult<std::optional<PhoneCloudRemoteHead>>> head(const QString &account) override
    {
        return server.head(account);
    }
    QFuture<PhoneCloudResult<QByteArray>> download(const QString &hash, const QString &account) override
    {
        return server.download(hash, account);
    }
    QFuture<PhoneCloudStatus> upload(const QString &hash, const QByteArray &data, const QString &account) override
    {
        return server.upload(hash, data, account);
    }
    QFuture<PhoneCloudStatus> preserveRecoveryPoint(const QString &head, const QString &account) override
    {
        return server.preserveRecoveryPoint(head, account);
    }
    QFuture<PhoneCloudResult<PhoneCloudRecoveryPage>> recoveryPoints(
        const std::optional<QByteArray> &cursor, const QString &account) override
    {
        return server.recoveryPoints(cursor, account);
    }

    // Another computer's library on the server: its blobs and its head.
    PhoneCloudRemoteHead publish(const LibraryDocument &document)
    {
        // The blobs go in before the head, so the head never names content that the server lacks.
        // It takes the current generation plus 1 with the current server fields, or generation 1
        // without any, which are the terms for a save that wins.
        const PhoneCloudSnapshot snapshot = samples::snapshotOf(document);
        for (auto blob = snapshot.blobs().cbegin(); blob != snapshot.blobs().cend(); ++blob)
            server.putBlob(blob.key(), blob.value());
        const std::optional<PhoneCloudRemoteHead> current = server.currentHead();
        return server
            .saveHead(snapshot.head(), current ? current->generation + 1 : 1,
                current ? std::optional(current->serverFields) : std::nullopt)
            .value();
    }
};

// An engine whose fetch and send run what the test scripts; by default a
// send saves the pending head on the in-memory server as the real engine does.
class ScriptedEngine final : public PhoneCloudEngine {
public:
    using Step = std::function<PhoneCloudStatus(PhoneCloudEngineDelegate &, PhoneCloudEngine &)>;

    // Keeps references to both, so the delegate and the transport must outlive the calls made on
    // this engine.
    ScriptedEngine(PhoneCloudEngineDelegate &delegate, MemoryDriverTransport &transport)
        : m_delegate(delegate)
        , m_transport(transport)
    { }

    // Stays in place for every fetch, unlike onSend, which is used up by one send.
    Step onFetch;
    // Runs in place of the next send's save, once.
    Step onSend;
    int fetches = 0;
    // Counts calls, including those that find no pending head and send nothing.
    int sends = 0;
    std::atomic_bool cancelled = false;

    PhoneCloudStatus fetchHeadChanges() override
    {
        ++fetches;
        return onFetch ? onFetch(m_delegate, *this) : std::nullopt;
    }
    PhoneCloudStatus sendHeadChanges() override
    {
        ++sends;
        // Without a pending head the send succeeds at once and leaves onSend for a later one.
        if (!m_pending)
            return std::nullopt;
        if (onSend) {
            // Emptied before it runs, so a step may call saveHead or set a new step, and the next
            // send is an ordinary one.
            const Step step = std::exchange(onSend, {});
            return step(m_delegate, *this);
        }
        return saveHead();
    }
    PhoneCloudStatus saveHead()
    {
        // The delegate is asked at the moment of saving, so it can still hold the head back.
        // Nothing is saved then and the pending mark stays.
        const std::optional<PhoneCloudReplica::Upload> upload = m_delegate.nextHeadToSend(*this);
        if (!upload)
            return std::nullopt;
        PhoneCloudResult<PhoneCloudRemoteHead> saved
            = m_transport.server.saveHead(upload->head, upload->generation, upload->serverFields);
        // A refused save is told as an event together with the server's current head, and the call
        // itself still reports success. The pending mark is left for the delegate to clear.
        if (!saved) {
            m_delegate.handleEvent({ Event::SaveFailed { saved.error(), m_transport.server.currentHead() } }, *this);
            return std::nullopt;
        }
        // Cleared before the event, so that a delegate which marks a newer head while handling it
        // is not overruled afterwards.
        m_pending = false;
        m_delegate.handleEvent({ Event::Saved { *saved } }, *this);
        return std::nullopt;
    }
    // Just noted for the tests; a step that is running goes on to its end.
    void cancelOperations() override { cancelled = true; }
    void setHeadSavePending(bool pending) override { m_pending = pending; }
    bool isHeadSavePending() const override { return m_pending; }

private:
    PhoneCloudEngineDelegate &m_delegate;
    MemoryDriverTransport &m_transport;
    std::atomic_bool m_pending = false;
};

// One computer over the in-memory server; every engine the driver makes is kept.
struct Driven {
    explicit Driven(LibraryDocument document = samples::documentOf({ samples::copy(1) }))
        : library(std::move(document))
    {
        // The replica lives in this object's temporary folder, so each test starts with an empty
        // one.
        replica = std::move(PhoneCloudReplica::open(folder.filePath(u"CloudReplica"_s)).value());
        driver = std::make_unique<PgCloudSync>(
            library, *replica, transport,
            [this](const std::optional<QByteArray> &state, const QString &account,
                PhoneCloudEngineDelegate &delegate) -> PhoneCloudResult<std::shared_ptr<PhoneCloudEngine>> {
                // Noted before the scripted failure, so attempts that yield no engine count as
                // well. The pair shows which stored state and account the driver wanted to resume
                // with.
                factoryCalls.append({ state, account });
                if (factoryFailure)
                    return *factoryFailure;
                auto engine = std::make_shared<ScriptedEngine>(delegate, transport);
                // Runs before the driver gets the engine, so the script is in place for its first
                // fetch.
                if (prepare)
                    prepare(*engine);
                // A second owner beside the driver, so a test can still look at an engine the
                // driver has let go.
                engines.append(engine);
                return std::shared_ptr<PhoneCloudEngine>(engine);
            },
            clock, [] { return 1.0; });
        // The library document is kept along with each status, because a pass must publish the
        // library it judged. The jitter of 1.0 given above keeps retry delays exact: the first is
        // 2 seconds.
        QObject::connect(driver.get(), &PgCloudSync::changed,
            [this](const PhoneCloudSyncStatus &status, const std::optional<LibraryDocument> &document,
                const std::optional<PhoneCloudReplica::ConflictReview> &) {
                published.append(status);
                lastDocument = document;
            });
    }

    // Waits until the driver rests in `phase`.
    ::testing::AssertionResult settles(Phase phase)
    {
        // Both conditions are needed: the phase may still be the one from the last pass while new
        // work runs. The wait turns the event loop for up to 30 real seconds, independent of the
        // manual clock.
        if (!QTest::qWaitFor([&] { return !driver->isWorking() && driver->status().phase == phase; }, 30000))
            return ::testing::AssertionFailure() << "stayed " << driver->status().label().toStdString() << ": "
                                                 << driver->status().message.value_or(QString()).toStdString();
        // The last publication comes after the work ends.
        QTest::qWait(0);
        return ::testing::AssertionSuccess();
    }
    // Needs an engine to have been made, so it fits after the first pass or within a script.
    ScriptedEngine &engine() { return *engines.last(); }
    QList<PhoneCloudProgress::Stage> stages() const
    {
        // Repeated reports of one stage fold into one entry, which leaves the order of stages
        // without the number of blobs moved.
        QList<PhoneCloudProgress::Stage> stages;
        for (const PhoneCloudSyncStatus &status : published) {
            if (status.progress && (stages.isEmpty() || stages.last() != status.progress->stage()))
                stages.append(status.progress->stage());
        }
        return stages;
    }
    PhoneCloudReplica::Status replicaStatus() { return cloudtest::wait(replica->status()); }
    // Moves the manual clock alone. The tests then call retryDue themselves instead of sleeping
    // through a delay.
    void advance(std::chrono::seconds by) { clock.advance(by); }

    test::ManualClock clock;
    QTemporaryDir folder;
    samples::MemoryCloudLibrary library;
    MemoryDriverTransport transport;
    std::unique_ptr<PhoneCloudReplica> replica;
    std::optional<PhoneCloudFailure> factoryFailure;
    // Applied to each engine the factory makes from now on; engines already made keep their
    // scripts.
    std::function<void(ScriptedEngine &)> prepare;
    QList<std::pair<std::optional<QByteArray>, QString>> factoryCalls;
    QList<std::shared_ptr<ScriptedEngine>> engines;
    QList<PhoneCloudSyncStatus> published;
    std::optional<LibraryDocument> lastDocument;
    // Declared last and so destroyed first, while the clock, library, replica and transport that
    // it was given still exist.
    std::unique_ptr<PgCloudSync> driver;
};

PhoneCloudFailure busy(std::optional<double> retryAfter = std::nullopt)
{
    // The optional number is the pause in seconds the server asks for; without it the retry's own
    // delay applies.
    return PhoneCloudTransportError { PhoneCloudTransportError::Kind::transient, u"busy"_s, retryAfter };
}

// --- Current or pending, and the confirming stage -------------------------------

TEST(PgCloudSyncDriver, APassIsCurrentOnlyWhenTheLibraryIsWhatTheServerAcknowledged)
{
    const LibraryDocument later = samples::documentOf({ samples::copy(1), samples::copy(2) });
    using Send = std::function<PhoneCloudStatus(Driven &, PhoneCloudEngineDelegate &, ScriptedEngine &)>;
    // Each case replaces the send of the first pass and names the phase the driver must reach from
    // it.
    struct Case {
        const char *name;
        Send send;
        Phase phase;
    };
    const Case cases[] = {
        { "acknowledged",
            [](Driven &, PhoneCloudEngineDelegate &, ScriptedEngine &engine) { return engine.saveHead(); },
            Phase::current },
        { "library changed after the upload was prepared",
            [&](Driven &driven, PhoneCloudEngineDelegate &, ScriptedEngine &engine) {
                // The head to save was prepared from the old library. The server accepts it, but
                // the library has moved on, so the pass may not call itself current.
                driven.library.setDocument(later);
                return engine.saveHead();
            },
            Phase::pending },
        { "another head arrived after the save",
            [&](Driven &driven, PhoneCloudEngineDelegate &delegate, ScriptedEngine &engine) {
                // Our save succeeds first and the other head follows in the same send. An
                // acknowledged save is thus not enough while a newer head waits to be applied.
                const PhoneCloudStatus saved = engine.saveHead();
                delegate.handleEvent({ Event::Received { driven.transport.publish(later) } }, engine);
                return saved;
            },
            Phase::pending },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Driven driven;
        // Set through prepare because the engine does not exist until start makes it. The step
        // calls saveHead directly, since onSend stands in place of it.
        driven.prepare = [&](ScriptedEngine &engine) {
            engine.onSend = [&](PhoneCloudEngineDelegate &delegate, PhoneCloudEngine &) {
                return c.send(driven, delegate, engine);
            };
        };
        driven.driver->start(true, true);
        ASSERT_TRUE(driven.settles(c.phase));
        // A time of acknowledgement may appear just when the library and the server agree, so both
        // pending cases must leave it empty.
        EXPECT_EQ(driven.driver->status().lastAcknowledged.has_value(), c.phase == Phase::current);
        EXPECT_FALSE(driven.engine().isHeadSavePending());
        // The pass-end publication carries the library it compared.
        EXPECT_EQ(driven.lastDocument, driven.library.document());
        // The head went out after the confirming stage was shown.
        const QList<PhoneCloudProgress::Stage> stages = driven.stages();
        ASSERT_FALSE(stages.isEmpty());
        EXPECT_EQ(stages.first(), PhoneCloudProgress::Stage::checkingAccount);
        EXPECT_EQ(stages.last(), PhoneCloudProgress::Stage::confirming);
    }
}

TEST(PgCloudSyncDriver, APassWithNothingToUploadDropsAPendingHeadAndSendsNothing)
{
    Driven driven;
    driven.driver->start(true, true);
    ASSERT_TRUE(driven.settles(Phase::current));
    const Timestamp acknowledged = *driven.driver->status().lastAcknowledged;
    // Stands for a mark left from earlier while the library already equals the acknowledged head.
    driven.engine().setHeadSavePending(true);
    const int sends = driven.engine().sends;
    // Leaves the stages of the second pass alone in the list; the first pass did go through
    // confirming.
    driven.published.clear();
    driven.advance(std::chrono::seconds(5));
    driven.driver->refresh(true);
    ASSERT_TRUE(driven.settles(Phase::current));
    // An unchanged count shows that the driver did not even call the engine's send, as that would
    // count without a pending head too.
    EXPECT_EQ(driven.engine().sends, sends);
    EXPECT_FALSE(driven.engine().isHeadSavePending());
    EXPECT_FALSE(driven.stages().contains(PhoneCloudProgress::Stage::confirming));
    // A pass that uploads nothing still confirms the library, so the time moves on by the 5
    // seconds added above.
    EXPECT_GT(driven.driver->status().lastAcknowledged->secondsSinceReferenceDate(),
        acknowledged.secondsSinceReferenceDate());
}

// --- The engine's events ------------------------------------------------------

// Our change goes up while another computer's change reaches the server;
// `arrives` tells the driver of their head during our send or not.
void raceAnotherComputer(Driven &driven, bool arrives)
{
    // Settles on a shared starting point first, one copy that both sides have, so the later
    // changes are a true fork. Fatal checks in this function end it alone and not the calling
    // test.
    driven.driver->start(true, true);
    ASSERT_TRUE(driven.settles(Phase::current));
    // Theirs adds copy 3 and ours adds copy 2, so a correct merge has three records and a lost
    // side would show as two.
    const LibraryDocument theirs = samples::documentOf({ samples::copy(1), samples::copy(3) });
    driven.library.setDocument(samples::documentOf({ samples::copy(1), samples::copy(2) }));
    driven.engine().onSend = [&driven, theirs, arrives](PhoneCloudEngineDelegate &delegate, PhoneCloudEngine &engine) {
        // Their head lands after our upload was prepared, so our server fields are out of date by
        // the time of the save.
        const PhoneCloudRemoteHead head = driven.transport.publish(theirs);
        if (arrives)
            delegate.handleEvent({ Event::Received { head } }, engine);
        return driven.engine().saveHead();
    };
    driven.driver->refresh(true);
    ASSERT_TRUE(driven.settles(Phase::pending));
    EXPECT_FALSE(driven.engine().isHeadSavePending());
    const PhoneCloudReplica::Status replica = driven.replicaStatus();
    // Their head must reach the replica in both variants: through the Received event, or through
    // the current head that comes with the refused save.
    ASSERT_EQ(replica.incoming.size(), 1);
    EXPECT_EQ(replica.incoming.first().head, samples::headOf(theirs));
    // The server still has their head, so our stale save did not overwrite it.
    EXPECT_EQ(driven.transport.server.currentHead()->head, samples::headOf(theirs));
    ASSERT_TRUE(driven.driver->retryWait());
    EXPECT_EQ(driven.driver->status().nextRetry, driven.driver->retryWait()->deadline);

    // The retry applies their head before it uploads the merge.
    const PgCloudSync::RetryWait wait = *driven.driver->retryWait();
    // Three seconds pass the first delay of 2, so the wait is due. Ticket, operation and deadline
    // are handed back as they were issued, which is how the driver knows the wait is still its
    // own.
    driven.advance(std::chrono::seconds(3));
    driven.driver->retryDue(wait.ticket, wait.operation, wait.deadline);
    ASSERT_TRUE(driven.settles(Phase::current));
    // Copies 1, 2 and 3 are together, and the check after it shows that the merge went up as the
    // new head.
    EXPECT_EQ(driven.library.document().records().size(), 3);
    EXPECT_EQ(driven.transport.server.currentHead()->head, samples::headOf(driven.library.document()));
}

TEST(PgCloudSyncDriver, AHeadSaveLostToAnotherComputerTakesItsHeadInAndRetries)
{
    Driven driven;
    raceAnotherComputer(driven, false);
}

TEST(PgCloudSyncDriver, EventsThatCannotBeProcessedStopTheEnginesStateAndItsSends)
{
    Driven driven;
    driven.prepare = [&](ScriptedEngine &engine) {
        // One state before the failure and one after it, while the fetch itself reports success.
        // The failure must therefore be remembered from the event.
        engine.onFetch = [](PhoneCloudEngineDelegate &delegate, PhoneCloudEngine &engine) {
            delegate.handleEvent({ Event::State { "first" } }, engine);
            delegate.handleEvent({ Event::PersistenceFailed { PhoneCloudError::missingContent } }, engine);
            delegate.handleEvent({ Event::State { "second" } }, engine);
            return PhoneCloudStatus();
        };
    };
    driven.driver->start(true, true);
    ASSERT_TRUE(driven.settles(Phase::attention));
    EXPECT_EQ(
        driven.driver->status().message, u"Some cloud data is missing. Your local collection has not been replaced."_s);
    // Keeping the second state would let a later engine resume past changes that were never
    // processed. Holding on to the first makes them come again.
    EXPECT_EQ(driven.replicaStatus().engineState, QByteArray("first"));
    EXPECT_FALSE(driven.driver->isRetryScheduled());
    EXPECT_EQ(driven.engine().sends, 0);

    // The same engine fetches nothing more; a start makes a new one from the kept state.
    driven.driver->refresh(true);
    ASSERT_TRUE(driven.settles(Phase::attention));
    EXPECT_TRUE(driven.driver->status().message->contains(errorDescription(PhoneCloudError::invalid)));
    EXPECT_EQ(driven.engines.size(), 1);
    // Still 1 after the refresh: the driver refuses to use an engine whose events failed and does
    // not replace it by itself.
    EXPECT_EQ(driven.engine().fetches, 1);
    // The next engine must come without the failing script, or the start would stop in the same
    // way.
    driven.prepare = nullptr;
    driven.driver->start(true, true);
    ASSERT_TRUE(driven.settles(Phase::current));
    ASSERT_EQ(driven.factoryCalls.size(), 2);
    // The new engine resumes from the last state before the failure.
    EXPECT_EQ(driven.factoryCalls.last().first, QByteArray("first"));
}

TEST(PgCloudSyncDriver, AnAccountSignedOutPausesTheDriverAndRetiresTheEngine)
{
    Driven driven;
    driven.driver->start(true, true);
    ASSERT_TRUE(driven.settles(Phase::current));
    driven.engine().onFetch = [](PhoneCloudEngineDelegate &delegate, PhoneCloudEngine &engine) {
        delegate.handleEvent({ Event::Account { samples::account } }, engine); // the same: nothing
        delegate.handleEvent({ Event::Account { std::nullopt } }, engine);
        return PhoneCloudStatus();
    };
    // Held here because the driver is about to drop the engine, and its cancellation is checked
    // afterwards.
    const std::shared_ptr<ScriptedEngine> retired = driven.engines.last();
    driven.driver->refresh(true);
    ASSERT_TRUE(driven.settles(Phase::paused));
    EXPECT_EQ(driven.driver->status().message, u"Cloud account changed. Your collection is still on this device."_s);
    EXPECT_FALSE(driven.driver->engine());
    // Letting go is not enough: the old engine must also be told to stop its operations. Polling
    // ends and the replica is stored as disabled, so the pause is more than a status.
    EXPECT_TRUE(retired->cancelled);
    EXPECT_FALSE(driven.driver->isPolling());
    EXPECT_FALSE(driven.replicaStatus().enabled);
}

TEST(PgCloudSyncDriver, RefreshKeepsTheEngineAndStartMakesItFromTheStoredState)
{
    Driven driven;
    driven.prepare = [](ScriptedEngine &engine) {
        engine.onFetch = [](PhoneCloudEngineDelegate &delegate, PhoneCloudEngine &engine) {
            // Reported on every fetch, so the replica has a state to hand to the next engine.
            delegate.handleEvent({ Event::State { "seen-1" } }, engine);
            return PhoneCloudStatus();
        };
    };
    driven.driver->start(true, true);
    ASSERT_TRUE(driven.settles(Phase::current));
    driven.driver->refresh(true);
    ASSERT_TRUE(driven.settles(Phase::current));
    // Two passes and one factory call: a refresh goes on with the engine it has, which has fetched
    // twice. That first call had no stored state to offer.
    ASSERT_EQ(driven.factoryCalls.size(), 1);
    EXPECT_EQ(driven.factoryCalls.first(), std::pair(std::optional<QByteArray>(), samples::account));
    EXPECT_EQ(driven.engine().fetches, 2);

    // A start replaces the engine even when the old one works, so the new one gets the stored
    // state and the old one is cancelled.
    driven.driver->start(false, false);
    ASSERT_TRUE(driven.settles(Phase::current));
    ASSERT_EQ(driven.factoryCalls.size(), 2);
    EXPECT_EQ(driven.factoryCalls.last(), std::pair(std::optional<QByteArray>("seen-1"), samples::account));
    EXPECT_TRUE(driven.engines.first()->cancelled);
}

TEST(PgCloudSyncDriver, AnEngineThatCannotBeMadeIsReportedAndNotKept)
{
    Driven driven;
    driven.factoryFailure = PhoneCloudFailure(PhoneCloudError::invalid);
    driven.driver->start(true, true);
    ASSERT_TRUE(driven.settles(Phase::attention));
    // Compares the beginning alone, because a description of the error follows it.
    EXPECT_TRUE(driven.driver->status().message->startsWith(
        u"Cloud synchronization stopped safely. Your local collection remains available. "_s));
    EXPECT_FALSE(driven.driver->engine());
    EXPECT_FALSE(driven.driver->isPolling());
}

// --- New changes during synchronization ---------------------------------------

TEST(PgCloudSyncDriver, NewChangesDuringTheSendAreAppliedByTheRetryBeforeUploading)
{
    Driven driven;
    QList<PhoneCloudSyncStatus> pendings;
    // A listener beside the one in Driven, as the pending status is followed by others before the
    // helper returns.
    QObject::connect(driven.driver.get(), &PgCloudSync::changed, [&](const PhoneCloudSyncStatus &status) {
        if (status.phase == Phase::pending)
            pendings.append(status);
    });
    // With true, their head is announced during our send instead of being found through a refused
    // save.
    raceAnotherComputer(driven, true);
    // One pending status for the whole run, so the retry went straight through. Fatal, because a
    // failure inside the helper would not have stopped this test and the list could be empty.
    ASSERT_EQ(pendings.size(), 1);
    EXPECT_EQ(pendings.first().message,
        u"New cloud changes arrived during synchronization. They will be applied automatically before uploading."_s);
}

TEST(PgCloudSyncDriver, NewChangesClaimedWithNothingArrivedNeedAttention)
{
    Driven driven;
    driven.prepare = [](ScriptedEngine &engine) {
        engine.onFetch = [](PhoneCloudEngineDelegate &delegate, PhoneCloudEngine &engine) {
            // Claims that changes wait to be applied, yet no Received event came with it. A retry
            // would find nothing to apply, so the driver asks for attention and schedules none.
            delegate.handleEvent({ Event::OperationFailed { PhoneCloudError::pendingApplication } }, engine);
            return PhoneCloudStatus();
        };
    };
    driven.driver->start(true, true);
    ASSERT_TRUE(driven.settles(Phase::attention));
    EXPECT_EQ(driven.driver->status().message,
        u"Cloud synchronization stopped safely. Your local collection remains available. "_s
            + errorDescription(PhoneCloudError::pendingApplication));
    EXPECT_FALSE(driven.driver->isRetryScheduled());
}

// --- Retry waits ----------------------------------------------------------------

TEST(PgCloudSyncDriver, ALongServerPauseIsWaitedOutAnHourAtATime)
{
    Driven driven;
    // The server asks for 7200 seconds, while a single wait is at most an hour, so two waits are
    // needed.
    driven.transport.server.failNext(u"accountID"_s, busy(7200));
    driven.driver->start(true, true);
    ASSERT_TRUE(driven.settles(Phase::pending));
    const PgCloudSync::RetryWait first = driven.driver->retryWait().value();
    EXPECT_EQ(first.interval, std::chrono::hours(1));

    driven.advance(std::chrono::hours(1));
    // At 3600 of 7200 seconds the wait ends but the pause does not. The driver starts no pass and
    // sets a new wait with a new ticket, the same deadline and the remaining 3600 seconds.
    driven.driver->retryDue(first.ticket, first.operation, first.deadline);
    EXPECT_FALSE(driven.driver->isWorking());
    const PgCloudSync::RetryWait second = driven.driver->retryWait().value();
    EXPECT_NE(second.ticket, first.ticket);
    EXPECT_EQ(second.deadline, first.deadline);
    EXPECT_EQ(second.interval, std::chrono::hours(1));

    driven.advance(std::chrono::hours(1));
    // Now the deadline is reached, so work starts within this call. The scripted failure was used
    // up by the first pass, and this one succeeds.
    driven.driver->retryDue(second.ticket, second.operation, second.deadline);
    EXPECT_TRUE(driven.driver->isWorking());
    ASSERT_TRUE(driven.settles(Phase::current));
    EXPECT_FALSE(driven.driver->isRetryScheduled());
}

TEST(PgCloudSyncDriver, ASupersededOrOutdatedRetryWaitDoesNothing)
{
    // Something happens between the issue of a wait and its end; the phase is the one the driver
    // must rest in afterwards.
    struct Case {
        const char *name;
        std::function<void(Driven &)> between;
        Phase phase;
    };
    const Case cases[] = {
        { "a newer wait", [](Driven &driven) { driven.driver->refresh(true); }, Phase::pending },
        { "a pause", [](Driven &driven) { driven.driver->pause(); }, Phase::paused },
        { "a start", [](Driven &driven) { driven.driver->start(false, false); }, Phase::disconnected },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Driven driven;
        // Fails twice: once for the start and once for the refresh in the first case, which
        // thereby ends in a newer wait. The other two cases use the first failure alone.
        driven.transport.server.failNext(u"accountID"_s,
            PhoneCloudTransportError { PhoneCloudTransportError::Kind::connectivity, u"down"_s, std::nullopt }, 2);
        driven.driver->start(true, true);
        ASSERT_TRUE(driven.settles(Phase::pending));
        // Copied before the change, so it goes stale when the driver replaces or drops its own
        // wait.
        const PgCloudSync::RetryWait wait = driven.driver->retryWait().value();
        c.between(driven);
        ASSERT_TRUE(driven.settles(c.phase));
        const int publications = driven.published.size();
        const std::optional<PgCloudSync::RetryWait> current = driven.driver->retryWait();
        driven.advance(std::chrono::seconds(3));
        // The clock is past this wait's deadline of 2 seconds, so time alone would let it run. It
        // must be ignored because it is no longer the current one, without a pass, a publication
        // or the loss of a newer wait.
        driven.driver->retryDue(wait.ticket, wait.operation, wait.deadline);
        EXPECT_FALSE(driven.driver->isWorking());
        EXPECT_EQ(driven.published.size(), publications);
        EXPECT_EQ(driven.driver->retryWait().has_value(), current.has_value());
    }
}

TEST(PgCloudSyncDriver, ARetryStateThatCannotBeReadIsNeverOverwritten)
{
    Driven driven;
    // Stored before the start, as if left by something this code cannot read. The driver must stop
    // and keep the bytes, since writing a fresh state over them would lose the pauses and attempts
    // they may hold.
    ASSERT_FALSE(cloudtest::wait(driven.replica->storeRetryState("{not a retry state")));
    driven.driver->start(true, true);
    ASSERT_TRUE(driven.settles(Phase::attention));
    EXPECT_EQ(driven.driver->status().message,
        u"Cloud retry state could not be saved. Synchronization stopped; your local collection remains available."_s);
    EXPECT_FALSE(driven.driver->isRetryScheduled());
    EXPECT_EQ(driven.replicaStatus().retryState, QByteArray("{not a retry state"));
    // The stop comes before an engine is asked for, so nothing is fetched or sent.
    EXPECT_TRUE(driven.factoryCalls.isEmpty());
}

TEST(PgCloudSyncDriver, TheNetworkComingBackRunsAConnectivityRetryAtOnce)
{
    Driven driven;
    driven.transport.server.failNext(u"accountID"_s,
        PhoneCloudTransportError { PhoneCloudTransportError::Kind::connectivity, u"down"_s, std::nullopt });
    driven.driver->start(true, true);
    ASSERT_TRUE(driven.settles(Phase::pending));
    // The loss is reported first, so that the second call is a real return of the network.
    driven.driver->networkChanged(false);
    driven.driver->networkChanged(true);
    const PgCloudSync::RetryWait moved = driven.driver->retryWait().value();
    // The delay of 2 seconds shrinks to none, with the deadline at the clock's present time.
    EXPECT_EQ(moved.interval, std::chrono::milliseconds(0));
    EXPECT_EQ(moved.deadline, Timestamp::now(driven.clock));
    // retryDue is not called here: the driver's own wait of 0 has to start the pass from the event
    // loop, although the manual clock stands still.
    ASSERT_TRUE(QTest::qWaitFor([&] { return driven.driver->isWorking(); }, 30000));
    ASSERT_TRUE(driven.settles(Phase::current));
}

} // namespace
} // namespace sleevebox
