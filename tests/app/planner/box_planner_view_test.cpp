/*
 * Tests the planner's window as a user meets it: its fields, buttons, messages and lists.
 * ViewFixture opens the view over the test library and waits for the first plan. The tests then
 * press buttons or call the view, answer the message it opens by its object name and button label,
 * and compare the view with the model. Saving runs on after the button press, so those tests wait
 * for a window or an error before they check. The last tests open the planner from the real main
 * window and count the paints of its lists.
 */
#include "planner_fixture.h"

#include "app/browser/browse_state.h"
#include "app/planner/box_planner_view.h"
#include "app/planner/packing_models.h"
#include "app/shell/main_window.h"
#include "app/shell/sleevebox_app.h"
#include "app/widgets/item_view_activation.h"
#include "app/widgets/menu_field.h"
#include "core/library/box_plan_library.h"
#include "support/event_count.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QScreen>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// Finds a child by object name and reports a missing one as a failure. It uses EXPECT because
// ASSERT cannot be used in a function that returns a value, so the test goes on and the caller may
// get null.
template <typename T = QWidget> T *child(QObject *root, const QString &name)
{
    T *found = root->findChild<T *>(name);
    EXPECT_TRUE(found) << name.toStdString();
    return found;
}

QString textOf(QObject *root, const QString &name)
{
    auto *label = child<QLabel>(root, name);
    // A missing label has already failed the test in child(), so the empty text only avoids
    // reading through null.
    return label ? label->text() : QString();
}

// Presses the button of that label on the view's open message.
void answer(BoxPlannerView &view, const QString &expectedName, const QString &label)
{
    QMessageBox *box = view.openMessage();
    ASSERT_TRUE(box) << expectedName.toStdString();
    ASSERT_EQ(box->objectName(), expectedName);
    // Buttons are matched by the label the user sees. If none matches, the loop runs out and the
    // test fails instead of leaving the message open unnoticed.
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == label) {
            button->click();
            // Lets whatever the click queued run before the caller checks the result.
            QCoreApplication::processEvents();
            return;
        }
    }
    FAIL() << "no button " << label.toStdString();
}

// A planner shown from another workspace than the collection, so its first
// plan packs the whole collection.
struct ViewFixture : PlannerFixture {
    // Declared in the derived struct, so it is destroyed before the base fixture and the model
    // that the view refers to.
    std::unique_ptr<BoxPlannerView> view;

    ViewFixture()
    {
        // Workspace and sort are set before the view is built, because its first plan takes its
        // scope and order from them.
        model().browse().setWorkspace(CollectionWorkspace::boxes);
        model().browse().setCollectionSort(CollectionSort::title);
        view = std::make_unique<BoxPlannerView>(model());
        view->show();
        QCoreApplication::processEvents();
        // The first plan is made on a worker.
        spinUntil([&] { return !view->isPlanning(); });
    }
};

// Checks the defaults a planner opens with and the figures shown for its first plan.
TEST(BoxPlannerView, OpensWithAPlanOfTheWholeCollectionInTheListOrder)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.view->plan());
    EXPECT_EQ(f.view->scope(), CollectionReportScope::all);
    EXPECT_EQ(f.view->options().capacity, 30);
    EXPECT_EQ(f.view->options().prefix, u"Box"_s);
    EXPECT_TRUE(f.view->options().separateFormats);
    EXPECT_EQ(f.view->options().sort, CollectionSort::title);
    // Vinyl and CD in boxes of their own.
    EXPECT_EQ(f.view->plan()->boxes().size(), 2);
    EXPECT_EQ(f.view->selectedBox(), f.view->plan()->boxes().first().id);
    EXPECT_EQ(textOf(f.view.get(), u"planner-eligible"_s), u"4 eligible to pack \u00B7 Entire collection"_s);
    EXPECT_EQ(textOf(f.view.get(), u"planner-copies"_s), u"4 copies"_s);
    // Two boxes of 30 give 60 places, and the 4 copies leave 56 free.
    EXPECT_EQ(textOf(f.view.get(), u"planner-free-slots"_s), u"56 free slots"_s);
    EXPECT_EQ(f.view->statusText(), u"Locations unchanged"_s);
    auto *scope = child<FullWidthMenu>(f.view.get(), u"planner-scope"_s);
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->value(), u"Entire collection"_s);
}

