// The scan session sheet: its outcome area and progress strip following the
// scan road, and the keyboard in its scanner field.
#include "app/browser/browse_state.h"
#include "app/scan/automatic_scanner.h"
#include "app/scan/candidate_panel.h"
#include "app/scan/duplicate_panel.h"
#include "app/widgets/empty_state_panel.h"
#include "app/scan/scan_session_view.h"
#include "app/scan/barcode_capture_controller.h"
#include "app/scan/camera_scanner_view.h"
#include "app/widgets/text_fields.h"
#include "core/remote/manual_scheduler.h"
#include "platform/barcode_reader.h"
#include "platform/fake_camera_source.h"
#include "support/barcode_images.h"
#include "support/manual_clock.h"
#include "scan_views_harness.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox::test {
namespace {

const QString kEan = u"4006381333931"_s;
// The camera test draws the first twelve digits as an image and expects this full code, with its
// check digit 0, to be read back.
const QString kOther = u"5012345678900"_s;

// Gives each test a shown and active sheet in Single Review, on a model whose lookups stay open
// until the test calls `h.answer()`. That makes the states in between, such as a lookup in
// progress, steady enough to check.
class ScanSessionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        h.startHeld();
        view = std::make_unique<ScanSessionView>(*h.model);
        view->show();
        view->activateWindow(); // shortcuts need an active window
        // A fatal failure in SetUp() keeps the test body from running, so no test sends keys to a
        // window that never became active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        // Nothing is open in the model, so the sheet opened on the queue.
        ASSERT_TRUE(view->usesQueue());
        // The sheet opened on the queue, while the tests are about single scans.
        view->reviewModeButton()->click();
    }

    QString emptyTitle() const { return view->emptyState()->titleLabel()->text(); }

    ScanViewsHarness h;
    // Declared after the harness and so destroyed before it, because the view works on the
    // harness's model.
    std::unique_ptr<ScanSessionView> view;
};

TEST_F(ScanSessionViewTest, OpensOnTheQueueUnlessAScanIsStillOpen)
{
    // The fixture's own sheet is closed first, since the mode of a new sheet depends on what is
    // still open in the session.
    view->doneButton()->click();
    // Opens a fresh sheet on the same model, notes the mode it chose and closes it again, so each
    // call shows how the session stands at that moment.
    const auto opened = [&] {
        auto sheet = std::make_unique<ScanSessionView>(*h.model);
        sheet->show();
        const bool queue = sheet->usesQueue();
        EXPECT_EQ(sheet->queueModeButton()->isChecked(), queue);
        EXPECT_EQ(sheet->automaticScanner()->isEnabled(), !queue) << "the queue reads the scanner itself";
        sheet->doneButton()->click();
        return queue;
    };
    EXPECT_TRUE(opened());
    // The lookup is left unanswered, so there is an open scan when the next sheet appears.
    h.typeAndHold(kEan);
    EXPECT_FALSE(opened()) << "a barcode being looked up is finished in Single Review";
}

TEST_F(ScanSessionViewTest, OpensInSingleReviewReadyForTheFirstBarcode)
{
    EXPECT_TRUE(h.scan().scanSessionActive());
    EXPECT_FALSE(view->usesQueue());
    EXPECT_TRUE(view->reviewModeButton()->isChecked());
    EXPECT_TRUE(view->automaticScanner()->isEnabled());
    EXPECT_EQ(view->outcome(), ScanSessionView::Outcome::ready);
    EXPECT_EQ(emptyTitle(), u"Ready to scan"_s);
    EXPECT_EQ(view->emptyState()->descriptionLabel()->text(),
        u"Keep this window active and scan the first UPC/EAN barcode."_s);
    // `isVisibleTo()` asks whether the row would show if the sheet did, which keeps the check
    // apart from the state of the window on screen.
    EXPECT_FALSE(view->progress()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->queueRow()->isVisibleTo(view.get()));
    EXPECT_FALSE(view->undoButton()->isEnabled());
    EXPECT_EQ(view->undoButton()->toolTip(), u"Undo Last Scan"_s);
    EXPECT_EQ(view->cameraButton()->toolTip(), u"Keep the camera open and scan several barcodes"_s);
    // Focus may arrive with a later event, so it is waited for rather than read at once.
    EXPECT_TRUE(processEventsUntil([&] { return view->scannerField()->lineEdit()->hasFocus(); }));

    view->doneButton()->click();
    EXPECT_FALSE(h.scan().scanSessionActive()) << "closing ends the session";

    // A sheet that goes away with its window ends the session as well.
    auto other = std::make_unique<ScanSessionView>(*h.model);
    other->show();
    EXPECT_TRUE(h.scan().scanSessionActive());
    // Destroyed without a click on Done, which leaves the destruction itself to end the session.
    other.reset();
    EXPECT_FALSE(h.scan().scanSessionActive());
}

