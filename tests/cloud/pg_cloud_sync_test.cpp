// The cloud sync driver against a private PostgreSQL server.
#include "cloud/pg_cloud_sync.h"
#include "cloud/pg_cloud_transport.h"
#include "cloud/pg_connection.h"
#include "cloud/pg_notify_listener.h"
#include "cloud_test_support.h"
#include "core/replica/replica_samples.h"
#include "support/manual_clock.h"
#include "core/replica/phone_cloud_merge_reviews.h"
#include "support/pg_connection.h"
#include "support/pg_server.h"
#include "support/phone_device.h"

#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <QMutex>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

using Phase = PhoneCloudSyncStatus::Phase;

// One computer: its library, replica folder, transport and driver.
struct Computer {
    // Builds the parts from the bottom up. The initialisers run in the order the members are
    // declared, so `connection` and `clock` exist before `transport` takes them. A test that
    // passes no `reviews` gets a replica opened with an empty review factory.
    Computer(
        const QString &uri, const QString &password, LibraryDocument document, PhoneCloudReviewFactory reviews = {})
        : library(std::move(document))
        , connection(std::make_shared<PgConnection>(uri, password))
        , transport(connection, clock)
    {
        // Each computer opens its replica in a temporary folder of its own, so two computers in
        // one test meet only through the database they both name.
        replica = std::move(PhoneCloudReplica::open(folder.filePath(u"CloudReplica"_s), std::move(reviews)).value());
        // The last argument returns the same number on every call, so nothing the driver derives
        // from it differs between runs. The back-off test compares a deadline exactly and could
        // not do so otherwise.
        driver = std::make_unique<PgCloudSync>(library, *replica, transport, clock, [] { return 1.0; });
    }

