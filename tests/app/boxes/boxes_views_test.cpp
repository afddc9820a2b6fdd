/*
 * Drives the widgets for saved boxes, box addresses and box checks as a user or a scanner would,
 * and compares what they show with what the model stores. Each test has its own BoxesFixture,
 * directly or through InventoryPage. Widgets are found by object name, operated, and read again
 * once the running change and the pending events are through. The early tests take a list model or
 * an editor alone, the later ones a whole page, and two open the real main window to look at its
 * layout and at the way scans and links are routed.
 */
#include "boxes_fixture.h"

#include "app/boxes/box_address_editor.h"
#include "app/boxes/box_inventory_view.h"
#include "app/boxes/saved_box_list_model.h"
#include "app/boxes/saved_boxes_view.h"
#include "app/inspector/record_inspector.h"
#include "app/browser/browse_state.h"
#include "app/model/scanner_input.h"
#include "app/shell/main_window.h"
#include "app/shell/sleevebox_app.h"
#include "app/shell/workspace_deck.h"
#include "app/widgets/empty_state_panel.h"
#include "core/values/text.h"
#include "core/library/storage_layout_error.h"
#include "platform/fake_instance_handover.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// Uses EXPECT because ASSERT cannot stand in a function that returns a value. The failure names
// the missing widget, but null still comes back, so a caller that must not go on with it checks,
// as click() does.
template <typename T = QWidget> T *child(QObject *root, const QString &name)
{
    T *found = root->findChild<T *>(name);
    EXPECT_TRUE(found) << name.toStdString();
    return found;
}

// An ASSERT here ends only this function, not the calling test. The enabled check matters because
// QPushButton::click() does nothing on a disabled button, and the test would then fail later with
// a less telling message.
void click(QWidget *root, const QString &name)
{
    auto *button = child<QPushButton>(root, name);
    ASSERT_TRUE(button);
    ASSERT_TRUE(button->isEnabled()) << name.toStdString();
    button->click();
}

// Keys as a hand-held scanner types them: into the focus widget, or the
// active window when nothing has the focus.
void typeBurst(const QString &keys, quint64 start)
{
    quint64 t = start;
    for (QChar c : keys) {
        // Return has a key code of its own. For digits the character code is also Qt's key code:
        // '4' is 0x34, the value of Qt::Key_4.
        const int key = c == u'\r' ? int(Qt::Key_Return) : int(c.unicode());
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        // sendEvent() delivers at once, so the typing speed exists only in these timestamps.
        // Thirteen digits and a Return that start at 1000 end at 1195, 15 ms apart.
        event.setTimestamp(t);
        // Chosen anew for every key, because handling one key may move the focus.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        QApplication::sendEvent(target, &event);
        t += 15;
    }
}

// The address role joins the levels without the box's own name and is empty for a box with no
// address. Three records name "Box A" as their location, but the digital copy 4 is not counted,
// hence "2 / 10 copies".
TEST(BoxesViews, ListRowsShowNameAddressAndCount)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    SavedBoxListModel list(f.model());
    // Stays attached for the whole test and aborts it if the list breaks the rules of an item
    // model.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.index(0).data(SavedBoxListModel::addressRole).toString(), u"Attic \u2192 Rack 2"_s);
    EXPECT_EQ(list.index(0).data(SavedBoxListModel::countRole).toString(), u"2 / 10 copies"_s);
    EXPECT_EQ(list.index(1).data(SavedBoxListModel::addressRole).toString(), QString());
    EXPECT_EQ(list.index(1).data(SavedBoxListModel::countRole).toString(), u"1 / 10 copies"_s);
}

