/*
 * Runs the capture controller on a scripted camera source with generated barcode images, and
 * checks camera selection, status, code delivery and photos. Most tests follow one path: set up
 * the source and settings, start the controller, settle so that queued work arrives, then feed
 * frames and look at what the callbacks collected. Where the order of events is the point, a test
 * pushes frames or finishes openings by hand. The harness takes two flags, the first for repeated
 * codes and the second for photo mode.
 */
#include "capture_harness.h"

#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// The full code with its check digit 0. The image below is made from the first twelve digits only,
// so reading it has to yield all thirteen.
const QString ean = u"5012345678900"_s;
const QImage &eanFrame()
{
    // Built at the first call and shared by the later ones, since the tests feed the same picture
    // many times.
    static const QImage image = barcodeImage(Symbology::ean13, u"501234567890"_s);
    return image;
}
const QImage &otherFrame()
{
    static const QImage image = barcodeImage(Symbology::itf, u"15012345678907"_s, { .rotation = 5.0 });
    return image;
}
const QImage &blankFrame()
{
    static const QImage image = emptyFrame();
    return image;
}
// The left half of the EAN-13 frame: a partial code.
const QImage &halfFrame()
{
    static const QImage image = [] {
        QImage half = emptyFrame();
        // Copies width / 2 bytes of each row, which is the left half only as long as a frame has
        // one byte per pixel and both images have the same size. The right half stays as
        // emptyFrame made it.
        for (int y = 0; y < half.height(); ++y)
            std::copy_n(eanFrame().constScanLine(y), half.width() / 2, half.scanLine(y));
        return half;
    }();
    return image;
}

struct Delivered {
    QStringList codes;
    QList<QByteArray> photos;
};

// The callbacks write straight into the caller's object, so a test can look at it after every
// single frame.
void collect(CaptureHarness &h, Delivered &delivered)
{
    h.controller->setOnBarcode([&delivered](const QString &code) { delivered.codes.append(code); });
    h.controller->setOnPhoto([&delivered](const QByteArray &jpeg) { delivered.photos.append(jpeg); });
}

} // namespace

TEST(BarcodeCaptureController, NoCameraIsUnavailableAndKeepsTheRememberedOne)
{
    CaptureHarness h(true);
    h.source.setCameras({}, false);
    h.settings.setValue(BarcodeCaptureController::selectedCameraKey, u"old"_s);
    // The controller reads the remembered camera when it is built, so it is made again after the
    // setting has been written.
    h.controller = std::make_unique<BarcodeCaptureController>(true, false, h.source, h.reader, h.settings, h.clock);
    EXPECT_EQ(h.controller->selectedCameraID(), u"old"_s);
    h.controller->start();
    h.settle();
    EXPECT_TRUE(h.controller->cameras().isEmpty());
    EXPECT_TRUE(h.controller->selectedCameraID().isEmpty());
    EXPECT_EQ(h.controller->status(), CameraScannerStatus::unavailable(u"No built-in or external camera was found."_s));
    // The current selection is emptied but the stored id is not, so the choice survives a start
    // with no camera connected.
    EXPECT_EQ(h.settings.value(BarcodeCaptureController::selectedCameraKey), u"old"_s);
}

TEST(BarcodeCaptureController, UnopenableDevicesSayWhy)
{
    CaptureHarness h(true);
    h.source.setCameras({}, false);
    h.source.setMissingCamerasReason(u"This user may not open /dev/video0."_s);
    h.controller->start();
    // Checked without settling: with no camera to open, start sets the status itself.
    EXPECT_EQ(h.controller->status().kind, CameraScannerStatus::Kind::unavailable);
    EXPECT_TRUE(h.controller->status().message.endsWith(u"This user may not open /dev/video0."_s));

    CaptureHarness broken(true);
    // A failed opening adds the device's own words to the general sentence, while a device without
    // video gets a sentence of its own.
    broken.source.failOpening(u"cam-1"_s, { CameraOpenError::Kind::cannotOpen, u"Device busy."_s });
    broken.controller->start();
    broken.settle();
    EXPECT_EQ(broken.controller->status(),
        CameraScannerStatus::unavailable(u"The selected camera could not be opened. Device busy."_s));

    CaptureHarness stills(true);
    stills.source.failOpening(u"cam-1"_s, { CameraOpenError::Kind::noVideo, {} });
    stills.controller->start();
    stills.settle();
    EXPECT_EQ(stills.controller->status(),
        CameraScannerStatus::unavailable(u"The selected camera does not support video capture."_s));
}

