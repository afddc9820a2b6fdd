/*
 * Exercises folder sync between computers that share one folder: when a controller resumes or
 * refuses, what a pass publishes, merges or leaves to the user, and what a disconnect clears. Each
 * simulated computer has its own support folder, manual clock and scheduler, so a timed pass runs
 * when a test advances the time, while the work of a pass ends through the event loop. A test
 * usually writes a state file, builds a controller that resumes from it, runs passes and then
 * compares status, error, base and shared folder. The base in the state file links one pass to the
 * next, so tests check it both in memory and on disk.
 */
#include "app/sync/library_synchronization.h"

#include "app/model/app_model_edits_support.h"
#include "library_sync_support.h"
#include "app/model/undo_manager.h"
#include "core/library/library_sync_error.h"
#include "core/remote/manual_scheduler.h"
#include "core/sync/library_sync_folder.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// Ends in a space because the reason is appended to it directly.
const QString kResumeFailed = u"Sync could not resume. Reconnect the same folder. "_s;

// One computer: a model on its own support folder, on a manual clock, whose
// folder-sync controller resumes on the shared folder.
struct Computer {
    // Declared in order of use: the scheduler needs the clock, and the harness and controller need
    // both, so they are destroyed in the reverse order.
    ManualClock clock { QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC) };
    ManualScheduler scheduler { clock };
    ModelHarness h;
    std::unique_ptr<LibrarySynchronization> sync;

    Computer()
    {
        h.clock = &clock;
        h.scheduler = &scheduler;
        h.start();
    }
    // The controller refers to the harness's model, so it has to go first.
    ~Computer() { sync.reset(); }

    QString statePath() const { return h.folder() + u"LibrarySync.json"_s; }

    void resume(const QString &shared, const QJsonObject &extra = {})
    {
        // The file has to be there before the controller is built, because resuming reads it in
        // the constructor.
        writeFile(statePath(), stateFor(shared, extra));
        resumeAsItIs();
    }
    // Takes whatever the support folder holds, including no state file or a damaged one, which the
    // refusal tests rely on.
    void resumeAsItIs() { sync = std::make_unique<LibrarySynchronization>(*h.model, h.folder(), true); }

    // One pass, waited for.
    void pass()
    {
        bool ended = false;
        sync->synchronize(Timestamp::now(clock), [&ended] { ended = true; });
        ASSERT_TRUE(spinUntil([&] { return ended; }));
        // A pass may hand the model a received library, so the model's own change is waited for as
        // well before a test looks at it.
        h.waitForChange();
    }

    // Changes a copy of the records and commits the whole document through the model, so the edit
    // reaches sync as a user's saved change would. Returns what commit() reports.
    bool edit(const std::function<void(QList<RecordItem> &)> &change)
    {
        LibraryDocument document = h.model->libraryDocument();
        QList<RecordItem> records = document.records();
        change(records);
        document.setRecords(records);
        return commit(h, document);
    }
};

struct SyncFixture : ::testing::Test {
    QTemporaryDir shared;
    Computer a;

    QString folder() const { return shared.path(); }
};

} // namespace

// --- Resuming -------------------------------------------------------------------------

TEST(LibrarySynchronizationApp, TheAppMakesItWithoutResumingAndLeavesTheStateFile)
{
    QTemporaryDir shared;
    ManualClock clock;
    ManualScheduler scheduler { clock };
    ModelHarness h;
    h.clock = &clock;
    h.scheduler = &scheduler;
    writeFile(h.folder() + u"LibrarySync.json"_s, stateFor(shared.path()));
    const QByteArray before = readFile(h.folder() + u"LibrarySync.json"_s);
    AppModel &model = h.start(true);
    ASSERT_NE(model.librarySync(), nullptr);
    LibrarySynchronization &sync = *model.librarySync();
    // A resumed controller would start its first pass on the next turn of the event loop. One turn
    // is given here so that an unwanted pass could show itself.
    QCoreApplication::processEvents();
    EXPECT_EQ(sync.status(), u"Off"_s);
    EXPECT_FALSE(sync.error());
    EXPECT_FALSE(sync.folderURL());
    EXPECT_FALSE(sync.isPolling());
    EXPECT_EQ(readFile(h.folder() + u"LibrarySync.json"_s), before);
    // An empty shared folder shows that nothing was published, although the state file names it.
    EXPECT_TRUE(QDir(shared.path()).isEmpty());

    // Without services there is no controller at all.
    ModelHarness plain;
    EXPECT_EQ(plain.start(false).librarySync(), nullptr);
}

