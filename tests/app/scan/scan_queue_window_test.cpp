/*
 * Drives the scan queue window against a model kept in memory and a temporary folder. Codes enter
 * through the barcode field or a fake camera, become queue entries, and end as saved records,
 * review entries or skipped ones. The tests read the outcome from the queue, the window and the
 * model's records, which all share one state. A capture shows in the queue at once, but lookups
 * and saves finish later, so a test has to settle before it checks a status or a record that
 * depends on them.
 */
#include "app/scan/scan_queue_window.h"
#include "app/scan/scan_batch_picker.h"
#include "app/widgets/menu_field.h"

#include "app/model/app_model.h"
#include "app/scan/scan_session.h"
#include "app/scan/scan_queue_review_view.h"
#include "app/scan/barcode_capture_controller.h"
#include "app/scan/camera_scanner_view.h"
#include "app/scan/scan_queue_list_model.h"
#include "core/base/settings_store.h"
#include "core/capture/scan_queue.h"
#include "core/library/collection_batch.h"
#include "core/library/library_document.h"
#include "core/remote/manual_scheduler.h"
#include "platform/barcode_reader.h"
#include "platform/fake_camera_source.h"
#include "platform/memory_secret_store.h"
#include "support/barcode_images.h"
#include "support/manual_clock.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QMenu>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// Only the id, title and barcode vary. Two suggestions for one code therefore differ in nothing
// but id and title, which is what the tests tell them apart by.
LookupCandidate candidate(const QString &id, const QString &title, const QString &barcode)
{
    LookupCandidate result;
    result.id = id;
    result.title = title;
    result.artist = u"John Coltrane"_s;
    result.barcode = barcode;
    result.format = MediaFormat::vinyl;
    result.country = u"US"_s;
    result.releaseYear = 1957;
    return result;
}

// A model whose lookups answer at once from a table: one barcode is a clean
// single hit, every other gives two different releases.
struct WindowHarness {
    // Members are destroyed in reverse order, so the window goes before the model, and the model
    // before the stores and the folder it was given. Keep the stores above the model, since it is
    // handed their addresses.
    QTemporaryDir dir;
    MemorySettingsStore settings;
    MemorySettingsStore batchDefaults;
    MemorySecretStore secrets;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<ScanQueueWindow> window;

