/*
 * Fills a library with forty sample copies in one change, opens the main window on it and compares
 * the summary, two metric tiles and the table with the sample. The change has to be finished
 * before the window opens, as the checks read the widgets without waiting. Pictures are written
 * only when the environment variable names a folder.
 */
#include "sample_library.h"
#include "shell_harness.h"

#include "app/widgets/metric_tile.h"
#include "app/shell/sidebar.h"

#include "app/browser/collection_browser.h"
#include "app/browser/record_table_model.h"
#include "app/browser/record_table_view.h"
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>

#include <gtest/gtest.h>

using namespace sleevebox;

// The frame over a 40-copy library. With SLEEVEBOX_SHELL_PREVIEW_DIR set, it also
// leaves a picture of the window and the library file there, for a look by eye
// and for starting the real application on the same library.
TEST(MainWindow, ShowsAFortyCopyLibrary)
{
    test::ShellHarness h;
    SleeveboxApp &app = h.start();
    const QList<RecordItem> records = test::fortyCopies();
    LibraryDocument document = h.model().libraryDocument();
    document.setRecords(records);
    bool saved = false;
    // The callback sets `saved` through a reference, so the flag means something only after
    // waitForChange() has returned.
    h.model().prepareRecordChange(document, QStringLiteral("Import Records"), false, [&](bool ok) { saved = ok; });
    h.models.waitForChange();
    ASSERT_TRUE(saved);

    MainWindow *window = app.openMainWindow();
    window->resize(1600, 1000);
    // The vinyl count is worked out from the sample itself, while the tape count of 4 below is
    // fixed and has to be changed along with the sample.
    const int vinyl = int(std::count_if(
        records.cbegin(), records.cend(), [](const RecordItem &r) { return r.format() == MediaFormat::vinyl; }));
    EXPECT_EQ(window->findChild<QLabel *>(QStringLiteral("collection-summary-count"))->text(), QStringLiteral("40"));
    EXPECT_EQ(window->findChild<MetricTile *>(QStringLiteral("metric-tile-vinyl"))->value(), QString::number(vinyl));
    EXPECT_EQ(window->findChild<MetricTile *>(QStringLiteral("metric-tile-tape"))->value(), QStringLiteral("4"));
    QAbstractItemModel *table = window->findChild<CollectionBrowser *>()->table()->model();
    int copies = 0;
    // A row without a record ID adds 0, so the sum counts copies rather than table rows.
    for (int row = 0; row < table->rowCount(); ++row)
        copies += table->index(row, 0).data(RecordTableModel::RecordIDRole).toUuid().isNull() ? 0 : 1;
    EXPECT_EQ(copies, 40);

    const QString preview = qEnvironmentVariable("SLEEVEBOX_SHELL_PREVIEW_DIR");
    if (!preview.isEmpty()) {
        QDir().mkpath(preview);
        QCoreApplication::processEvents();
        window->grab().save(preview + QStringLiteral("/main-window.png"));
        // QFile::copy() does not overwrite, so a library file left by an earlier run has to go
        // first.
        QFile::remove(preview + QStringLiteral("/collection.json"));
        QFile::copy(h.models.libraryPath(), preview + QStringLiteral("/collection.json"));
        // Starts a change so that the second picture shows the window while it is still running.
        // The wait at the end lets it finish before the harness is destroyed.
        h.startChange();
        QCoreApplication::processEvents();
        window->grab().save(preview + QStringLiteral("/main-window-saving.png"));
        h.models.waitForChange();
    }
}
