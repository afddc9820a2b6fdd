/*
 * Drives the report sheet through its buttons and fields over a small model whose save panel and
 * file opener are replaced by the fixture. A save asks the panel for a path and then prepares and
 * writes the report while the event loop turns; success closes the sheet, and a failure keeps it
 * open with an error. The tests therefore spin the loop until the sheet is hidden or gone, and
 * look at the guarded pointer before they use it again. Some replace the canvas to watch measuring
 * and progress, or hold the file's commit on its worker to cancel at an exact stage.
 */
#include "report_fixture.h"
#include "held_commit.h"

#include "app/browser/browse_state.h"
#include "app/currency/currency_conversion.h"
#include "app/reports/collection_report_view.h"
#include "app/widgets/collection_scope_field.h"
#include "app/widgets/currency_rate_status.h"
#include "platform/fake_pdf_canvas.h"
#include "support/pdf_tools.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

// Shows the sheet over a window of its own. The view is held by a guarded pointer, which turns
// null if the sheet is deleted when it closes. The model is only borrowed, so each test declares
// its fixture first.
struct Sheet {
    QWidget window;
    QPointer<CollectionReportView> view;
    explicit Sheet(AppModel &model)
    {
        window.resize(900, 700);
        // A widget counts as visible only when its ancestors are shown, so the checks on the bar
        // and the error line depend on this.
        window.show();
        view = CollectionReportView::present(model, &window);
    }
    // Runs before the window member is destroyed, so the view goes first. If the view is already
    // gone the pointer is null and the delete does nothing.
    ~Sheet() { delete view.data(); }
};

TEST(CollectionReportView, OpensOnMatchingCopiesWithTheUsersConversionChoice)
{
    // Each starting choice gets a fresh model, so the click at the end of one round cannot reach
    // into the next.
    for (const bool enabled : { false, true }) {
        ReportFixture f;
        ASSERT_TRUE(f.ok);
        // Set before the sheet is opened, which takes its label and its first choice from these
        // settings.
        f.model().currencyConversion().setCurrency(u"GBP"_s);
        f.model().currencyConversion().setEnabled(enabled);
        Sheet sheet(f.model());
        EXPECT_EQ(sheet.view->scope(), CollectionReportScope::filtered);
        EXPECT_EQ(sheet.view->includeConversion(), enabled);
        EXPECT_EQ(sheet.view->conversionToggle()->isChecked(), enabled);
        EXPECT_EQ(sheet.view->conversionToggle()->text(), u"Include approximate totals in GBP"_s);
        EXPECT_EQ(sheet.view->rateStatus()->isVisible(), enabled);
        sheet.view->conversionToggle()->click();
        EXPECT_EQ(sheet.view->includeConversion(), !enabled);
        EXPECT_EQ(sheet.view->rateStatus()->isVisible(), !enabled);
        EXPECT_FALSE(sheet.view->progressBar()->isVisible());
        EXPECT_TRUE(sheet.view->saveButton()->isEnabled());
    }
}

TEST(CollectionReportView, AScopeWithoutCopiesDisablesSaving)
{
    ReportFixture f;
    ASSERT_TRUE(f.ok);
    Sheet sheet(f.model());
    // Nothing is selected in a fresh fixture, so this scope holds no copies.
    sheet.view->scopeField()->setScope(CollectionReportScope::selected);
    EXPECT_FALSE(sheet.view->saveButton()->isEnabled());
    sheet.view->save(); // called anyway
    // An empty list proves that the panel was not even asked for a path.
    EXPECT_TRUE(f.suggested.isEmpty());
    // The open sheet has to follow a change of the selection by itself; the scope is not set
    // again.
    f.model().browse().setSelectedRecordIDs({ samples::uuid(2) });
    EXPECT_TRUE(sheet.view->saveButton()->isEnabled());
}

// The fixture's answer stays unset, which is how a dismissed panel is played. The one suggested
// name shows that the panel was asked exactly once.
TEST(CollectionReportView, CancellingThePanelWritesNothing)
{
    ReportFixture f;
    ASSERT_TRUE(f.ok);
    const QString status = f.model().statusMessage();
    Sheet sheet(f.model());
    sheet.view->save();
    EXPECT_EQ(f.suggested, QStringList { u"Sleevebox Collection Report.pdf"_s });
    EXPECT_FALSE(sheet.view->isRunning());
    EXPECT_TRUE(sheet.view->isVisible());
    EXPECT_TRUE(folderEntries(f.dir.path()).isEmpty());
    EXPECT_EQ(f.model().statusMessage(), status);
}

