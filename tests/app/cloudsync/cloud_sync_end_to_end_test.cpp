// Two computers, each an app model on its own support folder, syncing through
// one private cloud server.
#include "app/model/app_model_edits_support.h"
#include "app/model/undo_manager.h"
#include "app/sync/cloud_synchronization.h"
#include "cloud/cloud_server_settings.h"
#include "cloud/pg_cloud_sync.h"
#include "support/pg_server.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

using Phase = PhoneCloudSyncStatus::Phase;

// One computer: an app model with services, set up for the server at `uri`.
struct Computer {
    explicit Computer(const QString &uri)
    {
        h.settings.setValue(CloudServerSettings::uriKey.toString(), uri);
        h.start(true);
    }

    CloudSynchronization &sync() { return *h.model->cloudSync(); }

    ::testing::AssertionResult connects()
    {
        sync().connect(false);
        return settles();
    }
    ::testing::AssertionResult settles()
    {
        const bool settled = spinUntil([&] {
            const Phase phase = sync().status().phase;
            return phase == Phase::current || phase == Phase::attention;
        });
        if (settled && sync().status().phase == Phase::current)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << sync().status().label().toStdString() << ": "
                                             << sync().status().message.value_or(QString()).toStdString();
    }
    bool holds(const QUuid &id, const QString &title) const
    {
        const QList<RecordItem> &records = h.model->records();
        return std::any_of(
            records.cbegin(), records.cend(), [&](const RecordItem &r) { return r.id() == id && r.title() == title; });
    }
    bool rename(int n, const QString &title)
    {
        bool done = false;
        h.model->updateRecordInBackground(samples::uuid(n), [title](RecordItem &r) { r.setTitle(title); });
        done = spinUntil([&] { return holds(samples::uuid(n), title); });
        h.waitForChange();
        return done;
    }

    ModelHarness h;
};

class CloudSyncEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        uri = PgServer::shared().freshDatabase();
        ASSERT_FALSE(uri.isEmpty()) << PgServer::shared().error().toStdString();
        first = std::make_unique<Computer>(uri);
        second = std::make_unique<Computer>(uri);
        for (Computer *computer : { first.get(), second.get() }) {
            ASSERT_TRUE(computer->h.model->cloudSync());
            ASSERT_TRUE(seed(computer->h, { makeRecord(1, u"Kind of Blue"_s) }));
        }
        ASSERT_TRUE(first->connects());
        ASSERT_TRUE(second->connects());
    }

    QString uri;
    std::unique_ptr<Computer> first;
    std::unique_ptr<Computer> second;
};

// How soon it arrives is a benchmark's figure; here, that the server's
// notification brought it: the other computer's poll, started as it connected,
// would come only after its interval.
TEST_F(CloudSyncEndToEnd, AnEditReachesTheOtherComputerThroughTheServersNotification)
{
    QElapsedTimer elapsed;
    elapsed.start();
    ASSERT_TRUE(first->h.addRecord(2, u"Giant Steps"_s));
    ASSERT_TRUE(spinUntil([&] { return second->holds(samples::uuid(2), u"Giant Steps"_s); }));
    EXPECT_LT(elapsed.elapsed(), std::chrono::milliseconds(PgCloudSync::pollInterval).count() * 2 / 3);
    // Received as one change that cannot be undone.
    second->h.waitForChange();
    EXPECT_FALSE(second->h.model->undoManager().canUndo());
    EXPECT_EQ(second->h.model->statusMessage(), u"Sync Cloud Library saved."_s);
}

TEST_F(CloudSyncEndToEnd, AConflictingEditPublishesAReview)
{
    // Both rename the same copy before either pass runs.
    ASSERT_TRUE(first->rename(1, u"Kind of Blue (Mono)"_s));
    ASSERT_TRUE(second->rename(1, u"Kind of Blue (Stereo)"_s));
    ASSERT_TRUE(spinUntil([&] { return first->sync().review() || second->sync().review(); }));
    // Nothing was applied while the review waits.
    EXPECT_TRUE(first->holds(samples::uuid(1), u"Kind of Blue (Mono)"_s));
    EXPECT_TRUE(second->holds(samples::uuid(1), u"Kind of Blue (Stereo)"_s));
}

} // namespace
