/*
 * Drives whole-document changes through the model's background pipeline and checks what each
 * outcome leaves behind in the model, the undo history and the library file. A test hands over an
 * altered copy of the current document, spins the event loop until the change has ended, and then
 * reads the model and often the file through its own LibraryStore. One change is prepared at a
 * time: a second document is refused, while single-record edits wait and are applied afterwards.
 * Failure, cancellation, closing the model, undo and a bulk change of 5000 records are covered as
 * well.
 */
#include "app_model_edits_support.h"

#include "app/model/owned_copies.h"
#include "app/model/undo_manager.h"
#include "app/scan/scan_session.h"
#include "core/base/run_when_idle.h"
#include "core/store/library_store.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace sleevebox;

namespace {

using test::readFile;

// Builds the changed document from a copy, so the model stays as it is until the result is handed
// to the pipeline. The library must hold at least one record, because first() needs a non-empty
// list.
LibraryDocument withTitle(const AppModel &model, const QString &title)
{
    LibraryDocument document = model.libraryDocument();
    QList<RecordItem> records = document.records();
    records.first().setTitle(title);
    document.setRecords(records);
    return document;
}

} // namespace

TEST(ChangePipeline, CommitsPublishesAndRecordsUndo)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    ASSERT_TRUE(h.addRecord(1));

    EXPECT_EQ(model.records().size(), 1);
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Add Record saved."));
    EXPECT_EQ(model.saveStatus().kind, CollectionSaveStatus::Kind::saved);
    EXPECT_EQ(model.historyRevision(), 1);
    EXPECT_EQ(model.undoManager().undoMenuItemTitle(), QStringLiteral("Undo Add Record"));

    // A second store reads the file itself, so this shows what reached the disk and not what the
    // model has in memory.
    LibraryStore reader(h.libraryPath());
    auto stored = reader.loadDocument();
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored->records().size(), 1);
}

TEST(ChangePipeline, ASecondChangeWhileOneIsPreparedIsRefused)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    ASSERT_TRUE(h.addRecord(1));

    bool firstDone = false;
    ASSERT_TRUE(model.saveDocumentInBackground(withTitle(model, QStringLiteral("First")), QStringLiteral("Edit Record"),
                                               false, true, {}, [&](bool ok) { firstDone = ok; }));
    EXPECT_TRUE(model.isPreparingRecordChange());
    // A whole document is not queued like a single-record edit: the call returns false at once and
    // raises an alert, and the first change carries on undisturbed.
    EXPECT_FALSE(model.saveDocumentInBackground(withTitle(model, QStringLiteral("Second")),
                                                QStringLiteral("Edit Record"), false, true, {}, {}));
    ASSERT_TRUE(model.alert().has_value());
    EXPECT_EQ(model.alert()->title, QStringLiteral("Change was not saved"));
    EXPECT_EQ(model.alert()->message, QStringLiteral("Wait for the current save to finish, then try again."));

    h.waitForChange();
    EXPECT_TRUE(firstDone);
    EXPECT_EQ(model.records().first().title(), QStringLiteral("First"));
}

TEST(ChangePipeline, ACommittedChangeGivesFreedMemoryBackOnlyOnceNoChangeIsBeingPrepared)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    ASSERT_TRUE(h.addRecord(1));
    auto *release = model.findChild<RunWhenIdle *>(QStringLiteral("release-freed-memory"));
    ASSERT_NE(release, nullptr);
    // The committed addition has already set the release waiting.
    EXPECT_TRUE(release->isWaiting());

    ASSERT_TRUE(model.saveDocumentInBackground(withTitle(model, QStringLiteral("Next")), QStringLiteral("Edit Record"),
                                               false, true, {}, {}));
    ASSERT_TRUE(model.isPreparingRecordChange());
    // While a change is being prepared, one check must not end the wait. The event loop is not
    // spun between here and waitForChange, so the change cannot finish in the meantime.
    release->check();
    EXPECT_TRUE(release->isWaiting());
    // However long the change takes, the wait ends.
    for (int i = 0; i < 20 && release->isWaiting(); ++i)
        release->check();
    // Repeated checks do end the wait, within 20 more, even though the change has not been
    // finished yet.
    EXPECT_FALSE(release->isWaiting());
    h.waitForChange();
    // The commit of the second change sets the release waiting again.
    EXPECT_TRUE(release->isWaiting());
}

