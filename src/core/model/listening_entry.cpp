#include "core/model/listening_entry.h"

#include "core/model/listening_album_keys.h"

#include "core/model/record_item.h"
#include "core/model/related_albums.h"
#include "core/values/text.h"

#include <QHash>
#include <QStringList>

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

// The latest playedAt, or the earliest storable date for a copy never listened to,
// so that it sorts before every listened one.
double lastListening(const RecordItem &record)
{
    double latest = Timestamp::earliestStoredSeconds;
    for (const ListeningEntry &entry : record.listeningLog())
        latest = std::max(latest, entry.playedAt.secondsSinceReferenceDate());
    return latest;
}

bool within(const RecordItem &record, qint64 maximumSeconds)
{
    // Music data read for another release says nothing about this copy's length.
    if (!record.music().belongs(record))
        return false;
    const std::optional<qint64> seconds = record.music().listeningDurationSeconds();
    return seconds && *seconds <= maximumSeconds;
}

// The same order as two numbers, kept beside a candidate so that sorting reads
// no copy.
std::pair<quint64, quint64> idTextOrder(const QUuid &id)
{
    quint64 low = 0;
    for (const uchar byte : id.data4)
        low = (low << 8) | byte;
    return { (quint64(id.data1) << 32) | (quint64(id.data2) << 16) | id.data3, low };
}

