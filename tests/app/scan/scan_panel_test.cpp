// The scan panel at the top of the main window's inspector column, in the
// real main window: the ways past a barcode that found nothing, the camera
// sheet, and codes typed after a refused one.
#include "app/browser/browse_state.h"
#include "app/browser/inspector_column.h"
#include "app/model/scanner_input.h"
#include "app/scan/barcode_capture_controller.h"
#include "app/scan/camera_scanner_view.h"
#include "app/scan/candidate_panel.h"
#include "app/scan/scan_batch_picker.h"
#include "app/scan/scan_panel.h"
#include "app/scan/scan_session_view.h"
#include "app/scan/scanner_input.h"
#include "app/shell/main_window.h"
#include "app/shell/sleevebox_app.h"
#include "app/widgets/text_fields.h"
#include "core/base/settings_store.h"
#include "core/remote/manual_scheduler.h"
#include "platform/barcode_reader.h"
#include "platform/fake_camera_source.h"
#include "scan_views_harness.h"
#include "support/barcode_images.h"
#include "support/manual_clock.h"
#include "support/widget_events.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cstdlib>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox::test {
namespace {

// A full EAN-13 number: the weighted sum of its first twelve digits is 90, so the check digit is
// 0. The camera test draws only those twelve digits and expects this code back. Nothing in the
// number makes a lookup fail; the tests answer it with an empty list.
const QString kUnknown = u"5012345678900"_s;
const QString kKnown = u"4006381333931"_s;

// Each test gets its own harness, app, main window and panel. The harness owns the model that the
// app refers to, while window and panel are borrowed pointers that are valid only while the app
// lives.
class ScanPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The model has to exist before the app is built on it. Lookups are held from here on, so
        // a test sees the panel in mid-lookup until it calls h.answer().
        h.startHeld();
        app = std::make_unique<SleeveboxApp>(*h.model);
        window = app->openMainWindow();
        // Qt gives keyboard focus only to widgets of the active window, and the typing tests check
        // hasFocus().
        QApplication::setActiveWindow(window);
        panel = window->findChild<InspectorColumn *>()->scanPanel();
        // A fatal failure in SetUp keeps the test body from running, so no test works with a null
        // panel.
        ASSERT_NE(panel, nullptr);
    }

    // The app goes first because it refers to the harness's model. The harness is a member of the
    // fixture and is destroyed only after TearDown.
    void TearDown() override { app.reset(); }

    QLineEdit *field() { return panel->scannerField()->lineEdit(); }

    // Keys into the panel's field as a person or a hand-held scanner types them.
    void typeIntoField(const QString &text)
    {
        field()->setFocus();
        QTest::keyClicks(field(), text);
        QTest::keyClick(field(), Qt::Key_Return);
    }

    // Asks whether the widget would show if the panel did, so the answer doesn't depend on the
    // window being on screen. It is false as soon as the widget, or a parent below the panel, is
    // hidden.
    bool shown(QWidget *widget) { return widget->isVisibleTo(panel); }

    ScanViewsHarness h;
    std::unique_ptr<SleeveboxApp> app;
    MainWindow *window = nullptr;
    ScanPanel *panel = nullptr;
};

TEST_F(ScanPanelTest, ShowsItsRowsAndFollowsTheScanInHand)
{
    EXPECT_EQ(window->scannerField(), panel->scannerField()) << "the window's scanner field is the panel's";
    EXPECT_EQ(panel->cameraButton()->toolTip(), u"Scan with a built-in or external camera"_s);
    EXPECT_TRUE(shown(panel->cameraButton()));
    EXPECT_FALSE(shown(panel->lookupIndicator()));
    EXPECT_EQ(panel->statusLabel()->text(), u"Ready for a barcode scan."_s);
    EXPECT_TRUE(shown(panel->batchPicker()));
    EXPECT_FALSE(shown(panel->queueLabel()));
    EXPECT_FALSE(shown(panel->recoveryRow()));

    // The switch writes the setting, and a change elsewhere shows in it.
    EXPECT_FALSE(panel->autoAddSwitch()->isChecked());
    // Both directions are tried: the click has to reach the model, and the model's own change has
    // to come back to the switch without a click.
    panel->autoAddSwitch()->click();
    EXPECT_TRUE(h.model->autoAddSingleMatch());
    h.model->setAutoAddSingleMatch(false);
    EXPECT_FALSE(panel->autoAddSwitch()->isChecked());

    // The lookup stays unanswered here, which keeps the panel in its busy state for the checks
    // that follow.
    h.typeAndHold(kUnknown);
    EXPECT_TRUE(shown(panel->lookupIndicator())) << "the camera gives way to the lookup";
    EXPECT_FALSE(shown(panel->cameraButton()));
    EXPECT_FALSE(shown(panel->recoveryRow()));
    // The first code is still being looked up, so these two line up behind it and the label counts
    // 2, leaving out the one in hand.
    h.type(kKnown);
    h.type(u"4006381333948"_s);
    EXPECT_TRUE(shown(panel->queueLabel()));
    EXPECT_EQ(panel->queueLabel()->text(), u"2 barcodes waiting"_s);

    // An empty answer means nothing was found. The first barcode then waits for a decision and the
    // two behind it start no lookup, so the camera button can come back although codes are still
    // waiting.
    h.answer({});
    EXPECT_TRUE(shown(panel->cameraButton())) << "back once the lookup is over";
    EXPECT_FALSE(shown(panel->lookupIndicator()));
}