TEST(BarcodeCaptureController, SelectionIsRememberedAndSettled)
{
    CaptureHarness h(true);
    h.source.setCameras({ { u"a"_s, u"A"_s }, { u"b"_s, u"B"_s } }, false);
    h.settings.setValue(BarcodeCaptureController::selectedCameraKey, u"b"_s);
    h.controller = std::make_unique<BarcodeCaptureController>(true, false, h.source, h.reader, h.settings, h.clock);
    h.controller->start();
    h.settle();
    EXPECT_EQ(h.controller->selectedCameraID(), u"b"_s);
    // The remembered camera is opened at once, without opening the first one in the list before
    // it.
    EXPECT_EQ(h.source.opened(), QStringList { u"b"_s });
    EXPECT_EQ(h.controller->status(), CameraScannerStatus::ready());

    // The same id again: no new configuration, no status change.
    QSignalSpy spy(h.controller.get(), &BarcodeCaptureController::changed);
    h.controller->selectCamera(u"b"_s);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(h.source.opened().size(), 1);

    // A remembered camera that is gone is replaced by the first and stored.
    h.source.setCameras({ { u"a"_s, u"A"_s } });
    h.settle();
    EXPECT_EQ(h.controller->selectedCameraID(), u"a"_s);
    EXPECT_EQ(h.settings.value(BarcodeCaptureController::selectedCameraKey), u"a"_s);
    EXPECT_EQ(h.source.opened().last(), u"a"_s);
    EXPECT_EQ(h.controller->status(), CameraScannerStatus::ready());
}

TEST(BarcodeCaptureController, ChoiceWhileInactiveIsOnlyRecorded)
{
    CaptureHarness h(true);
    h.source.setCameras({ { u"a"_s, u"A"_s }, { u"b"_s, u"B"_s } }, false);
    h.controller->selectCamera(u"b"_s);
    h.settle();
    EXPECT_TRUE(h.source.opened().isEmpty());
    EXPECT_EQ(h.settings.value(BarcodeCaptureController::selectedCameraKey), u"b"_s);
    h.controller->start();
    h.settle();
    // The list holds one entry, so the choice made before the start led to a single opening and
    // not to a switch.
    EXPECT_EQ(h.source.opened(), QStringList { u"b"_s });
}

TEST(BarcodeCaptureController, HeldCodeIsDeliveredOnceAndAgainAfterRearming)
{
    CaptureHarness h(true);
    Delivered delivered;
    collect(h, delivered);
    h.controller->start();
    h.settle();
    ASSERT_EQ(h.controller->status(), CameraScannerStatus::ready());

    // A code has to be read three times in a row before it is delivered.
    for (int i = 0; i < 2; ++i)
        h.frame(eanFrame());
    EXPECT_TRUE(delivered.codes.isEmpty()); // two reads are not enough
    h.frame(eanFrame());
    EXPECT_EQ(delivered.codes, QStringList { ean });
    // Ten more reads of a code that is still held in view must not deliver it again.
    for (int i = 0; i < 10; ++i)
        h.frame(eanFrame());
    h.frame(blankFrame(), 300); // too soon to re-arm
    for (int i = 0; i < 3; ++i)
        h.frame(eanFrame());
    EXPECT_EQ(delivered.codes.size(), 1);
    // A blank frame after 600 ms re-arms the controller where one after 300 ms did not. The same
    // code then needs three new reads.
    h.frame(blankFrame(), 600);
    for (int i = 0; i < 3; ++i)
        h.frame(eanFrame());
    EXPECT_EQ(delivered.codes, (QStringList { ean, ean }));
}

TEST(BarcodeCaptureController, PartialOrChangingReadsAreNotDelivered)
{
    CaptureHarness h(true);
    Delivered delivered;
    collect(h, delivered);
    h.controller->start();
    h.settle();
    // The full code comes up four times, which would be enough reads, but another code and a
    // partial one follow each time and break the series.
    for (int i = 0; i < 4; ++i) {
        h.frame(eanFrame());
        h.frame(otherFrame());
        h.frame(halfFrame());
    }
    // Gaps of 1200, 1100 and 1100 ms make each read the first of a new series, so three equal
    // reads in a row still deliver nothing.
    h.frame(eanFrame(), 1200);
    h.frame(eanFrame(), 1100); // gaps over one second break the series
    h.frame(eanFrame(), 1100);
    EXPECT_TRUE(delivered.codes.isEmpty());
}

TEST(BarcodeCaptureController, SingleModeDeliversOneCodePerConfiguration)
{
    CaptureHarness h(false);
    h.source.setCameras({ { u"a"_s, u"A"_s }, { u"b"_s, u"B"_s } }, false);
    Delivered delivered;
    collect(h, delivered);
    h.controller->start();
    h.settle();
    for (int i = 0; i < 3; ++i)
        h.frame(eanFrame());
    // After the first code even a different one is ignored.
    for (int i = 0; i < 3; ++i)
        h.frame(otherFrame());
    EXPECT_EQ(delivered.codes, QStringList { ean });
    // Choosing another camera starts a new configuration, which may deliver one code again.
    h.controller->selectCamera(u"b"_s);
    h.settle();
    for (int i = 0; i < 3; ++i)
        h.frame(otherFrame());
    EXPECT_EQ(delivered.codes, (QStringList { ean, u"15012345678907"_s }));
}