TEST_F(SyncFixture, ResumeRefusalsSayWhy)
{
    struct Case {
        const char *name;
        std::optional<QByteArray> state; // nothing: no state file
        bool modeFile;
        std::optional<QString> error;
    };
    // Inside the shared folder but not created, so the path is absolute and well formed and fails
    // only because nothing is there.
    const QString gone = folder() + u"/gone"_s;
    const Case cases[] = {
        { "no state file", std::nullopt, false, std::nullopt },
        { "mode file beside a damaged state", QByteArray("{ damaged"), true,
            u"Cloud sync is selected for this library. Folder sync has not resumed."_s },
        { "version 2", stateFor(folder(), { { u"version"_s, 2 } }), false,
            kResumeFailed + errorMessage(LibrarySyncError::invalid) },
        { "no bookmark", R"({"version":1})", false,
            kResumeFailed + u"The sync state file does not name the sync folder."_s },
        { "damaged JSON", QByteArray("{\"version\":1,"), false, kResumeFailed + u"The sync state file is damaged."_s },
        { "folder gone", stateFor(gone), false, kResumeFailed + errorMessage(LibrarySyncError::waiting) },
        { "relative path", stateFor(u"relative/folder"_s), false,
            kResumeFailed + errorMessage(LibrarySyncError::invalid) },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new computer for each case, so no state or mode file carries over.
        Computer computer;
        if (c.state)
            writeFile(computer.statePath(), *c.state);
        // The content is an empty object, not the value a switch writes: the presence of the file
        // is enough. The state beside it is damaged, yet the cloud message is expected, so the
        // mode file takes precedence.
        if (c.modeFile)
            writeFile(computer.h.folder() + u"CloudSyncMode.json"_s, "{}");
        computer.resumeAsItIs();
        EXPECT_EQ(computer.sync->status(), u"Off"_s);
        EXPECT_EQ(computer.sync->error(), c.error);
        EXPECT_FALSE(computer.sync->state());
        EXPECT_FALSE(computer.sync->isPolling());
        if (c.state) {
            // A refusal must not repair or replace the file, not even a damaged one.
            EXPECT_EQ(readFile(computer.statePath()), *c.state);
        }
    }
}

TEST_F(SyncFixture, AResumedControllerPassesAtOnceAndAgainThirtySecondsAfterThePassReturned)
{
    // An unknown key must not stop the resume, and a null base counts as no base; the first pass
    // then sets one.
    a.resume(folder(), { { u"unknown"_s, u"ignored"_s }, { u"base"_s, QJsonValue() } });
    ASSERT_TRUE(a.sync->isPolling());
    EXPECT_FALSE(a.sync->automaticArchiving());
    EXPECT_EQ(a.sync->folderURL(), QDir::cleanPath(folder()));

    // The first pass runs on the next turn of the event loop.
    ASSERT_TRUE(spinUntil([&] { return a.sync->status() == u"Up to date with downloaded revisions"_s; }));
    ASSERT_TRUE(spinUntil([&] { return a.scheduler.hasTimedWork(); }));
    // The manual clock stands still unless advanced, so the interval can be compared exactly. It
    // counts from the end of the pass, which is why the wait above comes first.
    EXPECT_EQ(a.scheduler.nextDue(), a.clock.elapsed() + std::chrono::seconds(30));
    // Even an empty library is published once, because the first pass needs a revision to use as
    // its base.
    EXPECT_EQ(a.sync->historyRevisionCount(), 1);
    ASSERT_TRUE(a.sync->state()->base);
    const QUuid base = *a.sync->state()->base;

    // An idle computer publishes nothing on the next pass.
    a.scheduler.advance(std::chrono::seconds(30));
    ASSERT_TRUE(spinUntil([&] { return !a.sync->busy() && a.scheduler.hasTimedWork(); }));
    EXPECT_EQ(a.sync->historyRevisionCount(), 1);
    EXPECT_EQ(a.sync->state()->base, base);
    EXPECT_EQ(a.sync->status(), u"Up to date with downloaded revisions"_s);
}