// The lookup indicator shows where the camera was, at its right edge and
// middle height, and the status line spans the panel's rows whatever it says.
TEST_F(ScanPanelTest, TheLookupIndicatorTakesTheCamerasPlaceAndTheStatusSpansThePanel)
{
    window->resize(1400, 900);
    // A resize or a changed row only posts a layout request. Sending those events now makes the
    // rectangles below reflect the new layout instead of the old one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Maps each widget into the panel's coordinates, so that widgets with different parents can be
    // compared.
    const auto inPanel = [this](QWidget *widget) { return QRect(widget->mapTo(panel, QPoint()), widget->size()); };
    const QRect camera = inPanel(panel->cameraButton());
    const QRect scannerRow = inPanel(panel->scannerField()->parentWidget());
    // Run once for each of the three status texts. The shown text equals the full text only when
    // nothing was cut off, and the fixed two-line height keeps the rows below from moving as the
    // text changes.
    const auto expectStatusSpansThePanel = [&] {
        const QRect status = inPanel(panel->statusLabel());
        EXPECT_EQ(status.left(), scannerRow.left());
        EXPECT_EQ(status.width(), scannerRow.width());
        EXPECT_EQ(status.height(), panel->statusLabel()->twoLineHeight());
        EXPECT_EQ(panel->statusLabel()->text(), panel->statusLabel()->fullText()) << "room for the whole text";
    };
    // Without a real layout the rectangles could be empty and the comparisons below would prove
    // nothing.
    ASSERT_GT(camera.width(), 0);
    expectStatusSpansThePanel();

    h.typeAndHold(kUnknown);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    ASSERT_TRUE(shown(panel->lookupIndicator()));
    const QRect indicator = inPanel(panel->lookupIndicator());
    EXPECT_EQ(indicator.right(), camera.right());
    // QRect::center() rounds to whole pixels, so two widgets of different height on the same
    // middle line can differ by one.
    EXPECT_LE(std::abs(indicator.center().y() - camera.center().y()), 1);
    EXPECT_EQ(panel->statusLabel()->fullText(), u"Looking up "_s + kUnknown + u"..."_s);
    expectStatusSpansThePanel();

    h.answer({});
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The whole rectangle is compared, so a button that came back with another size or offset
    // would fail too.
    EXPECT_EQ(inPanel(panel->cameraButton()), camera) << "back in its place";
    EXPECT_TRUE(panel->statusLabel()->fullText().startsWith(u"No metadata found for "_s));
    expectStatusSpansThePanel();
}

