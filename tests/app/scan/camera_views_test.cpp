/*
 * Drives the scanner window and the cover photo window against a fake camera, with time moved by
 * hand. The tests build a view over the shared services, show it, settle it so that queued frames
 * and events have run, and only then push frames or click. What the window shows is checked
 * through child widgets found by object name, and what it hands back through the callback given at
 * construction. Cameras, remembered settings and held opens are set up before the view that should
 * see them is built.
 */
#include "app/scan/barcode_capture_controller.h"
#include "app/scan/camera_scanner_view.h"
#include "app/scan/cover_camera_view.h"
#include "core/base/settings_store.h"
#include "core/remote/manual_scheduler.h"
#include "platform/barcode_reader.h"
#include "platform/fake_camera_source.h"
#include "support/barcode_images.h"
#include "support/manual_clock.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

const QImage &eanFrame()
{
    // Drawn once and then shared by the tests. The twelve digits lack the check digit: their
    // weighted sum is 90, so the digit is 0 and the reader returns 5012345678900.
    static const QImage image = barcodeImage(Symbology::ean13, u"501234567890"_s);
    return image;
}
const QImage &ean8Frame()
{
    // Seven digits again without the check digit. The weighted sum is 86, so 4 completes it and
    // the code reads 96385074.
    static const QImage image = barcodeImage(Symbology::ean8, u"9638507"_s);
    return image;
}

// Owns everything a view works with. Views are locals of the test bodies, so they are destroyed
// before the services they use.
class CameraViews : public ::testing::Test {
protected:
    // One camera is the default. Tests that need none or two replace the list before building
    // their view.
    CameraViews() { source.setCameras({ { u"cam-1"_s, u"Desk Camera"_s } }, false); }

    // The view has to work on these very objects, because the tests push frames and move time
    // after it has been built.
    CameraServices services() { return { source, reader, settings, clock, scheduler }; }

    // Waits for the frame queue first and then runs the event loop, since a decoded frame reports
    // back through events. Handling those can queue more work, hence several rounds rather than
    // one.
    void settle(BarcodeCaptureController &controller)
    {
        for (int i = 0; i < 4; ++i) {
            controller.waitForFrameQueue();
            QCoreApplication::processEvents();
        }
    }
    // Holds a code in view for three frames 30 ms apart.
    void hold(BarcodeCaptureController &controller, const QImage &frame)
    {
        for (int i = 0; i < 3; ++i) {
            // Time moves before the push, so the three frames arrive at 30, 60 and 90 ms after the
            // call and the clock ends 90 ms further on.
            clock.advance(std::chrono::milliseconds(30));
            source.push(CameraFrame(frame));
            settle(controller);
        }
    }
    // Returns null when no child of that type has the name. Callers mostly use the result at once,
    // so a renamed widget needs its string changed here too.
    template <typename T> T *find(QWidget &view, const char *name)
    {
        return view.findChild<T *>(QString::fromLatin1(name));
    }

    FakeCameraSource source;
    ZXingBarcodeReader reader;
    MemorySettingsStore settings;
    ManualClock clock;
    // Must stay below the clock: members are initialised in declaration order and the scheduler is
    // built from it.
    ManualScheduler scheduler { clock };
};

} // namespace

TEST_F(CameraViews, WithoutACameraTheScannerShowsWhy)
{
    source.setCameras({}, false);
    source.setMissingCamerasReason(u"This user may not open /dev/video0."_s);
    CameraScannerView view(true, services(), {});
    view.show();
    settle(view.controller());
    // The fixed sentence is followed by the reason the source gives. Without a reason only the
    // first sentence appears, as the cover camera test below shows.
    const QString expected = u"No built-in or external camera was found. This user may not open /dev/video0."_s;
    EXPECT_TRUE(find<QWidget>(view, "statusOverlay")->isVisible());
    EXPECT_EQ(find<QLabel>(view, "statusOverlayText")->text(), expected);
    EXPECT_EQ(find<QLabel>(view, "statusText")->text(), expected);
    EXPECT_FALSE(find<QWidget>(view, "cameraMenu")->isVisible());
    EXPECT_FALSE(find<QWidget>(view, "cameraName")->isVisible());
}