TEST_F(SyncFixture, TheFirstPassOnAnEmptyFolderPublishesTheLibraryAsItsBase)
{
    ASSERT_TRUE(a.edit([](QList<RecordItem> &records) { records.append(makeRecord(1, u"Kind of Blue"_s)); }));
    a.resume(folder());
    a.pass();
    EXPECT_EQ(a.sync->status(), u"Up to date with downloaded revisions"_s);
    EXPECT_FALSE(a.sync->error());
    EXPECT_TRUE(a.sync->choices().isEmpty());
    EXPECT_EQ(a.sync->historyRevisionCount(), 1);
    // The library stood on the head already: the undo history is untouched.
    EXPECT_TRUE(a.h.model->undoManager().canUndo());

    // Reads the shared folder separately from the controller, so the checks below rest on what was
    // written and not on what the controller remembers.
    const auto graph = LibrarySyncFolder(folder(), LibrarySynchronization::maximumHistoryBytes).read();
    ASSERT_TRUE(graph);
    ASSERT_EQ(graph->heads().size(), 1);
    const LibrarySyncRevision head = graph->heads().constFirst();
    // The first revision in a folder has nothing before it.
    EXPECT_TRUE(head.parents.isEmpty());
    EXPECT_EQ(head.device, LibrarySynchronization::deviceName());
    EXPECT_EQ(a.sync->state()->base, head.id);
    // The base must survive a restart, so the stored file is checked as well as the controller's
    // state.
    const auto stored = LibrarySyncState::decode(readFile(a.statePath()));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->base, head.id);
}

TEST_F(SyncFixture, AHeadThatDiffersFromTheLocalLibraryAsksForAChoiceAndWritesNothing)
{
    Computer b;
    // The other computer publishes first, so the folder already has a head when this one arrives
    // with a different library and no base.
    ASSERT_TRUE(b.edit([](QList<RecordItem> &records) { records.append(makeRecord(2, u"Blue Train"_s)); }));
    b.resume(folder());
    b.pass();
    ASSERT_EQ(b.sync->status(), u"Up to date with downloaded revisions"_s);

    ASSERT_TRUE(a.edit([](QList<RecordItem> &records) { records.append(makeRecord(1, u"Kind of Blue"_s)); }));
    a.resume(folder());
    a.pass();
    EXPECT_EQ(a.sync->status(), u"Choose the library to use"_s);
    EXPECT_EQ(a.sync->choices().size(), 1);
    EXPECT_FALSE(a.sync->error());
    EXPECT_FALSE(a.sync->state()->base);
    EXPECT_EQ(a.h.model->records().constFirst().title(), u"Kind of Blue"_s);
    // Still one revision, the other computer's: the local library is neither published nor
    // overwritten before the user chooses.
    EXPECT_EQ(LibrarySyncFolder(folder(), LibrarySynchronization::maximumHistoryBytes).read()->revisions().size(), 1);
}

TEST_F(SyncFixture, ABaseTheFolderDoesNotHoldYetWaits)
{
    // Names a revision that the empty folder lacks, as when the shared files have not arrived yet.
    // Publishing now would start a second history, so the pass has to wait.
    a.resume(folder(), { { u"base"_s, samples::uuid(77).toString(QUuid::WithoutBraces).toUpper() } });
    a.pass();
    EXPECT_EQ(a.sync->status(), u"Sync paused"_s);
    EXPECT_EQ(a.sync->error(), errorMessage(LibrarySyncError::waiting));
    EXPECT_FALSE(a.sync->busy());
    // Looks for revision files alone, so other files in the folder would not fail the check.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).filter(u".sleeveboxsync"_s).isEmpty());
}

