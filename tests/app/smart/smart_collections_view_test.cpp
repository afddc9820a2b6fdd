/*
 * Tests the sidebar section of Smart Collections through real widgets: its rows, menus, name
 * editor, drops and exports, and how little is painted or laid out when something changes. Most
 * tests use ViewFixture, which puts the view alone in a shown window; the later ones run the
 * application's main window, where keyboard focus and the surrounding layout matter. Widgets are
 * found by object name. A change is followed by a wait for the model and a pass of the event loop,
 * so that the rows have caught up before they are read. Event counters are attached after that and
 * count just the step under test.
 */
#include "smart_fixture.h"

#include "app/browser/record_actions_menu.h"
#include "app/inspector/record_inspector.h"
#include "app/exports/export_actions.h"
#include "app/shell/shell_harness.h"
#include "app/smart/smart_collection_editor.h"
#include "app/smart/smart_collections_view.h"
#include "app/widgets/record_drag_drop.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "support/widget_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// Adds a shown window with the view to the library of SmartFixture. Members of a derived class are
// destroyed before its base, so the window and the view in it are gone before the model they show.
struct ViewFixture : SmartFixture {
    QWidget window;
    // Owned by the window, its Qt parent.
    SmartCollectionsView *view = nullptr;
    FakeConfirmer confirmer;

    ViewFixture()
    {
        view = new SmartCollectionsView(model(), &window);
        view->setConfirmer(&confirmer);
        window.resize(320, 500);
        window.show();
        settle();
    }
    // Waits for the background counts and then runs the event loop once so the rows can take them
    // up. A wait that runs out is not reported here; it shows in the expectations that follow.
    void settle()
    {
        spinUntil([&] { return actions().isCountsCurrent(); });
        QCoreApplication::processEvents();
    }
    QPushButton *row(const QString &name) const { return view->findChild<QPushButton *>(name); }
    // Leaves out rows whose enclosing line has been hidden. The order is that of the child
    // widgets, which need not be the order on screen, so a test that cares about position has to
    // sort.
    QList<QPushButton *> collectionRows() const
    {
        QList<QPushButton *> rows;
        for (QPushButton *button : view->findChildren<QPushButton *>(u"smart-collection-row"_s)) {
            if (!button->parentWidget()->isHidden())
                rows.append(button);
        }
        return rows;
    }
    // Fills a fresh menu on each call, so the list reflects the selection and filters of that
    // moment. A submenu counts as one entry, under the name of its action.
    QStringList menuEntries(const SmartCollection &collection)
    {
        QMenu menu;
        view->fillActions(menu, collection);
        QStringList names;
        for (QAction *action : menu.actions()) {
            if (!action->isSeparator())
                names.append(action->objectName());
        }
        return names;
    }
    // Without a collection the editor is for saving a new one, with a collection for renaming it.
    // The events are run so that the editor is on screen when it is returned.
    SmartCollectionEditor *openEditor(const std::optional<SmartCollection> &collection)
    {
        view->openEditor(collection);
        QCoreApplication::processEvents();
        return view->editor();
    }
};

TEST(SmartCollectionsView, RowsShowScopesAndCollectionsWithCountsOfTheWholeLibrary)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    struct Case {
        QString name;
        QString accessible;
    };
    const QList<Case> cases = {
        { u"collection-scope-active"_s, u"Active Records, 6 records"_s },
        { u"collection-scope-storage"_s, u"Storage, 0 records"_s },
        { u"collection-scope-all"_s, u"All Records, 6 records"_s },
    };
    for (const Case &c : cases) {
        QPushButton *row = f.row(c.name);
        ASSERT_NE(row, nullptr) << c.name.toStdString();
        EXPECT_EQ(row->accessibleName(), c.accessible);
    }
    ASSERT_EQ(f.collectionRows().size(), 2);
    EXPECT_EQ(f.collectionRows()[0]->accessibleName(), u"Favorites, 1 records"_s);
    EXPECT_EQ(f.collectionRows()[1]->accessibleName(), u"CD Jazz, 1 records"_s);
    // Active records are the scope that is chosen at the start.
    EXPECT_TRUE(f.row(u"collection-scope-active"_s)->isChecked());

    // Filters leave the counts alone; a move changes them.
    f.browse().setFormatFilter(CollectionFormatFilter::vinyl);
    // Were the counts wrongly tied to the filter, this wait would let the new numbers reach the
    // rows before they are checked.
    f.settle();
    EXPECT_EQ(f.row(u"collection-scope-all"_s)->accessibleName(), u"All Records, 6 records"_s);
    ASSERT_TRUE(f.model().moveRecordsInBackground({ samples::uuid(3) }, RecordStorageStatus::inStorage));
    f.h.waitForChange();
    f.settle();
    // Copy 3 has moved, so Storage goes from 0 to 1.
    EXPECT_EQ(f.row(u"collection-scope-storage"_s)->accessibleName(), u"Storage, 1 records"_s);

    // A click shows the collection and marks its row only.
    f.collectionRows()[1]->click();
    EXPECT_EQ(f.browse().selectedSmartCollectionID(), f.cdJazz.id);
    EXPECT_TRUE(f.collectionRows()[1]->isChecked());
    EXPECT_FALSE(f.collectionRows()[0]->isChecked());
    // Scopes and collections are one choice between them: choosing a collection also unchecks the
    // scope row.
    EXPECT_FALSE(f.row(u"collection-scope-active"_s)->isChecked());

    // Without collections only the scopes are left.
    LibraryDocument document = f.model().libraryDocument();
    document.setSmartCollections({});
    ASSERT_TRUE(commit(f.h, document));
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.collectionRows().isEmpty());
}

