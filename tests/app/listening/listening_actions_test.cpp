/*
 * Checks how logging, editing and removing listening entries and reordering the Play Next queue
 * change a library, and when these actions refuse. Each test commits a small set of copies through
 * ListeningFixture, runs an action until it gives its yes or no answer, then reads the stored
 * copies back. Places may have gaps when seeded, while queue edits number from 0. Several tests
 * also compare the undo snapshot count before and after, so that a refusal is seen to leave no
 * undo step.
 */
#include "listening_fixture.h"

#include "app/model/undo_manager.h"

#include <QThreadPool>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

TEST(ListeningActions, LoggingAQueuedCopyAppendsClearsItsPlaceAndIsOneUndoStep)
{
    const ListeningEntry first = entryAt(50, 700000000.0, 4, u"first"_s);
    ListeningFixture f({ listeningCopy(1, u"Blue"_s, 2, { first }), listeningCopy(2, u"Train"_s, 0) });
    ASSERT_TRUE(f.ok);
    // Counted after the fixture's own commit, so the difference below comes from the save alone.
    const qsizetype steps = f.model().undoSnapshotCount();

    const ListeningEntry second = entryAt(51, 700100000.0, 5);
    // With std::nullopt as the third argument the entry is new and is appended; an entry there
    // names the one to replace.
    ASSERT_TRUE(f.run([&](auto done) { f.listening().saveListening(second, samples::uuid(1), std::nullopt, done); }));
    EXPECT_EQ(f.stored(1).listeningLog(), QList<ListeningEntry>({ first, second }));
    EXPECT_FALSE(f.position(1));
    EXPECT_EQ(f.position(2), 0);
    // The stamp comes from the manual clock, which this test does not advance, so it can be
    // compared exactly.
    EXPECT_EQ(f.stored(1).updatedAt(), Timestamp::fromDateTime(listeningNow()));
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Log Listening"_s);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 1);

    // Undo brings back the log and the place in one step.
    f.model().prepareHistoryChange(false);
    // The undo is prepared first and lands later, so the stored copy may only be read after this
    // wait.
    f.h.waitForChange();
    EXPECT_EQ(f.stored(1).listeningLog(), QList<ListeningEntry>({ first }));
    EXPECT_EQ(f.position(1), 2);
}

TEST(ListeningActions, EditingReplacesInPlaceAndKeepsThePosition)
{
    const ListeningEntry first = entryAt(50, 700000000.0, 4, u"first"_s);
    // A second entry behind the edited one shows that the edit keeps index 0 instead of moving to
    // the end.
    const ListeningEntry later = entryAt(52, 700200000.0);
    ListeningFixture f({ listeningCopy(1, u"Blue"_s, 2, { first, later }) });
    ASSERT_TRUE(f.ok);

    ListeningEntry noted = first;
    noted.notes = u"warm pressing"_s;
    ASSERT_TRUE(f.run([&](auto done) { f.listening().saveListening(noted, samples::uuid(1), first, done); }));
    EXPECT_EQ(f.stored(1).listeningLog(), QList<ListeningEntry>({ noted, later }));
    EXPECT_EQ(f.position(1), 2);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Listening"_s);
}

TEST(ListeningActions, RefusedSavesChangeNothingAndSayNothing)
{
    const ListeningEntry first = entryAt(50, 700000000.0, 4);
    struct Case {
        const char *what;
        ListeningEntry entry;
        QUuid copy;
        std::optional<ListeningEntry> replacing;
    };
    ListeningEntry renamed = first;
    renamed.id = samples::uuid(59);
    // Keeps id 50 but has rating 2 where the library holds 4. Passed as the entry to replace, it
    // stands for an editor that opened an older state.
    ListeningEntry stale = first;
    stale.rating = 2;
    // Apart from the first case, the new entries use id 53, which is not in the log, so a repeated
    // id cannot be what refuses them. All cases run on one library, so a save that got through
    // would also show in the cases after it.
    const QList<Case> cases {
        { "id already logged", entryAt(50, 700300000.0), samples::uuid(1), std::nullopt },
        { "rating 0", entryAt(53, 700300000.0, 0), samples::uuid(1), std::nullopt },
        { "rating 6", entryAt(53, 700300000.0, 6), samples::uuid(1), std::nullopt },
        { "no such copy", entryAt(53, 700300000.0), samples::uuid(9), std::nullopt },
        { "edit under another id", renamed, samples::uuid(1), first },
        { "edited entry changed meanwhile", first, samples::uuid(1), stale },
    };
    ListeningFixture f({ listeningCopy(1, u"Blue"_s, 2, { first }) });
    ASSERT_TRUE(f.ok);
    const qsizetype steps = f.model().undoSnapshotCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(f.run([&](auto done) { f.listening().saveListening(c.entry, c.copy, c.replacing, done); }));
        EXPECT_EQ(f.stored(1).listeningLog(), QList<ListeningEntry>({ first }));
        EXPECT_EQ(f.position(1), 2);
        // These refusals only answer false; the alert belongs to a save made while another change
        // is being prepared, tested further down.
        EXPECT_FALSE(f.model().alert());
    }
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
}

