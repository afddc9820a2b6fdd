#include "core/base/settings_store.h"
#include "support/temporary_home.h"


#include <gtest/gtest.h>

using namespace sleevebox;

TEST(SettingsStore, MemoryStoreKeepsValuesAndFallbacks)
{
    MemorySettingsStore store;
    EXPECT_FALSE(store.contains(QStringLiteral("zq8.sleevebox.autoAdd")));
    EXPECT_EQ(store.value(QStringLiteral("zq8.sleevebox.autoAdd"), true).toBool(), true);
    store.setValue(QStringLiteral("zq8.sleevebox.autoAdd"), false);
    EXPECT_EQ(store.value(QStringLiteral("zq8.sleevebox.autoAdd"), true).toBool(), false);
    store.remove(QStringLiteral("zq8.sleevebox.autoAdd"));
    EXPECT_TRUE(store.keys().isEmpty());
}

TEST(SettingsStore, RealStoreWritesUnderTheTemporaryHome)
{
    test::TemporaryHome home;
    {
        QSettingsStore store;
        store.setValue(QStringLiteral("zq8.sleevebox.currency"), QStringLiteral("GBP"));
    }
    QSettingsStore reopened;
    EXPECT_EQ(reopened.value(QStringLiteral("zq8.sleevebox.currency")).toString(), QStringLiteral("GBP"));
}
