#include "app/settings/audio_cd_settings_page.h"

#include "app/model/audio_cd_monitor.h"
#include "app/settings/settings_rows.h"
#include "app/widgets/named.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace sleevebox {

using namespace Qt::StringLiterals;

AudioCDSettingsPage::AudioCDSettingsPage(AudioCDMonitor &monitor, QWidget *parent)
    : QWidget(parent)
    , m_monitor(monitor)
{
    setObjectName(u"settings-audio-cds"_s);
    auto *page = new QVBoxLayout(this);
    QVBoxLayout *section = SettingsRows::addSection(page, tr("Audio CDs (Beta)"), this);
    m_detect = named(new QCheckBox(tr("Detect audio CDs automatically"), this), u"detectAudioCD"_s,
        tr("Detect audio CDs automatically"));
    m_detect->setChecked(m_monitor.enabled());
    section->addWidget(m_detect);
    page->addStretch(1);
    connect(m_detect, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_monitor.enabled())
            m_monitor.setEnabled(on);
    });
    connect(&m_monitor, &AudioCDMonitor::enabledChanged, this, [this] {
        const QSignalBlocker blocker(m_detect);
        m_detect->setChecked(m_monitor.enabled());
    });
}

} // namespace sleevebox
