/*
 * Tests the storage actions without any widget: creating, filling and removing boxes, and keeping
 * the list of locations. Each action is run to its answer, and the test then reads the stored
 * boxes, copies, checks and undo state. An accepted change has to be one undo step, and a refused
 * one has to leave nothing behind. Actions on an existing box also take it as the caller last read
 * it and refuse when the stored box differs.
 */
#include "boxes_fixture.h"

#include "app/model/undo_manager.h"
#include "core/library/record_loan.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

TEST(SavedBoxActions, CreateTrimsAppendsAndRefusesBadOrTakenNames)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.run([&](auto done) { f.storage().createSavedBox(u"  Crate 1 \n"_s, 30, done); }));
    // A new box goes to the end of the list.
    const SavedBox created = f.model().savedBoxes().last();
    EXPECT_EQ(created.name, u"Crate 1"_s);
    EXPECT_EQ(created.capacity, 30);
    EXPECT_TRUE(created.recordIDs.isEmpty());
    EXPECT_TRUE(created.packedIDs.isEmpty());
    // New boxes sort by artist, unlike the fixture's own, which sort by title.
    EXPECT_EQ(created.sort, CollectionSort::artist);
    EXPECT_TRUE(created.ascending);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Create Box"_s);

    struct Case {
        QString name;
        qint64 capacity;
        bool accepted;
    };
    // The accepted boxes stay for the cases that follow. Names are compared without case, accents
    // or outer blanks, so "  Cràte 1" clashes with "Crate 1". Capacities of 0 and 501 lie just
    // outside the range, 1 and 500 just inside it.
    const QList<Case> cases = {
        { u"CRATE 1"_s, 10, false }, // case
        { u"  Cràte 1"_s, 10, false }, // accents and blanks
        { u"box a"_s, 10, false }, // an existing box
        { u"   "_s, 10, false },
        { QString(81, u'x'), 10, false },
        { QString(80, u'x'), 10, true },
        { u"Tab\tName"_s, 10, false },
        { u"Zero"_s, 0, false },
        { u"Too many"_s, 501, false },
        { u"One"_s, 1, true },
        { u"Most"_s, 500, true },
    };
    for (const Case &c : cases) {
        const qsizetype before = f.model().savedBoxes().size();
        // Counted around each call, so that a refusal which still left an undo step would show.
        const qsizetype steps = f.model().undoSnapshotCount();
        EXPECT_EQ(f.run([&](auto done) { f.storage().createSavedBox(c.name, c.capacity, done); }), c.accepted)
            << c.name.toStdString();
        EXPECT_EQ(f.model().savedBoxes().size(), before + (c.accepted ? 1 : 0)) << c.name.toStdString();
        EXPECT_EQ(f.model().undoSnapshotCount(), steps + (c.accepted ? 1 : 0)) << c.name.toStdString();
    }
}

TEST(SavedBoxActions, InsertPlacesPacksAndLocatesTheCopy)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    // Box A (by title) holds copies 1 and 2 by their Location only; one is packed.
    SavedBox marked = f.boxA;
    // Only copy 1 is put in the stored order; copy 2 stays in the box through its location.
    marked.recordIDs = { samples::uuid(1) };
    marked.packedIDs = { samples::uuid(1) };
    ASSERT_TRUE(f.run([&](auto done) { f.storage().updateSavedBox(marked, f.boxA, false, done); }));
    const SavedBox shown = *storedBox(f.model(), f.boxA.id);
    const RecordItem copy = f.record(5);
    // Counted from zero: Title 5 comes after Title 1 and Title 2, so it goes to index 2, the end.
    ASSERT_EQ(shown.insertionIndex(copy, f.model().records()), 2);

    ASSERT_TRUE(f.run([&](auto done) { f.storage().insertIntoBox(copy, shown, done); }));
    const SavedBox after = *storedBox(f.model(), f.boxA.id);
    // Inserting writes down the whole order shown, so copy 2 now gets its place as well. Only the
    // inserted copy is newly packed: copy 1 keeps its mark and copy 2 gets none.
    EXPECT_EQ(after.recordIDs, (QList<QUuid> { samples::uuid(1), samples::uuid(2), samples::uuid(5) }));
    EXPECT_EQ(after.packedIDs, (QSet<QUuid> { samples::uuid(1), samples::uuid(5) }));
    EXPECT_EQ(f.record(5).location(), u"Box A"_s);
    // An exact comparison works because the fixture's clock does not move.
    EXPECT_EQ(f.record(5).updatedAt(), Timestamp::now(f.clock));
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Insert Into Box"_s);
    EXPECT_FALSE(f.storage().incomingRecords().toList().contains(f.record(5)));
}