    // Waits for the driver to come to rest in `phase`.
    ::testing::AssertionResult settles(Phase phase, int timeoutMs = 30000)
    {
        // The spy's wait runs the event loop, which lets the driver's work finish on this thread.
        // `timeoutMs` starts anew at each publication, so it limits the silence between two status
        // changes, not the whole wait.
        QSignalSpy changed(driver.get(), &PgCloudSync::changed);
        // When the driver already rests in `phase`, the loop is skipped and success comes back at
        // once. A caller that needs a new pass must therefore use syncs() or wait for a
        // publication itself.
        while (driver->status().phase == Phase::syncing || driver->status().phase != phase) {
            if (!changed.wait(timeoutMs))
                return ::testing::AssertionFailure() << "stayed " << driver->status().label().toStdString() << ": "
                                                     << driver->status().message.value_or(QString()).toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    // Runs a user-initiated pass and waits for it to end in `phase`.
    ::testing::AssertionResult syncs(Phase phase)
    {
        // Records that syncing was seen at all. The driver often rests in the expected phase
        // before the pass, and without this flag settles() would accept that old status.
        bool started = false;
        // Connected before refresh() so that a syncing status published inside that call is not
        // missed. `started` only ever goes from false to true, so a pass that is over before the
        // next check still counts.
        const QMetaObject::Connection watching = QObject::connect(driver.get(), &PgCloudSync::changed,
            [&](const PhoneCloudSyncStatus &status) { started = started || status.phase == Phase::syncing; });
        driver->refresh(true);
        const bool ran = QTest::qWaitFor([&] { return started; }, 30000);
        // The slot refers to the local `started`, so it has to be disconnected before either
        // return below; later publications would otherwise write to a variable that is gone.
        QObject::disconnect(watching);
        if (!ran)
            return ::testing::AssertionFailure() << "no pass started";
        return settles(phase);
    }

    // The last publication's document and review.
    void recordPublications()
    {
        // Call this before start() to see the first publications too. Every publication overwrites
        // both fields, also with nothing, so a review has to be read or copied before the driver
        // publishes again. The slot holds `this`, so the computer must stay where it is.
        QObject::connect(driver.get(), &PgCloudSync::changed,
            [this](const PhoneCloudSyncStatus &, const std::optional<LibraryDocument> &document,
                const std::optional<PhoneCloudReplica::ConflictReview> &review) {
                lastDocument = document;
                lastReview = review;
            });
    }

    // The order of these members matters. They are destroyed from the last to the first: the
    // driver goes before the replica, transport, library and clock it was given, and before the
    // two fields its publications write to.
    test::ManualClock clock;
    std::optional<LibraryDocument> lastDocument;
    std::optional<PhoneCloudReplica::ConflictReview> lastReview;
    // Declared ahead of the replica, so the folder is deleted from disk only after the replica
    // kept in it is gone.
    QTemporaryDir folder;
    samples::MemoryCloudLibrary library;
    std::shared_ptr<PgConnection> connection;
    PgCloudTransport transport;
    std::unique_ptr<PhoneCloudReplica> replica;
    std::unique_ptr<PgCloudSync> driver;
};

QString freshDatabase()
{
    // Each call asks the shared server for another database, so tests do not see each other's
    // collections. The check is an EXPECT because ASSERT needs a function that returns void; after
    // a failure the empty address is still returned.
    const QString uri = test::PgServer::shared().freshDatabase();
    EXPECT_FALSE(uri.isEmpty()) << test::PgServer::shared().error().toStdString();
    return uri;
}

TEST(PgCloudSync, AWrongPasswordNeedsAttentionAndIsNeverRetried)
{
    // The login address is derived from the fresh database's own address, and an empty result ends
    // the test, since the wrong password would then prove nothing.
    const QString uri = freshDatabase();
    const QString loginUri = cloudtest::passwordLoginUri(uri);
    ASSERT_FALSE(loginUri.isEmpty());
    Computer computer(loginUri, u"wrong-secret-text"_s, samples::documentOf({ samples::copy(1) }));
    computer.driver->start(true, true);
    ASSERT_TRUE(computer.settles(Phase::attention));
    const PhoneCloudSyncStatus status = computer.driver->status();
    EXPECT_EQ(status.label(), u"Needs attention"_s);
    EXPECT_TRUE(status.message->startsWith(u"Cloud synchronization stopped safely."_s));
    // The status text is shown to the user, so the password given to the connection must not turn
    // up in it.
    EXPECT_FALSE(status.message->contains(u"wrong-secret-text"_s));
    EXPECT_FALSE(status.nextRetry);
    // Neither a timer nor a poll may be left that would send the same password again, and the
    // attempt count of zero shows that the refusal did not enter the back-off.
    EXPECT_FALSE(computer.driver->isRetryScheduled());
    EXPECT_FALSE(computer.driver->isPolling());
    EXPECT_EQ(computer.driver->retry().attempt, 0);
}

TEST(PgCloudSync, AnUnreachableServerIsRetriedWithBackOff)
{
    // The address names a socket folder that does not exist, so the connection attempt fails
    // without any server taking part.
    Computer computer(u"postgresql:///nothing?host=/nonexistent-socket-folder"_s, QString(),
        samples::documentOf({ samples::copy(1) }));
    computer.driver->start(true, true);
    ASSERT_TRUE(computer.settles(Phase::pending));
    // The clock moves only when a test advances it, so the time read here equals the time the
    // driver saw at the failure. The first wait is then exactly two seconds and can be compared
    // for equality.
    const Timestamp next(Timestamp::now(computer.clock).secondsSinceReferenceDate() + 2);
    // The message holds the deadline as a local time of day in the short format, so the expected
    // text is built with the same default locale instead of being written out.
    EXPECT_EQ(computer.driver->status().message,
        u"The cloud server cannot be reached. Changes remain on this device; the next try is at %1."_s.arg(
            QLocale().toString(next.toDateTime().toLocalTime().time(), QLocale::ShortFormat)));
    EXPECT_EQ(computer.driver->status().nextRetry, next);
    EXPECT_TRUE(computer.driver->isRetryScheduled());

    // A start before the wait ended says the same, not a bare retry window.
    computer.driver->start(false, false);
    ASSERT_TRUE(computer.settles(Phase::pending));
    EXPECT_TRUE(computer.driver->status().message->startsWith(u"The cloud server cannot be reached."_s))
        << computer.driver->status().message->toStdString();
}

TEST(PgCloudSync, ANotifyWakesTheOtherComputerWithinASecond)
{
    const QString uri = freshDatabase();
    // Both computers start from the same single copy, so joining the second one raises no conflict
    // and each can reach `current`.
    Computer first(uri, QString(), samples::documentOf({ samples::copy(1) }));
    first.driver->start(true, true);
    ASSERT_TRUE(first.settles(Phase::current));
    EXPECT_TRUE(first.driver->status().lastAcknowledged);
    EXPECT_TRUE(first.driver->isPolling());

    Computer second(uri, QString(), samples::documentOf({ samples::copy(1) }));
    PgNotifyListener listener(uri, QString());
    // The spy is made before start() so that the signal cannot slip by, and the driver receives
    // the listener only once it is listening.
    QSignalSpy listening(&listener, &PgNotifyListener::listening);
    listener.start();
    ASSERT_TRUE(listening.wait(10000));
    second.driver->setListener(&listener);
    second.driver->start(true, true);
    ASSERT_TRUE(second.settles(Phase::current));

    // The first computer changes its library; the second hears of it at once.
    first.library.setDocument(samples::documentOf({ samples::copy(1), samples::copy(2) }));
    QSignalSpy woke(second.driver.get(), &PgCloudSync::changed);
    ASSERT_TRUE(first.syncs(Phase::current));
    // The notification may arrive while syncs() is still running the event loop for the first
    // computer. The spy made before that call has then counted it already, and wait() alone would
    // look for a further signal.
    ASSERT_TRUE(woke.count() > 0 || woke.wait(1000));
    ASSERT_TRUE(second.settles(Phase::current));
    // The second driver was not asked to refresh, so the copy it gained came with the pass that
    // the notification started.
    EXPECT_EQ(second.library.document().records().size(), 2);
}

// A future whose last step runs on this thread, which must keep its events going.
template <class T> T settled(QFuture<T> future)
{
    // Calling result() straight away would block this thread, and a last step queued to the same
    // thread could then never run. Waiting with the event loop lets that step finish first.
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
    return future.result();
}

// Reduces a result to the one thing the tests compare: nothing for success, otherwise the cloud
// error inside the failure.
template <class T> std::optional<PhoneCloudError> refusal(const PgRecoveryResult<T> &result)
{
    if (result)
        return std::nullopt;
    const PhoneCloudFailure *failure = std::get_if<PhoneCloudFailure>(&result.error());
    // An error of another kind, such as a retry wait, is reported as `invalid`. A test that
    // expects a particular refusal then fails on the comparison, and the wrong alternative is
    // never dereferenced.
    if (!failure || !failure->as<PhoneCloudError>())
        return PhoneCloudError::invalid;
    return *failure->as<PhoneCloudError>();
}

TEST(PgCloudSync, APauseStopsSyncUntilTheUserApprovesAgain)
{
    Computer computer(freshDatabase(), QString(), samples::documentOf({ samples::copy(1) }));
    computer.driver->start(true, true);
    ASSERT_TRUE(computer.settles(Phase::current));
    ASSERT_TRUE(computer.driver->isPolling());

    computer.driver->pause();
    // Checked before any event runs: polling has to end inside pause() itself, not when the paused
    // status is published later.
    EXPECT_FALSE(computer.driver->isPolling());
    ASSERT_TRUE(computer.settles(Phase::paused));
    EXPECT_FALSE(computer.driver->status().message);
    EXPECT_FALSE(computer.driver->isRetryScheduled());
    // A pause switches the replica off but keeps the account it belongs to. The recovery test
    // further down relies on this when it reads checkpoints while paused.
    const PhoneCloudReplica::Status replica = cloudtest::wait(computer.replica->status());
    EXPECT_FALSE(replica.enabled);
    EXPECT_TRUE(replica.accountID);

    // A resumed program finds the library paused; the user's approval starts it again.
    computer.library.setDocument(samples::documentOf({ samples::copy(1), samples::copy(2) }));
    // The driver is already paused, so settles(Phase::paused) would return without waiting. The
    // spy demands a new publication, which shows that start() was handled and still ended in
    // `paused`.
    QSignalSpy changed(computer.driver.get(), &PgCloudSync::changed);
    computer.driver->start(false, false);
    ASSERT_TRUE(changed.wait(10000));
    EXPECT_EQ(computer.driver->status().phase, Phase::paused);
    // The same call as the one above except for its arguments: with both true it stands for the
    // user's approval and lifts the pause, with both false it leaves the pause in place.
    computer.driver->start(true, true);
    ASSERT_TRUE(computer.settles(Phase::current));
    EXPECT_TRUE(cloudtest::wait(computer.replica->status()).enabled);
}

TEST(PgCloudSync, APauseDuringAPassDropsThePass)
{
    Computer computer(freshDatabase(), QString(), samples::documentOf({ samples::copy(1) }));
    computer.driver->start(true, true);
    ASSERT_TRUE(computer.settles(Phase::current));
    computer.library.setDocument(samples::documentOf({ samples::copy(1), samples::copy(2) }));
    // Waiting for the first publication of the refresh brings the test to a point where the pass
    // has begun. The check of the phase below makes sure it has not ended already, as the pause
    // would then interrupt nothing.
    QSignalSpy started(computer.driver.get(), &PgCloudSync::changed);
    computer.driver->refresh(true);
    ASSERT_TRUE(started.wait(10000));
    ASSERT_EQ(computer.driver->status().phase, Phase::syncing);
    // A second spy counts from the pause onward, so the syncing status published earlier is not
    // part of the count.
    QSignalSpy changed(computer.driver.get(), &PgCloudSync::changed);
    computer.driver->pause();
    ASSERT_TRUE(computer.settles(Phase::paused));
    // The paused status is the only publication, and nothing follows it.
    ASSERT_EQ(changed.count(), 1);
    // A paused driver refuses a resolution and publishes nothing about it, so the count stays at
    // one and the phase stays `paused`.
    EXPECT_FALSE(settled(computer.driver->resolve(PhoneCloudReplica::ConflictReview(), {})));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(computer.driver->status().phase, Phase::paused);
    EXPECT_FALSE(computer.driver->isPolling());
}

TEST(PgCloudSync, APollChecksTheHeadAndPassesOnlyWhenItChanged)
{
    const QString uri = freshDatabase();
    Computer first(uri, QString(), samples::documentOf({ samples::copy(1) }));
    first.driver->start(true, true);
    ASSERT_TRUE(first.settles(Phase::current));
    Computer second(uri, QString(), samples::documentOf({ samples::copy(1) }));
    // A short interval makes several polls fit into the test. The second computer has no listener,
    // so polling is its only way to hear of a change.
    second.driver->setPollInterval(std::chrono::milliseconds(20));
    second.driver->start(true, true);
    ASSERT_TRUE(second.settles(Phase::current));

    // An unchanged head: polls come and go and nothing is published.
    QSignalSpy changed(second.driver.get(), &PgCloudSync::changed);
    // Counting finished head checks proves that polls really took place. Without it, the absence
    // of publications could also mean that no poll had run yet.
    QSignalSpy checked(second.driver.get(), &PgCloudSync::headChecked);
    ASSERT_TRUE(QTest::qWaitFor([&] { return checked.count() >= 2; }, 10000));
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(second.driver->isPolling());

    // A new head brings a pass without any notification.
    first.library.setDocument(samples::documentOf({ samples::copy(1), samples::copy(2) }));
    ASSERT_TRUE(first.syncs(Phase::current));
    // Waits on the library instead of the phase: the second driver still rests in `current` from
    // before, so settles() could return ahead of the poll that notices the new head.
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.library.document().records().size() == 2; }, 30000));
    ASSERT_TRUE(second.settles(Phase::current));

    // In the background nothing polls.
    second.driver->setForeground(false);
    EXPECT_FALSE(second.driver->isPolling());
}