TEST(ChangePipeline, ACancelledChangeLeavesTheFileAsItWas)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    ASSERT_TRUE(h.addRecord(1));
    const QByteArray before = readFile(h.libraryPath());
    const int alertsBefore = model.alert().has_value();

    // Starts as true, so only a callback that reports false can satisfy the check below.
    bool result = true;
    model.prepareRecordChange(withTitle(model, QStringLiteral("Changed")), QStringLiteral("Edit Record"), false,
                              [&](bool ok) { result = ok; });
    model.cancelRecordChange();
    h.waitForChange();

    EXPECT_FALSE(result);
    EXPECT_EQ(readFile(h.libraryPath()), before);
    EXPECT_EQ(model.records().first().title(), QStringLiteral("Kind of Blue"));
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Change cancelled."));
    EXPECT_EQ(model.saveStatus().kind, CollectionSaveStatus::Kind::cancelled);
    // Cancelling is not treated as a failure: it sets the status message and the save status but
    // adds no alert.
    EXPECT_EQ(int(model.alert().has_value()), alertsBefore);
}

TEST(ChangePipeline, AFileChangedBehindTheModelIsNotOverwritten)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    ASSERT_TRUE(h.addRecord(1));

    // Someone else writes the library between start and commit.
    {
        // Writes an emptied library straight to the file. The model is not told and still holds
        // its one record, so its next change starts from a document the file no longer matches. An
        // empty result from save() means that it succeeded.
        LibraryStore other(h.libraryPath());
        LibraryDocument theirs = model.libraryDocument();
        theirs.setRecords({});
        ASSERT_FALSE(other.save(theirs, false).has_value());
    }
    const QByteArray theirs = readFile(h.libraryPath());
    bool result = true;
    model.prepareRecordChange(withTitle(model, QStringLiteral("Mine")), QStringLiteral("Edit Record"), false,
                              [&](bool ok) { result = ok; });
    h.waitForChange();

    EXPECT_FALSE(result);
    // The other writer's bytes must survive exactly; the model's change is the one that gives way.
    EXPECT_EQ(readFile(h.libraryPath()), theirs);
    ASSERT_TRUE(model.alert().has_value());
    EXPECT_EQ(model.alert()->title, QStringLiteral("Change was not saved"));
    EXPECT_TRUE(model.alert()->message.startsWith(QStringLiteral("The collection changed while this change")));
    EXPECT_EQ(model.saveStatus().kind, CollectionSaveStatus::Kind::failed);
}

TEST(ChangePipeline, WaitingEditsAreReplayedAfterTheChange)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    ASSERT_TRUE(h.addRecord(1));

    model.prepareRecordChange(withTitle(model, QStringLiteral("Renamed")), QStringLiteral("Edit Record"), false, {});
    // The edit is queued because the rename is still being prepared, and it is applied to the
    // renamed record. Both the new title and the new notes must therefore be there at the end.
    model.updateRecordInBackground(samples::uuid(1), [](RecordItem &r) { r.setNotes(QStringLiteral("waited")); });
    EXPECT_EQ(model.pendingRecordEditCount(), 1);
    h.waitForChange();
    // The first wait may end with the rename, so the second covers the replayed edit. It returns
    // at once if nothing is being prepared any more.
    h.waitForChange();

    EXPECT_EQ(model.records().first().title(), QStringLiteral("Renamed"));
    EXPECT_EQ(model.records().first().notes(), QStringLiteral("waited"));
    EXPECT_EQ(model.pendingRecordEditCount(), 0);
}

TEST(UndoHistory, UndoAndRedoRestoreWholeDocuments)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    ASSERT_TRUE(h.addRecord(1));
    ASSERT_TRUE(h.addRecord(2, QStringLiteral("Blue Train")));
    EXPECT_EQ(model.records().size(), 2);

    // False steps back and true steps forward. The record count goes 2, 1, 2, 1 through undo, redo
    // and undo, and the new record then takes the place of the undone one.
    model.prepareHistoryChange(false);
    h.waitForChange();
    EXPECT_EQ(model.records().size(), 1);
    // An undo reports the name of the action it takes back, so the message reads the same as after
    // the addition itself.
    EXPECT_EQ(model.statusMessage(), QStringLiteral("Add Record saved."));
    EXPECT_EQ(model.undoManager().redoMenuItemTitle(), QStringLiteral("Redo Add Record"));

    model.prepareHistoryChange(true);
    h.waitForChange();
    EXPECT_EQ(model.records().size(), 2);
    EXPECT_FALSE(model.undoManager().canRedo());

    // An ordinary change after an undo drops the redo side.
    model.prepareHistoryChange(false);
    h.waitForChange();
    ASSERT_TRUE(h.addRecord(3));
    EXPECT_FALSE(model.undoManager().canRedo());
    EXPECT_EQ(model.redoSnapshotCount(), 0);
}

