/*
 * Runs the switch from folder sync to cloud mode on files in a support folder and checks what
 * stays on disk and in the controller after each way it can end: refused up front, failed and
 * handed back, completed, or killed midway. The fixture first brings a folder-sync controller to
 * rest with its next pass scheduled, then starts the switch and pumps the event loop until the
 * answer comes. Tests step in through two process-wide hooks, which inject edits, swapped files or
 * a kill at a numbered step. The state file, the mode file and the attempt folders are the
 * evidence they compare, so the order in which these appear and vanish matters.
 */
#include "app/sync/cloud_sync_migration.h"

#include "app/model/app_model_edits_support.h"
#include "library_sync_support.h"
#include "app/sync/library_synchronization.h"
#include "core/backup/backup_verification.h"
#include "core/backup/collection_backup.h"
#include "core/library/library_sync_error.h"
#include "core/remote/manual_scheduler.h"
#include "core/store/collection_backup_error.h"
#include "support/killed_child.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// Also expected when a change is still being saved and when the state file outlives the
// disconnect, so this text does not tell those endings apart.
const QString kFolderConnected
    = u"Disconnect multi-computer folder sync before connecting cloud sync. No collection has been replaced."_s;
// The inner quotes belong to the file: it holds a bare JSON string rather than an object, and the
// tests compare it byte for byte.
const QByteArray kModeFileContent = "\"app.zq8.Sleevebox\"";

// Requires exactly owner read and write. The mask drops the file type bits, so 0640 and 0400 both
// fail, and so does a path that cannot be read.
bool isPrivate(const QString &path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 && (info.st_mode & 0777) == 0600;
}

