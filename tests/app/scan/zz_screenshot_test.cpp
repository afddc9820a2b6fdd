#include "app/scan/camera_scanner_view.h"
#include "app/scan/cover_camera_view.h"
#include "app/scan/barcode_capture_controller.h"
#include "core/base/clock.h"
#include "core/base/settings_store.h"
#include "core/remote/scheduler.h"
#include "platform/barcode_reader.h"
#include "platform/camera_source.h"
#include "platform/fake_camera_source.h"
#include "support/barcode_images.h"
#include "support/manual_clock.h"
#include "core/remote/manual_scheduler.h"
#include <QTest>
#include <gtest/gtest.h>
using namespace sleevebox;
TEST(Shot, Take)
{
    QtCameraSource source;
    ZXingBarcodeReader reader;
    MemorySettingsStore settings;
    TimerScheduler scheduler;
    CameraScannerView view(true, {source, reader, settings, SystemClock::instance(), scheduler}, {});
    view.show();
    QTest::qWait(300);
    view.grab().save(QStringLiteral("/tmp/shot_scanner_nocam.png"));
    CoverCameraView cover(QStringLiteral("Photograph Cover"), {source, reader, settings, SystemClock::instance(), scheduler}, {});
    cover.show();
    QTest::qWait(300);
    cover.grab().save(QStringLiteral("/tmp/shot_cover_nocam.png"));

    FakeCameraSource fake;
    fake.setCameras({{QStringLiteral("a"), QStringLiteral("Desk Camera")}, {QStringLiteral("b"), QStringLiteral("USB Camera")}}, false);
    test::ManualClock clock;
    test::ManualScheduler ms(clock);
    CameraScannerView live(true, {fake, reader, settings, clock, ms}, {});
    live.show();
    for (int i = 0; i < 5; ++i) { live.controller().waitForFrameQueue(); QCoreApplication::processEvents(); }
    QImage frame = test::barcodeImage(test::Symbology::ean13, QStringLiteral("501234567890"), {.rotation = 3, .noise = 10}).convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < 3; ++i) {
        clock.advance(std::chrono::milliseconds(30));
        fake.push(CameraFrame(frame));
        for (int k = 0; k < 5; ++k) { live.controller().waitForFrameQueue(); QCoreApplication::processEvents(); }
    }
    live.setSessionProgress(3, 1, 2);
    QTest::qWait(100);
    live.grab().save(QStringLiteral("/tmp/shot_scanner_live.png"));
}