// An index in [0, count) with every value equally likely: draws in the biased
// top slice of the 32-bit range are rejected and drawn again.
qsizetype uniformIndex(QRandomGenerator &generator, qsizetype count)
{
    const quint64 range = quint64(1) << 32;
    const quint64 bound = quint64(count);
    const quint64 accepted = range - range % bound;
    for (;;) {
        const quint64 value = generator.generate();
        if (value < accepted)
            return qsizetype(value % bound);
    }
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
            queued.push_back({ *record.playNextOrder(), Text::uuidString(record.id()), &record });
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

namespace {

QStringList historyKeyList(const RecordItem &record)
{
    QStringList keys { copyKey(record) };
    if (const std::optional<QString> album = RelatedAlbums::key(record))
        keys.append(u"album:"_s + *album);
    if (const std::optional<qint64> discogs = record.discogsReleaseID(); discogs && *discogs > 0)
        keys.append(u"discogs:"_s + QString::number(*discogs));
    if (const std::optional<QString> &musicBrainz = record.musicBrainzReleaseID()) {
        // A malformed id adds nothing rather than a key no other copy could share.
        if (const std::optional<QUuid> uuid = Text::parseUuid(*musicBrainz))
            keys.append(u"musicbrainz:"_s + Text::uuidString(*uuid));
    }
    return keys;
}

// A crossing list longer than this judges every copy again instead.
constexpr size_t crossedListLimit = 64;

// Counts a key of one more or one fewer logged copy, noting when it went from
// listened to not or back. Keys no logged copy holds leave the table.
template <typename Key> void countKey(QHash<Key, quint32> &counts, const Key &key, int by, std::vector<Key> &crossed)
{
    auto found = counts.find(key);
    const quint32 was = found == counts.end() ? 0 : *found;
    const quint32 now = quint32(qint64(was) + by);
    if (now == 0)
        counts.remove(key);
    else if (found == counts.end())
        counts.insert(key, now);
    else
        *found = now;
    if ((was == 0) != (now == 0))
        crossed.push_back(key);
}

template <typename Key> bool listedIn(const std::vector<Key> &keys, const Key &key)
{
    return std::find(keys.cbegin(), keys.cend(), key) != keys.cend();
}

QList<RecordItem> rediscoverWith(const QList<RecordItem> &records, const QSet<QUuid> &excluding, qint64 limit,
    std::optional<qint64> maximumSeconds, bool unloggedAlbumsOnly,
    const std::optional<QList<RecordItem>> &historyRecords, HistoryKeyCache &keyCache, const CancelCheck &isCancelled);

} // namespace

void HistoryKeyCache::Positions::keepFirst(size_t count, size_t room)
{
    // New positions are appended: a default copy allocates data of its own.
    records.erase(records.begin() + qsizetype(count), records.end());
    keys.erase(keys.begin() + qsizetype(count), keys.end());
    records.reserve(room);
    keys.reserve(room);
}

void HistoryKeyCache::Positions::set(size_t at, const RecordItem &record, const HistoryKeys &taken)
{
    if (at < records.size()) {
        records[at] = record;
        keys[at] = taken;
    } else {
        records.push_back(record);
        keys.push_back(taken);
    }
}

const HistoryKeys &HistoryKeyCache::keys(const RecordItem &record)
{
    auto found = m_entries.find(record.id());
    // Shared data means the copy is unchanged since its keys were taken.
    if (found != m_entries.end() && found->record.sharesDataWith(record))
        return found->keys;
    HistoryKeys keys;
    keys.copy = record.id();
    keys.open = !record.playNextOrder() && record.storageStatus() == RecordStorageStatus::active
        && record.listeningLog().isEmpty();
    if (const std::optional<QString> album = RelatedAlbums::key(record))
        keys.album = albumNumber(*album);
    if (const std::optional<qint64> discogs = record.discogsReleaseID(); discogs && *discogs > 0)
        keys.discogs = *discogs;
    // A malformed id adds nothing rather than a key no other copy could share.
    if (const std::optional<QString> &musicBrainz = record.musicBrainzReleaseID())
        keys.musicBrainz = Text::parseUuid(*musicBrainz);
    return m_entries.insert(record.id(), Entry { record, keys })->keys;
}

quint32 HistoryKeyCache::albumNumber(const QString &albumKey)
{
    auto found = m_albumNumbers.find(albumKey);
    if (found != m_albumNumbers.end())
        return *found;
    // Numbers start at 1: 0 stands for no album key.
    const quint32 number = quint32(m_albumNumbers.size()) + 1;
    m_albumNumbers.insert(albumKey, number);
    return number;
}

void HistoryKeyCache::count(const HistoryKeys &keys, int by)
{
    countKey(m_copyCounts, keys.copy, by, m_crossed.copies);
    if (keys.album != 0) {
        if (m_albumCounts.size() <= keys.album)
            m_albumCounts.resize(size_t(keys.album) + 1, 0);
        quint32 &counted = m_albumCounts[keys.album];
        const quint32 was = counted;
        counted = quint32(qint64(was) + by);
        if ((was == 0) != (counted == 0))
            m_crossed.albums.push_back(keys.album);
    }
    if (keys.discogs != 0)
        countKey(m_discogsCounts, keys.discogs, by, m_crossed.discogs);
    if (keys.musicBrainz)
        countKey(m_musicBrainzCounts, *keys.musicBrainz, by, m_crossed.musicBrainz);
    if (m_crossed.size() > crossedListLimit) {
        m_crossed = {};
        m_crossedAll = true;
    }
}

bool HistoryKeyCache::listened(const HistoryKeys &keys) const
{
    return (keys.album != 0 && keys.album < m_albumCounts.size() && m_albumCounts[keys.album] != 0)
        || m_copyCounts.contains(keys.copy) || (keys.discogs != 0 && m_discogsCounts.contains(keys.discogs))
        || (keys.musicBrainz && m_musicBrainzCounts.contains(*keys.musicBrainz));
}

bool HistoryKeyCache::Crossed::touches(const HistoryKeys &keys) const
{
    return (keys.album != 0 && listedIn(albums, keys.album)) || listedIn(copies, keys.copy)
        || (keys.discogs != 0 && listedIn(discogs, keys.discogs))
        || (keys.musicBrainz && listedIn(musicBrainz, *keys.musicBrainz));
}

void HistoryKeyCache::forgetHistory()
{
    m_historyAt.keepFirst(0, 0);
    m_albumCounts.clear();
    m_discogsCounts.clear();
    m_copyCounts.clear();
    m_musicBrainzCounts.clear();
    m_crossed = {};
    m_crossedAll = true;
}

bool HistoryKeyCache::followHistory(const QList<RecordItem> &history, const CancelCheck &isCancelled)
{
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };
    // By position: a new library revision shares every unchanged copy with the
    // last, so only the changed positions are counted again. Each position
    // holds its copy, so the old list is never released here in one go.
    for (size_t at = size_t(history.size()); at < m_historyAt.size(); ++at) {
        if (!m_historyAt.records[at].listeningLog().isEmpty())
            count(m_historyAt.keys[at], -1);
    }
    const size_t common = std::min(m_historyAt.size(), size_t(history.size()));
    m_historyAt.keepFirst(common, size_t(history.size()));
    for (qsizetype i = 0; i < history.size(); ++i) {
        const RecordItem &now = history[i];
        if (size_t(i) < common && m_historyAt.records[size_t(i)].sharesDataWith(now))
            continue;
        // A count cut short is never kept for the next request.
        if (cancelled()) {
            forgetHistory();
            return false;
        }
        if (size_t(i) < common && !m_historyAt.records[size_t(i)].listeningLog().isEmpty())
            count(m_historyAt.keys[size_t(i)], -1);
        HistoryKeys taken;
        if (!now.listeningLog().isEmpty()) {
            taken = keys(now);
            count(taken, 1);
        }
        m_historyAt.set(size_t(i), now, taken);
    }
    return true;
}

