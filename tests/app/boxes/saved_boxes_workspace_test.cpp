/*
 * Exercises the boxes workspace as a page: creating a box, placing and packing a copy, changing a
 * capacity, removing a box, editing the locations, and the messages shown when a change fails.
 * Some tests open the real main window through BoxesWindow, others use a SavedBoxesView by itself;
 * both work on the fixture's model. Changes are saved in the background, so a test acts, calls
 * settle(), and only then compares the labels with the stored data. Where settle() is left out
 * after an action, an immediate answer is part of what is tested.
 */
#include "boxes_fixture.h"

#include "app/boxes/box_capacity_editor.h"
#include "app/boxes/box_contents_model.h"
#include "app/boxes/box_placement_view.h"
#include "app/boxes/locations_dialog.h"
#include "app/boxes/new_box_popover.h"
#include "app/boxes/saved_boxes_view.h"
#include "app/browser/browse_state.h"
#include "app/model/undo_manager.h"
#include "app/shell/main_window.h"
#include "app/shell/sleevebox_app.h"
#include "app/widgets/measured_label.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The main window, on screen, showing the boxes workspace.
struct BoxesWindow {
    // Built on a model it does not own, so a test declares its fixture before the window and the
    // model outlives the app.
    SleeveboxApp app;
    MainWindow *window = nullptr;

    explicit BoxesWindow(AppModel &model)
        : app(model)
    {
        app.setExit([] {});
        window = app.openMainWindow();
        window->show();
        model.browse().setWorkspace(CollectionWorkspace::boxes);
    }
};

// Waits out the running change and then lets the widgets take it in. With no change running it
// only processes the pending events.
void settle(BoxesFixture &f)
{
    spinUntil([&] { return !f.model().isPreparingRecordChange(); });
    QCoreApplication::processEvents();
}

TEST(SavedBoxesWorkspace, NewBoxInTheMainWindowIsSelectedAndUndone)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    BoxesWindow shown(f.model());
    MainWindow *window = shown.window;
    SavedBoxesView *boxes = window->boxesView();
    ASSERT_TRUE(boxes);

    boxes->findChild<QPushButton *>(u"saved-boxes-new"_s)->click();
    NewBoxPopover *popover = boxes->newBoxPopover();
    EXPECT_EQ(popover->nameField()->text(), QString());
    // The popover proposes a capacity of 30, so a name is all that is missing before a box can be
    // created.
    EXPECT_EQ(popover->capacityField()->text(), u"30"_s);
    EXPECT_FALSE(popover->createButton()->isEnabled());
    popover->nameField()->setText(u"   "_s);
    EXPECT_FALSE(popover->createButton()->isEnabled());
    popover->nameField()->setText(u" Crate "_s);
    // A capacity out of range says why beside the field.
    auto *capacityProblem = popover->findChild<QLabel *>(u"new-box-capacity-problem"_s);
    ASSERT_TRUE(capacityProblem);
    EXPECT_FALSE(capacityProblem->isVisible());
    // The first value above the range. The reason appears while typing, before anything is
    // submitted, and goes away with a valid number.
    popover->capacityField()->setText(u"501"_s);
    EXPECT_FALSE(popover->createButton()->isEnabled());
    EXPECT_TRUE(capacityProblem->isVisible());
    EXPECT_EQ(capacityProblem->text(), u"Enter 1-500"_s);
    popover->capacityField()->setText(u"40"_s);
    EXPECT_FALSE(capacityProblem->isVisible());
    ASSERT_TRUE(popover->createButton()->isEnabled());
    popover->createButton()->click();
    settle(f);
    // The fixture's two boxes and the new one, which becomes the selected box and has lost the
    // blanks around its name.
    ASSERT_EQ(f.model().savedBoxes().size(), 3);
    EXPECT_EQ(boxes->box()->name, u"Crate"_s);
    // Success empties the name but keeps the capacity of 40, ready for another box of the same
    // size.
    EXPECT_EQ(popover->nameField()->text(), QString());
    EXPECT_EQ(popover->capacityField()->text(), u"40"_s);
    EXPECT_EQ(boxes->freeSlotsLabel()->text(), u"40 free slots"_s);
    EXPECT_EQ(boxes->undoButton()->toolTip(), u"Undo Create Box"_s);

    // A name already saved apart from case: the page's own text, the popover keeps its texts.
    popover->nameField()->setText(u"CRATE"_s);
    popover->createButton()->click();
    settle(f);
    // The popover itself let the name through: whether it is taken comes out only when the box is
    // saved.
    EXPECT_EQ(boxes->error(), u"Use a unique box name of 1-80 characters."_s);
    EXPECT_EQ(popover->nameField()->text(), u"CRATE"_s);
    boxes->dismissError();
    EXPECT_FALSE(boxes->error());

    // The refused "CRATE" left no undo step, so one undo takes back "Crate".
    boxes->undoButton()->click();
    settle(f);
    EXPECT_EQ(f.model().savedBoxes().size(), 2);
    // The selected box has gone with the undo, so the page falls back to the first one.
    EXPECT_EQ(boxes->box()->name, u"Box A"_s);
}