TEST(CollectionReportView, ASavedReportSetsTheStatusOpensTheFileAndCloses)
{
    ReportFixture f(1);
    ASSERT_TRUE(f.ok);
    f.answer = f.path();
    Sheet sheet(f.model());
    sheet.view->saveButton()->click();
    // This and the next checks run before the event loop turns, so they see what the click itself
    // set up, with 0 copies done.
    EXPECT_TRUE(sheet.view->isRunning());
    EXPECT_FALSE(sheet.view->scopeField()->isEnabled());
    EXPECT_TRUE(sheet.view->progressBar()->isVisible());
    EXPECT_EQ(sheet.view->progressBar()->format(), u"Preparing 0 of 1 copies"_s);
    // The sheet may be hidden or already deleted at its end, and either counts as closed.
    ASSERT_TRUE(spinUntil([&] { return !sheet.view || !sheet.view->isVisible(); }));
    EXPECT_EQ(f.model().statusMessage(), u"Saved PDF report with 1 copies."_s);
    EXPECT_EQ(f.opened, QList<QUrl> { QUrl::fromLocalFile(f.path()) });
    EXPECT_EQ(folderEntries(f.dir.path()), QStringList { u"Sleevebox Collection Report.pdf"_s });
    // It holds prices: the owner's alone.
    struct stat mode {};
    ASSERT_EQ(::stat(QFile::encodeName(f.path()).constData(), &mode), 0);
    // The mask drops the file type bits, leaving 0600: read and write for the owner and nothing
    // for group or others.
    EXPECT_EQ(mode.st_mode & 0777, 0600u);

    const auto info = pdfInfo(f.path());
    // A4 is 210 x 297 mm, and 210 / 25.4 * 72 = 595.28 points.
    EXPECT_EQ(info.value(u"Page size"_s), u"595.28 x 841.89 pts (A4)"_s);
    EXPECT_EQ(info.value(u"Title"_s), u"ZQ8 Sleevebox Collection Report"_s);
    EXPECT_EQ(info.value(u"Creator"_s), u"ZQ8 Sleevebox"_s);
    const QStringList pages = pdfPageTexts(f.path());
    // One page for the summary and one for the single entry. The checks below make sure that the
    // entry does not appear on the first.
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(u"1 owned copy | 1 artist"_s));
    EXPECT_FALSE(pages[0].contains(u"1. Album 1"_s));
    EXPECT_TRUE(pages[1].contains(u"1. Album 1"_s));
    for (int page = 0; page < pages.size(); ++page) {
        // Line breaks and runs of spaces from the text extraction become single spaces, so a
        // phrase matches even where it was wrapped.
        const QString text = pages[page].simplified();
        EXPECT_TRUE(text.contains(u"ZQ8 SLEEVEBOX / COLLECTION REPORT"_s)) << page;
        EXPECT_TRUE(text.contains(u"| Page "_s + QString::number(page + 1))) << page;
        EXPECT_TRUE(text.contains(u"Not a professional appraisal"_s)) << page;
    }
}

// The sheet's report shapes no entry text on the main thread: each is measured
// ahead on a worker with the canvas's own measure and handed to the canvas.
TEST(CollectionReportView, EntryTextsAreMeasuredOnWorkers)
{
    ReportFixture f(3);
    ASSERT_TRUE(f.ok);
    f.answer = f.path();
    // Atomic because the measure function may run on several workers at once.
    std::atomic<int> onMainThread = 0;
    std::shared_ptr<QStringList> remembered;
    f.reports().setCanvasFactory([&](const PdfDocumentInfo &, PdfSink sink) {
        auto canvas = std::make_unique<FakePdfCanvas>();
        canvas->measure = [&](const QString &text, double width, PdfFont font) {
            // Counts instead of asserting, so the check stays on the test's own thread after the
            // run.
            if (QThread::currentThread() == qApp->thread())
                ++onMainThread;
            return PdfMeasuredText { text, width, font, { font.size }, {} };
        };
        // Shares ownership of the canvas's list, so it can still be read after the report has
        // destroyed the canvas.
        remembered = canvas->remembered;
        sink("%PDF-");
        return canvas;
    });
    // Works out the expected texts from a second report, which has to match the scope and
    // conversion choice the sheet opens with.
    const CollectionReport report = f.reports().makeReport(CollectionReportScope::filtered, false);
    QStringList entryTexts;
    for (qsizetype index = 0; index < report.records.size(); ++index)
        for (const CollectionReport::Line &line : report.entryLines(index))
            entryTexts.append(line.text);
    Sheet sheet(f.model());
    sheet.view->saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !sheet.view || !sheet.view->isVisible(); }));
    ASSERT_TRUE(remembered);
    // Comparing whole lists also checks order and repeats: texts must reach the canvas in entry
    // order, once each, whichever worker finishes first.
    EXPECT_EQ(*remembered, entryTexts);
    EXPECT_EQ(onMainThread, 0);
}

