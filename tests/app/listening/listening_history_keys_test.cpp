#include "listening_fixture.h"

#include "app/listening/listening_discovery.h"
#include "app/listening/listening_history_keys.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// Copies of one artist, so that equal titles are one album.
RecordItem albumCopy(int n, const QString &title, const QList<ListeningEntry> &log = {})
{
    RecordItem record = listeningCopy(n, title, std::nullopt, log);
    record.setArtist(u"Miles Davis"_s);
    return record;
}

QList<QUuid> idsOf(const QList<RecordItem> &records)
{
    QList<QUuid> ids;
    for (const RecordItem &record : records)
        ids.append(record.id());
    return ids;
}

// The model's worker follows every library change, and a request with its keys
// suggests what one with keys built afresh does: copies retitled, deleted,
// added, logged, queued and stored.
TEST(ListeningHistoryKeys, TheModelsKeysFollowEachChangeAsKeysBuiltAfresh)
{
    const auto logged = [](int n) { return QList<ListeningEntry> { entryAt(400 + n, 700000000.0 + n) }; };
    ListeningFixture f(
        { albumCopy(1, u"Kind of Blue"_s, logged(1)), albumCopy(2, u"Kind of Blue"_s), albumCopy(3, u"Blue Train"_s),
            albumCopy(4, u"Giant Steps"_s, logged(4)), albumCopy(5, u"Ascension"_s), albumCopy(6, u"Ballads"_s) });
    ASSERT_TRUE(f.ok);
    ListeningHistoryKeys &keys = f.listening().historyKeys();
    // Nothing is kept until the Listening workspace wants the keys.
    EXPECT_FALSE(keys.isFollowing());
    {
        QSignalSpy first(&keys, &ListeningHistoryKeys::followed);
        keys.want();
        ASSERT_TRUE(first.count() > 0 || first.wait(20000));
    }
    const auto copyAt = [](QList<RecordItem> &list, int n) -> RecordItem & {
        return *std::find_if(list.begin(), list.end(), [n](const RecordItem &r) { return r.id() == samples::uuid(n); });
    };
    struct Step {
        const char *name;
        std::function<void(QList<RecordItem> &)> change;
    };
    const Step steps[] = {
        { "nothing changed", [](QList<RecordItem> &) {} },
        { "logged copy retitled to another album",
            [&](QList<RecordItem> &list) { copyAt(list, 1).setTitle(u"Ballads"_s); } },
        { "logged copy deleted",
            [](QList<RecordItem> &list) {
                list.removeIf([](const RecordItem &record) { return record.id() == samples::uuid(4); });
            } },
        { "new log entry", [&](QList<RecordItem> &list) { copyAt(list, 3).setListeningLog(logged(3)); } },
        { "copy added to a logged album",
            [](QList<RecordItem> &list) { list.prepend(albumCopy(7, u"Blue Train"_s)); } },
        { "copy added to an album never logged",
            [](QList<RecordItem> &list) { list.append(albumCopy(8, u"Giant Steps"_s)); } },
        { "copy queued", [&](QList<RecordItem> &list) { copyAt(list, 8).setPlayNextOrder(1); } },
        { "copy put into storage",
            [&](QList<RecordItem> &list) { copyAt(list, 5).setStorageStatus(RecordStorageStatus::inStorage); } },
    };
    ListeningDiscoveryKey key;
    key.unloggedAlbumsOnly = true;
    for (const Step &step : steps) {
        LibraryDocument document = f.model().libraryDocument();
        QList<RecordItem> records = document.records();
        step.change(records);
        document.setRecords(records);
        QSignalSpy followed(&keys, &ListeningHistoryKeys::followed);
        // A change that leaves the copies as they were has nothing to follow.
        const bool same = records.isSharedWith(f.model().records());
        ASSERT_TRUE(commit(f.h, document)) << step.name;
        ASSERT_TRUE(same || followed.count() > 0 || followed.wait(20000)) << step.name;
        EXPECT_FALSE(keys.isFollowing()) << step.name;

        const QList<RecordItem> now = f.model().records();
        const ListeningDiscoveryResult kept = ListeningDiscovery::compute(now, now, {}, key, {}, keys.shared().get());
        const ListeningDiscoveryResult fresh = ListeningDiscovery::compute(now, now, {}, key);
        EXPECT_EQ(idsOf(kept.records), idsOf(fresh.records)) << step.name;
    }
    // Left: the copy whose album lost its logged copy; the rest is logged,
    // shares a logged album, is queued or stored.
    const QList<RecordItem> now = f.model().records();
    EXPECT_EQ(idsOf(ListeningDiscovery::compute(now, now, {}, key, {}, keys.shared().get()).records), uuids({ 2 }));
}

} // namespace