// Follows one code from lookup to suggestions, added copy and undo, and checks at each stage that
// the sheet shows what the session holds.
TEST_F(ScanSessionViewTest, OutcomeAndProgressFollowALookupToItsSuggestionsAndTheAddedCopy)
{
    h.typeAndHold(kEan);
    EXPECT_EQ(view->outcome(), ScanSessionView::Outcome::lookingUp);
    EXPECT_EQ(emptyTitle(), u"Looking up release"_s);
    EXPECT_EQ(view->emptyState()->descriptionLabel()->text(), kEan);
    EXPECT_TRUE(view->progress()->isVisibleTo(view.get()));
    EXPECT_EQ(view->progress()->progressLabel(), u"Looking up barcode"_s);
    EXPECT_EQ(view->progress()->countText()->text(), u"0 of 1 processed"_s);
    EXPECT_EQ(view->progress()->bar()->maximum(), 1);
    EXPECT_EQ(view->progress()->bar()->value(), 0);
    EXPECT_EQ(view->progress()->progressSymbol(), u"clock.arrow.circlepath"_s);

    // A second code waits behind the one in hand.
    h.type(kOther);
    EXPECT_TRUE(view->queueRow()->isVisibleTo(view.get()));
    EXPECT_EQ(view->queueCount()->text(), u"1 waiting"_s);
    EXPECT_EQ(view->queueFirst()->text(), kOther);
    // Clearing takes `kOther` out of the queue, so it is not looked up after the copy is added
    // further down.
    view->findChild<QPushButton *>(u"scan-session-clear-queue"_s)->click();
    EXPECT_FALSE(view->queueRow()->isVisibleTo(view.get()));

    // Two suggestions for the same barcode keep the choice open and give the arrow keys something
    // to move between.
    h.answer({ suggestion(u"a"_s, u"One"_s, kEan, 1), suggestion(u"b"_s, u"Two"_s, kEan, 2) });
    EXPECT_EQ(view->outcome(), ScanSessionView::Outcome::candidates);
    EXPECT_TRUE(view->candidatePanel()->showsSessionForm());
    EXPECT_EQ(view->progress()->progressLabel(), u"Release needs review"_s);

    // Arrow keys in the empty scanner field move the selection.
    QLineEdit *field = view->scannerField()->lineEdit();
    // Kept for comparison, so the test needs no assumption about which suggestion is selected
    // first.
    const auto before = h.scan().selectedCandidate();
    ASSERT_TRUE(before.has_value());
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_NE(h.scan().selectedCandidate()->id, before->id);
    // Ctrl+Return in the scanner field adds the selected suggestion.
    const QString chosen = h.scan().selectedCandidate()->title;
    // The title was read beforehand, because the candidates are gone once the copy has been added.
    QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
    h.settle();
    ASSERT_EQ(h.model->records().size(), 1);
    EXPECT_EQ(view->outcome(), ScanSessionView::Outcome::added);
    EXPECT_EQ(view->addedTitle()->text(), chosen);
    EXPECT_EQ(view->addedArtist()->text(), u"Band"_s);
    EXPECT_TRUE(view->undoButton()->isEnabled());
    // Both codes count: one was added and the other was cleared from the queue, which gives 2 of 2
    // although just one copy exists.
    EXPECT_EQ(view->progress()->countText()->text(), u"2 of 2 processed"_s);
    EXPECT_EQ(view->progress()->progressSymbol(), u"checkmark.circle.fill"_s);
    EXPECT_EQ(view->progress()->progressLabel(), u"Scan batch"_s);
    EXPECT_TRUE(view->progress()->bar()->property("complete").toBool());
    EXPECT_EQ(view->statusLabel()->text(), h.model->statusMessage());

    // Undo takes the copy out again and leads back to the ready state. The text now speaks of the
    // next barcode, not the first, because the session has already seen a scan.
    view->undoButton()->click();
    h.settle();
    EXPECT_TRUE(h.model->records().isEmpty());
    EXPECT_EQ(view->outcome(), ScanSessionView::Outcome::ready);
    EXPECT_EQ(view->emptyState()->descriptionLabel()->text(),
        u"Keep this window active and scan the next UPC/EAN barcode."_s);
}

