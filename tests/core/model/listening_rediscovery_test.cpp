/*
 * Checks how copies are suggested for another listening and how one of them is drawn at random.
 * Suggestions pass through filters (queue, storage, excluded ids, playing time, listened albums)
 * and are then ordered by listening history, while a draw first weighs albums and then takes a
 * copy within one. The helpers reduce results to ids or tallies, and seeded generators make every
 * draw repeatable. Several tests run the same copies in reverse, since input order must not affect
 * the result.
 */
#include "record_item_samples.h"

#include "core/model/listening_entry.h"
#include "core/model/record_item.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QRandomGenerator>

#include <algorithm>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::samples;

namespace {

// A copy of its own album (the title names it) with the given listening dates.
RecordItem copy(int n, const QString &title, const QList<double> &playedAt = {})
{
    RecordItem record = plainRecord();
    record.setId(uuid(n));
    record.setTitle(title);
    QList<ListeningEntry> log;
    // Entry ids leave ten places for each copy: copy 2 uses 1020 to 1029. An eleventh date would
    // take the first id of the next copy.
    for (qsizetype i = 0; i < playedAt.size(); ++i)
        log.append(ListeningEntry(uuid(1000 + n * 10 + int(i)), Timestamp(playedAt.at(i)), QString()));
    record.setListeningLog(log);
    return record;
}

// Gives the copy one track that carries its whole playing time. With no seconds the track is still
// there but its length is unknown, which differs from a copy without music data. Any music the
// copy had is replaced.
RecordItem lasting(RecordItem record, std::optional<qint64> seconds)
{
    MusicMetadata music;
    RecordTrack track;
    track.position = u"A1"_s;
    track.title = u"Side A"_s;
    track.durationSeconds = seconds;
    music.setTracks({ track });
    music.setSource(LookupSource::manual);
    record.setMusic(music);
    return record;
}

QList<QUuid> ids(const QList<RecordItem> &records)
{
    QList<QUuid> result;
    for (const RecordItem &record : records)
        result.append(record.id());
    return result;
}

// The defaults switch the filters off and set a limit above the size of these lists, so each test
// names only the conditions it is about.
QList<QUuid> suggested(const QList<RecordItem> &records, qint64 limit = 100,
    std::optional<qint64> maximumSeconds = std::nullopt, bool unloggedAlbumsOnly = false,
    const std::optional<QList<RecordItem>> &history = std::nullopt, const QSet<QUuid> &excluding = {})
{
    return ids(ListeningCollection::rediscover(records, excluding, limit, maximumSeconds, unloggedAlbumsOnly, history));
}

// How often each copy is drawn in `draws` picks from one seeded generator.
QHash<QUuid, int> draws(const QList<RecordItem> &candidates, std::optional<QUuid> avoiding, int count, quint32 seed = 7)
{
    // One generator serves all the picks, so the same seed and candidates give the same tally.
    // `avoiding` stays fixed and does not follow the last pick. A draw that yields nothing is not
    // counted, so the tally may add up to less than `count`.
    QRandomGenerator generator(seed);
    QHash<QUuid, int> tally;
    for (int i = 0; i < count; ++i) {
        const std::optional<RecordItem> pick = ListeningCollection::choose(candidates, avoiding, generator);
        if (pick)
            ++tally[pick->id()];
    }
    return tally;
}

} // namespace

TEST(ListeningRediscoveryTest, QueueKeepsPositionOrderWithGaps)
{
    const QList<RecordItem> records = { copy(1, u"A"_s), copy(2, u"B"_s), copy(3, u"C"_s) };
    QList<RecordItem> positioned = records;
    positioned[0].setPlayNextOrder(10);
    positioned[1].setPlayNextOrder(3);
    positioned[2].setPlayNextOrder(7);
    EXPECT_EQ(ids(ListeningCollection::queue(positioned)), (QList<QUuid> { uuid(2), uuid(3), uuid(1) }));
    EXPECT_TRUE(ListeningCollection::queue({}).isEmpty());
}

