#include "app/sync/cloud_synchronization.h"

#include "app/sync/library_synchronization.h"
#include "app/model/app_model_edits_support.h"
#include "cloud_sync_fake_driver.h"
#include "core/remote/manual_scheduler.h"
#include "platform/wake_notifier.h"
#include "support/manual_clock.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

using Phase = PhoneCloudSyncStatus::Phase;
using Member = CloudSynchronization::Member;

const QByteArray kModeFile = "\"app.zq8.Sleevebox\"";

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// A model on a manual clock and its cloud controller over fake drivers.
class CloudSynchronizationTest : public ::testing::Test {
protected:
    CloudSynchronizationTest()
    {
        h.clock = &clock;
        h.scheduler = &scheduler;
        h.start();
    }
    ~CloudSynchronizationTest() override { sync.reset(); }

    QString modePath() const { return h.folder() + u"CloudSyncMode.json"_s; }

    void make()
    {
        sync = std::make_unique<CloudSynchronization>(*h.model, h.folder(), drivers.factory(), &wake);
        QObject::connect(sync.get(), &CloudSynchronization::changed, [this](Member member) {
            if (member == Member::status)
                labels.append(sync->status().label());
            if (member == Member::busy)
                busyChanges.append(sync->busy());
        });
    }
    // Made on a folder holding the mode file, resumed, and started.
    void running()
    {
        writeFile(modePath(), kModeFile);
        make();
        sync->resume();
        ASSERT_TRUE(spinUntil([&] { return drivers.driver && !drivers.driver->starts.isEmpty(); }));
    }
    FakeCloudDriver &driver() { return *drivers.driver; }

    bool edit(int n) { return h.addRecord(n, u"Copy %1"_s.arg(n)); }
    // Starts adding a copy and returns while its save runs; `done` hears
    // whether it was saved.
    void startEdit(int n, std::function<void(bool)> done)
    {
        RecordItem::Init fields = samples::init();
        fields.id = samples::uuid(n);
        fields.title = u"Copy %1"_s.arg(n);
        LibraryDocument document = h.model->libraryDocument();
        QList<RecordItem> records = document.records();
        records.append(RecordItem(fields));
        document.setRecords(records);
        h.model->prepareRecordChange(document, u"Add Record"_s, false, std::move(done));
    }
    // The one pass asked for ends current, and no other follows.
    void expectNoOtherPass()
    {
        ASSERT_TRUE(spinUntil([&] { return sync->status().phase == Phase::current; }));
        scheduler.advance(5s);
        EXPECT_EQ(driver().passes.size(), 1);
    }
    void startEdit(int n, bool &committed)
    {
        startEdit(n, [&committed](bool ok) { committed = ok; });
    }

    ManualClock clock { QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC) };
    ManualScheduler scheduler { clock };
    ModelHarness h;
    FakeCloudDrivers drivers;
    WakeNotifier wake;
    std::unique_ptr<CloudSynchronization> sync;
    QStringList labels;
    QList<bool> busyChanges;
};

TEST_F(CloudSynchronizationTest, TenEditsWithinASecondGiveOnePassASecondAfterTheLast)
{
    running();
    EXPECT_EQ(driver().starts, QList<bool> { false });
    EXPECT_FALSE(scheduler.hasTimedWork()); // the revision at subscription starts no wait
    for (int n = 1; n <= 10; ++n) {
        if (n > 1)
            scheduler.advance(90ms);
        ASSERT_TRUE(edit(n));
    }
    scheduler.advance(999ms);
    EXPECT_TRUE(driver().passes.isEmpty());
    scheduler.advance(1ms);
    ASSERT_EQ(driver().passes, QList<bool> { false });
    // The pass reads the library through the app model, then reports back.
    ASSERT_TRUE(spinUntil([&] { return sync->status().phase == Phase::current; }));
    EXPECT_EQ(labels, (QStringList { u"Syncing"_s, u"Up to date"_s }));
    scheduler.advance(5s);
    EXPECT_EQ(driver().passes.size(), 1);
}

TEST_F(CloudSynchronizationTest, TheSecondRunsFromTheChangesAcceptanceNotFromTheEndOfItsSave)
{
    running();
    bool committed = false;
    startEdit(1, committed);
    ASSERT_TRUE(h.model->isPreparingRecordChange());
    scheduler.advance(600ms);
    ASSERT_TRUE(spinUntil([&] { return committed && !h.model->isPreparingRecordChange(); }));
    scheduler.advance(399ms);
    EXPECT_TRUE(driver().passes.isEmpty());
    scheduler.advance(1ms);
    ASSERT_EQ(driver().passes, QList<bool> { false });
    expectNoOtherPass();
}