// Counts one widget's paints, or a window's paint passes.
struct EventCount : QObject {
    // The one kind of event to count.
    QEvent::Type type;
    int count = 0;
    EventCount(QWidget *widget, QEvent::Type counted)
        : type(counted)
    {
        // The filter sees events sent to this widget itself, not those of its children.
        widget->installEventFilter(this);
    }
    // The comparison adds 1 for a matching event and 0 otherwise. Returning false passes the event
    // on, so the widget behaves as if nobody were counting.
    bool eventFilter(QObject *, QEvent *event) override
    {
        count += event->type() == type;
        return false;
    }
};

// A click paints the row once for its press (the row takes the focus) and
// once for the choice, at the event loop's next pass each: a release that
// comes with its press (as a quick click's does) paints in that same pass,
// the row's press paints nothing at once, and the row ends up drawn as chosen.
TEST(SmartCollectionsView, AClickPaintsTheRowAtTheNextPassOnly)
{
    struct Case {
        const char *what;
        bool loopBetween; // the event loop runs between the press and the release
        int passes;
    };
    // Together, press and release share one pass and one paint. Apart, the focus is painted in the
    // first pass and the choice in the second, which makes two.
    for (const Case &c : { Case { "press and release together", false, 1 }, Case { "apart", true, 2 } }) {
        SCOPED_TRACE(c.what);
        // A new window for each case, so the row starts out neither focused nor chosen.
        ViewFixture f;
        ASSERT_TRUE(f.ok);
        // A press can give the row the keyboard focus only in the active window.
        QApplication::setActiveWindow(&f.window);
        QPushButton *row = f.collectionRows()[1];
        // Qt sends the window an UpdateRequest for each batched repaint, so this counts the passes
        // while the next counter counts the row's own paints. Both are attached after the fixture
        // has settled, which keeps the first showing out of the numbers.
        EventCount passes(&f.window, QEvent::UpdateRequest);
        EventCount paints(row, QEvent::Paint);
        QTest::mousePress(row, Qt::LeftButton);
        // The press may schedule a repaint but must not carry one out itself.
        EXPECT_EQ(paints.count, 0) << "painted at the press, before the event loop";
        if (c.loopBetween)
            QCoreApplication::processEvents();
        QTest::mouseRelease(row, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_TRUE(row->isChecked());
        EXPECT_FALSE(f.row(u"collection-scope-active"_s)->isChecked());
        // Read before the row is grabbed below, because grabbing paints the row once more and
        // would raise the count.
        EXPECT_EQ(passes.count, c.passes);
        EXPECT_EQ(paints.count, c.passes);
        // What the window shows of the row is the row drawn afresh.
        const QRect place(row->mapTo(&f.window, QPoint()), row->size());
        // What is on screen is cut out at the row's place and compared with a new rendering. Both
        // are converted to the same format, so that a difference in pixel layout does not pass for
        // a difference in looks.
        const QImage shown = f.window.screen()->grabWindow(f.window.winId()).toImage().copy(place);
        EXPECT_EQ(
            shown.convertToFormat(QImage::Format_RGB32), row->grab().toImage().convertToFormat(QImage::Format_RGB32));
    }
}

// Going back and forth between rows, each row the window shows is that row
// drawn afresh, whether its look came back as it was (chosen and focused
// again) or changed meanwhile (another accent, a drop hovering, another width).
TEST(SmartCollectionsView, RowsChosenAgainShowWhatTheyDrawAfresh)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    QApplication::setActiveWindow(&f.window);
    const QList<QPushButton *> rows { f.collectionRows()[0], f.collectionRows()[1],
        f.row(u"collection-scope-active"_s) };
    // Set on the view, from which the rows inherit it.
    const auto highlight = [&](const QColor &color) {
        QPalette palette = f.view->palette();
        palette.setColor(QPalette::Highlight, color);
        f.view->setPalette(palette);
    };
    // Changing a dynamic property does not repaint a widget, so the update is asked for
    // explicitly.
    const auto dropOver = [&](QPushButton *row, bool targeted) {
        row->setProperty("dropTargeted", targeted);
        row->update();
    };
    struct Step {
        const char *what;
        std::function<void()> act;
    };
    // The steps build on each other and their order matters. Some bring a row back to a look it
    // had before, where an earlier drawing could serve again; others change accent, drop state,
    // focus or width in between, where an earlier drawing would be wrong.
    const QList<Step> steps = {
        { "first row", [&] { QTest::mouseClick(rows[0], Qt::LeftButton); } },
        { "second row", [&] { QTest::mouseClick(rows[1], Qt::LeftButton); } },
        { "first row again", [&] { QTest::mouseClick(rows[0], Qt::LeftButton); } },
        { "scope row", [&] { QTest::mouseClick(rows[2], Qt::LeftButton); } },
        { "first row once more", [&] { QTest::mouseClick(rows[0], Qt::LeftButton); } },
        { "another accent", [&] { highlight(Qt::darkGreen); } },
        { "second row in it", [&] { QTest::mouseClick(rows[1], Qt::LeftButton); } },
        { "a drop over the first", [&] { dropOver(rows[0], true); } },
        { "the drop gone", [&] { dropOver(rows[0], false); } },
        { "the first row's focus elsewhere", [&] { rows[1]->setFocus(); } },
        { "the first chosen in the old accent",
            [&] {
                // The application's palette was never changed, so it still holds the accent the
                // view had at first.
                highlight(QApplication::palette().color(QPalette::Highlight));
                QTest::mouseClick(rows[0], Qt::LeftButton);
            } },
        { "a wider sidebar", [&] { f.window.resize(360, 500); } },
        { "the second again", [&] { QTest::mouseClick(rows[1], Qt::LeftButton); } },
        { "the first again", [&] { QTest::mouseClick(rows[0], Qt::LeftButton); } },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        QCoreApplication::processEvents();
        // One picture serves for all rows of the step, so the rows that were not clicked are
        // checked as well.
        const QImage window = f.window.screen()->grabWindow(f.window.winId()).toImage();
        for (QPushButton *row : rows) {
            SCOPED_TRACE(row->accessibleName().toStdString());
            const QRect place(row->mapTo(&f.window, QPoint()), row->size());
            EXPECT_EQ(window.copy(place).convertToFormat(QImage::Format_RGB32),
                row->grab().toImage().convertToFormat(QImage::Format_RGB32));
        }
    }
}