// A barcode that finds nothing holds every later one until the user decides;
// each of the three ways on lets the waiting barcode be looked up next.
TEST_F(ScanPanelTest, EachWayPastABarcodeThatFoundNothingLetsTheNextOneBeLookedUp)
{
    // The button is the last part of the object name, as in "scan-panel-skip". The number is how
    // many copies the library holds once the first barcode is dealt with: only adding manually
    // makes one.
    struct Case {
        const char *button;
        qsizetype copiesAfter;
    };
    const QList<Case> cases = {
        { "skip", 0 },
        { "add-manually", 1 },
        { "retry", 0 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        // A fresh harness and app for each way, so that the library starts empty and no queued
        // code is left from the case before. The harness is declared first and so outlives the app
        // that refers to its model.
        ScanViewsHarness run;
        run.startHeld();
        SleeveboxApp runApp(*run.model);
        MainWindow *main = runApp.openMainWindow();
        ScanPanel *scanPanel = main->findChild<InspectorColumn *>()->scanPanel();

        run.typeAndHold(kUnknown);
        run.answer({});
        ASSERT_EQ(run.scan().pendingBarcode(), kUnknown);
        ASSERT_TRUE(scanPanel->recoveryRow()->isVisibleTo(scanPanel));
        run.type(kKnown);
        ASSERT_EQ(run.scan().scanSessionQueuedBarcodes(), QStringList { kKnown }) << "waits behind the first";

        const QString name = u"scan-panel-"_s + QString::fromLatin1(c.button);
        auto *button = scanPanel->findChild<QPushButton *>(name);
        ASSERT_NE(button, nullptr);
        // Forgets the lookup already answered. Otherwise the waits below would end at once on the
        // old one instead of on the lookup the button starts.
        run.pending = {};
        button->click();
        if (QString::fromLatin1(c.button) == u"retry"_s) {
            // The same code is looked up again; it still finds nothing, and
            // is skipped by the test to reach the waiting one.
            run.until([&] { return bool(run.pending); });
            EXPECT_EQ(run.scan().pendingBarcode(), kUnknown);
            EXPECT_FALSE(scanPanel->recoveryRow()->isVisibleTo(scanPanel)) << "hidden while looking up";
            run.answer({});
            // Cleared again for the same reason: the retried lookup has been answered, and the
            // next one to wait for is that of the queued code.
            run.pending = {};
            scanPanel->skipButton()->click();
        }
        // The barcode is checked along with the lookup, so a repeat of the first code can't pass
        // for the waiting one.
        run.until([&] { return bool(run.pending) && run.scan().pendingBarcode() == kKnown; });
        EXPECT_TRUE(scanPanel->statusLabel()->text().startsWith(u"Looking up "_s));
        EXPECT_EQ(run.model->records().size(), c.copiesAfter);
        if (c.copiesAfter == 1) {
            EXPECT_EQ(run.model->records().first().barcodeOriginal(), kUnknown);
        }

        // The known barcode's release is chosen and added.
        run.answer({ suggestion(u"a"_s, u"Known Album"_s, kKnown, 1), suggestion(u"b"_s, u"Other"_s, kKnown, 2) });
        auto *candidates = main->findChild<InspectorColumn *>()->candidatePanel();
        ASSERT_TRUE(candidates->isVisibleTo(main));
        candidates->addButton()->click();
        run.settle();
        // One more than before, with the newest copy first. After "add-manually" the library goes
        // from 1 to 2 and the first record changes from the unknown code to the known one.
        ASSERT_EQ(run.model->records().size(), c.copiesAfter + 1);
        EXPECT_EQ(run.model->records().first().barcodeOriginal(), kKnown);
        EXPECT_TRUE(run.scan().pendingBarcode().isEmpty());
    }
}

// The ways past a barcode that found nothing show for that barcode only, never
// for a moment on the way of a scan that finds suggestions or an owned copy.
TEST_F(ScanPanelTest, TheWaysPastABarcodeThatFoundNothingShowOnlyForOne)
{
    // Children get Show events only when their window is visible, so in a hidden window the counts
    // below would be zero whatever the panel did.
    window->show();
    // The roads run in order on one library, and each uses a code that isn't owned yet. The known
    // code added by the first road serves as the owned copy at the end.
    const struct {
        const char *road;
        QString code;
        bool autoAdd;
        QList<LookupCandidate> answer;
        bool addChosen;
        bool recovery;
    } roads[] = {
        { "one suggestion added on its own", kKnown, true, { suggestion(u"a"_s, u"Known Album"_s, kKnown, 1) }, false, false },
        { "two suggestions, one added", u"4006381333948"_s, false,
            { suggestion(u"b"_s, u"Known Album"_s, kKnown, 2), suggestion(u"c"_s, u"Other"_s, kKnown, 3) }, true,
            false },
        { "nothing found", kUnknown, false, {}, false, true },
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        // Clears what the previous road left in hand, so that each scan starts with the row
        // hidden.
        h.scan().skipCurrentScan();
        h.settle();
        ASSERT_FALSE(shown(panel->recoveryRow()));
        h.model->setAutoAddSingleMatch(road.autoAdd);
        const qsizetype before = h.model->records().size();
        // Made anew for each road and only after the skip has settled, so it counts the shows of
        // this one scan.
        EventCounter recoveryShows(panel->recoveryRow(), QEvent::Show);
        h.typeAndHold(road.code);
        h.answer(road.answer);
        if (road.addChosen)
            window->findChild<InspectorColumn *>()->candidatePanel()->addButton()->click();
        h.settle();
        QCoreApplication::processEvents();
        // Both roads with suggestions end with one new copy, the empty answer with none.
        EXPECT_EQ(h.model->records().size(), before + (road.answer.isEmpty() ? 0 : 1));
        EXPECT_EQ(shown(panel->recoveryRow()), road.recovery);
        // A row that appeared for an instant and was hidden again would pass the check above; only
        // the count tells it apart.
        EXPECT_EQ(recoveryShows.count, road.recovery ? 1 : 0);
    }
    // An owned copy's barcode shows its duplicate, not the ways past it.
    h.scan().skipCurrentScan();
    h.settle();
    EventCounter recoveryShows(panel->recoveryRow(), QEvent::Show);
    // The first road added this code, so the scan meets an owned copy and is never given an answer
    // by the test.
    h.type(kKnown);
    h.settle();
    QCoreApplication::processEvents();
    ASSERT_FALSE(h.scan().duplicateRecordIDs().isEmpty());
    EXPECT_EQ(recoveryShows.count, 0);
}

// The suggestions show, at once, only for a scan that waits for a choice; a
// single suggestion added on its own ends with the same column, never shown.
TEST_F(ScanPanelTest, TheSuggestionsShowOnlyForAScanThatWaitsForAChoice)
{
    window->show();
    auto *column = window->findChild<InspectorColumn *>();
    const struct {
        const char *road;
        QString code;
        bool autoAdd;
        QList<LookupCandidate> answer;
        // The expected number of Show events. It also serves as the flag for a scan that waits for
        // a choice: 1 when it waits, 0 when it was added on its own.
        int shows;
    } roads[] = {
        { "one suggestion added on its own", kKnown, true, { suggestion(u"a"_s, u"Known Album"_s, kKnown, 1) }, 0 },
        { "two suggestions", u"4006381333948"_s, true,
            { suggestion(u"b"_s, u"Known Album"_s, kKnown, 2), suggestion(u"c"_s, u"Other"_s, kKnown, 3) }, 1 },
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        h.model->setAutoAddSingleMatch(road.autoAdd);
        const qsizetype before = h.model->records().size();
        EventCounter panelShows(column->candidatePanel(), QEvent::Show);
        h.typeAndHold(road.code);
        h.answer(road.answer);
        // Checked before anything settles, because the suggestions have to be there as soon as the
        // answer is in.
        EXPECT_EQ(column->candidatePanel()->isVisibleTo(column), road.shows == 1);
        h.settle();
        QCoreApplication::processEvents();
        EXPECT_EQ(panelShows.count, road.shows);
        if (road.shows == 0) {
            ASSERT_EQ(h.model->records().size(), before + 1);
            // The newest record comes first, so the copy just added has to be the one the window
            // has selected.
            EXPECT_EQ(h.model->browse().shownSelectedRecordID(), h.model->records().first().id());
            EXPECT_FALSE(column->candidatePanel()->isVisibleTo(column));
            EXPECT_NE(column->inspector(), nullptr);
        } else {
            EXPECT_EQ(column->candidatePanel()->rows().size(), road.answer.size());
            // Ends the scan that still waits for a choice, which has to hide the suggestions
            // straight away.
            h.scan().skipCurrentScan();
            EXPECT_FALSE(column->candidatePanel()->isVisibleTo(column));
        }
    }
}

TEST_F(ScanPanelTest, TheCameraButtonOpensTheCameraSheetWhoseCodeIsLookedUp)
{
    FakeCameraSource source;
    source.setCameras({ { u"cam-1"_s, u"Desk Camera"_s } }, false);
    ZXingBarcodeReader reader;
    MemorySettingsStore settings;
    ManualClock clock;
    ManualScheduler scheduler { clock };
    // Handed over before the click, so that the sheet opens on the fake camera and on clocks the
    // test moves itself.
    panel->setCameraServices({ source, reader, settings, clock, scheduler });

    panel->cameraButton()->click();
    // A guarded pointer, because the sheet closes itself once a code is confirmed. It turns null
    // when the sheet is deleted, and the loops below test it before each use.
    QPointer<CameraScannerView> sheet = panel->cameraSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->isVisible());
    // The value changes with a request for the scanner field's focus, so a difference afterwards
    // shows that one was made.
    const QUuid before = h.model->focusScannerNonce();
    // A frame is worked on in the controller's queue and its result arrives through the event
    // loop, so the two are drained in turn. Four rounds leave room for one step to set off the
    // next.
    const auto settle = [&] {
        for (int i = 0; i < 4 && sheet; ++i) {
            sheet->controller().waitForFrameQueue();
            QCoreApplication::processEvents();
        }
    };
    settle();
    // A code held in view for three frames is confirmed.
    const QImage frame = barcodeImage(Symbology::ean13, u"501234567890"_s);
    for (int i = 0; i < 3 && sheet; ++i) {
        // The manual clock stands still by itself, so each frame gets its own time, 30 ms after
        // the last.
        clock.advance(std::chrono::milliseconds(30));
        source.push(CameraFrame(frame));
        settle();
    }
    ASSERT_TRUE(h.pending) << "the camera's code went to the scan entry";
    EXPECT_EQ(h.scan().pendingBarcode(), kUnknown);
    // A single capture: the sheet closes and the scanner field asks for the focus.
    EXPECT_TRUE(processEventsUntil([&] { return panel->cameraSheet() == nullptr; }));
    EXPECT_NE(h.model->focusScannerNonce(), before);
}

