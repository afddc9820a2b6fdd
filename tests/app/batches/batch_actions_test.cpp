/*
 * Checks what batch actions do to a saved library: each success tried here adds one undo step
 * under its own name, a refusal raises an alert and changes nothing, and new listings move open
 * sale batches. An action reports through a `done` callback, which f.run turns into a bool to
 * assert. The batch handed to an action is the version its caller last read, so tests fetch it
 * anew with f.batch unless they want a stale one.
 */
#include "batches_fixture.h"

#include "app/model/undo_manager.h"
#include "app/sales/sales_actions.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

const QString notChanged = u"Batch was not changed"_s;

TEST(BatchActions, EachActionIsOneUndoStepUnderItsName)
{
    BatchesFixture f({ batchCopy(1), batchCopy(2) });
    ASSERT_TRUE(f.ok);
    UndoManager &undo = f.model().undoManager();
    // Taken after the fixture's own save, so the later comparison counts only the steps added by
    // this test.
    const qsizetype steps = f.model().undoSnapshotCount();

    const CollectionBatch fresh = makeBatch(50, CollectionBatchKind::acquisition, u"Fair haul"_s, f.now());
    ASSERT_TRUE(f.run([&](auto done) { f.batches().createBatch(fresh, {}, done); }));
    EXPECT_EQ(undo.undoActionName(), u"Create Batch"_s);
    EXPECT_EQ(f.model().statusMessage(), u"Create Batch saved."_s);

    ASSERT_TRUE(f.run([&](auto done) { f.batches().addCopiesToBatch(f.batch(50), { samples::uuid(1), samples::uuid(2) }, done); }));
    EXPECT_EQ(undo.undoActionName(), u"Add Copies to Batch"_s);
    EXPECT_EQ(f.batch(50).activeEntries().size(), 2);

    // The undo name follows the target stage, not the method: progressBatch to `checked` is
    // "Update Batch Progress", while the same call to `removed` below is "Remove Copies from
    // Batch".
    ASSERT_TRUE(f.run([&](auto done) {
        f.batches().progressBatch(f.batch(50), { samples::uuid(1) }, BatchStage::checked, done);
    }));
    EXPECT_EQ(undo.undoActionName(), u"Update Batch Progress"_s);
    EXPECT_EQ(f.stage(50, 1), BatchStage::checked);

    ASSERT_TRUE(f.run([&](auto done) {
        f.batches().progressBatch(f.batch(50), { samples::uuid(2) }, BatchStage::removed, done);
    }));
    EXPECT_EQ(undo.undoActionName(), u"Remove Copies from Batch"_s);

    CollectionBatchDetails renamed = f.batch(50).details;
    renamed.name = u"Renamed"_s;
    ASSERT_TRUE(f.run([&](auto done) { f.batches().updateBatchDetails(renamed, f.batch(50), done); }));
    EXPECT_EQ(undo.undoActionName(), u"Edit Batch"_s);
    EXPECT_EQ(f.batch(50).details.name, u"Renamed"_s);
    // Create, add, check, remove and edit make five actions and so five steps.
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 5);

    // Undo walks back one action at a time, down to a library without the batch.
    for (int i = 0; i < 5; ++i) {
        // `false` asks for undo. Each undo has to be finished before the next is prepared, since a
        // busy model refuses further changes.
        f.model().prepareHistoryChange(false);
        f.h.waitForChange();
    }
    EXPECT_TRUE(f.model().batches().isEmpty());
}

