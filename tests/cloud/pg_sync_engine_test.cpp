// The sync engine over a private PostgreSQL server, reporting to a recording delegate.
#include "cloud/pg_cloud_transport.h"
#include "cloud/pg_connection.h"
#include "cloud/pg_sync_engine.h"
#include "cloud_test_support.h"
#include "support/manual_clock.h"
#include "support/pg_server.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Qt::StringLiterals;

namespace sleevebox {
namespace {

using namespace cloudtest;
using Event = PhoneCloudDriverEvent;

// Keeps every event and hands out `upload` when asked for the head to send.
class RecordingDelegate final : public PhoneCloudEngineDelegate {
public:
    std::optional<PhoneCloudReplica::Upload> upload;
    // Lets a case prove that the engine never consulted the delegate, which an empty event list
    // alone would not show.
    int asked = 0;
    QList<Event> events;

    std::optional<PhoneCloudReplica::Upload> nextHeadToSend(PhoneCloudEngine &) override
    {
        ++asked;
        return upload;
    }
    void handleEvent(const Event &event, PhoneCloudEngine &) override { events.append(event); }

    // Picks out the events that hold a T, in the order they arrived. The results are copies, so
    // they outlast a clear of the list.
    template <class T> std::vector<T> of() const
    {
        std::vector<T> found;
        for (const Event &event : events) {
            if (const T *value = std::get_if<T>(&event.value))
                found.push_back(*value);
        }
        return found;
    }
};

// Without a base, baseHead and serverFields stay unset, which marks the upload as a first save
// that expects no head on the server.
PhoneCloudReplica::Upload uploadOf(
    const QString &head, qint64 generation, const std::optional<PhoneCloudRemoteHead> &base)
{
    PhoneCloudReplica::Upload upload;
    upload.id = QUuid::createUuid();
    upload.head = head;
    upload.generation = generation;
    if (base) {
        upload.baseHead = base->head;
        upload.serverFields = base->serverFields;
    }
    return upload;
}

class PgSyncEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString uri = test::PgServer::shared().freshDatabase();
        ASSERT_FALSE(uri.isEmpty()) << test::PgServer::shared().error().toStdString();
        // The transport must exist before ensureZones can return the account, and make() needs
        // both. A fresh database for each case means no head is left from another.
        transport = std::make_unique<PgCloudTransport>(std::make_shared<PgConnection>(uri, QString()), clock);
        account = wait(transport->ensureZones(true)).value();
    }

    // With no state the engine starts as on a first run; passing the bytes of an earlier State
    // event resumes from there. Each case declares its delegate before the engine, so the delegate
    // is destroyed after it.
    std::shared_ptr<PhoneCloudEngine> make(RecordingDelegate &delegate, const std::optional<QByteArray> &state = {})
    {
        return PgSyncEngine::factory(*transport)(state, account, delegate).value();
    }

    // Declared before the transport that is built with it, so it is destroyed later.
    test::ManualClock clock;
    std::unique_ptr<PgCloudTransport> transport;
    QString account;
};