TEST_F(CloudSynchronizationTest, ASaveLongerThanTheSecondIsFollowedByThePassOnceItEnds)
{
    running();
    bool committed = false;
    startEdit(1, committed);
    scheduler.advance(1s);
    // Never while the change is being saved: the pass reads the saved library.
    EXPECT_TRUE(driver().passes.isEmpty());
    std::optional<bool> savingAtPass;
    QObject::connect(sync.get(), &CloudSynchronization::changed, [&](Member member) {
        if (member == Member::status && !savingAtPass)
            savingAtPass = h.model->isPreparingRecordChange();
    });
    ASSERT_TRUE(spinUntil([&] { return !driver().passes.isEmpty(); }));
    EXPECT_TRUE(committed);
    EXPECT_EQ(savingAtPass, std::optional<bool>(false));
    expectNoOtherPass();
}

TEST_F(CloudSynchronizationTest, AChangeAcceptedAsTheSaveEndsWaitsItsOwnSecond)
{
    running();
    bool second = false;
    // The second change is accepted as the first one's save ends, after
    // the first one's second ran out: the pass waits for the second's.
    startEdit(1, [&](bool ok) {
        ASSERT_TRUE(ok);
        startEdit(2, second);
    });
    scheduler.advance(1s);
    ASSERT_TRUE(spinUntil([&] { return second && !h.model->isPreparingRecordChange(); }));
    EXPECT_TRUE(driver().passes.isEmpty());
    scheduler.advance(999ms);
    EXPECT_TRUE(driver().passes.isEmpty());
    scheduler.advance(1ms);
    ASSERT_EQ(driver().passes.size(), 1);
    ASSERT_TRUE(spinUntil([&] { return sync->status().phase == Phase::current; }));
}

TEST_F(CloudSynchronizationTest, EditsWhilePausedAskForNoPassAndAreNotRemembered)
{
    running();
    sync->pause(false);
    EXPECT_EQ(sync->status().phase, Phase::paused);
    ASSERT_TRUE(edit(1));
    scheduler.advance(5s);
    EXPECT_TRUE(driver().passes.isEmpty());
    EXPECT_TRUE(sync->reserved());
    // Nor does a pass follow the restart.
    sync->connect(false);
    EXPECT_EQ(driver().starts, (QList<bool> { false, true }));
    scheduler.advance(5s);
    EXPECT_TRUE(driver().passes.isEmpty());
}