// Rows look the same under the pointer: moving it across them paints none.
TEST(SmartCollectionsView, ThePointerCrossingRowsPaintsNone)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    QApplication::setActiveWindow(&f.window);
    const QList<QPushButton *> rows = f.collectionRows();
    // Fatal, because the first two rows are indexed right after.
    ASSERT_GE(rows.size(), 2);
    // Parks the pointer in the corner before counting starts, so that every crossing begins from
    // outside the rows.
    QTest::mouseMove(&f.window, QPoint(1, 1));
    QCoreApplication::processEvents();
    const QList<QPushButton *> crossed { rows[0], rows[1], f.row(u"collection-scope-active"_s) };
    // The counters are held by pointer because a QObject can be neither copied nor moved when the
    // vector grows.
    std::vector<std::unique_ptr<EventCount>> paints;
    for (QPushButton *row : crossed)
        paints.push_back(std::make_unique<EventCount>(row, QEvent::Paint));
    // Goes back to the first row at the end, so that the pointer also leaves the last one.
    for (QPushButton *row : crossed + QList<QPushButton *> { rows[0] }) {
        QTest::mouseMove(row);
        QCoreApplication::processEvents();
    }
    for (qsizetype i = 0; i < crossed.size(); ++i)
        EXPECT_EQ(paints[size_t(i)]->count, 0) << crossed[i]->accessibleName().toStdString();
}

// A change of the saved collections makes, renames or removes the rows of the
// collections it touches; every other row stays the same widget, and every
// row shows its collection's name and count in the saved order.
TEST(SmartCollectionsView, AChangeTouchesOnlyTheRowsOfTheCollectionsItChanges)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    const SmartCollection vinyl { samples::uuid(902), u"Vinyl"_s, ruleOf(CollectionFormatFilter::vinyl, {}) };
    // Both variants keep the id of CD Jazz. To the view they are therefore the same collection,
    // first under another name and then with other rules.
    SmartCollection jazzDiscs = f.cdJazz;
    jazzDiscs.name = u"Jazz Discs"_s;
    SmartCollection allCDs = jazzDiscs;
    allCDs.query = ruleOf(CollectionFormatFilter::cd, {});
    struct Step {
        const char *what;
        QList<SmartCollection> saved;
        QStringList shown;   // each row's accessible name, top to bottom
        QList<QUuid> remade; // rows that are new widgets
    };
    // Each step starts from the rows the one before left. A new name or another place keeps the
    // widget, while new rules make a new one. In the last step Favorites had been deleted and CD
    // Jazz gets its old rules back in place of those of Jazz Discs, so both rows are new.
    const QList<Step> steps = {
        { "added", { f.favorites, f.cdJazz, vinyl },
            { u"Favorites, 1 records"_s, u"CD Jazz, 1 records"_s, u"Vinyl, 2 records"_s }, { vinyl.id } },
        { "renamed", { f.favorites, jazzDiscs, vinyl },
            { u"Favorites, 1 records"_s, u"Jazz Discs, 1 records"_s, u"Vinyl, 2 records"_s }, {} },
        { "new rules", { f.favorites, allCDs, vinyl },
            { u"Favorites, 1 records"_s, u"Jazz Discs, 3 records"_s, u"Vinyl, 2 records"_s }, { allCDs.id } },
        { "reordered", { vinyl, f.favorites, allCDs },
            { u"Vinyl, 2 records"_s, u"Favorites, 1 records"_s, u"Jazz Discs, 3 records"_s }, {} },
        { "deleted", { vinyl, allCDs }, { u"Vinyl, 2 records"_s, u"Jazz Discs, 3 records"_s }, {} },
        { "restored", { f.favorites, f.cdJazz },
            { u"Favorites, 1 records"_s, u"CD Jazz, 1 records"_s }, { f.favorites.id, f.cdJazz.id } },
    };
    // A QPointer becomes null when its widget is deleted, so a new row that happens to get the old
    // address is not taken for the old one.
    QHash<QUuid, QPointer<QPushButton>> before;
    for (QPushButton *row : f.collectionRows())
        before.insert(row->property("collection").toUuid(), row);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        LibraryDocument document = f.model().libraryDocument();
        document.setSmartCollections(step.saved);
        ASSERT_TRUE(commit(f.h, document));
        f.settle();
        QList<QPushButton *> rows = f.collectionRows();
        // Sorted by height in the view, since the order in which the widgets are found says
        // nothing about where the layout has put them.
        std::sort(rows.begin(), rows.end(), [&](QPushButton *a, QPushButton *b) {
            return a->mapTo(f.view, QPoint()).y() < b->mapTo(f.view, QPoint()).y();
        });
        QStringList shown;
        QHash<QUuid, QPointer<QPushButton>> now;
        for (QPushButton *row : std::as_const(rows)) {
            shown.append(row->accessibleName());
            const QUuid id = row->property("collection").toUuid();
            now.insert(id, row);
            // True on the left means the collection had a row before and it is still the same
            // widget. That must hold exactly for the rows not listed as remade, and a collection
            // just added counts as remade.
            EXPECT_EQ(before.contains(id) && before.value(id) == row, !step.remade.contains(id))
                << row->text().toStdString();
            // The button beside the row has to follow a rename too, although its row is kept.
            const QString actions = u"Actions for "_s + row->text();
            EXPECT_EQ(row->parentWidget()->findChild<QToolButton *>(u"smart-collection-actions"_s)->accessibleName(),
                actions);
        }
        EXPECT_EQ(shown, step.shown);
        before = now;
    }
}

