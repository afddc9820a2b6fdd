/*
 * Drives the storage actions of a small sample library and checks what each leaves behind: the
 * stored layout, the undo steps, the status message and the alert. A request that saves goes
 * through the run helper, which hands in a completion callback and yields a truthy result only
 * when the change was saved. Edits carry the address or check the caller last saw, so a test that
 * goes on editing reads the check anew from the model, while one that wants a refusal reuses an
 * old copy. Undo counts are compared with a baseline taken inside the test, so they don't depend
 * on how many steps the fixture made.
 */
#include "boxes_fixture.h"

#include "app/model/undo_manager.h"
#include "core/library/storage_layout_error.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

TEST(StorageActions, PhysicalAddress)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    struct Case {
        int copy;
        // Empty when the copy has no physical place, which is distinct from a box whose own
        // address is blank: that one still yields its name and position.
        std::optional<QString> address;
    };
    const QList<Case> cases = {
        { 1, u"Attic \u2192 Rack 2 \u2192 Box A \u2192 Position 1"_s },
        { 2, u"Attic \u2192 Rack 2 \u2192 Box A \u2192 Position 2"_s },
        { 3, u"Shelf \u2192 Position 1"_s }, // a box without an address
        { 4, std::nullopt }, // digital, though named like Box A
        { 5, std::nullopt }, // in no box
    };
    for (const Case &c : cases)
        EXPECT_EQ(f.storage().physicalAddress(f.record(c.copy)), c.address) << c.copy;
}

TEST(StorageActions, SetBoxAddressSavesOrRefusesAStaleEditor)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    // Has to equal the stored address for the save to go through. The first save replaces Attic,
    // Rack 2 with Cellar, so passing this same value again no longer matches.
    const BoxAddress opened(f.boxA.id, { u"Attic"_s, u"Rack 2"_s });
    const qsizetype steps = f.model().undoSnapshotCount();
    ASSERT_TRUE(f.run([&](auto done) {
        f.storage().setBoxAddress(BoxAddress(f.boxA.id, { u"Cellar"_s }), f.boxA, opened, done);
    }));
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Storage Address"_s);
    EXPECT_EQ(f.model().statusMessage(), u"Edit Storage Address saved."_s);
    EXPECT_EQ(f.storage().physicalAddress(f.record(1)), u"Cellar \u2192 Box A \u2192 Position 1"_s);
    // The baseline plus one: the save made a single step. The same figure after the refusal below
    // shows that a refused edit adds none.
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 1);

    // An editor opened on the old address is refused; nothing is saved.
    EXPECT_FALSE(f.run([&](auto done) {
        f.storage().setBoxAddress(BoxAddress(f.boxA.id, { u"Garage"_s }), f.boxA, opened, done);
    }));
    EXPECT_EQ(alertTitle(f.model()), u"Storage was not changed"_s);
    EXPECT_EQ(alertMessage(f.model()), errorMessage(StorageLayoutError::changed));
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 1);
    EXPECT_EQ(f.storage().physicalAddress(f.record(1)), u"Cellar \u2192 Box A \u2192 Position 1"_s);
}

TEST(StorageActions, StartWhileAnotherChangeIsPreparedSavesNothing)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    // Another change is being prepared.
    LibraryDocument other = f.model().libraryDocument();
    other.setSavedLocations({ u"Office"_s });
    f.model().prepareRecordChange(other, u"Other"_s, false, {});
    ASSERT_TRUE(f.model().isPreparingRecordChange());
    // Starts as an engaged optional holding a null id, so the check for empty passes only if the
    // callback really ran and reported no new box check.
    std::optional<QUuid> started = QUuid();
    f.storage().startBoxInventory(f.boxA, [&](std::optional<QUuid> id, const ChangeOutcome &) { started = id; });
    // Tested without waiting: the refusal reaches the callback before startBoxInventory returns.
    EXPECT_FALSE(started);
    EXPECT_EQ(alertTitle(f.model()), u"Change was not saved"_s);
    EXPECT_EQ(alertMessage(f.model()), u"Wait for the current save to finish, then try again."_s);
    // Lets the other change finish first, so the empty list also shows that the refused start was
    // not queued to run after it.
    f.h.waitForChange();
    EXPECT_TRUE(f.model().storageLayout().checks.isEmpty());

    // A stale request reports its storage error even while a change is prepared.
    ASSERT_TRUE(f.start(f.boxA));
    f.model().prepareRecordChange(other, u"Other again"_s, false, {});
    f.storage().startBoxInventory(f.boxA, [&](std::optional<QUuid> id, const ChangeOutcome &) { started = id; });
    EXPECT_FALSE(started);
    EXPECT_EQ(alertTitle(f.model()), u"Storage was not changed"_s);
    // Box A already has a check in progress, and that is reported ahead of the advice to wait for
    // the current save.
    EXPECT_EQ(alertMessage(f.model()), errorMessage(StorageLayoutError::activeCheck));
    f.h.waitForChange();
}