// A count that changes updates its row in place (the list keeps its layout);
// a renamed box resets the rows.
TEST(BoxesViews, ListRowsFollowCountsInPlace)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    SavedBoxListModel list(f.model());
    QSignalSpy resets(&list, &QAbstractItemModel::modelReset);
    QSignalSpy changes(&list, &QAbstractItemModel::dataChanged);
    // Copy 5 was in no box, so Box A goes from two copies to three and no other row differs: one
    // dataChanged signal, no reset.
    ASSERT_TRUE(f.moveCopy(5, u"Box A"_s));
    list.reload();
    EXPECT_EQ(list.index(0).data(SavedBoxListModel::countRole).toString(), u"3 / 10 copies"_s);
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(changes.size(), 1);
    SavedBox renamed = f.shelf;
    renamed.name = u"Crate"_s;
    // The arguments are the box to store, the box as last read, and whether to remove it. The
    // second must match the stored box, or the change is refused.
    ASSERT_TRUE(f.run([&](auto done) { f.storage().updateSavedBox(renamed, f.shelf, false, done); }));
    list.reload();
    EXPECT_EQ(list.index(1).data(SavedBoxListModel::nameRole).toString(), u"Crate"_s);
    EXPECT_EQ(resets.size(), 1);
}

// Walks the editor through its limits: at most eight levels, none of them blank, none over 80
// characters. Save is enabled only while every level is acceptable, and having no level counts as
// acceptable.
TEST(BoxesViews, AddressEditorLevels)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    BoxAddressEditor editor(f.model(), f.shelf, std::nullopt);
    editor.show();
    auto *save = child<QPushButton>(&editor, u"save-storage-address"_s);
    auto *add = child<QPushButton>(&editor, u"storage-address-add"_s);
    EXPECT_TRUE(save->isEnabled()); // no levels: valid, clears the address
    // Seven levels leave room for one more; the eighth, added below, disables the add button.
    for (int i = 0; i < 7; ++i)
        add->click();
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(save->isEnabled()); // empty levels
    add->click();
    EXPECT_FALSE(add->isEnabled());
    EXPECT_EQ(child<QLineEdit>(&editor, u"storage-address-0"_s)->placeholderText(), u"Room"_s);
    EXPECT_EQ(child<QLineEdit>(&editor, u"storage-address-1"_s)->placeholderText(), u"Rack or shelf"_s);
    // Index 7 is the last of the eight levels. Taking it away makes room for another, so adding is
    // possible again.
    editor.removeLevel(7);
    QCoreApplication::processEvents();
    EXPECT_TRUE(add->isEnabled());
    // Removing index 0 moves the rest down by one, so the loop can keep using the same index until
    // a single level is left.
    while (editor.levels().size() > 1)
        editor.removeLevel(0);
    QCoreApplication::processEvents();

    // Looked up after the removals, since the field that bears index 0 now need not be the one
    // read above.
    auto *level = child<QLineEdit>(&editor, u"storage-address-0"_s);
    QTest::keyClicks(level, u"   "_s);
    EXPECT_FALSE(save->isEnabled());
    level->clear();
    // Blanks are trimmed at the ends only: "  Rack  2 " is proposed as "Rack  2", with both inner
    // blanks kept.
    QTest::keyClicks(level, u"  Rack  2 "_s);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(editor.proposed().parents(), QStringList { u"Rack  2"_s });
    level->clear();
    // One character over the limit. The 80 characters set next are the longest text that can be
    // saved.
    QTest::keyClicks(level, QString(81, u'x'));
    EXPECT_FALSE(save->isEnabled());
    level->setText(QString(80, u'x'));
    // QLineEdit emits textEdited for typing but not for setText(), so the signal is sent by hand
    // to stand for a user's edit.
    Q_EMIT level->textEdited(level->text());
    EXPECT_TRUE(save->isEnabled());
}