// Once visited, the workspace kept behind the collection does no work for a
// change; it shows the change when it comes back.
// The page's wrapped lines (a box's name and address, the placement's
// neighbours and warning) keep the heights they measured.
TEST(SavedBoxesWorkspace, EveryWrappedLineKeepsTheHeightsItMeasured)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    BoxesWindow shown(f.model());
    SavedBoxesView *boxes = shown.window->boxesView();
    ASSERT_TRUE(boxes);
    settle(f);
    // Checked by the kind of label, not by measuring: each line has to wrap and be a
    // MeasuredLabel. A plain QLabel of the same name would be found but fail the cast.
    for (const QString &name : { u"saved-box-name"_s, u"saved-box-address"_s, u"box-placement-before"_s,
             u"box-placement-after"_s, u"box-placement-warning"_s }) {
        SCOPED_TRACE(name.toStdString());
        auto *label = boxes->findChild<QLabel *>(name);
        ASSERT_NE(label, nullptr);
        EXPECT_TRUE(label->wordWrap());
        EXPECT_NE(qobject_cast<MeasuredLabel *>(label), nullptr);
    }
}

TEST(SavedBoxesWorkspace, AHiddenWorkspaceCatchesUpWhenShown)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    BoxesWindow shown(f.model());
    MainWindow *window = shown.window;
    SavedBoxesView *boxes = window->boxesView();
    ASSERT_TRUE(boxes);
    ASSERT_EQ(boxes->listModel()->rowCount(), 2);
    f.model().browse().setWorkspace(CollectionWorkspace::collection);

    ASSERT_TRUE(f.run([&](auto done) { f.storage().createSavedBox(u"Crate"_s, 40, done); }));
    // The model already has three boxes, but the hidden page still lists two: it puts its work off
    // until it is shown.
    EXPECT_EQ(boxes->listModel()->rowCount(), 2);

    f.model().browse().setWorkspace(CollectionWorkspace::boxes);
    // Read straight after the switch, without waiting, so the page catches up while it is being
    // shown.
    EXPECT_EQ(boxes->listModel()->rowCount(), 3);
}

