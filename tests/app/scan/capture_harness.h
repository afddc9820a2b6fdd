#pragma once

#include "app/scan/barcode_capture_controller.h"
#include "core/base/settings_store.h"
#include "platform/barcode_reader.h"
#include "platform/fake_camera_source.h"
#include "support/barcode_images.h"
#include "support/manual_clock.h"

#include <QCoreApplication>

#include <memory>

namespace sleevebox::test {

// A controller on a fake camera with the real barcode reader.
struct CaptureHarness {
    explicit CaptureHarness(bool continuous, bool photoMode = false)
    {
        source.setCameras({ { QStringLiteral("cam-1"), QStringLiteral("Desk Camera") } }, false);
        controller = std::make_unique<BarcodeCaptureController>(continuous, photoMode, source, reader, settings, clock);
    }

    // Runs the frame queue and the main thread's queued work until both are idle.
    void settle()
    {
        for (int i = 0; i < 4; ++i) {
            controller->waitForFrameQueue();
            QCoreApplication::processEvents();
        }
    }

    // One frame `ms` milliseconds after the previous one.
    void frame(const QImage &image, int ms = 33)
    {
        clock.advance(std::chrono::milliseconds(ms));
        source.push(CameraFrame(image));
        settle();
    }

    FakeCameraSource source;
    ZXingBarcodeReader reader;
    MemorySettingsStore settings;
    ManualClock clock;
    std::unique_ptr<BarcodeCaptureController> controller;
};

} // namespace sleevebox::test