// A refused level says why beside it.
TEST(BoxesViews, ARefusedAddressLevelSaysWhyBesideIt)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    BoxAddressEditor editor(f.model(), f.shelf, std::nullopt);
    editor.show();
    child<QPushButton>(&editor, u"storage-address-add"_s)->click();
    QCoreApplication::processEvents();
    auto *save = child<QPushButton>(&editor, u"save-storage-address"_s);
    auto *level = child<QLineEdit>(&editor, u"storage-address-0"_s);
    // The text counts only while the line can be seen, so a hidden label that still holds an old
    // reason reads as no reason.
    const auto reason = [&] {
        auto *line = child<QLabel>(&editor, u"storage-address-problem-0"_s);
        return line && line->isVisibleTo(&editor) ? line->text() : QString();
    };
    // The same field goes through all the cases in turn. The good text comes last to show that an
    // earlier reason disappears again and saving becomes possible.
    const struct {
        QString text;
        QString reason;
    } cases[] = {
        { u"Room\x07 1"_s, u"Remove the control character from this level."_s },
        { u"  "_s, u"Enter a name for this level or remove it."_s },
        { QString(81, u'x'), u"Use at most 80 characters."_s },
        { u"Attic"_s, QString() },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        level->setText(c.text);
        Q_EMIT level->textEdited(level->text());
        EXPECT_EQ(reason(), c.reason);
        EXPECT_EQ(save->isEnabled(), c.reason.isEmpty());
    }
}

// An edit conflict: the editor opens on Attic / Rack 2, another change stores Garage, and saving
// must then neither overwrite Garage nor lose the typed "Rack 9".
TEST(BoxesViews, AddressChangedMeanwhileShowsTheErrorAndKeepsTheLevels)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    SavedBoxesView view(f.model());
    view.resize(1200, 800);
    view.show();
    view.selectBox(f.boxA.id);
    view.editAddress();
    BoxAddressEditor *editor = view.addressEditor();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->levels(), (QStringList { u"Attic"_s, u"Rack 2"_s }));
    auto *level = child<QLineEdit>(editor, u"storage-address-1"_s);
    level->setText(u"Rack 9"_s);
    Q_EMIT level->textEdited(level->text());

    // Another window changes the address meanwhile.
    ASSERT_TRUE(f.run([&](auto done) {
        f.storage().setBoxAddress(BoxAddress(f.boxA.id, { u"Garage"_s }), f.boxA,
            BoxAddress(f.boxA.id, { u"Attic"_s, u"Rack 2"_s }), done);
    }));
    // The editor still expects the address it was opened with, while the stored one is Garage by
    // now. That mismatch is what makes the save fail.
    click(editor, u"save-storage-address"_s);
    spinUntil([&] { return !f.model().isPreparingRecordChange(); });
    ASSERT_EQ(view.addressEditor(), editor); // still open
    auto *error = child<QLabel>(editor, u"storage-address-error"_s);
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), errorMessage(StorageLayoutError::changed));
    EXPECT_EQ(editor->levels(), (QStringList { u"Attic"_s, u"Rack 9"_s }));
    // Read from the model, not the editor: Garage is still stored. The full address adds the box
    // name and the copy's place, which is 1 because Title 1 sorts before Title 2.
    EXPECT_EQ(f.storage().physicalAddress(f.record(1)), u"Garage \u2192 Box A \u2192 Position 1"_s);

    // Reopened, it starts from the stored address and saves.
    editor->close();
    // Lets the events of the close run before an editor is asked for again.
    QCoreApplication::processEvents();
    view.editAddress();
    ASSERT_TRUE(view.addressEditor());
    EXPECT_EQ(view.addressEditor()->levels(), QStringList { u"Garage"_s });
    click(view.addressEditor(), u"save-storage-address"_s);
    spinUntil([&] { return !f.model().isPreparingRecordChange(); });
    QCoreApplication::processEvents();
    // A save that succeeds closes the editor, in contrast to the refused one above.
    EXPECT_FALSE(view.addressEditor());
}

// The check page for Box A in a window of its own, with a confirmer that answers in place of a
// dialog. The view is declared last and so destroyed first, before the model and the confirmer it
// works with.
struct InventoryPage {
    BoxesFixture f;
    FakeConfirmer confirmer;
    std::unique_ptr<BoxInventoryView> view;