// Moves a folder's modification time `seconds` away from now.
void shiftFolderTime(const QString &path, int seconds)
{
    struct timeval times[2] {};
    ::gettimeofday(&times[0], nullptr);
    times[0].tv_sec += seconds;
    // utimes() sets the access time and the modification time together, so both entries need a
    // value.
    times[1] = times[0];
    // A failed assertion here returns from this helper alone; the calling test goes on.
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

QString migrations(const QString &support)
{
    // Joined without a separator, so `support` has to end in a slash, as the folders passed in
    // here do.
    return support + CloudSyncMigration::folderName;
}

QStringList attempts(const QString &support)
{
    // Gives bare folder names, not paths, and an empty list while the migration folder does not
    // exist.
    return QDir(migrations(support)).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

// The hooks are plain functions; the running test's handlers sit here.
std::function<void(int)> g_onStep;
std::function<void(const QString &)> g_onWritten;
void onStep(int step)
{
    // Calling an empty std::function throws, so steps without a handler have to be skipped.
    if (g_onStep)
        g_onStep(step);
}
void onWritten(const QString &path)
{
    if (g_onWritten)
        g_onWritten(path);
}

// A model with two copies whose folder sync resumed on a shared folder and
// finished its first pass, and the switch over it.
struct MigrationFixture : ::testing::Test {
    QTemporaryDir shared;
    // The declaration order matters: the scheduler is built on the clock, and the harness,
    // controller and switch come later, so they are destroyed before the things they use.
    ManualClock clock { QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC) };
    ManualScheduler scheduler { clock };
    ModelHarness h;
    std::unique_ptr<LibrarySynchronization> sync;
    std::unique_ptr<CloudSyncMigration> migration;
    // The state file's bytes as the last settled pass left them; copies made by a switch are
    // compared with this.
    QByteArray state;
    // Backup paths handed to the selection callback, in call order, so an empty list means that
    // cloud mode was not selected.
    QStringList selected;
    bool stateFileAtSelection = false;

    void SetUp() override
    {
        h.clock = &clock;
        h.scheduler = &scheduler;
        h.start();
        ASSERT_TRUE(seed(h, { makeRecord(1, u"Kind of Blue"_s), makeRecord(2, u"Blue Train"_s) }));
        state = stateFor(shared.path());
        test::writeFile(statePath(), state);
        CloudSyncMigration::setStepHook(&onStep);
        CloudSyncMigration::setWrittenHook(&onWritten);
        resume();
    }
    void TearDown() override
    {
        // The hooks are static and would outlast the fixture. The handlers capture locals of the
        // test body, which have ended by now, so both layers are cleared before anything else is
        // torn down.
        CloudSyncMigration::setStepHook(nullptr);
        CloudSyncMigration::setWrittenHook(nullptr);
        g_onStep = {};
        g_onWritten = {};
        // The switch was built on the controller, so it goes first.
        migration.reset();
        sync.reset();
    }

    QString statePath() const { return h.folder() + u"LibrarySync.json"_s; }
    QString modePath() const { return h.folder() + u"CloudSyncMode.json"_s; }

    // Starts over from the state file now on disk, which lets a test repair or replace that file
    // and then carry on with a new controller and switch.
    void resume()
    {
        migration.reset();
        sync = std::make_unique<LibrarySynchronization>(*h.model, h.folder(), true);
        migration = std::make_unique<CloudSyncMigration>(*h.model, *sync, h.folder());
        ASSERT_TRUE(sync->isPolling()) << sync->error().value_or(QString()).toStdString();
        // Not being busy is not enough, because the first pass runs on a later turn of the event
        // loop. Timed work shows that this pass has returned and the next one is scheduled.
        ASSERT_TRUE(spinUntil([&] { return !sync->busy() && scheduler.hasTimedWork(); }));
        ASSERT_EQ(sync->status(), u"Up to date with downloaded revisions"_s);
        // The pass wrote its base into the state file.
        state = readFile(statePath());
    }

    std::optional<QString> run(bool reserved = false)
    {
        // The outer optional says whether an answer came, the inner one carries the failure. An
        // answer holding nothing means success.
        std::optional<std::optional<QString>> answer;
        migration->run(
            reserved,
            [this](const QString &path) {
                selected.append(path);
                // Looked up inside the callback, because the state file may be gone by the time
                // the answer arrives.
                stateFileAtSelection = QFileInfo::exists(statePath());
            },
            [&answer](const std::optional<QString> &failure) { answer = failure; });
        EXPECT_FALSE(answer.has_value()); // never answered inside the call
        EXPECT_TRUE(spinUntil([&] { return answer.has_value(); }));
        // A wait that runs out must not pass for success, which is an empty optional, so it
        // becomes a text that no test expects.
        return answer.value_or(u"no answer"_s);
    }

    // A running folder sync goes on: its loop is back, runs a pass at once
    // and waits for the next.
    void expectFolderSyncGoesOn()
    {
        EXPECT_TRUE(sync->isPolling());
        EXPECT_TRUE(sync->folderURL());
        EXPECT_NE(sync->status(), CloudSyncMigration::preparingText);
        EXPECT_FALSE(QFileInfo::exists(modePath()));
        EXPECT_TRUE(spinUntil([&] { return !sync->busy() && scheduler.hasTimedWork(); }));
        EXPECT_EQ(sync->status(), u"Up to date with downloaded revisions"_s)
            << sync->error().value_or(QString()).toStdString();
    }
};

} // namespace

// --- Refusals ---------------------------------------------------------------------

