// The batches workspace inside the real main window: creating a batch from
// its sheet, adding and progressing copies from the bar (each change disables
// the page whose button started it) and switching workspaces.
#include "batches_fixture.h"

#include "app/batches/batch_action_bar.h"
#include "app/batches/batch_contents_view.h"
#include "app/batches/batch_copies_model.h"
#include "app/batches/batch_editor.h"
#include "app/batches/batches_view.h"
#include "app/browser/browse_state.h"
#include "app/shell/main_window.h"
#include "app/shell/sleevebox_app.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The Batches workspace shown in a new main window of `app`.
CollectionBatchesView *showBatchesPage(SleeveboxApp &app, AppModel &model)
{
    // The window is shown before the workspace is switched, and the event loop is then run so that
    // work queued by the switch is done before the page is looked up. findChild() gives null when
    // the window holds no such page, so callers assert the result before using it.
    MainWindow *window = app.openMainWindow();
    window->show();
    model.browse().setWorkspace(CollectionWorkspace::batches);
    QCoreApplication::processEvents();
    return window->findChild<CollectionBatchesView *>();
}

TEST(BatchesWindow, CreateFillProgressAndSwitchWorkspaces)
{
    // The fixture is declared before the app because the app works on the fixture's model; locals
    // are destroyed in reverse order, so the model outlives the app.
    BatchesFixture f({ batchCopy(1), batchCopy(2), batchCopy(3) });
    ASSERT_TRUE(f.ok);
    SleeveboxApp app(f.model());
    auto *page = showBatchesPage(app, f.model());
    ASSERT_TRUE(page);
    MainWindow *window = app.mainWindows().first();
    EXPECT_TRUE(page->isVisible());

    find<QPushButton>(page, u"new-batch"_s)->click();
    BatchEditor *editor = page->editor();
    ASSERT_TRUE(editor);
    find<QLineEdit>(editor, u"batch-name"_s)->setText(u"Estate lot"_s);
    find<QPushButton>(editor, u"save-batch"_s)->click();
    f.h.waitForChange();
    // The page lets go of its editor separately from the model change, so the test also spins
    // until editor() is null. The local editor pointer must not be used after this.
    spinUntil([&] { return !page->editor(); });
    ASSERT_EQ(f.model().batches().size(), 1);
    const QUuid batchID = f.model().batches().first().id;
    // Nothing here selects the batch, so this shows that saving the sheet does.
    EXPECT_EQ(page->selected()->id, batchID);

    BatchContentsView *contents = page->contents();
    BatchActionBar *bar = contents->actionBar();
    // Qt ignores trigger() on an action that was explicitly disabled; without this check the
    // failure would surface only later, as missing rows.
    ASSERT_TRUE(bar->addShownAction()->isEnabled());
    bar->addShownAction()->trigger();
    f.h.waitForChange();
    spinUntil([&] { return contents->copiesModel()->rowCount() == 3; });
    ASSERT_EQ(contents->copiesModel()->rowCount(), 3);

    contents->table()->selectRow(0);
    // The Select flag without a clear adds row 1 to row 0, where a second selectRow() could
    // replace it.
    contents->table()->selectionModel()->select(
        contents->copiesModel()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(contents->selectedIDs().size(), 2);
    // The menu entry is taken by position, so its text is checked in case the order of the entries
    // changes.
    QAction *checked = bar->progressMenu()->actions().at(1);
    EXPECT_EQ(checked->text(), u"Checked"_s);
    checked->trigger();
    f.h.waitForChange();
    // Only row 0 is waited for. Row 2 was not selected and must keep its earlier progress, which
    // proves the change reached the selection alone.
    spinUntil([&] { return contents->copiesModel()->text(0, 3) == u"Checked"_s; });
    EXPECT_EQ(contents->copiesModel()->text(0, 3), u"Checked"_s);
    EXPECT_EQ(contents->copiesModel()->text(1, 3), u"Checked"_s);
    EXPECT_EQ(contents->copiesModel()->text(2, 3), u"Scanned"_s);
    EXPECT_TRUE(page->isEnabled());

    // Another workspace and back: the batch and its copy selection are kept.
    f.model().browse().setWorkspace(CollectionWorkspace::collection);
    QCoreApplication::processEvents();
    EXPECT_FALSE(page->isVisible());
    f.model().browse().setWorkspace(CollectionWorkspace::batches);
    QCoreApplication::processEvents();
    // Finding the same object means the page was hidden rather than rebuilt, so the contents and
    // bar pointers taken earlier still hold.
    EXPECT_EQ(window->findChild<CollectionBatchesView *>(), page);
    EXPECT_EQ(page->selected()->id, batchID);
    EXPECT_EQ(contents->selectedIDs().size(), 2);

    // The history of one selected copy.
    contents->table()->selectRow(0);
    // The row selection above narrows the two selected copies to one, the one whose history is
    // asked for.
    bar->historyButton()->click();
    auto *history = qobject_cast<BatchHistoryPopover *>(contents->historyPopover());
    ASSERT_TRUE(history);
    // This copy went through two changes, added and then checked; the later one sits at index 1,
    // so the list runs from oldest to newest.
    EXPECT_EQ(history->lines().size(), 2);
    EXPECT_TRUE(history->lines().at(1).startsWith(u"Checked\t"_s));
    history->close();
}

// A visited Batches page kept behind the collection costs an edit of a copy
// nothing: its copy lookup is not built again until the page is shown, and it
// then shows the edit.
TEST(BatchesWindow, AHiddenPageFollowsAnEditOnlyWhenShownAgain)
{
    BatchesFixture f({ batchCopy(1), batchCopy(2), batchCopy(3) });
    ASSERT_TRUE(f.ok);
    const CollectionBatch lot
        = makeBatch(51, CollectionBatchKind::acquisition, u"Lot"_s, Timestamp(800000000.0));
    // The batch exists before the app is built and holds two of the three copies, hence the two
    // rows expected below.
    ASSERT_TRUE(
        f.run([&](auto done) { f.batches().createBatch(lot, { samples::uuid(1), samples::uuid(2) }, done); }));
    SleeveboxApp app(f.model());
    auto *page = showBatchesPage(app, f.model());
    ASSERT_TRUE(page);
    BatchContentsView *contents = page->contents();
    ASSERT_EQ(contents->copiesModel()->rowCount(), 2);
    f.model().browse().setWorkspace(CollectionWorkspace::collection);
    QCoreApplication::processEvents();
    // The count is taken after the page is hidden, so builds made while it was showing don't
    // affect the comparison.
    const int builds = contents->lookupBuilds();

    LibraryDocument document = f.model().libraryDocument();
    QList<RecordItem> records = document.records();
    records[1].setArtist(u"Edited artist"_s);
    document.setRecords(records);
    ASSERT_TRUE(commit(f.h, document, u"Edit"_s));
    QCoreApplication::processEvents();
    // Events have been processed since the commit, so an equal count means no rebuild ran, not
    // that one was still queued.
    EXPECT_EQ(contents->lookupBuilds(), builds);

    f.model().browse().setWorkspace(CollectionWorkspace::batches);
    QCoreApplication::processEvents();
    EXPECT_EQ(contents->lookupBuilds(), builds + 1);
    // The row is looked up by the copy's id, so the test doesn't rely on the sort order after the
    // artist changed.
    const int row = contents->copiesModel()->rowOf(samples::uuid(2));
    ASSERT_GE(row, 0);
    EXPECT_EQ(contents->copiesModel()->text(row, 0), u"Edited artist"_s);
}

} // namespace