TEST(SmartCollectionsView, UpdateIsOfferedOnlyWhileTheSelectedRulesDiffer)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    const QStringList plain
        = { u"smart-collection-rename"_s, u"smart-collection-export"_s, u"smart-collection-delete"_s };
    EXPECT_EQ(f.menuEntries(f.cdJazz), plain);
    f.browse().selectSmartCollection(f.cdJazz);
    // Just selected, the collection still matches the current filters, so there is nothing to
    // update.
    EXPECT_EQ(f.menuEntries(f.cdJazz), plain);
    f.browse().setSearchText(u"Title"_s);
    // The search text is part of the rules, so typing one is enough to make them differ.
    EXPECT_EQ(f.menuEntries(f.cdJazz), QStringList { u"smart-collection-update"_s } + plain);
    EXPECT_EQ(f.menuEntries(f.favorites), plain); // not the selected one

    QMenu menu;
    // Filled by hand instead of through menuEntries, whose menu is gone when it returns, because
    // the action must still exist to be triggered.
    f.view->fillActions(menu, f.cdJazz);
    menu.findChild<QAction *>(u"smart-collection-update"_s)->trigger();
    f.h.waitForChange();
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Update Smart Collection"_s);
    // The saved rules now equal the current filters, and the entry disappears again.
    EXPECT_EQ(f.menuEntries(f.cdJazz), plain);
}

TEST(SmartCollectionsView, EditorForANewCollectionChecksTheNameAndSaves)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    // The editor counts what the current filters match: three CDs here.
    f.browse().setFormatFilter(CollectionFormatFilter::cd);
    SmartCollectionEditor *editor = f.openEditor(std::nullopt);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->findChild<QLabel *>(u"smart-collection-editor-title"_s)->text(), u"Save Smart Collection"_s);
    EXPECT_EQ(editor->findChild<QLabel *>(u"smart-collection-matching-count"_s)->text(), u"3 matching records"_s);
    auto *name = editor->findChild<QLineEdit *>(u"smart-collection-name"_s);
    auto *message = editor->findChild<QLabel *>(u"smart-collection-name-message"_s);
    auto *confirm = editor->findChild<QPushButton *>(u"smart-collection-confirm"_s);
    EXPECT_EQ(confirm->text(), u"Save"_s);
    struct Case {
        QString typed;
        QString message;
    };
    // A single space stands for no message. The confirm button has to be enabled in just that
    // case.
    const QList<Case> cases = {
        { u"   "_s, u"Enter a name."_s },
        { QString(81, u'x'), u"Use 80 characters or fewer."_s },
        { u"cd JAZZ"_s, u"A Smart Collection already has this name."_s },
        { u"All CDs"_s, u" "_s },
    };
    for (const Case &c : cases) {
        name->setText(c.typed);
        EXPECT_EQ(message->text(), c.message) << c.typed.toStdString();
        EXPECT_EQ(confirm->isEnabled(), c.message == u" "_s) << c.typed.toStdString();
    }
    // Attached before the click, so that no closing can be missed.
    QSignalSpy closed(editor, &QDialog::finished);
    confirm->click();
    // The save has started but not finished, which is the state in which reject must do nothing.
    EXPECT_TRUE(editor->isSaving());
    editor->reject(); // Escape and Cancel wait for the save
    EXPECT_TRUE(editor->isVisible());
    f.h.waitForChange();
    ASSERT_TRUE(spinUntil([&] { return !closed.isEmpty(); }));
    EXPECT_EQ(f.names().last(), u"All CDs"_s);
    // Saving from the editor selects the new collection, as the action does without it.
    EXPECT_EQ(f.browse().selectedSmartCollectionID(), f.model().smartCollections().last().id);
}

