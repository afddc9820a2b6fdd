#include "core/model/listening_entry.h"

#include "core/model/record_item.h"
#include "core/model/related_albums.h"
#include "core/values/text.h"

#include <algorithm>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

[[noreturn]] void refuse(const QString &reason)
{
    throw CodingError(CodingError::Kind::dataCorrupted, QString(), reason);
}

QString copyKey(const RecordItem &record)
{
    return u"copy:"_s + Text::uuidString(record.id());
}

} // namespace

void ListeningEntry::validate(const QList<ListeningEntry> &entries)
{
    if (entries.size() > maximumEntries)
        refuse(u"The listening log has more than 100000 entries."_s);

    QSet<QUuid> ids;
    ids.reserve(entries.size());
    for (const ListeningEntry &entry : entries)
        ids.insert(entry.id);
    if (ids.size() != entries.size())
        refuse(u"Two listening entries share one id."_s);

    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ListeningEntry &entry = entries.at(i);
        const QString which = u"Listening entry "_s + QString::number(i + 1);
        if (!entry.playedAt.isFinite())
            refuse(which + u" has an invalid date."_s);
        if (entry.rating && (*entry.rating < 1 || *entry.rating > 5))
            refuse(which + u" has a rating outside 1 to 5."_s);
    }
}

void ListeningEntry::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("playedAt", playedAt);
    writer.field("notes", notes);
    writer.optionalField("rating", rating);
    writer.endObject();
}

ListeningEntry ListeningEntry::decode(const JsonObjectReader &reader)
{
    ListeningEntry entry;
    entry.id = reader.required<QUuid>("id");
    entry.playedAt = reader.required<Timestamp>("playedAt");
    entry.notes = reader.required<QString>("notes");
    entry.rating = reader.optional<int>("rating");
    return entry;
}

bool ListeningEntry::operator==(const ListeningEntry &other) const
{
    return id == other.id && playedAt == other.playedAt && Text::equalNormalized(notes, other.notes)
        && rating == other.rating;
}

namespace ListeningCollection {

QList<RecordItem> queue(const QList<RecordItem> &records)
{
    struct Queued {
        qint64 order;
        QString idText;
        const RecordItem *record;
    };
    std::vector<Queued> queued;
    for (const RecordItem &record : records) {
        // Copies put into storage leave the queue whatever their position.
        if (record.playNextOrder() && record.storageStatus() == RecordStorageStatus::active)
            queued.push_back({*record.playNextOrder(), Text::uuidString(record.id()), &record});
    }
    std::stable_sort(queued.begin(), queued.end(), [](const Queued &a, const Queued &b) {
        if (a.order != b.order)
            return a.order < b.order;
        return a.idText < b.idText;
    });

    QList<RecordItem> result;
    result.reserve(qsizetype(queued.size()));
    for (const Queued &entry : queued)
        result.append(*entry.record);
    return result;
}

QSet<QString> historyKeys(const RecordItem &record)
{
    QSet<QString> keys{copyKey(record)};
    if (const std::optional<QString> album = RelatedAlbums::key(record))
        keys.insert(u"album:"_s + *album);
    if (const std::optional<qint64> discogs = record.discogsReleaseID(); discogs && *discogs > 0)
        keys.insert(u"discogs:"_s + QString::number(*discogs));
    if (const std::optional<QString> &musicBrainz = record.musicBrainzReleaseID()) {
        // A malformed id adds nothing rather than a key no other copy could share.
        if (const std::optional<QUuid> uuid = Text::parseUuid(*musicBrainz))
            keys.insert(u"musicbrainz:"_s + Text::uuidString(*uuid));
    }
    return keys;
}

QString albumGroupKey(const RecordItem &record)
{
    if (const std::optional<QString> album = RelatedAlbums::key(record))
        return u"album:"_s + *album;
    return copyKey(record);
}

} // namespace ListeningCollection

} // namespace sleevebox
