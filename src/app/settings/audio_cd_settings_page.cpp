#include "app/settings/audio_cd_settings_page.h"

#include "app/audiocd/audio_cd_view.h"
#include "app/model/app_model.h"
#include "app/model/audio_cd_monitor.h"
#include "app/settings/settings_rows.h"
#include "app/widgets/named.h"
#include "platform/disc_reader.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

AudioCDSettingsPage::AudioCDSettingsPage(AppModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_monitor(model.audioCD())
{
    setObjectName(u"settings-audio-cds"_s);
    auto *page = new QVBoxLayout(this);
    QVBoxLayout *section = SettingsRows::addSection(page, tr("Audio CDs (Beta)"), this);
    m_detect = named(new QCheckBox(tr("Detect audio CDs automatically"), this), u"detectAudioCD"_s,
        tr("Detect audio CDs automatically"));
    m_detect->setChecked(m_monitor.enabled());
    section->addWidget(m_detect);
    // Whatever the toggle says.
    m_find = named(new QPushButton(tr("Find CD in Drive…"), this), u"cd-find-in-drive"_s, tr("Find CD in Drive…"));
    m_find->setAutoDefault(false);
    section->addWidget(m_find, 0, Qt::AlignLeft);
    page->addStretch(1);
    connect(m_detect, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_monitor.enabled())
            m_monitor.setEnabled(on);
    });
    connect(&m_monitor, &AudioCDMonitor::enabledChanged, this, [this] {
        const QSignalBlocker blocker(m_detect);
        m_detect->setChecked(m_monitor.enabled());
    });
    connect(m_find, &QPushButton::clicked, this, &AudioCDSettingsPage::chooseDrive);
}

AudioCDView *AudioCDSettingsPage::identification() const
{
    return m_view;
}

void AudioCDSettingsPage::chooseDrive()
{
    auto *panel = new QFileDialog(window(), tr("Choose the Audio CD"), u"/dev"_s);
    panel->setObjectName(u"cd-choose-drive"_s);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    // Drive nodes are no regular files; the panel must list them all.
    panel->setFilter(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QFileDialog::fileSelected, this, &AudioCDSettingsPage::identify);
    panel->open();
}

void AudioCDSettingsPage::identify(const QString &device)
{
    if (device.isEmpty())
        return;
    // A new request each time, over the one shown before.
    if (m_view)
        m_view->reject();
    AudioCDRequest request;
    request.volume = OpticalDisc { .drive = QString(), .device = device };
    request.name = unnamedDiscName();
    m_view = new AudioCDView(m_model, request, true, window());
    m_view->setAttribute(Qt::WA_DeleteOnClose);
    m_view->open();
}

} // namespace sleevebox
