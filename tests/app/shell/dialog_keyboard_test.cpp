// The keyboard in the sheets and windows over the real main window: every
// editor sheet takes typed text at once in its first field, the Settings
// window sits over the main window and closes with Escape, Ctrl+W and
// "Close", and the toolbar's search field clears with Escape and moves on
// into the results with Down or Return.
#include "shell_harness.h"

#include "app/model/app_model_edits_support.h"

#include "app/batches/batch_editor.h"
#include "app/boxes/box_address_editor.h"
#include "app/boxes/locations_dialog.h"
#include "app/browser/browse_state.h"
#include "app/browser/collection_browser.h"
#include "app/browser/record_table_view.h"
#include "app/listening/listening_entry_view.h"
#include "app/loans/loan_editor.h"
#include "app/sales/sales_editor.h"
#include "app/shell/workspace_deck.h"
#include "app/smart/smart_collection_editor.h"
#include "app/wantlist/acquire_wanted_view.h"
#include "app/wantlist/wanted_release_editor.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// The real main window over two copies, active as for a user.
struct KeyboardWindow : test::TwoCopyWindow {
    // Types into whatever has the focus now, as a user does.
    static void type(const QString &text)
    {
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "no control has the focus";
        QTest::keyClicks(focus, text);
    }
};

QString textOf(QWidget *field)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        return line->text();
    if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        return plain->toPlainText();
    return QString();
}

} // namespace

// Each editor sheet, opened over the window, has its first field focused, so
// the first words typed land there.
TEST(DialogKeyboard, EveryEditorSheetTakesTypedTextInItsFirstFieldAtOnce)
{
    KeyboardWindow w;
    AppModel &model = w.h.model();
    const RecordItem copy = model.records().first();
    const SavedBox box { QUuid::createUuid(), u"Shelf A"_s, 50, {}, {} };
    WantedRelease wanted;
    wanted.id = QUuid::createUuid();
    wanted.release = WantedRelease::blankRelease(Timestamp::now(model.clock()));
    wanted.createdAt = Timestamp::now(model.clock());
    struct Case {
        const char *sheet;
        std::function<QDialog *(QWidget *)> open;
        QString firstField;
    };
    const QList<Case> cases = {
        { "New Wanted Release",
            [&](QWidget *parent) { return new WantedReleaseEditor(model, std::nullopt, u"EUR"_s, parent); },
            u"wanted-editor-artist"_s },
        { "Mark as Acquired", [&](QWidget *parent) { return new AcquireWantedView(model, wanted, parent); },
            u"acquire-wanted-paid"_s },
        { "Lend Copy", [&](QWidget *parent) { return new LoanEditor(model, copy, std::nullopt, parent); },
            u"loan-editor-borrower"_s },
        { "Save Smart Collection",
            [&](QWidget *parent) { return new SmartCollectionEditor(model, std::nullopt, parent); },
            u"smart-collection-name"_s },
        { "Mark as Sold",
            [&](QWidget *parent) { return new SalesEditor(model, copy, std::nullopt, true, u"EUR"_s, parent); },
            u"sales-editor-amount"_s },
        { "New Batch", [&](QWidget *parent) { return new BatchEditor(model, std::nullopt, parent); }, u"batch-name"_s },
        { "Saved Locations", [&](QWidget *parent) { return new LocationsDialog(model, parent); }, u"locations-name"_s },
        { "Box Address",
            [&](QWidget *parent) {
                return new BoxAddressEditor(model, box, BoxAddress(box.id, { u"Study"_s, u"Shelf 2"_s }), parent);
            },
            u"storage-address-0"_s },
        { "Log Listening", [&](QWidget *parent) { return new ListeningEntryView(model, copy, std::nullopt, parent); },
            u"listening-entry-played"_s },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sheet);
        QDialog *sheet = c.open(w.window);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
        QCoreApplication::processEvents();
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr) << "nothing in the sheet has the focus";
        EXPECT_EQ(focus->window(), sheet);
        EXPECT_EQ(focus->objectName(), c.firstField);
        if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus)) {
            KeyboardWindow::type(u"Typed"_s);
            EXPECT_TRUE(textOf(focus).contains(u"Typed"_s)) << textOf(focus).toStdString();
        }
        sheet->reject();
        QCoreApplication::processEvents();
    }
}

// The sheet opened from the wantlist's "+" as the user opens it.
TEST(DialogKeyboard, NewWantedReleaseFromTheWantlistTakesTheArtistAtOnce)
{
    KeyboardWindow w;
    w.h.model().browse().setWorkspace(CollectionWorkspace::wantlist);
    QCoreApplication::processEvents();
    auto *add = w.window->findChild<QToolButton *>(u"wantlist-new"_s);
    ASSERT_NE(add, nullptr);
    add->click();
    QCoreApplication::processEvents();
    auto *editor = w.window->findChild<WantedReleaseEditor *>();
    ASSERT_NE(editor, nullptr);
    KeyboardWindow::type(u"Nina Simone"_s);
    EXPECT_EQ(editor->artistField()->text(), u"Nina Simone"_s);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    KeyboardWindow::type(u"Pastel Blues"_s);
    EXPECT_EQ(editor->titleField()->text(), u"Pastel Blues"_s);
    editor->reject();
}