TEST(PgCloudSync, AConflictPublishesItsReviewAndTheResolutionIsUploaded)
{
    const QString uri = freshDatabase();
    const LibraryDocument base = samples::documentOf({ samples::copy(1) });
    Computer first(uri, QString(), base);
    first.driver->start(true, true);
    ASSERT_TRUE(first.settles(Phase::current));
    // Only the second computer is given reviews, because it is the one that syncs last and meets
    // the conflict.
    Computer second(uri, QString(), base, samples::wholeSideReviews());
    second.recordPublications();
    second.driver->start(true, true);
    ASSERT_TRUE(second.settles(Phase::current));
    EXPECT_EQ(second.lastDocument, base);

    // Both computers change the notes of the same record from the same base, "there" on the first
    // and "here" on the second. Neither value can win without a choice.
    first.library.setDocument(samples::withNotes(base, 0, u"there"_s));
    ASSERT_TRUE(first.syncs(Phase::current));
    const LibraryDocument mine = samples::withNotes(base, 0, u"here"_s);
    second.library.setDocument(mine);
    ASSERT_TRUE(second.syncs(Phase::attention));
    EXPECT_EQ(second.driver->status().message,
        u"Some changes need your review. Conflicting changes have not been applied."_s);
    ASSERT_TRUE(second.lastReview);
    // The publication that carries the review shows this computer's own document, so nothing of
    // the other side has entered the library before the user answers.
    EXPECT_EQ(second.lastDocument, mine);
    // Copied because the next publication overwrites `lastReview`. The refused resolution below
    // publishes a new message, and the same review is then used a second time.
    const PhoneCloudReplica::ConflictReview review = *second.lastReview;

    // A choice that settles nothing is refused, saying why; the library keeps its own version.
    EXPECT_FALSE(settled(second.driver->resolve(review, {})));
    // The refusal and its message are separate events. The future can finish before the message is
    // published, so the text is waited for.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return second.driver->status().message->startsWith(u"Your choices could not be applied"_s); }, 10000))
        << second.driver->status().message->toStdString();
    EXPECT_EQ(second.driver->status().phase, Phase::attention);
    EXPECT_EQ(second.library.document(), mine);

    // This reviews factory asks one question about the whole side, under the key "all". The answer
    // "local" keeps "here", which the first computer then receives in place of its own "there".
    ASSERT_TRUE(settled(second.driver->resolve(review, { { u"all"_s, u"local"_s } })));
    ASSERT_TRUE(second.settles(Phase::current));
    EXPECT_EQ(second.library.document(), mine);
    ASSERT_TRUE(first.syncs(Phase::current));
    EXPECT_EQ(first.library.document(), mine);
}

// Runs once, inside the next piece of a blob upload of any transport.
QMutex raceMutex;
std::function<void()> raceOnce;

// Lets a test act at a chosen moment of a pass. It ignores every stage except the upload of a
// piece, which comes before the head is saved and so leaves room for another writer to get in.
void raceHook(PgCloudTransport::Stage stage)
{
    if (stage != PgCloudTransport::Stage::uploadPiece)
        return;
    std::function<void()> run;
    {
        QMutexLocker locker(&raceMutex);
        // Taking the function and leaving an empty one behind happens under one lock, so of
        // several pieces only one can get it and all later ones find nothing to run.
        run = std::exchange(raceOnce, {});
    }
    // Runs after the lock is released. The function may itself sync and upload, which can lead
    // back into this hook, and QMutex cannot be locked twice by the same thread.
    if (run)
        run();
}

