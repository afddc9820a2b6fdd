/*
 * Checks on a private bus that revealing a file calls the file manager's ShowItems, and that the
 * containing folder is opened through a callback when no file manager answers. The fake manager
 * and the revealer share the test's thread, so the tests spin the event loop until the expected
 * effect shows. The last test covers the secret store's deferred read in the same way.
 */
#include "platform/file_revealer.h"
#include "platform/memory_secret_store.h"
#include "support/private_bus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>

#include <gtest/gtest.h>

#include <optional>

using namespace sleevebox;
using sleevebox::test::PrivateBus;
using sleevebox::test::spinUntilBus;
using namespace Qt::StringLiterals;

namespace {

// A file manager on a private bus: keeps the arguments of every ShowItems call.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Grows together with startupIds, one entry in each per call, so equal indexes belong to the
    // same call.
    QList<QStringList> shown;
    QStringList startupIds;

public Q_SLOTS:
    Q_SCRIPTABLE void ShowItems(const QStringList &uris, const QString &startupId)
    {
        shown.append(uris);
        startupIds.append(startupId);
    }
};

TEST(DesktopFileRevealer, CallsTheFileManagersShowItemsWithTheFile)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.available());
    QDBusConnection server = bus.connect(u"file-manager"_s);
    FakeFileManager manager;
    // The object is exported before the service name is claimed, so whoever finds the name also
    // finds the object. Only slots marked Q_SCRIPTABLE are exported.
    ASSERT_TRUE(
        server.registerObject(u"/org/freedesktop/FileManager1"_s, &manager, QDBusConnection::ExportScriptableSlots));
    ASSERT_TRUE(server.registerService(u"org.freedesktop.FileManager1"_s));

    QList<QUrl> opened;
    DesktopFileRevealer revealer(bus.connect(u"client"_s), [&](const QUrl &url) { opened.append(url); });
    revealer.reveal(u"/home/someone/ZQ8 Sleevebox/collection.json"_s);
    ASSERT_TRUE(spinUntilBus([&] { return !manager.shown.isEmpty(); }));
    // The path travels as a file URI, so its space arrives as %20.
    EXPECT_EQ(manager.shown.first(), QStringList { u"file:///home/someone/ZQ8%20Sleevebox/collection.json"_s });
    EXPECT_EQ(manager.startupIds.first(), QString());
    EXPECT_TRUE(opened.isEmpty());
}

TEST(DesktopFileRevealer, WithoutAFileManagerTheFolderOpens)
{
    PrivateBus bus;
    ASSERT_TRUE(bus.available());
    QList<QUrl> opened;
    DesktopFileRevealer revealer(bus.connect(u"lonely"_s), [&](const QUrl &url) { opened.append(url); });
    revealer.reveal(u"/home/someone/Library/collection.json"_s);
    ASSERT_TRUE(spinUntilBus([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QList<QUrl> { QUrl::fromLocalFile(u"/home/someone/Library"_s) });

    revealer.openFolder(u"/home/someone/Library/Recovery"_s);
    // Checked without spinning: openFolder() has to call back before it returns, unlike reveal()
    // above.
    EXPECT_EQ(opened.last(), QUrl::fromLocalFile(u"/home/someone/Library/Recovery"_s));
}

TEST(SecretStore, ALaterReadAnswersAfterTheCallAndNotForAGoneContext)
{
    MemorySecretStore store;
    store.write(u"service"_s, u"account"_s, u"value"_s);
    // The outer optional tells whether an answer came, the inner one whether it holds a value.
    std::optional<std::optional<QString>> answer;
    QObject context;
    store.readLater(u"service"_s, u"account"_s, &context, [&](std::optional<QString> value) { answer = value; });
    EXPECT_FALSE(answer.has_value());
    ASSERT_TRUE(spinUntilBus([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, u"value"_s);

    bool answeredGone = false;
    auto gone = std::make_unique<QObject>();
    store.readLater(u"service"_s, u"account"_s, gone.get(), [&](std::optional<QString>) { answeredGone = true; });
    // The context goes before the event loop runs again, so the answer is still pending and has to
    // be dropped.
    gone.reset();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(answeredGone);
}

} // namespace

#include "file_revealer_test.moc"
