#include "core/query/collection_query.h"

#include "core/base/disjoint_positions.h"
#include "core/query/collection_search_index.h"
#include "core/query/collection_sort_cache.h"
#include "core/query/record_sort_key.h"
#include "core/values/barcode.h"
#include "core/values/location_options.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QHash>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace sleevebox::CollectionQuery {

namespace {

bool passesValue(CollectionValueFilter filter, const RecordItem &record)
{
    const PriceRange &value = record.value();
    const bool valued = value.low || value.median || value.high;
    switch (filter) {
    case CollectionValueFilter::all:
        return true;
    case CollectionValueFilter::valued:
        return valued;
    case CollectionValueFilter::missing:
        return !valued;
    }
    return true;
}

bool passesCover(CollectionCoverFilter filter, const RecordItem &record)
{
    switch (filter) {
    case CollectionCoverFilter::all:
        return true;
    case CollectionCoverFilter::present:
        return hasCover(record);
    case CollectionCoverFilter::missing:
        return !hasCover(record);
    }
    return true;
}

// The release keys of every copy, computed once per call.
std::vector<QSet<QString>> keysOf(const QList<RecordItem> &records)
{
    std::vector<QSet<QString>> keys;
    keys.reserve(size_t(records.size()));
    for (const RecordItem &record : records)
        keys.push_back(releaseKeys(record));
    return keys;
}

// Ids of the copies that share at least one release key with another copy.
QSet<QUuid> duplicateIDs(const QList<RecordItem> &records)
{
    const std::vector<QSet<QString>> keys = keysOf(records);
    QHash<QString, int> counts;
    counts.reserve(records.size() * 2);
    for (const QSet<QString> &set : keys) {
        for (const QString &key : set)
            ++counts[key];
    }
    QSet<QUuid> result;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QSet<QString> &set = keys[size_t(i)];
        if (std::any_of(set.cbegin(), set.cend(), [&](const QString &key) { return counts.value(key) > 1; }))
            result.insert(records[i].id());
    }
    return result;
}

// The first copy of each release group, in input order.
QList<RecordItem> oneCopyPerRelease(const QList<RecordItem> &records)
{
    const std::vector<QSet<QString>> keys = keysOf(records);
    DisjointPositions groups(records.size());
    QHash<QString, qsizetype> firstHolder;
    firstHolder.reserve(records.size() * 2);
    for (qsizetype i = 0; i < records.size(); ++i) {
        for (const QString &key : keys[size_t(i)]) {
            const auto found = firstHolder.constFind(key);
            if (found == firstHolder.cend())
                firstHolder.insert(key, i);
            else
                groups.join(*found, i);
        }
    }
    std::vector<bool> taken(size_t(records.size()), false);
    QList<RecordItem> result;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const qsizetype group = groups.root(i);
        if (!taken[size_t(group)]) {
            taken[size_t(group)] = true;
            result.append(records[i]);
        }
    }
    return result;
}

} // namespace

bool hasCover(const RecordItem &record)
{
    const std::optional<QByteArray> &custom = record.customCoverData();
    if (custom && !custom->isEmpty())
        return true;
    return record.hasCoverArtURL();
}

QSet<QString> releaseKeys(const RecordItem &record)
{
    QSet<QString> keys;
    forEachReleaseKey(record, [&](const QString &key) { keys.insert(key); });
    return keys;
}

void forEachReleaseKey(const RecordItem &record, const std::function<void(const QString &)> &visit)
{
    forEachReleaseKeyPart(
        record, [&](qint64 discogs) { visit(u"discogs:"_s + QString::number(discogs)); },
        [&](const QString &id) { visit(u"musicbrainz:"_s + id); },
        [&](const QString &code) { visit(u"barcode:"_s + code); });
}

void forEachReleaseKeyPart(const RecordItem &record, const std::function<void(qint64)> &discogs,
    const std::function<void(const QString &)> &musicBrainz, const std::function<void(const QString &)> &barcode)
{
    if (const std::optional<qint64> id = record.discogsReleaseID())
        discogs(*id);
    if (const std::optional<QString> &stored = record.musicBrainzReleaseID()) {
        const QString id = Text::lowercased(Text::trimmed(*stored));
        if (!id.isEmpty())
            musicBrainz(id);
    }
    // The lookup variants of one code differ from each other.
    for (const QString &code : Barcode::normalizedCandidates(record.barcodeNormalized()))
        barcode(code);
}