TEST(SavedBoxesWorkspace, ChoosingACopyShowsItsNeighboursBoxAndPlacedPacksIt)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    // The view is never put on screen here, so visibility is asked with isVisibleTo(&view);
    // isVisible() would be false for each label.
    SavedBoxesView view(f.model());
    BoxPlacementView *placement = view.placementView();
    // Nothing has been chosen yet: the page starts on the first box.
    ASSERT_EQ(view.box()->id, f.boxA.id);
    // Only the copy in no box comes in: the digital copy and the boxed ones do not.
    const RecordItem incoming = f.record(5);
    EXPECT_EQ(placement->pickerTitles(), QStringList { BoxPlacementView::optionTitle(incoming) });
    EXPECT_TRUE(BoxPlacementView::optionTitle(incoming).startsWith(u"Artist 5 - Title 5 \u00b7 Vinyl \u00b7 "_s));
    // Copy 5 has the barcode 50123452, so its ending "452" finds it.
    placement->setIncomingSearch(u"452"_s); // the barcode's last digits
    EXPECT_EQ(placement->pickerTitles().size(), 1);
    placement->setIncomingSearch(u"nothing like it"_s);
    EXPECT_EQ(placement->pickerTitles(), QStringList());
    placement->setIncomingSearch(QString());

    // Title 5 sorts after Title 3, which stands on the shelf: the shelf is shown.
    // Chosen as a user does, by making its row of the picker current.
    QListView *picker = placement->recordPicker();
    // Row 0 is the only row, copy 5. Making it current is enough to choose it and to switch the
    // page from Box A to the shelf.
    picker->selectionModel()->setCurrentIndex(picker->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    ASSERT_EQ(view.box()->id, f.shelf.id);
    EXPECT_EQ(placement->neighboursLabel()->text(), u"Sorted neighbors: Shelf"_s);
    EXPECT_FALSE(placement->warningLabel()->isVisibleTo(&view));
    // Positions count from one: copy 3 stands first on the shelf, so the new copy gets place 2,
    // with nothing after it.
    EXPECT_EQ(placement->positionLabel()->text(), u"Position 2"_s);
    EXPECT_EQ(placement->beforeLabel()->text(), u"After: Artist 3 - Title 3"_s);
    EXPECT_EQ(placement->afterLabel()->text(), u"At the end"_s);

    placement->placedButton()->click();
    settle(f);
    // One click does three things, checked here in turn: it sets the location, stores the order
    // with the copy in its place, and marks the copy as packed.
    EXPECT_EQ(f.record(5).location(), u"Shelf"_s);
    const SavedBox *shelf = storedBox(f.model(), f.shelf.id);
    ASSERT_TRUE(shelf);
    EXPECT_EQ(shelf->recordIDs, (QList<QUuid> { samples::uuid(3), samples::uuid(5) }));
    EXPECT_TRUE(shelf->packedIDs.contains(samples::uuid(5)));
    // Once placed, the copy is no longer incoming, so the choice is cleared and the picker is left
    // empty.
    EXPECT_FALSE(placement->incomingID());
    EXPECT_EQ(placement->pickerTitles(), QStringList());
    EXPECT_EQ(placement->contentsModel()->rowCount(), 2);
    EXPECT_EQ(placement->contentsModel()->index(1).data(Qt::DisplayRole).toString(), u"2. Title 5"_s);
    EXPECT_EQ(placement->contentsModel()->index(1).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_EQ(placement->grid()->viewMode(), QListView::IconMode);
}

// A large library's copies in no box come from the pool after the page: the
// picker says so meanwhile, and a page hidden before they came shows them
// when it is shown again.
TEST(SavedBoxesWorkspace, LargeLibrarysPickerFillsWhenItsListComes)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    LibraryDocument document = f.model().libraryDocument();
    // Adds 4200 copies, numbered 1000 to 5199. The first hundred name "Crate", but no box has that
    // name yet, so they count as being in no box.
    QList<RecordItem> records = document.records();
    // A hundred of them stand where no box is saved yet.
    for (int n = 1000; n < 5200; ++n)
        records.append(boxedCopy(n, n < 1100 ? u"Crate"_s : QString(), QString::number(n)));
    document.setRecords(records);
    ASSERT_TRUE(commit(f.h, document));
    // The library now has 4205 copies. Copies 1 to 3 are boxed and copy 4 is digital, which leaves
    // 4201 to offer.
    const qsizetype incoming = f.model().records().size() - 4;

    BoxesWindow shown(f.model());
    MainWindow *window = shown.window;
    SavedBoxesView *boxes = window->boxesView();
    ASSERT_TRUE(boxes);
    BoxPlacementView *placement = boxes->placementView();
    // Read right after the page is made: the list is not there yet, and the label says so instead
    // of leaving an empty picker unexplained.
    EXPECT_EQ(placement->recordPicker()->model()->rowCount(), 0);
    EXPECT_TRUE(placement->pickerLoadingLabel()->isVisible());
    ASSERT_TRUE(spinUntil([&] { return placement->recordPicker()->model()->rowCount() == incoming; }));
    EXPECT_FALSE(placement->pickerLoadingLabel()->isVisible());

    // A new box named like their place: they leave the list, which is made again.
    ASSERT_TRUE(f.run([&](auto done) { f.storage().createSavedBox(u"Crate"_s, 200, done); }));
    // Hidden before the new list is complete, so that it arrives while nobody is looking at the
    // page.
    f.model().browse().setWorkspace(CollectionWorkspace::collection);
    ASSERT_TRUE(spinUntil([&] { return f.storage().incomingRecordsComplete(); }));
    f.model().browse().setWorkspace(CollectionWorkspace::boxes);
    // The hundred copies at "Crate" now belong to the new box, which leaves 4101. They show as
    // soon as the page is back, with no further waiting.
    EXPECT_EQ(placement->recordPicker()->model()->rowCount(), incoming - 100);
    EXPECT_FALSE(placement->pickerLoadingLabel()->isVisible());
}