TEST(SavedBoxActions, InsertRefusesStaleFullAndLentInput)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    const RecordItem copy = f.record(5);
    SavedBox full = f.boxA;
    // Exactly the two copies already in Box A, so there is no room for a third.
    full.capacity = 2;
    ASSERT_TRUE(f.run([&](auto done) { f.storage().updateSavedBox(full, f.boxA, false, done); }));
    EXPECT_FALSE(f.run([&](auto done) { f.storage().insertIntoBox(copy, full, done); }));
    // The box as read before its capacity changed.
    EXPECT_FALSE(f.run([&](auto done) { f.storage().insertIntoBox(copy, f.boxA, done); }));

    RecordItem edited = copy;
    // The copy is compared with the stored one too; a differing title is enough to refuse it,
    // although the shelf has room.
    edited.setTitle(u"Before the edit"_s);
    EXPECT_FALSE(f.run([&](auto done) { f.storage().insertIntoBox(edited, f.shelf, done); }));

    LibraryDocument document = f.model().libraryDocument();
    // Lends out copy 5. It can then not be put in a box, and it also leaves the list of incoming
    // copies.
    document.setLoans({ RecordLoan(samples::uuid(300), copy, u"Ann"_s, Timestamp::now(f.clock), std::nullopt,
        std::nullopt, QString()) });
    ASSERT_TRUE(commit(f.h, document));
    EXPECT_FALSE(f.run([&](auto done) { f.storage().insertIntoBox(copy, f.shelf, done); }));
    EXPECT_FALSE(f.storage().incomingRecords().toList().contains(copy));
    EXPECT_EQ(f.record(5).location(), QString());
    // The name of the commit that stored the loan: the refused insert after it made no undo step
    // of its own.
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Add"_s);
}

TEST(SavedBoxActions, RemoveTakesAddressAndRunningCheckButKeepsHistoryAndCopies)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    // A completed check, then a running one.
    const auto first = f.start(f.boxA);
    ASSERT_TRUE(first);
    ASSERT_TRUE(f.run([&](auto done) { f.storage().finishBoxInventory(f.check(*first), true, done); }));
    const auto running = f.start(f.boxA);
    ASSERT_TRUE(running);

    SavedBox stale = f.boxA;
    // The stored capacity is 10, so an expected box with 7 does not match and the removal is
    // refused.
    stale.capacity = 7;
    EXPECT_FALSE(f.run([&](auto done) { f.storage().updateSavedBox(f.boxA, stale, true, done); }));
    ASSERT_TRUE(storedBox(f.model(), f.boxA.id));

    ASSERT_TRUE(f.run([&](auto done) { f.storage().updateSavedBox(f.boxA, f.boxA, true, done); }));
    EXPECT_FALSE(storedBox(f.model(), f.boxA.id));
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Remove Box Plan"_s);
    // Only Box A had an address, so none is left.
    EXPECT_TRUE(f.model().storageLayout().addresses.isEmpty());
    // The checks outlast their box: they can still be looked up by id, and both read as cancelled.
    EXPECT_EQ(f.check(*first).status, BoxInventoryCheck::Status::cancelled);
    EXPECT_EQ(f.check(*running).status, BoxInventoryCheck::Status::cancelled);
    EXPECT_EQ(f.record(1).location(), u"Box A"_s);

    // A single undo brings back the box and sets the running check in progress again, so the
    // removal was stored as one step.
    f.model().prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_TRUE(storedBox(f.model(), f.boxA.id));
    EXPECT_EQ(f.check(*running).status, BoxInventoryCheck::Status::inProgress);
}

