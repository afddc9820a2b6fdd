/*
 * Checks which copies are suggested for listening and how a request computes, replaces and picks
 * from that list. The first tests call ListeningDiscovery directly, with plain lists and a key
 * that holds the limits. The request tests use a manual scheduler: a load waits for the settle
 * delay, its operation then runs on a worker, and the result is applied together with its key. A
 * test therefore advances the scheduler to start the work and spins the event loop to receive it.
 */
#include "listening_fixture.h"

#include "app/listening/listening_discovery.h"

#include <gtest/gtest.h>

#include <QThread>
#include <QThreadPool>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

TEST(ListeningDiscovery, MinutesAreAWholeNumberFrom1To1440)
{
    // White space around the number and a leading plus are accepted, white space inside is not.
    // The last text is larger than a qint64 can hold and must give no value instead of a wrapped
    // one.
    const QList<std::pair<QString, std::optional<qint64>>> cases {
        { u"45"_s, 45 }, { u"  45 "_s, 45 }, { u"\n45\n"_s, 45 }, { u"+45"_s, 45 }, { u"1"_s, 1 },
        { u"1440"_s, 1440 }, { u"0"_s, std::nullopt }, { u"1441"_s, std::nullopt }, { u"-5"_s, std::nullopt },
        { u"4 5"_s, std::nullopt }, { u"12.5"_s, std::nullopt }, { u"abc"_s, std::nullopt }, { u""_s, std::nullopt },
        { u"99999999999999999999"_s, std::nullopt },
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(ListeningDiscovery::minutes(text), expected) << text.toStdString();
}

TEST(ListeningDiscovery, TheTimeLimitKeepsKnownLengthsAndCountsUnknownOnes)
{
    // Its 600 seconds would fit the limit, but they count as unknown once the music data names a
    // release that is not the copy's own.
    RecordItem elsewhere = lasting(listeningCopy(5, u"E"_s), 600);
    MusicMetadata other = elsewhere.music();
    other.setSource(LookupSource::discogs);
    other.setSourceReleaseID(u"77"_s);
    elsewhere.setMusic(other); // read for another release
    // 2700 seconds is exactly the limit and stays, 2701 is known to be too long and drops out
    // without being counted.
    const QList<RecordItem> copies { lasting(listeningCopy(1, u"A"_s), 2700), lasting(listeningCopy(2, u"B"_s), 2701),
        lasting(listeningCopy(3, u"C"_s), std::nullopt), listeningCopy(4, u"D"_s), elsewhere };
    ListeningDiscoveryKey key;
    key.maximumSeconds = 2700;
    ListeningDiscoveryResult result = ListeningDiscovery::compute(copies, copies, {}, key);
    ASSERT_EQ(result.records.size(), 1);
    EXPECT_EQ(result.records.first().id(), samples::uuid(1));
    // Copy 3 has a track without a length, copy 4 has no tracks set by this test and copy 5 has
    // times from another release.
    EXPECT_EQ(result.unknownDurationCount, 3);

    // An invalid limit lists nothing but still counts the unknown lengths.
    key.maximumSeconds = 0;
    result = ListeningDiscovery::compute(copies, copies, {}, key);
    EXPECT_TRUE(result.records.isEmpty());
    EXPECT_EQ(result.unknownDurationCount, 3);

    // Without a limit lengths do not matter: all five copies are listed and no unknown length is
    // reported.
    key.maximumSeconds.reset();
    result = ListeningDiscovery::compute(copies, copies, {}, key);
    EXPECT_EQ(result.records.size(), 5);
    EXPECT_EQ(result.unknownDurationCount, 0);
}

TEST(ListeningDiscovery, LentStoredAndQueuedCopiesAreNeverSuggested)
{
    // One copy for each reason: 2 is queued, 3 is in storage and 4 is passed below as lent. Copy 2
    // has place 0, so a place must be tested for presence and not for being above zero.
    const QList<RecordItem> copies { listeningCopy(1, u"A"_s), listeningCopy(2, u"B"_s, 0),
        listeningCopy(3, u"C"_s, std::nullopt, {}, RecordStorageStatus::inStorage), listeningCopy(4, u"D"_s) };
    const ListeningDiscoveryResult result
        = ListeningDiscovery::compute(copies, copies, { samples::uuid(4) }, ListeningDiscoveryKey());
    ASSERT_EQ(result.records.size(), 1);
    EXPECT_EQ(result.records.first().id(), samples::uuid(1));
}

// A request on manual time. Members are built in the order written and destroyed in reverse, so
// the clock, scheduler and generator must stay above the request that uses them.
struct RequestFixture {
    ManualClock clock { listeningNow() };
    ManualScheduler scheduler { clock };
    QRandomGenerator generator { 11 };
    ListeningDiscoveryRequest request { scheduler, &generator };

    static ListeningDiscoveryRequest::Operation listing(const QList<RecordItem> &records)
    {
        // Captures its own copy of the records, because the operation runs later and on another
        // thread, when the caller's list may be gone.
        return [records](const ListeningCollection::CancelCheck &) { return ListeningDiscoveryResult { records, 0 }; };
    }
    static ListeningDiscoveryKey keyOf(qint64 revision)
    {
        ListeningDiscoveryKey key;
        // The keys of these tests differ only in the revision, which is enough to make them
        // unequal.
        key.revision = revision;
        return key;
    }
    // Only starts the computation; applied() then waits for its result.
    void settle() { scheduler.advance(ListeningDiscoveryRequest::settleDelay); }
    bool applied(const ListeningDiscoveryKey &key)
    {
        return spinUntil([&] { return request.key() == key; });
    }
};

TEST(ListeningDiscoveryRequest, KeysWithinTheSettleComputeOnceAndOnlyTheLastApplies)
{
    RequestFixture f;
    const QList<RecordItem> older { listeningCopy(1, u"A"_s) };
    const QList<RecordItem> newer { listeningCopy(2, u"B"_s) };
    // The second load at 100 ms starts the wait again: nothing has started at 249 ms, and at 250
    // ms, 150 ms after that load, one computation begins. The first operation is never started.
    f.request.load(RequestFixture::keyOf(1), RequestFixture::listing(older));
    f.scheduler.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(f.request.startedCount(), 0);
    f.request.load(RequestFixture::keyOf(2), RequestFixture::listing(newer));
    EXPECT_FALSE(f.request.key());
    f.scheduler.advance(std::chrono::milliseconds(149));
    EXPECT_EQ(f.request.startedCount(), 0);
    f.scheduler.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(f.request.startedCount(), 1);
    ASSERT_TRUE(f.applied(RequestFixture::keyOf(2)));
    ASSERT_EQ(f.request.result().records.size(), 1);
    EXPECT_EQ(f.request.result().records.first().id(), samples::uuid(2));
}

TEST(ListeningDiscoveryRequest, AComputationOvertakenByANewLoadIsDropped)
{
    RequestFixture f;
    // Atomic because the worker reads it while the test's thread writes it. It is captured by
    // reference, so the wait for the thread pool below must come before it goes out of scope.
    std::atomic_bool release = false;
    // Ignores the cancel check on purpose, so that it delivers a result even after being overtaken
    // and the request itself has to drop it.
    f.request.load(RequestFixture::keyOf(1), [&release](const ListeningCollection::CancelCheck &) {
        while (!release.load())
            QThread::yieldCurrentThread();
        return ListeningDiscoveryResult { { listeningCopy(1, u"A"_s) }, 0 };
    });
    f.settle();
    ASSERT_EQ(f.request.startedCount(), 1);
    f.request.load(RequestFixture::keyOf(2), RequestFixture::listing({ listeningCopy(2, u"B"_s) }));
    // Set only after the second load, so the first computation is sure to end as an overtaken one.
    release = true;
    f.settle();
    ASSERT_TRUE(f.applied(RequestFixture::keyOf(2)));
    // Let the overtaken result arrive; it must not replace the newer one.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.request.key(), RequestFixture::keyOf(2));
    EXPECT_EQ(f.request.result().records.first().id(), samples::uuid(2));
}

TEST(ListeningDiscoveryRequest, APickAvoidsThePreviousAlbumAndNeedsTheCurrentKey)
{
    RequestFixture f;
    // Album "Same" has three copies; two other albums exist.
    QList<RecordItem> records;
    for (int n : { 1, 2, 3 }) {
        RecordItem record = listeningCopy(n, u"Same"_s);
        // listeningCopy() gives each number its own artist; one artist and one title make these
        // three copies the same album.
        record.setArtist(u"One Artist"_s);
        records.append(record);
    }
    records.append(listeningCopy(4, u"Other"_s));
    records.append(listeningCopy(5, u"Third"_s));
    f.request.load(RequestFixture::keyOf(1), RequestFixture::listing(records));
    f.settle();
    ASSERT_TRUE(f.applied(RequestFixture::keyOf(1)));

    // The outer optional tells whether the callback ran, the inner one whether a copy was picked.
    // A key that is not the applied one is answered at once, with no copy.
    std::optional<std::optional<QUuid>> stale;
    f.request.choose(std::nullopt, RequestFixture::keyOf(2), [&](std::optional<QUuid> id) { stale = id; });
    ASSERT_TRUE(stale.has_value());
    EXPECT_FALSE(*stale);

    const QSet<QUuid> sameAlbum { samples::uuid(1), samples::uuid(2), samples::uuid(3) };
    // The pick is random, so one round proves little. A picker that chose evenly among the five
    // copies would miss the three of this album 20 times running with a chance of 0.4^20, about
    // one in 90 million.
    for (int i = 0; i < 20; ++i) {
        std::optional<std::optional<QUuid>> picked;
        f.request.choose(samples::uuid(2), RequestFixture::keyOf(1), [&](std::optional<QUuid> id) { picked = id; });
        // Even with the list at hand the pick arrives later, through the event loop.
        EXPECT_TRUE(f.request.isChoosing());
        ASSERT_TRUE(spinUntil([&] { return picked.has_value(); }));
        ASSERT_TRUE(picked->has_value());
        EXPECT_FALSE(sameAlbum.contains(**picked));
        EXPECT_FALSE(f.request.isChoosing());
    }
}

} // namespace
