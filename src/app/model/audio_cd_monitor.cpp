#include "app/model/audio_cd_monitor.h"

#include "core/base/settings_store.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace sleevebox {

const QString AudioCDMonitor::detectSettingKey = u"zq8.sleevebox.detectAudioCD"_s;

AudioCDMonitor::AudioCDMonitor(
    SettingsStore &settings, OpticalDrives &drives, const DiscReader &reader, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_drives(drives)
    , m_reader(reader)
    , m_readers(std::make_unique<QThreadPool>())
{
    const QVariant stored = m_settings.value(detectSettingKey);
    m_enabled = stored.metaType() == QMetaType::fromType<bool>() ? stored.toBool() : true;
    // A drive that blocks on a scratched disc keeps its own thread; others read on.
    m_readers->setMaxThreadCount(4);
}

AudioCDMonitor::~AudioCDMonitor()
{
    // Reads still running finish on their own; their answers find no monitor.
    m_readers->clear();
}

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
    Q_EMIT volumesChanged();
}

void AudioCDMonitor::read(const OpticalDisc &disc, QObject *context, std::function<void(const ReadResult &)> done)
{
    const QUuid ticket = m_generation;
    const DiscReader *reader = &m_reader;
    const QString device = disc.device;
    QPointer<AudioCDMonitor> monitor(this);
    QPointer<QObject> receiver(context);
    QtConcurrent::run(m_readers.get(), [reader, device] {
        return reader->read(device);
    }).then(this, [monitor, receiver, ticket, done = std::move(done)](const ReadResult &result) {
        if (!monitor || !receiver || monitor->m_generation != ticket || !monitor->m_enabled)
            return;
        done(result);
    });
}

} // namespace sleevebox