TEST_F(SyncFixture, TheCloudModeFilePausesAPassWithoutStartingIt)
{
    a.resume(folder());
    // Written after the resume, so the controller is already polling and meets the file at its
    // next pass. The content is unreadable on purpose: presence decides.
    writeFile(a.h.folder() + u"CloudSyncMode.json"_s, "not even JSON");
    a.pass();
    EXPECT_EQ(a.sync->status(), u"Sync paused"_s);
    EXPECT_EQ(a.sync->error(), u"Cloud sync is selected for this library. Disconnect it before using folder sync."_s);
    EXPECT_FALSE(a.sync->busy());
    EXPECT_EQ(a.sync->historyRevisionCount(), 0);
    EXPECT_TRUE(QDir(folder()).isEmpty());
}

TEST_F(SyncFixture, AnEditDuringTheFolderReadLeavesItPending)
{
    ASSERT_TRUE(a.edit([](QList<RecordItem> &records) { records.append(makeRecord(3, u"Giant Steps"_s)); }));
    a.resume(folder());
    // The edit lands (saved at once) right after the pass took its starting library.
    bool edited = false;
    // The controller signals a change while busy, which gives a moment inside the pass to edit at.
    // The flag is set before the edit, so a further signal cannot cause a second one.
    QObject::connect(a.sync.get(), &LibrarySynchronization::changed, [&] {
        if (a.sync->busy() && !edited) {
            edited = true;
            a.h.model->updateRecord(samples::uuid(3), [](RecordItem &record) { record.setTitle(u"Blue Train"_s); });
        }
    });
    a.pass();
    ASSERT_TRUE(edited);
    EXPECT_EQ(a.sync->status(), u"Local edits pending"_s);
    EXPECT_FALSE(a.sync->busy());
    // Publishing the library taken at the start would have sent out an outdated title, so no
    // revision may be written.
    EXPECT_TRUE(QDir(folder()).entryList(QDir::Files).filter(u".sleeveboxsync"_s).isEmpty());
    // The handler captures a local variable by reference, while the controller belongs to the
    // fixture and outlives this test body.
    QObject::disconnect(a.sync.get(), &LibrarySynchronization::changed, nullptr, nullptr);
    a.pass();
    EXPECT_EQ(a.sync->status(), u"Up to date with downloaded revisions"_s);
    EXPECT_EQ(a.sync->historyRevisionCount(), 1);
}

// --- Disconnecting ----------------------------------------------------------------------

TEST_F(SyncFixture, DisconnectRemovesTheStateFileAndResetsEverything)
{
    a.resume(folder(), { { u"automaticArchiving"_s, true } });
    EXPECT_TRUE(a.sync->automaticArchiving());
    a.pass();

    // Refused while a pass runs: not even the error changes.
    bool ended = false;
    a.sync->synchronize(Timestamp::now(a.clock), [&ended] { ended = true; });
    ASSERT_TRUE(a.sync->busy());
    a.sync->disconnect();
    EXPECT_TRUE(QFileInfo::exists(a.statePath()));
    EXPECT_TRUE(a.sync->folderURL());
    // Until the pass has ended, the next disconnect would be refused as well.
    ASSERT_TRUE(spinUntil([&] { return ended; }));

    a.sync->disconnect();
    EXPECT_FALSE(QFileInfo::exists(a.statePath()));
    EXPECT_EQ(a.sync->status(), u"Off"_s);
    EXPECT_FALSE(a.sync->folderURL());
    EXPECT_FALSE(a.sync->state());
    EXPECT_FALSE(a.sync->automaticArchiving());
    EXPECT_FALSE(a.sync->historyBytes());
    EXPECT_EQ(a.sync->historyRevisionCount(), 0);
    EXPECT_FALSE(a.sync->isPolling());
    // No timed pass may be left behind, or a disconnected controller would wake up again.
    EXPECT_FALSE(a.scheduler.hasTimedWork());
    // Calls on a disconnected controller do nothing.
    a.sync->resumeAfterCloudMigrationFailure();
    EXPECT_FALSE(a.sync->isPolling());
    // The completion callback still has to come, or the wait inside pass() would fail.
    a.pass();
    EXPECT_EQ(a.sync->status(), u"Off"_s);

    // Without a state file it still resets.
    Computer never;
    never.resumeAsItIs();
    // This computer has no state file, so there is nothing to remove and that must not count as an
    // error.
    never.sync->disconnect();
    EXPECT_EQ(never.sync->status(), u"Off"_s);
    EXPECT_FALSE(never.sync->error());
}

