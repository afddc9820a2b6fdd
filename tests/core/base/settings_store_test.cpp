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

// Readers tell a stored Boolean from a stored text, so types must survive a restart.
TEST(SettingsStore, RealStoreKeepsTypesAcrossReopening)
{
    test::TemporaryHome home;
    {
        QSettingsStore store;
        store.setValue(QStringLiteral("zq8.sleevebox.currency"), QStringLiteral("GBP"));
        store.setValue(QStringLiteral("zq8.sleevebox.flag"), false);
        store.setValue(QStringLiteral("zq8.sleevebox.text"), QStringLiteral("false"));
        store.setValue(QStringLiteral("zq8.sleevebox.list"), QStringList{QStringLiteral("Home")});
    }
    QSettingsStore reopened;
    EXPECT_EQ(reopened.value(QStringLiteral("zq8.sleevebox.currency")).toString(), QStringLiteral("GBP"));
    EXPECT_EQ(reopened.value(QStringLiteral("zq8.sleevebox.flag")).typeId(), QMetaType::Bool);
    EXPECT_FALSE(reopened.value(QStringLiteral("zq8.sleevebox.flag")).toBool());
    EXPECT_EQ(reopened.value(QStringLiteral("zq8.sleevebox.text")).typeId(), QMetaType::QString);
    EXPECT_EQ(reopened.value(QStringLiteral("zq8.sleevebox.list")).toStringList(), QStringList{QStringLiteral("Home")});
}