TEST_F(CloudSynchronizationTest, AModeFileOfAnotherKindStopsTheStart)
{
    const struct {
        QByteArray content;
        QString message;
    } cases[] = {
        { "\"app.other.Program\"", u"Cloud sync is disconnected. Your local collection is unchanged."_s },
        { "{\"container\":\"app.zq8.Sleevebox\"}", {} },
        { "\"app.zq8.Sleevebox\" trailing", {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.toStdString());
        sync.reset();
        labels.clear();
        writeFile(modePath(), c.content);
        make();
        EXPECT_TRUE(sync->reserved());
        sync->resume();
        ASSERT_TRUE(spinUntil([&] { return sync->status().phase == Phase::attention; }));
        if (c.message.isEmpty())
            EXPECT_TRUE(sync->status().message->contains(u"CloudSyncMode.json"_s))
                << sync->status().message->toStdString();
        else
            EXPECT_EQ(sync->status().message, c.message);
        EXPECT_TRUE(sync->reserved());
        EXPECT_EQ(drivers.made, 0);
        EXPECT_TRUE(QFile::exists(modePath()));
    }
}

TEST_F(CloudSynchronizationTest, RefreshIsIgnoredWithoutARunningDriver)
{
    make();
    // No driver yet: activation and a request do nothing and show nothing.
    sync->applicationActivated(true);
    sync->refresh(true);
    EXPECT_EQ(drivers.made, 0);
    EXPECT_TRUE(labels.isEmpty());

    sync.reset();
    running();
    sync->pause(false);
    labels.clear();
    sync->refresh(true);
    Q_EMIT wake.woke();
    QCoreApplication::processEvents();
    EXPECT_TRUE(driver().passes.isEmpty());
    EXPECT_TRUE(labels.isEmpty());
}

TEST_F(CloudSynchronizationTest, ActivationWakeAndRequestEachAskForAPass)
{
    running();
    sync->applicationActivated(false);
    EXPECT_TRUE(driver().passes.isEmpty());
    sync->applicationActivated(true);
    Q_EMIT wake.woke();
    ASSERT_TRUE(spinUntil([&] { return driver().passes.size() == 2; }));
    sync->refresh(true);
    EXPECT_EQ(driver().passes, (QList<bool> { false, false, true }));
    EXPECT_EQ(driver().foreground.mid(1), (QList<bool> { false, true }));
}

TEST_F(CloudSynchronizationTest, ADisconnectThatDoesNotReachPausedKeepsTheMode)
{
    running();
    driver().pauseReaches = Phase::attention;
    sync->pause(true);
    EXPECT_EQ(sync->status().phase, Phase::attention);
    EXPECT_TRUE(sync->reserved());
    EXPECT_TRUE(QFile::exists(modePath()));
    EXPECT_FALSE(sync->busy());
}

TEST_F(CloudSynchronizationTest, ADisconnectReleasesTheLibraryFromCloudSync)
{
    running();
    PhoneCloudReplica::ConflictReview review;
    review.id = QUuid::createUuid();
    driver().report(Phase::attention, review);
    ASSERT_TRUE(sync->review());

    sync->pause(true);
    EXPECT_EQ(sync->status(), PhoneCloudSyncStatus(Phase::disconnected, std::nullopt));
    EXPECT_FALSE(sync->review());
    EXPECT_FALSE(sync->reserved());
    EXPECT_FALSE(QFile::exists(modePath()));
    EXPECT_EQ(driver().pauses, 1);
    EXPECT_EQ(drivers.made, 1); // kept

    // The next launch does not start cloud sync.
    sync.reset();
    make();
    sync->resume();
    QCoreApplication::processEvents();
    EXPECT_EQ(drivers.made, 1);
}

TEST_F(CloudSynchronizationTest, ConnectingWritesTheModeFileAndStartsWithApproval)
{
    make();
    sync->connect(false);
    EXPECT_EQ(readFile(modePath()), kModeFile);
    EXPECT_TRUE(sync->reserved());
    EXPECT_EQ(driver().starts, QList<bool> { true });
    EXPECT_EQ(busyChanges, (QList<bool> { true, false }));
}

TEST_F(CloudSynchronizationTest, ConnectingAfterAPauseKeepsTheModeFileAsItIs)
{
    // Whitespace a rewrite would drop.
    writeFile(modePath(), kModeFile + "\n");
    make();
    sync->resume();
    ASSERT_TRUE(spinUntil([&] { return drivers.driver != nullptr; }));
    sync->pause(false);
    sync->connect(false);
    EXPECT_EQ(readFile(modePath()), kModeFile + "\n");
    EXPECT_EQ(driver().starts, (QList<bool> { false, true }));
    EXPECT_TRUE(sync->permitsWrites());
}

TEST_F(CloudSynchronizationTest, AFolderSyncStateRefusesConnecting)
{
    writeFile(h.folder() + u"LibrarySync.json"_s, "{}");
    make();
    sync->connect(false);
    EXPECT_EQ(sync->status().phase, Phase::attention);
    EXPECT_EQ(sync->status().message,
        u"Disconnect multi-computer folder sync before connecting cloud sync. No collection has been replaced."_s);
    EXPECT_FALSE(QFile::exists(modePath()));
    EXPECT_FALSE(sync->reserved());
    EXPECT_EQ(drivers.made, 0);
}

TEST_F(CloudSynchronizationTest, ResolveIsRefusedAtOnceWhileNotRunning)
{
    running();
    sync->pause(false);
    busyChanges.clear();
    std::optional<bool> answer;
    sync->resolve({}, {}, [&](bool applied) { answer = applied; });
    EXPECT_EQ(answer, false);
    EXPECT_TRUE(busyChanges.isEmpty());
    EXPECT_EQ(driver().resolves, 0);
}

TEST_F(CloudSynchronizationTest, ResolveHandsTheChoicesToTheDriver)
{
    running();
    std::optional<bool> answer;
    sync->resolve({}, { { u"a"_s, u"local"_s } }, [&](bool applied) { answer = applied; });
    ASSERT_TRUE(spinUntil([&] { return answer.has_value(); }));
    EXPECT_TRUE(*answer);
    EXPECT_EQ(busyChanges.mid(busyChanges.size() - 2), (QList<bool> { true, false }));
}

TEST_F(CloudSynchronizationTest, AReviewStaysWhileSyncingAndGoesWhenCurrent)
{
    running();
    PhoneCloudReplica::ConflictReview review;
    review.id = QUuid::createUuid();
    driver().report(Phase::attention, review);
    driver().report(Phase::syncing);
    ASSERT_TRUE(sync->review());
    EXPECT_EQ(sync->review()->id, review.id);
    driver().report(Phase::current);
    EXPECT_FALSE(sync->review());
}

TEST_F(CloudSynchronizationTest, ADriverForRecoveryAloneGivesNoAccessToTheLibrary)
{
    writeFile(h.folder() + u"LibrarySync.json"_s, "{}");
    make();
    ASSERT_TRUE(sync->makeDriver(true));
    ASSERT_TRUE(drivers.library);
    std::optional<StoreResult<LibraryDocument>> read;
    drivers.library->cloudDocument().then([&](const StoreResult<LibraryDocument> &result) { read = result; });
    ASSERT_TRUE(spinUntil([&] { return read.has_value(); }));
    ASSERT_FALSE(*read);
    EXPECT_EQ(read->error().message(), u"Cloud sync is disconnected. Your local collection is unchanged."_s);
    // The same driver serves later starts.
    EXPECT_EQ(sync->makeDriver(true).value(), drivers.driver);
}

} // namespace
