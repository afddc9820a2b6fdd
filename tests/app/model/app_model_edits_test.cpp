/*
 * Checks how edits to single records, and moves of several records between storage states, reach
 * the library. An edit is either applied directly, so its result can be read as soon as the call
 * returns, or goes through the background pipeline, where it may wait behind a running change and
 * the event loop has to be spun first. Each test works on a newly seeded EditFixture and compares
 * the model's records, history, alert and save status with what it expects. Several also read the
 * saved file back through a separate LibraryStore, so the model and the disk have to agree.
 */
#include "app_model_edits_support.h"

#include "app/model/undo_manager.h"
#include "core/store/library_store.h"

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

enum class Way { direct, pipeline };

struct EditFixture {
    test::ModelHarness h;

    // The model exists only after start(), and seeding reads its document, so start() comes first.
    // Seeding is itself a committed change, which is why the tests compare history revisions and
    // undo counts with a value taken beforehand instead of with fixed numbers.
    EditFixture()
    {
        h.start();
        RecordItem miles = test::makeRecord(1, QStringLiteral("Kind of Blue"));
        miles.setArtistSortName(QStringLiteral("Davis, Miles"));
        miles.setRecordCount(2);
        RecordItem abbey = test::makeRecord(2, QStringLiteral("Abbey Road"), QStringLiteral("The Beatles"));
        abbey.setArtistSortNameOverride(QStringLiteral("Beatles, The"));
        // The leading space and lower case make this artist differ from record 2 as text, although
        // both carry the same sort override.
        RecordItem revolver = test::makeRecord(3, QStringLiteral("Revolver"), QStringLiteral(" the beatles"));
        revolver.setArtistSortNameOverride(QStringLiteral("Beatles, The"));
        RecordItem blue = test::makeRecord(4, QStringLiteral("Blue"), QStringLiteral("Joni Mitchell"));
        blue.setArtistSortNameOverride(QStringLiteral("Mitchell, J."));
        // A constructor cannot use ASSERT_TRUE, which returns on failure, so a failed seed is
        // reported here and the test body still runs.
        EXPECT_TRUE(test::seed(h, { miles, abbey, revolver, blue }));
    }
    AppModel &model() { return *h.model; }
    // Relies on the seeding order: record n has samples::uuid(n) and sits at index n - 1, so
    // record(4) reads index 3. Copy the result when the state before an edit is needed later, as
    // the reference points into the model's list.
    const RecordItem &record(int n) const { return h.model->records().at(n - 1); }

    void edit(Way way, int n, const AppModel::RecordEdit &change)
    {
        if (way == Way::direct) {
            model().updateRecord(samples::uuid(n), change);
        } else {
            // The call only starts or queues the edit; the wait lets the event loop finish it, so
            // callers can check the result in the same way as after a direct edit.
            model().updateRecordInBackground(samples::uuid(n), change);
            h.waitForChange();
        }
    }
};

class RecordEdits : public ::testing::TestWithParam<Way> { };

} // namespace

// Runs each RecordEdits test once per way, so both ways must meet the same expectations except
// where a test asks GetParam().
INSTANTIATE_TEST_SUITE_P(BothWays, RecordEdits, ::testing::Values(Way::direct, Way::pipeline));

