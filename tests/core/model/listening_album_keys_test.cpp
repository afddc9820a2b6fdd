#include "record_item_samples.h"

#include "core/model/listening_album_keys.h"
#include "core/model/record_item.h"

#include <gtest/gtest.h>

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

} // namespace