// The Settings window opens centred over the main window it came from, tied
// to it, within the screen; Escape, Ctrl+W and "Close" each close it.
TEST(DialogKeyboard, TheSettingsWindowSitsOverTheMainWindowAndClosesFromTheKeyboard)
{
    KeyboardWindow w;
    const QRect available = w.window->screen()->availableGeometry();
    w.window->action(u"settingsAction"_s)->trigger();
    SettingsWindow *settings = w.h.app->settingsWindow();
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->isVisible());
    QApplication::setActiveWindow(settings);
    QCoreApplication::processEvents();
    ASSERT_NE(settings->windowHandle(), nullptr);
    EXPECT_EQ(settings->windowHandle()->transientParent(), w.window->windowHandle());
    EXPECT_TRUE(available.contains(settings->frameGeometry()));
    if (available.contains(w.window->frameGeometry()))
        EXPECT_LE((settings->frameGeometry().center() - w.window->frameGeometry().center()).manhattanLength(), 2);
    // The pane list has the focus: a typed letter goes to its pane.
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(QApplication::focusWidget()->window(), settings);
    KeyboardWindow::type(u"B"_s);
    EXPECT_EQ(settings->currentPane(), u"Backups"_s);

    const QList<std::pair<const char *, std::function<void()>>> closings = {
        { "Escape", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); } },
        { "Ctrl+W", [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier); } },
        { "Close", [&] { settings->findChild<QPushButton *>(u"settings-close"_s)->click(); } },
    };
    for (const auto &[name, close] : closings) {
        SCOPED_TRACE(name);
        w.window->action(u"settingsAction"_s)->trigger();
        ASSERT_EQ(w.h.app->settingsWindow(), settings);
        QApplication::setActiveWindow(settings);
        QCoreApplication::processEvents();
        ASSERT_TRUE(settings->isVisible());
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        close();
        QCoreApplication::processEvents();
        EXPECT_FALSE(settings->isVisible());
    }
}

// Escape empties the toolbar's search; Down and Return move into the list,
// onto the first copy shown.
TEST(DialogKeyboard, TheSearchFieldClearsWithEscapeAndMovesIntoTheResults)
{
    KeyboardWindow w;
    QLineEdit *search = w.window->findChild<QLineEdit *>(u"collection-toolbar-search"_s);
    ASSERT_NE(search, nullptr);
    BrowseState &browse = w.h.model().browse();
    auto *browser = w.window->findChild<CollectionBrowser *>();
    ASSERT_NE(browser, nullptr);
    for (const Qt::Key key : { Qt::Key_Down, Qt::Key_Return }) {
        SCOPED_TRACE(key == Qt::Key_Down ? "Down" : "Return");
        browse.setSelectedRecordID(std::nullopt);
        search->setFocus(Qt::ShortcutFocusReason);
        ASSERT_TRUE(search->hasFocus());
        QTest::keyClicks(search, u"Milestones"_s);
        EXPECT_EQ(browse.searchText(), u"Milestones"_s);
        ASSERT_TRUE(test::spinUntil([&] { return browse.isSearchReady(); }));
        QTest::keyClick(search, key);
        EXPECT_EQ(browse.selectedRecordID(), std::optional(samples::uuid(2)));
        EXPECT_EQ(browse.selectedRecordIDs(), QSet<QUuid> { samples::uuid(2) });
        EXPECT_EQ(QApplication::focusWidget(), browser->table());
        EXPECT_EQ(browser->table()->currentIndex().row(), 0);

        // Back in the field, Escape empties the search and keeps the focus;
        // on an empty field it does nothing more.
        search->setFocus(Qt::ShortcutFocusReason);
        QTest::keyClick(search, Qt::Key_Escape);
        EXPECT_TRUE(search->text().isEmpty());
        EXPECT_TRUE(browse.searchText().isEmpty());
        EXPECT_TRUE(search->hasFocus());
        QTest::keyClick(search, Qt::Key_Escape);
        EXPECT_TRUE(search->hasFocus());
    }

    // Nothing shown: Down leaves the focus in the field.
    QTest::keyClicks(search, u"no such record"_s);
    ASSERT_TRUE(test::spinUntil([&] { return browse.isSearchReady(); }));
    QTest::keyClick(search, Qt::Key_Down);
    EXPECT_TRUE(search->hasFocus());
}