// A refused set of options must cost the user nothing: the old plan and its marks stay, and the
// message names the allowed ranges.
TEST(BoxPlannerView, OutOfRangeOptionsShowTheAlertAndKeepTheOldPlan)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    const BoxPlan before = *f.view->plan();
    // One mark is set so that the loop can see whether a refusal loses it.
    f.view->togglePacked(before.boxes().first().records.first().id());
    struct Case {
        const char *field;
        int value;
    };
    // Each value lies just outside its range: 0 and 501 for a capacity of 1 to 500, and 0 for a
    // first box number that starts at 1.
    for (const Case &c : { Case { "planner-capacity", 0 }, Case { "planner-capacity", 501 },
             Case { "planner-first-box", 0 } }) {
        auto *field = child<QSpinBox>(f.view.get(), QString::fromLatin1(c.field));
        ASSERT_TRUE(field);
        const int kept = field->value();
        field->setValue(c.value); // as typed: the field takes it, the plan refuses it
        f.view->createPlan();
        EXPECT_EQ(f.view->errorMessage(),
            u"Use 1-500 copies per box, a name of 1-60 characters and box numbers from 1 to 99999."_s)
            << c.field;
        ASSERT_TRUE(f.view->openMessage());
        EXPECT_EQ(f.view->openMessage()->windowTitle(), u"Box Planner"_s);
        answer(*f.view, u"planner-alert"_s, u"OK"_s);
        // Answering the message also clears the stored error, so the next round cannot pass on an
        // old one.
        EXPECT_FALSE(f.view->errorMessage());
        EXPECT_EQ(*f.view->plan(), before) << c.field;
        EXPECT_EQ(f.view->packed().size(), 1) << c.field;
        // Puts the valid value back, so that the next case has only one bad field.
        field->setValue(kept);
    }
    // The arrows alone stay within their bounds.
    auto *capacity = child<QSpinBox>(f.view.get(), u"planner-capacity"_s);
    capacity->setValue(500);
    // The field takes a typed 501, as the loop above relies on, but a step up from 500 must stay
    // at 500.
    capacity->stepUp();
    EXPECT_EQ(capacity->value(), 500);
}

// Two things can make a plan out of date, changed settings and a changed collection, and the
// status line has room for one. The test sets both and checks which is shown.
TEST(BoxPlannerView, SettingsChangedWinsOverCollectionChanged)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    auto *saveBoxes = child<QPushButton>(f.view.get(), u"planner-save-boxes"_s);
    auto *saveLocations = child<QPushButton>(f.view.get(), u"planner-save-locations"_s);
    EXPECT_TRUE(saveBoxes->isEnabled());
    EXPECT_TRUE(saveLocations->isEnabled());

    ASSERT_TRUE(f.change([](LibraryDocument &d) {
        QList<RecordItem> records = d.records();
        records[0].setNotes(u"changed"_s);
        d.setRecords(records);
    }));
    EXPECT_EQ(textOf(f.view.get(), u"planner-status"_s), u"Collection changed. Create a new plan."_s);
    // An edited copy makes the plan stale, and a stale plan may not be saved in either way.
    EXPECT_FALSE(saveBoxes->isEnabled());
    EXPECT_FALSE(saveLocations->isEnabled());

    // A changed option takes precedence, and setting it back undoes that.
    auto *capacity = child<QSpinBox>(f.view.get(), u"planner-capacity"_s);
    capacity->setValue(31);
    EXPECT_EQ(textOf(f.view.get(), u"planner-status"_s), u"Settings changed. Create a new plan."_s);
    // Going from 31 back to 30 matches the plan's own capacity again, so the older reason shows
    // once more. The settings are compared with the plan, not just noted as touched.
    capacity->setValue(30);
    EXPECT_EQ(textOf(f.view.get(), u"planner-status"_s), u"Collection changed. Create a new plan."_s);
    // Nothing is selected in the collection, so the count for the new scope drops to 0 before any
    // new plan is made.
    f.view->setScope(CollectionReportScope::selected);
    EXPECT_TRUE(f.view->settingsChanged());
    EXPECT_EQ(textOf(f.view.get(), u"planner-eligible"_s), u"0 eligible to pack \u00B7 Selected copies"_s);
}