TEST_F(PgSyncEngineTest, ASentHeadIsReportedSavedAndAFetchReportsOnlyLaterHeads)
{
    RecordingDelegate mine;
    std::shared_ptr<PhoneCloudEngine> engine = make(mine);

    // Nothing pending: the delegate is not even asked.
    ASSERT_FALSE(engine->sendHeadChanges());
    EXPECT_EQ(mine.asked, 0);

    mine.upload = uploadOf(hashOf(1), 1, std::nullopt);
    // The pending flag, not the presence of an upload, is what makes the engine ask its delegate.
    // A successful send clears it again.
    engine->setHeadSavePending(true);
    // The call returns an error if there is one, so false means success.
    ASSERT_FALSE(engine->sendHeadChanges());
    EXPECT_FALSE(engine->isHeadSavePending());
    ASSERT_EQ(mine.of<Event::Saved>().size(), 1u);
    const PhoneCloudRemoteHead saved = mine.of<Event::Saved>().front().head;
    EXPECT_EQ(saved.head, hashOf(1));
    ASSERT_EQ(mine.of<Event::State>().size(), 1u);
    const QByteArray state = mine.of<Event::State>().front().bytes;

    // Another computer saves twice; an engine from our stored state fetches
    // the head as it is now, not our own save.
    PhoneCloudRemoteHead base = saved;
    // Each save names the head before it as its base: hash 2 is saved on hash 1, then hash 3 on
    // hash 2. The loop leaves base as the head with hash 3.
    for (int n = 2; n <= 3; ++n)
        base = wait(transport->saveHead(hashOf(n), n, base.head, base.serverFields, account))->server.value();
    RecordingDelegate resumed;
    std::shared_ptr<PhoneCloudEngine> again = make(resumed, state);
    ASSERT_FALSE(again->fetchHeadChanges());
    const std::vector<Event::Received> received = resumed.of<Event::Received>();
    // Two saves give one event, because a fetch reports the current head and not each step that
    // led to it.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].head, base);
    // The state comes after the heads it covers; a second fetch finds nothing new.
    ASSERT_TRUE(std::holds_alternative<Event::State>(resumed.events.last().value));
    // Cleared so that the second fetch is judged by its own events alone.
    resumed.events.clear();
    ASSERT_FALSE(again->fetchHeadChanges());
    EXPECT_TRUE(resumed.events.isEmpty());
}

TEST_F(PgSyncEngineTest, ALostSaveReportsTheServersHeadAndStaysPending)
{
    // Saved straight through the transport, which stands in for another computer that got there
    // first.
    const PhoneCloudRemoteHead theirs
        = wait(transport->saveHead(hashOf(1), 1, std::nullopt, std::nullopt, account))->server.value();
    RecordingDelegate mine;
    std::shared_ptr<PhoneCloudEngine> engine = make(mine);
    // This upload has no base, so it claims that the server has no head yet. The server already
    // holds hash 1, which makes the save a conflict.
    mine.upload = uploadOf(hashOf(2), 1, std::nullopt);
    engine->setHeadSavePending(true);
    ASSERT_FALSE(engine->sendHeadChanges());
    // The failure is the only event: neither Saved nor State comes with it.
    ASSERT_EQ(mine.events.size(), 1);
    ASSERT_EQ(mine.of<Event::SaveFailed>().size(), 1u);
    const Event::SaveFailed failed = mine.of<Event::SaveFailed>().front();
    const PhoneCloudTransportError *error = failed.failure.as<PhoneCloudTransportError>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, PhoneCloudTransportError::Kind::serverRecordChanged);
    EXPECT_EQ(failed.server, theirs);
    // The flag stays set, so the change still counts as unsent after the conflict.
    EXPECT_TRUE(engine->isHeadSavePending());
    EXPECT_EQ(wait(transport->head(account))->value(), theirs);
}

TEST_F(PgSyncEngineTest, StateThatIsNotOursOrACancelledEngineStopsIt)
{
    RecordingDelegate delegate;
    // The text is valid JSON, but a lastSeq of -1 is refused. The factory answers with an error
    // and gives no engine.
    PhoneCloudResult<std::shared_ptr<PhoneCloudEngine>> refused
        = PgSyncEngine::factory(*transport)(QByteArray("{\"lastSeq\":-1}"), account, delegate);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is(PhoneCloudError::invalid));

    std::shared_ptr<PhoneCloudEngine> engine = make(delegate);
    engine->cancelOperations();
    // Set so that cancellation, not a lack of work, is what stops the send below.
    engine->setHeadSavePending(true);
    EXPECT_TRUE(engine->fetchHeadChanges()->isCancelled());
    EXPECT_TRUE(engine->sendHeadChanges()->isCancelled());
    EXPECT_EQ(delegate.asked, 0);
    // The list has been shared since the refused start, so this covers both that and the cancelled
    // engine.
    EXPECT_TRUE(delegate.events.isEmpty());
}

} // namespace
} // namespace sleevebox