// The scanner field serves two purposes. While it is empty, the arrow keys choose among the
// suggestions; once it holds text, they belong to the text.
TEST_F(ScanSessionViewTest, ArrowKeysPassOnWhileTextIsTypedAndCtrlDeleteSkips)
{
    h.typeAndHold(kEan);
    h.answer({ suggestion(u"a"_s, u"One"_s, kEan, 1), suggestion(u"b"_s, u"Two"_s, kEan, 2) });
    QLineEdit *field = view->scannerField()->lineEdit();
    // Set through the session's scanner input, which the field shows, so no key press can disturb
    // the selection beforehand.
    h.scan().scannerInput().setText(u"12"_s);
    const auto before = h.scan().selectedCandidateID();
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(h.scan().selectedCandidateID(), before) << "the key is the field's while it holds text";
    // Emptied again, so that Ctrl+Delete meets the field in the state in which its keys act on the
    // suggestions.
    h.scan().scannerInput().setText(QString());

    QTest::keyClick(field, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_TRUE(h.scan().candidates().isEmpty());
    // Nothing was added in this session, so skipping ends in the ready state and not in the view
    // of an added copy.
    EXPECT_EQ(view->outcome(), ScanSessionView::Outcome::ready);
}

// Takes one barcode through both decisions: first no release is found and a manual record is made,
// then the same code is scanned again and meets that record.
TEST_F(ScanSessionViewTest, NoReleaseOffersSkipAndAManualRecordAndAnOwnedCodeShowsTheDuplicates)
{
    h.typeAndHold(kEan);
    // An empty list is an answer too. It ends the lookup and leaves the barcode waiting for a
    // decision.
    h.answer({});
    EXPECT_EQ(view->outcome(), ScanSessionView::Outcome::noRelease);
    EXPECT_EQ(view->progress()->progressLabel(), u"No match needs a decision"_s);

    // Return in the scanner field submits the code there and presses no button.
    QLineEdit *field = view->scannerField()->lineEdit();
    field->setFocus();
    QTest::keyClicks(field, kOther);
    QTest::keyClick(field, Qt::Key_Return);
    // Checked before the loop runs, because a change that was started by mistake could be finished
    // by then and the flag cleared. The empty collection after `settle()` covers that second case.
    EXPECT_FALSE(h.model->isPreparingRecordChange()) << "no manual copy is being added by the Return";
    h.settle();
    EXPECT_TRUE(h.model->records().isEmpty());
    // `kEan` still needs a decision, so the code typed here waits behind it.
    EXPECT_EQ(h.scan().scanSessionQueuedBarcodes(), QStringList { kOther });
    // The queue is emptied so that no waiting code is taken up once `kEan` has been dealt with,
    // which would replace the outcome checked below.
    h.scan().clearScanSessionQueue();
    auto *manual = view->findChild<QPushButton *>(u"scan-session-add-manual-record"_s);
    ASSERT_NE(manual, nullptr);
    manual->click();
    h.settle();
    ASSERT_EQ(h.model->records().size(), 1);
    EXPECT_EQ(view->outcome(), ScanSessionView::Outcome::added);
    EXPECT_EQ(view->addedArtist()->text(), u"Unknown artist"_s) << "a manual copy has no artist";

    // The manual copy took over the barcode in hand, so scanning it again finds that copy in the
    // collection.
    h.type(kEan);
    EXPECT_EQ(view->outcome(), ScanSessionView::Outcome::duplicates);
    EXPECT_EQ(view->progress()->progressLabel(), u"Duplicate needs a decision"_s);
    EXPECT_TRUE(view->duplicatePanel()->isVisibleTo(view.get()));
    view->duplicatePanel()->skipButton()->click();
    // Skipping the duplicate returns to the copy added earlier and not to the ready state, because
    // this session has one to show.
    EXPECT_EQ(view->outcome(), ScanSessionView::Outcome::added);
}

// The state under test exists just between the start of a change and its commit, so the checks
// come before `settle()`.
TEST_F(ScanSessionViewTest, EveryControlThatStartsAChangeIsOffWhileOneIsPrepared)
{
    h.typeAndHold(kEan);
    h.answer({ suggestion(u"a"_s, u"One"_s, kEan, 1), suggestion(u"b"_s, u"Two"_s, kEan, 2) });
    h.scan().addSelectedCandidate();
    ASSERT_TRUE(h.model->isPreparingRecordChange());
    // The three areas are switched off together, including the ones that do not fit the current
    // outcome, so none can start a second change meanwhile.
    EXPECT_FALSE(view->candidatePanel()->isEnabled());
    EXPECT_FALSE(view->duplicatePanel()->isEnabled());
    EXPECT_FALSE(view->noReleaseRow()->isEnabled());
    EXPECT_FALSE(view->undoButton()->isEnabled());
    EXPECT_EQ(view->progress()->progressLabel(), u"Saving collection"_s);
    h.settle();
    // The panel comes back once the change is finished; otherwise the next scan's suggestions
    // could not be used.
    EXPECT_TRUE(view->candidatePanel()->isEnabled());
}

TEST_F(ScanSessionViewTest, ACodeFromTheHandHeldScannerIsSubmittedLikeATypedOne)
{
    // Raises the scanner's signal directly, in place of real key strokes. No Return follows, so
    // the signal alone must submit the code, and the held lookup keeps it in hand for the checks.
    Q_EMIT view->automaticScanner()->captured(kEan);
    EXPECT_TRUE(h.scan().isLookingUp());
    EXPECT_EQ(h.scan().pendingBarcode(), kEan);
}

TEST_F(ScanSessionViewTest, TheCameraSheetStaysOpenAndSubmitsEveryCodeItReads)
{
    // The camera and the clock are driven by hand, while the reader is a real one: the test pushes
    // a drawn image and it has to be decoded.
    FakeCameraSource source;
    source.setCameras({ { u"cam-1"_s, u"Desk Camera"_s } }, false);
    ZXingBarcodeReader reader;
    MemorySettingsStore settings;
    ManualClock clock;
    ManualScheduler scheduler { clock };
    view->setCameraServices({ source, reader, settings, clock, scheduler });

    view->cameraButton()->click();
    CameraScannerView *sheet = view->cameraSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    // Twelve digits go in, and the thirteenth, the check digit 0, is part of what the reader
    // returns: 5012345678900.
    const QImage frame = barcodeImage(Symbology::ean13, u"501234567890"_s);
    // Waits for the frames handed to the reader, then delivers the events that carry the result.
    // The rounds repeat so that work queued by one is picked up by the next.
    const auto settle = [&] {
        for (int i = 0; i < 4; ++i) {
            sheet->controller().waitForFrameQueue();
            QCoreApplication::processEvents();
        }
    };
    settle();
    // A code held in view for three frames is confirmed.
    for (int i = 0; i < 3; ++i) {
        // Time moves 30 ms ahead of each frame, so the three frames carry different moments, 90 ms
        // in all.
        clock.advance(std::chrono::milliseconds(30));
        source.push(CameraFrame(frame));
        settle();
    }
    // The harness keeps the open lookup here. The assertion is fatal because without it no code
    // was submitted at all.
    ASSERT_TRUE(h.pending) << "the code was submitted and is being looked up";
    EXPECT_EQ(h.scan().pendingBarcode(), kOther);
    EXPECT_TRUE(sheet->isVisible()) << "continuous: the camera stays open";
    // Closing the camera gives the sheet's scanner field the focus back.
    view->scannerField()->lineEdit()->clearFocus();
    // The field gave up its focus just before, so finding it there afterwards shows that closing
    // the camera put it back.
    sheet->close();
    // `focusWidget()` on the sheet names the child that holds its focus even while another window
    // is the active one.
    EXPECT_TRUE(processEventsUntil([&] { return view->focusWidget() == view->scannerField()->lineEdit(); }));
}

} // namespace
} // namespace sleevebox::test
