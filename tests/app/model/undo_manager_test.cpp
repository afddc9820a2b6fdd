/*
 * Tests UndoManager through a small recorder whose handlers register themselves again when they
 * run. An undo therefore fills the redo side, and a redo fills the undo side. The tests read the
 * result from the menu titles, from canUndo and canRedo, and from the order in which the handlers
 * ran.
 */
#include "app/model/undo_manager.h"

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

// Mimics how the app model uses the manager: every handler re-registers itself
// under the same name, so undo and redo move one named action between stacks.
struct Recorder {
    UndoManager manager;
    std::vector<QString> ran;

    void record(const QString &name)
    {
        // Only a change made outside undo and redo opens its own group. A handler calls record()
        // again while the manager is undoing or redoing, and must not open one there.
        const bool ordinary = !manager.isUndoing() && !manager.isRedoing();
        if (ordinary)
            manager.beginUndoGrouping();
        manager.registerUndo([this, name] {
            ran.push_back(name);
            record(name);
        });
        manager.setActionName(name);
        if (ordinary)
            manager.endUndoGrouping();
    }
};

} // namespace

TEST(UndoManager, UndoAndRedoMoveTheNamedActionBetweenStacks)
{
    Recorder r;
    r.record(QStringLiteral("Add Record"));
    r.record(QStringLiteral("Edit Record"));
    EXPECT_EQ(r.manager.undoMenuItemTitle(), QStringLiteral("Undo Edit Record"));
    EXPECT_FALSE(r.manager.canRedo());

    r.manager.undo();
    EXPECT_EQ(r.ran, std::vector<QString>{QStringLiteral("Edit Record")});
    EXPECT_EQ(r.manager.undoMenuItemTitle(), QStringLiteral("Undo Add Record"));
    EXPECT_EQ(r.manager.redoMenuItemTitle(), QStringLiteral("Redo Edit Record"));

    r.manager.redo();
    EXPECT_EQ(r.manager.undoMenuItemTitle(), QStringLiteral("Undo Edit Record"));
    EXPECT_FALSE(r.manager.canRedo());
    EXPECT_FALSE(r.manager.isUndoing());
    EXPECT_FALSE(r.manager.isRedoing());
}

TEST(UndoManager, AnOrdinaryChangeAfterUndoDropsRedo)
{
    Recorder r;
    r.record(QStringLiteral("Add Record"));
    r.manager.undo();
    ASSERT_TRUE(r.manager.canRedo());
    r.record(QStringLiteral("Delete Records"));
    EXPECT_FALSE(r.manager.canRedo());
    // With nothing left to redo, the title falls back to the bare verb.
    EXPECT_EQ(r.manager.redoMenuItemTitle(), QStringLiteral("Redo"));
}

TEST(UndoManager, KeepsTheNewestLevelsOnly)
{
    Recorder r;
    r.manager.setLevelsOfUndo(100);
    for (int i = 1; i <= 101; ++i)
        r.record(QStringLiteral("Change %1").arg(i));
    int undone = 0;
    while (r.manager.canUndo()) {
        r.manager.undo();
        ++undone;
    }
    // The limit is 100 and 101 changes were recorded, so Change 1 was dropped. The undos run from
    // Change 101 down to Change 2.
    EXPECT_EQ(undone, 100);
    EXPECT_EQ(r.ran.back(), QStringLiteral("Change 2"));
}

TEST(UndoManager, RemoveAllActionsEmptiesBothSides)
{
    Recorder r;
    r.record(QStringLiteral("Add Record"));
    r.record(QStringLiteral("Edit Record"));
    // One undo leaves an action on each side, so the removal has both to empty.
    r.manager.undo();
    r.manager.removeAllActions();
    EXPECT_FALSE(r.manager.canUndo());
    EXPECT_FALSE(r.manager.canRedo());
    EXPECT_EQ(r.manager.undoMenuItemTitle(), QStringLiteral("Undo"));
}