TEST(ListeningActions, RemovingDeletesOnlyAnUnchangedEntry)
{
    const ListeningEntry first = entryAt(50, 700000000.0, 4);
    const ListeningEntry second = entryAt(51, 700100000.0);
    ListeningFixture f({ listeningCopy(1, u"Blue"_s, std::nullopt, { first, second }) });
    ASSERT_TRUE(f.ok);
    const qsizetype steps = f.model().undoSnapshotCount();

    // Same id as the stored entry but rating 1 instead of 4: a removal must match the entry as it
    // is stored, not just its id.
    ListeningEntry rerated = first;
    rerated.rating = 1;
    EXPECT_FALSE(f.run([&](auto done) { f.listening().removeListening(rerated, samples::uuid(1), done); }));
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);

    ASSERT_TRUE(f.run([&](auto done) { f.listening().removeListening(first, samples::uuid(1), done); }));
    EXPECT_EQ(f.stored(1).listeningLog(), QList<ListeningEntry>({ second }));
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Delete Listening Entry"_s);
}

TEST(ListeningActions, PlayNextOrderIsWholeAndIgnoresBadLists)
{
    ListeningFixture f({ listeningCopy(1, u"A"_s, 5), listeningCopy(2, u"B"_s, 9), listeningCopy(3, u"C"_s),
        listeningCopy(4, u"D"_s, 4, {}, RecordStorageStatus::inStorage) });
    ASSERT_TRUE(f.ok);
    const qsizetype steps = f.model().undoSnapshotCount();

    // A repeated id or an id of no copy changes nothing.
    for (const QList<QUuid> &bad : { uuids({ 3, 1, 3 }), uuids({ 3, 99 }) }) {
        // Both lists begin with copy 3, which has no place, so a list applied up to its bad id
        // would give copy 3 a place.
        EXPECT_FALSE(f.run([&](auto done) { f.listening().setPlayNext(bad, done); }));
        EXPECT_EQ(f.position(1), 5);
        EXPECT_EQ(f.position(2), 9);
        EXPECT_FALSE(f.position(3));
    }
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);

    // A stored copy listed gets no place and keeps its old one.
    ASSERT_TRUE(f.run([&](auto done) { f.listening().setPlayNext(uuids({ 3, 4, 1 }), done); }));
    // The place is the index in the given list: 3 gets 0, the stored copy 4 uses up index 1
    // without taking it, and 1 gets 2. Copy 2 is not listed and so loses its place 9.
    EXPECT_EQ(f.position(3), 0);
    EXPECT_EQ(f.position(1), 2);
    EXPECT_FALSE(f.position(2));
    EXPECT_EQ(f.position(4), 4);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Play Next"_s);

    // An empty list clears every active copy.
    ASSERT_TRUE(f.run([&](auto done) { f.listening().setPlayNext({}, done); }));
    EXPECT_FALSE(f.position(1));
    EXPECT_FALSE(f.position(3));
    EXPECT_EQ(f.position(4), 4);
}

TEST(ListeningActions, EnqueueRenumbersTheQueueAndAppends)
{
    // Ids 2 and 3 tie at 7 and are ordered by id text.
    ListeningFixture f({ listeningCopy(1, u"A"_s, 3), listeningCopy(3, u"C"_s, 7), listeningCopy(2, u"B"_s, 7),
        listeningCopy(4, u"D"_s), listeningCopy(5, u"E"_s, std::nullopt, {}, RecordStorageStatus::inStorage) });
    ASSERT_TRUE(f.ok);
    // The old places 3, 7, 7 become 0, 1, 2 and the new copy gets 3. Copies 3 and 2 are seeded in
    // that order, so ties settled by library order would give 1, 3, 2.
    ASSERT_TRUE(f.run([&](auto done) { f.listening().enqueue(samples::uuid(4), done); }));
    EXPECT_EQ(f.listening().queueIDs(), uuids({ 1, 2, 3, 4 }));
    EXPECT_EQ(f.position(1), 0);
    EXPECT_EQ(f.position(2), 1);
    EXPECT_EQ(f.position(3), 2);
    EXPECT_EQ(f.position(4), 3);

    const qsizetype steps = f.model().undoSnapshotCount();
    // A copy already queued and a copy in storage are both refused, without another renumbering or
    // undo step.
    EXPECT_FALSE(f.run([&](auto done) { f.listening().enqueue(samples::uuid(4), done); }));
    EXPECT_FALSE(f.run([&](auto done) { f.listening().enqueue(samples::uuid(5), done); }));
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
}

