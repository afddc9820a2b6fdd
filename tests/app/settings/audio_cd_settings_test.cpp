#include "settings_fixture.h"

#include "app/audiocd/audio_cd_monitor.h"
#include "app/audiocd/audio_cd_view.h"
#include "app/settings/audio_cd_settings_page.h"
#include "core/base/settings_store.h"
#include "platform/optical_drives.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

TEST(AudioCDSettings, TheToggleSwitchesDetectionAndFollowsIt)
{
    SettingsFixture f;
    f.window->showPane(u"Audio CDs"_s);
    QCheckBox *toggle = f.window->audioCDPage()->detectToggle();
    EXPECT_EQ(toggle->objectName(), u"detectAudioCD"_s);
    EXPECT_EQ(toggle->text(), u"Detect audio CDs automatically"_s);
    EXPECT_TRUE(toggle->isChecked());

    toggle->click();
    EXPECT_FALSE(f.model().audioCD().enabled());
    EXPECT_EQ(f.h.settings.value(AudioCDMonitor::detectSettingKey), QVariant(false));

    f.model().audioCD().setEnabled(true);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_EQ(f.h.settings.value(AudioCDMonitor::detectSettingKey), QVariant(true));
}

TEST(AudioCDSettings, AStoredOffShowsOff)
{
    SettingsFixture f(QLocale(QLocale::English, QLocale::UnitedStates), false,
        [](ModelHarness &h) { h.settings.setValue(AudioCDMonitor::detectSettingKey, false); });
    EXPECT_FALSE(f.window->audioCDPage()->detectToggle()->isChecked());
}

// Where detection cannot run, the toggle shows no working detection and the
// pane says why and what to do; detection that works again shows the toggle.
TEST(AudioCDSettings, SaysWhyDetectionCannotRun)
{
    FakeOpticalDrives drives;
    drives.available = false;
    SettingsFixture f(QLocale(QLocale::English, QLocale::UnitedStates), false,
        [&](ModelHarness &h) { h.opticalDrives = &drives; });
    AudioCDSettingsPage *page = f.window->audioCDPage();
    EXPECT_TRUE(page->unavailableLabel()->isHidden()) << "nothing is known before detection starts";
    f.model().audioCD().start();
    EXPECT_FALSE(page->detectToggle()->isEnabled());
    EXPECT_FALSE(page->detectToggle()->isChecked());
    EXPECT_FALSE(page->unavailableLabel()->isHidden());
    EXPECT_EQ(page->unavailableLabel()->text(),
        u"Audio CDs can't be detected: this session has no system bus (D-Bus). Use Find CD in Drive… to read a disc."_s);
    EXPECT_TRUE(f.model().audioCD().enabled()) << "the stored choice stays";

    drives.available = true;
    drives.detectionState = DriveDetection::noUDisks;
    drives.setDiscs({});
    EXPECT_EQ(page->unavailableLabel()->text(),
        u"Audio CDs can't be detected: the udisks2 service is not running. Install the \"udisks2\" package and start "
        u"it, or use Find CD in Drive… to read a disc."_s);
    drives.detectionState = DriveDetection::working;
    drives.setDiscs({});
    EXPECT_TRUE(page->unavailableLabel()->isHidden());
    EXPECT_TRUE(page->detectToggle()->isEnabled());
    EXPECT_TRUE(page->detectToggle()->isChecked());
}

// "Find CD in Drive…" offers the optical drives, not every device; without
// one it says so.
TEST(AudioCDSettings, FindCDInDriveOffersTheOpticalDrives)
{
    FakeOpticalDrives drives;
    drives.devices = { u"/dev/sr0"_s, u"/dev/sr1"_s };
    SettingsFixture f(QLocale(QLocale::English, QLocale::UnitedStates), false,
        [&](ModelHarness &h) { h.opticalDrives = &drives; });
    f.window->show();
    f.window->showPane(u"Audio CDs"_s);
    AudioCDSettingsPage *page = f.window->audioCDPage();
    page->findButton()->click();
    auto *sheet = f.window->findChild<QDialog *>(u"cd-choose-drive"_s);
    ASSERT_NE(sheet, nullptr);
    auto *list = sheet->findChild<QListWidget *>(u"cd-drive-list"_s);
    ASSERT_NE(list, nullptr);
    QStringList offered;
    for (int row = 0; row < list->count(); ++row)
        offered.append(list->item(row)->text());
    EXPECT_EQ(offered, drives.devices);
    list->setCurrentRow(1);
    sheet->findChild<QPushButton *>(u"cd-drive-read"_s)->click();
    ASSERT_NE(page->identification(), nullptr);
    EXPECT_EQ(page->identification()->request().volume.device, u"/dev/sr1"_s);
    page->identification()->reject();

    drives.devices.clear();
    page->findButton()->click();
    QDialog *empty = nullptr;
    for (QDialog *dialog : f.window->findChildren<QDialog *>(u"cd-choose-drive"_s)) {
        if (dialog->isVisible())
            empty = dialog;
    }
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->findChild<QLabel *>(u"cd-drive-prompt"_s)->text(),
        u"No CD drive was found. Connect a CD or DVD drive; it shows here as /dev/sr0 or similar."_s);
    EXPECT_FALSE(empty->findChild<QPushButton *>(u"cd-drive-read"_s)->isEnabled());
    empty->reject();
}

} // namespace