TEST(SavedBoxesWorkspace, FullBoxWarnsAndOverCapacityShows)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    SavedBoxesView view(f.model());
    BoxPlacementView *placement = view.placementView();
    BoxCapacityEditor *capacity = placement->capacityEditor();

    struct Case {
        QString text;
        bool accepted;
    };
    // Outer blanks and leading zeros are accepted. 10 is refused because it is the present
    // capacity, and 0 and 501 are out of range. A sign, an exponent and a full-width digit are not
    // plain digits, and the twenty nines exceed a 64-bit integer, so they must not wrap round to a
    // valid number.
    const QList<Case> cases = { { u" 30 "_s, true }, { u"030"_s, true }, { u"500"_s, true }, { u"10"_s, false },
        { u"0"_s, false }, { u"501"_s, false }, { u"+5"_s, false }, { u"1e2"_s, false }, { u"\uff15"_s, false },
        { u"99999999999999999999"_s, false } };
    for (const Case &c : cases) {
        capacity->field()->setText(c.text);
        // setText() does not emit textEdited, so the signal is sent by hand, as if the user had
        // typed.
        capacity->field()->textEdited(capacity->field()->text());
        EXPECT_EQ(capacity->applyButton()->isEnabled(), c.accepted) << c.text.toStdString();
    }

    // Box A holds two copies; a capacity of 1 is allowed and shown as over capacity.
    capacity->field()->setText(u"1"_s);
    capacity->field()->textEdited(u"1"_s);
    capacity->commit();
    settle(f);
    EXPECT_EQ(storedBox(f.model(), f.boxA.id)->capacity, 1);
    EXPECT_TRUE(placement->overCapacityLabel()->isVisibleTo(&view));
    // One place less two copies would be -1; the label stops at zero, and the over-capacity label
    // tells the rest.
    EXPECT_EQ(view.freeSlotsLabel()->text(), u"0 free slots"_s);

    // The shelf made full: its placement warns and offers no "Placed".
    SavedBox shelf = f.shelf;
    // The shelf already holds copy 3, so a capacity of 1 makes it exactly full.
    shelf.capacity = 1;
    ASSERT_TRUE(f.run([&](auto done) { f.storage().updateSavedBox(shelf, f.shelf, false, done); }));
    placement->chooseIncoming(samples::uuid(5));
    // The shelf is still proposed, because the box follows from the sorted neighbours and not from
    // the free space.
    ASSERT_EQ(view.box()->id, f.shelf.id);
    EXPECT_TRUE(placement->warningLabel()->isVisibleTo(&view));
    EXPECT_EQ(placement->warningLabel()->text(), u"Box full. Choose another box or change its capacity."_s);
    // The row with the "Placed" button is hidden, so a full box cannot be filled further from
    // here.
    EXPECT_FALSE(placement->placementRow()->isVisibleTo(&view));

    // A box changed behind the page's back refuses with the page's own text.
    view.update(f.shelf, f.shelf, false);
    // The fixture's shelf still has a capacity of 10 while the stored one has 1, so the expected
    // box passed to update() no longer matches.
    settle(f);
    EXPECT_EQ(view.error(), u"The box changed. Review it and try again."_s);
}

TEST(SavedBoxesWorkspace, PackedMarkStoresTheShownOrder)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    SavedBoxesView view(f.model());
    BoxContentsModel *contents = view.placementView()->contentsModel();
    ASSERT_EQ(contents->rowCount(), 2);
    // Ticks the second row through the item model, as a view would. That starts a save, so the
    // result is read only after settle().
    ASSERT_TRUE(contents->setData(contents->index(1), Qt::Checked, Qt::CheckStateRole));
    settle(f);
    const SavedBox *boxA = storedBox(f.model(), f.boxA.id);
    // Box A had no stored order before. Marking one copy writes down both in the order shown,
    // while only the ticked copy 2 is packed.
    EXPECT_EQ(boxA->recordIDs, (QList<QUuid> { samples::uuid(1), samples::uuid(2) }));
    EXPECT_EQ(boxA->packedIDs, QSet<QUuid> { samples::uuid(2) });
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Update Box"_s);
    EXPECT_EQ(contents->index(1).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
}

