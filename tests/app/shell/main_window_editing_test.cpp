#include "shell_harness.h"

#include "app/inspector/field_controls.h"
#include "app/model/browse_state.h"
#include "core/store/library_store.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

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
    QString storedTitle()
    {
        LibraryStore store(h.models.libraryPath());
        auto records = store.load();
        return records && !records->isEmpty() ? records->first().title() : u"<unreadable>"_s;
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
    // The change disables the window, which takes the focus from the field:
    // that commits nothing a second time, and the field keeps the draft.
    ASSERT_TRUE(w.h.model().isPreparingRecordChange());
    EXPECT_FALSE(editor->hasFocus());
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
