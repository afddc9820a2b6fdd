/*
 * Covers the export actions that the File menu shares with the toolbar's "Import / Export" button.
 * The first test changes the browse state and reads back which actions are enabled or visible. The
 * second triggers two of them: one opens the Markdown sheet for the shown records, the other
 * writes the collection as CSV through a replaced save panel.
 */
#include "shell_harness.h"

#include "app/browser/browse_state.h"
#include "app/exports/export_actions.h"
#include "app/exports/markdown_export_view.h"
#include "app/model/app_model_edits_support.h"
#include "app/shell/export_menu.h"
#include "core/library/smart_collection.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// Looks the menu up by object name and returns an empty list if it is absent, in which case the
// first test's contains() checks fail.
QList<QAction *> fileMenuActions(MainWindow *window)
{
    for (QAction *menu : window->menuBar()->actions()) {
        if (menu->menu() && menu->menu()->objectName() == u"menu-file"_s)
            return menu->menu()->actions();
    }
    return {};
}

// The same QAction objects have to be in both places, so a state set on one entry holds for the
// other.
TEST(ExportMenu, OneSetOfActionsInTheFileMenuAndTheToolbar)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    ASSERT_TRUE(h.models.addRecord(1, u"Blue Train"_s));
    ASSERT_TRUE(h.models.addRecord(2, u"Giant Steps"_s));
    ExportMenu *exports = window->exportMenu();
    auto *button = window->findChild<QToolButton *>(u"import-export"_s);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->menu(), exports->menu());
    EXPECT_EQ(button->accessibleName(), u"Import / Export"_s);
    const QList<QAction *> file = fileMenuActions(window);
    // Checks one direction only: the File menu may hold further actions that the toolbar's menu
    // lacks.
    for (QAction *action : exports->menu()->actions())
        EXPECT_TRUE(file.contains(action)) << action->text().toStdString();

    QAction *shown = exports->exportShownRecords();
    EXPECT_TRUE(shown->isEnabled());
    // The action is read right after each change with no event loop pass between, so it has to
    // follow the browse state at once. It is off when the search matches nothing and off in the
    // sales workspace.
    h.model().browse().setSearchText(u"no such copy"_s);
    EXPECT_FALSE(shown->isEnabled());
    h.model().browse().setSearchText(QString());
    h.model().browse().setWorkspace(CollectionWorkspace::sales);
    EXPECT_FALSE(shown->isEnabled());
    h.model().browse().setWorkspace(CollectionWorkspace::collection);
    EXPECT_TRUE(shown->isEnabled());

    // The smart collection entry is visible only while such a collection is selected, and it
    // carries that collection's name.
    EXPECT_FALSE(exports->smartCollectionMenu()->isVisible());
    ASSERT_FALSE(h.model().smartCollections().isEmpty());
    const SmartCollection collection = h.model().smartCollections().first();
    h.model().browse().selectSmartCollection(collection);
    EXPECT_TRUE(exports->smartCollectionMenu()->isVisible());
    EXPECT_EQ(exports->smartCollectionMenu()->text(), u"Export "_s + collection.name);
    h.model().browse().selectSmartCollection(std::nullopt);
    EXPECT_FALSE(exports->smartCollectionMenu()->isVisible());
}

// The search for "Giant" leaves one of the two copies shown. The Markdown sheet counts that 1,
// while the CSV export ignores the search and writes both.
TEST(ExportMenu, ShownRecordsOpenTheSheetAndTheCollectionExportWrites)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    ASSERT_TRUE(h.models.addRecord(1, u"Blue Train"_s));
    ASSERT_TRUE(h.models.addRecord(2, u"Giant Steps"_s));
    h.model().browse().setSearchText(u"Giant"_s);

    window->exportMenu()->exportShownRecords()->trigger();
    MarkdownExportView *sheet = window->exportMenu()->sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->findChild<QLabel *>(u"markdown-export-count"_s)->text(), u"1 copy \u00b7 Markdown"_s);
    sheet->reject();
    EXPECT_FALSE(sheet->isVisible());

    QTemporaryDir dir;
    h.model().exports().setSavePanel(
        [&](const QString &name, bool) { return std::optional<QString>(dir.filePath(name)); });
    // The spy has to exist before the trigger, or a signal sent during it would be missed.
    QSignalSpy finished(&h.model().exports(), &ExportActions::finished);
    window->findChild<QAction *>(u"exportCSVAction"_s)->trigger();
    // Waits only if the signal has not come yet. wait() looks for a further emission, so after an
    // early one it would sit out the full 20 seconds.
    if (finished.isEmpty())
        finished.wait(20000);
    ASSERT_EQ(finished.size(), 1);
    EXPECT_EQ(window->findChild<QLabel *>(u"statusMessage"_s)->text(), u"Exported 2 records as CSV."_s);
    EXPECT_TRUE(QFile::exists(dir.filePath(u"Sleevebox Collection.csv"_s)));
}

} // namespace