TEST(UndoHistory, KeepsTheNewest100AndIgnoresChangesThatAlterNothing)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    ASSERT_TRUE(h.addRecord(1));
    // The addition and these 100 edits make 101 changes. The revision counts them all, while the
    // undo history stops at 100 and lets the oldest step go.
    for (int i = 0; i < 100; ++i) {
        model.prepareRecordChange(withTitle(model, QStringLiteral("Title %1").arg(i)), QStringLiteral("Edit Record"),
                                  false, {});
        // Each change has to end before the next is handed over, since a document that arrives
        // during a running change is refused.
        h.waitForChange();
    }
    EXPECT_EQ(model.undoSnapshotCount(), 100);
    const qint64 revision = model.historyRevision();
    EXPECT_EQ(revision, 101);

    // The document equals the current one, so the change adds neither a revision nor an undo step.
    model.prepareRecordChange(model.libraryDocument(), QStringLiteral("Edit Record"), false, {});
    h.waitForChange();
    EXPECT_EQ(model.historyRevision(), revision);
    EXPECT_EQ(model.undoSnapshotCount(), 100);
}

TEST(ChangePipeline, ClosingTheModelFinishesTheRunningChangeAndTheWaitingEdits)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    ASSERT_TRUE(h.addRecord(1));
    bool committed = false;
    model.prepareRecordChange(withTitle(model, QStringLiteral("Late")), QStringLiteral("Edit Record"), false,
                              [&committed](bool ok) { committed = ok; });
    model.updateRecordInBackground(samples::uuid(1), [](RecordItem &r) { r.setNotes(QStringLiteral("waited")); });
    // Destroying the model has to finish the running change and then the waiting edit, without the
    // test spinning the event loop. The model reference dangles from here on, so the checks below
    // use only the callback's flag and the file, whose temporary folder belongs to the harness and
    // still exists.
    h.model.reset();

    // Both were accepted, so closing saved both.
    EXPECT_TRUE(committed);
    LibraryStore reader(h.libraryPath());
    auto stored = reader.loadDocument();
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(stored->records().size(), 1);
    EXPECT_EQ(stored->records().first().title(), QStringLiteral("Late"));
    EXPECT_EQ(stored->records().first().notes(), QStringLiteral("waited"));
}

TEST(ChangePipeline, AFinishedChangeKeepsNothingItWasHanded)
{
    // What a change holds (its completion, its baseline, the library it
    // published) goes once it ended, so the libraries that later changes
    // replace are freed.
    const std::vector<std::pair<const char *, bool>> cases { { "committed", false }, { "cancelled", true } };
    for (const auto &[name, cancelled] : cases) {
        SCOPED_TRACE(name);
        test::ModelHarness h;
        AppModel &model = h.start();
        ASSERT_TRUE(h.addRecord(1));
        // Serves as a marker: the completion callback holds a copy of this pointer, so the weak
        // pointer expires only when the pipeline has let go of the callback.
        auto handed = std::make_shared<int>(0);
        const std::weak_ptr<int> watched = handed;
        std::optional<bool> outcome;
        ASSERT_TRUE(model.saveDocumentInBackground(withTitle(model, QStringLiteral("Next")),
            QStringLiteral("Edit Record"), false, true, {},
            [handed, &outcome](bool saved) { outcome = saved; }));
        // Drops the test's own reference, which would otherwise keep the marker alive whatever the
        // pipeline does.
        handed.reset();
        if (cancelled)
            model.cancelRecordChange();
        h.waitForChange();
        ASSERT_EQ(outcome, std::optional(!cancelled));
        // Objects released with deleteLater() are not deleted by processEvents() alone, so their
        // deletion is carried out here before the marker is checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watched.expired());
    }
}

