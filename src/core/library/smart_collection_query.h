#pragma once

#include "core/query/collection_vocabularies.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sleevebox {

class CollectionSearchIndex;
class RecordItem;

// Everything that decides what a record list shows: search text, the five list
// filters, a location, required tags, the sort and an optional storage scope.
class SmartCollectionQuery {
public:
    // Empty search and location, every filter `all`, no tags, artist ascending, no scope.
    SmartCollectionQuery();
    // Tags are cleaned (TagNormalizer) and sorted by code point after canonical
    // composition; a storage scope of `all` is stored as none.
    SmartCollectionQuery(const QString &search, CollectionFormatFilter format, CollectionValueFilter value,
        CollectionCopyFilter copies, CollectionCoverFilter cover, const QString &location, const QStringList &tags,
        CollectionSort sort, bool ascending, std::optional<CollectionStorageFilter> storage = std::nullopt);

    const QString &search() const { return m_search; }
    CollectionFormatFilter format() const { return m_format; }
    CollectionValueFilter value() const { return m_value; }
    CollectionCopyFilter copies() const { return m_copies; }
    CollectionCoverFilter cover() const { return m_cover; }
    const QString &location() const { return m_location; }
    const QStringList &tags() const { return m_tags; }
    CollectionSort sort() const { return m_sort; }
    bool ascending() const { return m_ascending; }
    // A read value may be `all`, which selects like none.
    std::optional<CollectionStorageFilter> storage() const { return m_storage; }

    // The copies in the storage scope that pass the filters, in input order.
    QList<RecordItem> matching(
        const QList<RecordItem> &records, const CollectionSearchIndex *searchIndex = nullptr) const;
    // matching(), then sorted by the query's sort.
    QList<RecordItem> apply(const QList<RecordItem> &records, const CollectionSearchIndex *searchIndex = nullptr) const;
    // How many copies matching() returns, without building the list.
    qsizetype count(const QList<RecordItem> &records, const CollectionSearchIndex *searchIndex = nullptr) const;

    // The same query with another copies filter (membership tests one copy alone).
    SmartCollectionQuery withCopies(CollectionCopyFilter copies) const;

    // "storage" only when present. Reading takes the values as they stand
    // (tags not cleaned or sorted); every key but "storage" is required.
    void encode(JsonWriter &writer) const;
    static SmartCollectionQuery decode(const JsonObjectReader &reader);

    friend bool operator==(const SmartCollectionQuery &a, const SmartCollectionQuery &b);

private:
    QString m_search;
    CollectionFormatFilter m_format = CollectionFormatFilter::all;
    CollectionValueFilter m_value = CollectionValueFilter::all;
    CollectionCopyFilter m_copies = CollectionCopyFilter::all;
    CollectionCoverFilter m_cover = CollectionCoverFilter::all;
    QString m_location;
    QStringList m_tags;
    CollectionSort m_sort = CollectionSort::artist;
    bool m_ascending = true;
    std::optional<CollectionStorageFilter> m_storage;
};

} // namespace sleevebox