TEST(BoxPlannerView, MarksBoxesAndCopiesAndMovesBetweenBoxes)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    auto *grid = child<QListView>(f.view.get(), u"packing-covers"_s);
    ASSERT_TRUE(grid);
    // Watches the grid's model for the rest of the test and logs a warning if a change breaks the
    // rules of Qt item models.
    QAbstractItemModelTester tester(grid->model(), QAbstractItemModelTester::FailureReportingMode::Warning);
    auto *previous = child<QWidget>(f.view.get(), u"planner-previous-box"_s);
    auto *next = child<QWidget>(f.view.get(), u"planner-next-box"_s);
    EXPECT_FALSE(previous->isEnabled());
    EXPECT_TRUE(next->isEnabled());

    // The first box is sorted by title: a section tile opens it.
    const PackingBox first = *f.view->box();
    EXPECT_FALSE(grid->model()->index(0, 0).data(PackingGridModel::sectionRole).toString().isEmpty());
    // Row 0 is the section tile, so the first copy is in row 1. The index is used again after the
    // mark is set, and a plain QModelIndex holds only while the rows stay as they are, so marking
    // must not rebuild them.
    const QModelIndex tile = grid->model()->index(1, 0);
    EXPECT_EQ(tile.data(PackingGridModel::recordIDRole).toUuid(), first.records.first().id());
    EXPECT_EQ(tile.data(Qt::AccessibleDescriptionRole).toString(), u"Not packed"_s);
    f.view->togglePacked(first.records.first().id());
    EXPECT_EQ(tile.data(Qt::AccessibleDescriptionRole).toString(), u"Packed"_s);

    // A partly packed box becomes fully packed, then fully unmarked.
    auto *markBox = child<QPushButton>(f.view.get(), u"planner-mark-box"_s);
    EXPECT_EQ(markBox->text(), u"Mark Box Packed"_s);
    // One copy of this box is marked already. The click must add the missing ones and not flip
    // each mark, which would unmark the first.
    markBox->click();
    EXPECT_EQ(f.view->packed().size(), first.records.size());
    EXPECT_EQ(markBox->text(), u"Unmark Box"_s);
    // The box holds three of the plan's four copies, and the label counts over the whole plan, so
    // it stays below 4 although this box is full.
    EXPECT_EQ(textOf(f.view.get(), u"planner-packed"_s), u"3 / 4 packed"_s);
    markBox->click();
    EXPECT_TRUE(f.view->packed().isEmpty());

    // The plan has two boxes, so one step forward reaches the last. The buttons at either end
    // switch off to match.
    f.view->moveBox(1);
    EXPECT_EQ(f.view->selectedBox(), f.view->plan()->boxes().last().id);
    EXPECT_TRUE(previous->isEnabled());
    EXPECT_FALSE(next->isEnabled());
    f.view->moveBox(1); // past the end: unchanged
    EXPECT_EQ(f.view->selectedBox(), f.view->plan()->boxes().last().id);
}

// Follows a save from the button through the confirmation to the saved boxes, then tries the same
// names a second time.
TEST(BoxPlannerView, SaveBoxesClearsTheMarksAndOpensTheSavedBoxes)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    const PackingBox first = *f.view->box();
    f.view->togglePacked(first.records.first().id());
    child<QPushButton>(f.view.get(), u"planner-save-boxes"_s)->click();
    ASSERT_TRUE(f.view->openMessage());
    EXPECT_EQ(f.view->openMessage()->informativeText(),
        u"Save the order, capacity and packing checkmarks, and assign box names as locations for 4 copies. Existing "
        "box plans will not be replaced. You can undo this change."_s);
    answer(*f.view, u"planner-confirm-save-boxes"_s, u"Save Boxes"_s);
    // The save goes on after the message is answered. The window with the saved boxes opens when
    // it has succeeded.
    spinUntil([&] { return f.view->savedBoxesWindow() != nullptr; });
    f.h.waitForChange();
    ASSERT_TRUE(f.view->savedBoxesWindow());
    EXPECT_EQ(f.view->savedBoxesWindow()->windowTitle(), u"Saved Boxes"_s);
    EXPECT_TRUE(f.view->packed().isEmpty());
    ASSERT_EQ(f.model().savedBoxes().size(), 2);
    // The mark has left the view but is not lost: it is now stored with the saved box.
    EXPECT_EQ(f.model().savedBoxes().first().packedIDs, QSet<QUuid>({ first.records.first().id() }));
    EXPECT_EQ(f.view->statusText(), u"Locations match plan"_s);
    // The save also assigned the locations, so there is nothing left for this button to do.
    EXPECT_FALSE(child<QPushButton>(f.view.get(), u"planner-save-locations"_s)->isEnabled());

    // The same names again: the planner's own alert carries the refusal.
    f.view->savedBoxesWindow()->close();
    // Saving changed the planned copies and made their plan stale. A new plan is needed before the
    // boxes can be saved again.
    f.view->createPlan();
    child<QPushButton>(f.view.get(), u"planner-save-boxes"_s)->click();
    answer(*f.view, u"planner-confirm-save-boxes"_s, u"Save Boxes"_s);
    spinUntil([&] { return f.view->errorMessage().has_value(); });
    EXPECT_EQ(f.view->errorMessage(),
        u"Choose a different name or first box number. Existing boxes have not been replaced."_s);
    // Still the two boxes of the first save: the refused one neither added nor replaced any.
    EXPECT_EQ(f.model().savedBoxes().size(), 2);
}

