#include "shell_harness.h"

#include "app/browser/browse_state.h"
#include "app/inspector/field_controls.h"
#include "app/model/collection_workspace.h"
#include "app/shell/workspace_deck.h"
#include "core/store/library_store.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// The real main window over one copy ("Kind of Blue"), selected, with the
// window active so focus moves as it does for a user.
struct EditingWindow {
    test::ShellHarness h;
    MainWindow *window = nullptr;

    EditingWindow()
    {
        SleeveboxApp &app = h.start();
        EXPECT_TRUE(h.models.addRecord(1));
        window = app.openMainWindow();
        QApplication::setActiveWindow(window);
        h.model().browse().setSelectedRecordID(samples::uuid(1));
        QCoreApplication::processEvents();
    }

    // Focuses the field's editor and types over its text; null when the field
    // is missing or takes no focus.
    template <typename Field = TextCommitField>
    QLineEdit *typeInto(const QString &text, const QString &name = u"record-title-field"_s)
    {
        auto *field = window->findChild<Field *>(name);
        if (!field)
            return nullptr;
        QLineEdit *editor = field->editor();
        // Activations still on their way (a window just opened) land first.
        QCoreApplication::processEvents();
        QApplication::setActiveWindow(window);
        QCoreApplication::processEvents();
        editor->setFocus(Qt::MouseFocusReason);
        QCoreApplication::processEvents();
        if (!editor->hasFocus())
            return nullptr;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    }
    QString title() { return h.model().records().first().title(); }
    // The copy as the library file holds it.
    std::optional<RecordItem> storedRecord()
    {
        LibraryStore store(h.models.libraryPath());
        auto records = store.load();
        return records && !records->isEmpty() ? std::optional(records->first()) : std::nullopt;
    }
    QString storedTitle()
    {
        const std::optional<RecordItem> record = storedRecord();
        return record ? record->title() : u"<unreadable>"_s;
    }
    // Waits for the change a key started and for the window to take input again.
    void settle()
    {
        h.models.waitForChange();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST(MainWindowEditing, ReturnSavesOnceAndTheFieldKeepsShowingWhatWasSaved)
{
    EditingWindow w;
    const qsizetype steps = w.h.model().undoSnapshotCount();
    QLineEdit *editor = w.typeInto(u"Sketches of Spain"_s);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    // While the change is prepared the field keeps the focus but takes no
    // typing: nothing is committed a second time, and the field keeps the draft.
    ASSERT_TRUE(w.h.model().isPreparingRecordChange());
    EXPECT_TRUE(editor->hasFocus());
    QTest::keyClicks(editor, u" x"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(w.h.model().pendingRecordEditCount(), 0);
    EXPECT_EQ(editor->text(), u"Sketches of Spain"_s);

    w.h.models.waitForChange();
    EXPECT_EQ(w.title(), u"Sketches of Spain"_s);
    EXPECT_EQ(editor->text(), u"Sketches of Spain"_s);
    EXPECT_EQ(w.h.model().undoSnapshotCount(), steps + 1);

    // Back in the field and out again with a click elsewhere: nothing is written back.
    QTest::mouseClick(editor, Qt::LeftButton);
    QTest::mouseClick(w.window->findChild<QLineEdit *>(u"collection-toolbar-search"_s), Qt::LeftButton);
    w.h.models.waitForChange();
    EXPECT_EQ(w.title(), u"Sketches of Spain"_s);
    EXPECT_EQ(w.h.model().undoSnapshotCount(), steps + 1);
    EXPECT_EQ(w.storedTitle(), u"Sketches of Spain"_s);
}

TEST(MainWindowEditing, ACancelledWriteShowsTheStoredTextAgain)
{
    EditingWindow w;
    QLineEdit *editor = w.typeInto(u"Sketches of Spain"_s);
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Return);
    w.window->findChild<QPushButton *>(u"save-overlay-cancel"_s)->click();
    w.h.models.waitForChange();
    EXPECT_EQ(w.title(), u"Kind of Blue"_s);
    EXPECT_EQ(editor->text(), u"Kind of Blue"_s);
}

TEST(MainWindowEditing, QuitWhileTypingSavesTheTextAndEndsCleanly)
{
    EditingWindow w;
    QLineEdit *editor = w.typeInto(u"Sketches of Spain"_s);
    ASSERT_NE(editor, nullptr);

    w.window->action(u"quitAction"_s)->trigger();
    EXPECT_EQ(w.h.exits, 1);
    EXPECT_TRUE(w.h.warnings.isEmpty());
    EXPECT_FALSE(w.h.model().isPreparingRecordChange());
    EXPECT_EQ(w.title(), u"Sketches of Spain"_s);

    // The windows go as at the end of the process: nothing reaches them meanwhile.
    w.h.app.reset();
    EXPECT_EQ(w.storedTitle(), u"Sketches of Spain"_s);
}

TEST(MainWindowEditing, ClosingOneOfTwoWindowsWhileTypingSavesTheText)
{
    EditingWindow w;
    MainWindow *other = w.h.app->openMainWindow();
    QLineEdit *editor = w.typeInto(u"Sketches of Spain"_s);
    ASSERT_NE(editor, nullptr);

    EXPECT_TRUE(w.window->close());
    w.h.models.waitForChange();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(w.h.app->mainWindows(), QList<MainWindow *> { other });
    EXPECT_EQ(w.title(), u"Sketches of Spain"_s);
    EXPECT_EQ(w.h.exits, 0);
}

TEST(MainWindowEditing, AnUnreadableEntryKeepsTheAppOpenWithTheQuitWarning)
{
    EditingWindow w;
    QLineEdit *editor = w.typeInto<IntField>(u"19x9"_s, u"record-edition-year"_s);
    ASSERT_NE(editor, nullptr);

    w.window->action(u"quitAction"_s)->trigger();
    EXPECT_EQ(w.h.exits, 0);
    ASSERT_EQ(w.h.warnings.size(), 1);
    EXPECT_TRUE(w.h.warnings.first().startsWith(u"Unsaved collection, scan queue or import progress|"_s));
    EXPECT_EQ(editor->text(), u"19x9"_s);

    // Escape takes the stored value back; then the quit goes through.
    editor->setFocus();
    QTest::keyClick(editor, Qt::Key_Escape);
    w.window->action(u"quitAction"_s)->trigger();
    EXPECT_EQ(w.h.exits, 1);
}

// A Tab commits the field and moves on as in any form: the next field has the
// focus, takes no typing while the change is prepared, and then takes what is
// typed next, which is saved too.
TEST(MainWindowEditing, TabAfterASavedFieldMovesToTheNextFieldWhichTakesTheNextWords)
{
    EditingWindow w;
    QLineEdit *artist = w.typeInto(u"Miles Davis Quintet"_s, u"record-artist-field"_s);
    ASSERT_NE(artist, nullptr);
    QLineEdit *sortName = w.window->findChild<TextCommitField *>(u"artist-sort-name"_s)->editor();
    QTest::keyClick(artist, Qt::Key_Tab);
    ASSERT_TRUE(w.h.model().isPreparingRecordChange());
    const QString sortNameBefore = sortName->text();
    QTest::keyClicks(QApplication::focusWidget(), u"lost"_s);
    EXPECT_EQ(sortName->text(), sortNameBefore);
    w.settle();

    ASSERT_EQ(QApplication::focusWidget(), sortName);
    QTest::keyClicks(QApplication::focusWidget(), u"Davis, Miles"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    w.settle();
    QWidget *after = QApplication::focusWidget();
    ASSERT_NE(after, nullptr);
    EXPECT_NE(after, sortName);
    EXPECT_EQ(after->window(), w.window);
    EXPECT_NE(after, w.window->findChild<QLineEdit *>(u"collection-toolbar-search"_s));

    const std::optional<RecordItem> stored = w.storedRecord();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->artist(), u"Miles Davis Quintet"_s);
    EXPECT_EQ(stored->artistSortNameOverride(), u"Davis, Miles"_s);
    EXPECT_TRUE(w.h.model().browse().searchText().isEmpty());
}

// Return keeps the focus in the field it saved.
TEST(MainWindowEditing, ReturnKeepsTheFocusInTheSavedField)
{
    EditingWindow w;
    QLineEdit *title = w.typeInto(u"Sketches of Spain"_s);
    ASSERT_NE(title, nullptr);
    QTest::keyClick(title, Qt::Key_Return);
    w.settle();
    EXPECT_EQ(QApplication::focusWidget(), title);
    EXPECT_FALSE(title->hasSelectedText());
    QTest::keyClicks(title, u" (Remastered)"_s);
    QTest::keyClick(title, Qt::Key_Return);
    w.settle();
    EXPECT_EQ(w.storedTitle(), u"Sketches of Spain (Remastered)"_s);
}

// A grade chosen from its menu is saved at once; the menu keeps the focus,
// and Tab goes on to the next grade, whose typed letter picks its grade.
TEST(MainWindowEditing, AGradeChosenFromItsMenuKeepsTheFocusAndTabMovesOn)
{
    EditingWindow w;
    auto *media = w.window->findChild<QComboBox *>(u"record-media-grade"_s);
    auto *sleeve = w.window->findChild<QComboBox *>(u"record-sleeve-grade"_s);
    ASSERT_TRUE(media && sleeve);
    media->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(media->hasFocus());
    media->showPopup();
    QAbstractItemView *menu = media->view();
    ASSERT_TRUE(menu->isVisible());
    // From "Very Good+" one down to "Very Good".
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    ASSERT_TRUE(w.h.model().isPreparingRecordChange());
    w.settle();
    // The window's focus is on the menu again (the platform hands the window
    // its activation back from the closed menu).
    EXPECT_EQ(w.window->focusWidget(), media);
    QApplication::setActiveWindow(w.window);
    ASSERT_EQ(QApplication::focusWidget(), media);

    QTest::keyClick(media, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), sleeve);
    QTest::keyClicks(sleeve, u"F"_s);
    w.settle();
    EXPECT_EQ(QApplication::focusWidget(), sleeve);

    const std::optional<RecordItem> stored = w.storedRecord();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->condition(), MediaCondition::veryGood);
    EXPECT_EQ(stored->sleeveCondition(), MediaCondition::fair);
}

