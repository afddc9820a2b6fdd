#pragma once

#include <memory>
#include <optional>

class QObject;

namespace sleevebox {

class BarcodeReader;
class CameraSource;
class Clock;
class Scheduler;
class SettingsStore;

// What a camera sheet needs from outside: the cameras, the barcode reader,
// the settings that remember the chosen camera, and time. All must outlive
// the sheets that use them.
struct CameraServices {
    CameraSource &source;
    const BarcodeReader &reader;
    SettingsStore &settings;
    const Clock &clock;
    Scheduler &scheduler;
};

// The camera services of one window: those given (tests), else the machine's
// cameras and barcode reader, made when a camera sheet first asks for them.
class WindowCameraServices {
public:
    WindowCameraServices(SettingsStore &settings, QObject &owner);
    ~WindowCameraServices();

    void set(const CameraServices &services) { m_services.emplace(services); }
    CameraServices get();

private:
    SettingsStore &m_settings;
    QObject &m_owner;
    std::optional<CameraServices> m_services;
    std::unique_ptr<BarcodeReader> m_reader;
};

} // namespace sleevebox