TEST(SmartCollectionsView, RenameEditorHasNoCountAndClosesWhenItsCollectionIsGone)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    SmartCollectionEditor *editor = f.openEditor(f.cdJazz);
    ASSERT_NE(editor, nullptr);
    // A rename does not touch the rules, so there is no number of matches to show.
    EXPECT_EQ(editor->findChild<QLabel *>(u"smart-collection-matching-count"_s), nullptr);
    auto *name = editor->findChild<QLineEdit *>(u"smart-collection-name"_s);
    auto *confirm = editor->findChild<QPushButton *>(u"smart-collection-confirm"_s);
    EXPECT_EQ(name->text(), u"CD Jazz"_s);
    EXPECT_EQ(confirm->text(), u"Rename"_s);
    name->setText(u"cd jazz"_s); // its own name in another case
    EXPECT_TRUE(confirm->isEnabled());
    name->setText(u"Jazz Discs"_s);

    // Deleted meanwhile, for example by an undo in another window.
    f.actions().deleteSmartCollection(f.cdJazz.id);
    f.h.waitForChange();
    // The deletion alone has not closed the editor; it closes once the save comes back with the
    // news that the collection is gone.
    QSignalSpy closed(editor, &QDialog::finished);
    confirm->click();
    ASSERT_TRUE(spinUntil([&] { return !closed.isEmpty(); }));
    EXPECT_EQ(alertMessage(f.model()), u"This Smart Collection no longer exists."_s);
    EXPECT_EQ(f.names(), QStringList { u"Favorites"_s });
}

TEST(SmartCollectionsView, ARefusedSaveKeepsTheEditorOpenWithItsOwnFailure)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    SmartCollectionEditor *editor = f.openEditor(f.favorites);
    editor->findChild<QLineEdit *>(u"smart-collection-name"_s)->setText(u"Loved"_s);
    // Started before the save, so that the save meets a change already running.
    f.startOtherChange();
    editor->save();
    // The refusal arrives within save itself, so the editor is no longer saving when the call
    // returns.
    EXPECT_FALSE(editor->isSaving());
    EXPECT_TRUE(editor->isVisible());
    auto *failure = editor->findChild<QLabel *>(u"smart-collection-editor-failure"_s);
    // The reason is shown in the editor, where the user is, and the name stays editable for
    // another try.
    EXPECT_EQ(failure->text(), u"Wait for the current save to finish, then try again."_s);
    EXPECT_TRUE(editor->findChild<QLineEdit *>(u"smart-collection-name"_s)->isEnabled());
    f.h.waitForChange();
    // The other change has ended by now, and the refused rename was not carried out after it.
    EXPECT_EQ(f.names().first(), u"Favorites"_s);
}

TEST(SmartCollectionsView, DeleteAsksAndThenReturnsToPlainBrowsing)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    const QList<RecordItem> records = f.model().records();
    f.browse().selectSmartCollection(f.cdJazz);
    // The fake confirmer records each request and gives this answer without opening a dialog.
    f.confirmer.answer = false;
    f.view->confirmDelete(f.cdJazz);
    ASSERT_EQ(f.confirmer.asked.size(), 1);
    // Refers into the confirmer's list, so it is read before the second request below makes that
    // list grow.
    const Confirmer::Request &asked = f.confirmer.asked.first();
    EXPECT_EQ(asked.text, u"Delete Smart Collection?"_s);
    EXPECT_EQ(asked.informativeText, u"Only the saved rules are deleted. Your records stay in the library."_s);
    EXPECT_EQ(asked.confirmLabel, u"Delete CD Jazz"_s);
    EXPECT_EQ(asked.cancelLabel, u"Cancel"_s);
    EXPECT_TRUE(asked.destructive);
    // Lets a deletion that ignored the refusal finish, so that the number of collections would
    // reveal it.
    f.h.waitForChange();
    EXPECT_EQ(f.names().size(), 2);

    f.confirmer.answer = true;
    QMenu menu;
    f.view->fillActions(menu, f.cdJazz);
    // The second time the deletion is started from the menu, which asks the same confirmer.
    menu.findChild<QAction *>(u"smart-collection-delete"_s)->trigger();
    f.h.waitForChange();
    EXPECT_EQ(f.names(), QStringList { u"Favorites"_s });
    EXPECT_FALSE(f.browse().selectedSmartCollectionID());
    EXPECT_EQ(f.model().records(), records);
}

TEST(SmartCollectionsView, ExportWritesTheCollectionThroughExports)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    QTemporaryDir dir;
    for (const bool markdown : { false, true }) {
        const QString path = dir.filePath(markdown ? u"jazz.md"_s : u"jazz.csv"_s);
        // Replaces the save dialog and hands back the path chosen for this turn.
        f.model().exports().setSavePanel([&](const QString &, bool) { return std::optional<QString>(path); });
        // A new spy for each format, so the signal of the CSV export cannot be taken for that of
        // the Markdown one.
        QSignalSpy finished(&f.model().exports(), &ExportActions::finished);
        QMenu menu;
        f.view->fillActions(menu, f.cdJazz);
        menu.findChild<QAction *>(markdown ? u"smart-collection-export-markdown"_s : u"smart-collection-export-csv"_s)
            ->trigger();
        ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }));
        // The file must hold exactly what the exporter produces for this collection, encoded as
        // UTF-8.
        EXPECT_EQ(readFile(path), f.model().exports().smartCollectionExportContent(f.cdJazz, markdown).toUtf8())
            << markdown;
    }
}