// A click on another control while a field's edit is pending saves the edit
// and then does what the click asked for: the press that took the focus from
// the field started the change, which took input away before the press landed.
TEST(MainWindowEditing, AClickElsewhereSavesTheFieldAndThenActs)
{
    struct Case {
        const char *name;
        bool releaseDuringTheChange;
    };
    const Case cases[] = {
        { "press and release while the change is prepared", true },
        { "release after the change", false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditingWindow w;
        QLineEdit *title = w.typeInto(u"Sketches of Spain"_s);
        ASSERT_NE(title, nullptr);
        auto *wantlist = w.window->findChild<QPushButton *>(u"sidebar-wantlist"_s);
        ASSERT_NE(wantlist, nullptr);
        const QPoint middle = wantlist->rect().center();
        QTest::mousePress(wantlist, Qt::LeftButton, {}, middle);
        ASSERT_TRUE(w.h.model().isPreparingRecordChange());
        if (c.releaseDuringTheChange)
            QTest::mouseRelease(wantlist, Qt::LeftButton, {}, middle);
        w.settle();
        if (!c.releaseDuringTheChange)
            QTest::mouseRelease(wantlist, Qt::LeftButton, {}, middle);
        QCoreApplication::processEvents();
        EXPECT_EQ(w.storedTitle(), u"Sketches of Spain"_s);
        EXPECT_EQ(w.h.model().browse().workspace(), CollectionWorkspace::wantlist);
    }
}

// As a window system delivers it: the press goes to the deepest control under
// the pointer (a row's title label inside its button), through the window.
// Typing in Title and then clicking a sidebar row saves the title and selects the row.
TEST(MainWindowEditing, ClickingASidebarRowWhileTypingSavesTheEditAndSelectsTheRow)
{
    struct Case {
        const char *name;
        QString row;
        std::function<bool(AppModel &)> selected;
    };
    const Case cases[] = {
        { "Storage", u"collection-scope-storage"_s,
            [](AppModel &m) {
                return m.browse().storageFilter() == CollectionStorageFilter::inStorage
                    && m.browse().workspace() == CollectionWorkspace::collection;
            } },
        { "All Records", u"collection-scope-all"_s,
            [](AppModel &m) { return m.browse().storageFilter() == CollectionStorageFilter::all; } },
        { "Wantlist", u"sidebar-wantlist"_s,
            [](AppModel &m) { return m.browse().workspace() == CollectionWorkspace::wantlist; } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EditingWindow w;
        ASSERT_EQ(w.h.model().browse().storageFilter(), CollectionStorageFilter::active);
        QLineEdit *title = w.typeInto(u"Sketches of Spain"_s);
        ASSERT_NE(title, nullptr);
        auto *row = w.window->findChild<QPushButton *>(c.row);
        ASSERT_NE(row, nullptr);
        // The row's title, where a user's pointer lands.
        QLabel *label = nullptr;
        for (QLabel *child : row->findChildren<QLabel *>()) {
            if (!child->text().isEmpty() && (!label || child->width() > label->width()))
                label = child;
        }
        ASSERT_NE(label, nullptr);
        QWindow *window = w.window->windowHandle();
        ASSERT_NE(window, nullptr);
        const QPoint at = w.window->mapFromGlobal(label->mapToGlobal(label->rect().center()));
        ASSERT_EQ(w.window->childAt(at), label);
        QTest::mousePress(window, Qt::LeftButton, {}, at);
        ASSERT_TRUE(w.h.model().isPreparingRecordChange());
        QTest::mouseRelease(window, Qt::LeftButton, {}, at);
        w.settle();
        QCoreApplication::processEvents();
        EXPECT_EQ(w.storedTitle(), u"Sketches of Spain"_s);
        EXPECT_TRUE(c.selected(w.h.model()));
        EXPECT_TRUE(row->isChecked());
    }
}

// A press while a change is already being prepared is not held for later: the
// window was busy when the user pressed.
TEST(MainWindowEditing, APressDuringALaterPartOfAChangeIsNotReplayed)
{
    EditingWindow w;
    QLineEdit *title = w.typeInto(u"Sketches of Spain"_s);
    ASSERT_NE(title, nullptr);
    QTest::keyClick(title, Qt::Key_Return);
    // The pass that started the change is over; the change itself is not.
    QObject *held = w.window->findChild<QObject *>(u"held-click"_s);
    ASSERT_NE(held, nullptr);
    QCoreApplication::sendPostedEvents(held, QEvent::MetaCall);
    ASSERT_TRUE(w.h.model().isPreparingRecordChange());
    auto *wantlist = w.window->findChild<QPushButton *>(u"sidebar-wantlist"_s);
    ASSERT_NE(wantlist, nullptr);
    QTest::mouseClick(wantlist, Qt::LeftButton);
    w.settle();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.storedTitle(), u"Sketches of Spain"_s);
    EXPECT_EQ(w.h.model().browse().workspace(), CollectionWorkspace::collection);
}

TEST(MainWindowEditing, AHiddenWorkspaceTakingTheFocusInCodeNeitherEndsNorMovesTheTyping)
{
    EditingWindow w;
    for (CollectionWorkspace workspace : allCollectionWorkspaces)
        w.h.model().browse().setWorkspace(workspace);
    w.h.model().browse().setWorkspace(CollectionWorkspace::collection);
    QCoreApplication::processEvents();
    QLineEdit *editor = w.typeInto(u"Sketches"_s);
    ASSERT_NE(editor, nullptr);
    const qsizetype steps = w.h.model().undoSnapshotCount();

    // As a lookup finishing on a page behind the collection asks for its field.
    auto *deck = w.window->findChild<CollectionWorkspaceDeck *>();
    ASSERT_NE(deck, nullptr);
    QLineEdit *hidden = nullptr;
    for (QLineEdit *field : deck->view(CollectionWorkspace::boxes)->findChildren<QLineEdit *>()) {
        if (field->focusPolicy() != Qt::NoFocus && field->isEnabled())
            hidden = field;
    }
    ASSERT_NE(hidden, nullptr);
    hidden->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();

    EXPECT_EQ(QApplication::focusWidget(), editor);
    EXPECT_FALSE(w.h.model().isPreparingRecordChange());
    EXPECT_EQ(w.h.model().undoSnapshotCount(), steps);
    EXPECT_EQ(w.title(), u"Kind of Blue"_s);
    QTest::keyClicks(editor, u" of Spain"_s);
    EXPECT_EQ(editor->text(), u"Sketches of Spain"_s);
    QTest::keyClick(editor, Qt::Key_Return);
    w.settle();
    EXPECT_EQ(w.title(), u"Sketches of Spain"_s);
    EXPECT_EQ(w.h.model().undoSnapshotCount(), steps + 1);
}