    InventoryPage()
    {
        view = std::make_unique<BoxInventoryView>(f.model(), f.boxA);
        view->setConfirmer(&confirmer);
        view->resize(900, 700);
        view->show();
        // A field has the keyboard focus only in an active window, and the tests ask for
        // hasFocus().
        view->activateWindow();
    }
    QLineEdit *field() { return child<QLineEdit>(view.get(), u"inventory-barcode"_s); }
    // Waits for the model first and for the event queue second, so that widgets which react
    // through queued events have caught up too.
    void settle()
    {
        spinUntil([&] { return !f.model().isPreparingRecordChange(); });
        QCoreApplication::processEvents();
    }
    // Enters a code through the field itself and submits it with Return. The result can be read on
    // return, because settle() has waited for any save the code started.
    void scan(const QString &text)
    {
        field()->setText(text);
        QTest::keyClick(field(), Qt::Key_Return);
        settle();
    }
};

// One whole check of Box A, from the empty page to the report: a known copy, the same copy again,
// a code without a match, a text that is no barcode, and the finish.
TEST(BoxesViews, InventoryStartScanAndFinish)
{
    InventoryPage p;
    ASSERT_TRUE(p.f.ok);
    EXPECT_EQ(child<EmptyStatePanel>(p.view.get(), u"inventory-empty"_s)->isVisible(), true);
    EXPECT_FALSE(child<QWidget>(p.view.get(), u"inventory-check-menu"_s)->isEnabled());
    click(p.view.get(), u"inventory-start"_s);
    p.settle();
    ASSERT_TRUE(p.view->shownCheck());
    EXPECT_EQ(p.view->shownCheck()->status, BoxInventoryCheck::Status::inProgress);
    // The field takes the focus by itself, so scanning can begin without a click.
    EXPECT_TRUE(p.field()->hasFocus());
    EXPECT_FALSE(child<QPushButton>(p.view.get(), u"inventory-start"_s)->isVisible());
    EXPECT_EQ(child<QLabel>(p.view.get(), u"inventory-address"_s)->text(), u"Attic \u2192 Rack 2 \u2192 Box A"_s);

    // One unchecked match (the 12-digit form of a 13-digit code): recorded at once.
    p.scan(u"012345678905"_s);
    // With a zero in front, 012345678905 becomes 0012345678905, the code of copy 1. The field is
    // emptied and keeps the focus, ready for the next code.
    EXPECT_EQ(p.view->shownCheck()->observations.size(), 1);
    EXPECT_TRUE(p.field()->text().isEmpty());
    EXPECT_TRUE(p.field()->hasFocus());
    EXPECT_FALSE(child<QWidget>(p.view.get(), u"inventory-candidate-list"_s)->isVisibleTo(p.view.get()));
    EXPECT_EQ(child<QLabel>(p.view.get(), u"inventory-count"_s)->text(), u"1 copy checked"_s);

    // The same copy again: the candidate panel marks it checked.
    p.scan(u"0012345678905"_s);
    // A second scan adds no second observation, so the count stays at one. The button's name ends
    // in the id of copy 1, which ties the text to that copy.
    EXPECT_EQ(p.view->shownCheck()->observations.size(), 1);
    EXPECT_EQ(child<QPushButton>(p.view.get(), u"inventory-confirm-"_s + Text::uuidString(samples::uuid(1)))->text(),
        u"Already Checked"_s);

    // No match (the digital copy with this code is never one): "Unregistered
    // Copy" records the digits without a copy.
    p.scan(u"9638 5074"_s);
    // 96385074 is the code of copy 4, whose location also reads "Box A"; its digital format alone
    // keeps it out of the matches.
    EXPECT_EQ(child<QLabel>(p.view.get(), u"inventory-candidates-heading"_s)->text(),
        u"No owned copy matches this barcode"_s);
    click(p.view.get(), u"inventory-unregistered"_s);
    p.settle();
    ASSERT_EQ(p.view->shownCheck()->unregistered().size(), 1);
    // The blank in "9638 5074" is gone: the digits are stored without it.
    EXPECT_EQ(p.view->shownCheck()->unregistered()[0].barcode, u"96385074"_s);

    // Not a barcode: the message, the text kept.
    p.scan(u"12-34"_s);
    // "12-34" holds only four digits, so it has none of the accepted lengths.
    EXPECT_EQ(child<QLabel>(p.view.get(), u"inventory-error"_s)->text(),
        u"Enter an 8, 12, 13 or 14 digit barcode, or identify an existing copy manually."_s);
    EXPECT_EQ(p.field()->text(), u"12-34"_s);

    click(p.view.get(), u"inventory-finish"_s);
    p.settle();
    // The count covers the whole test: starting and scanning asked nothing, and finishing asked
    // once.
    ASSERT_EQ(p.confirmer.asked.size(), 1);
    EXPECT_EQ(p.confirmer.asked[0].text, u"Finish this box check?"_s);
    EXPECT_EQ(p.confirmer.asked[0].confirmLabel, u"Save Report"_s);
    EXPECT_EQ(p.view->shownCheck()->status, BoxInventoryCheck::Status::completed);
    EXPECT_TRUE(child<QPushButton>(p.view.get(), u"inventory-start"_s)->isVisible());
    EXPECT_FALSE(p.field()->isVisibleTo(p.view.get()));
    // Box A holds copies 1 and 2, and only copy 1 was scanned, so one copy is missing. The
    // unregistered code does not make up for it.
    EXPECT_EQ(p.view->shownCheck()->missing().size(), 1);
}