    WindowHarness()
    {
        ScanServices services;
        // The answer is handed to the callback inside the call itself, so no network or timer is
        // involved. The candidate ids matter to the tests, because the review's add buttons are
        // named after them.
        services.barcodeLookup = [](const QString &barcode, RemoteCallback<QList<LookupCandidate>> done) {
            if (barcode == u"5099902894225"_s)
                done(QList<LookupCandidate> {candidate(u"discogs:1"_s, u"Blue Train"_s, barcode)});
            else
                done(QList<LookupCandidate> {candidate(u"discogs:2"_s, u"Giant Steps"_s, barcode),
                    candidate(u"musicbrainz:3"_s, u"Giant Steps (Deluxe)"_s, barcode)});
        };
        AppModel::Options options;
        options.servicesEnabled = false;
        options.settings = &settings;
        options.batchDefaults = &batchDefaults;
        options.secrets = &secrets;
        options.supportFolder = dir.path() + u"/"_s;
        options.scanServices = services;
        model = std::make_unique<AppModel>(options);
        window = std::make_unique<ScanQueueWindow>(*model, model->scanQueue());
        window->show();
        settle(); // showing loads the queue, off the main thread
    }
    ScanQueue &queue() { return model->scanQueue(); }
    QLineEdit *field() { return window->findChild<QLineEdit *>(u"scanner-barcode-entry"_s); }
    // Replaces whatever the field holds in one step and then submits with a real Return key press.
    // A test about leftover text has to send single key presses instead, because this would hide
    // the leftover.
    void type(const QString &text)
    {
        field()->setText(text);
        QTest::keyClick(field(), Qt::Key_Return);
    }
    void settle()
    {
        // The deadline only keeps a broken test from hanging.
        QDeadlineTimer deadline(20000);
        // Three kinds of work can be open: the queue's lookups, its file writes and a record
        // change in the model. When the deadline passes the loop just ends, and the test's next
        // expectation reports the failure.
        while ((queue().isWorking() || queue().hasPendingFileWork() || model->isPreparingRecordChange())
            && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Finds the message by object name and takes the first label that is visible on screen, which
    // needs a shown window. With no such label the result is a null string, so comparing it with a
    // message fails cleanly.
    QString rightPane()
    {
        for (QLabel *label : window->findChildren<QLabel *>(u"empty-state"_s)) {
            if (label->isVisible())
                return label->text();
        }
        return {};
    }
};

} // namespace

TEST(ScanQueueWindowTest, CapturesCountsAndSelection)
{
    WindowHarness h;
    ASSERT_TRUE(h.queue().loaded());
    EXPECT_EQ(h.rightPane(), u"Ready to Scan"_s);

    h.type(u"12345"_s);
    EXPECT_EQ(h.window->inputError(), u"Enter an 8, 12, 13 or 14 digit barcode."_s);
    EXPECT_EQ(h.field()->text(), u"12345"_s);

    // The entry exists and is selected before anything settles: capturing does not wait for the
    // lookup. The accepted code also clears both the field and the earlier refusal.
    h.type(u"5099902894225"_s);
    EXPECT_EQ(h.field()->text(), QString());
    EXPECT_FALSE(h.window->inputError());
    ASSERT_EQ(h.queue().entries().size(), 1);
    EXPECT_EQ(h.window->selectedID(), h.queue().entries().first().id);
    h.settle();
    h.type(u"4006381333931"_s);
    h.settle();

    EXPECT_EQ(h.queue().entries()[0].status, QueuedScan::Status::saved);
    EXPECT_EQ(h.queue().entries()[1].status, QueuedScan::Status::review);
    EXPECT_TRUE(h.window->queueStatus().startsWith(u"1 saved, 1 to review, 0 pending, Queue saved"_s))
        << qPrintable(h.window->queueStatus());

    // Deciding the selected review entry moves on; with none left the review filter is complete.
    const QUuid review = h.queue().entries()[1].id;
    // This is the only entry in review, so skipping it leaves the filtered list without a next one
    // and the selection becomes empty.
    h.window->setSelectedID(review);
    h.window->setReviewOnly(true);
    auto *skip = h.window->findChild<QPushButton *>(u"Skip"_s);
    ASSERT_TRUE(skip);
    skip->click();
    h.settle();
    EXPECT_EQ(h.queue().entries()[1].status, QueuedScan::Status::skipped);
    EXPECT_EQ(h.window->selectedID(), std::nullopt);
    EXPECT_EQ(h.rightPane(), u"Review Complete"_s);

    // Clearing completed entries empties the queue again.
    h.window->findChild<QToolButton *>(u"Clear Completed"_s)->click();
    // One entry is saved and the other skipped by now. Both count as completed, so nothing
    // remains.
    EXPECT_TRUE(h.queue().entries().isEmpty());
    EXPECT_EQ(h.rightPane(), u"Ready to Scan"_s);
}

TEST(ScanQueueWindowTest, ChoosingASuggestionSavesItAndTheListModelHolds)
{
    WindowHarness h;
    ScanQueueListModel list(h.queue(), *h.model);
    // The tester aborts the run on the first inconsistent signal or index. It is attached before
    // the first capture, so it watches the row being inserted as well as its change from review to
    // saved.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::Fatal);
    h.type(u"4006381333931"_s);
    h.settle();
    ASSERT_EQ(h.queue().entries().first().status, QueuedScan::Status::review);
    EXPECT_EQ(list.data(list.index(0), Qt::DisplayRole).toString(), u"Giant Steps"_s);

    // The button's name is "add-" plus the candidate id. The second suggestion is chosen on
    // purpose: a save that just took the first would leave the title "Giant Steps" and fail below.
    auto *add = h.window->findChild<QPushButton *>(u"add-musicbrainz:3"_s);
    ASSERT_TRUE(add);
    EXPECT_EQ(add->text(), u"Add Copy"_s);
    add->click();
    h.settle();
    EXPECT_EQ(h.queue().entries().first().status, QueuedScan::Status::saved);
    EXPECT_EQ(h.queue().completedReviewID(), h.queue().entries().first().id);
    ASSERT_EQ(h.model->records().size(), 1);
    EXPECT_EQ(h.model->records().first().title(), u"Giant Steps (Deluxe)"_s);
    EXPECT_EQ(list.data(list.index(0), Qt::DisplayRole).toString(), u"Giant Steps (Deluxe)"_s);
}

// The window's picker chooses the scan session's batch; new entries carry its
// destination and the review shows the batch's name.
TEST(ScanQueueWindowTest, TheBatchPickerSetsTheDestinationOfNewScans)
{
    WindowHarness h;
    // The queue is paused, and the entry's destination is checked right after typing, so it has to
    // be set at capture and not by a later lookup.
    h.queue().setPaused(true);
    const QUuid fair = QUuid::createUuid();
    LibraryDocument document = h.model->libraryDocument();
    document.setBatches({CollectionBatch(fair, CollectionBatchKind::acquisition,
        CollectionBatchDetails(u"Record Fair"_s, std::nullopt, u"Box 1"_s, std::nullopt, u"USD"_s, QString(),
            std::nullopt),
        Timestamp(700000000))});
    bool saved = false;
    // The callback writes to a local variable, so the change must settle before the test goes on.
    // The batch also has to be in the model before the picker can offer it.
    h.model->prepareRecordChange(document, u"Add Batch"_s, false, [&](bool ok) { saved = ok; });
    h.settle();
    ASSERT_TRUE(saved);

    auto *picker = h.window->findChild<ScanBatchPicker *>(u"Scan Batch"_s);
    ASSERT_TRUE(picker);
    // Two choices: index 0 means no batch and index 1 is the fair. Choosing 0 at the end gives an
    // empty batch id again.
    ASSERT_EQ(picker->menu()->nativeMenu()->actions().size(), 2);
    picker->menu()->choose(1);
    EXPECT_EQ(h.model->scan().scanBatchID(), fair);

    h.type(u"4006381333931"_s);
    ASSERT_EQ(h.queue().entries().size(), 1);
    const QueuedScan &entry = h.queue().entries().first();
    EXPECT_EQ(entry.batchID, fair);
    EXPECT_EQ(entry.location, u"Box 1"_s);
    EXPECT_EQ(entry.currency, u"USD"_s);
    // Location, currency and batch name are joined by middle dots, in that order.
    EXPECT_EQ(ScanQueueReviewView::destinationLine(*h.model, entry), u"Box 1 \u00B7 USD \u00B7 Record Fair"_s);

    picker->menu()->choose(0);
    EXPECT_EQ(h.model->scan().scanBatchID(), std::nullopt);
}

// Codes from the camera sheet are captured into the queue like typed ones,
// and the sheet stays open for the next.
TEST(ScanQueueWindowTest, TheCameraSheetCapturesIntoTheQueue)
{
    WindowHarness h;
    h.queue().setPaused(true);
    FakeCameraSource source;
    source.setCameras({{u"cam-1"_s, u"Desk Camera"_s}}, false);
    ZXingBarcodeReader reader;
    MemorySettingsStore cameraSettings;
    test::ManualClock clock;
    test::ManualScheduler scheduler {clock};
    // A second window on the same queue, because the harness's own window is built without camera
    // services. The function refers to the locals above, so they are declared first and outlive
    // the window.
    ScanQueueWindow window(*h.model, h.queue(), [&] {
        return CameraServices {source, reader, cameraSettings, clock, scheduler};
    });
    window.show();
    auto *button = window.findChild<QToolButton *>(u"Scan with Camera"_s);
    ASSERT_TRUE(button && button->isVisibleTo(&window) && button->isEnabled());
    button->click();
    auto *sheet = window.findChild<CameraScannerView *>();
    ASSERT_TRUE(sheet);
    // Each pass waits for the queued frames and then delivers the events they posted. It repeats
    // because handling those events may start more work.
    auto settle = [sheet] {
        for (int j = 0; j < 4; ++j) {
            sheet->controller().waitForFrameQueue();
            QCoreApplication::processEvents();
        }
    };
    settle();
    // Twelve digits go in and the symbol adds the check digit. The weighted sum is 30 + 3 * 20 =
    // 90, so the digit is 0 and the reader returns 5012345678900.
    const QImage frame = test::barcodeImage(test::Symbology::ean13, u"501234567890"_s);
    // The same code is shown three times, 30 ms apart on the manual clock, and must still give a
    // single entry.
    for (int i = 0; i < 3; ++i) {
        clock.advance(std::chrono::milliseconds(30));
        source.push(CameraFrame(frame));
        settle();
    }
    ASSERT_EQ(h.queue().entries().size(), 1);
    EXPECT_EQ(h.queue().entries().first().barcode, u"5012345678900"_s);
    EXPECT_TRUE(sheet->isVisible());
    sheet->close();
}

// A hand-held scanner types into the focused field; after a refused code its
// next two bursts are taken, not glued to the refused text.
TEST(ScanQueueWindowTest, BurstsAfterARefusedCodeReplaceItAndTheRefusalIsSaidUnderTheField)
{
    WindowHarness h;
    // The field can only hold the keyboard focus while its window is the active one.
    QApplication::setActiveWindow(h.window.get());
    h.field()->setFocus();
    QTest::keyClicks(h.field(), u"12345"_s);
    QTest::keyClick(h.field(), Qt::Key_Return);
    // The refused text is left selected, so the next key press replaces it. Without the selection
    // the next burst would read 123455099902894225.
    EXPECT_EQ(h.field()->selectedText(), u"12345"_s);
    auto *refusal = h.window->findChild<QLabel *>(u"input-error"_s);
    ASSERT_TRUE(refusal->isVisible());
    // Right under the field's box, above the batch picker.
    const auto *box = h.window->findChild<QWidget *>(u"scanner-box"_s);
    const auto *batch = h.window->findChild<QWidget *>(u"Scan Batch"_s);
    ASSERT_TRUE(box && batch);
    // All positions are converted to window coordinates before they are compared, because the
    // widgets need not share a parent. A larger y is further down.
    EXPECT_GT(refusal->mapTo(h.window.get(), QPoint()).y(), box->mapTo(h.window.get(), QPoint()).y());
    EXPECT_LT(refusal->mapTo(h.window.get(), QPoint()).y(), batch->mapTo(h.window.get(), QPoint()).y());

    // Nothing settles between the two bursts, so the second code must be taken even if the first
    // is still being looked up.
    for (const QString &code : { u"5099902894225"_s, u"4006381333931"_s }) {
        QTest::keyClicks(h.field(), code);
        QTest::keyClick(h.field(), Qt::Key_Return);
    }
    ASSERT_EQ(h.queue().entries().size(), 2);
    EXPECT_EQ(h.queue().entries()[0].barcode, u"5099902894225"_s);
    EXPECT_EQ(h.queue().entries()[1].barcode, u"4006381333931"_s);
    EXPECT_FALSE(h.window->inputError());
    h.settle();
}
