/*
 * Drives the CSV import sheet from a file on disk to stored copies and checks what is kept when a
 * step fails. Reading a file, changing the separator or changing the mapping starts a preparation
 * that ends later in the event loop, so tests wait for it before they look at the preview or start
 * the import. The import then recomputes the rows and commits them through the model, and reports
 * the outcome in one signal. Tests of a refused or cancelled import compare the library file's
 * bytes or check that the preview is still there.
 */
#include "app/model/app_model_edits_support.h"

#include "app/imports/csv_import_view.h"
#include "app/imports/import_preview_model.h"
#include "app/widgets/empty_state_panel.h"
#include "app/widgets/menu_field.h"
#include "core/store/library_store.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

// Two valid rows with different release IDs, so both count as ready next to the two seeded copies.
// There is no label column, which leaves that field unmapped.
const QString fixtureCSV = u"Title,Artist,Discogs ID,Year\n"
                           u"A,Can,11,1971\n"
                           u"B,Neu!,12,1972\n"_s;

// The sheet is declared after the model and the temporary folder and is therefore destroyed before
// them.
struct SheetFixture {
    ModelHarness h;
    QTemporaryDir files;
    std::unique_ptr<CSVImportView> sheet;

    SheetFixture()
    {
        h.start();
        ok = seed(h, { makeRecord(1, u"X"_s), makeRecord(2, u"Y"_s) });
        sheet = std::make_unique<CSVImportView>(*h.model);
        // With no delay a preparation starts as soon as the event loop runs, which keeps the waits
        // short.
        sheet->setPreviewDelay(std::chrono::milliseconds(0));
    }
    AppModel &model() { return *h.model; }

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = files.filePath(name);
        QFile file(path);
        // Opening for writing empties an existing file, so a second load under the same name
        // replaces the first content completely.
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }

    // Runs `action` and waits until the preparation it started has landed.
    bool prepared(const std::function<void()> &action)
    {
        // The action must have set the preparing state by the time it returns; otherwise the wait
        // would end at once and the checks would see the old preview.
        action();
        return spinUntil([&] { return !sheet->isPreparing(); });
    }

    // True only means that the preparation has ended. A file that fails to parse also gives true,
    // so tests check the document or the error separately.
    bool load(const QByteArray &bytes)
    {
        const QString path = write(u"collection.csv"_s, bytes);
        return prepared([&] { sheet->readFile(path); });
    }

    // Gives the reported outcome, or no value if the signal did not come in time. A test expecting
    // false therefore does not pass on a timeout.
    std::optional<bool> import()
    {
        // The spy is set up before the import starts, so a result reported straight away is not
        // missed.
        QSignalSpy finished(sheet.get(), &CSVImportView::importFinished);
        sheet->startImport();
        if (!spinUntil([&] { return !finished.isEmpty(); }))
            return std::nullopt;
        return finished.first().first().toBool();
    }

    bool ok = false;
};