TEST(PgCloudSync, AHeadSaveLostToAnotherWriterIsRetriedWithItsHeadTakenIn)
{
    const QString uri = freshDatabase();
    const LibraryDocument base = samples::documentOf({ samples::copy(1) });
    Computer computer(uri, QString(), base);
    computer.driver->start(true, true);
    ASSERT_TRUE(computer.settles(Phase::current));
    QTemporaryDir peerFolder;
    samples::MemoryCloudLibrary peerLibrary(base);
    test::PgSyncPeer peer(peerLibrary, uri, peerFolder.filePath(u"CloudReplica"_s), computer.clock);
    // sync() gives back something that tests as true on failure, so false is success here. This
    // first sync puts the peer and the computer on the same head before they part.
    ASSERT_FALSE(peer.sync());

    // The other writer saves while this computer uploads its blobs.
    peerLibrary.setDocument(samples::documentOf({ samples::copy(1), samples::copy(3) }));
    computer.library.setDocument(samples::documentOf({ samples::copy(1), samples::copy(2) }));
    {
        QMutexLocker locker(&raceMutex);
        raceOnce = [&] { EXPECT_FALSE(peer.sync()); };
    }
    // The hook is static and applies to every transport in the process, so it is set just before
    // the one pass that needs it and removed right after.
    PgCloudTransport::setStageHook(raceHook);
    // The peer's head lands during the upload, so this computer's own head save is refused. That
    // is an ordinary race, so the pass ends in `pending` with a retry and not in `attention`.
    ASSERT_TRUE(computer.syncs(Phase::pending));
    PgCloudTransport::setStageHook(nullptr);
    EXPECT_EQ(computer.driver->status().message, u"Changes remain on this device. Cloud will retry automatically."_s);
    const PhoneCloudReplica::Status replica = cloudtest::wait(computer.replica->status());
    // The refused save is not wasted: the replica has already taken in the peer's head, which is
    // the one the retry will merge with.
    ASSERT_EQ(replica.incoming.size(), 1);
    EXPECT_EQ(replica.incoming.first().head, samples::headOf(peerLibrary.document()));

    // The retry merges the other writer's change and saves the result.
    const PgCloudSync::RetryWait wait = computer.driver->retryWait().value();
    // The clock stands still by itself, so the test moves it past the deadline and reports the
    // wait as over. It passes back the ticket, operation and deadline of that very wait, as read
    // before the clock moved.
    computer.clock.advance(std::chrono::seconds(3));
    computer.driver->retryDue(wait.ticket, wait.operation, wait.deadline);
    ASSERT_TRUE(computer.settles(Phase::current));
    // Copy 1 from the common base, copy 2 from this computer and copy 3 from the peer make three.
    EXPECT_EQ(computer.library.document().records().size(), 3);
    ASSERT_FALSE(peer.sync());
    EXPECT_EQ(peerLibrary.document(), computer.library.document());
}

TEST(PgCloudSync, ResolveIsRefusedWhileAPassRunsOrWithoutASession)
{
    Computer computer(freshDatabase(), QString(), samples::documentOf({ samples::copy(1) }));
    // The driver has not been started, so there is no session that a resolution could belong to.
    EXPECT_FALSE(settled(computer.driver->resolve(PhoneCloudReplica::ConflictReview(), {})));
    computer.driver->start(true, true);
    ASSERT_TRUE(computer.settles(Phase::current));
    computer.driver->refresh(true);
    // No events are awaited between refresh() and this call, so the pass just requested is still
    // under way. The refusal leaves that pass alone, and it ends in `current` below.
    EXPECT_FALSE(settled(computer.driver->resolve(PhoneCloudReplica::ConflictReview(), {})));
    ASSERT_TRUE(computer.settles(Phase::current));
}

TEST(PgCloudSync, RecoveryReadersFollowTheAccountAndTheServersPause)
{
    const QString uri = freshDatabase();
    Computer first(uri, QString(), samples::documentOf({ samples::copy(1) }));
    first.driver->start(true, true);
    ASSERT_TRUE(first.settles(Phase::current));

    // A paused replica still reads its recorded account's checkpoints.
    first.driver->pause();
    ASSERT_TRUE(first.settles(Phase::paused));
    PgRecoveryResult<PhoneCloudRecoveryPage> page = settled(first.driver->recoveryPage(std::nullopt));
    ASSERT_TRUE(page) << refusal(page).has_value();
    // The single sync of the first computer left one checkpoint, which the second computer is
    // later expected to see as well.
    ASSERT_EQ(page->points().size(), 1);
    PgRecoveryResult<CollectionBackup> backup = settled(first.driver->recoveryBackup(page->points().first()));
    EXPECT_TRUE(backup);

    // A computer that never synchronized has no recorded account, but may
    // read the account the server reports now.
    Computer second(uri, QString(), samples::documentOf({}));
    // Reading through the replica's recorded account fails here, as this replica has none. The
    // call to authorizeRecovery() below does not depend on that record and succeeds on the same
    // computer.
    EXPECT_EQ(refusal(settled(second.driver->recoveryPage(std::nullopt))), PhoneCloudError::notEnabled);
    PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>> reader = settled(second.driver->authorizeRecovery());
    ASSERT_TRUE(reader);
    EXPECT_EQ(cloudtest::wait((*reader)->page(std::nullopt)).value().points(), page->points());

    // The server's pause of requests holds every call back until it ends.
    Computer third(uri, QString(), samples::documentOf({}));
    // The server's pause is written straight into the replica as saved retry state, 60 seconds
    // ahead of the manual clock. No server has to be made to ask for it.
    PhoneCloudRetry paused;
    paused.serverNotBefore = Timestamp(Timestamp::now(third.clock).secondsSinceReferenceDate() + 60);
    ASSERT_FALSE(cloudtest::wait(third.replica->storeRetryState(paused.serialized().value())));
    PgRecoveryResult<std::shared_ptr<PhoneCloudRecovery>> refused = settled(third.driver->authorizeRecovery());
    ASSERT_FALSE(refused);
    // The refusal arrives as a different alternative of the error type than an ordinary failure.
    // It carries the deadline, so a caller can tell when to ask again.
    const PhoneCloudRetryWait *wait = std::get_if<PhoneCloudRetryWait>(&refused.error());
    ASSERT_TRUE(wait);
    EXPECT_EQ(wait->deadline, *paused.serverNotBefore);
    EXPECT_EQ(third.driver->status().phase, Phase::disconnected);
    // 61 seconds pass the 60 second pause, so the same request now succeeds.
    third.clock.advance(std::chrono::seconds(61));
    EXPECT_TRUE(settled(third.driver->authorizeRecovery()));
}

