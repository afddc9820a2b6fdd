/*
 * Takes a CSV file through the import sheet, from the File menu action to the records in the
 * library. Reading the file and applying a mapping both finish later, so each is followed by a
 * wait before the preview is read. Only then is the import started, and the new records are
 * checked in the model together with the selection.
 */
#include "shell_harness.h"

#include "app/browser/browse_state.h"
#include "app/imports/csv_import_view.h"
#include "app/model/app_model_edits_support.h"
#include "app/shell/export_menu.h"
#include "app/widgets/menu_field.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

TEST(CSVImportMenu, TheFileMenuOpensTheSheetAndAnImportLandsSelected)
{
    test::ShellHarness h;
    MainWindow *window = h.start().openMainWindow();
    ASSERT_TRUE(h.models.addRecord(1, u"Blue Train"_s));
    QAction *importCSV = test::fileMenuAction(window, u"importCSVAction"_s);
    ASSERT_NE(importCSV, nullptr);
    EXPECT_EQ(importCSV->text(), u"Import CSV…"_s);
    EXPECT_TRUE(window->exportMenu()->menu()->actions().contains(importCSV));

    importCSV->trigger();
    CSVImportView *sheet = window->exportMenu()->importSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), window);
    // A second trigger keeps the one sheet.
    importCSV->trigger();
    EXPECT_EQ(window->exportMenu()->importSheet(), sheet);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"records.csv"_s);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Album,Band,Notes\nTago Mago,Can,first\nNeu!,Neu!,second\n");
    // Closing flushes the buffered text, so the sheet finds the whole file on disk.
    file.close();
    // With no delay the waits below last only as long as the preparation itself.
    sheet->setPreviewDelay(std::chrono::milliseconds(0));
    sheet->readFile(path);
    ASSERT_TRUE(test::spinUntil([&] { return sheet->document() && !sheet->isPreparing(); }));
    // "Band" is no suggested header: the user maps it to the artist.
    ASSERT_FALSE(sheet->mapping().contains(ImportField::artist));
    // Counted from zero, the columns are Album 0, Band 1 and Notes 2, so 1 picks Band and the
    // first preview record gets the artist "Can".
    sheet->mappingMenu(ImportField::artist)->choose(1);
    ASSERT_TRUE(test::spinUntil([&] { return !sheet->isPreparing(); }));
    EXPECT_EQ(sheet->preview().first().record->artist(), u"Can"_s);

    QPointer<CSVImportView> watched(sheet);
    sheet->importButton()->click();
    ASSERT_TRUE(test::spinUntil([&] { return !watched || !watched->isVisible(); }));
    // One record was there and the file adds two, which makes 3. The file's first row is expected
    // at the front of the list, ahead of "Blue Train", and it is also the selected one.
    ASSERT_EQ(h.model().records().size(), 3);
    EXPECT_EQ(h.model().records().first().title(), u"Tago Mago"_s);
    EXPECT_EQ(h.model().records().first().artist(), u"Can"_s);
    EXPECT_EQ(h.model().browse().selectedRecordID(), h.model().records().first().id());
    EXPECT_TRUE(window->isEnabled());
}

} // namespace