TEST(SmartCollectionsView, RowsTakeDropsOnlyForRulesWithTags)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    // Plain widgets stand for the rows. They are declared before their targets and so outlive
    // them.
    QWidget taggedRow;
    QWidget untaggedRow;
    // The tags are trimmed and compared without regard to case for the tooltip: Jazz and jazz with
    // spaces around it become one entry in the first spelling, which leaves Jazz and Live.
    SmartCollectionDropTarget tagged(f.model(), f.cdJazz.id, { u"Jazz"_s, u" jazz "_s, u"Live"_s }, &taggedRow);
    SmartCollectionDropTarget untagged(f.model(), samples::uuid(950), {}, &untaggedRow);
    EXPECT_TRUE(taggedRow.acceptDrops());
    EXPECT_EQ(taggedRow.toolTip(), u"Add tags: Jazz, Live. Other saved rules must already match."_s);
    EXPECT_FALSE(untaggedRow.acceptDrops());
    EXPECT_EQ(untaggedRow.toolTip(),
        u"This collection is determined by its saved rules and does not accept dropped records."_s);

    // The test keeps ownership of the data; the target only gets a pointer to it for the call.
    std::unique_ptr<QMimeData> mime(makeRecordDragMimeData(f.payload({ 2, 4 })));
    ASSERT_TRUE(tagged.drop(mime.get()));
    f.h.waitForChange();
    // Live is not added. The tags come from the saved rule found by the collection's id, not from
    // the list given for the tooltip.
    EXPECT_EQ(f.record(2).tags(), QStringList { u"Jazz"_s });
    EXPECT_EQ(f.model().statusMessage(), u"Added 2 records to CD Jazz."_s);
}

TEST(SmartCollectionsView, RecordMenuAddsTheCopiesToAChosenCollection)
{
    ViewFixture f;
    ASSERT_TRUE(f.ok);
    SmartCollection untagged { samples::uuid(905), u"Vinyl"_s, ruleOf(CollectionFormatFilter::vinyl, {}) };
    LibraryDocument document = f.model().libraryDocument();
    document.setSmartCollections({ f.favorites, f.cdJazz, untagged });
    ASSERT_TRUE(commit(f.h, document));
    QMenu menu;
    RecordActionsMenu::fill(menu, f.model(), { samples::uuid(1), samples::uuid(6) }, [](const QUuid &) {});
    // The collections are offered in a submenu, found by the name of the menu itself.
    auto *into = menu.findChild<QMenu *>(u"record-action-add-to-smart-collection"_s);
    ASSERT_NE(into, nullptr);
    QStringList titles;
    QList<bool> enabled;
    for (QAction *action : into->actions()) {
        titles.append(action->text());
        enabled.append(action->isEnabled());
    }
    // A collection whose rule asks for no tags cannot take copies this way.
    EXPECT_EQ(titles, (QStringList { u"Favorites"_s, u"CD Jazz"_s }));
    EXPECT_EQ(enabled, (QList<bool> { true, true }));
    // The first entry is Favorites. The message counts both copies, so neither had the tag before.
    into->actions().first()->trigger();
    f.h.waitForChange();
    EXPECT_EQ(f.record(1).tags(), QStringList { u"Favorite"_s });
    EXPECT_EQ(f.record(6).tags(), QStringList { u"Favorite"_s });
    EXPECT_EQ(f.model().statusMessage(), u"Added 2 records to Favorites."_s);
}

// The real window: the section sits in the sidebar and its editor saves
// while the window is disabled by the change, without coming back into the
// button that started it.
TEST(SmartCollectionsView, SavesFromTheMainWindowSidebar)
{
    // Starts the whole application instead of the view alone.
    ShellHarness h;
    SleeveboxApp &app = h.start();
    // One copy in the library, which is the one match the editor reports below.
    ASSERT_TRUE(h.models.addRecord(1));
    MainWindow *window = app.openMainWindow();
    auto *view = window->findChild<SmartCollectionsView *>();
    ASSERT_NE(view, nullptr);
    window->findChild<QToolButton *>(u"smart-collections-add"_s)->click();
    QCoreApplication::processEvents();
    SmartCollectionEditor *editor = view->editor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->findChild<QLabel *>(u"smart-collection-matching-count"_s)->text(), u"1 matching records"_s);
    editor->findChild<QLineEdit *>(u"smart-collection-name"_s)->setText(u"Everything"_s);
    QSignalSpy closed(editor, &QDialog::finished);
    editor->findChild<QPushButton *>(u"smart-collection-confirm"_s)->click();
    h.models.waitForChange();
    ASSERT_TRUE(spinUntil([&] { return !closed.isEmpty(); }));
    QCoreApplication::processEvents();
    QList<QPushButton *> rows = window->findChildren<QPushButton *>(u"smart-collection-row"_s);
    // Rows in a hidden line are left out, as in ViewFixture::collectionRows.
    rows.removeIf([](QPushButton *row) { return row->parentWidget()->isHidden(); });
    // Compared with the model rather than with a fixed number, so the test does not depend on
    // which collections the library starts with.
    ASSERT_EQ(rows.size(), h.model().smartCollections().size());
    // The new collection's row, last and chosen.
    QPushButton *saved = nullptr;
    // Finds the new row by its text and, on the way, checks that no other row is chosen.
    for (QPushButton *row : std::as_const(rows)) {
        if (row->text() == u"Everything"_s)
            saved = row;
        else
            EXPECT_FALSE(row->isChecked());
    }
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(saved->isChecked());
    EXPECT_EQ(h.model().smartCollections().last().name, u"Everything"_s);
}