TEST(BoxPlannerView, RefusesBoxesThatCopiesOutsideThePlanAlreadyFill)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    // Copy 5 is lent, so not planned, but its Location names the first new box.
    const QString name = f.view->plan()->boxes().first().name;
    ASSERT_TRUE(f.change([&](LibraryDocument &d) {
        QList<RecordItem> records = d.records();
        records[4].setLocation(name);
        d.setRecords(records);
    }));
    f.view->createPlan();
    child<QPushButton>(f.view.get(), u"planner-save-boxes"_s)->click();
    answer(*f.view, u"planner-confirm-save-boxes"_s, u"Save Boxes"_s);
    spinUntil([&] { return f.view->errorMessage().has_value(); });
    // Compared with the shared alert text for this refusal, so the planner must show the same
    // message as that table.
    EXPECT_EQ(f.view->errorMessage(), alertText(BoxPlanSaveRefusal::namesAlreadyUsed).message);
    EXPECT_TRUE(f.model().savedBoxes().isEmpty());
}

// A box name already saved is said once, in the planner's own alert: the
// main window shows no second one.
TEST(BoxPlannerView, ABoxNameClashShowsOneAlert)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    const QString name = f.view->plan()->boxes().first().name;
    ASSERT_TRUE(f.change([&](LibraryDocument &d) {
        // The clash is set up in the library: a saved box already has the name that the plan gives
        // its first box.
        d.setSavedBoxes({ SavedBox { samples::uuid(90), name, 10, {}, {}, CollectionSort::title, true } });
    }));
    f.view->createPlan();
    child<QPushButton>(f.view.get(), u"planner-save-boxes"_s)->click();
    answer(*f.view, u"planner-confirm-save-boxes"_s, u"Save Boxes"_s);
    spinUntil([&] { return f.view->errorMessage().has_value(); });
    EXPECT_EQ(f.view->errorMessage(),
        u"Choose a different name or first box number. Existing boxes have not been replaced."_s);
    ASSERT_TRUE(f.view->openMessage());
    EXPECT_FALSE(f.model().alert().has_value()) << "the main window shows no second alert";
    EXPECT_EQ(f.model().savedBoxes().size(), 1);
}

TEST(BoxPlannerView, ClosingWithMarksAsksFirst)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    f.view->togglePacked(f.view->box()->records.first().id());
    // With a mark set, reject() asks first and leaves the window open. The answer to the message
    // decides whether it closes.
    f.view->reject();
    ASSERT_TRUE(f.view->isVisible());
    EXPECT_EQ(f.view->openMessage()->text(), u"Close this packing checklist?"_s);

    // "Export List and Close" with a cancelled panel leaves it open with its marks.
    f.answer.reset();
    answer(*f.view, u"planner-confirm-close"_s, u"Export List and Close"_s);
    EXPECT_TRUE(f.view->isVisible());
    EXPECT_EQ(f.view->packed().size(), 1);

    // Exported, then closed.
    const QString path = f.files.filePath(u"list.md"_s);
    f.answer = path;
    // The marks are still there after the cancelled export, so closing asks again.
    f.view->reject();
    answer(*f.view, u"planner-confirm-close"_s, u"Export List and Close"_s);
    EXPECT_FALSE(f.view->isVisible());
    // The one marked copy appears as a ticked item in the Markdown list.
    EXPECT_TRUE(readFile(path).contains("- [x] "));
}

