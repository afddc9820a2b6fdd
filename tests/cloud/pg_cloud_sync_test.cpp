// The cloud sync driver against a private PostgreSQL server.
#include "cloud/pg_cloud_sync.h"
#include "cloud/pg_cloud_transport.h"
#include "cloud/pg_connection.h"
#include "cloud/pg_notify_listener.h"
#include "cloud_test_support.h"
#include "core/replica/replica_samples.h"
#include "support/manual_clock.h"
#include "support/pg_server.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

using Phase = PhoneCloudSyncStatus::Phase;

// One computer: its library, replica folder, transport and driver.
struct Computer {
    Computer(const QString &uri, const QString &password, LibraryDocument document)
        : library(std::move(document))
        , connection(std::make_shared<PgConnection>(uri, password))
        , transport(connection, clock)
    {
        replica = std::move(PhoneCloudReplica::open(folder.filePath(u"CloudReplica"_s)).value());
        driver = std::make_unique<PgCloudSync>(library, *replica, transport, clock, [] { return 1.0; });
    }

    // Waits for the driver to come to rest in `phase`.
    ::testing::AssertionResult settles(Phase phase, int timeoutMs = 30000)
    {
        QSignalSpy changed(driver.get(), &PgCloudSync::changed);
        while (driver->status().phase == Phase::syncing || driver->status().phase != phase) {
            if (!changed.wait(timeoutMs))
                return ::testing::AssertionFailure() << "stayed " << driver->status().label().toStdString() << ": "
                                                     << driver->status().message.value_or(QString()).toStdString();
        }
        return ::testing::AssertionSuccess();
    }

    test::ManualClock clock;
    QTemporaryDir folder;
    samples::MemoryCloudLibrary library;
    std::shared_ptr<PgConnection> connection;
    PgCloudTransport transport;
    std::unique_ptr<PhoneCloudReplica> replica;
    std::unique_ptr<PgCloudSync> driver;
};

QString freshDatabase()
{
    const QString uri = test::PgServer::shared().freshDatabase();
    EXPECT_FALSE(uri.isEmpty()) << test::PgServer::shared().error().toStdString();
    return uri;
}

TEST(PgCloudSync, AWrongPasswordNeedsAttentionAndIsNeverRetried)
{
    const QString uri = freshDatabase();
    const QString loginUri = cloudtest::passwordLoginUri(uri);
    ASSERT_FALSE(loginUri.isEmpty());
    Computer computer(loginUri, u"wrong-secret-text"_s, samples::documentOf({ samples::copy(1) }));
    computer.driver->start(true, true);
    ASSERT_TRUE(computer.settles(Phase::attention));
    const PhoneCloudSyncStatus status = computer.driver->status();
    EXPECT_EQ(status.label(), u"Needs attention"_s);
    EXPECT_TRUE(status.message->startsWith(u"Cloud synchronization stopped safely."_s));
    EXPECT_FALSE(status.message->contains(u"wrong-secret-text"_s));
    EXPECT_FALSE(status.nextRetry);
    EXPECT_FALSE(computer.driver->isRetryScheduled());
    EXPECT_FALSE(computer.driver->isPolling());
    EXPECT_EQ(computer.driver->retry().attempt, 0);
}

TEST(PgCloudSync, AnUnreachableServerIsRetriedWithBackOff)
{
    Computer computer(u"postgresql:///nothing?host=/nonexistent-socket-folder"_s, QString(),
        samples::documentOf({ samples::copy(1) }));
    computer.driver->start(true, true);
    ASSERT_TRUE(computer.settles(Phase::pending));
    EXPECT_EQ(computer.driver->status().message, u"Changes remain on this device. Cloud will retry automatically."_s);
    EXPECT_EQ(
        computer.driver->status().nextRetry, Timestamp(Timestamp::now(computer.clock).secondsSinceReferenceDate() + 2));
    EXPECT_TRUE(computer.driver->isRetryScheduled());
}

TEST(PgCloudSync, ANotifyWakesTheOtherComputerWithinASecond)
{
    const QString uri = freshDatabase();
    Computer first(uri, QString(), samples::documentOf({ samples::copy(1) }));
    first.driver->start(true, true);
    ASSERT_TRUE(first.settles(Phase::current));
    EXPECT_TRUE(first.driver->status().lastAcknowledged);
    EXPECT_TRUE(first.driver->isPolling());

    Computer second(uri, QString(), samples::documentOf({ samples::copy(1) }));
    PgNotifyListener listener(uri, QString());
    QSignalSpy listening(&listener, &PgNotifyListener::listening);
    listener.start();
    ASSERT_TRUE(listening.wait(10000));
    second.driver->setListener(&listener);
    second.driver->start(true, true);
    ASSERT_TRUE(second.settles(Phase::current));

    // The first computer changes its library; the second hears of it at once.
    first.library.setDocument(samples::documentOf({ samples::copy(1), samples::copy(2) }));
    QSignalSpy woke(second.driver.get(), &PgCloudSync::changed);
    first.driver->refresh(true);
    ASSERT_TRUE(first.settles(Phase::current));
    ASSERT_TRUE(woke.count() > 0 || woke.wait(1000));
    ASSERT_TRUE(second.settles(Phase::current));
    EXPECT_EQ(second.library.document().records().size(), 2);
}

} // namespace
} // namespace sleevebox
