/*
 * Filtering works on positions in the input list rather than on copies of the records, so counting
 * and building a list share one pass that tests each record and collects the indexes that pass.
 * Release keys, prefixed texts made from a copy's identifiers, serve both duplicate filters: one
 * counts how often a key occurs, the other joins copies linked through shared keys. Sorting turns
 * each copy into a byte string, taken from the cache or made in parallel, and orders places by
 * comparing those bytes. The full query filters first, so only the passing copies reach the sort.
 * No state is kept here between calls; the search index and the sort cache belong to the caller.
 */
#include "core/query/collection_query.h"

#include "core/base/disjoint_positions.h"
#include "core/base/in_pieces.h"
#include "core/query/collection_search_index.h"
#include "core/query/collection_sort_cache.h"
#include "core/query/record_sort_key.h"
#include "core/values/barcode.h"
#include "core/values/location_options.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QHash>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace Qt::StringLiterals;

namespace sleevebox::CollectionQuery {

namespace {

// One of the three prices is enough to make a copy valued, so a copy with only a median passes
// `valued` and fails `missing`.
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
    // A filter value without a case above lets the copy through.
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

// Ids of the copies that share at least one release key with another copy.
QSet<QUuid> duplicateIDs(const QList<RecordItem> &records)
{
    // Each copy's keys are made once, as making them is most of the work; the
    // list shares their text with the counts.
    QHash<QString, int> counts;
    counts.reserve(records.size() * 2);
    std::vector<QString> keys;
    keys.reserve(size_t(records.size()) * 2);
    // `ends[i]` is one past the last key of copy i in `keys`, so its keys run from the previous
    // end up to this one. Copies with 2, 0 and 3 keys give the ends 2, 2 and 5.
    std::vector<size_t> ends;
    ends.reserve(size_t(records.size()));
    for (const RecordItem &record : records) {
        forEachReleaseKey(record, [&](const QString &key) {
            ++counts[key];
            keys.push_back(key);
        });
        // Pushed for a copy without keys too; otherwise the ends would no longer line up with the
        // records.
        ends.push_back(keys.size());
    }
    QSet<QUuid> result;
    size_t start = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const auto first = keys.cbegin() + qsizetype(start);
        const auto last = keys.cbegin() + qsizetype(ends[size_t(i)]);
        // A copy visits each of its keys once, so a count above 1 means that another copy holds
        // the key as well. A copy without keys has an empty range here and is no duplicate.
        if (std::any_of(first, last, [&](const QString &key) { return counts.value(key) > 1; }))
            result.insert(records[i].id());
        start = ends[size_t(i)];
    }
    return result;
}

// Of the copies at `positions` (ascending), the positions of the first copy
// of each release group, in order.
std::vector<qsizetype> oneCopyPerRelease(const QList<RecordItem> &records, const std::vector<qsizetype> &positions)
{
    // Groups and first holders are numbered by index into `positions`, not into `records`; only
    // the result goes back to record positions.
    const qsizetype count = qsizetype(positions.size());
    DisjointPositions groups(count);
    QHash<QString, qsizetype> firstHolder;
    firstHolder.reserve(count * 2);
    for (qsizetype i = 0; i < count; ++i) {
        forEachReleaseKey(records[positions[size_t(i)]], [&](const QString &key) {
            const auto found = firstHolder.constFind(key);
            // Joining each later holder to the first one makes groups transitive. If copy 0 has
            // discogs:5, copy 1 has discogs:5 and barcode:7, and copy 2 has barcode:7, all three
            // form one group although copies 0 and 2 share no key.
            if (found == firstHolder.cend())
                firstHolder.insert(key, i);
            else
                groups.join(*found, i);
        });
    }
    // Marked by group root. Since the loop runs in ascending order, the first member met is the
    // one kept, whichever member happens to be the root.
    std::vector<bool> taken(size_t(count), false);
    std::vector<qsizetype> result;
    for (qsizetype i = 0; i < count; ++i) {
        const qsizetype group = groups.root(i);
        if (!taken[size_t(group)]) {
            taken[size_t(group)] = true;
            result.push_back(positions[size_t(i)]);
        }
    }
    return result;
}

// The positions of the copies that pass every filter, ascending: matching()
// without building the list.
std::vector<qsizetype> passingPositions(const QList<RecordItem> &records, const QString &search,
    CollectionFormatFilter format, CollectionValueFilter value, CollectionCopyFilter copies,
    CollectionCoverFilter cover, const QString &location, const QStringList &tags,
    const CollectionSearchIndex *searchIndex)
{
    // Both forms are needed: the index compares the folded key, while the fallback hands the
    // trimmed text to Text::contains.
    const QString needle = Text::trimmed(search);
    const QString needleKey = needle.isEmpty() ? QString() : Text::searchKey(needle);
    const QString locationKey = LocationOptions::key(location);
    QStringList tagKeys;
    for (const QString &tag : tags) {
        QString key = TagNormalizer::key(tag);
        // An empty key is dropped so that a blank tag asks nothing of a copy; a repeated key would
        // only repeat the same test.
        if (!key.isEmpty() && !tagKeys.contains(key))
            tagKeys.append(std::move(key));
    }
    const std::optional<MediaFormat> wantedFormat = mediaFormat(format);
    // Built only for this filter, as it makes the release keys of every copy in the input.
    const QSet<QUuid> duplicates = copies == CollectionCopyFilter::multiple ? duplicateIDs(records) : QSet<QUuid>();
    const bool useIndex = searchIndex && !searchIndex->isEmpty();
    // Declared outside the lambda so that one list is refilled for each copy instead of a new one
    // being made.
    QStringList recordTags;
    const auto hasEveryTag = [&](const RecordItem &record) {
        recordTags.clear();
        for (const QString &tag : record.tags())
            recordTags.append(TagNormalizer::key(tag));
        return std::all_of(
            tagKeys.cbegin(), tagKeys.cend(), [&](const QString &key) { return recordTags.contains(key); });
    };

    std::vector<qsizetype> passing;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const RecordItem &record = records[i];
        // Each test only rejects, so their order does not change the result. The text search
        // stands last and runs only for copies that passed the rest.
        if (wantedFormat && record.format() != *wantedFormat)
            continue;
        if (!passesValue(value, record) || !passesCover(cover, record))
            continue;
        if (copies == CollectionCopyFilter::multiple && !duplicates.contains(record.id()))
            continue;
        if (!locationKey.isEmpty() && LocationOptions::key(record.location()) != locationKey)
            continue;
        if (!tagKeys.isEmpty() && !hasEveryTag(record))
            continue;
        if (!needle.isEmpty()) {
            // Three outcomes: true and false from the index are final, while no value means that
            // it does not hold this id and the copy's own text must be searched.
            const std::optional<bool> indexed
                = useIndex ? searchIndex->containsSearchKey(record.id(), needleKey) : std::nullopt;
            const bool found = indexed ? *indexed : Text::contains(record.searchableText(), needle);
            if (!found)
                continue;
        }
        passing.push_back(i);
    }
    // Runs after the loop so that a rejected copy cannot stand for its group. If copies 2 and 5
    // share a release and the location filter drops 2, copy 5 is still shown.
    if (copies == CollectionCopyFilter::hideDuplicates)
        return oneCopyPerRelease(records, passing);
    return passing;
}

