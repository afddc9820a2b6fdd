/*
 * Checks the paged loading of release lists: one page at a time from cursor zero, with repeats
 * dropped and the answer to a stopped load ignored. The first five tests use a fetch function
 * answered by hand, so results can be checked at once without an event loop. The last two go
 * through the model's music data actions to a canned server and wait for the replies. The cursor
 * is the state to follow: it moves only when a page is accepted, so a stopped or failed load is
 * asked again at the same place.
 */
#include "app/model/app_model.h"
#include "app/scan/scan_session_harness.h"
#include "app/workspace/entity_discovery.h"
#include "app/workspace/music_data_actions.h"
#include "core/model/music_entity.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

using PageDone = RemoteCallback<EntityDiscographyPage>;

// A fetch function whose answers the test gives by hand.
struct ManualFetch {
    // Cursors and cancellations keep one entry for each fetch, in the same order, while pending
    // loses an entry with each answer.
    QList<qint64> cursors;
    QList<PageDone> pending;
    QList<Cancellation> cancels;

    EntityDiscovery::Fetch function()
    {
        // Captures this, so the ManualFetch must outlive the loads it serves. Functions from
        // separate calls record into the same lists.
        return [this](qint64 cursor, const Cancellation &cancel, PageDone done) {
            cursors.append(cursor);
            cancels.append(cancel);
            pending.append(std::move(done));
        };
    }
    void answer(RemoteResult<EntityDiscographyPage> result)
    {
        // Answers go to the oldest open fetch first. After a stop and a new load, the first answer
        // therefore belongs to the stopped load. The callback runs inside this call, so the
        // discovery has taken the answer when it returns.
        ASSERT_FALSE(pending.isEmpty());
        pending.takeFirst()(std::move(result));
    }
};

// The id text is built from the number, so release(7) is found as discogs:7 in the entries.
EntityDiscographyEntry release(qint64 id)
{
    LookupCandidate candidate;
    candidate.id = u"discogs:"_s + QString::number(id);
    candidate.source = LookupSource::discogs;
    candidate.discogsReleaseID = id;
    return EntityDiscographyEntry(candidate, QString());
}

// An empty next marks the last page; a value is the cursor for the following load.
EntityDiscographyPage page(QList<qint64> ids, std::optional<qint64> next)
{
    QList<EntityDiscographyEntry> entries;
    for (qint64 id : ids)
        entries.append(release(id));
    return EntityDiscographyPage(entries, next);
}

QList<QString> ids(const EntityDiscovery &discovery)
{
    QList<QString> result;
    for (const EntityDiscographyEntry &entry : discovery.entries())
        result.append(entry.id());
    return result;
}

} // namespace

TEST(EntityDiscovery, LoadsOnePageAtATimeFromCursorZero)
{
    EntityDiscovery discovery;
    ManualFetch fetch;
    EXPECT_EQ(discovery.next(), 0);
    EXPECT_FALSE(discovery.isStarted());

    discovery.load(fetch.function());
    // The first fetch is still unanswered, so this call must neither send a request nor queue one
    // for later; the cursors show a single 0.
    discovery.load(fetch.function());
    EXPECT_EQ(fetch.cursors, QList<qint64>({ 0 })) << "a second load while one runs sends nothing";
    EXPECT_TRUE(discovery.isLoading());

    fetch.answer(page({ 1, 2 }, 2));
    EXPECT_FALSE(discovery.isLoading());
    EXPECT_TRUE(discovery.isStarted());
    EXPECT_EQ(discovery.next(), 2);

    discovery.load(fetch.function());
    // Release 2 was already in the first page, so only 3 is added, and the empty cursor ends the
    // list.
    fetch.answer(page({ 2, 3 }, std::nullopt));
    EXPECT_EQ(ids(discovery), QList<QString>({ u"discogs:1"_s, u"discogs:2"_s, u"discogs:3"_s }))
        << "repeats are appended once";
    EXPECT_EQ(discovery.next(), std::nullopt);

    discovery.load(fetch.function());
    EXPECT_EQ(fetch.cursors, QList<qint64>({ 0, 2 })) << "nothing is asked after the last page";
}