TEST(ListeningActions, AnActionWhileAChangeIsPreparedIsRefusedWithTheAlert)
{
    ListeningFixture f({ listeningCopy(1, u"A"_s) });
    ASSERT_TRUE(f.ok);
    bool first = false;
    // Starts an unrelated change and leaves it unfinished, so the model is busy when the save
    // comes. The callback writes to a local, which is still alive at the wait below.
    f.model().prepareRecordChange(f.model().libraryDocument(), u"Other"_s, false, [&first](bool ok) { first = ok; });
    ASSERT_TRUE(f.model().isPreparingRecordChange());
    // Empty until the callback runs, which tells a refusal given inside the call from an answer
    // still to come.
    std::optional<bool> answer;
    f.listening().saveListening(entryAt(50, 700000000.0), samples::uuid(1), std::nullopt, [&](bool ok) { answer = ok; });
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
    EXPECT_EQ(alertTitle(f.model()), u"Change was not saved"_s);
    EXPECT_EQ(alertMessage(f.model()), u"Wait for the current save to finish, then try again."_s);
    f.h.waitForChange();
    // The refused save is not held back and tried later: the log is still empty once the other
    // change has landed.
    EXPECT_TRUE(f.stored(1).listeningLog().isEmpty());
}

TEST(ListeningActions, ReadQueueGivesTheSameQueueInlineAndFromAWorker)
{
    // Ties in position go by id; a stored copy leaves the queue whatever its position.
    ListeningFixture f({ listeningCopy(1, u"A"_s, 5), listeningCopy(2, u"B"_s, 1), listeningCopy(3, u"C"_s),
        listeningCopy(4, u"D"_s, 1), listeningCopy(5, u"E"_s, 0, {}, RecordStorageStatus::inStorage),
        listeningCopy(6, u"F"_s, 0) });
    ASSERT_TRUE(f.ok);
    const auto ids = [](const QList<RecordItem> &records) {
        QList<QUuid> result;
        for (const RecordItem &record : records)
            result.append(record.id());
        return result;
    };
    struct Case {
        const char *what;
        qsizetype workerFrom;
        bool atOnce;
    };
    // The threshold is a number of copies: six copies are far below 1 << 30, so the queue is read
    // inline, while from 0 on the read goes to a worker.
    for (const Case &c : { Case { "inline", 1 << 30, true }, Case { "worker", 0, false } }) {
        SCOPED_TRACE(c.what);
        f.listening().setQueueOnWorkerFrom(c.workerFrom);
        QObject reader;
        std::optional<QList<RecordItem>> read;
        f.listening().readQueue(&reader, [&](const QList<RecordItem> &queue) { read = queue; });
        // Checked before any events are processed: an inline read has answered by now, a worker's
        // answer has not arrived.
        EXPECT_EQ(read.has_value(), c.atOnce);
        ASSERT_TRUE(spinUntil([&] { return read.has_value(); }));
        // Copy 6 is at 0, copies 2 and 4 tie at 1 and copy 1 is at 5. Copy 5 is also at 0 but
        // stored, and copy 3 has no place.
        EXPECT_EQ(ids(*read), uuids({ 6, 2, 4, 1 }));
        EXPECT_EQ(*read, ListeningCollection::queue(f.model().records()));

    }
    // A reader gone before the worker's answer hears nothing.
    bool heard = false;
    {
        // The threshold is still 0 from the last case, so this read goes to the worker, and its
        // reader is destroyed at the end of the block.
        QObject gone;
        f.listening().readQueue(&gone, [&](const QList<RecordItem> &) { heard = true; });
    }
    // Both steps are needed: first the worker must finish, then any answer it posted must have its
    // chance to be delivered. Without them a false flag could just mean that the answer was still
    // on its way.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_FALSE(heard);
}

} // namespace
