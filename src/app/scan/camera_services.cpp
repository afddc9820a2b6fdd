/*
 * Hands a window its camera services, building the real ones on the first request and returning
 * the same references from then on.
 */
#include "app/scan/camera_services.h"

#include "core/base/clock.h"
#include "core/remote/scheduler.h"
#include "platform/barcode_reader.h"
#include "platform/camera_source.h"

namespace sleevebox {

WindowCameraServices::WindowCameraServices(SettingsStore &settings, QObject &owner)
    : m_settings(settings)
    , m_owner(owner)
{
}

WindowCameraServices::~WindowCameraServices() = default;

CameraServices WindowCameraServices::get()
{
    // Services given through set() beforehand already fill m_services, so neither a reader nor a
    // camera source is made.
    if (!m_services) {
        m_reader = std::make_unique<ZXingBarcodeReader>();
        // Qt Multimedia's objects belong to the window's thread and go with it.
        auto *source = new QtCameraSource(&m_owner);
        m_services.emplace(
            CameraServices { *source, *m_reader, m_settings, SystemClock::instance(), TimerScheduler::instance() });
    }
    return *m_services;
}

} // namespace sleevebox