TEST(StorageActions, ObservationsOfOneCheckAreOneUndoStep)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    UndoManager &undo = f.model().undoManager();
    const auto id = f.start(f.boxA);
    ASSERT_TRUE(id);
    EXPECT_EQ(undo.undoActionName(), u"Start Box Check"_s);
    const qsizetype afterStart = f.model().undoSnapshotCount();

    // The three calls cover a text with an id, a text alone and an id alone. Each takes the check
    // as the previous observation left it.
    ASSERT_TRUE(f.run([&](auto done) { f.storage().observeBoxInventory(f.check(*id), u"0012345678905"_s, samples::uuid(1), done); }));
    ASSERT_TRUE(f.run([&](auto done) { f.storage().observeBoxInventory(f.check(*id), u"50123452"_s, std::nullopt, done); }));
    ASSERT_TRUE(f.run([&](auto done) { f.storage().observeBoxInventory(f.check(*id), QString(), samples::uuid(3), done); }));
    EXPECT_EQ(f.check(*id).observations.size(), 3);
    EXPECT_EQ(f.model().undoSnapshotCount(), afterStart + 1);
    EXPECT_EQ(undo.undoActionName(), u"Check Box Copy"_s);
    EXPECT_EQ(f.model().statusMessage(), u"Check Box Copy saved."_s);

    // One undo takes back every observation of the series, not the start.
    f.model().prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_TRUE(f.check(*id).observations.isEmpty());
    EXPECT_EQ(f.check(*id).status, BoxInventoryCheck::Status::inProgress);
    EXPECT_EQ(undo.undoActionName(), u"Start Box Check"_s);

    // After the undo a new observation is a step of its own again.
    ASSERT_TRUE(f.run([&](auto done) { f.storage().observeBoxInventory(f.check(*id), QString(), samples::uuid(2), done); }));
    // The undo went back to afterStart, so this observation brings the count to afterStart + 1. It
    // also discards the undone series, leaving nothing to redo.
    EXPECT_EQ(f.model().undoSnapshotCount(), afterStart + 1);
    EXPECT_EQ(f.model().redoSnapshotCount(), 0);

    // Another change between observations ends the series.
    ASSERT_TRUE(f.moveCopy(5, u"Office"_s));
    ASSERT_TRUE(f.run([&](auto done) { f.storage().observeBoxInventory(f.check(*id), QString(), samples::uuid(1), done); }));
    // One step each for the observation after the undo, the move and this observation. Had the
    // last one joined the earlier series, the count would stop at afterStart + 2.
    EXPECT_EQ(f.model().undoSnapshotCount(), afterStart + 3);
}

TEST(StorageActions, FinishAndCancelAreNamedAndUndoable)
{
    for (const bool cancelled : { false, true }) {
        BoxesFixture f;
        ASSERT_TRUE(f.ok);
        const auto id = f.start(f.boxA);
        ASSERT_TRUE(id);
        ASSERT_TRUE(f.run([&](auto done) { f.storage().finishBoxInventory(f.check(*id), cancelled, done); }));
        EXPECT_EQ(f.model().undoManager().undoActionName(), cancelled ? u"Cancel Box Check"_s : u"Finish Box Check"_s);
        EXPECT_EQ(f.check(*id).status,
            cancelled ? BoxInventoryCheck::Status::cancelled : BoxInventoryCheck::Status::completed);
        f.model().prepareHistoryChange(false);
        f.h.waitForChange();
        EXPECT_EQ(f.check(*id).status, BoxInventoryCheck::Status::inProgress);

        // A stale or closed check is refused with the storage alert, and the pipeline is never entered.
        const BoxInventoryCheck open = f.check(*id);
        ASSERT_TRUE(f.run([&](auto done) { f.storage().finishBoxInventory(open, cancelled, done); }));
        // Taken after the successful finish and compared at the end, to show that neither refusal
        // touched the save status.
        const CollectionSaveStatus status = f.model().saveStatus();
        EXPECT_FALSE(f.run([&](auto done) { f.storage().finishBoxInventory(open, cancelled, done); }));
        EXPECT_EQ(alertTitle(f.model()), u"Storage was not changed"_s);
        EXPECT_EQ(alertMessage(f.model()), errorMessage(StorageLayoutError::changed));
        // The check is current this time, so it passes the comparison and is refused for being
        // closed already. The order matters: a stale copy reports changed, not closed.
        EXPECT_FALSE(f.run([&](auto done) { f.storage().finishBoxInventory(f.check(*id), cancelled, done); }));
        EXPECT_EQ(alertMessage(f.model()), errorMessage(StorageLayoutError::closed));
        EXPECT_EQ(f.model().saveStatus(), status);
    }
}

TEST(StorageActions, ALinkIsPresentedAtOnceAndALaterOneWaits)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    int changes = 0;
    QObject::connect(&f.storage(), &StorageActions::boxLinkNavigationChanged, [&] { ++changes; });
    // Three names that can't be decoded to a usable one: zz is not hexadecimal, the byte FF never
    // occurs in UTF-8, and 0A is a line break. None of them may signal a navigation change.
    EXPECT_FALSE(f.storage().receiveBoxLinkText(u"sleevebox://box?location=Box%zz"_s));
    EXPECT_FALSE(f.storage().receiveBoxLinkText(u"sleevebox://box?location=Box%FF"_s));
    EXPECT_FALSE(f.storage().receiveBoxLinkText(u"sleevebox://box?location=Box%0AA"_s));
    EXPECT_EQ(changes, 0);
    // A plus sign in the query stands for a space, so Box+A names Box A.
    ASSERT_TRUE(f.storage().receiveBoxLinkText(u"sleevebox://box?location=Box+A"_s));
    EXPECT_EQ(f.storage().boxLinkNavigation().presentedLocation, u"Box A"_s);
    ASSERT_TRUE(f.storage().receiveBoxLinkText(f.shelf.mobileURL()));
    EXPECT_EQ(f.storage().boxLinkNavigation().pendingLocation, u"Shelf"_s);
    // Dismissing moves the waiting link into the presented place and empties the waiting one.
    f.storage().dismissPresentedBoxLink();
    EXPECT_EQ(f.storage().boxLinkNavigation().presentedLocation, u"Shelf"_s);
    EXPECT_FALSE(f.storage().boxLinkNavigation().pendingLocation);
}

} // namespace