TEST_F(CameraViews, CameraChoiceFollowsTheNumberOfCameras)
{
    // The first argument selects the mode: false takes one code and closes, true keeps scanning.
    CameraScannerView one(false, services(), {});
    one.show();
    settle(one.controller());
    EXPECT_FALSE(find<QWidget>(one, "cameraMenu")->isVisible());
    EXPECT_EQ(find<QLabel>(one, "cameraName")->text(), u"Desk Camera"_s);
    EXPECT_EQ(
        find<QLabel>(one, "statusText")->text(), u"Hold the barcode inside the frame. It is captured automatically."_s);
    EXPECT_FALSE(find<QWidget>(one, "statusOverlay")->isVisible());
    one.hide();

    // Two cameras, the remembered one among them.
    source.setCameras({ { u"a"_s, u"Left"_s }, { u"b"_s, u"Right"_s } }, false);
    // Stored before the second view is built, so that it opens on the second entry instead of the
    // first.
    settings.setValue(BarcodeCaptureController::selectedCameraKey, u"b"_s);
    CameraScannerView two(false, services(), {});
    two.show();
    settle(two.controller());
    auto *menu = find<QComboBox>(two, "cameraMenu");
    ASSERT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->currentText(), u"Right"_s);
    // Emits the signal directly, because a combo box sends activated for a user's choice and not
    // for an index set in code.
    menu->activated(0);
    settle(two.controller());
    EXPECT_EQ(two.controller().selectedCameraID(), u"a"_s);
    EXPECT_EQ(source.running(), u"a"_s);
}

TEST_F(CameraViews, SingleModeDeliversOnceClosesAndStops)
{
    QStringList scanned;
    CameraScannerView view(false, services(), [&](const QString &code) { scanned.append(code); });
    view.show();
    settle(view.controller());
    EXPECT_EQ(find<QPushButton>(view, "doneButton")->text(), u"Cancel"_s);
    // Three frames of the same code must lead to a single delivery, after which the dialog accepts
    // and closes itself.
    hold(view.controller(), eanFrame());
    EXPECT_EQ(scanned, QStringList { u"5012345678900"_s });
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(view.result(), QDialog::Accepted);
    EXPECT_FALSE(view.controller().isActive());
    EXPECT_TRUE(source.running().isEmpty());
}

TEST_F(CameraViews, ContinuousModeCountsCodesAndTimesTheBanner)
{
    QStringList scanned;
    CameraScannerView view(true, services(), [&](const QString &code) { scanned.append(code); });
    view.show();
    settle(view.controller());
    auto *counter = find<QLabel>(view, "capturedCount");
    EXPECT_EQ(find<QPushButton>(view, "doneButton")->text(), u"Done"_s);
    EXPECT_FALSE(counter->isVisible());

    hold(view.controller(), eanFrame());
    EXPECT_EQ(counter->text(), u"1 captured"_s);
    EXPECT_TRUE(counter->isVisible());
    EXPECT_TRUE(find<QWidget>(view, "confirmationBanner")->isVisible());
    // The second code follows 490 ms after the first: 400 here plus the 90 that hold adds. The
    // banner is then still up, so the new code has to replace the old one and get its full time.
    scheduler.advance(std::chrono::milliseconds(400));
    hold(view.controller(), ean8Frame()); // a second code about 0.5 s after the first
    EXPECT_EQ(view.confirmedBarcode(), u"96385074"_s);
    EXPECT_EQ(find<QLabel>(view, "confirmedBarcode")->text(), u"96385074"_s);
    // The first code is now about 1290 ms old and the second about 800, so only the first timer
    // can be due. It must not clear a banner that belongs to the newer code.
    scheduler.advance(std::chrono::milliseconds(800)); // the first code's timer: nothing
    EXPECT_EQ(view.confirmedBarcode(), u"96385074"_s);
    scheduler.advance(std::chrono::milliseconds(400)); // the second code's timer
    EXPECT_FALSE(view.confirmedBarcode());
    EXPECT_FALSE(find<QWidget>(view, "confirmationBanner")->isVisible());
    EXPECT_EQ(counter->text(), u"2 captured"_s);
    EXPECT_EQ(scanned, (QStringList { u"5012345678900"_s, u"96385074"_s }));
    EXPECT_TRUE(view.isVisible());

    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(view.controller().isActive());
}