// A check belongs to the contents it was started with. Once copy 3 moves into the box, the check
// can no longer take scans or be finished, but the user must still be able to end it by
// cancelling.
TEST(BoxesViews, ChangedContentsDisableScanningButNotCancelling)
{
    InventoryPage p;
    ASSERT_TRUE(p.f.ok);
    click(p.view.get(), u"inventory-start"_s);
    p.settle();
    ASSERT_TRUE(p.f.moveCopy(3, u"Box A"_s));
    QCoreApplication::processEvents();
    EXPECT_FALSE(p.view->isCurrent());
    EXPECT_TRUE(child<QLabel>(p.view.get(), u"inventory-contents-changed"_s)->isVisible());
    EXPECT_FALSE(p.field()->isEnabled());
    EXPECT_FALSE(child<QPushButton>(p.view.get(), u"inventory-finish"_s)->isEnabled());
    EXPECT_FALSE(p.view->takesScans());

    click(p.view.get(), u"inventory-cancel"_s);
    p.settle();
    ASSERT_EQ(p.confirmer.asked.size(), 1);
    EXPECT_EQ(p.confirmer.asked[0].text, u"Cancel this box check?"_s);
    EXPECT_TRUE(p.confirmer.asked[0].destructive);
    // A cancelled check stays on the page with its new status.
    EXPECT_EQ(p.view->shownCheck()->status, BoxInventoryCheck::Status::cancelled);
}