// A copy whose music data names a release it is not linked to, as libraries
// imported from other programs hold.
RecordItem unlinkedCopy(int n)
{
    // Gives the music data a release ID while the record's own ID is cleared. The two no longer
    // match, which the review test confirms with belongs() before it relies on it.
    RecordItem record = samples::copy(n);
    MusicMetadata music = record.music();
    music.setSource(LookupSource::musicBrainz);
    music.setSourceReleaseID(u"0f6b1b8e-4a56-4b8c-9c55-0c3a0b8d7f11"_s);
    record.setMusic(music);
    record.setMusicBrainzReleaseID(std::nullopt);
    return record;
}

// Applies `edit` to the first record only, so the document must not be empty. The document is
// taken by value and its list written back, so the caller's document stays as it was.
LibraryDocument edited(LibraryDocument document, const std::function<void(RecordItem &)> &edit)
{
    QList<RecordItem> records = document.records();
    edit(records.first());
    document.setRecords(records);
    return document;
}

auto titled(const QString &title, int listening)
{
    // Captures by value, because the function is called after titled() has returned. `listening`
    // also sets the new entry's ID and time: 3 gives uuid(203) and 700000003. Entries with
    // different numbers are therefore distinct, and a merge has to keep them all.
    return [title, listening](RecordItem &record) {
        record.setTitle(title);
        QList<ListeningEntry> log = record.listeningLog();
        log.append(ListeningEntry(samples::uuid(200 + listening), Timestamp(700000000 + listening), u"played"_s));
        record.setListeningLog(log);
    };
}

TEST(PgCloudSync, ReviewsOfCopiesWithUnlinkedMusicApplyWithEitherPickAndListeningsMerge)
{
    const QString uri = freshDatabase();
    const LibraryDocument base = samples::documentOf({ unlinkedCopy(1), samples::copy(2) });
    // Guards the setup: if the music data did belong to its record, the rest of the test would
    // pass without touching the case it is about.
    ASSERT_FALSE(base.records().first().music().belongs(base.records().first()));
    Computer first(uri, QString(), base, phoneCloudMergeReviews());
    first.driver->start(true, true);
    ASSERT_TRUE(first.settles(Phase::current));
    Computer second(uri, QString(), base, phoneCloudMergeReviews());
    second.recordPublications();
    second.driver->start(true, true);
    ASSERT_TRUE(second.settles(Phase::current));

    int listening = 0;
    // Each round edits the title on both sides and adds one listening to each. `listening` stands
    // at 2 after the first round and at 4 after the second, which is also the length the merged
    // log must have.
    for (const QString pick : { u"local"_s, u"remote"_s }) {
        first.library.setDocument(edited(first.library.document(), titled(u"First "_s + pick, ++listening)));
        ASSERT_TRUE(first.syncs(Phase::current));
        second.library.setDocument(edited(second.library.document(), titled(u"Second "_s + pick, ++listening)));
        ASSERT_TRUE(second.syncs(Phase::attention));
        ASSERT_TRUE(second.lastReview && second.lastReview->merge);
        // Only the title asks; the listenings merge without a question.
        const QList<PhoneCloudConflict> conflicts = second.lastReview->merge->conflicts();
        ASSERT_EQ(conflicts.size(), 1);
        EXPECT_EQ(conflicts.first().field, u"Title"_s);
        ASSERT_TRUE(settled(second.driver->resolve(*second.lastReview, { { conflicts.first().id, pick } })))
            << second.driver->status().message.value_or(QString()).toStdString();
        ASSERT_TRUE(second.settles(Phase::current));
        ASSERT_TRUE(first.syncs(Phase::current));
        const RecordItem kept = first.library.document().records().first();
        // In the "local" round the second computer's own title wins, giving "Second local". In the
        // "remote" round the one already on the server wins, giving "First remote".
        EXPECT_EQ(kept.title(), (pick == u"local"_s ? u"Second "_s : u"First "_s) + pick);
        EXPECT_EQ(kept.listeningLog().size(), listening);
        EXPECT_EQ(first.library.document(), second.library.document());
    }

    // Later edits of both computers reach the other.
    first.library.setDocument(samples::withNotes(first.library.document(), 1, u"from the first"_s));
    ASSERT_TRUE(first.syncs(Phase::current));
    ASSERT_TRUE(second.syncs(Phase::current));
    second.library.setDocument(samples::withNotes(second.library.document(), 0, u"from the second"_s));
    ASSERT_TRUE(second.syncs(Phase::current));
    ASSERT_TRUE(first.syncs(Phase::current));
    EXPECT_EQ(first.library.document().records()[1].notes(), u"from the first"_s);
    EXPECT_EQ(first.library.document().records()[0].notes(), u"from the second"_s);
    EXPECT_EQ(first.library.document(), second.library.document());
}

// The server's head, content and sequence as they are now, to put back later
// as a restore from a backup would.
// With `empty`, the copy is of the server before anything was synced to it:
// its schema without a head.
struct ServerCopy {
    // Copies the server's rows into tables of the same database. Their names are fixed and they
    // are created without a check for existing ones, so a database can take only one such copy.
    explicit ServerCopy(const QString &uri, bool empty = false)
        : admin(uri)
    {
        // WITH NO DATA creates the table with its columns but no rows, so a later restore()
        // deletes everything and puts nothing back. The sequence's value is kept in either case.
        const QByteArray rows = empty ? " WITH NO DATA" : "";
        for (const QByteArray &statement : QList<QByteArray> { "CREATE TABLE kept_record AS SELECT * FROM record" + rows,
                 "CREATE TABLE kept_content AS SELECT * FROM content" + rows,
                 "CREATE TABLE kept_recovery AS SELECT * FROM recovery" + rows,
                 QByteArray("CREATE TABLE kept_seq AS SELECT last_value FROM change_seq") })
            EXPECT_TRUE(admin.exec(statement.constData()).ok()) << statement.constData();
    }
    void restore()
    {
        // Every table is emptied before its kept rows go in, so nothing written after the copy
        // survives. Setting the sequence back makes later changes reuse numbers that the computers
        // have already seen, as after a real restore.
        for (const char *statement : { "DELETE FROM record", "INSERT INTO record SELECT * FROM kept_record",
                 "DELETE FROM content", "INSERT INTO content SELECT * FROM kept_content", "DELETE FROM recovery",
                 "INSERT INTO recovery SELECT * FROM kept_recovery",
                 "SELECT setval('change_seq', (SELECT last_value FROM kept_seq))" })
            EXPECT_TRUE(admin.exec(statement).ok()) << statement;
    }
    test::PgConnection admin;
};

