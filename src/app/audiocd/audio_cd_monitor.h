#pragma once

#include "core/audiocd/audio_cd.h"
#include "core/base/result.h"
#include "platform/disc_reader.h"
#include "platform/optical_drives.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUuid>

#include <functional>
#include <memory>

namespace sleevebox {

class AudioCDControlsModel;
class AudioCDDeviceController;
class MediaPlayer;
class SettingsStore;

// Follows the drives holding an audio CD while detection is on, and reads a
// disc's table of contents off the main thread. Main thread only.
class AudioCDMonitor : public QObject {
    Q_OBJECT
public:
    // Boolean, default true.
    static const QString detectSettingKey; // "zq8.sleevebox.detectAudioCD"

    using ReadResult = Result<DiscContents, AudioCDReadError>;

    // The drives and the reader are shared with the reads and the CD commands,
    // which may outlive the monitor.
    AudioCDMonitor(SettingsStore &settings, std::shared_ptr<OpticalDrives> drives,
        std::shared_ptr<const DiscReader> reader, QObject *parent = nullptr);
    ~AudioCDMonitor() override;

    // The drives holding an audio CD, ascending by device path; empty while
    // detection is off.
    const QList<OpticalDisc> &volumes() const { return m_volumes; }
    bool enabled() const { return m_enabled; }
    // Stored at once; on, the drives are listed at once; off, the list empties
    // at once and stays empty.
    void setEnabled(bool enabled);
    bool isStarted() const { return m_started; }
    // Whether drives can be followed at all (a system bus with udisks2).
    bool isAvailable() const { return m_available && m_detection == DriveDetection::working; }
    // Why they cannot, once started; working before.
    DriveDetection detection() const { return m_detection; }
    // Says why detection cannot run and what to do; empty while it can.
    static QString unavailableText(DriveDetection detection);
    // The device nodes of the computer's optical drives, for a drive chosen by hand.
    QStringList driveDevices() const { return m_drives->driveDevices(); }

    // Follows the drives from now on; a second call does nothing.
    void start();
    // Takes the drives' list when detection is on.
    void refresh();

    // Reads the disc in the drive on a worker that nothing waits for (not the
    // monitor's end, not quitting). `done` runs on the main thread with the
    // result, unless the monitor or `context` is gone or the medium changed
    // (or detection went off) while the drive was read: a scratched disc can
    // block long. A read dropped so runs `dropped`, when given, instead.
    void read(const OpticalDisc &disc, QObject *context, std::function<void(const ReadResult &)> done,
        std::function<void()> dropped = {});

    // The CD buttons' model, shared by every strip.
    AudioCDControlsModel &controls() { return *m_controls; }
    // Where the CD commands and playback readings run, one at a time.
    AudioCDDeviceController &device() { return *m_device; }
    // The desktop's music player by default; tests give a fake.
    void setMediaPlayer(std::shared_ptr<MediaPlayer> player);

Q_SIGNALS:
    void volumesChanged();
    void enabledChanged();
    void detectionChanged();

private:
    void setVolumes(const QList<OpticalDisc> &volumes);
    void takeDetection();

    SettingsStore &m_settings;
    std::shared_ptr<OpticalDrives> m_drives;
    std::shared_ptr<const DiscReader> m_reader;
    QList<OpticalDisc> m_volumes;
    bool m_enabled = true;
    bool m_started = false;
    bool m_available = false;
    DriveDetection m_detection = DriveDetection::working;
    // Renewed on every medium change and switch-off: reads begun before are dropped.
    QUuid m_generation = QUuid::createUuid();
    std::unique_ptr<AudioCDDeviceController> m_device;
    AudioCDControlsModel *m_controls = nullptr;
};

} // namespace sleevebox
