#pragma once

#include "core/model/record_item.h"
#include "core/query/collection_vocabularies.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace sleevebox {

class CollectionSearchIndex;
class CollectionSortCache;

// Turns a list of copies into the list a view shows: filters, then a stable
// sort. Pure functions of their arguments (and the current locale for folding
// and collation); safe on any thread.
namespace CollectionQuery {

// The copies that pass every filter, in input order. Blank search and location
// texts, and blank tags, filter nothing. With `multiple`, duplicates are counted
// over the whole input before the other filters; with `hideDuplicates`, one copy
// per release group is kept among the copies that passed the other filters.
// The search text of a copy comes from `searchIndex` when one is given, is not
// empty and holds the copy's id; otherwise from its searchableText.
QList<RecordItem> matching(const QList<RecordItem> &records, const QString &search, CollectionFormatFilter format,
    CollectionValueFilter value, CollectionCopyFilter copies, CollectionCoverFilter cover, const QString &location,
    const QStringList &tags, const CollectionSearchIndex *searchIndex = nullptr);

// How many copies matching() returns, without building the list.
qsizetype count(const QList<RecordItem> &records, const QString &search, CollectionFormatFilter format,
    CollectionValueFilter value, CollectionCopyFilter copies, CollectionCoverFilter cover, const QString &location,
    const QStringList &tags, const CollectionSearchIndex *searchIndex = nullptr);

// The same copies in the order of `sort` (see RecordSortComparator; the artist
// sort uses the artist alphabet). Stable. A cache, when given, keeps the sort
// keys for the next call. Copies with one id must not repeat in the list when a
// cache is given (the library's ids are unique).
QList<RecordItem> sorted(
    const QList<RecordItem> &records, CollectionSort sort, bool ascending, CollectionSortCache *cache = nullptr);

// The positions of `records` in the order sorted() puts them: ascending sort
// keys (see RecordSortKey), ties in list order. `keys`, when given, receives
// each copy's key bytes in list order.
std::vector<qsizetype> sortedOrder(const QList<RecordItem> &records, CollectionSort sort, bool ascending,
    CollectionSortCache *cache = nullptr, std::vector<QByteArray> *keys = nullptr);

// matching(), then sorted().
QList<RecordItem> apply(const QList<RecordItem> &records, const QString &search, CollectionFormatFilter format,
    CollectionValueFilter value, CollectionCopyFilter copies, CollectionCoverFilter cover, const QString &location,
    const QStringList &tags, CollectionSort sort, bool ascending, const CollectionSearchIndex *searchIndex = nullptr,
    CollectionSortCache *sortCache = nullptr);

// The texts that identify the release of a copy: "discogs:<id>",
// "musicbrainz:<id trimmed, lower-cased>" and "barcode:<code>" for each lookup
// variant of its barcode.
QSet<QString> releaseKeys(const RecordItem &record);
// Each text of releaseKeys() in turn, once, without building the set (for
// passes over a whole library).
void forEachReleaseKey(const RecordItem &record, const std::function<void(const QString &)> &visit);
// The same keys as their parts, without the prefixes: the Discogs id, the
// MusicBrainz id trimmed and lower-cased, each barcode variant. Two copies
// share a key exactly when they share a part of the same kind.
void forEachReleaseKeyPart(const RecordItem &record, const std::function<void(qint64)> &discogs,
    const std::function<void(const QString &)> &musicBrainz, const std::function<void(const QString &)> &barcode);

// Custom cover data of at least one byte, or else a cover link.
bool hasCover(const RecordItem &record);

} // namespace CollectionQuery

} // namespace sleevebox