// The bar and its text are not set and redrawn for every copy: far fewer
// paints and values than copies (it was painted at least every other copy and
// given every count), each value further on, and the bar ends on the last copy.
TEST(CollectionReportView, TheProgressIsNotSetOrPaintedForEveryCopy)
{
    // The limits below are a tenth of this, so fewer than 300 values and 300 paints.
    constexpr int copies = 3000;
    ReportFixture f(copies);
    ASSERT_TRUE(f.ok);
    f.answer = f.path();
    f.reports().setCanvasFactory([](const PdfDocumentInfo &, PdfSink sink) {
        sink("%PDF-");
        return std::make_unique<FakePdfCanvas>();
    });
    Sheet sheet(f.model());
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            // Adds 1 for a paint event and 0 for other events. Returning false lets the event
            // through, so the bar still paints as usual.
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    QProgressBar *bar = sheet.view->progressBar();
    bar->installEventFilter(&counter);
    QList<int> values;
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) { values.append(value); });
    sheet.view->saveButton()->click();
    ASSERT_TRUE(spinUntil([&] { return !sheet.view || !sheet.view->isVisible(); }));
    EXPECT_GT(values.size(), 0);
    EXPECT_LT(values.size(), copies / 10) << values.size();
    EXPECT_TRUE(std::is_sorted(values.cbegin(), values.cend()));
    // value() gives 0 for an index outside the list, so an empty list fails here without reading
    // out of bounds.
    EXPECT_EQ(values.value(values.size() - 1), copies);
    EXPECT_GT(counter.paints, 0);
    EXPECT_LT(counter.paints, copies / 10) << counter.paints;
}

TEST(CollectionReportView, AFailedWriteStaysInTheSheet)
{
    ReportFixture f;
    ASSERT_TRUE(f.ok);
    // The folder does not exist, so the file cannot be created there.
    f.answer = f.dir.filePath(u"missing folder/report.pdf"_s);
    const QString status = f.model().statusMessage();
    Sheet sheet(f.model());
    // A failed save leaves the sheet open, so waiting for it to close as the other tests do would
    // run into the time limit; the signal marks the end instead.
    QSignalSpy finished(sheet.view.data(), &CollectionReportView::saveFinished);
    sheet.view->save();
    ASSERT_TRUE(spinUntil([&] { return !finished.isEmpty(); }));
    ASSERT_TRUE(sheet.view->error());
    // Only the lead is fixed here; the reason after it is left open.
    EXPECT_TRUE(sheet.view->error()->startsWith(u"PDF could not be saved. "_s));
    EXPECT_TRUE(sheet.view->errorLine()->isVisible());
    EXPECT_EQ(sheet.view->errorLine()->text(), *sheet.view->error());
    EXPECT_TRUE(sheet.view->isVisible());
    EXPECT_TRUE(sheet.view->scopeField()->isEnabled());
    EXPECT_TRUE(sheet.view->saveButton()->isEnabled());
    EXPECT_EQ(f.model().statusMessage(), status);
    EXPECT_TRUE(f.opened.isEmpty());

    // A new save clears the error.
    f.answer = f.path();
    // The error must be gone as soon as save() returns, before the event loop turns. The sheet is
    // then destroyed with this save still under way.
    sheet.view->save();
    EXPECT_FALSE(sheet.view->error());
}