QList<RecordItem> matching(const QList<RecordItem> &records, const QString &search, CollectionFormatFilter format,
    CollectionValueFilter value, CollectionCopyFilter copies, CollectionCoverFilter cover, const QString &location,
    const QStringList &tags, const CollectionSearchIndex *searchIndex)
{
    const QString needle = Text::trimmed(search);
    const QString needleKey = needle.isEmpty() ? QString() : Text::searchKey(needle);
    const QString locationKey = LocationOptions::key(location);
    QSet<QString> tagKeys;
    for (const QString &tag : tags) {
        QString key = TagNormalizer::key(tag);
        if (!key.isEmpty())
            tagKeys.insert(std::move(key));
    }
    const std::optional<MediaFormat> wantedFormat = mediaFormat(format);
    const QSet<QUuid> duplicates = copies == CollectionCopyFilter::multiple ? duplicateIDs(records) : QSet<QUuid>();
    const bool useIndex = searchIndex && !searchIndex->isEmpty();

    QList<RecordItem> passing;
    for (const RecordItem &record : records) {
        if (wantedFormat && record.format() != *wantedFormat)
            continue;
        if (!passesValue(value, record) || !passesCover(cover, record))
            continue;
        if (copies == CollectionCopyFilter::multiple && !duplicates.contains(record.id()))
            continue;
        if (!locationKey.isEmpty() && LocationOptions::key(record.location()) != locationKey)
            continue;
        if (!tagKeys.isEmpty()) {
            QSet<QString> recordTags;
            for (const QString &tag : record.tags())
                recordTags.insert(TagNormalizer::key(tag));
            if (!recordTags.contains(tagKeys))
                continue;
        }
        if (!needle.isEmpty()) {
            const std::optional<bool> indexed
                = useIndex ? searchIndex->containsSearchKey(record.id(), needleKey) : std::nullopt;
            const bool found = indexed ? *indexed : Text::contains(record.searchableText(), needle);
            if (!found)
                continue;
        }
        passing.append(record);
    }
    if (copies == CollectionCopyFilter::hideDuplicates)
        return oneCopyPerRelease(passing);
    return passing;
}

std::vector<qsizetype> sortedOrder(const QList<RecordItem> &records, CollectionSort sort, bool ascending,
    CollectionSortCache *cache, std::vector<QByteArray> *keysOut)
{
    std::vector<QByteArray> made;
    std::vector<const QByteArray *> keys;
    if (cache) {
        keys = cache->keys(records, sort, ascending);
    } else {
        made.reserve(size_t(records.size()));
        for (const RecordItem &record : records)
            made.push_back(RecordSortKey::make(record, sort).bytes(ascending));
        for (const QByteArray &key : made)
            keys.push_back(&key);
    }
    if (keysOut) {
        keysOut->clear();
        keysOut->reserve(keys.size());
        for (const QByteArray *key : keys)
            keysOut->push_back(*key);
    }
    std::vector<qsizetype> order(size_t(records.size()));
    for (qsizetype i = 0; i < records.size(); ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
        [&](qsizetype a, qsizetype b) { return compareSortKeys(*keys[size_t(a)], *keys[size_t(b)]) < 0; });
    return order;
}

QList<RecordItem> sorted(
    const QList<RecordItem> &records, CollectionSort sort, bool ascending, CollectionSortCache *cache)
{
    QList<RecordItem> result;
    result.reserve(records.size());
    for (const qsizetype i : sortedOrder(records, sort, ascending, cache))
        result.append(records[i]);
    return result;
}

QList<RecordItem> apply(const QList<RecordItem> &records, const QString &search, CollectionFormatFilter format,
    CollectionValueFilter value, CollectionCopyFilter copies, CollectionCoverFilter cover, const QString &location,
    const QStringList &tags, CollectionSort sort, bool ascending, const CollectionSearchIndex *searchIndex,
    CollectionSortCache *sortCache)
{
    return sorted(matching(records, search, format, value, copies, cover, location, tags, searchIndex), sort, ascending,
        sortCache);
}

} // namespace sleevebox::CollectionQuery