TEST_F(MigrationFixture, RefusalsBeforeTheStopChangeNothing)
{
    struct Case {
        const char *name;
        bool reserved;
        std::function<void()> before; // leaves the condition in place
        std::function<void()> after; // lets it end
        QString failure;
    };
    // Shared by two handlers of the same case, so it lives outside the table and is reset each
    // time a pass is started.
    bool passEnded = false;
    const Case cases[] = {
        { "cloud mode already selected", true, [] {}, [] {}, kFolderConnected },
        { "a change being saved", false,
            [&] {
                LibraryDocument document = h.model->libraryDocument();
                document.setRecords({ makeRecord(3, u"Giant Steps"_s) });
                // Started and not waited for, so the change is still being prepared when the
                // switch is asked to run.
                h.model->prepareRecordChange(document, u"Add"_s, false, [](bool) {});
                ASSERT_TRUE(h.model->isPreparingRecordChange());
            },
            [&] { h.waitForChange(); }, kFolderConnected },
        { "a folder-sync pass running", false,
            [&] {
                passEnded = false;
                // Started by hand and left running, which keeps the controller busy at the moment
                // of the request.
                sync->synchronize(Timestamp::now(clock), [&passEnded] { passEnded = true; });
                ASSERT_TRUE(sync->busy());
            },
            [&] { ASSERT_TRUE(spinUntil([&] { return passEnded; })); }, errorMessage(LibrarySyncError::waiting) },
        { "no state file", false, [&] { QFile::remove(statePath()); }, [&] { test::writeFile(statePath(), state); },
            errorMessage(LibrarySyncError::waiting) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString status = sync->status();
        // A refusal must not disturb polling either, so the due time is remembered here and
        // compared once the condition has ended.
        const std::optional<qint64> nextPass
            = scheduler.nextDue() ? std::optional(scheduler.nextDue()->count()) : std::nullopt;
        c.before();
        // Read after the condition is set up, because one case removes the file. That case has no
        // bytes to compare.
        const std::optional<QByteArray> stateBefore
            = QFileInfo::exists(statePath()) ? std::optional(readFile(statePath())) : std::nullopt;
        EXPECT_EQ(run(c.reserved), c.failure);
        EXPECT_EQ(sync->status(), status);
        EXPECT_TRUE(sync->isPolling());
        // The cases share one support folder, so an attempt folder left by an earlier refusal
        // would show up here too.
        EXPECT_FALSE(QFileInfo::exists(migrations(h.folder())));
        EXPECT_FALSE(QFileInfo::exists(modePath()));
        if (stateBefore) {
            EXPECT_EQ(readFile(statePath()), *stateBefore);
        }
        EXPECT_TRUE(selected.isEmpty());
        c.after();
        EXPECT_EQ(scheduler.nextDue() ? std::optional(scheduler.nextDue()->count()) : std::nullopt, nextPass);
    }
}

// --- Failures after the stop ------------------------------------------------------------

TEST_F(MigrationFixture, AFailureBeforeTheModeFileHandsTheLibraryBackToFolderSync)
{
    struct Case {
        const char *name;
        std::function<void(int)> step;
        std::function<void(const QString &)> written;
        QString failure;
    };
    const QString changed = CollectionBackupFailure(CollectionBackupError::Kind::CollectionChanged).message();
    LibraryDocument other = h.model->libraryDocument();
    // A valid library that differs from the model's: it holds copy 9 alone, while the fixture
    // holds copies 1 and 2.
    other.setRecords({ makeRecord(9, u"A Love Supreme"_s) });
    const Case cases[] = {
        { "a copy edited while the backup is written",
            [&](int step) {
                if (step != 8)
                    return;
                h.model->updateRecord(samples::uuid(1), [](RecordItem &record) { record.setTitle(u"Changed"_s); });
                // Waits inside the hook, so the edit is saved before the switch moves on to its
                // next step.
                h.waitForChange();
            },
            {}, changed },
        { "the folder-sync state changed meanwhile",
            [&](int step) {
                if (step != 11)
                    return;
                // Built from the good state with one key set, so the file stays well formed and
                // differs only in content. The switch has to notice the difference, not a parse
                // error.
                QJsonObject object = QJsonDocument::fromJson(state).object();
                object.insert(u"automaticArchiving"_s, false);
                test::writeFile(statePath(), QJsonDocument(object).toJson(QJsonDocument::Compact));
            },
            {}, changed },
        { "a backup that reads back different", {},
            [other](const QString &path) {
                // Another valid backup in its place.
                ASSERT_FALSE(CollectionBackup(other, {}, Timestamp(1)).write(path, CollectionBackupFormat::archive));
            },
            CollectionBackupFailure(CollectionBackupError::Kind::Invalid).message() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool held = false;
        g_onStep = [&](int step) {
            // Proves that folder sync had really been stopped by step 8. Without this, a switch
            // refused early would also look like one that handed the library back.
            if (step == 8)
                held = sync->status() == CloudSyncMigration::preparingText && !sync->isPolling();
            if (c.step)
                c.step(step);
        };
        g_onWritten = c.written;
        // Failed attempts keep their folders from case to case, so the new one is found as the
        // name that was not there before.
        const QStringList before = attempts(h.folder());
        EXPECT_EQ(run(), c.failure);
        EXPECT_TRUE(held);
        expectFolderSyncGoesOn();
        EXPECT_TRUE(selected.isEmpty());
        EXPECT_TRUE(QFileInfo::exists(statePath()));
        // The attempt's folder stays with the state copy and the backup.
        const QStringList after = attempts(h.folder());
        ASSERT_EQ(after.size(), before.size() + 1);
        QString attempt;
        for (const QString &name : after) {
            if (!before.contains(name))
                attempt = migrations(h.folder()) + u'/' + name;
        }
        // The copy shows the state from before the run, even in the case that alters the live file
        // at step 11.
        EXPECT_EQ(readFile(attempt + u"/LibrarySync.json"_s), state);
        EXPECT_TRUE(QFileInfo::exists(attempt + u"/Before-Cloud.sleeveboxbackup"_s));

        h.waitForChange();
        // The handler refers to `held` and `c` of this round, so it is dropped before they go out
        // of scope.
        g_onStep = {};
        g_onWritten = {};
        // Also re-reads `state`, so the next case compares its copy with the file as it stands
        // then.
        resume();
    }
}

TEST_F(MigrationFixture, AStateFileThatStaysAfterTheDisconnectLeavesCloudModeSelected)
{
    // A folder in the state file's place cannot be removed.
    g_onStep = [&](int step) {
        if (step == 14) {
            QFile::remove(statePath());
            // The inner folder makes the state path a directory with content, which neither a file
            // removal nor a plain directory removal can delete.
            QDir().mkpath(statePath() + u"/inside"_s);
        }
    };
    EXPECT_EQ(run(), kFolderConnected);
    // The failure comes after the selection, so unlike the earlier failures the callback has run
    // and the mode file stays.
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(readFile(modePath()), kModeFileContent);
    EXPECT_TRUE(sync->error());
    // The mode file keeps folder sync from starting again.
    EXPECT_FALSE(sync->isPolling());
}

// --- Success --------------------------------------------------------------------------

TEST_F(MigrationFixture, ASwitchLeavesAVerifiedBackupAndTheOldStateAndSelectsCloudMode)
{
    const LibraryDocument library = h.model->libraryDocument();
    // The manual clock is not advanced during the switch, so the backup's creation time can be
    // compared exactly.
    const Timestamp startedAt = Timestamp::now(clock);
    EXPECT_EQ(run(), std::nullopt);

    ASSERT_EQ(attempts(h.folder()).size(), 1);
    const QString name = attempts(h.folder()).constFirst();
    // Parsing and printing the name again gives the same text only for an upper-case UUID without
    // braces.
    EXPECT_EQ(QUuid::fromString(name).toString(QUuid::WithoutBraces).toUpper(), name);
    const QString attempt = migrations(h.folder()) + u'/' + name;
    const QString backupPath = attempt + u"/Before-Cloud.sleeveboxbackup"_s;
    EXPECT_EQ(selected, QStringList { backupPath });
    EXPECT_TRUE(stateFileAtSelection); // selected before the disconnect

    EXPECT_EQ(readFile(attempt + u"/LibrarySync.json"_s), state);
    EXPECT_TRUE(isPrivate(attempt + u"/LibrarySync.json"_s));
    EXPECT_TRUE(isPrivate(backupPath));
    const auto backup = CollectionBackup::read(backupPath);
    ASSERT_TRUE(backup) << backup.error().message().toStdString();
    EXPECT_EQ(backup->document(), library);
    EXPECT_EQ(backup->createdAt(), startedAt);
    const auto receipt = BackupVerification::readReceipt(attempt + u"/VerifiedBackup.json"_s);
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->path, backupPath);
    // Ties the receipt to the backup file as it is on disk now, not just to its path.
    EXPECT_TRUE(receipt->isCurrent());

    EXPECT_EQ(readFile(modePath()), kModeFileContent);
    EXPECT_FALSE(QFileInfo::exists(statePath()));
    EXPECT_EQ(sync->status(), u"Off"_s);
    EXPECT_FALSE(sync->folderURL());
    EXPECT_FALSE(sync->isPolling());
    EXPECT_EQ(h.model->libraryDocument(), library);
    // Nothing left to finish at the next start.
    EXPECT_FALSE(CloudSyncMigration::finishInterruptedSwitch(h.folder()));

    // Cloud sync disconnected and the old state back: a second switch in this
    // run leaves a second folder.
    QFile::remove(modePath());
    test::writeFile(statePath(), state);
    // The first switch disconnected the old controller, so a new one has to resume before a second
    // switch can run.
    resume();
    EXPECT_EQ(run(), std::nullopt);
    ASSERT_EQ(attempts(h.folder()).size(), 2);
    ASSERT_EQ(selected.size(), 2);
    EXPECT_NE(QFileInfo(selected[1]).absolutePath(), QFileInfo(selected[0]).absolutePath());
    EXPECT_TRUE(QFileInfo::exists(selected[1]));
}

// --- Finishing a switch cut off after its mode file ---------------------------------------

TEST_F(MigrationFixture, AnInterruptedSwitchIsFinishedOnlyWhenItsBackupIsStillTheVerifiedOne)
{
    // A complete switch supplies a genuine backup and receipt, whose bytes each case below puts
    // back before changing one thing.
    ASSERT_EQ(run(), std::nullopt);
    const QString attempt = QFileInfo(selected.constFirst()).absolutePath();
    const QString backupPath = selected.constFirst();
    const QByteArray backupBytes = readFile(backupPath);
    const QByteArray receiptBytes = readFile(attempt + u"/VerifiedBackup.json"_s);
    sync.reset();
    migration.reset();

    struct Case {
        const char *name;
        std::function<void()> change;
        bool finishes;
    };
    const Case cases[] = {
        { "cut off between the mode file and the disconnect", [] {}, true },
        { "no mode file", [&] { QFile::remove(modePath()); }, false },
        { "a different state file", [&] { test::writeFile(statePath(), stateFor(u"/elsewhere"_s)); }, false },
        { "no receipt", [&] { QFile::remove(attempt + u"/VerifiedBackup.json"_s); }, false },
        { "a damaged receipt", [&] { test::writeFile(attempt + u"/VerifiedBackup.json"_s, "{"); }, false },
        { "the backup rewritten since", [&] { test::writeFile(backupPath, backupBytes + "x"); }, false },
        { "a newer attempt without a receipt",
            [&] {
                const QString newer = migrations(h.folder()) + u"/00000000-0000-0000-0000-000000000001"_s;
                QDir().mkpath(newer);
                test::writeFile(newer + u"/LibrarySync.json"_s, state);
                // Ten seconds ahead makes this the newest attempt by folder time. Its state copy
                // matches but it has no receipt, and the older verified attempt must not be used
                // in its stead.
                shiftFolderTime(newer, 10);
            },
            false },
        { "no migration folder", [&] { QDir(migrations(h.folder())).removeRecursively(); }, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The files as the cut-off switch left them.
        QDir(migrations(h.folder())).removeRecursively();
        QDir().mkpath(attempt);
        test::writeFile(attempt + u"/LibrarySync.json"_s, state);
        test::writeFile(backupPath, backupBytes);
        const auto receipt = BackupVerification::decodeReceipt(receiptBytes);
        ASSERT_TRUE(receipt);
        BackupVerification current = *receipt;
        // Writing the backup again gives the file a new stamp. Without taking it over, the receipt
        // would look outdated in every case and even the first could not finish.
        current.stamp = FileStamp::read(backupPath).value();
        ASSERT_FALSE(BackupVerification::writeReceipt(attempt + u"/VerifiedBackup.json"_s, current));
        test::writeFile(modePath(), kModeFileContent);
        test::writeFile(statePath(), state);
        c.change();

        // Read after the change, since one case replaces the state file itself.
        const QByteArray stateBefore = readFile(statePath());
        EXPECT_EQ(CloudSyncMigration::finishInterruptedSwitch(h.folder()), c.finishes);
        // The state file goes exactly when the switch is finished; a refusal leaves it in place
        // with the same bytes.
        EXPECT_EQ(QFileInfo::exists(statePath()), !c.finishes);
        if (!c.finishes) {
            EXPECT_EQ(readFile(statePath()), stateBefore);
        }
    }
}

// --- Killed during the switch ---------------------------------------------------------

namespace {

const char *kKillStepVariable = "SLEEVEBOX_MIGRATION_KILL_STEP";
const char *kFolderVariable = "SLEEVEBOX_MIGRATION_FOLDER";
// The hook is a plain function and cannot capture the step, so the child keeps it in a global.
int g_killStep = 0;

void killAtStep(int step)
{
    if (step == g_killStep)
        killThisProcess();
}

} // namespace

// Runs only as the child of the test below: the switch of the app's own
// folder-sync controller, killed once the given step has ended.
TEST(CloudSyncMigrationCrash, Child)
{
    const QByteArray step = qgetenv(kKillStepVariable);
    // An ordinary run of the test program does not set the variable, so this test skips itself
    // there.
    if (step.isEmpty())
        GTEST_SKIP() << "runs only as the child of AKilledSwitchLeavesFolderSyncOrAVerifiedCloudSwitch";
    ModelHarness h;
    h.fixedFolder = QString::fromUtf8(qgetenv(kFolderVariable));
    h.start();
    // Does not resume, so no pass rewrites the state file and the parent can compare it with the
    // bytes it wrote. The switch has to work from the file on disk.
    LibrarySynchronization sync(*h.model, h.folder(), false);
    CloudSyncMigration migration(*h.model, sync, h.folder());
    g_killStep = step.toInt();
    CloudSyncMigration::setStepHook(&killAtStep);
    bool answered = false;
    migration.run(
        false, [](const QString &) {}, [&](const std::optional<QString> &) { answered = true; });
    // The switch goes on through the event loop after run() returns, so the loop has to turn for
    // the later steps to be reached.
    spinUntil([&] { return answered; });
    ::_exit(3); // not reached: the hook kills the process
}

TEST(CloudSyncMigrationCrash, AKilledSwitchLeavesFolderSyncOrAVerifiedCloudSwitch)
{
    // Each step gets its own child and new folders, so every kill starts from the same intact
    // folder sync.
    for (int step = 8; step <= 17; ++step) {
        SCOPED_TRACE(step);
        QTemporaryDir support;
        QTemporaryDir shared;
        const QString folder = support.path() + u'/';
        const QString statePath = folder + u"LibrarySync.json"_s;
        const QString modePath = folder + u"CloudSyncMode.json"_s;
        const QByteArray state = stateFor(shared.path());
        LibraryDocument library;
        {
            // Scoped so that this model is closed before the child opens the same folder.
            ModelHarness h;
            h.fixedFolder = folder;
            h.start();
            ASSERT_TRUE(seed(h, { makeRecord(1, u"Kind of Blue"_s), makeRecord(2, u"Blue Train"_s) }));
            library = h.model->libraryDocument();
        }
        test::writeFile(statePath, state);

        ASSERT_TRUE(runKilledChild(u"CloudSyncMigrationCrash.Child"_s,
            { { kKillStepVariable, QString::number(step) }, { kFolderVariable, folder } }));

        // The restart.
        ModelHarness h;
        h.fixedFolder = folder;
        h.start();
        EXPECT_EQ(h.model->libraryDocument(), library);
        // The mode file decides the outcome. Killed after step 13, the library still belongs to
        // folder sync; killed after step 14, cloud mode is selected.
        const bool cloud = step >= 14;
        EXPECT_EQ(QFileInfo::exists(modePath), cloud);
        if (!cloud) {
            // Folder sync intact: the same state, which still resumes.
            EXPECT_EQ(readFile(statePath), state);
            // Resuming for real shows that the state file is still usable and not merely
            // unchanged.
            LibrarySynchronization resumed(*h.model, folder, true);
            EXPECT_TRUE(resumed.folderURL());
            EXPECT_FALSE(resumed.error());
            continue;
        }
        EXPECT_EQ(readFile(modePath), kModeFileContent);
        // A kill at step 14 comes before the disconnect, and nothing in this test finishes the
        // switch by hand, so the start above has to remove the state file.
        EXPECT_FALSE(QFileInfo::exists(statePath));
        ASSERT_EQ(attempts(folder).size(), 1);
        const auto backup = CollectionBackup::read(
            migrations(folder) + u'/' + attempts(folder).constFirst() + u"/Before-Cloud.sleeveboxbackup"_s);
        ASSERT_TRUE(backup) << backup.error().message().toStdString();
        EXPECT_EQ(backup->document(), library);
    }
}