const std::vector<bool> *HistoryKeyCache::listenedByPosition(
    const QList<RecordItem> &records, const CancelCheck &isCancelled)
{
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };
    const bool crossed = m_crossed.size() != 0;
    const size_t common = m_crossedAll ? 0 : std::min(m_recordAt.size(), size_t(records.size()));
    m_recordAt.keepFirst(std::min(m_recordAt.size(), size_t(records.size())), size_t(records.size()));
    // Room for every copy at once: growing the table step by step rehashes it.
    if (m_entries.capacity() < records.size())
        m_entries.reserve(records.size());
    m_verdicts.resize(size_t(records.size()));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const RecordItem &record = records[i];
        const size_t at = size_t(i);
        if (at < common && m_recordAt.records[at].sharesDataWith(record)) {
            // An unchanged copy is judged again only when one of its keys crossed.
            const HistoryKeys &kept = m_recordAt.keys[at];
            if (crossed && m_crossed.touches(kept))
                m_verdicts[at] = !kept.open || listened(kept);
            continue;
        }
        if (cancelled()) {
            m_recordAt.keepFirst(0, 0);
            return nullptr;
        }
        const HistoryKeys &taken = keys(record);
        m_recordAt.set(at, record, taken);
        m_verdicts[at] = !taken.open || listened(taken);
    }
    m_crossed = {};
    m_crossedAll = false;
    return &m_verdicts;
}

QSet<QString> historyKeys(const RecordItem &record)
{
    const QStringList keys = historyKeyList(record);
    return QSet<QString>(keys.cbegin(), keys.cend());
}

QString albumGroupKey(const RecordItem &record)
{
    if (const std::optional<QString> album = RelatedAlbums::key(record))
        return u"album:"_s + *album;
    return copyKey(record);
}

QList<RecordItem> rediscover(const QList<RecordItem> &records, const QSet<QUuid> &excluding, qint64 limit,
    std::optional<qint64> maximumSeconds, bool unloggedAlbumsOnly,
    const std::optional<QList<RecordItem>> &historyRecords, const CancelCheck &isCancelled)
{
    // A cache of this request alone: every key built once.
    HistoryKeyCache keys;
    return rediscoverWith(
        records, excluding, limit, maximumSeconds, unloggedAlbumsOnly, historyRecords, keys, isCancelled);
}

QList<RecordItem> rediscover(const QList<RecordItem> &records, const QSet<QUuid> &excluding, qint64 limit,
    std::optional<qint64> maximumSeconds, bool unloggedAlbumsOnly,
    const std::optional<QList<RecordItem>> &historyRecords, HistoryKeyCache &keys, const CancelCheck &isCancelled)
{
    return rediscoverWith(
        records, excluding, limit, maximumSeconds, unloggedAlbumsOnly, historyRecords, keys, isCancelled);
}

namespace {

QList<RecordItem> rediscoverWith(const QList<RecordItem> &records, const QSet<QUuid> &excluding, qint64 limit,
    std::optional<qint64> maximumSeconds, bool unloggedAlbumsOnly,
    const std::optional<QList<RecordItem>> &historyRecords, HistoryKeyCache &keyCache, const CancelCheck &isCancelled)
{
    if (limit <= 0 || (maximumSeconds && *maximumSeconds <= 0))
        return {};
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };

    // A pass cut short ends with nothing: its caller has moved on.
    const std::vector<bool> *listenedAt = nullptr;
    if (unloggedAlbumsOnly) {
        if (!keyCache.followHistory(historyRecords ? *historyRecords : records, isCancelled))
            return {};
        listenedAt = keyCache.listenedByPosition(records, isCancelled);
        if (!listenedAt)
            return {};
    }