TEST(SavedBoxActions, LocationListAddsOnceAndRemovesByKey)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.run([&](auto done) { f.storage().addLocation(u"  Cellar "_s, done); }));
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Add Location"_s);
    // "cellar" and "CÉLLAR" both count as the saved "Cellar", since case and accents are ignored;
    // the other two have no name left after trimming.
    for (const QString &name : { u"cellar"_s, u"CÉLLAR"_s, QString(), u"  "_s })
        EXPECT_FALSE(f.run([&](auto done) { f.storage().addLocation(name, done); })) << name.toStdString();
    ASSERT_TRUE(f.run([&](auto done) { f.storage().addLocation(u"Office"_s, done); }));
    EXPECT_EQ(f.model().locationOptions(), (QStringList { u"Cellar"_s, u"Office"_s }));

    struct Case {
        QString defaultLocation;
        QString removed;
        QStringList left;
        QString defaultAfter;
    };
    // When the default is removed, the next location takes over, or none if the list is empty. The
    // default is matched without case but with accents, so "Céllar" survives the removal of
    // "Cellar".
    const QList<Case> cases = {
        { u"Cellar"_s, u"CELLAR"_s, { u"Office"_s }, u"Office"_s },
        { u"Céllar"_s, u"Cellar"_s, { u"Office"_s }, u"Céllar"_s }, // accents are not folded for the default
        { u"office"_s, u"Office"_s, {}, QString() },
    };
    for (const Case &c : cases) {
        // Each case takes locations away, so both are put back before the next one starts.
        if (!f.model().locationOptions().contains(u"Cellar"_s)) {
            ASSERT_TRUE(f.run([&](auto done) { f.storage().addLocation(u"Cellar"_s, done); }));
        }
        if (!f.model().locationOptions().contains(u"Office"_s)) {
            ASSERT_TRUE(f.run([&](auto done) { f.storage().addLocation(u"Office"_s, done); }));
        }
        f.model().setDefaultLocation(c.defaultLocation);
        if (c.removed == u"Office"_s) {
            // Removed first, so that taking Office away leaves an empty list and no default.
            ASSERT_TRUE(f.run([&](auto done) { f.storage().removeLocation(u"Cellar"_s, done); }));
        }
        ASSERT_TRUE(f.run([&](auto done) { f.storage().removeLocation(c.removed, done); }));
        EXPECT_EQ(f.model().locationOptions(), c.left) << c.removed.toStdString();
        EXPECT_EQ(f.model().defaultLocation(), c.defaultAfter) << c.removed.toStdString();
        EXPECT_EQ(f.model().undoManager().undoActionName(), u"Remove Location"_s);
    }
    // Copies keep the text of a removed location.
    EXPECT_EQ(f.record(3).location(), u"Shelf"_s);
}

TEST(SavedBoxActions, LocationActionsWaitForARunningChange)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    LibraryDocument other = f.model().libraryDocument();
    other.setSavedLocations({ u"Garage"_s });
    // Started and deliberately not waited for, so that the model is busy when the location is
    // added.
    f.model().prepareRecordChange(other, u"Other"_s, false, {});
    ASSERT_TRUE(f.model().isPreparingRecordChange());
    // An optional tells "not answered yet" from "refused". The answer has to be there as soon as
    // the call returns.
    std::optional<bool> added;
    f.storage().addLocation(u"Cellar"_s, [&](bool ok) { added = ok; });
    EXPECT_EQ(added, false);
    EXPECT_FALSE(f.model().alert());
    f.h.waitForChange();
    // Only the other change arrives: the refused location was not queued to be added later.
    EXPECT_EQ(f.model().locationOptions(), QStringList { u"Garage"_s });
}

} // namespace