// A hand-held scanner types into the focused field: after a refused code its
// next burst replaces the code instead of being appended to it.
TEST_F(ScanPanelTest, TwoBurstsAfterARefusedCodeAreBothTaken)
{
    // Five digits fit none of the accepted lengths, so the code is refused without a lookup.
    typeIntoField(u"12345"_s);
    EXPECT_EQ(panel->statusLabel()->text(), u"Enter an 8, 12, 13 or 14 digit barcode."_s);
    // The scan entry asks for the focus anew; the refused code stays selected.
    ASSERT_TRUE(processEventsUntil([&] { return field()->hasFocus(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(field()->text(), u"12345"_s);
    EXPECT_EQ(field()->selectedText(), u"12345"_s);

    // Typed without clearing the field first, as a scanner would. The selection is replaced by the
    // first key; had the code been appended, the field would hold 5 + 13 = 18 digits and be
    // refused again.
    QTest::keyClicks(field(), kKnown);
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(h.scan().pendingBarcode(), kKnown);
    EXPECT_TRUE(h.scan().isLookingUp());
    QCoreApplication::processEvents();
    QTest::keyClicks(field(), kUnknown);
    QTest::keyClick(field(), Qt::Key_Return);
    // The first burst's lookup is still unanswered, so the second is queued. The empty field shows
    // that it was taken and not left behind for a third burst to run into.
    EXPECT_EQ(h.scan().scanSessionQueuedBarcodes(), QStringList { kUnknown });
    EXPECT_TRUE(field()->text().isEmpty());
}

TEST_F(ScanPanelTest, RefusedCodesInTheScanSessionSheetAreSaidUnderTheFieldAndReplacedByTheNext)
{
    window->scanSessionButton()->click();
    ScanSessionView *sheet = window->scanSessionSheet();
    ASSERT_NE(sheet, nullptr);
    sheet->reviewModeButton()->click();
    // The sheet is a window of its own and has to be the active one before its field can take the
    // focus.
    QApplication::setActiveWindow(sheet);
    QLineEdit *sheetField = sheet->scannerField()->lineEdit();
    sheetField->setFocus();
    QTest::keyClicks(sheetField, u"12345"_s);
    QTest::keyClick(sheetField, Qt::Key_Return);
    ASSERT_TRUE(processEventsUntil([&] { return sheetField->hasFocus(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sheetField->selectedText(), u"12345"_s);
    EXPECT_TRUE(sheet->refusalLabel()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->refusalLabel()->text(), u"Enter an 8, 12, 13 or 14 digit barcode."_s);

    // The refusal has to go while the new code is being typed, so it is checked before Return is
    // pressed.
    QTest::keyClicks(sheetField, kKnown);
    EXPECT_FALSE(sheet->refusalLabel()->isVisibleTo(sheet)) << "typed over";
    QTest::keyClick(sheetField, Qt::Key_Return);
    EXPECT_EQ(h.scan().pendingBarcode(), kKnown);
    sheet->doneButton()->click();
}

} // namespace
} // namespace sleevebox::test