// Copy 4 has no address although its location names Box A, because it is digital; copy 5 is in no
// box. For both the row is hidden and its text empty as well. Copy 2 is second by title, hence
// "Position 2".
TEST(BoxesViews, InspectorShowsTheFullAddress)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    struct Case {
        int copy;
        QString shown; // empty: the row is hidden
    };
    for (const Case &c : { Case { 2, u"Attic \u2192 Rack 2 \u2192 Box A \u2192 Position 2"_s }, Case { 4, QString() },
             Case { 5, QString() } }) {
        RecordInspector inspector(f.model(), f.record(c.copy), {});
        inspector.show();
        auto *address = child<QLabel>(&inspector, u"record-storage-address"_s);
        EXPECT_EQ(address->isVisibleTo(&inspector), !c.shown.isEmpty()) << c.copy;
        EXPECT_EQ(address->text(), c.shown) << c.copy;
    }

    // A changed address shows at once.
    RecordInspector inspector(f.model(), f.record(1), {});
    ASSERT_TRUE(f.run([&](auto done) {
        f.storage().setBoxAddress(
            BoxAddress(f.boxA.id, {}), f.boxA, BoxAddress(f.boxA.id, { u"Attic"_s, u"Rack 2"_s }), done);
    }));
    // The inspector stays open over the change and is not built anew. With no levels left, the
    // address shrinks to the box and the position.
    EXPECT_EQ(child<QLabel>(&inspector, u"record-storage-address"_s)->text(), u"Box A \u2192 Position 1"_s);
}

// A box of an 80-character name without a space never widens the inspector:
// with any copy selected in a 1600 x 1000 window, every control of the
// inspector column lies inside the window, before and after the box goes.
TEST(BoxesViews, ALongBoxNameKeepsEveryInspectorControlInsideTheWindow)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    QString name;
    // The piece has 18 characters, so five of them make 90, which are then cut to 80: the longest
    // name allowed, with no blank to break a line at.
    while (name.size() < 80)
        name += u"CellarJazzSoulFunk"_s;
    name.truncate(80);
    ASSERT_TRUE(f.run([&](auto done) { f.storage().createSavedBox(name, 40, done); }));
    // Saved as a location too, so the long name is still known to the model once the box is gone.
    ASSERT_TRUE(f.run([&](auto done) { f.storage().addLocation(name, done); }));
    ASSERT_TRUE(f.moveCopy(3, name)); // its address names the box
    SleeveboxApp app(f.model());
    // An empty exit action keeps the app from ending the test process.
    app.setExit([] {});
    MainWindow *window = app.openMainWindow();
    window->resize(1600, 1000);
    window->show();
    const auto outside = [&] {
        // Selecting a copy can leave layout requests in the queue. They are delivered first, so
        // that the positions below are measured on the finished layout.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        QStringList found;
        auto *inspector = window->findChild<RecordInspector *>();
        // Without this an absent inspector would give an empty list and pass as a good result.
        if (!inspector)
            return QStringList { u"no inspector"_s };
        for (QWidget *widget : inspector->findChildren<QWidget *>()) {
            if (!widget->isVisible() || widget->width() == 0)
                continue;
            const QRect shown(widget->mapTo(window, QPoint()), widget->size());
            // QRect::right() is the last column inside the rectangle. In a window 1600 wide that
            // is at most 1599, so 1600 already lies outside.
            if (shown.right() >= window->width())
                found.append(widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                                            : widget->objectName());
        }
        return found;
    };
    // In turn a copy in no box, the copy in the box with the long name, and a copy in Box A.
    for (int copy : { 5, 3, 1 }) {
        f.model().browse().setSelectedRecordIDs({ f.record(copy).id() });
        f.model().browse().setSelectedRecordID(f.record(copy).id());
        EXPECT_EQ(outside(), QStringList()) << "copy " << copy;
    }
    // A larger minimum width would force the window itself wider, and the check of positions would
    // then pass for the wrong reason.
    EXPECT_LE(window->minimumSizeHint().width(), 1600);

    // The box removed, its name stays among the locations.
    const SavedBox *stored = nullptr;
    for (const SavedBox &box : f.model().savedBoxes()) {
        if (box.name == name)
            stored = &box;
    }
    ASSERT_TRUE(stored);
    // Copied because the pointer leads into the list that the removal is about to change. The copy
    // serves as both the box and its expected state.
    const SavedBox removed = *stored;
    ASSERT_TRUE(f.run([&](auto done) { f.storage().updateSavedBox(removed, removed, true, done); }));
    f.model().browse().setSelectedRecordIDs({ f.record(5).id() });
    f.model().browse().setSelectedRecordID(f.record(5).id());
    EXPECT_EQ(outside(), QStringList());
}

