/*
 * Exercises the model's synchronous save from three sides: a save that succeeds, one that fails
 * and one that competes with a background change. The fixture starts a harness, seeds two records
 * and can change the model in memory without saving. The tests then call save or updateRecord and
 * compare the model, the undo history and the library file. The file is read through a second
 * LibraryStore or as raw bytes, so an expectation about the disk does not rest on what the model
 * holds in memory.
 */
#include "app_model_edits_support.h"

#include "app/model/undo_manager.h"
#include "core/store/library_store.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

struct SaveFixture {
    test::ModelHarness h;

    SaveFixture()
    {
        h.start();
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and a
        // constructor cannot hold that return.
        EXPECT_TRUE(test::seed(h,
            { test::makeRecord(1, QStringLiteral("Kind of Blue")),
                test::makeRecord(2, QStringLiteral("Blue Train")) }));
    }
    AppModel &model() { return *h.model; }

    // A direct edit of one field and of the location list, not yet saved.
    void editDirectly()
    {
        // The list is a local copy, so the new title reaches the model only through setRecords.
        QList<RecordItem> records = model().records();
        records.first().setTitle(QStringLiteral("Edited"));
        model().setRecords(records);
        model().setLocationOptions({ QStringLiteral("Attic") });
    }
};

} // namespace

TEST(SynchronousSave, WritesTheShownLibraryAndRecordsItForUndo)
{
    SaveFixture f;
    AppModel &model = f.model();
    // Taken after the seeding, so the later comparisons count only what the saves in this test
    // add.
    const qint64 revision = model.historyRevision();

    // Equal to the last recorded state: written, saved, no undo entry.
    EXPECT_TRUE(model.save(QStringLiteral("Add Location"), false));
    EXPECT_EQ(model.saveStatus().kind, CollectionSaveStatus::Kind::saved);
    EXPECT_EQ(model.historyRevision(), revision);
    // The name passed to save is dropped when nothing changed: the undo entry is still the one
    // left by the seeding.
    EXPECT_EQ(model.undoManager().undoActionName(), QStringLiteral("Add"));

    f.editDirectly();
    EXPECT_TRUE(model.save(QStringLiteral("Edit Record"), false));
    // Title and location list changed separately but were saved together, so they form one step.
    EXPECT_EQ(model.historyRevision(), revision + 1);
    EXPECT_EQ(model.undoManager().undoMenuItemTitle(), QStringLiteral("Undo Edit Record"));
    LibraryStore reader(f.h.libraryPath());
    EXPECT_EQ(*reader.loadDocument(), model.libraryDocument());
    EXPECT_EQ(model.lastSavedDocument(), model.libraryDocument());

    // Steps back: both direct edits are gone afterwards. The change finishes asynchronously, so
    // the model may be examined only after waitForChange.
    model.prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_EQ(model.records().first().title(), QStringLiteral("Kind of Blue"));
    EXPECT_TRUE(model.locationOptions().isEmpty());

    // A forced snapshot keeps the file as it was before the save.
    const QByteArray fileBefore = test::readFile(f.h.libraryPath());
    // Listed before the save so that the helper can tell the snapshot this save makes from earlier
    // ones.
    const QStringList snapshotsBefore = model.store().automaticBackupURLs();
    // Emptying the collection makes the old and new file differ, so a snapshot taken after the
    // write would not match fileBefore.
    model.setRecords({});
    EXPECT_TRUE(model.save(QStringLiteral("Clear Collection"), true));
    EXPECT_TRUE(test::hasNewSnapshotOf(model, snapshotsBefore, fileBefore));
}

