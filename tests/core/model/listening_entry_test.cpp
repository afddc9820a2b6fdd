/*
 * Checks what a listening log may hold, how one entry is written to and read from JSON, and how
 * copies are queued and keyed by their listening history. The helpers build entries and copies
 * with numbered ids, so expected lists can name them directly. Validation reports a bad log by
 * throwing, which one helper turns into a yes or no for the table of cases.
 */
#include "record_item_samples.h"

#include "core/model/listening_entry.h"
#include "core/model/record_item.h"
#include "core/model/related_albums.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::samples;

namespace {

// The default date ends in half a second, so the JSON test also shows that the fraction is
// written.
ListeningEntry entry(int n, std::optional<int> rating = std::nullopt, Timestamp playedAt = Timestamp(700000000.5))
{
    return ListeningEntry(uuid(n), playedAt, QString(), rating);
}

QList<ListeningEntry> entries(qsizetype count)
{
    QList<ListeningEntry> log;
    log.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        log.append(ListeningEntry(QUuid::createUuid(), Timestamp(double(i)), QString()));
    return log;
}

bool isValid(const QList<ListeningEntry> &log)
{
    try {
        ListeningEntry::validate(log);
        return true;
    } catch (const CodingError &error) {
        // The kind is checked here, so a log that is refused for another kind of error fails the
        // test even where refusal is expected.
        EXPECT_EQ(error.kind(), CodingError::Kind::dataCorrupted);
        return false;
    }
}

RecordItem queued(int n, std::optional<qint64> order, RecordStorageStatus status = RecordStorageStatus::active)
{
    RecordItem record = plainRecord();
    record.setId(uuid(n));
    record.setPlayNextOrder(order);
    record.setStorageStatus(status);
    return record;
}

} // namespace

TEST(ListeningEntryTest, LogValidation)
{
    struct Case {
        const char *name;
        QList<ListeningEntry> log;
        bool valid;
    };
    QList<ListeningEntry> atLimit = entries(ListeningEntry::maximumEntries);
    QList<ListeningEntry> overLimit = atLimit;
    // The other ids are random, so the added entry repeats none of them and only the count is over
    // the limit.
    overLimit.append(entry(1));
    const Case cases[] = {
        {"empty", {}, true},
        {"100000 entries", atLimit, true},
        {"100001 entries", overLimit, false},
        {"same id twice", {entry(1, 3), entry(1, 4, Timestamp(1))}, false},
        {"ratings 1 and 5", {entry(1, 1), entry(2, 5)}, true},
        {"no rating", {entry(1)}, true},
        {"rating 0", {entry(1, 0)}, false},
        {"rating 6", {entry(1, 6)}, false},
        {"infinite date", {entry(1, 3, Timestamp(std::numeric_limits<double>::infinity()))}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isValid(c.log), c.valid) << c.name;
}

TEST(ListeningEntryTest, JsonWritesRatingOnlyWhenPresentAndRequiresNotes)
{
    EXPECT_EQ(encodeJson(entry(1)),
              R"({"id":"00000000-0000-4000-8000-000000000001","notes":"","playedAt":700000000.5})");
    const ListeningEntry rated = entry(2, 4);
    const QByteArray bytes = encodeJson(rated);
    EXPECT_TRUE(bytes.contains("\"rating\":4"));
    const auto decoded = decodeJson<ListeningEntry>(bytes);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded.value(), rated);

    const auto withoutNotes =
        decodeJson<ListeningEntry>(R"({"id":"00000000-0000-4000-8000-000000000001","playedAt":0,"rating":2})");
    ASSERT_FALSE(withoutNotes.ok());
    EXPECT_EQ(withoutNotes.error().kind(), CodingError::Kind::keyNotFound);
    EXPECT_EQ(withoutNotes.error().codingPath(), u"notes"_s);
}

TEST(ListeningCollectionTest, QueueOrdersActiveQueuedCopies)
{
    // Copies 2 and 3 share position 2 and are listed with 3 first, so the expected order shows
    // that ties go by id. Position -4 is valid and comes first; copy 4 has no position and copy 1
    // is in storage, so both are left out.
    const QList<RecordItem> records = {
        queued(9, 5),
        queued(3, 2),
        queued(4, std::nullopt),
        queued(2, 2),
        queued(1, 1, RecordStorageStatus::inStorage),
        queued(7, -4),
    };
    QList<QUuid> ids;
    for (const RecordItem &record : ListeningCollection::queue(records))
        ids.append(record.id());
    EXPECT_EQ(ids, (QList<QUuid>{uuid(7), uuid(2), uuid(3), uuid(9)}));
}

TEST(ListeningCollectionTest, HistoryKeysAndAlbumGroupKey)
{
    RecordItem record = plainRecord();
    const QString copyKey = u"copy:00000000-0000-4000-8000-000000000001"_s;
    const QString albumKey = u"album:"_s + RelatedAlbums::key(record).value_or(QString());
    ASSERT_TRUE(RelatedAlbums::key(record).has_value());

    struct Case {
        const char *name;
        std::optional<qint64> discogs;
        std::optional<QString> musicBrainz;
        QSet<QString> extra;
    };
    const Case cases[] = {
        {"no release links", std::nullopt, std::nullopt, {}},
        {"Discogs 0", 0, std::nullopt, {}},
        {"Discogs 42", 42, std::nullopt, {u"discogs:42"_s}},
        {"lower-case MusicBrainz id", std::nullopt, u"0b9ae3c4-3b5a-4ec4-a8b5-6b3e4fd4f1a2"_s,
         {u"musicbrainz:0B9AE3C4-3B5A-4EC4-A8B5-6B3E4FD4F1A2"_s}},
        {"malformed MusicBrainz id", std::nullopt, u"not-a-uuid"_s, {}},
    };
    // Both links are set again for each case, so none carries over into the next. Discogs 0 and a
    // malformed MusicBrainz id add no key, while a valid MusicBrainz id is keyed in upper case.
    for (const Case &c : cases) {
        record.setDiscogsReleaseID(c.discogs);
        record.setMusicBrainzReleaseID(c.musicBrainz);
        EXPECT_EQ(ListeningCollection::historyKeys(record), QSet<QString>({copyKey, albumKey}) + c.extra) << c.name;
    }

    EXPECT_EQ(ListeningCollection::albumGroupKey(record), albumKey);
    // A blank artist leaves no album to group by, so the copy falls back to its own key and shares
    // a group with no other copy.
    record.setArtist(u"  "_s);
    EXPECT_EQ(ListeningCollection::albumGroupKey(record), copyKey);
    EXPECT_EQ(ListeningCollection::historyKeys(record), QSet<QString>{copyKey});
}