// Closes the sheet with either button once two of the 40 copies are done, over an earlier report
// at the same path. That report must keep its bytes, and neither the status nor the opener may
// notice anything.
TEST(CollectionReportView, ClosingDuringPreparationWritesNothing)
{
    for (const bool viaCancel : { false, true }) {
        ReportFixture f(40);
        ASSERT_TRUE(f.ok);
        ASSERT_TRUE(f.answerOverAnEarlierReport());
        const QString status = f.model().statusMessage();
        Sheet sheet(f.model());
        QList<qsizetype> counts;
        QObject::connect(sheet.view->progressBar(), &QProgressBar::valueChanged,
            [&](int value) { counts.append(value); });
        sheet.view->save();
        // One pass of the event loop at a time: a pass draws at most an entry
        // or two, so the close below always lands while preparing.
        QDeadlineTimer deadline(20000);
        while (sheet.view->completed() < 2 && !deadline.hasExpired())
            QCoreApplication::processEvents();
        ASSERT_GE(sheet.view->completed(), 2);
        ASSERT_TRUE(sheet.view->isRunning());
        // Together with the two checks above, this proves that the close lands in the middle of
        // the preparation and not after its end.
        ASSERT_LT(sheet.view->completed(), sheet.view->total());
        if (viaCancel)
            sheet.view->cancelButton()->click();
        else
            sheet.view->closeButton()->click();
        EXPECT_TRUE(!sheet.view || !sheet.view->isVisible());
        // Gives events that were already queued a chance to run, so a late write or status change
        // would be seen by the checks below.
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents();
        EXPECT_EQ(fileBytes(f.path()), "an earlier report");
        EXPECT_EQ(folderEntries(f.dir.path()), QStringList { u"Sleevebox Collection Report.pdf"_s });
        EXPECT_EQ(f.model().statusMessage(), status);
        EXPECT_TRUE(f.opened.isEmpty());
        // The bar moved on (once a frame, so maybe not to the last count).
        EXPECT_TRUE(std::is_sorted(counts.cbegin(), counts.cend()));
        // With no values at all the lookup gives 0 and fails, so the bar must have moved at least
        // once.
        EXPECT_GE(counts.value(counts.size() - 1), 1);
    }
}

// A cancel while the file is being committed: before the rename it leaves the
// earlier report and closes the sheet; after it the report is saved, as the
// file is, and the sheet closes then.
TEST(CollectionReportView, CancellingWhileCommittingSavesOnlyOnceRenamed)
{
    for (const AtomicFile::Stage stage : { AtomicFile::Stage::Written, AtomicFile::Stage::Renamed }) {
        const bool renamed = stage == AtomicFile::Stage::Renamed;
        SCOPED_TRACE(renamed);
        ReportFixture f(3);
        ASSERT_TRUE(f.ok);
        ASSERT_TRUE(f.answerOverAnEarlierReport());
        const QString status = f.model().statusMessage();
        Sheet sheet(f.model());
        // Declared after the sheet and so destroyed before it: if an assertion ends the test
        // early, the worker is released before the sheet goes away.
        HeldCommit commit(f.path(), stage);
        sheet.view->save();
        // Also stops when the sheet closes, so a commit that was never held fails at the next
        // check and does not use up the whole wait.
        ASSERT_TRUE(spinUntil([&] { return HeldCommit::held() || !sheet.view || !sheet.view->isVisible(); }));
        ASSERT_TRUE(HeldCommit::held()) << "committed on the main thread";
        ASSERT_TRUE(sheet.view->isRunning());
        sheet.view->cancelButton()->click();
        // Checked while the worker is still held. Before the rename the cancel closes the sheet at
        // once; after it the sheet has to stay until the worker reports back.
        EXPECT_EQ(sheet.view && sheet.view->isVisible(), renamed);
        HeldCommit::release();
        ASSERT_TRUE(spinUntil([&] { return !sheet.view || !sheet.view->isVisible(); }));
        // In the first case the sheet is already closed and the wait above returns at once, so the
        // pool must finish before the folder is looked at.
        ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(20000));
        EXPECT_EQ(folderEntries(f.dir.path()), QStringList { u"Sleevebox Collection Report.pdf"_s });
        if (renamed) {
            EXPECT_TRUE(fileBytes(f.path()).startsWith("%PDF-"));
            EXPECT_EQ(f.model().statusMessage(), u"Saved PDF report with 3 copies."_s);
            EXPECT_EQ(f.opened, QList<QUrl> { QUrl::fromLocalFile(f.path()) });
        } else {
            EXPECT_EQ(fileBytes(f.path()), "an earlier report");
            EXPECT_EQ(f.model().statusMessage(), status);
            EXPECT_TRUE(f.opened.isEmpty());
        }
    }
}

} // namespace