TEST(SynchronousSave, AFailedSaveReturnsTheModelToTheLastSavedStateAndKeepsTheFile)
{
    struct Case {
        const char *name;
        // Runs after the direct edit and just before the save, so the model holds unsaved changes
        // when the obstacle appears.
        std::function<void(SaveFixture &)> sabotage;
        QString message; // empty: the store's own description, not checked here
        // False only where the case removes the file itself: the failed save must not create it
        // again.
        bool fileRemains;
    };
    const Case cases[] = {
        { "the store refuses the document",
            [](SaveFixture &f) {
                // Saved locations must be normalised; the store's validation refuses.
                f.model().setLocationOptions({ QStringLiteral("Shelf B"), QStringLiteral("shelf b") });
            },
            QString(), true },
        { "the library file vanished although one existed", [](SaveFixture &f) { QFile::remove(f.h.libraryPath()); },
            LibraryStoreError::missingCollection().message(), false },
        { "someone else replaced the file",
            [](SaveFixture &f) {
                LibraryStore other(f.h.libraryPath());
                // Starts from the saved document because the model's current one already contains
                // the unsaved edit.
                LibraryDocument theirs = f.model().lastSavedDocument();
                theirs.setRecords({ test::makeRecord(7, QStringLiteral("Theirs")) });
                // The store returns an error or nothing, so no value means the foreign write
                // succeeded. A failure here leaves only the lambda, not the test.
                ASSERT_FALSE(other.save(theirs, false).has_value());
            },
            QStringLiteral("The collection file was changed outside Sleevebox since it was last saved. Nothing was "
                           "overwritten. Reopen Sleevebox to load the latest saved collection, then make the change "
                           "again."),
            true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SaveFixture f;
        AppModel &model = f.model();
        // Taken before the edit: this is the state the failed save has to bring back.
        const LibraryDocument saved = model.libraryDocument();
        const qint64 revision = model.historyRevision();
        const qsizetype undoSteps = model.undoSnapshotCount();

        f.editDirectly();
        c.sabotage(f);
        // Read after the sabotage, since two of the cases alter or remove the file and that result
        // is what must survive.
        const QByteArray file = test::readFile(f.h.libraryPath());
        EXPECT_FALSE(model.save(QStringLiteral("Edit Record"), false));

        EXPECT_EQ(model.libraryDocument(), saved);
        ASSERT_TRUE(model.alert().has_value());
        EXPECT_EQ(model.alert()->title, QStringLiteral("Collection could not be saved"));
        EXPECT_FALSE(model.alert()->message.isEmpty());
        if (!c.message.isEmpty()) {
            EXPECT_EQ(model.alert()->message, c.message);
        }
        // The status carries the same text as the alert, so the two cannot tell the user different
        // things.
        EXPECT_EQ(model.saveStatus(), CollectionSaveStatus::failed(model.alert()->message));
        // A refused save leaves no trace in the history, neither a new revision nor an extra undo
        // snapshot.
        EXPECT_EQ(model.historyRevision(), revision);
        EXPECT_EQ(model.undoSnapshotCount(), undoSteps);
        EXPECT_EQ(QFile::exists(f.h.libraryPath()), c.fileRemains);
        EXPECT_EQ(test::readFile(f.h.libraryPath()), file);
    }
}

TEST(SynchronousSave, WinsOverABackgroundChangeThatIsBeingPrepared)
{
    SaveFixture f;
    AppModel &model = f.model();
    LibraryDocument renamed = model.libraryDocument();
    QList<RecordItem> records = renamed.records();
    // The background change touches the second record and the direct edit the first. They do not
    // overlap, yet the background change is still refused as a whole.
    records[1].setTitle(QStringLiteral("From the pipeline"));
    renamed.setRecords(records);
    // Starts as true so that a callback that is never called fails the test as well.
    bool pipelineCommitted = true;
    model.prepareRecordChange(renamed, QStringLiteral("Edit Record"), false, [&](bool ok) { pipelineCommitted = ok; });

    model.updateRecord(samples::uuid(1), [](RecordItem &r) { r.setNotes(QStringLiteral("direct")); });
    // Checked before any waiting: updateRecord has saved by the time it returns.
    EXPECT_EQ(model.saveStatus().kind, CollectionSaveStatus::Kind::saved);
    f.h.waitForChange();

    EXPECT_FALSE(pipelineCommitted);
    ASSERT_TRUE(model.alert().has_value());
    EXPECT_TRUE(model.alert()->message.startsWith(QStringLiteral("The collection changed while this change")));
    EXPECT_EQ(model.records().at(0).notes(), QStringLiteral("direct"));
    EXPECT_EQ(model.records().at(1).title(), QStringLiteral("Blue Train"));
    LibraryStore reader(f.h.libraryPath());
    EXPECT_EQ(*reader.loadDocument(), model.libraryDocument());
}