TEST(ChangePipeline, ATransformThatThrowsAnythingEndsAsAFailedChange)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    ASSERT_TRUE(h.addRecord(1));
    const QByteArray before = readFile(h.libraryPath());

    // One thrower uses a standard exception and the other a plain int, which a handler for
    // std::exception alone would not catch.
    const std::function<void()> throwers[] = {
        [] { throw std::runtime_error("broken"); },
        [] { throw 42; },
    };
    for (const auto &thrower : throwers) {
        // Clears the alert of the round before, so the alert checked below must come from this
        // round's failure.
        model.setAlert(std::nullopt);
        model.prepareTransformedRecordChange(model.libraryDocument(), QStringLiteral("Edit Record"),
                                             [thrower](const LibraryDocument &document) {
                                                 thrower();
                                                 return document;
                                             });
        h.waitForChange();
        EXPECT_FALSE(model.isPreparingRecordChange());
        ASSERT_TRUE(model.alert().has_value());
        EXPECT_EQ(model.alert()->title, QStringLiteral("Change was not saved"));
        EXPECT_EQ(model.saveStatus().kind, CollectionSaveStatus::Kind::failed);
        EXPECT_EQ(readFile(h.libraryPath()), before);
    }
    // The model takes the next change, and closing while one throws is quiet.
    ASSERT_TRUE(h.addRecord(2));
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void.
    model.prepareTransformedRecordChange(model.libraryDocument(), QStringLiteral("Edit Record"),
                                         [](const LibraryDocument &) -> LibraryDocument {
                                             throw std::runtime_error("broken");
                                         });
    // Closes the model with the throwing change still under way. There is nothing left to compare:
    // the test passes if the exception does not escape and end the program.
    h.model.reset();
}

TEST(ChangePipeline, PublishesTagsAsTheFileReadsThemBack)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    ASSERT_TRUE(h.addRecord(1));

    LibraryDocument document = model.libraryDocument();
    QList<RecordItem> records = document.records();
    // Tags are trimmed, empty ones are dropped, and of tags that differ only in case the first
    // stays: " Jazz ", "jazz", "" and "Live" become "Jazz" and "Live".
    records.first().setTags({QStringLiteral(" Jazz "), QStringLiteral("jazz"), QString(), QStringLiteral("Live")});
    document.setRecords(records);
    bool committed = false;
    model.prepareRecordChange(document, QStringLiteral("Edit Record"), false, [&](bool ok) { committed = ok; });
    h.waitForChange();
    ASSERT_TRUE(committed);

    LibraryStore reader(h.libraryPath());
    auto stored = reader.loadDocument();
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(model.records().first().tags(), (QStringList{QStringLiteral("Jazz"), QStringLiteral("Live")}));
    // The model has to publish the normalized document and not the one it was handed. If the two
    // differed, the next change would find a file that does not match the model and be refused as
    // changed from outside.
    EXPECT_TRUE(model.libraryDocument() == *stored);

    // The next changes, through the pipeline and the synchronous save, find
    // the file holding what the model shows.
    EXPECT_TRUE(h.addRecord(2));
    model.updateRecord(samples::uuid(1), [](RecordItem &r) { r.setTags({QStringLiteral("Soul "), QStringLiteral("soul")}); });
    EXPECT_EQ(model.records().first().tags(), QStringList{QStringLiteral("Soul")});
    // A second direct edit follows the normalized one, so it succeeds only if the model and the
    // file still agree after the first.
    model.updateRecord(samples::uuid(1), [](RecordItem &r) { r.setNotes(QStringLiteral("after")); });
    EXPECT_EQ(model.saveStatus().kind, CollectionSaveStatus::Kind::saved);
    EXPECT_EQ(model.records().first().notes(), QStringLiteral("after"));
    EXPECT_TRUE(h.addRecord(3));
}

TEST(ChangePipeline, StartUpRemovesStaleTemporaryFilesOfTheLibrary)
{
    test::ModelHarness h;
    {
        // The name is a dot, the library's file name, a varying part and ".tmp". The other file
        // shares only the ending and must be left alone. The block closes both files before the
        // model starts.
        QFile stale(h.folder() + QStringLiteral(".collection.json.3kq9v1x0.tmp"));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("half a library");
        QFile foreign(h.folder() + QStringLiteral("notes.tmp"));
        ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    }
    h.start();
    // Checked without spinning the event loop, so the removal has to be done by the time start()
    // returns.
    EXPECT_FALSE(QFile::exists(h.folder() + QStringLiteral(".collection.json.3kq9v1x0.tmp")));
    EXPECT_TRUE(QFile::exists(h.folder() + QStringLiteral("notes.tmp")));
}

TEST(ChangePipeline, TheOutcomeAlwaysArrivesFromTheEventLoop)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    for (int i = 0; i < 20; ++i) {
        std::optional<bool> outcome;
        LibraryDocument document = model.libraryDocument();
        // A different shelf name in each round keeps every change a real one.
        document.setSavedLocations({QStringLiteral("Shelf %1").arg(i)});
        model.prepareRecordChange(document, QStringLiteral("Edit Locations"), false,
                                  [&outcome](bool ok) { outcome = ok; });
        // The callback must not run inside prepareRecordChange, so a caller can rely on finishing
        // its own work before the outcome arrives. Twenty rounds give an early call repeated
        // chances to show up.
        EXPECT_FALSE(outcome.has_value());
        h.waitForChange();
        EXPECT_EQ(outcome, true);
    }
}