TEST(PgCloudSync, AServerPutBackToAnEarlierStateIsSyncedOverWithNothingLost)
{
    const QString uri = freshDatabase();
    Computer first(uri, QString(), samples::documentOf({ samples::copy(1) }));
    first.driver->start(true, true);
    ASSERT_TRUE(first.settles(Phase::current));
    // Starts empty and takes copy 1 from the server, so both computers hold the same library when
    // the backup is made.
    Computer second(uri, QString(), samples::documentOf({}));
    second.driver->start(true, true);
    ASSERT_TRUE(second.settles(Phase::current));
    ServerCopy backup(uri);

    // Both computers go on after the backup...
    first.library.setDocument(samples::plus(first.library.document(), samples::copy(2)));
    ASSERT_TRUE(first.syncs(Phase::current));
    ASSERT_TRUE(second.syncs(Phase::current));
    second.library.setDocument(samples::plus(second.library.document(), samples::copy(3)));
    ASSERT_TRUE(second.syncs(Phase::current));
    ASSERT_TRUE(first.syncs(Phase::current));
    // ...and each has a change not sent yet when the server is put back.
    first.library.setDocument(samples::plus(first.library.document(), samples::copy(4)));
    second.library.setDocument(samples::withNotes(second.library.document(), 0, u"second's note"_s));
    backup.restore();

    // The pass succeeds although the server has gone back: the phase is `current` and only the
    // message tells the user what was found. The attempt count of zero below shows that it is not
    // treated as a failure.
    ASSERT_TRUE(first.syncs(Phase::current));
    ASSERT_TRUE(first.driver->status().message);
    EXPECT_TRUE(first.driver->status().message->startsWith(u"The cloud server holds an older copy of your collection"_s))
        << first.driver->status().message->toStdString();
    EXPECT_EQ(first.driver->retry().attempt, 0);
    // Three passes bring both in step. The first computer has saved its library with copy 4, the
    // second now merges that with its unsent note, and the first then fetches the note.
    ASSERT_TRUE(second.syncs(Phase::current));
    ASSERT_TRUE(first.syncs(Phase::current));

    const LibraryDocument &ended = first.library.document();
    EXPECT_EQ(ended, second.library.document());
    QStringList titles;
    for (const RecordItem &record : ended.records())
        titles.append(record.title());
    // Sorted because this check is about which copies survived, not about their order after the
    // merges.
    titles.sort();
    EXPECT_EQ(titles,
        (QStringList { samples::copy(1).title(), samples::copy(2).title(), samples::copy(3).title(),
            samples::copy(4).title() }));
    EXPECT_EQ(ended.records().first().notes(), u"second's note"_s);
    // Later edits still travel.
    first.library.setDocument(samples::withNotes(ended, 1, u"after"_s));
    ASSERT_TRUE(first.syncs(Phase::current));
    ASSERT_TRUE(second.syncs(Phase::current));
    EXPECT_EQ(second.library.document(), first.library.document());
}

// Finds the copy by its ID, so the result does not depend on where a merge placed the record. A
// lost copy yields "(missing)", which makes the comparison fail with a readable text.
std::string notesOf(const LibraryDocument &document, int copy)
{
    for (const RecordItem &record : document.records()) {
        if (record.id() == samples::copy(copy).id())
            return record.notes().toStdString();
    }
    return "(missing)";
}

LibraryDocument withNotesOf(const LibraryDocument &document, int copy, const QString &notes)
{
    // samples::withNotes() takes a position, so the ID is first turned into the index it has in
    // this document. An unknown copy is recorded as a failure and the document comes back
    // unchanged.
    const QList<RecordItem> &records = document.records();
    for (int i = 0; i < records.size(); ++i) {
        if (records[i].id() == samples::copy(copy).id())
            return samples::withNotes(document, i, notes);
    }
    ADD_FAILURE() << "no copy " << copy;
    return document;
}

