/*
 * Keeps the list of audio CDs in the drives, passes it to the device controller and reads disc
 * contents on request. Drive changes lead through refresh to setVolumes, which updates the
 * controller and then signals. A generation id ties each read to the state it began in: a drive
 * change or switching detection off renews it, and a result with an older id is not passed on.
 * Drive changes are followed only after start has been called.
 */
#include "app/model/audio_cd_monitor.h"

#include "app/model/audio_cd_controls_model.h"
#include "app/model/audio_cd_device_controller.h"
#include "core/base/main_thread.h"
#include "core/base/settings_store.h"
#include "platform/media_player.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString AudioCDMonitor::detectSettingKey = u"zq8.sleevebox.detectAudioCD"_s;

// m_device takes a reference to *m_ownPlayer, so the class must declare m_ownPlayer before it.
AudioCDMonitor::AudioCDMonitor(
    SettingsStore &settings, OpticalDrives &drives, const DiscReader &reader, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_drives(drives)
    , m_reader(reader)
    , m_readers(std::make_unique<QThreadPool>())
    , m_ownPlayer(std::make_unique<MprisMediaPlayer>())
    , m_device(std::make_unique<AudioCDDeviceController>(drives, reader, *m_ownPlayer))
{
    m_controls = new AudioCDControlsModel(
        [this](
            AudioCDCommand command, const OpticalDisc &disc, std::function<void(const std::optional<QString> &)> done) {
            deliverToMainThread(
                m_device->perform(command, disc), this, done, [done](const QString &failure) { done(failure); });
        },
        this);
    const QVariant stored = m_settings.value(detectSettingKey);
    // Only a stored bool is obeyed; a missing value, or another type such as the text "false",
    // leaves detection on.
    m_enabled = stored.metaType() == QMetaType::fromType<bool>() ? stored.toBool() : true;
    // A drive that blocks on a scratched disc keeps its own thread; others read on.
    m_readers->setMaxThreadCount(4);
}

AudioCDMonitor::~AudioCDMonitor()
{
    // Reads still running finish on their own; their answers find no monitor.
    m_readers->clear();
}

void AudioCDMonitor::setMediaPlayer(MediaPlayer &player)
{
    m_device->setMediaPlayer(player);
}

void AudioCDMonitor::setEnabled(bool enabled)
{
    m_enabled = enabled;
    m_settings.setValue(detectSettingKey, enabled);
    Q_EMIT enabledChanged();
    if (enabled) {
        refresh();
    } else {
        // The new id discards reads in flight. The list is emptied directly, because refresh does
        // nothing while detection is off.
        m_generation = QUuid::createUuid();
        setVolumes({});
    }
}

void AudioCDMonitor::start()
{
    if (m_started)
        return;
    m_started = true;
    // Connected before the drives start, so a change signalled while they start is not missed.
    connect(&m_drives, &OpticalDrives::changed, this, [this] {
        m_generation = QUuid::createUuid();
        refresh();
    });
    m_available = m_drives.start();
    refresh();
}

void AudioCDMonitor::refresh()
{
    if (!m_enabled)
        return;
    setVolumes(m_drives.audioDiscs());
}

void AudioCDMonitor::setVolumes(const QList<OpticalDisc> &volumes)
{
    if (volumes == m_volumes)
        return;
    m_volumes = volumes;
    // The controller learns the new list before the signal, so a listener that sends a command at
    // once finds its disc present.
    m_device->setPresent(volumes);
    Q_EMIT volumesChanged();
}

void AudioCDMonitor::read(const OpticalDisc &disc, QObject *context, std::function<void(const ReadResult &)> done,
    std::function<void()> dropped)
{
    const QUuid ticket = m_generation;
    const DiscReader *reader = &m_reader;
    const QString device = disc.device;
    QPointer<AudioCDMonitor> monitor(this);
    QPointer<QObject> receiver(context);
    // The worker gets only the reader and a copy of the device, while the continuation runs on the
    // monitor's thread, where the id can be compared without a lock. Neither callback runs once
    // the monitor or the context is gone.
    QtConcurrent::run(m_readers.get(), [reader, device] { return reader->read(device); })
        .then(this,
            [monitor, receiver, ticket, done = std::move(done), dropped = std::move(dropped)](
                const ReadResult &result) {
                if (!monitor || !receiver)
                    return;
                // A switch-off renews the ticket too; a drive chosen by hand is read
                // whether detection is on or not.
                if (monitor->m_generation != ticket) {
                    if (dropped)
                        dropped();
                    return;
                }
                done(result);
            });
}

} // namespace sleevebox