// A change of most copies of a large library is published once the list, the
// menus' spellings and the owned-copy index of the new copies are made: at the
// announcement of the records, each already shows the new library, so the
// window never shows a half-changed one. So is its undo.
TEST(ChangePipeline, ABulkChangeArrivesWithItsListMenusAndOwnedCopies)
{
    test::ModelHarness h;
    AppModel &model = h.start();
    // Both libraries use the same 5000 ids, so going from one to the other changes every copy in
    // place instead of removing and adding records.
    const auto library = [&](const QString &title, const QString &location) {
        LibraryDocument document = model.libraryDocument();
        QList<RecordItem> records;
        for (int n = 1; n <= 5000; ++n) {
            RecordItem::Init fields = samples::init();
            fields.id = samples::uuid(n);
            fields.title = title + QString::number(n);
            fields.location = location;
            records.append(RecordItem(fields));
        }
        document.setRecords(records);
        return document;
    };
    bool committed = false;
    model.prepareRecordChange(library(QStringLiteral("Old "), QStringLiteral("Shelf")), QStringLiteral("Import"),
        false, [&](bool ok) { committed = ok; });
    h.waitForChange();
    ASSERT_TRUE(committed);
    BrowseState &browse = model.browse();
    // With no storage state filtered out, the shown list must hold all 5000 records, which the
    // size check below relies on.
    browse.setStorageFilter(CollectionStorageFilter::all);
    OwnedCopies &owned = model.scan().ownedCopies();
    // Waits until the list, the owned-copy index and the location menu all show the first library,
    // so that unfinished work for it cannot blur the checks of the next steps.
    ASSERT_TRUE(test::spinUntil([&] {
        return browse.isShownListReady() && owned.isReady()
            && browse.locationChoices(QString()) == QStringList { QStringLiteral("Shelf") };
    }));

    struct Step {
        const char *name;
        std::function<void()> run;
        QString title;
        QString location;
    };
    // The order matters: the second step undoes the first, so it expects the old titles and the
    // old shelf again.
    const QList<Step> steps = {
        { "the change",
            [&] {
                // A failed assertion here leaves only this lambda; the loop below goes on and then
                // fails its count of announcements.
                ASSERT_TRUE(model.saveDocumentInBackground(library(QStringLiteral("New "), QStringLiteral("Box")),
                    QStringLiteral("Restore Collection"), true, false, {}, {}));
            },
            QStringLiteral("New 1"), QStringLiteral("Box") },
        { "its undo", [&] { model.prepareHistoryChange(false); }, QStringLiteral("Old 1"), QStringLiteral("Shelf") },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        int announced = 0;
        // Is the context of the connection and dies at the end of each round, which disconnects
        // the handler. Without it the first step's expectations would also be checked during the
        // undo.
        QObject listening;
        QObject::connect(&model, &AppModel::changed, &listening, [&](AppModel::Member member) {
            if (member != AppModel::Member::records)
                return;
            ++announced;
            // These checks run inside the signal, at the moment the records are announced.
            // Checking after waitForChange would also accept a list or index that caught up later.
            EXPECT_TRUE(browse.isShownListReady());
            const QList<RecordItem> &shown = browse.filteredRecords();
            ASSERT_EQ(shown.size(), 5000);
            // The first four characters are the part all titles share: "New 1" gives "New " and
            // "Old 1" gives "Old ".
            EXPECT_TRUE(std::all_of(shown.cbegin(), shown.cend(),
                [&](const RecordItem &r) { return r.title().startsWith(step.title.left(4)); }));
            EXPECT_EQ(browse.locationChoices(QString()), QStringList { step.location });
            EXPECT_TRUE(owned.isReady());
            ASSERT_NE(owned.record(samples::uuid(1)), nullptr);
            EXPECT_EQ(owned.record(samples::uuid(1))->title(), step.title);
        });
        step.run();
        h.waitForChange();
        // Exactly one announcement is expected. This also proves that the handler ran, since its
        // checks would otherwise be skipped without a failure.
        EXPECT_EQ(announced, 1);
        EXPECT_EQ(model.records().first().title(), step.title);
    }
}