// A key's bytes beside its place, so a comparison reads one array.
struct PlacedKey {
    // Borrowed from the QByteArray, which must stay alive and unchanged until the order is made.
    const char *bytes;
    qsizetype size;
    qsizetype place;
};

// compareSortKeys's order, ties in place order.
bool placedKeyLess(const PlacedKey &a, const PlacedKey &b)
{
    // Compares the shared length as unsigned bytes; if that is equal, the shorter key comes first,
    // so "ab" precedes "abc". Equal keys are less in neither direction, which leaves ties to the
    // stable sort and merge.
    const int order = std::memcmp(a.bytes, b.bytes, size_t(std::min(a.size, b.size)));
    return order < 0 || (order == 0 && a.size < b.size);
}

// Lists from this size on are sorted in pieces on the pool, then merged.
constexpr qsizetype sortPieceSize = 4096;
// Keys made without a cache, in pieces of this size.
constexpr qsizetype keyPieceSize = 2048;

// The places of `keys` in ascending order of their bytes, ties in place order.
std::vector<qsizetype> orderOfKeys(const std::vector<const QByteArray *> &keys)
{
    const qsizetype count = qsizetype(keys.size());
    std::vector<PlacedKey> placed(keys.size());
    for (qsizetype i = 0; i < count; ++i)
        placed[size_t(i)] = PlacedKey { keys[size_t(i)]->constData(), keys[size_t(i)]->size(), i };
    // Stable pieces, then stable merges of neighbouring runs (std::merge takes
    // the left run's element first on a tie), each round on the pool.
    inPieces(count, sortPieceSize, [&](qsizetype begin, qsizetype end) {
        // The merge rounds below take for granted that each sorted run starts at a multiple of
        // `sortPieceSize`.
        std::stable_sort(placed.begin() + begin, placed.begin() + end, placedKeyLess);
    });
    if (count > sortPieceSize) {
        std::vector<PlacedKey> merged(placed.size());
        // Each round doubles the run length. With 10000 keys, the first round merges 0–4096 with
        // 4096–8192 and carries 8192–10000 over; the second merges 0–8192 with 8192–10000, and the
        // next run length, 16384, ends the loop.
        for (qsizetype run = sortPieceSize; run < count; run *= 2) {
            // Rounded up so that a last run without a partner still counts as a pair: 10000 keys
            // in runs of 4096 make 2 pairs.
            const qsizetype pairs = (count + 2 * run - 1) / (2 * run);
            inPieces(pairs, 1, [&](qsizetype pair, qsizetype) {
                const qsizetype begin = pair * 2 * run;
                // Clamped to the count, so a run without a neighbour gets an empty right half and
                // is merely copied. It has to be copied, because the buffers change roles after
                // the round.
                const qsizetype middle = std::min(begin + run, count);
                const qsizetype end = std::min(begin + 2 * run, count);
                // Pairs write to separate ranges of `merged`, so they can run at the same time
                // without locking.
                std::merge(placed.begin() + begin, placed.begin() + middle, placed.begin() + middle,
                    placed.begin() + end, merged.begin() + begin, placedKeyLess);
            });
            placed.swap(merged);
        }
    }
    std::vector<qsizetype> order(placed.size());
    for (size_t i = 0; i < placed.size(); ++i)
        order[i] = placed[i].place;
    return order;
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
    // The prefixes keep the kinds apart, so a Discogs id and a barcode with the same digits do not
    // count as one key.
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
        // Lower-casing lets ids that differ only in letter case match. A blank id is skipped, or
        // all copies with a blank one would seem to share a release. The text handed on is a
        // local, so a visitor that needs it later must copy it.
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
    const std::vector<qsizetype> positions
        = passingPositions(records, search, format, value, copies, cover, location, tags, searchIndex);
    // Positions are distinct, so equal sizes mean that nothing was filtered out.
    if (qsizetype(positions.size()) == records.size())
        return records; // every copy passes: the list itself, shared
    QList<RecordItem> passing;
    passing.reserve(qsizetype(positions.size()));
    for (const qsizetype i : positions)
        passing.append(records[i]);
    return passing;
}

