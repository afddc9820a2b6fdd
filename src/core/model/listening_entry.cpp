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

// The order of the canonical upper-case id texts, without making them: fixed-width
// hexadecimal text sorts as the big-endian bytes it spells.
bool idTextLess(const QUuid &a, const QUuid &b)
{
    if (a.data1 != b.data1)
        return a.data1 < b.data1;
    if (a.data2 != b.data2)
        return a.data2 < b.data2;
    if (a.data3 != b.data3)
        return a.data3 < b.data3;
    return std::lexicographical_compare(std::begin(a.data4), std::end(a.data4), std::begin(b.data4), std::end(b.data4));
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

QList<RecordItem> rediscoverWith(const QList<RecordItem> &records, const QSet<QUuid> &excluding, qint64 limit,
    std::optional<qint64> maximumSeconds, bool unloggedAlbumsOnly,
    const std::optional<QList<RecordItem>> &historyRecords, HistoryKeyCache *keyCache, const CancelCheck &isCancelled);

} // namespace

HistoryKeyCache::Entry &HistoryKeyCache::entry(const RecordItem &record)
{
    auto found = m_keys.find(record.id());
    // Shared data means the copy is unchanged since its keys were taken.
    if (found != m_keys.end() && found->record.sharesDataWith(record))
        return *found;
    return *m_keys.insert(record.id(), Entry { record, historyKeyList(record) });
}

const QStringList &HistoryKeyCache::keys(const RecordItem &record)
{
    return entry(record).keys;
}

bool HistoryKeyCache::sharesListenedKey(const RecordItem &record)
{
    Entry &kept = entry(record);
    if (kept.verdictFor != m_listenedVersion) {
        kept.listened = std::any_of(
            kept.keys.cbegin(), kept.keys.cend(), [this](const QString &key) { return m_listened.contains(key); });
        kept.verdictFor = m_listenedVersion;
    }
    return kept.listened;
}

std::optional<QSet<QString>> HistoryKeyCache::listenedKeys(const QList<RecordItem> &history) const
{
    if (m_history.isEmpty() || !m_history.isSharedWith(history))
        return std::nullopt;
    return m_listened;
}

const std::vector<bool> &HistoryKeyCache::listenedByPosition(const QList<RecordItem> &records)
{
    if (m_positionsFor == m_listenedVersion && m_positionRecords.isSharedWith(records))
        return m_positionVerdicts;
    // Read through const lists: the kept list is shared with the library.
    const QList<RecordItem> &before = m_positionRecords;
    const bool follows = m_positionsFor == m_listenedVersion && before.size() == records.size();
    std::vector<bool> verdicts(size_t(records.size()));
    for (qsizetype i = 0; i < records.size(); ++i) {
        const RecordItem &record = records[i];
        verdicts[size_t(i)] = follows && before[i].sharesDataWith(record) ? bool(m_positionVerdicts[size_t(i)])
                                                                          : sharesListenedKey(record);
    }
    m_positionRecords = records;
    m_positionVerdicts = std::move(verdicts);
    m_positionsFor = m_listenedVersion;
    return m_positionVerdicts;
}

void HistoryKeyCache::keepListenedKeys(const QList<RecordItem> &history, const QSet<QString> &keys)
{
    m_history = history;
    m_listened = keys;
    ++m_listenedVersion; // never 0, which no verdict is worked out for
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
    return rediscoverWith(
        records, excluding, limit, maximumSeconds, unloggedAlbumsOnly, historyRecords, nullptr, isCancelled);
}

QList<RecordItem> rediscover(const QList<RecordItem> &records, const QSet<QUuid> &excluding, qint64 limit,
    std::optional<qint64> maximumSeconds, bool unloggedAlbumsOnly,
    const std::optional<QList<RecordItem>> &historyRecords, HistoryKeyCache &keys, const CancelCheck &isCancelled)
{
    return rediscoverWith(
        records, excluding, limit, maximumSeconds, unloggedAlbumsOnly, historyRecords, &keys, isCancelled);
}

namespace {

QList<RecordItem> rediscoverWith(const QList<RecordItem> &records, const QSet<QUuid> &excluding, qint64 limit,
    std::optional<qint64> maximumSeconds, bool unloggedAlbumsOnly,
    const std::optional<QList<RecordItem>> &historyRecords, HistoryKeyCache *keyCache, const CancelCheck &isCancelled)
{
    if (limit <= 0 || (maximumSeconds && *maximumSeconds <= 0))
        return {};
    const auto cancelled = [&isCancelled] { return isCancelled && isCancelled(); };
    const auto keysOf
        = [keyCache](const RecordItem &record) { return keyCache ? keyCache->keys(record) : historyKeyList(record); };

    QSet<QString> listened;
    const QList<RecordItem> &history = historyRecords ? *historyRecords : records;
    bool verdictsKept = false; // the cache holds `listened`: its verdicts answer
    const std::optional<QSet<QString>> kept
        = unloggedAlbumsOnly && keyCache ? keyCache->listenedKeys(history) : std::nullopt;
    if (kept) {
        listened = *kept;
        verdictsKept = true;
    } else if (unloggedAlbumsOnly) {
        bool complete = true;
        for (const RecordItem &record : history) {
            if (cancelled()) {
                complete = false;
                break;
            }
            if (record.listeningLog().isEmpty())
                continue;
            const QStringList keys = keysOf(record);
            for (const QString &key : keys)
                listened.insert(key);
        }
        // A pass cut short is never kept for the next request.
        if (keyCache && complete) {
            keyCache->keepListenedKeys(history, listened);
            verdictsKept = true;
        }
    }

    struct Candidate {
        double lastPlayed;
        qsizetype entries;
        const RecordItem *record;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(size_t(records.size()));
    // With the verdicts kept, a request over an unchanged library looks nothing up.
    const std::vector<bool> *listenedAt
        = verdictsKept && !listened.isEmpty() ? &keyCache->listenedByPosition(records) : nullptr;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const RecordItem &record = records[i];
        if (cancelled())
            break;
        if (excluding.contains(record.id()) || record.playNextOrder()
            || record.storageStatus() != RecordStorageStatus::active)
            continue;
        if (unloggedAlbumsOnly) {
            if (!record.listeningLog().isEmpty())
                continue;
            if (listenedAt) {
                if ((*listenedAt)[size_t(i)])
                    continue;
            } else if (!listened.isEmpty()) {
                const QStringList keys = keysOf(record);
                if (std::any_of(
                        keys.begin(), keys.end(), [&listened](const QString &key) { return listened.contains(key); }))
                    continue;
            }
        }
        if (maximumSeconds && !within(record, *maximumSeconds))
            continue;
        candidates.push_back({ lastListening(record), record.listeningLog().size(), &record });
    }

    const auto earlier = [](const Candidate &a, const Candidate &b) {
        if (a.lastPlayed != b.lastPlayed)
            return a.lastPlayed < b.lastPlayed;
        if (a.entries != b.entries)
            return a.entries < b.entries;
        return idTextLess(a.record->id(), b.record->id());
    };
    // Ids are unique, so the order is total and only the first `limit` need sorting.
    const qsizetype count = qsizetype(std::min<quint64>(quint64(limit), candidates.size()));
    std::partial_sort(candidates.begin(), candidates.begin() + count, candidates.end(), earlier);

    QList<RecordItem> result;
    result.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        result.append(*candidates[size_t(i)].record);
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
        [](const RecordItem *a, const RecordItem *b) { return idTextLess(a->id(), b->id()); });
    return *members[size_t(uniformIndex(generator, qsizetype(members.size())))];
}
} // namespace ListeningCollection

} // namespace sleevebox