TEST_F(CameraViews, SessionProgress)
{
    CameraScannerView view(true, services(), {});
    view.show();
    settle(view.controller());
    auto *session = find<QWidget>(view, "sessionProgress");
    auto *bar = session->findChild<QProgressBar *>();
    EXPECT_FALSE(session->isVisible());
    struct Case {
        int captured, resolved, waiting;
        int maximum;
        bool complete;
        QString processed;
        bool waitingShown;
    };
    // The maximum is the captured count and the value the resolved count. The last case has
    // nothing waiting and yet is not complete, so completeness cannot be derived from the waiting
    // count alone.
    const std::vector<Case> cases = {
        { 3, 1, 2, 3, false, u"1 of 3 processed"_s, true },
        { 3, 3, 0, 3, true, u"3 of 3 processed"_s, false },
        { 1, 0, 0, 1, false, u"0 of 1 processed"_s, false },
    };
    for (const Case &c : cases) {
        view.setSessionProgress(c.captured, c.resolved, c.waiting);
        EXPECT_TRUE(session->isVisible());
        EXPECT_EQ(bar->maximum(), c.maximum);
        EXPECT_EQ(bar->value(), c.resolved);
        EXPECT_EQ(bar->property("complete").toBool(), c.complete);
        EXPECT_EQ(find<QLabel>(view, "processedText")->text(), c.processed);
        EXPECT_EQ(find<QLabel>(view, "waitingText")->isVisible(), c.waitingShown);
    }
    // The label is hidden after the last case, but its text is still kept up to date.
    EXPECT_EQ(find<QLabel>(view, "waitingText")->text(), u"0 waiting"_s);
    view.setSessionProgress(0, 0, 0);
    EXPECT_FALSE(session->isVisible());

    // A single scan has no session, so the same numbers that showed the progress above show
    // nothing here.
    CameraScannerView single(false, services(), {});
    single.show();
    single.setSessionProgress(3, 1, 2);
    EXPECT_FALSE(find<QWidget>(single, "sessionProgress")->isVisible());
}

TEST_F(CameraViews, CoverCameraTakeRetakeUse)
{
    QList<QByteArray> photos;
    CoverCameraView view(u"Photograph Cover"_s, services(), [&](const QByteArray &jpeg) { photos.append(jpeg); });
    view.show();
    settle(view.controller());
    auto *take = find<QPushButton>(view, "takePhotoButton");
    ASSERT_TRUE(take->isEnabled());
    take->click();
    settle(view.controller());
    // The click only asks for a photo. The next frame to arrive becomes it, so the push has to
    // come after the click.
    source.push(CameraFrame(eanFrame()));
    settle(view.controller());
    ASSERT_TRUE(view.photo());
    const QByteArray first = *view.photo();
    // While a taken photo awaits a decision the camera cannot be changed.
    EXPECT_FALSE(find<QWidget>(view, "cameraMenu")->isEnabled());
    EXPECT_TRUE(find<QWidget>(view, "photoPreview")->isVisible());
    EXPECT_FALSE(take->isVisible());

    find<QPushButton>(view, "retakeButton")->click();
    EXPECT_FALSE(view.photo());
    EXPECT_TRUE(find<QWidget>(view, "cameraPreview")->isVisible());
    take->click();
    settle(view.controller());
    // A different picture, so that the comparison below proves the retake did not keep the first
    // photo.
    source.push(CameraFrame(ean8Frame()));
    settle(view.controller());
    ASSERT_TRUE(view.photo());
    EXPECT_NE(*view.photo(), first);
    find<QPushButton>(view, "usePhotoButton")->click();
    ASSERT_EQ(photos.size(), 1);
    EXPECT_EQ(photos.front(), *view.photo());
    EXPECT_FALSE(view.isVisible());
    EXPECT_TRUE(source.running().isEmpty());
}

TEST_F(CameraViews, CoverCameraCancelHandsBackNothing)
{
    int calls = 0;
    CoverCameraView view(u"Photograph Copy"_s, services(), [&](const QByteArray &) { ++calls; });
    view.show();
    settle(view.controller());
    find<QPushButton>(view, "takePhotoButton")->click();
    settle(view.controller());
    source.push(CameraFrame(eanFrame()));
    settle(view.controller());
    ASSERT_TRUE(view.photo());
    // Escape comes while a photo is already taken, the case in which handing it back by accident
    // would be possible.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(view.controller().isActive());
}

TEST_F(CameraViews, CoverCameraWithoutACamera)
{
    source.setCameras({}, false);
    CoverCameraView view(u"Photograph Cover"_s, services(), {});
    view.show();
    settle(view.controller());
    auto *menu = find<QComboBox>(view, "cameraMenu");
    EXPECT_EQ(menu->count(), 0);
    EXPECT_EQ(menu->currentIndex(), -1); // shows "Choose camera"
    EXPECT_EQ(find<QLabel>(view, "statusText")->text(), u"No built-in or external camera was found."_s);
    EXPECT_TRUE(find<QLabel>(view, "statusText")->isVisible());
    EXPECT_FALSE(find<QPushButton>(view, "takePhotoButton")->isEnabled());
}

TEST_F(CameraViews, CoverCameraWhileStarting)
{
    // The open request stays unanswered however often the view settles. A listed camera is thus
    // not enough to enable the button; it has to be running.
    source.holdOpens(true);
    CoverCameraView view(u"Photograph Cover"_s, services(), {});
    view.show();
    settle(view.controller());
    EXPECT_EQ(find<QLabel>(view, "statusText")->text(), u"Waiting for camera access..."_s);
    EXPECT_FALSE(find<QPushButton>(view, "takePhotoButton")->isEnabled());
}
