#include "app/audiocd/audio_cd_bar.h"

#include "app/audiocd/audio_cd_collection_bar.h"
#include "app/audiocd/audio_cd_monitor.h"
#include "app/audiocd/audio_cd_view.h"
#include "app/model/app_model.h"
#include "platform/disc_reader.h"

#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace sleevebox {

AudioCDBar::AudioCDBar(AppModel &model, std::function<void(const QUuid &)> quickView, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_quickView(std::move(quickView))
{
    setObjectName(u"cd-strip"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&m_model.audioCD(), &AudioCDMonitor::volumesChanged, this, &AudioCDBar::volumesChanged);
    showFirstVolume();
}

AudioCDCollectionBar *AudioCDBar::collectionBar() const
{
    return m_bar;
}

AudioCDView *AudioCDBar::identification() const
{
    return m_view;
}

void AudioCDBar::volumesChanged()
{
    const QList<OpticalDisc> &volumes = m_model.audioCD().volumes();
    // A disc that left the drive is forgotten: inserted again, it shows again.
    QList<OpticalDisc> kept;
    for (const OpticalDisc &disc : std::as_const(m_dismissed)) {
        if (volumes.contains(disc))
            kept.append(disc);
    }
    m_dismissed = kept;
    if (m_view && !volumes.contains(m_view->request().volume))
        m_view->reject();
    showFirstVolume();
}

void AudioCDBar::showFirstVolume()
{
    std::optional<OpticalDisc> first;
    for (const OpticalDisc &disc : m_model.audioCD().volumes()) {
        if (!m_dismissed.contains(disc)) {
            first = disc;
            break;
        }
    }
    if (m_bar && first && m_bar->volume() == *first)
        return;
    // Another disc gets a bar of its own with fresh state.
    delete m_bar;
    if (!first) {
        hide();
        return;
    }
    const OpticalDisc volume = *first;
    AudioCDCollectionBar::Actions actions;
    // After the command's own callback has returned, since the list may drop this bar.
    actions.didEject = [this] {
        QMetaObject::invokeMethod(
            this, [this] { m_model.audioCD().refresh(); }, Qt::QueuedConnection);
    };
    actions.find = [this, volume] { find(volume); };
    actions.dismiss = [this, volume] {
        m_dismissed.append(volume);
        // Not inside the click of the bar's own button.
        QMetaObject::invokeMethod(this, &AudioCDBar::showFirstVolume, Qt::QueuedConnection);
    };
    actions.quickView = m_quickView;
    m_bar = new AudioCDCollectionBar(m_model, volume, unnamedDiscName(), actions, this);
    layout()->addWidget(m_bar);
    show();
    readName();
}

void AudioCDBar::readName()
{
    if (!m_bar)
        return;
    // The disc's own name comes from the drive; a read that a change of the
    // drives overtook is asked again.
    QPointer<AudioCDCollectionBar> bar(m_bar);
    m_model.audioCD().read(
        m_bar->volume(), m_bar,
        [bar](const AudioCDMonitor::ReadResult &result) {
            if (bar && result.ok())
                bar->setName(result.value().name);
        },
        [this, bar] {
            if (bar && bar == m_bar)
                readName();
        });
}

void AudioCDBar::find(const OpticalDisc &volume)
{
    if (m_view) {
        m_view->raise();
        return;
    }
    AudioCDRequest request;
    request.volume = volume;
    request.name = m_bar && m_bar->volume() == volume ? m_bar->name() : unnamedDiscName();
    m_view = new AudioCDView(m_model, request, true, window());
    m_view->setAttribute(Qt::WA_DeleteOnClose);
    m_view->open();
}

} // namespace sleevebox