TEST(EntityDiscovery, StopDropsTheLatePageAndKeepsTheCursor)
{
    EntityDiscovery discovery;
    ManualFetch fetch;
    discovery.load(fetch.function());
    fetch.answer(page({ 1 }, 1));

    discovery.load(fetch.function());
    discovery.stop();
    EXPECT_FALSE(discovery.isLoading()) << "stop clears loading at once";
    // Stopping also cancels the token given to the fetch, so the request itself can be given up
    // and not just its answer.
    EXPECT_TRUE(fetch.cancels.last().isCancelled());

    // Two fetches are now open, the stopped one and this one, both for cursor 1. The answer below
    // reaches the stopped one.
    discovery.load(fetch.function());
    EXPECT_EQ(fetch.cursors, QList<qint64>({ 0, 1, 1 })) << "the next load asks for the same cursor";
    fetch.answer(page({ 7 }, 2)); // the stopped load's late page
    EXPECT_EQ(ids(discovery), QList<QString>({ u"discogs:1"_s }));
    EXPECT_FALSE(discovery.error());
    EXPECT_TRUE(discovery.isLoading()) << "a stopped load cannot end the newer one";
}

TEST(EntityDiscovery, StopBeforeAFailureShowsNoError)
{
    EntityDiscovery discovery;
    ManualFetch fetch;
    discovery.load(fetch.function());
    discovery.stop();
    fetch.answer(RemoteServiceError::offline(u"Discogs"_s));
    EXPECT_FALSE(discovery.error());
    EXPECT_FALSE(discovery.isLoading());
    // A load stopped before any page arrived leaves the discovery as new: not started, and with
    // its cursor still at 0.
    EXPECT_FALSE(discovery.isStarted());
    EXPECT_EQ(discovery.next(), 0);
}

TEST(EntityDiscovery, ACursorThatDoesNotAdvanceFails)
{
    // Covers a cursor equal to the one asked for, 5, and one behind it, 4. Accepting either would
    // make loading repeat pages without end.
    for (const qint64 next : { 5, 4 }) {
        EntityDiscovery discovery;
        ManualFetch fetch;
        discovery.load(fetch.function());
        fetch.answer(page({ 1 }, 5));
        discovery.load(fetch.function());
        fetch.answer(page({ 2 }, next));
        EXPECT_EQ(discovery.error(), u"Discography cursor returned an invalid response."_s) << next;
        // The whole page is refused, not just its cursor: release 2 is missing and the next load
        // would ask for 5 again.
        EXPECT_EQ(ids(discovery), QList<QString>({ u"discogs:1"_s })) << next;
        EXPECT_EQ(discovery.next(), 5) << next;
    }
}

TEST(EntityDiscovery, AFailureOnPageThreeKeepsTheFirstTwoAndRetriesIt)
{
    EntityDiscovery discovery;
    ManualFetch fetch;
    discovery.load(fetch.function());
    fetch.answer(page({ 1 }, 2));
    discovery.load(fetch.function());
    fetch.answer(page({ 2 }, 3));
    discovery.load(fetch.function());
    fetch.answer(RemoteServiceError::unavailable(u"Discogs"_s));
    EXPECT_EQ(discovery.error(), u"Discogs is temporarily unavailable. Try again later."_s);
    EXPECT_EQ(ids(discovery), QList<QString>({ u"discogs:1"_s, u"discogs:2"_s }));
    EXPECT_FALSE(discovery.isLoading());

    discovery.load(fetch.function());
    EXPECT_FALSE(discovery.error()) << "a new load clears the failure";
    // The failed page was asked for at cursor 3 and is asked for there again; the two pages before
    // it are not fetched anew.
    EXPECT_EQ(fetch.cursors, QList<qint64>({ 0, 2, 3, 3 }));
}