    struct Candidate {
        double lastPlayed;
        qsizetype entries;
        std::pair<quint64, quint64> id;
        const RecordItem *record;
    };
    const auto earlier = [](const Candidate &a, const Candidate &b) {
        if (a.lastPlayed != b.lastPlayed)
            return a.lastPlayed < b.lastPlayed;
        if (a.entries != b.entries)
            return a.entries < b.entries;
        return a.id < b.id;
    };
    // The first `limit` in a heap whose top is the latest of them: most copies
    // are turned away by one comparison. Ids are unique, so the order is total.
    const size_t count = size_t(std::min<quint64>(quint64(limit), quint64(records.size())));
    std::vector<Candidate> kept;
    kept.reserve(count);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const RecordItem &record = records[i];
        if (cancelled())
            break;
        double last = Timestamp::earliestStoredSeconds;
        qsizetype entries = 0;
        if (listenedAt) {
            // The kept verdict: an open copy never logged is judged without
            // reading it.
            if ((*listenedAt)[size_t(i)])
                continue;
        } else {
            // Each copy's fields lie apart in memory: asked for ahead, they
            // arrive together instead of one wait per copy.
            if (i + 16 < records.size())
                __builtin_prefetch(&records[i + 16].id());
            if (i + 8 < records.size())
                __builtin_prefetch(&records[i + 8].listeningLog());
            if (record.playNextOrder())
                continue;
            last = lastListening(record);
            entries = record.listeningLog().size();
        }
        // Filters that read more of the copy come after the cheap turn-away.
        if (kept.size() == count) {
            const Candidate &latest = kept.front();
            if (last > latest.lastPlayed || (last == latest.lastPlayed && entries > latest.entries))
                continue;
        }
        if (!listenedAt && record.storageStatus() != RecordStorageStatus::active)
            continue;
        const QUuid &id = listenedAt ? keyCache.idAt(size_t(i)) : record.id();
        if ((!excluding.isEmpty() && excluding.contains(id)) || (maximumSeconds && !within(record, *maximumSeconds)))
            continue;
        const Candidate candidate { last, entries, idTextOrder(id), &record };
        if (kept.size() < count) {
            // A heap only once full: a limit that takes every copy is one sort.
            kept.push_back(candidate);
            if (kept.size() == count)
                std::make_heap(kept.begin(), kept.end(), earlier);
        } else if (earlier(candidate, kept.front())) {
            std::pop_heap(kept.begin(), kept.end(), earlier);
            kept.back() = candidate;
            std::push_heap(kept.begin(), kept.end(), earlier);
        }
    }
    if (kept.size() == count)
        std::sort_heap(kept.begin(), kept.end(), earlier);
    else
        std::sort(kept.begin(), kept.end(), earlier);

    QList<RecordItem> result;
    result.reserve(qsizetype(kept.size()));
    for (const Candidate &candidate : kept)
        result.append(*candidate.record);
    return result;
}

} // namespace

std::optional<RecordItem> choose(const QList<RecordItem> &candidates, const std::optional<QUuid> &avoiding,
    QRandomGenerator &generator, const CancelCheck &isCancelled)
{
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };
    if (cancelled())
        return std::nullopt;

    QHash<QString, QList<const RecordItem *>> groups;
    std::optional<QString> avoidedKey;
    for (const RecordItem &record : candidates) {
        const QString key = albumGroupKey(record);
        groups[key].append(&record);
        if (avoiding && !avoidedKey && record.id() == *avoiding)
            avoidedKey = key;
    }
    if (cancelled())
        return std::nullopt;

    QStringList keys = groups.keys();
    if (avoidedKey && keys.size() > 1)
        keys.removeOne(*avoidedKey);
    if (keys.isEmpty())
        return std::nullopt;
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return Text::codePointLess(a, b); });
    const QList<const RecordItem *> &group = groups.value(keys.at(uniformIndex(generator, keys.size())));

    std::vector<const RecordItem *> members;
    for (const RecordItem *record : group) {
        if (group.size() == 1 || !avoiding || record->id() != *avoiding)
            members.push_back(record);
    }
    // Only copies sharing the previous pick's id: drawing again among them is all there is.
    if (members.empty())
        members.assign(group.begin(), group.end());
    std::stable_sort(members.begin(), members.end(),
        [](const RecordItem *a, const RecordItem *b) { return Text::uuidTextLess(a->id(), b->id()); });
    return *members[size_t(uniformIndex(generator, qsizetype(members.size())))];
}
} // namespace ListeningCollection

} // namespace sleevebox
