#include "core/base/json_node_budget.h"
#include "core/base/settings_store.h"
#include "support/temporary_home.h"

#include <QFile>
#include <QLockFile>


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

// Each change is synced to disk on the store's writer, never by the caller:
// while another writer holds the file's lock the change is already what the
// store answers, and it reaches the file, in order, once the lock is let go.
TEST(SettingsStore, RealStoreWritesOnItsWriterInOrder)
{
    test::TemporaryHome home;
    const QString file = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/ZQ8/Sleevebox.json");
    QSettingsStore store;
    store.setValue(QStringLiteral("zq8.sleevebox.kept"), QStringLiteral("before"));
    store.waitForWrites();
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    ASSERT_TRUE(before.contains("before"));

    QLockFile lock(file + QStringLiteral(".lock"));
    ASSERT_TRUE(lock.tryLock());
    store.setValue(QStringLiteral("zq8.sleevebox.kept"), QStringLiteral("first"));
    store.setValue(QStringLiteral("zq8.sleevebox.kept"), QStringLiteral("second"));
    store.remove(QStringLiteral("zq8.sleevebox.gone"));
    EXPECT_EQ(store.value(QStringLiteral("zq8.sleevebox.kept")).toString(), QStringLiteral("second"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before) << "the caller waited for the file";
    }
    lock.unlock();
    store.waitForWrites();
    QSettingsStore reopened;
    EXPECT_EQ(reopened.value(QStringLiteral("zq8.sleevebox.kept")).toString(), QStringLiteral("second"));
}

// A settings file is read only within its size, and dense JSON is refused
// before a document of twenty times its size is built.
TEST(SettingsFile, RefusesFilesOverItsSizeAndDenseJson)
{
    QVariantMap values;
    EXPECT_TRUE(SettingsFile::read(R"({"zq8.sleevebox.flag":true})", values));
    EXPECT_EQ(values.value(QStringLiteral("zq8.sleevebox.flag")), QVariant(true));

    QByteArray dense = "{\"list\":[0";
    while (dense.size() < 200'000)
        dense += ",0";
    dense += "]}";
    QVariantMap untouched;
    EXPECT_FALSE(SettingsFile::read(dense, untouched));
    EXPECT_TRUE(untouched.isEmpty());

    QByteArray padded = R"({"zq8.sleevebox.flag":true})";
    padded.append(QByteArray(SettingsFile::maximumBytes - padded.size(), ' '));
    EXPECT_TRUE(SettingsFile::read(padded, values));
    EXPECT_FALSE(SettingsFile::read(padded + ' ', values));
}

// Values are counted in one pass: keys and elements after "[", "{", ",", ":"
// outside strings (escaped quotes included), never inside them.
TEST(JsonNodeBudget, CountsValuesOutsideStringsAgainstTheBudget)
{
    const qsizetype budget = jsonNodeBudget(0);
    const auto zeros = [](qsizetype count) -> QByteArray {
        QByteArray bytes = "[0";
        for (qsizetype i = 1; i < count; ++i)
            bytes += ",0";
        return bytes + ']';
    };
    // "[0,...]" of n zeros counts n + 1 values (the array and its elements).
    const qsizetype fitting = (budget * 6 - 2) / 11; // comfortably inside the budget of its size
    EXPECT_TRUE(jsonFitsNodeBudget(zeros(fitting)));
    EXPECT_FALSE(jsonFitsNodeBudget(zeros(100'000)));
    const QByteArray inString = "[\"" + QByteArray(100'000, ',') + "\"]";
    EXPECT_TRUE(jsonFitsNodeBudget(inString));
    const QByteArray escapedQuote = "[\"\\\"" + QByteArray(100'000, ',') + "\"]";
    EXPECT_TRUE(jsonFitsNodeBudget(escapedQuote)) << "an escaped quote does not end the string";
}
