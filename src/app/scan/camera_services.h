#pragma once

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

} // namespace sleevebox