TEST(BatchActions, RefusalsAlertWithTheBatchErrorAndChangeNothing)
{
    const Timestamp created(800000000.0);
    const CollectionBatch open = makeBatch(50, CollectionBatchKind::acquisition, u"Open"_s, created);
    const CollectionBatch archived = makeBatch(51, CollectionBatchKind::acquisition, u"Shut"_s, created, true);
    // Builds an archived batch that holds a copy: the archive date is lifted while the copy goes
    // in and put back afterwards. The last case needs such an entry to try to remove.
    CollectionBatch filledArchive = archived;
    filledArchive.details.archivedAt.reset();
    ASSERT_FALSE(filledArchive.add({ batchCopy(1) }, created));
    filledArchive.details.archivedAt = created;
    BatchesFixture f({ batchCopy(1), batchCopy(2) }, { open, filledArchive });
    ASSERT_TRUE(f.ok);

    // Another window added a copy after this one read the batch.
    const CollectionBatch readBefore = f.batch(50);
    // `readBefore` is a copy by value, so it still lacks copy 2 once this is saved and no longer
    // matches the library. The "edited elsewhere" case relies on that.
    ASSERT_TRUE(f.run([&](auto done) { f.batches().addCopiesToBatch(readBefore, { samples::uuid(2) }, done); }));

    struct Case {
        const char *name;
        std::function<void(BatchActions::Done)> action;
        CollectionBatchError error;
    };
    CollectionBatchDetails edited = readBefore.details;
    edited.name = u"Edited"_s;
    // The actions call f.batch only when they run and so use the current version, except for the
    // one given `readBefore`. Id 50 is already taken, and no copy has number 7.
    const Case cases[] = {
        { "id in use", [&](auto done) { f.batches().createBatch(makeBatch(50, CollectionBatchKind::sale, u"Dup"_s, created), {}, done); },
            CollectionBatchError::invalid },
        { "edited elsewhere", [&](auto done) { f.batches().updateBatchDetails(edited, readBefore, done); },
            CollectionBatchError::changed },
        { "copy deleted meanwhile", [&](auto done) {
             f.batches().addCopiesToBatch(f.batch(50), { samples::uuid(1), samples::uuid(7) }, done); },
            CollectionBatchError::missingCopies },
        { "remove from archived", [&](auto done) {
             f.batches().progressBatch(f.batch(51), { samples::uuid(1) }, BatchStage::removed, done); },
            CollectionBatchError::archived },
    };
    for (const Case &c : cases) {
        // Clears the alert of the previous case, so that each refusal has to raise its own.
        f.model().setAlert(std::nullopt);
        const LibraryDocument before = f.model().libraryDocument();
        const qsizetype steps = f.model().undoSnapshotCount();
        EXPECT_FALSE(f.run(c.action)) << c.name;
        EXPECT_EQ(f.alertTitle(), notChanged) << c.name;
        EXPECT_EQ(f.alertMessage(), errorMessage(c.error)) << c.name;
        EXPECT_EQ(f.model().libraryDocument(), before) << c.name;
        EXPECT_EQ(f.model().undoSnapshotCount(), steps) << c.name;
    }
}

TEST(BatchActions, BusyPipelineRefusesAndDropsTheOperation)
{
    BatchesFixture f({ batchCopy(1) });
    ASSERT_TRUE(f.ok);
    LibraryDocument other = f.model().libraryDocument();
    other.setRecords({ batchCopy(1), batchCopy(2) });
    // Started but deliberately not waited for, which keeps the model busy for the call below.
    f.model().prepareRecordChange(other, u"Add"_s, false, {});
    ASSERT_TRUE(f.model().isPreparingRecordChange());

    std::optional<bool> answer;
    f.batches().createBatch(makeBatch(50, CollectionBatchKind::sale, u"Lot"_s, f.now()), {},
        [&](bool ok) { answer = ok; });
    // Read without any waiting: the refusal has to arrive before createBatch returns. The optional
    // would still be empty had the callback not been called.
    EXPECT_EQ(answer, false);
    EXPECT_EQ(f.alertTitle(), u"Change was not saved"_s);
    EXPECT_EQ(f.alertMessage(), u"Wait for the current save to finish, then try again."_s);
    // Lets the first change finish. The batch must still be missing then, which shows that the
    // refused operation was not queued for later.
    f.h.waitForChange();
    EXPECT_TRUE(f.model().batches().isEmpty());
}

// A listing saved by a change that is no sales action (here a plain library
// change, as a restore or a sync makes one) still moves its open sale batch.
TEST(BatchActions, ListingsSetByAnyChangeMoveOpenSaleBatches)
{
    BatchesFixture f({ batchCopy(1), batchCopy(2) });
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.run([&](auto done) {
        f.batches().createBatch(makeBatch(60, CollectionBatchKind::sale, u"Lot"_s, f.now()),
            { samples::uuid(1), samples::uuid(2) }, done);
    }));
    ASSERT_EQ(f.stage(60, 1), BatchStage::unpriced);

    // Moves the clock away from the batch's creation time, so the date of the new history entry
    // can be told from the first one.
    f.clock.advance(std::chrono::minutes(5));
    LibraryDocument document = f.model().libraryDocument();
    // Copy 1 gets a listing at 12 and copy 2 none, so only the first entry may go from unpriced to
    // priced.
    document.setRecords({ batchCopy(1, Decimal(12), true), batchCopy(2) });
    ASSERT_TRUE(commit(f.h, document, u"Restore Copies"_s));
    EXPECT_EQ(f.stage(60, 1), BatchStage::priced);
    EXPECT_EQ(f.stage(60, 2), BatchStage::unpriced);
    EXPECT_EQ(f.batch(60).entries.first().history.last().date, f.now());

    // Undo restores the library exactly, the stages included.
    f.model().prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_EQ(f.stage(60, 1), BatchStage::unpriced);
    EXPECT_FALSE(f.model().records().first().saleListing());
}

} // namespace