TEST(CSVImportView, WithoutADocumentThePlaceholderShowsAndImportIsOff)
{
    SheetFixture f;
    // Children count as visible only once the sheet is shown, so the visibility checks below
    // depend on this call.
    f.sheet->show();
    EXPECT_EQ(f.sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(f.sheet->windowTitle(), u"Import Collection"_s);
    auto *placeholder = f.sheet->findChild<EmptyStatePanel *>(u"csv-import-placeholder"_s);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_EQ(placeholder->titleLabel()->text(), u"Choose a CSV file"_s);
    EXPECT_FALSE(f.sheet->countsLabel()->isVisible());
    EXPECT_FALSE(f.sheet->importButton()->isEnabled());
    EXPECT_EQ(f.sheet->importButton()->text(), u"Import 0 Records"_s);
    EXPECT_FALSE(f.sheet->findChild<QWidget *>(u"csv-import-preparing"_s)->isVisible());
    EXPECT_EQ(f.sheet->findChild<QLabel *>(u"csv-import-file"_s)->text(), u"No file selected"_s);

    // A separator picked before a file only changes the menu.
    f.sheet->separatorMenu()->choose(1);
    EXPECT_EQ(f.sheet->delimiter(), u";"_s);
    EXPECT_EQ(f.sheet->separatorMenu()->value(), u"Semicolon"_s);
    EXPECT_FALSE(f.sheet->isPreparing());
    EXPECT_FALSE(f.sheet->document());
}

TEST(CSVImportView, AFileIsParsedMappedAndPreviewed)
{
    SheetFixture f;
    // Attached before the first load so that it watches the preview model through every refresh in
    // this test.
    QAbstractItemModelTester tester(f.sheet->table()->model());
    ASSERT_TRUE(f.load(fixtureCSV.toUtf8()));
    ASSERT_TRUE(f.sheet->document());
    EXPECT_EQ(f.sheet->filename(), u"collection.csv"_s);
    EXPECT_EQ(f.sheet->mapping().at(ImportField::title), 0);
    EXPECT_EQ(f.sheet->mappingMenu(ImportField::artist)->value(), u"Artist"_s);
    EXPECT_EQ(f.sheet->mappingMenu(ImportField::label)->value(), u"Not imported"_s);
    ASSERT_EQ(f.sheet->preview().size(), 2);
    EXPECT_EQ(f.sheet->countsLabel()->text(), u"2 ready · 0 errors"_s);
    EXPECT_EQ(f.sheet->importButton()->text(), u"Import 2 Records"_s);
    EXPECT_TRUE(f.sheet->importButton()->isEnabled());
    const QAbstractItemModel *table = f.sheet->table()->model();
    EXPECT_EQ(table->index(0, ImportPreviewModel::RowColumn).data().toString(), u"2"_s);
    EXPECT_EQ(table->index(1, ImportPreviewModel::ArtistColumn).data().toString(), u"Neu!"_s);
    EXPECT_EQ(table->index(0, ImportPreviewModel::StatusColumn).data().toString(), u"Ready"_s);
    EXPECT_EQ(table->index(0, ImportPreviewModel::StatusColumn).data(Qt::ToolTipRole).toString(), u"Ready to import"_s);

    // "Not imported" for the year: the preview is made again without it.
    const qsizetype notImported = f.sheet->document()->headers().size();
    ASSERT_TRUE(f.prepared([&] { f.sheet->mappingMenu(ImportField::year)->choose(notImported); }));
    EXPECT_FALSE(f.sheet->mapping().contains(ImportField::year));
    EXPECT_FALSE(f.sheet->preview().first().record->releaseYear());
    // Mapping the year to the artist column makes every row an error.
    ASSERT_TRUE(f.prepared([&] { f.sheet->setMapping(ImportField::year, 1); }));
    EXPECT_EQ(f.sheet->errorCount(), 2);
    EXPECT_FALSE(f.sheet->importButton()->isEnabled());
    EXPECT_EQ(table->index(0, ImportPreviewModel::StatusColumn).data().toString(), u"Invalid Year"_s);
    // The error is shown in colour as well as in text.
    EXPECT_EQ(table->index(0, ImportPreviewModel::StatusColumn).data(Qt::ForegroundRole).value<QBrush>().color(),
        QColor(Qt::red));

    // Another separator parses the same bytes again and starts from its suggestion.
    ASSERT_TRUE(f.prepared([&] { f.sheet->setDelimiter(u";"_s); }));
    ASSERT_TRUE(f.sheet->document());
    // The file has no semicolon, so its whole header line becomes a single column. No field
    // matches that name, the mapping stays empty and each row lacks a title.
    EXPECT_EQ(f.sheet->document()->headers(), QStringList { u"Title,Artist,Discogs ID,Year"_s });
    EXPECT_TRUE(f.sheet->mapping().empty());
    EXPECT_EQ(f.sheet->preview().first().error, u"Title is required"_s);
}

TEST(CSVImportView, DuplicatesOnlyCountWhenIncluded)
{
    SheetFixture f;
    // Both rows carry release 7. The first one claims it and the second becomes the duplicate, so
    // one of the two would be imported.
    ASSERT_TRUE(f.load("Title,Discogs ID\nA,7\nB,7\n"_ba));
    EXPECT_EQ(f.sheet->countToImport(), 1);
    const QAbstractItemModel *table = f.sheet->table()->model();
    EXPECT_EQ(table->index(1, ImportPreviewModel::StatusColumn).data().toString(), u"Duplicate - skipped"_s);
    EXPECT_EQ(
        table->index(1, ImportPreviewModel::StatusColumn).data(Qt::ToolTipRole).toString(), u"Duplicate release"_s);
    const QList<ImportRow> before = f.sheet->preview();
    f.sheet->setIncludeDuplicates(true);
    // Switching duplicates on only counts the existing rows differently. No preparation runs, and
    // the record keeps the ID it had in the earlier preview.
    EXPECT_FALSE(f.sheet->isPreparing());
    EXPECT_EQ(f.sheet->preview().first().record->id(), before.first().record->id());
    EXPECT_EQ(f.sheet->countToImport(), 2);
    EXPECT_EQ(f.sheet->importButton()->text(), u"Import 2 Records"_s);
    EXPECT_EQ(table->index(1, ImportPreviewModel::StatusColumn).data().toString(), u"Additional copy"_s);
}

TEST(CSVImportView, UnreadableFilesKeepThePreviousDocument)
{
    SheetFixture f;
    ASSERT_TRUE(f.load(fixtureCSV.toUtf8()));

    // A pipe picked in the panel is refused before anything waits on it.
    const QString fifo = f.files.filePath(u"pipe.csv"_s);
    // Opening a pipe for reading normally blocks until someone writes to it, so a sheet that tried
    // to read this one could hang.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(f.prepared([&] { f.sheet->readFile(fifo); }));
    ASSERT_TRUE(f.sheet->error());
    EXPECT_TRUE(f.sheet->error()->contains(u"not a plain file"_s)) << f.sheet->error()->toStdString();
    EXPECT_EQ(f.sheet->filename(), u"collection.csv"_s);
    EXPECT_TRUE(f.sheet->document());

    // One byte over the limit is enough for a refusal, and the earlier file stays loaded.
    const QString large = f.write(u"large.csv"_s, QByteArray(CSVImportDocument::maximumBytes + 1, 'a'));
    ASSERT_TRUE(f.prepared([&] { f.sheet->readFile(large); }));
    EXPECT_TRUE(f.sheet->error()->contains(u"larger than the limit"_s)) << f.sheet->error()->toStdString();
    EXPECT_EQ(f.sheet->filename(), u"collection.csv"_s);

    // Exactly the limit is read (and refused by the parser as one huge header).
    QByteArray exact = "Title\n"_ba;
    // The filler is the limit minus the 6 bytes of "Title\n", so the file has exactly the
    // permitted size and is accepted without an error.
    exact += QByteArray(CSVImportDocument::maximumBytes - exact.size(), 'a');
    const QString atLimit = f.write(u"exact.csv"_s, exact);
    ASSERT_TRUE(f.prepared([&] { f.sheet->readFile(atLimit); }));
    EXPECT_EQ(f.sheet->filename(), u"exact.csv"_s);
    EXPECT_FALSE(f.sheet->error()) << f.sheet->error()->toStdString();

    // A parse failure drops the document but keeps the file for another separator.
    ASSERT_TRUE(f.load("Title\n\"open\n"_ba));
    EXPECT_FALSE(f.sheet->document());
    EXPECT_TRUE(f.sheet->error());
    // The name has moved from exact.csv to the file that failed, unlike the refusals above, which
    // left the earlier name in place.
    EXPECT_EQ(f.sheet->filename(), u"collection.csv"_s);
}

TEST(CSVImportView, ImportingClosesTheSheetAndSelectsTheFirstCopy)
{
    SheetFixture f;
    ASSERT_TRUE(f.load(fixtureCSV.toUtf8()));
    f.sheet->show();
    EXPECT_EQ(f.import(), true);
    EXPECT_EQ(f.sheet->result(), QDialog::Accepted);
    EXPECT_FALSE(f.sheet->isVisible());
    // The two seeded copies plus the two imported ones. The imported ones come first, so the first
    // record is "A".
    ASSERT_EQ(f.model().records().size(), 4);
    EXPECT_EQ(f.model().records().first().title(), u"A"_s);
    EXPECT_EQ(f.model().browse().selectedRecordID(), f.model().records().first().id());
}

TEST(CSVImportView, ACopyAddedWhileRowsAreRecomputedStopsTheImport)
{
    SheetFixture f;
    ASSERT_TRUE(f.load(fixtureCSV.toUtf8()));
    const QByteArray before = readFile(f.h.libraryPath());
    QSignalSpy finished(f.sheet.get(), &CSVImportView::importFinished);
    f.sheet->startImport();
    EXPECT_TRUE(f.sheet->isSaving());
    // The published copies change before the recomputed rows come back.
    QList<RecordItem> records = f.model().records();
    records.append(makeRecord(9, u"Z"_s));
    f.model().setRecords(records);
    ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_EQ(f.sheet->error(), u"The collection changed. Review the refreshed preview before importing."_s);
    EXPECT_FALSE(f.sheet->isSaving());
    // Only the copies in memory were changed, so the file must be the same as before the import.
    EXPECT_EQ(readFile(f.h.libraryPath()), before);
    // The refused import sets off a new preparation against the changed collection, which has to
    // finish before the preview is checked.
    ASSERT_TRUE(spinUntil([&] { return !f.sheet->isPreparing(); }));
    EXPECT_EQ(f.sheet->preview().size(), 2);
}

TEST(CSVImportView, AFailedCommitShowsItsOwnAlertInTheSheet)
{
    SheetFixture f;
    ASSERT_TRUE(f.load(fixtureCSV.toUtf8()));
    {
        // Someone else writes the library file: the commit is refused.
        LibraryStore other(f.h.libraryPath());
        // The second store writes an empty collection in the same file. An empty result from save
        // means that it succeeded, and the inner scope closes that store before the import begins.
        LibraryDocument theirs = f.model().libraryDocument();
        theirs.setRecords({});
        ASSERT_FALSE(other.save(theirs, false).has_value());
    }
    EXPECT_EQ(f.import(), false);
    ASSERT_TRUE(f.sheet->error());
    EXPECT_TRUE(f.sheet->error()->startsWith(u"The collection changed while this change"_s))
        << f.sheet->error()->toStdString();
    // The reason is shown in the sheet and taken off the model, so the user does not see it twice.
    EXPECT_FALSE(f.model().alert());
    EXPECT_FALSE(f.sheet->isSaving());
    EXPECT_EQ(f.sheet->preview().size(), 2);

    // An alert that was there before is not the import's to take.
    f.model().setAlert(AlertMessage::make(u"Earlier"_s, u"Something else"_s));
    ASSERT_TRUE(f.load("Title,Year\nA,0\n"_ba));
    EXPECT_EQ(f.import(), false);
    // With an older alert in place the sheet does not borrow its text, but falls back to a general
    // message and leaves the alert alone.
    EXPECT_EQ(f.sheet->error(), u"Import was not saved. Your preview is kept."_s);
    ASSERT_TRUE(f.model().alert());
    EXPECT_EQ(f.model().alert()->title, u"Earlier"_s);
}

TEST(CSVImportView, AnUnrelatedAlertPostedDuringTheImportIsNeitherShownNorCleared)
{
    SheetFixture f;
    ASSERT_TRUE(f.load(fixtureCSV.toUtf8()));
    const QByteArray before = readFile(f.h.libraryPath());
    const AlertMessage unrelated = AlertMessage::make(u"Backup failed"_s, u"The disk is full."_s);
    // Once the import's change runs, another part of the app posts an alert and
    // the user cancels the import, which then fails without an alert of its own.
    QMetaObject::Connection posting = QObject::connect(
        &f.model(), &AppModel::changed, f.sheet.get(), [&f, unrelated](AppModel::Member member) {
            // Acts only when a change has just begun and no alert is set. Its own alert then keeps
            // it from acting a second time.
            if (member != AppModel::Member::isPreparingRecordChange || !f.model().isPreparingRecordChange()
                || f.model().alert())
                return;
            f.model().setAlert(unrelated);
            // The cancel is queued so that it runs after the model has finished telling its
            // listeners, not in the middle of that notification.
            QMetaObject::invokeMethod(f.sheet.get(), [&f] { f.sheet->cancelImport(); }, Qt::QueuedConnection);
        });
    EXPECT_EQ(f.import(), false);
    QObject::disconnect(posting);
    EXPECT_EQ(f.sheet->error(), u"Change cancelled."_s) << "the import's own reason";
    EXPECT_EQ(f.model().alert(), unrelated);
    EXPECT_EQ(readFile(f.h.libraryPath()), before);
}

TEST(CSVImportView, CancellingBeforeTheCommitSavesNothingAndSaysNothing)
{
    SheetFixture f;
    ASSERT_TRUE(f.load(fixtureCSV.toUtf8()));
    f.sheet->show();
    const QByteArray before = readFile(f.h.libraryPath());
    QSignalSpy finished(f.sheet.get(), &CSVImportView::importFinished);
    f.sheet->startImport();
    // While saving only the overlay's Cancel takes input, and the sheet stays.
    EXPECT_FALSE(f.sheet->chooseButton()->isEnabled());
    // Closing has no effect while saving. Only cancelImport() ends the import.
    f.sheet->reject();
    EXPECT_TRUE(f.sheet->isVisible());
    // The cancel comes before the event loop has run, earlier than in the test above. That is why
    // no "Change cancelled." text is expected here.
    f.sheet->cancelImport();
    ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }));
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_FALSE(f.sheet->error());
    EXPECT_FALSE(f.sheet->isSaving());
    EXPECT_FALSE(f.model().alert());
    EXPECT_EQ(readFile(f.h.libraryPath()), before);
    EXPECT_EQ(f.sheet->preview().size(), 2);
    EXPECT_TRUE(f.sheet->importButton()->isEnabled());
}

TEST(CSVImportView, ClosingDropsALatePreparation)
{
    SheetFixture f;
    f.sheet->show();
    const QString path = f.write(u"late.csv"_s, fixtureCSV.toUtf8());
    f.sheet->readFile(path);
    // The sheet is closed before the event loop can deliver the file's content, so the answer
    // arrives at a closed sheet.
    f.sheet->reject();
    EXPECT_FALSE(f.sheet->isVisible());
    // Every worker has answered and its answer was delivered.
    QThreadPool::globalInstance()->waitForDone();
    // Finished workers may still have answers in the event queue, and handling one can post
    // another, so several rounds are run.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(f.sheet->document());
    EXPECT_TRUE(f.sheet->filename().isEmpty());
}

} // namespace