// After the sheet's save the keyboard is back where the click on "+" left it
// in the window, whether the user came from the search field or a sidebar row
// (which the new collection's row leaves in place).
TEST(SmartCollectionsView, AfterASaveTheKeyboardIsBackWhereTheUserWas)
{
    for (const bool fromRow : { false, true }) {
        SCOPED_TRACE(fromRow ? "row" : "search field");
        // A new window for each starting place, so that focus and filters of the first turn do not
        // carry over.
        TwoCopyWindow w;
        LibraryDocument document = w.h.model().libraryDocument();
        // Gives the sidebar a row to start from.
        document.setSmartCollections({ { samples::uuid(900), u"Blue"_s,
            SmartCollectionQuery(u"Blue"_s, CollectionFormatFilter::all, CollectionValueFilter::all,
                CollectionCopyFilter::all, CollectionCoverFilter::all, QString(), {}, CollectionSort::artist,
                true) } });
        ASSERT_TRUE(commit(w.h.models, document));
        QCoreApplication::processEvents();
        QWidget *start = nullptr;
        if (fromRow) {
            start = w.window->findChild<QPushButton *>(u"smart-collection-row"_s);
            QTest::mouseClick(start, Qt::LeftButton);
        } else {
            start = w.window->findChild<QLineEdit *>(u"collection-toolbar-search"_s);
            QTest::mouseClick(start, Qt::LeftButton);
            QTest::keyClicks(start, u"Kind"_s);
        }
        // The list is prepared apart from the click or the typing, so the test waits for it before
        // looking at the focus.
        ASSERT_TRUE(spinUntil([&] { return w.h.model().browse().isShownListReady(); }));
        ASSERT_EQ(QApplication::focusWidget(), start);
        QTest::mouseClick(w.window->findChild<QToolButton *>(u"smart-collections-add"_s), Qt::LeftButton);
        // Taken after the click and not assumed to be the starting widget. The window remembers
        // its own focus widget even while the editor is active, which QApplication::focusWidget()
        // would not tell.
        QPointer<QWidget> clicked = w.window->focusWidget();
        ASSERT_NE(clicked, nullptr);
        SmartCollectionEditor *editor = w.window->findChild<SmartCollectionsView *>()->editor();
        ASSERT_NE(editor, nullptr);
        auto *name = editor->findChild<QLineEdit *>(u"smart-collection-name"_s);
        // The name field takes the focus by itself; keys sent before that would not test what a
        // user typing at once gets.
        ASSERT_TRUE(spinUntil([&] { return name->hasFocus(); }));
        QSignalSpy closed(editor, &QDialog::finished);
        QTest::keyClicks(name, u"Saved"_s);
        QTest::keyClick(name, Qt::Key_Return);
        w.h.models.waitForChange();
        ASSERT_TRUE(spinUntil([&] { return !closed.isEmpty(); }));
        QCoreApplication::processEvents();
        EXPECT_EQ(w.h.model().smartCollections().last().name, u"Saved"_s);
        // The focus can return only to a widget that is enabled, so the window's content must be
        // released again after the save.
        EXPECT_TRUE(w.window->centralWidget()->isEnabled());
        // The platform hands the window its activation back from the closed sheet.
        EXPECT_EQ(w.window->focusWidget(), clicked);
        // QApplication reports a focus widget only for the active window, so the window is
        // activated explicitly before the second check.
        QApplication::setActiveWindow(w.window);
        EXPECT_EQ(QApplication::focusWidget(), clicked);
    }
}