TEST(BarcodeCaptureController, StopDropsACodeOnItsWayToTheMainThread)
{
    CaptureHarness h(true);
    Delivered delivered;
    collect(h, delivered);
    h.controller->start();
    h.settle();
    for (int i = 0; i < 2; ++i)
        h.frame(eanFrame());
    // Pushed to the source directly, so that the third read is not settled and its delivery is
    // still pending when stop is called.
    h.source.push(CameraFrame(eanFrame()));
    h.controller->waitForFrameQueue(); // the code is read and queued for the main thread
    h.controller->stop();
    // Lets the queued delivery arrive; without this the list would be empty just because nothing
    // had run yet.
    h.settle();
    EXPECT_TRUE(delivered.codes.isEmpty());
}

TEST(BarcodeCaptureController, StatusOfASupersededConfigurationIsDropped)
{
    CaptureHarness h(true);
    h.source.setCameras({ { u"a"_s, u"A"_s }, { u"b"_s, u"B"_s } }, false);
    // Openings stay pending until finishOpen, so the test can complete them in the wrong order.
    // Index 0 is the opening begun by start and index 1 the one for camera b.
    h.source.holdOpens(true);
    h.controller->start();
    h.controller->selectCamera(u"b"_s);
    h.source.finishOpen(1, std::nullopt);
    h.settle();
    EXPECT_EQ(h.controller->status(), CameraScannerStatus::ready());
    // The failure belongs to the camera that was left. If it were taken over, the status would
    // turn to unavailable although camera b is working.
    h.source.finishOpen(0, CameraOpenError { CameraOpenError::Kind::cannotOpen, {} });
    h.settle();
    EXPECT_EQ(h.controller->status(), CameraScannerStatus::ready());
}

TEST(BarcodeCaptureController, PhotoModeTakesOneJpegPerRequest)
{
    CaptureHarness h(false, true);
    Delivered delivered;
    collect(h, delivered);
    h.controller->takePhoto(); // inactive: nothing
    h.controller->start();
    h.settle();
    // The request made before the start must not be remembered, so this frame yields no photo.
    h.frame(eanFrame());
    EXPECT_TRUE(delivered.photos.isEmpty());
    h.controller->takePhoto();
    // The second request comes before a frame has answered the first. The two merge, and the two
    // frames below give one photo.
    h.controller->takePhoto();
    h.settle();
    h.frame(eanFrame());
    h.frame(eanFrame());
    ASSERT_EQ(delivered.photos.size(), 1);
    const QImage photo = QImage::fromData(delivered.photos.front(), "JPEG");
    // The photo has the full frame size, so it was neither cropped nor scaled.
    EXPECT_EQ(photo.size(), QSize(1280, 720));
    EXPECT_TRUE(delivered.codes.isEmpty()); // never reads codes in this mode
}

TEST(BarcodeCaptureController, PhotoAskedForWhileStartingIsTakenOnceReady)
{
    CaptureHarness h(false, true);
    Delivered delivered;
    collect(h, delivered);
    h.controller->start();
    // The camera is still opening. A request made after start is kept until a frame arrives,
    // whereas one made before start is dropped.
    h.controller->takePhoto();
    h.settle();
    h.frame(eanFrame());
    EXPECT_EQ(delivered.photos.size(), 1);
}

TEST(BarcodeCaptureController, PhotoWithoutAWorkingCameraYieldsNothing)
{
    CaptureHarness h(false, true);
    h.source.failOpening(u"cam-1"_s, { CameraOpenError::Kind::cannotOpen, {} });
    Delivered delivered;
    collect(h, delivered);
    h.controller->start();
    h.settle();
    h.controller->takePhoto();
    // Even if the source sends a frame after the failed opening, the pending request must not turn
    // it into a photo.
    h.source.push(CameraFrame(eanFrame()));
    h.settle();
    EXPECT_TRUE(delivered.photos.isEmpty());
}

TEST(BarcodeCaptureController, FramesAfterTheControllerIsGoneReachNothing)
{
    CaptureHarness h(true);
    h.controller->start();
    h.settle();
    h.controller.reset(); // the source keeps its handler until another sheet starts
    h.source.setCameras(h.source.cameras(), false);
    // Takes the place of another user of the same source, who opens the camera again while the old
    // frame handler is still set.
    h.source.open(u"cam-1"_s, [](std::optional<CameraOpenError>) {});
    QCoreApplication::processEvents();
    h.source.push(CameraFrame(eanFrame())); // must not touch the destroyed controller
    // There is no value to compare; the test passes if the push above returns without a crash.
    SUCCEED();
}
