/*
 * Follows the PDF collection report from its menu action to a file on disk. The save panel and the
 * opener are replaced by lambdas before the action is triggered, so the save needs no dialog and
 * starts no outside viewer. The path then comes from a temporary folder, and the launched URL ends
 * up in a list that the test compares.
 */
#include "shell_harness.h"

#include "app/browser/browse_state.h"
#include "app/model/app_model_edits_support.h"
#include "app/reports/collection_report_view.h"
#include "app/reports/report_actions.h"
#include "app/shell/export_menu.h"
#include "app/widgets/collection_scope_field.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// Finds the menu by its object name, so the test does not depend on the title shown. With no such
// menu the list is empty, and a contains() check on it simply fails.
QList<QAction *> fileMenu(MainWindow *window)
{
    for (QAction *menu : window->menuBar()->actions())
        if (menu->menu() && menu->menu()->objectName() == u"menu-file"_s)
            return menu->menu()->actions();
    return {};
}

// The report from the real window: first in the toolbar's "Import / Export"
// menu and among the File menu's entries; the sheet saves the selected copies,
// the viewer's launch goes to the model's opener and the status row tells.
TEST(CollectionReportMenu, TheWindowsEntryMakesTheReportOfTheSelectedCopies)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    ASSERT_TRUE(h.models.addRecord(1, u"Blue Train"_s));
    ASSERT_TRUE(h.models.addRecord(2, u"Giant Steps"_s));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"Sleevebox Collection Report.pdf"_s);
    // Answers with the suggested name inside the temporary folder. The file is later expected at
    // the fixed path above, so this checks the suggested name as well.
    h.model().reports().setSavePanel([&](const QString &name) { return std::optional(dir.filePath(name)); });
    QList<QUrl> opened;
    h.model().reports().setOpener([&](const QUrl &file) { opened.append(file); });

    ExportMenu *exports = window->exportMenu();
    QAction *report = exports->collectionReportAction();
    EXPECT_EQ(report->text(), u"Collection Report (PDF)..."_s);
    EXPECT_EQ(exports->menu()->actions().first(), report);
    EXPECT_TRUE(fileMenu(window).contains(report));

    h.model().browse().setSelectedRecordIDs({ samples::uuid(2) });
    report->trigger();
    // Guarded pointer, because the sheet may be deleted once it closes. The wait after the save
    // accepts either a deleted or a hidden sheet.
    QPointer<CollectionReportView> sheet = exports->reportSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    report->trigger(); // one sheet at a time
    EXPECT_EQ(exports->reportSheet(), sheet);

    sheet->scopeField()->setScope(CollectionReportScope::selected);
    sheet->saveButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return !sheet || !sheet->isVisible(); }));
    EXPECT_EQ(opened, QList<QUrl> { QUrl::fromLocalFile(path) });
    // Two records are in the library and one is selected, so a count of 1 shows that the scope was
    // applied.
    EXPECT_EQ(h.model().statusMessage(), u"Saved PDF report with 1 copies."_s);
    EXPECT_TRUE(QFileInfo(path).size() > 0);
    EXPECT_TRUE(window->isEnabled());
}

} // namespace