// Both computers synced to different generations and each edited a copy when
// the server is put back to an earlier state or emptied; whichever syncs first,
// both end in step with every edit, and an edit of the same copy on both
// becomes a review.
TEST(PgCloudSync, AServerPutBackKeepsEveryEditOfBothComputersWhicheverSyncsFirst)
{
    struct Road {
        const char *name;
        // The copy is taken without rows and before the first edit, so restoring it leaves a
        // server without a head. Otherwise it is taken after the first edit and holds that one.
        bool emptied;
        // Which computer meets the restored server first. `less` has missed the last save that
        // `more` made, so the two start from different generations.
        bool lessSyncedFirst;
        // The unsent edit of `more` goes to copy 4, as that of `less` does, and the two conflict.
        // Otherwise it goes to copy 1 and they merge.
        bool sameCopy;
    };
    const Road roads[] = {
        { "earlier state, less synced first", false, true, false },
        { "earlier state, more synced first", false, false, false },
        { "earlier state, one copy edited on both, less synced first", false, true, true },
        { "earlier state, one copy edited on both, more synced first", false, false, true },
        { "emptied, less synced first", true, true, false },
        { "emptied, more synced first", true, false, false },
        { "emptied, one copy edited on both", true, true, true },
    };
    for (const Road &road : roads) {
        SCOPED_TRACE(road.name);
        const QString uri = freshDatabase();
        const LibraryDocument base
            = samples::documentOf({ samples::copy(1), samples::copy(2), samples::copy(3), samples::copy(4) });
        Computer less(uri, QString(), base, phoneCloudMergeReviews());
        less.driver->start(true, true);
        ASSERT_TRUE(less.settles(Phase::current));
        Computer more(uri, QString(), base, phoneCloudMergeReviews());
        more.driver->start(true, true);
        ASSERT_TRUE(more.settles(Phase::current));
        less.recordPublications();
        more.recordPublications();
        // Optional because the copy is made at one of two moments, depending on the road, and its
        // constructor does the work.
        std::optional<ServerCopy> backup;
        if (road.emptied)
            backup.emplace(uri, true);
        less.library.setDocument(withNotesOf(less.library.document(), 1, u"before the backup"_s));
        ASSERT_TRUE(less.syncs(Phase::current));
        ASSERT_TRUE(more.syncs(Phase::current));
        // On these roads the server is copied with "before the backup" in it. All edits below are
        // newer than the copy and can come back only from the computers.
        if (!backup)
            backup.emplace(uri);
        less.library.setDocument(withNotesOf(less.library.document(), 2, u"synced by both"_s));
        ASSERT_TRUE(less.syncs(Phase::current));
        ASSERT_TRUE(more.syncs(Phase::current));
        // Only `more` syncs here. `less` is left one generation behind, which is what its name
        // says, and learns of this edit only after the server was put back.
        more.library.setDocument(withNotesOf(more.library.document(), 3, u"synced by one"_s));
        ASSERT_TRUE(more.syncs(Phase::current));
        // Edits not sent yet when the server is put back.
        less.library.setDocument(withNotesOf(less.library.document(), 4, u"the less synced one's"_s));
        more.library.setDocument(withNotesOf(more.library.document(), road.sameCopy ? 4 : 1, u"the more synced one's"_s));
        backup->restore();

        // From here on the names follow the order of syncing, so the same steps serve both orders.
        Computer &first = road.lessSyncedFirst ? less : more;
        Computer &second = road.lessSyncedFirst ? more : less;
        ASSERT_TRUE(first.syncs(Phase::current));
        ASSERT_TRUE(first.driver->status().message);
        EXPECT_TRUE(
            first.driver->status().message->startsWith(u"The cloud server holds an older copy of your collection"_s))
            << first.driver->status().message->toStdString();
        if (road.sameCopy) {
            // The first computer has already saved its own edit of copy 4, so the second one meets
            // it as a conflict.
            ASSERT_TRUE(second.syncs(Phase::attention));
            // A pass again before the review is answered merges over the same base.
            ASSERT_TRUE(second.syncs(Phase::attention));
            ASSERT_TRUE(second.lastReview && second.lastReview->merge);
            const QList<PhoneCloudConflict> conflicts = second.lastReview->merge->conflicts();
            ASSERT_EQ(conflicts.size(), 1);
            EXPECT_EQ(conflicts.first().field, u"Notes"_s);
            // "local" is the side of the computer that answers, so the edit of the second one is
            // kept. The expected notes of copy 4 below follow from this.
            ASSERT_TRUE(settled(second.driver->resolve(*second.lastReview, { { conflicts.first().id, u"local"_s } })))
                << second.driver->status().message.value_or(QString()).toStdString();
            ASSERT_TRUE(second.settles(Phase::current));
        } else {
            ASSERT_TRUE(second.syncs(Phase::current));
        }
        ASSERT_TRUE(first.syncs(Phase::current));

        const LibraryDocument ended = first.library.document();
        EXPECT_EQ(ended, second.library.document());
        EXPECT_EQ(ended.records().size(), 4);
        // With `sameCopy` nobody touched copy 1 after the edit made before the backup. Otherwise
        // `more` changed it last.
        EXPECT_EQ(notesOf(ended, 1), road.sameCopy ? "before the backup" : "the more synced one's");
        EXPECT_EQ(notesOf(ended, 2), "synced by both");
        EXPECT_EQ(notesOf(ended, 3), "synced by one");
        // Example: when the less synced computer goes first, `second` is `more`, and its "local"
        // answer leaves "the more synced one's" on copy 4. Without a conflict only `less` edited
        // that copy, so its text stands in either order.
        const char *secondsOwn = road.lessSyncedFirst ? "the more synced one's" : "the less synced one's";
        EXPECT_EQ(notesOf(ended, 4), road.sameCopy ? secondsOwn : "the less synced one's");

        // Later edits still travel both ways.
        first.library.setDocument(withNotesOf(ended, 2, u"after, from the first"_s));
        ASSERT_TRUE(first.syncs(Phase::current));
        ASSERT_TRUE(second.syncs(Phase::current));
        second.library.setDocument(withNotesOf(second.library.document(), 3, u"after, from the second"_s));
        ASSERT_TRUE(second.syncs(Phase::current));
        ASSERT_TRUE(first.syncs(Phase::current));
        EXPECT_EQ(notesOf(first.library.document(), 2), "after, from the first");
        EXPECT_EQ(notesOf(first.library.document(), 3), "after, from the second");
        EXPECT_EQ(first.library.document(), second.library.document());
    }
}

TEST(PgCloudSync, APollThatFindsTheServerEmptiedSavesTheLibraryToItAgain)
{
    const QString uri = freshDatabase();
    const LibraryDocument mine = samples::documentOf({ samples::copy(1), samples::copy(2) });
    Computer computer(uri, QString(), mine);
    computer.driver->setPollInterval(std::chrono::milliseconds(20));
    computer.driver->start(true, true);
    ASSERT_TRUE(computer.settles(Phase::current));
    // A copy without rows, restored at once, simply deletes the rows of all three tables while the
    // sequence keeps its present value.
    ServerCopy(uri, true).restore();

    // No refresh is asked for and no listener is set, so a poll has to notice the missing head.
    // The message is waited for first, because the phase may still be the old `current`.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<QString> message = computer.driver->status().message;
            return message && message->startsWith(u"The cloud server holds an older copy of your collection"_s);
        },
        30000))
        << computer.driver->status().label().toStdString();
    ASSERT_TRUE(computer.settles(Phase::current));
    // A newcomer with an empty library shows that the documents are really back on the server: all
    // it ends up with must have come from there.
    Computer other(uri, QString(), samples::emptyDocument());
    other.driver->start(true, true);
    ASSERT_TRUE(other.settles(Phase::current));
    EXPECT_EQ(other.library.document(), mine);
}

// Gives the computer's driver `listener` and waits until it listens.
::testing::AssertionResult listensWith(Computer &computer, PgNotifyListener &listener)
{
    // The driver gets the listener before it starts, so it hears the first `listening` signal as
    // well. The spy is made earlier still, so that the wait below cannot miss it.
    QSignalSpy listening(&listener, &PgNotifyListener::listening);
    computer.driver->setListener(&listener);
    listener.start();
    if (!listening.wait(10000))
        return ::testing::AssertionFailure() << "the listener did not listen";
    return ::testing::AssertionSuccess();
}

