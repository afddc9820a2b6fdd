/*
 * Lets the user switch automatic CD detection on or off and pick a drive by hand. The monitor
 * holds the real state: the checkbox writes to it, and its signals lead back to showDetection,
 * which redraws the pane. Picking by hand does not depend on the toggle; it runs from chooseDrive
 * through identify, which opens the identification window.
 */
#include "app/settings/audio_cd_settings_page.h"

#include "app/audiocd/audio_cd_monitor.h"
#include "app/audiocd/audio_cd_view.h"
#include "app/model/app_model.h"
#include "app/settings/settings_rows.h"
#include "app/widgets/named.h"
#include "platform/disc_reader.h"

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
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
    section->addWidget(m_detect);
    m_unavailable = SettingsRows::addCaption(section, QString(), this);
    named(m_unavailable, u"cd-detection-unavailable"_s, tr("Why audio CDs are not detected"));
    m_unavailable->setTextFormat(Qt::PlainText);
    // Whatever the toggle says.
    m_find = named(new QPushButton(tr("Find CD in Drive…"), this), u"cd-find-in-drive"_s, tr("Find CD in Drive…"));
    m_find->setAutoDefault(false);
    section->addWidget(m_find, 0, Qt::AlignLeft);
    page->addStretch(1);
    // Acts only on a real difference, so a toggle that merely repeats the monitor's state is not
    // written back.
    connect(m_detect, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_monitor.enabled())
            m_monitor.setEnabled(on);
    });
    connect(&m_monitor, &AudioCDMonitor::enabledChanged, this, &AudioCDSettingsPage::showDetection);
    connect(&m_monitor, &AudioCDMonitor::detectionChanged, this, &AudioCDSettingsPage::showDetection);
    connect(m_find, &QPushButton::clicked, this, &AudioCDSettingsPage::chooseDrive);
    // The monitor signals only changes, so the first state has to be drawn here.
    showDetection();
}

// Null before the first identification and again once the window is gone, because the guarded
// pointer clears itself.
AudioCDView *AudioCDSettingsPage::identification() const
{
    return m_view;
}

void AudioCDSettingsPage::showDetection()
{
    // Where detection cannot run, the toggle shows no working detection and says why.
    const QString reason = AudioCDMonitor::unavailableText(m_monitor.detection());
    {
        // Without the blocker, unchecking the box for an unavailable drive would reach the toggled
        // handler and switch the user's setting off. With the setting on and a reason present, the
        // box shows unchecked while enabled() stays true, and it is checked again once the reason
        // is gone.
        const QSignalBlocker blocker(m_detect);
        m_detect->setChecked(m_monitor.enabled() && reason.isEmpty());
    }
    m_detect->setEnabled(reason.isEmpty());
    m_unavailable->setText(reason);
    m_unavailable->setVisible(!reason.isEmpty());
}

// Reads the list of drives once, when the sheet is made; a drive connected later appears only when
// the sheet is opened again.
void AudioCDSettingsPage::chooseDrive()
{
    auto *sheet = new QDialog(window());
    sheet->setObjectName(u"cd-choose-drive"_s);
    sheet->setWindowTitle(tr("Choose the Audio CD"));
    // The sheet's parent is the main window, so without this each use would leave a hidden dialog
    // behind.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    auto *column = new QVBoxLayout(sheet);
    const QStringList devices = m_monitor.driveDevices();
    QLabel *prompt = new QLabel(devices.isEmpty()
            ? tr("No CD drive was found. Connect a CD or DVD drive; it shows here as /dev/sr0 or similar.")
            : tr("Choose the drive that holds the audio CD."),
        sheet);
    prompt->setObjectName(u"cd-drive-prompt"_s);
    prompt->setWordWrap(true);
    prompt->setTextFormat(Qt::PlainText);
    column->addWidget(prompt);
    auto *list = named(new QListWidget(sheet), u"cd-drive-list"_s, tr("CD drives"));
    list->addItems(devices);
    // Preselects the first drive, so that Read CD works without a click in the list. An empty list
    // keeps no current item.
    list->setCurrentRow(0);
    list->setVisible(!devices.isEmpty());
    column->addWidget(list);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, sheet);
    QPushButton *read = buttons->addButton(tr("Read CD"), QDialogButtonBox::AcceptRole);
    read->setObjectName(u"cd-drive-read"_s);
    read->setEnabled(!devices.isEmpty());
    read->setDefault(true);
    column->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, sheet, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
    connect(list, &QListWidget::itemDoubleClicked, sheet, &QDialog::accept);
    // The list is still alive here, as closing deletes the sheet only later. The page is the
    // context object, so nothing is called once it has been destroyed.
    connect(sheet, &QDialog::accepted, this, [this, list] {
        if (const QListWidgetItem *item = list->currentItem())
            identify(item->text());
    });
    sheet->resize(420, devices.isEmpty() ? 140 : 260);
    // Returns at once instead of waiting for an answer, so the choice arrives through the accepted
    // handler above.
    sheet->open();
}

// Serves the drive sheet and outside callers alike. An empty path is ignored and leaves a window
// that is already open alone.
void AudioCDSettingsPage::identify(const QString &device)
{
    if (device.isEmpty())
        return;
    // A new request each time, over the one shown before.
    if (m_view)
        m_view->reject();
    AudioCDRequest request;
    // The disc is described by its device node only; the drive field is left empty.
    request.volume = OpticalDisc { .drive = QString(), .device = device };
    request.name = unnamedDiscName();
    m_view = new AudioCDView(m_model, request, true, window());
    m_view->setAttribute(Qt::WA_DeleteOnClose);
    m_view->open();
}

} // namespace sleevebox