TEST(BoxPlannerView, CreatePlanWithMarksAsksBeforeReplacing)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    f.view->togglePacked(f.view->box()->records.first().id());
    // The shortcut takes the same path as the button, so it too must ask before marks are lost.
    QTest::keyClick(f.view.get(), Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(f.view->openMessage());
    EXPECT_EQ(f.view->openMessage()->text(), u"Replace the packing plan?"_s);
    answer(*f.view, u"planner-confirm-reset"_s, u"Create New Plan"_s);
    // The marks belonged to the old plan, so the new one starts without them.
    EXPECT_TRUE(f.view->packed().isEmpty());
}

// In the real window: the sidebar's button presents the planner.
TEST(BoxPlannerView, TheSidebarButtonOpensThePlanner)
{
    PlannerFixture f;
    ASSERT_TRUE(f.ok);
    SleeveboxApp app(f.model());
    // The exit action is replaced by one that does nothing, so the app cannot end the test run
    // through it.
    app.setExit([] {});
    MainWindow *window = app.openMainWindow();
    window->show();
    auto *button = child<QPushButton>(window, u"box-planner-button"_s);
    ASSERT_TRUE(button);
    button->click();
    QCoreApplication::processEvents();
    BoxPlannerView *sheet = window->boxPlannerSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // Opened from the collection browser: its matching copies, planned on a worker.
    EXPECT_EQ(sheet->scope(), CollectionReportScope::filtered);
    spinUntil([&] { return !sheet->isPlanning(); });
    ASSERT_TRUE(sheet->plan());
    button->click(); // a second press raises the same sheet
    EXPECT_EQ(window->boxPlannerSheet(), sheet);
    sheet->reject();
    spinUntil([&] {
        // Deferred deletes are not handled by a plain processEvents() call outside a running event
        // loop, so they are sent here by hand. The window's pointer to the sheet is expected to
        // turn null once the sheet is deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !window->boxPlannerSheet();
    });
    EXPECT_FALSE(window->boxPlannerSheet());
}

} // namespace

namespace {

// Lets every paint the window asked for happen.
void paintAll()
{
    // Handling one event can post others, such as a layout that asks for a paint, so several
    // passes are made.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::processEvents();
}

} // namespace

// A new plan and each box chosen paint the box list and the contents grid
// once (their items laid out before the paint, not in it, which asked for a
// second one), and the sheet shows them as drawn afresh.
TEST(BoxPlannerView, APlanAndABoxPaintTheirListsOnceAsDrawnAfresh)
{
    // As in the app: the sheet taking the activation repaints no list.
    ItemViewActivation activation;
    // Installed before the view is built, so that the filter is in place when the sheet is first
    // shown and activated.
    qApp->installEventFilter(&activation);
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    BoxPlannerView &view = *f.view;
    auto *boxes = child<QListView>(&view, u"packing-boxes"_s);
    auto *grid = child<QListView>(&view, u"packing-covers"_s);
    ASSERT_TRUE(boxes && grid);
    // Lets the paints from opening the window finish, or they would be counted with those of the
    // new plan.
    paintAll();
    // Compares what the window shows now with a new rendering of the same list. A difference means
    // that the list changed without the needed repaint.
    const auto expectShownAsFresh = [&](QListView *list) {
        const QRect place(list->viewport()->mapTo(&view, QPoint()), list->viewport()->size());
        const QImage shown = view.screen()->grabWindow(view.winId()).toImage().copy(place);
        // Both images are brought to one format without alpha, so that only the visible colours
        // are compared.
        EXPECT_EQ(shown.convertToFormat(QImage::Format_RGB32),
            list->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32))
            << list->objectName().toStdString();
    };
    {
        EventCount boxPaints(boxes->viewport(), QEvent::Paint);
        EventCount gridPaints(grid->viewport(), QEvent::Paint);
        view.createPlan();
        paintAll();
        // The counts are read before the comparison below, because grab() makes the viewport paint
        // once more.
        EXPECT_EQ(boxPaints.count(), 1);
        EXPECT_EQ(gridPaints.count(), 1);
    }
    expectShownAsFresh(boxes);
    expectShownAsFresh(grid);
    {
        EventCount gridPaints(grid->viewport(), QEvent::Paint);
        view.moveBox(1);
        paintAll();
        EXPECT_EQ(gridPaints.count(), 1);
    }
    expectShownAsFresh(grid);
    // Takes the filter off the application again, so that later tests run without it.
    qApp->removeEventFilter(&activation);
}