TEST(SavedBoxesWorkspace, RemovalAsksFirst)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    SavedBoxesView view(f.model());
    FakeConfirmer confirmer;
    view.setConfirmer(&confirmer);
    // Answering no has to leave the box alone, even though the question was asked.
    confirmer.answer = false;
    view.findChild<QPushButton *>(u"saved-box-remove"_s)->click();
    settle(f);
    ASSERT_EQ(confirmer.asked.size(), 1);
    EXPECT_EQ(confirmer.asked.first().text, u"Remove this saved box?"_s);
    EXPECT_EQ(confirmer.asked.first().confirmLabel, u"Remove Box Plan"_s);
    EXPECT_TRUE(confirmer.asked.first().destructive);
    EXPECT_TRUE(storedBox(f.model(), f.boxA.id));

    confirmer.answer = true;
    // The same removal again, this time confirmed.
    view.confirmRemoval();
    settle(f);
    EXPECT_FALSE(storedBox(f.model(), f.boxA.id));
    // With its box gone, the page moves on to the remaining one.
    EXPECT_EQ(view.box()->id, f.shelf.id);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Remove Box Plan"_s);
}

TEST(SavedBoxesWorkspace, LocationsDialogAddsAndRemoves)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    SavedBoxesView view(f.model());
    view.openLocations();
    LocationsDialog *dialog = view.locationsDialog();
    ASSERT_TRUE(dialog);
    dialog->nameField()->setText(u" Cellar "_s);
    dialog->addButton()->click();
    settle(f);
    EXPECT_EQ(f.model().locationOptions(), QStringList { u"Cellar"_s });
    EXPECT_EQ(dialog->list()->count(), 1);
    // The field is emptied only after a successful add.
    EXPECT_EQ(dialog->nameField()->text(), QString());

    // The same name apart from case, so it is refused: the dialog shows the failure and the list
    // stays as it was.
    dialog->nameField()->setText(u"cellar"_s);
    dialog->add();
    settle(f);
    EXPECT_TRUE(dialog->failure()->isVisibleTo(dialog));
    EXPECT_EQ(f.model().locationOptions(), QStringList { u"Cellar"_s });

    // The remove button acts on the current row, so one has to be chosen first.
    dialog->list()->setCurrentRow(0);
    dialog->removeButton()->click();
    settle(f);
    EXPECT_TRUE(f.model().locationOptions().isEmpty());
    EXPECT_EQ(dialog->list()->count(), 0);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Remove Location"_s);
}

TEST(SavedBoxesWorkspace, AFailedBoxChangeShowsOnlyItsOwnReason)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    SavedBoxesView view(f.model());
    FakeConfirmer confirmer;
    confirmer.answer = true;
    view.setConfirmer(&confirmer);

    // Another part of the app posts an alert while the removal runs, and the
    // removal is cancelled: it has no reason of its own, and the alert stays.
    const AlertMessage unrelated = AlertMessage::make(u"Backup failed"_s, u"The disk is full."_s);
    // Acts when a record change begins, and only while no alert is set. Since it sets one itself,
    // it acts just once during the removal.
    QMetaObject::Connection posting
        = QObject::connect(&f.model(), &AppModel::changed, &view, [&f, unrelated](AppModel::Member member) {
              if (member != AppModel::Member::isPreparingRecordChange || !f.model().isPreparingRecordChange()
                  || f.model().alert())
                  return;
              f.model().setAlert(unrelated);
              // Queued, so the cancel runs after the call that started the removal has returned,
              // not in the middle of it.
              QMetaObject::invokeMethod(
                  &f.model(), [&f] { f.model().cancelRecordChange(); }, Qt::QueuedConnection);
          });
    view.confirmRemoval();
    settle(f);
    // Disconnected before the alert is cleared below, or the handler would act again and cancel
    // the other change too.
    QObject::disconnect(posting);
    EXPECT_TRUE(storedBox(f.model(), f.boxA.id));
    EXPECT_EQ(view.error(), u"Change cancelled."_s) << "the removal's own reason";
    // The page neither takes over the unrelated alert as its own error nor clears it.
    EXPECT_EQ(f.model().alert(), unrelated);
    view.dismissError();

    // Refused at once because another change runs: the refusal's own text.
    f.model().setAlert(std::nullopt);
    LibraryDocument other = f.model().libraryDocument();
    // The document is unchanged; it only serves to keep the model busy, so that the removal is
    // turned away.
    f.model().prepareRecordChange(other, u"Other Change"_s, false, [](bool) {});
    view.confirmRemoval();
    // Read before settle(), because this refusal comes at once and not at the end of a save.
    EXPECT_EQ(view.error(), u"Wait for the current save to finish, then try again."_s);
    settle(f);
    EXPECT_TRUE(storedBox(f.model(), f.boxA.id));
}

} // namespace
