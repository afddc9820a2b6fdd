/*
 * Checks KeychainSecretStore with no reachable Secret Service, and MemorySecretStore as a plain
 * keyed store. The keychain tests point DBUS_SESSION_BUS_ADDRESS at a socket that does not exist
 * before they use the store, and put the old value back at the end, because the variable is shared
 * by the whole test process.
 */
#include "platform/memory_secret_store.h"
#include "platform/secret_store.h"
#include "support/temporary_home.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDirIterator>

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {
const QString kService = QStringLiteral("zq8.sleevebox.test");
const QString kAccount = QStringLiteral("test-account");
} // namespace

// Without a Secret Service the token counts as absent and nothing lands on disk.
TEST(KeychainSecretStore, WithoutASecretServiceNothingIsStoredInTheClear)
{
    test::TemporaryHome home;
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath(QStringLiteral("no-bus")).toLocal8Bit());

    KeychainSecretStore store;
    const int written = store.write(kService, kAccount, QStringLiteral("secret-token-value"));
    EXPECT_NE(written, SecretStore::kSuccess);
    EXPECT_FALSE(store.read(kService, kAccount).has_value());

    // Hidden is needed to enter dot directories such as .local, where programs usually keep their
    // data under a home.
    QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains("secret-token-value")) << file.fileName().toStdString();
    }
    // A null value means the variable was not set at all, which differs from set but empty, so it
    // is removed again instead of being set to "".
    if (savedBus.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
}

TEST(MemorySecretStore, UpdatesInPlaceAndRemovesQuietly)
{
    MemorySecretStore store;
    EXPECT_EQ(store.write(kService, kAccount, QStringLiteral("one")), SecretStore::kSuccess);
    EXPECT_EQ(store.write(kService, kAccount, QStringLiteral("two")), SecretStore::kSuccess);
    EXPECT_EQ(store.itemCount(), 1);
    EXPECT_EQ(store.read(kService, kAccount), QStringLiteral("two"));
    EXPECT_EQ(store.remove(kService, kAccount), SecretStore::kSuccess);
    // Removing an item that is already gone counts as success too.
    EXPECT_EQ(store.remove(kService, kAccount), SecretStore::kSuccess);
    EXPECT_FALSE(store.read(kService, kAccount).has_value());
}

// The read that does not wait answers through the event loop, never inside the call.
TEST(KeychainSecretStore, ALaterReadWithoutASecretServiceAnswersNothing)
{
    test::TemporaryHome home;
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath(QStringLiteral("no-bus")).toLocal8Bit());

    KeychainSecretStore store;
    QObject context;
    // The outer optional tells whether the callback ran, the inner one whether a token was found.
    // The test needs both: an answer that came, and that holds nothing.
    std::optional<std::optional<QString>> answer;
    store.readLater(kService, kAccount, &context, [&](std::optional<QString> value) { answer = value; });
    EXPECT_FALSE(answer.has_value());
    // The callback needs a running event loop, so the loop is turned in slices of up to 50 ms, for
    // at most 20 seconds.
    QDeadlineTimer deadline(20000);
    while (!answer && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
    if (savedBus.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
}