TEST(ListeningRediscoveryTest, LimitsAndTimeLimit)
{
    const QList<RecordItem> records = {
        lasting(copy(1, u"Exactly"_s), 2700),
        lasting(copy(2, u"One second over"_s), 2701),
        lasting(copy(3, u"Unknown length"_s), std::nullopt),
        copy(4, u"No music data"_s),
    };
    // At 600 seconds this copy would fit every positive maximum below, but its music was read for
    // release 42 while the copy is linked to 43. That time is not taken as its own, so it appears
    // only when no maximum is set.
    RecordItem otherRelease = lasting(copy(5, u"Read for another release"_s), 600);
    MusicMetadata music = otherRelease.music();
    music.setSource(LookupSource::discogs);
    music.setSourceReleaseID(u"42"_s);
    otherRelease.setMusic(music);
    otherRelease.setDiscogsReleaseID(43);
    const QList<RecordItem> all = records + QList<RecordItem> { otherRelease };

    struct Case {
        const char *name;
        qint64 limit;
        std::optional<qint64> maximum;
        QList<QUuid> expected;
    };
    // The maximum is inclusive: 2700 admits the copy of exactly 2700 seconds, and 2701 admits the
    // next one too. Copies of unknown length pass only without a maximum. A limit or maximum of
    // zero gives an empty list, not an unlimited one.
    const Case cases[] = {
        { "limit 0", 0, std::nullopt, {} },
        { "negative limit", -1, std::nullopt, {} },
        { "maximum 0 seconds", 10, 0, {} },
        { "no maximum", 10, std::nullopt, { uuid(1), uuid(2), uuid(3), uuid(4), uuid(5) } },
        { "no maximum, limit 2", 2, std::nullopt, { uuid(1), uuid(2) } },
        { "2700 seconds", 10, 2700, { uuid(1) } },
        { "2701 seconds", 10, 2701, { uuid(1), uuid(2) } },
        { "2699 seconds", 10, 2699, {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(suggested(all, c.limit, c.maximum), c.expected) << c.name;
}

TEST(ListeningRediscoveryTest, NeverListenedFirstThenLongestAgoThenFewerEntries)
{
    const QList<RecordItem> records = {
        copy(1, u"Last week"_s, { 700000000 }),
        copy(2, u"Twice, same last date"_s, { 600000000, 500000000 }),
        copy(3, u"Never, later id"_s),
        copy(4, u"Once, same last date"_s, { 600000000 }),
        copy(5, u"Long ago"_s, { 100 }),
        copy(6, u"Before the reference date"_s, { -400000000 }),
        copy(0, u"Never, first id"_s),
    };
    // Copies 0 and 3 were never played and go by id. Then comes the oldest last listening:
    // -400000000, then 100. Copies 4 and 2 tie at 600000000, so the one with fewer entries leads;
    // the earlier 500000000 in copy 2's log does not move it forward.
    EXPECT_EQ(suggested(records), (QList<QUuid> { uuid(0), uuid(3), uuid(6), uuid(5), uuid(4), uuid(2), uuid(1) }));
    // The order depends on the copies, not on the input order.
    QList<RecordItem> reversed = records;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(suggested(reversed), suggested(records));
}

TEST(ListeningRediscoveryTest, EqualHistoriesFollowTheUpperCaseIdText)
{
    // The ids differ in different groups of the text, so comparing the groups in another order
    // would show. Digits sort before letters: the id ending in 9 precedes the one ending in A, and
    // 90000000 precedes A0000000.
    const QStringList texts = {
        u"00000002-0000-4000-8000-000000000000"_s,
        u"00000001-FFFF-4000-8000-000000000000"_s,
        u"00000001-0000-4FFF-8000-000000000000"_s,
        u"00000001-0000-4000-8000-00000000000A"_s,
        u"00000001-0000-4000-8000-000000000009"_s,
        u"00000001-0000-4000-9000-000000000000"_s,
        u"A0000000-0000-4000-8000-000000000000"_s,
        u"90000000-0000-4000-8000-000000000000"_s,
    };
    QList<RecordItem> records;
    for (const QString &text : texts) {
        RecordItem record = copy(0, text, { 500 });
        record.setId(QUuid(text));
        records.append(record);
    }
    QStringList expected = texts;
    expected.sort();
    QStringList order;
    for (const QUuid &id : suggested(records))
        order.append(id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(order, expected);

    // The members of one album are drawn from the same order, whatever the input order.
    for (RecordItem &record : records)
        record.setTitle(u"One album"_s);
    QList<RecordItem> reversed = records;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(draws(reversed, std::nullopt, 40, 5), draws(records, std::nullopt, 40, 5));
}

TEST(ListeningRediscoveryTest, QueuedLentAndStoredCopiesAreNeverSuggested)
{
    RecordItem queued = copy(1, u"Queued"_s);
    // Position 0 still means queued; only a missing position means the copy is not in the queue.
    queued.setPlayNextOrder(0);
    RecordItem stored = copy(2, u"Stored"_s);
    stored.setStorageStatus(RecordStorageStatus::inStorage);
    // Copy 3 holds no loan mark of its own. It is kept out by its id in the excluded set, which is
    // how the caller leaves out copies.
    const QList<RecordItem> records = { queued, stored, copy(3, u"Lent"_s), copy(4, u"Free"_s) };
    for (bool unlogged : { false, true })
        EXPECT_EQ(suggested(records, 10, std::nullopt, unlogged, std::nullopt, { uuid(3) }), QList<QUuid> { uuid(4) });
}

TEST(ListeningRediscoveryTest, AlbumsNotLoggedYetLeavesOutEveryCopyOfAListenedRelease)
{
    RecordItem listened = copy(1, u"Heard"_s, { 1000 });
    listened.setMusicBrainzReleaseID(u"0B9AE3C4-3B5A-4EC4-A8B5-6B3E4FD4F1A2"_s);
    listened.setDiscogsReleaseID(77);
    RecordItem sameMusicBrainz = copy(3, u"Other title, same release"_s);
    sameMusicBrainz.setMusicBrainzReleaseID(u"0b9ae3c4-3b5a-4ec4-a8b5-6b3e4fd4f1a2"_s);
    RecordItem sameDiscogs = copy(4, u"Third title, same Discogs release"_s);
    sameDiscogs.setDiscogsReleaseID(77);
    const QList<RecordItem> records = { listened, copy(2, u"Heard"_s), sameMusicBrainz, sameDiscogs,
        copy(5, u"Fresh"_s), copy(6, u"Old"_s, { 50 }) };

    // Copy 1 rules out copy 2 by album, copy 3 by MusicBrainz id despite the other case, and copy
    // 4 by Discogs release. Copy 6 has a log of its own, so only copy 5 remains.
    EXPECT_EQ(suggested(records, 10, std::nullopt, true), QList<QUuid> { uuid(5) });
    EXPECT_EQ(suggested(records, 10, std::nullopt, false),
        (QList<QUuid> { uuid(2), uuid(3), uuid(4), uuid(5), uuid(6), uuid(1) }));

    // A separate history decides which releases count as listened.
    const QList<RecordItem> history = { copy(7, u"Fresh"_s, { 2000 }) };
    // The given history replaces the records as the source of listened releases, so copies 2 to 4
    // are free again and copy 5 is out. Copies 1 and 6 stay out because their own logs still
    // count.
    EXPECT_EQ(suggested(records, 10, std::nullopt, true, history), (QList<QUuid> { uuid(2), uuid(3), uuid(4) }));
}

TEST(ListeningRediscoveryTest, CancellationKeepsWhatWasGathered)
{
    const QList<RecordItem> records = { copy(1, u"A"_s), copy(2, u"B"_s), copy(3, u"C"_s) };
    int checks = 0;
    // The first two checks let the work go on and the third stops it, so two copies have been
    // gathered by then.
    const auto afterTwo = [&checks] { return ++checks > 2; };
    EXPECT_EQ(ids(ListeningCollection::rediscover(records, {}, 10, std::nullopt, false, std::nullopt, afterTwo)),
        (QList<QUuid> { uuid(1), uuid(2) }));

    QRandomGenerator generator(1);
    // A cancelled draw returns no pick at all, even though there are candidates.
    EXPECT_FALSE(ListeningCollection::choose(records, std::nullopt, generator, [] { return true; }));
}

TEST(ListeningRediscoveryTest, ChooseNeverRepeatsThePreviousAlbumWhileAnotherExists)
{
    const QList<RecordItem> candidates = { copy(1, u"Repeated"_s), copy(2, u"Repeated"_s), copy(3, u"Repeated"_s),
        copy(4, u"Other"_s), copy(5, u"Third"_s) };
    // Avoiding copy 2 rules out its whole album, so copies 1 and 3 are never drawn either.
    const QHash<QUuid, int> tally = draws(candidates, uuid(2), 300);
    EXPECT_EQ(tally.value(uuid(1)) + tally.value(uuid(2)) + tally.value(uuid(3)), 0);
    EXPECT_GT(tally.value(uuid(4)), 0);
    EXPECT_GT(tally.value(uuid(5)), 0);
}

TEST(ListeningRediscoveryTest, ChooseWithinASingleGroup)
{
    // With nothing else to offer, the avoided copy is drawn again rather than none: all 20 picks
    // are copy 1.
    EXPECT_EQ(draws({ copy(1, u"Only"_s) }, uuid(1), 20), (QHash<QUuid, int> { { uuid(1), 20 } }));

    // When only one album is left, avoiding narrows to the single copy, and its other copies can
    // still be drawn.
    const QHash<QUuid, int> tally
        = draws({ copy(1, u"One album"_s), copy(2, u"One album"_s), copy(3, u"One album"_s) }, uuid(2), 200);
    EXPECT_EQ(tally.value(uuid(2)), 0);
    EXPECT_GT(tally.value(uuid(1)), 0);
    EXPECT_GT(tally.value(uuid(3)), 0);

    QRandomGenerator generator(3);
    EXPECT_FALSE(ListeningCollection::choose({}, std::nullopt, generator));
    EXPECT_FALSE(ListeningCollection::choose({}, uuid(1), generator));
}

TEST(ListeningRediscoveryTest, ChooseWeighsAlbumsNotCopiesAndIgnoresInputOrder)
{
    QList<RecordItem> candidates = { copy(9, u"Lone copy"_s) };
    for (int n = 1; n <= 5; ++n)
        candidates.append(copy(n, u"Five copies"_s));
    const QHash<QUuid, int> tally = draws(candidates, std::nullopt, 2000);
    // Two albums share 2000 draws, so the lone copy should get about 1000. Weighing by copies
    // would give it one in six, about 333, far below the lower bound.
    EXPECT_GT(tally.value(uuid(9)), 850);
    EXPECT_LT(tally.value(uuid(9)), 1150);

    QList<RecordItem> reversed = candidates;
    std::reverse(reversed.begin(), reversed.end());
    EXPECT_EQ(draws(reversed, uuid(3), 50, 11), draws(candidates, uuid(3), 50, 11));
}