TEST_F(SyncFixture, PersistWritesTheCheckAsSecondsSince2001AndLeavesOutAnAbsentBase)
{
    a.resume(folder());
    LibrarySyncState state = *a.sync->state();
    state.base.reset();
    state.lastArchiveCheck = Timestamp(800000000.5);
    // An empty result means the file was written; a value would be the error.
    ASSERT_FALSE(a.sync->persist(state));
    const QJsonObject object = QJsonDocument::fromJson(readFile(a.statePath())).object();
    // The half second checks that fractions survive the trip through JSON.
    EXPECT_EQ(object.value(u"lastArchiveCheck"_s).toDouble(), 800000000.5);
    EXPECT_FALSE(object.contains(u"base"_s));
    // Archiving is off here, and its key is left out rather than written as false.
    EXPECT_FALSE(object.contains(u"automaticArchiving"_s));
    // The bookmark is the folder's path in UTF-8, encoded as Base64, the same form that stateFor()
    // builds.
    EXPECT_EQ(QByteArray::fromBase64(object.value(u"bookmark"_s).toString().toLatin1()), folder().toUtf8());
    // Neither the group nor others may read the file; the mask leaves just these two bits to
    // compare.
    EXPECT_EQ(QFile(a.statePath()).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // persist() leaves the controller's state alone.
    EXPECT_FALSE(a.sync->state()->lastArchiveCheck);
}

// --- History archiving ----------------------------------------------------------------

TEST_F(SyncFixture, ArchivingChecksAtMostHourly)
{
    struct Case {
        const char *name;
        std::optional<double> lastCheckAgo; // seconds before the pass; nothing: never
        bool archiving;
        bool checks;
    };
    // The limit itself counts as due: 59 * 60 = 3540 seconds is too soon, 60 * 60 = 3600 checks
    // again. A time in the future also checks, so a clock that was once wrong cannot block
    // archiving for long.
    const Case cases[] = {
        { "never checked", std::nullopt, true, true },
        { "59 minutes ago", 59 * 60, true, false },
        { "60 minutes ago", 60 * 60, true, true },
        { "in the future", -120, true, true },
        { "archiving off", std::nullopt, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir sharedFolder;
        Computer computer;
        // Taken once, since the manual clock does not move during the pass; the recorded check
        // time can then be compared exactly.
        const Timestamp now = Timestamp::now(computer.clock);
        QJsonObject extra;
        if (c.archiving)
            extra.insert(u"automaticArchiving"_s, true);
        if (c.lastCheckAgo)
            extra.insert(u"lastArchiveCheck"_s, now.secondsSinceReferenceDate() - *c.lastCheckAgo);
        // An age of -120 was subtracted above, so that case stores a time two minutes after now.
        computer.resume(sharedFolder.path(), extra);
        computer.pass();
        ASSERT_EQ(computer.sync->status(), u"Up to date with downloaded revisions"_s);
        if (!c.checks) {
            EXPECT_FALSE(computer.sync->archiveStatus());
            continue;
        }
        // Built with the system locale and local time, so the expected text matches wherever the
        // test runs.
        const QString time = QLocale::system().toString(now.toDateTime().toLocalTime().time(), QLocale::ShortFormat);
        EXPECT_EQ(computer.sync->archiveStatus(), u"Checked "_s + time + u". No revisions needed archiving."_s);
        EXPECT_EQ(computer.sync->state()->lastArchiveCheck, now);
        EXPECT_EQ(LibrarySyncState::decode(readFile(computer.statePath()))->lastArchiveCheck, now);
        EXPECT_TRUE(computer.sync->historyBytes());
    }
}

// --- Two computers on one folder ----------------------------------------------------------

TEST_F(SyncFixture, EditsOfTwoComputersMeetInOneHeadAndConflictsWaitForReview)
{
    Computer b;
    ASSERT_TRUE(a.edit([](QList<RecordItem> &records) { records.append(makeRecord(1, u"Kind of Blue"_s)); }));
    // Both start with equal libraries, so the second computer can take the existing head as its
    // base without asking the user.
    ASSERT_TRUE(commit(b.h, a.h.model->libraryDocument()));
    a.resume(folder());
    a.pass();
    b.resume(folder());
    b.pass();
    ASSERT_EQ(b.sync->status(), u"Up to date with downloaded revisions"_s);
    ASSERT_EQ(b.sync->state()->base, a.sync->state()->base);

    // Each adds a copy of its own; both passes publish, the second merges.
    ASSERT_TRUE(a.edit([](QList<RecordItem> &records) { records.append(makeRecord(2, u"Blue Train"_s)); }));
    ASSERT_TRUE(b.edit([](QList<RecordItem> &records) { records.append(makeRecord(3, u"Giant Steps"_s)); }));
    // From the common base, a publishes its library with copy 2. Then b, holding copy 3, meets
    // that head and publishes a merge of both.
    a.pass();
    b.pass();
    ASSERT_EQ(b.sync->status(), u"Up to date with downloaded revisions"_s)
        << b.sync->error().value_or(QString()).toStdString();
    // The merge was made on b, so a needs another pass to receive it. Both then hold copies 1, 2
    // and 3.
    a.pass();
    ASSERT_EQ(a.sync->status(), u"Up to date with downloaded revisions"_s)
        << a.sync->error().value_or(QString()).toStdString();
    EXPECT_EQ(a.h.model->libraryDocument(), b.h.model->libraryDocument());
    EXPECT_EQ(a.h.model->records().size(), 3);
    EXPECT_EQ(a.sync->state()->base, b.sync->state()->base);
    EXPECT_EQ(a.h.model->statusMessage(), u"Library updated from sync."_s);
    // A received library is not undoable.
    EXPECT_FALSE(a.h.model->undoManager().canUndo());
    const auto graph = LibrarySyncFolder(folder(), LibrarySynchronization::maximumHistoryBytes).read();
    ASSERT_TRUE(graph);
    // A single head means that the merge joined both lines of history and did not just add a
    // third.
    ASSERT_EQ(graph->heads().size(), 1);
    EXPECT_EQ(graph->heads().constFirst().id, *a.sync->state()->base);

    // Both retitle the same copy: nothing is applied, both heads are offered.
    ASSERT_TRUE(a.edit([](QList<RecordItem> &records) { records[0] = makeRecord(1, u"Kind of Blue (Mono)"_s); }));
    ASSERT_TRUE(b.edit([](QList<RecordItem> &records) { records[0] = makeRecord(1, u"Kind of Blue (Stereo)"_s); }));
    a.pass();
    // Kept to show below that b's base moves on even though its pass ends in a conflict.
    const QUuid baseOfB = *b.sync->state()->base;
    b.pass();
    EXPECT_EQ(b.sync->status(), u"Conflicting changes - review required"_s);
    EXPECT_EQ(b.sync->choices().size(), 2);
    EXPECT_FALSE(b.sync->error());
    // Each computer keeps its own title until someone decides, and neither is overwritten.
    EXPECT_EQ(b.h.model->records().constFirst().title(), u"Kind of Blue (Stereo)"_s);
    EXPECT_NE(*b.sync->state()->base, baseOfB); // its own edit was published
    // When a passed before, b's title was not in the folder yet. This second pass is the first in
    // which a can see the conflict.
    a.pass();
    EXPECT_EQ(a.sync->status(), u"Conflicting changes - review required"_s);
    EXPECT_EQ(a.h.model->records().constFirst().title(), u"Kind of Blue (Mono)"_s);
    // History maintenance waits while a choice is pending.
    EXPECT_FALSE(a.sync->archiveStatus());
}