// In the real window: a burst while an open check is shown goes to the check,
// never to the collection's scan road; a link selects its box.
TEST(BoxesViews, MainWindowRoutesBurstsAndLinks)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    SleeveboxApp app(f.model());
    app.setExit([] {});
    MainWindow *window = app.openMainWindow();
    window->show();
    window->activateWindow();
    // typeBurst() sends its keys to the focus widget or the active window, so the window has to be
    // active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Counts changes to the text of the app's shared scanner input. It must still be zero at the
    // end, when both codes have gone to the check.
    int mainRoad = 0;
    QObject::connect(&app.scannerInput(), &ScannerInput::textChanged, [&] { ++mainRoad; });

    f.model().browse().setWorkspace(CollectionWorkspace::boxes);
    SavedBoxesView *boxes = window->boxesView();
    ASSERT_TRUE(boxes);
    boxes->selectBox(f.boxA.id);
    boxes->setShowsInventory(true);
    BoxInventoryView *inventory = boxes->inventoryView();
    ASSERT_TRUE(inventory);
    click(inventory, u"inventory-start"_s);
    spinUntil([&] { return !f.model().isPreparingRecordChange(); });
    QCoreApplication::processEvents();
    ASSERT_TRUE(inventory->takesScans());

    // Nothing editable has the focus, as right after "Confirm Copy" elsewhere.
    inventory->findChild<QLineEdit *>(u"inventory-barcode"_s)->clearFocus();
    // Moves the focus off the barcode field, so the codes can reach the check only by the window's
    // routing, not by plain typing.
    window->setFocus();
    typeBurst(u"4006381333931\r"_s, 1000);
    // The next code comes while the first is still being saved: it waits, it is not lost.
    ASSERT_TRUE(f.model().isPreparingRecordChange());
    // Set again in case the page took the focus back to its field after the first code.
    window->setFocus();
    // The first burst ends at 1195, so starting at 2000 leaves a gap of 805 ms and the two are not
    // read as one.
    typeBurst(u"0012345678905\r"_s, 2000);
    spinUntil([&] { return inventory->shownCheck() && inventory->shownCheck()->observations.size() == 2; });
    spinUntil([&] { return !f.model().isPreparingRecordChange(); });
    ASSERT_TRUE(inventory->shownCheck());
    // Both scans match a copy in Box A, and the five records below show that neither of them added
    // a new one.
    EXPECT_EQ(inventory->shownCheck()->found().size(), 2);
    EXPECT_EQ(mainRoad, 0);
    EXPECT_EQ(f.model().records().size(), 5);

    // A link handed over by a second process selects its box.
    FakeInstanceHandover::Bus bus;
    // The bus stands in for two processes: the first claim becomes the primary, and the text of
    // the second claim reaches it as linkReceived.
    FakeInstanceHandover running(bus);
    ASSERT_EQ(running.claim(QString()), InstanceHandover::Role::primary);
    QObject::connect(&running, &InstanceHandover::linkReceived, &f.model(),
        [&](const QString &text) { f.storage().receiveBoxLinkText(text); });
    // Leaves the boxes first, so the link has to bring the workspace back as well as select the
    // shelf in place of Box A.
    f.model().browse().setWorkspace(CollectionWorkspace::collection);
    FakeInstanceHandover second(bus);
    EXPECT_EQ(second.claim(f.shelf.mobileURL()), InstanceHandover::Role::handedOver);
    EXPECT_EQ(f.model().browse().workspace(), CollectionWorkspace::boxes);
    ASSERT_TRUE(boxes->box());
    EXPECT_EQ(boxes->box()->id, f.shelf.id);
    EXPECT_FALSE(f.storage().boxLinkNavigation().presentedLocation);
}

} // namespace
