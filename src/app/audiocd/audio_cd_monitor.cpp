/*
 * Keeps the list of drives holding an audio CD and reads discs on worker threads. Drive changes
 * and the on/off setting both lead to setVolumes(), which hands the list to the device controller
 * before announcing it. Reads run beside this flow and are tied to it by one generation ID: if the
 * ID has been renewed by the time a read ends, its result is dropped.
 */
#include "app/audiocd/audio_cd_monitor.h"

#include "app/audiocd/audio_cd_controls_model.h"
#include "app/audiocd/audio_cd_device_controller.h"
#include "app/audiocd/drive_workers.h"
#include "core/base/main_thread.h"
#include "core/base/settings_store.h"
#include "platform/media_player.h"

#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString AudioCDMonitor::detectSettingKey = u"zq8.sleevebox.detectAudioCD"_s;

// The controller is built from m_drives and m_reader because the parameters have been moved from
// by then; both members are declared before m_device, so they are ready first.
AudioCDMonitor::AudioCDMonitor(SettingsStore &settings, std::shared_ptr<OpticalDrives> drives,
    std::shared_ptr<const DiscReader> reader, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_drives(std::move(drives))
    , m_reader(std::move(reader))
    , m_device(std::make_unique<AudioCDDeviceController>(m_drives, m_reader, std::make_shared<MprisMediaPlayer>()))
{
    m_controls = new AudioCDControlsModel(
        [this](
            AudioCDCommand command, const OpticalDisc &disc, std::function<void(const std::optional<QString> &)> done) {
            deliverToMainThread(
                m_device->perform(command, disc), this, done, [done](const QString &failure) { done(failure); });
        },
        this);
    // Only a value stored as a real bool counts: a missing key, or the text "false", leaves
    // detection on.
    const QVariant stored = m_settings.value(detectSettingKey);
    m_enabled = stored.metaType() == QMetaType::fromType<bool>() ? stored.toBool() : true;
}

// Reads and CD commands still running finish on their own, holding only what
// they share; their answers find no monitor.
AudioCDMonitor::~AudioCDMonitor() = default;

void AudioCDMonitor::setMediaPlayer(std::shared_ptr<MediaPlayer> player)
{
    m_device->setMediaPlayer(std::move(player));
}

// Slots of enabledChanged() see the new state but still the old list. On switching off, the ID is
// renewed before the list empties, so reads in progress are already stale when volumesChanged()
// goes out.
void AudioCDMonitor::setEnabled(bool enabled)
{
    m_enabled = enabled;
    m_settings.setValue(detectSettingKey, enabled);
    Q_EMIT enabledChanged();
    if (enabled) {
        refresh();
    } else {
        m_generation = QUuid::createUuid();
        setVolumes({});
    }
}

void AudioCDMonitor::start()
{
    if (m_started)
        return;
    m_started = true;
    // Connected before the drives start, so a change reported during the start is not missed.
    connect(m_drives.get(), &OpticalDrives::changed, this, [this] {
        m_generation = QUuid::createUuid();
        takeDetection();
        refresh();
    });
    m_available = m_drives->start();
    takeDetection();
    refresh();
}

void AudioCDMonitor::takeDetection()
{
    const DriveDetection detection = m_drives->detection();
    if (detection == m_detection)
        return;
    m_detection = detection;
    Q_EMIT detectionChanged();
}

QString AudioCDMonitor::unavailableText(DriveDetection detection)
{
    switch (detection) {
    case DriveDetection::working:
        return {};
    case DriveDetection::noSystemBus:
        return tr("Audio CDs can't be detected: this session has no system bus (D-Bus). "
                  "Use Find CD in Drive… to read a disc.");
    case DriveDetection::noUDisks:
        return tr("Audio CDs can't be detected: the udisks2 service is not running. Install the "
                  "\"udisks2\" package and start it, or use Find CD in Drive… to read a disc.");
    }
    return {};
}

void AudioCDMonitor::refresh()
{
    if (!m_enabled)
        return;
    setVolumes(m_drives->audioDiscs());
}

void AudioCDMonitor::setVolumes(const QList<OpticalDisc> &volumes)
{
    if (volumes == m_volumes)
        return;
    m_volumes = volumes;
    // The controller learns the discs before the signal, so a slot can send a command for a new
    // disc straight away.
    m_device->setPresent(volumes);
    Q_EMIT volumesChanged();
}

void AudioCDMonitor::read(const OpticalDisc &disc, QObject *context, std::function<void(const ReadResult &)> done,
    std::function<void()> dropped)
{
    const QUuid ticket = m_generation;
    QPointer<QObject> receiver(context);
    // The worker's function holds the shared reader and a copy of the device path, never the
    // monitor, so it can run on after the monitor is gone.
    QFuture<ReadResult> reading
        = QtConcurrent::run(&driveReaders(), [reader = m_reader, device = disc.device] { return reader->read(device); });
    // The watcher belongs to the monitor: gone with it, it hands nothing on.
    whenFinishedOnMainThread(reading, this,
        [this, receiver, ticket, done = std::move(done), dropped = std::move(dropped)](
            const QFuture<ReadResult> &finished) {
            // With the receiver gone, neither callback runs. A future that ended without a result
            // has nothing for result() to return.
            if (!receiver || finished.resultCount() == 0)
                return;
            // A switch-off renews the ticket too; a drive chosen by hand is read
            // whether detection is on or not.
            if (m_generation != ticket) {
                if (dropped)
                    dropped();
                return;
            }
            done(finished.result());
        });
}

} // namespace sleevebox
