/*
 * Opens the scanner view on the platform's real camera source and checks that, with no video input
 * present, it settles in its unavailable state and shows the overlay.
 */
#include "app/scan/barcode_capture_controller.h"
#include "app/scan/camera_scanner_view.h"
#include "core/base/clock.h"
#include "core/base/settings_store.h"
#include "core/remote/scheduler.h"
#include "platform/barcode_reader.h"
#include "platform/camera_source.h"

#include <QLabel>
#include <QCameraDevice>
#include <QMediaDevices>
#include <QTest>

#include <gtest/gtest.h>

using namespace sleevebox;

// On a computer without a camera the real cameras give the unavailable state,
// with no crash and nothing left running.
TEST(RealCamera, WithoutACameraTheScannerIsUnavailable)
{
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this computer has a camera";
    // These four are declared outside the inner block because the view is handed them and must be
    // destroyed first; `source` is also asked for its cameras once the view is gone.
    QtCameraSource source;
    ZXingBarcodeReader reader;
    MemorySettingsStore settings;
    TimerScheduler scheduler;
    {
        CameraScannerView view(true, { source, reader, settings, SystemClock::instance(), scheduler }, {});
        view.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(view.controller().status().kind, CameraScannerStatus::Kind::unavailable);
        EXPECT_TRUE(view.controller().status().message.startsWith(BarcodeCaptureController::noCameraMessage));
        EXPECT_TRUE(view.findChild<QWidget *>(QStringLiteral("statusOverlay"))->isVisible());
        view.close();
    }
    EXPECT_TRUE(source.cameras().isEmpty());
}