// Going back to a collection shows its remembered copy. The filter bar keeps
// its size, so nothing around it is laid out again up to the window; the
// inspector, of another height for the other copy's tags, repaints what
// changed and what moved, not the buttons above that stay as they were.
TEST(SmartCollectionsView, ChoosingACollectionLaysOutAndRepaintsOnlyWhatChanged)
{
    TwoCopyWindow w;
    LibraryDocument document = w.h.model().libraryDocument();
    QList<RecordItem> records = document.records();
    // Five tags make the inspector of copy 2 taller than that of the other copy, so that going
    // from one to the other moves what lies below the tags.
    for (RecordItem &record : records) {
        if (record.id() == samples::uuid(2))
            record.setTags({ u"Favourite"_s, u"Live"_s, u"Mono"_s, u"Original pressing"_s, u"Gatefold"_s });
    }
    document.setRecords(records);
    const auto searching = [](const QString &text) {
        return SmartCollectionQuery(text, CollectionFormatFilter::all, CollectionValueFilter::all,
            CollectionCopyFilter::all, CollectionCoverFilter::all, QString(), {}, CollectionSort::artist, true);
    };
    document.setSmartCollections({ { samples::uuid(900), u"Blue"_s, searching(u"Blue"_s) },
        { samples::uuid(901), u"Mile"_s, searching(u"Milestones"_s) } });
    ASSERT_TRUE(commit(w.h.models, document));
    QCoreApplication::processEvents();
    QList<QPushButton *> rows = w.window->findChildren<QPushButton *>(u"smart-collection-row"_s);
    rows.removeIf([](QPushButton *row) { return row->parentWidget()->isHidden(); });
    ASSERT_EQ(rows.size(), 2);
    BrowseState &browse = w.h.model().browse();
    // Shows a collection as a user would. On the first visit no copy is selected and the first one
    // found is taken; on a later visit the remembered copy is there already. A failed ASSERT
    // leaves just this lambda, not the test.
    const auto choose = [&](QPushButton *row) {
        QTest::mouseClick(row, Qt::LeftButton);
        ASSERT_TRUE(spinUntil([&] { return browse.isShownListReady(); }));
        if (!browse.shownSelectedRecordID()) {
            const QUuid copy = browse.filteredRecords().value(0).id();
            browse.setSelectedRecordIDs({ copy });
            browse.setSelectedRecordID(copy);
        }
        // One pass can post layout or paint events for the next, so a few passes are run until
        // things are quiet.
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
    };
    // Both collections are visited once before anything is counted, so the choice measured below
    // is a return to a known one.
    choose(rows[0]);
    choose(rows[1]);
    auto *title = w.window->findChild<QLabel *>(u"record-title"_s);
    ASSERT_NE(title, nullptr);
    ASSERT_TRUE(title->text().startsWith(u"Milestones"_s));
    auto *inspector = w.window->findChild<RecordInspector *>();
    // The height with the five tags, for comparison after going back.
    const int tallerHeight = inspector->height();

    // Attached only now, so that the first two visits do not count. A layout request reaches the
    // window only if a change of size was passed all the way up.
    const EventCounter windowLayouts(w.window, QEvent::LayoutRequest);
    const EventCounter buttonPaints(w.window->findChild<QPushButton *>(u"record-detail-button"_s), QEvent::Paint);
    const EventCounter titlePaints(title, QEvent::Paint);
    choose(rows[0]);
    EXPECT_TRUE(title->text().startsWith(u"Kind of Blue"_s));
    // If both heights were equal, nothing would have moved and the counts below would prove
    // little.
    ASSERT_NE(inspector->height(), tallerHeight) << "the copies' inspectors differ in height";
    // The title has new text and must be painted, which also shows that the choice really reached
    // the inspector.
    EXPECT_GE(titlePaints.count, 1);
    EXPECT_EQ(buttonPaints.count, 0);
    EXPECT_EQ(windowLayouts.count, 0);
}

} // namespace

namespace {

// A new collection's row comes below the others at their height: the rows
// already there are neither laid out again nor repainted, and the new one
// shows at the height of the others.
TEST(SmartCollectionsView, ANewCollectionLeavesTheRowsAboveItAlone)
{
    TwoCopyWindow w;
    const auto rule = [](const QString &text) {
        return SmartCollectionQuery(text, CollectionFormatFilter::all, CollectionValueFilter::all,
            CollectionCopyFilter::all, CollectionCoverFilter::all, QString(), {}, CollectionSort::artist, true);
    };
    LibraryDocument document = w.h.model().libraryDocument();
    QList<SmartCollection> collections
        = { { samples::uuid(900), u"Blue"_s, rule(u"Blue"_s) }, { samples::uuid(901), u"Mile"_s, rule(u"Mile"_s) } };
    document.setSmartCollections(collections);
    ASSERT_TRUE(commit(w.h.models, document));
    // The first two rows have to be laid out and painted before the counters are attached.
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    const auto shownRows = [&] {
        QList<QPushButton *> rows = w.window->findChildren<QPushButton *>(u"smart-collection-row"_s);
        rows.removeIf([](QPushButton *row) { return row->parentWidget()->isHidden(); });
        return rows;
    };
    // Kept across the change: the same widgets are measured again afterwards, so they must survive
    // it.
    const QList<QPushButton *> before = shownRows();
    ASSERT_EQ(before.size(), 2);
    // A scope row is watched as well, since it also has to stay as it is when the section grows.
    QList<QWidget *> watched { w.window->findChild<QPushButton *>(u"collection-scope-all"_s) };
    watched += QList<QWidget *>(before.cbegin(), before.cend());
    std::vector<std::unique_ptr<EventCounter>> resizes;
    std::vector<std::unique_ptr<EventCounter>> paints;
    for (QWidget *row : std::as_const(watched)) {
        // The row's line sits in its fence, which the view's layout places.
        resizes.push_back(std::make_unique<EventCounter>(row->parentWidget()->parentWidget(), QEvent::Resize));
        paints.push_back(std::make_unique<EventCounter>(row, QEvent::Paint));
    }

    // Read again so that the new collection is added to the library as it stands after the first
    // commit.
    document = w.h.model().libraryDocument();
    collections.append({ samples::uuid(902), u"Giant"_s, rule(u"Giant"_s) });
    document.setSmartCollections(collections);
    ASSERT_TRUE(commit(w.h.models, document));
    for (int pass = 0; pass < 3; ++pass)
        QCoreApplication::processEvents();
    const QList<QPushButton *> after = shownRows();
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after.last()->text(), u"Giant"_s);
    // The new row must have its full height already, not a provisional one that a later layout
    // would correct.
    EXPECT_EQ(after.last()->height(), before.first()->height());
    // The three lists run in parallel: entry i of each counter list belongs to watched widget i.
    for (qsizetype i = 0; i < watched.size(); ++i) {
        SCOPED_TRACE(watched[i]->objectName().toStdString() + " " + std::to_string(i));
        EXPECT_EQ(resizes[size_t(i)]->count, 0);
        EXPECT_EQ(paints[size_t(i)]->count, 0);
    }
}

} // namespace