TEST_P(RecordEdits, KeepSortNamesCountAndDateConsistent)
{
    // An empty optional here means the field must be empty afterwards, not that it goes unchecked.
    // With saved set, the edit must also change updatedAt, raise the history revision by one and
    // name the undo step.
    struct Case {
        const char *name;
        int record;
        AppModel::RecordEdit change;
        std::optional<QString> sortName;
        std::optional<QString> sortOverride;
        std::optional<qint64> count;
        bool saved;
    };
    // The returned edit runs after this helper has returned, so it captures its argument by value;
    // the pointer stays valid because it refers to a string literal.
    const auto artist
        = [](const char *name) { return [name](RecordItem &r) { r.setArtist(QString::fromUtf8(name)); }; };
    const auto count = [](qint64 n) { return [n](RecordItem &r) { r.setRecordCount(n); }; };
    // In the first case record 1 loses its sort name "Davis, Miles" and takes over the override
    // "Beatles, The" that the copies by that artist share, while its count stays 2. Counts below
    // one end as no count: 0 and -2 both give an empty value, but 1 is kept.
    const Case cases[] = {
        { "new artist whose copies share a sort name", 1, artist("THE BEATLES"), std::nullopt,
            QStringLiteral("Beatles, The"), 2, true },
        { "new artist without one", 1, artist("Miles Davis Quintet"), std::nullopt, std::nullopt, 2, true },
        { "a copy with its own override keeps it", 4, artist("The Beatles"), std::nullopt,
            QStringLiteral("Mitchell, J."), std::nullopt, true },
        { "count of zero", 1, count(0), QStringLiteral("Davis, Miles"), std::nullopt, std::nullopt, true },
        { "negative count", 1, count(-2), QStringLiteral("Davis, Miles"), std::nullopt, std::nullopt, true },
        { "count of one", 1, count(1), QStringLiteral("Davis, Miles"), std::nullopt, 1, true },
        { "an edit that changes nothing", 1, [](RecordItem &r) { r.setTitle(QStringLiteral("Kind of Blue")); },
            QStringLiteral("Davis, Miles"), std::nullopt, 2, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditFixture f;
        // A copy, not a reference, so the old updatedAt can still be compared once the edit has
        // replaced the record.
        const RecordItem before = f.record(c.record);
        const qint64 revision = f.model().historyRevision();

        f.edit(GetParam(), c.record, c.change);

        const RecordItem &after = f.record(c.record);
        EXPECT_EQ(after.artistSortName(), c.sortName);
        EXPECT_EQ(after.artistSortNameOverride(), c.sortOverride);
        EXPECT_EQ(after.recordCount(), c.count);
        EXPECT_EQ(after.updatedAt() != before.updatedAt(), c.saved);
        EXPECT_EQ(f.model().historyRevision(), revision + (c.saved ? 1 : 0));
        if (c.saved) {
            EXPECT_EQ(f.model().undoManager().undoMenuItemTitle(), QStringLiteral("Undo Edit Record"));
            // Comparing the two booleans checks both directions: the pipeline must set this
            // message, and a direct edit must not.
            EXPECT_EQ(f.model().statusMessage() == QStringLiteral("Edit Record saved."), GetParam() == Way::pipeline);
        }
        EXPECT_FALSE(f.model().alert().has_value());
        LibraryStore reader(f.h.libraryPath());
        EXPECT_EQ(*reader.loadDocument(), f.model().libraryDocument());
    }
}

TEST_P(RecordEdits, AVanishedCopyIsReportedOnlyThroughThePipeline)
{
    EditFixture f;
    const LibraryDocument before = f.model().libraryDocument();
    // Only ids 1 to 4 are seeded, so 9 stands for a record that went away before its edit arrived.
    // The direct way ignores it silently; the pipeline reports it in both the alert and the save
    // status.
    f.edit(GetParam(), 9, [](RecordItem &r) { r.setNotes(QStringLiteral("lost")); });

    EXPECT_EQ(f.model().libraryDocument(), before);
    if (GetParam() == Way::direct) {
        EXPECT_FALSE(f.model().alert().has_value());
        return;
    }
    ASSERT_TRUE(f.model().alert().has_value());
    EXPECT_EQ(f.model().alert()->title, QStringLiteral("Change was not saved"));
    EXPECT_EQ(f.model().alert()->message, QStringLiteral("This record is no longer in the collection."));
    EXPECT_EQ(f.model().saveStatus(),
        CollectionSaveStatus::failed(QStringLiteral("This record is no longer in the collection.")));
}

TEST(WaitingRecordEdits, AreSavedOneChangeAfterAnotherInArrivalOrder)
{
    EditFixture f;
    AppModel &model = f.model();
    LibraryDocument renamed = model.libraryDocument();
    QList<RecordItem> records = renamed.records();
    records[1].setTitle(QStringLiteral("Let It Be"));
    renamed.setRecords(records);
    const qsizetype undoSteps = model.undoSnapshotCount();

    // Waiting edits are handed on before the caller hears of the result.
    bool nextStarted = false;
    // Starts at -1, which no count can be, so a callback that never ran cannot pass for a real
    // result.
    qsizetype stillWaiting = -1;
    // Two edits wait when this change ends. The first is already being prepared when the callback
    // runs, so one is still waiting.
    model.prepareRecordChange(renamed, QStringLiteral("Edit Record"), false, [&](bool) {
        nextStarted = model.isPreparingRecordChange();
        stillWaiting = model.pendingRecordEditCount();
    });
    model.updateRecordInBackground(samples::uuid(1), [](RecordItem &r) { r.setNotes(QStringLiteral("first")); });
    model.updateRecordInBackground(samples::uuid(1), [](RecordItem &r) {
        // Sees the first waiting edit already saved.
        r.setNotes(r.notes() + QStringLiteral(", second"));
    });
    EXPECT_EQ(model.pendingRecordEditCount(), 2);
    // Nothing has been applied yet: the record still has the notes it was seeded with.
    EXPECT_EQ(f.record(1).notes(), QStringLiteral("First pressing?"));

    // Both conditions are needed, because the queue is already empty while the last edit is still
    // being prepared.
    ASSERT_TRUE(
        test::spinUntil([&] { return !model.isPreparingRecordChange() && model.pendingRecordEditCount() == 0; }));
    EXPECT_TRUE(nextStarted);
    EXPECT_EQ(stillWaiting, 1);

    EXPECT_EQ(f.record(2).title(), QStringLiteral("Let It Be"));
    EXPECT_EQ(f.record(1).notes(), QStringLiteral("first, second"));
    // The rename and the two waiting edits are three separate changes, each with its own undo
    // step.
    EXPECT_EQ(model.undoSnapshotCount(), undoSteps + 3);
    LibraryStore reader(f.h.libraryPath());
    EXPECT_EQ(*reader.loadDocument(), model.libraryDocument());
}

TEST(WaitingRecordEdits, AreDroppedWithAnAlertWhenTheRunningChangeFails)
{
    EditFixture f;
    AppModel &model = f.model();
    const LibraryDocument before = model.libraryDocument();
    model.prepareRecordChange(model.libraryDocument(), QStringLiteral("Edit Record"), false, {});
    model.updateRecordInBackground(samples::uuid(1), [](RecordItem &r) { r.setNotes(QStringLiteral("a")); });
    model.updateRecordInBackground(samples::uuid(2), [](RecordItem &r) { r.setNotes(QStringLiteral("b")); });
    // Cancelled before the event loop has run, so the running change cannot have delivered a
    // result and both edits are still waiting behind it.
    model.cancelRecordChange();
    f.h.waitForChange();

    EXPECT_EQ(model.libraryDocument(), before);
    EXPECT_EQ(model.pendingRecordEditCount(), 0);
    ASSERT_TRUE(model.alert().has_value());
    EXPECT_EQ(model.alert()->title, QStringLiteral("Waiting changes were not saved"));
    EXPECT_EQ(model.alert()->message,
        QStringLiteral("The previous save did not complete. 2 waiting field changes "
                       "were not applied. Please enter those changes again."));
    // The save status carries the same text as the alert, without the closing request to enter the
    // changes again.
    EXPECT_EQ(model.saveStatus(),
        CollectionSaveStatus::failed(
            QStringLiteral("The previous save did not complete. 2 waiting field changes were not applied.")));
}

TEST(StorageMove, MovesOnlyKnownCopiesAndStartsAChangeOnlyWhenOneMustMove)
{
    struct Case {
        const char *name;
        QList<int> ids;
        RecordStorageStatus status;
        bool busy;
        bool accepted;
        QList<RecordStorageStatus> expected; // of the four copies afterwards
    };
    using S = RecordStorageStatus;
    const QList<S> unchanged = { S::active, S::active, S::active, S::active };
    // Accepted does not mean that a change starts: moving copies to the state they already have
    // returns true but prepares nothing. One unknown id refuses the whole move, so in the case {
    // 1, 9 } record 1 stays active too.
    const Case cases[] = {
        { "two copies into storage", { 2, 4 }, S::inStorage, false, true,
            { S::active, S::inStorage, S::active, S::inStorage } },
        { "already there", { 1, 3 }, S::active, false, true, unchanged },
        { "an unknown id", { 1, 9 }, S::inStorage, false, false, unchanged },
        { "no ids", {}, S::inStorage, false, false, unchanged },
        { "while a change is prepared", { 1 }, S::inStorage, true, false, unchanged },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditFixture f;
        AppModel &model = f.model();
        const qint64 revision = model.historyRevision();
        // Record 1 is not moved in any case: it is left out, already in the wanted state, or part
        // of a refused move. Its time stamp must therefore stay the same throughout.
        const Timestamp untouched = f.record(1).updatedAt();
        if (c.busy)
            model.prepareRecordChange(model.libraryDocument(), QStringLiteral("Edit Record"), false, {});
        QSet<QUuid> ids;
        for (int n : c.ids)
            ids.insert(samples::uuid(n));

        EXPECT_EQ(model.moveRecordsInBackground(ids, c.status), c.accepted);
        // In the busy case the change being prepared is the one started above, so it must not
        // count as started by the move.
        const bool started = model.isPreparingRecordChange() && !c.busy;
        f.h.waitForChange();

        QList<S> statuses;
        for (const RecordItem &record : model.records())
            statuses.append(record.storageStatus());
        EXPECT_EQ(statuses, c.expected);
        const bool moved = c.expected != unchanged;
        EXPECT_EQ(started, moved);
        // The busy case adds no revision either, since its running change hands in the document
        // unchanged.
        EXPECT_EQ(model.historyRevision(), revision + (moved ? 1 : 0));
        if (moved) {
            EXPECT_EQ(model.statusMessage(), QStringLiteral("Move Records saved."));
            EXPECT_NE(f.record(2).updatedAt(), untouched);
        }
        EXPECT_EQ(f.record(1).updatedAt(), untouched);
    }
}