qsizetype count(const QList<RecordItem> &records, const QString &search, CollectionFormatFilter format,
    CollectionValueFilter value, CollectionCopyFilter copies, CollectionCoverFilter cover, const QString &location,
    const QStringList &tags, const CollectionSearchIndex *searchIndex)
{
    return qsizetype(
        passingPositions(records, search, format, value, copies, cover, location, tags, searchIndex).size());
}

std::vector<qsizetype> sortedOrder(const QList<RecordItem> &records, CollectionSort sort, bool ascending,
    CollectionSortCache *cache, std::vector<QByteArray> *keysOut)
{
    std::vector<QByteArray> made;
    std::vector<const QByteArray *> keys;
    if (cache) {
        // These pointers come from the cache and must remain valid until orderOfKeys returns, so
        // the cache must not be changed in between.
        keys = cache->keys(records, sort, ascending);
    } else {
        // Sized before the pieces run: each writes only its own elements, and the addresses taken
        // below stay valid because the vector no longer grows.
        made.resize(size_t(records.size()));
        inPieces(records.size(), keyPieceSize, [&](qsizetype begin, qsizetype end) {
            // The direction goes into the key bytes, so the sort itself runs ascending either way
            // and ties keep list order in descending sorts too.
            for (qsizetype i = begin; i < end; ++i)
                made[size_t(i)] = RecordSortKey::make(records[i], sort).bytes(ascending);
        });
        for (const QByteArray &key : made)
            keys.push_back(&key);
    }
    // Copied out because `made` ends with this call and cached keys belong to the cache.
    if (keysOut) {
        keysOut->clear();
        keysOut->reserve(keys.size());
        for (const QByteArray *key : keys)
            keysOut->push_back(*key);
    }
    return orderOfKeys(keys);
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