TEST(EntityDiscovery, ActionsReachTheProvidersOfTheEntity)
{
    ScanHarness h;
    h.start();
    h.storeToken(u"tok"_s);
    // Page 1 of 2 is what makes the next cursor 2 below.
    h.remote.server.addReply(u"/artists/9/releases"_s,
        CannedReply::json(R"({"pagination":{"page":1,"pages":2},"releases":[{"id":5,"title":"T"}]})"));
    h.remote.server.addReply(u"/masters/12/versions"_s,
        CannedReply::json(R"({"pagination":{"page":1,"pages":1},"versions":[{"id":6,"title":"T"}]})"));
    const MusicEntity artist = *MusicEntity::make(MusicEntity::Kind::artist, LookupSource::discogs, u"9"_s, u"A"_s);

    EntityDiscovery discovery;
    // Binds the entity to the fetch signature. It captures by reference, so the harness and the
    // artist must stay alive while a load runs.
    const auto fetch = [&](qint64 cursor, const Cancellation &cancel, PageDone done) {
        h.model->musicData().discoverEntity(artist, cursor, cancel, std::move(done));
    };
    discovery.load(fetch);
    h.until([&] { return !discovery.isLoading(); });
    EXPECT_EQ(ids(discovery), QList<QString>({ u"discogs:5"_s }));
    EXPECT_EQ(discovery.next(), 2);

    EntityDiscographyEntry master = release(1);
    // The editions are asked for by this master id, so the path holds 12 and not the release
    // number 1.
    master.masterID = 12;
    EntityDiscovery editions;
    editions.load([&](qint64 cursor, const Cancellation &cancel, PageDone done) {
        h.model->musicData().discoverEntityEditions(master, cursor, cancel, std::move(done));
    });
    h.until([&] { return !editions.isLoading(); });
    EXPECT_EQ(ids(editions), QList<QString>({ u"discogs:6"_s }));

    // The first load was waited for before the second began, so the requests stand in a known
    // order: the artist's releases, then the master's versions.
    const QList<RecordedRequest> requests = h.remote.server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0].header("Authorization"), QByteArray("Discogs token=tok"));
    EXPECT_EQ(requests[1].rawPath, "/masters/12/versions");
}

TEST(EntityDiscovery, StopDuringAHeldReplyThenLoadTheSamePage)
{
    ScanHarness h;
    h.start();
    const QString mbid = u"0383dadf-2a4e-4d10-a46a-e9e041da8eb3"_s;
    CannedReply held = CannedReply::json(
        R"({"release-offset":0,"release-count":1,"releases":[{"id":")" + mbid.toLatin1() + R"(","title":"T"}]})");
    held.hold = true;
    // The same body is queued twice, first held and then free: the load that is stopped meets the
    // first, the repeated load the second.
    h.remote.server.addReply(u"/ws/2/release"_s, held);
    held.hold = false;
    h.remote.server.addReply(u"/ws/2/release"_s, held);
    const MusicEntity artist = *MusicEntity::make(MusicEntity::Kind::artist, LookupSource::musicBrainz, mbid, u"A"_s);
    const auto fetch = [&](qint64 cursor, const Cancellation &cancel, PageDone done) {
        h.model->musicData().discoverEntity(artist, cursor, cancel, std::move(done));
    };

    EntityDiscovery discovery;
    discovery.load(fetch);
    // Stopping sooner could end the load before its request was sent, and the count of two
    // requests below would not hold.
    h.until([&] { return h.remote.server.heldCount() == 1; });
    discovery.stop();
    EXPECT_FALSE(discovery.isLoading());
    h.remote.server.releaseHeld();
    // Gives the released reply a chance to arrive, so the checks after it cover a late answer and
    // not merely a missing one.
    QCoreApplication::processEvents();
    EXPECT_TRUE(discovery.entries().isEmpty());
    EXPECT_FALSE(discovery.error());

    discovery.load(fetch);
    h.until([&] { return !discovery.isLoading(); });
    ASSERT_EQ(discovery.entries().size(), 1) << discovery.error().value_or(QString()).toStdString();
    const QList<RecordedRequest> requests = h.remote.server.requests();
    ASSERT_EQ(requests.size(), 2);
    // The stopped load did not move the cursor, so the second request starts at offset 0 again.
    EXPECT_EQ(requests[1].queryValue(u"offset"_s), u"0"_s);
}
