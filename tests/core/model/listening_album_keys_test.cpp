#include "record_item_samples.h"

#include "core/model/listening_album_keys.h"
#include "core/model/record_item.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::samples;

namespace {

RecordItem albumCopy(int n, const QString &title, bool logged = false)
{
    RecordItem record = plainRecord();
    record.setId(uuid(n));
    record.setTitle(title);
    if (logged)
        record.setListeningLog({ ListeningEntry(uuid(500 + n), Timestamp(700000000.0), QString()) });
    return record;
}

QList<QUuid> unlogged(const QList<RecordItem> &records, ListeningCollection::HistoryKeyCache &keys)
{
    QList<QUuid> ids;
    for (const RecordItem &record :
        ListeningCollection::rediscover(records, {}, 100, std::nullopt, true, std::nullopt, keys))
        ids.append(record.id());
    return ids;
}

// Kept keys give the same suggestions as folding afresh, and a copy edited
// since the last request is keyed again rather than by its old album.
TEST(ListeningAlbumKeys, KeptKeysAgreeWithFreshOnesAndFollowAnEditedCopy)
{
    QList<RecordItem> records { albumCopy(1, u"Kind of Blue"_s, true), albumCopy(2, u"Kind of Blue"_s),
        albumCopy(3, u"Blue Train"_s) };
    ListeningCollection::HistoryKeyCache keys;
    const auto fresh = [&records] {
        QList<QUuid> ids;
        for (const RecordItem &record : ListeningCollection::rediscover(records, {}, 100, std::nullopt, true))
            ids.append(record.id());
        return ids;
    };
    EXPECT_EQ(unlogged(records, keys), QList<QUuid>({ uuid(3) }));
    EXPECT_EQ(unlogged(records, keys), fresh());

    // The logged copy is retitled: the other copy of its old album is free now.
    records[0].setTitle(u"Sketches of Spain"_s);
    EXPECT_EQ(unlogged(records, keys), fresh());
    EXPECT_EQ(unlogged(records, keys).size(), 2);

    // A listening logged since is seen by the next request.
    records[2].setListeningLog({ ListeningEntry(uuid(600), Timestamp(700000100.0), QString()) });
    EXPECT_EQ(unlogged(records, keys), fresh());
    EXPECT_EQ(unlogged(records, keys), QList<QUuid>({ uuid(2) }));
}

// With the history unchanged, each copy's verdict is kept; a copy edited since
// into a listened album is judged again.
TEST(ListeningAlbumKeys, KeptVerdictsFollowAnEditedCopyWhileTheHistoryStays)
{
    const QList<RecordItem> history { albumCopy(1, u"Kind of Blue"_s, true) };
    QList<RecordItem> records { albumCopy(2, u"Blue Train"_s), albumCopy(3, u"Giant Steps"_s) };
    ListeningCollection::HistoryKeyCache keys;
    const auto suggested = [&] {
        QList<QUuid> ids;
        for (const RecordItem &record :
            ListeningCollection::rediscover(records, {}, 100, std::nullopt, true, history, keys))
            ids.append(record.id());
        return ids;
    };
    EXPECT_EQ(suggested(), QList<QUuid>({ uuid(2), uuid(3) }));
    EXPECT_EQ(suggested(), QList<QUuid>({ uuid(2), uuid(3) }));
    records[1].setTitle(u"Kind of Blue"_s);
    EXPECT_EQ(suggested(), QList<QUuid>({ uuid(2) }));
    records[1].setTitle(u"Giant Steps"_s);
    EXPECT_EQ(suggested(), QList<QUuid>({ uuid(2), uuid(3) }));
}

// Each change of the library, followed from the last request, leaves the kept
// keys agreeing with keys built afresh: copies edited, linked, logged, queued,
// stored, added and removed, and a request cancelled half way.
TEST(ListeningAlbumKeys, KeptKeysFollowEveryKindOfChange)
{
    QList<RecordItem> records { albumCopy(1, u"Kind of Blue"_s, true), albumCopy(2, u"Kind of Blue"_s),
        albumCopy(3, u"Blue Train"_s), albumCopy(4, u"Giant Steps"_s, true), albumCopy(5, u"Ascension"_s),
        albumCopy(6, u"Ballads"_s) };
    const auto link = [](RecordItem &record, std::optional<qint64> discogs, std::optional<QString> musicBrainz) {
        record.setDiscogsReleaseID(discogs);
        record.setMusicBrainzReleaseID(musicBrainz);
    };
    const QString release = u"0b9ae3c4-3b5a-4ec4-a8b5-6b3e4fd4f1a2"_s;
    struct Step {
        const char *name;
        std::function<void(QList<RecordItem> &)> change;
    };
    const Step steps[] = {
        { "nothing changed", [](QList<RecordItem> &) {} },
        { "logged copy retitled", [](QList<RecordItem> &list) { list[0].setTitle(u"Ascension"_s); } },
        { "Discogs release shared with a logged copy",
            [&](QList<RecordItem> &list) {
                link(list[3], 77, std::nullopt);
                link(list[5], 77, std::nullopt);
            } },
        { "the logged copy's Discogs link removed", [&](QList<RecordItem> &list) { link(list[3], 0, std::nullopt); } },
        { "MusicBrainz release shared, written in another case",
            [&](QList<RecordItem> &list) {
                link(list[3], std::nullopt, release);
                link(list[2], std::nullopt, release.toUpper());
            } },
        { "listening logged",
            [](QList<RecordItem> &list) {
                list[5].setListeningLog({ ListeningEntry(uuid(700), Timestamp(700000200.0), QString()) });
            } },
        { "unlogged copy queued", [](QList<RecordItem> &list) { list[4].setPlayNextOrder(3); } },
        { "queued copy leaves the queue", [](QList<RecordItem> &list) { list[4].setPlayNextOrder(std::nullopt); } },
        { "copy put into storage",
            [](QList<RecordItem> &list) { list[2].setStorageStatus(RecordStorageStatus::inStorage); } },
        { "stored copy active again",
            [](QList<RecordItem> &list) { list[2].setStorageStatus(RecordStorageStatus::active); } },
        { "logged copy removed", [](QList<RecordItem> &list) { list.removeAt(3); } },
        { "copy added to a logged album", [](QList<RecordItem> &list) { list.append(albumCopy(7, u"Ballads"_s)); } },
        { "first copy removed, every position moved", [](QList<RecordItem> &list) { list.removeFirst(); } },
        { "every log cleared",
            [](QList<RecordItem> &list) {
                for (RecordItem &record : list)
                    record.setListeningLog({});
            } },
    };
    ListeningCollection::HistoryKeyCache keys;
    int cutAfter = 0;
    for (const Step &step : steps) {
        step.change(records);
        // A request cancelled part way (after another number of copies each
        // step) must leave no half count behind for the next one.
        int asked = 0;
        ListeningCollection::rediscover(records, {}, 100, std::nullopt, true, std::nullopt, keys,
            [&asked, cutAfter] { return asked++ >= cutAfter; });
        cutAfter = (cutAfter + 1) % 4;
        QList<QUuid> fresh;
        for (const RecordItem &record : ListeningCollection::rediscover(records, {}, 100, std::nullopt, true))
            fresh.append(record.id());
        EXPECT_EQ(unlogged(records, keys), fresh) << step.name;
        EXPECT_EQ(unlogged(records, keys), fresh) << step.name;
        // Left-out ids are matched on the kept ids as on the copies'.
        const QSet<QUuid> excluded { uuid(2), uuid(5) };
        QList<QUuid> freshExcluding;
        for (const RecordItem &record : ListeningCollection::rediscover(records, excluded, 100, std::nullopt, true))
            freshExcluding.append(record.id());
        QList<QUuid> keptExcluding;
        for (const RecordItem &record :
            ListeningCollection::rediscover(records, excluded, 100, std::nullopt, true, std::nullopt, keys))
            keptExcluding.append(record.id());
        EXPECT_EQ(keptExcluding, freshExcluding) << step.name;
    }
}

} // namespace