TEST(PgCloudSync, ANotifyOfItsOwnSaveStartsNoPassButAnotherComputersDoes)
{
    const QString uri = freshDatabase();
    Computer first(uri, QString(), samples::documentOf({ samples::copy(1) }));
    Computer second(uri, QString(), samples::documentOf({ samples::copy(1) }));
    for (Computer *computer : { &first, &second }) {
        computer->driver->start(true, true);
        ASSERT_TRUE(computer->settles(Phase::current));
    }
    // Listening starts once both are current, so nothing of the start is heard.
    PgNotifyListener firstListener(uri, QString());
    PgNotifyListener secondListener(uri, QString());
    ASSERT_TRUE(listensWith(first, firstListener));
    ASSERT_TRUE(listensWith(second, secondListener));
    // A pass is counted when the driver goes from rest to syncing.
    const auto countPasses = [](Computer &computer, int &passes) {
        return QObject::connect(computer.driver.get(), &PgCloudSync::changed,
            [&passes, syncing = false](const PhoneCloudSyncStatus &status) mutable {
                // One pass can publish `syncing` several times. Each connection remembers the last
                // phase in its own `syncing`, so only the step into it adds one.
                if (status.phase == Phase::syncing && !syncing)
                    ++passes;
                syncing = status.phase == Phase::syncing;
            });
    };
    int firstPasses = 0;
    int secondPasses = 0;
    const QMetaObject::Connection firstWatch = countPasses(first, firstPasses);
    const QMetaObject::Connection secondWatch = countPasses(second, secondPasses);

    // The first computer's save is heard by both: it starts no second pass
    // there, and one pass on the other computer.
    QSignalSpy firstHeard(&firstListener, &PgNotifyListener::notified);
    first.library.setDocument(samples::documentOf({ samples::copy(1), samples::copy(2) }));
    ASSERT_TRUE(first.syncs(Phase::current));
    // The computer must really have heard its own save before the count is checked; a count of one
    // would otherwise only mean that the notification had not arrived yet.
    ASSERT_TRUE(firstHeard.count() > 0 || firstHeard.wait(5000));
    // The notification carries a list of change numbers, and one save announces one. By that
    // number the driver can tell its own save from another computer's.
    EXPECT_EQ(firstHeard.first().at(0).value<QList<qint64>>().size(), 1);
    EXPECT_FALSE(first.driver->isWorking());
    EXPECT_EQ(firstPasses, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return second.library.document().records().size() == 2; }, 5000));
    ASSERT_TRUE(second.settles(Phase::current));
    EXPECT_EQ(secondPasses, 1);
    EXPECT_FALSE(first.driver->isWorking());
    EXPECT_EQ(firstPasses, 1);

    // A notification that names no change number counts as a change.
    auto raw = std::make_shared<PgConnection>(uri, QString());
    // Sent over a separate connection with a text that is not a number. No driver can recognise it
    // as its own save, so both counts go from 1 to 2.
    ASSERT_FALSE(
        cloudtest::wait(raw->run([](PgConnection &c) { return c.command("NOTIFY sleevebox_collection, 'x'"); })));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstPasses == 2 && secondPasses == 2; }, 5000));
    ASSERT_TRUE(first.settles(Phase::current));
    ASSERT_TRUE(second.settles(Phase::current));
    // The slots write to counters that are declared after the computers and so are destroyed
    // before them. Without disconnecting, a late publication would reach a variable that is gone.
    QObject::disconnect(firstWatch);
    QObject::disconnect(secondWatch);
}

TEST(PgCloudSync, AfterAServerRestartTheListenersComeBackAndAPassFollows)
{
    const QString uri = freshDatabase();
    Computer first(uri, QString(), samples::documentOf({ samples::copy(1) }));
    Computer second(uri, QString(), samples::documentOf({}));
    PgNotifyListener firstListener(uri, QString());
    PgNotifyListener secondListener(uri, QString());
    for (auto [computer, listener] : { std::pair { &first, &firstListener }, std::pair { &second, &secondListener } }) {
        ASSERT_TRUE(listensWith(*computer, *listener));
        computer->driver->start(true, true);
        ASSERT_TRUE(computer->settles(Phase::current));
    }

    // Both spies exist before the restart, since either listener can lose its connection while the
    // server is still coming back. The checks below therefore look at the count before they wait.
    QSignalSpy firstLost(&firstListener, &PgNotifyListener::lost);
    QSignalSpy secondLost(&secondListener, &PgNotifyListener::lost);
    ASSERT_TRUE(test::PgServer::shared().restart()) << test::PgServer::shared().error().toStdString();
    ASSERT_TRUE(firstLost.count() > 0 || firstLost.wait(10000));
    ASSERT_TRUE(secondLost.count() > 0 || secondLost.wait(10000));
    for (auto [computer, listener] : { std::pair { &first, &firstListener }, std::pair { &second, &secondListener } }) {
        // The reconnection waits on the retry schedule; the test ends the wait.
        EXPECT_TRUE(computer->driver->isListenerRetryScheduled());
        QSignalSpy listening(listener, &PgNotifyListener::listening);
        bool passed = false;
        const QMetaObject::Connection watching = QObject::connect(computer->driver.get(), &PgCloudSync::changed,
            [&](const PhoneCloudSyncStatus &status) { passed = passed || status.phase == Phase::syncing; });
        // Connects again now instead of when the schedule is due. A pass has to follow without a
        // refresh, because notifications sent while the listener was away are lost.
        computer->driver->reconnectListener();
        ASSERT_TRUE(listening.count() > 0 || listening.wait(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return passed; }, 10000));
        // `passed` lives only for this round of the loop, so the slot must go before the round
        // ends.
        QObject::disconnect(watching);
        ASSERT_TRUE(computer->settles(Phase::current));
    }

    // An edit reaches the other computer through its listener.
    first.library.setDocument(samples::plus(first.library.document(), samples::copy(2)));
    ASSERT_TRUE(first.syncs(Phase::current));
    // The second driver is not refreshed, and the wait of 5 seconds is for its new connection to
    // bring the notification that starts the pass.
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.library.document().records().size() == 2; }, 5000));
    ASSERT_TRUE(second.settles(Phase::current));
}

TEST(PgCloudSync, AListenerWhoseServerWasDownAtLaunchComesBack)
{
    PgNotifyListener listener(u"postgresql:///nothing?host=/nonexistent-socket-folder"_s, QString());
    // The driver is not started in this test. Having the listener is enough for it to schedule the
    // reconnection.
    Computer computer(u"postgresql:///nothing?host=/nonexistent-socket-folder"_s, QString(), samples::emptyDocument());
    computer.driver->setListener(&listener);
    QSignalSpy lost(&listener, &PgNotifyListener::lost);
    listener.start();
    ASSERT_TRUE(lost.wait(10000));
    EXPECT_TRUE(computer.driver->isListenerRetryScheduled());
    computer.driver->reconnectListener();
    // wait() needs a further signal after the call, so the loss already counted cannot satisfy it:
    // the second attempt must really have been made and have failed.
    ASSERT_TRUE(lost.wait(10000));
    // Still down: it waits again, longer each time.
    EXPECT_TRUE(computer.driver->isListenerRetryScheduled());
}

} // namespace
} // namespace sleevebox
