#include "settings_fixture.h"

#include "app/model/audio_cd_monitor.h"
#include "app/settings/audio_cd_settings_page.h"
#include "core/base/settings_store.h"

#include <QCheckBox>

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

} // namespace
