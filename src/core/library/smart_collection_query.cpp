/*
 * Holds the filters and sort order of a saved rule and runs them over a list of copies. matching()
 * narrows by storage first and passes the rest to CollectionQuery; apply() adds the sorting, and
 * count() takes a shorter path when no storage filter is set. The constructor brings tags and
 * storage into one standard form, so that equal rules compare and encode alike. Decoding sets the
 * fields directly and keeps them as read.
 */
#include "core/library/smart_collection_query.h"

#include "core/model/record_item.h"
#include "core/model/text_equality.h"
#include "core/query/collection_query.h"
#include "core/values/tag_normalizer.h"

#include <algorithm>

namespace sleevebox {

namespace {

// Code point order of the canonically composed texts (QString's own order
// compares UTF-16 code units, which puts U+E000..U+FFFF after surrogate pairs).
QStringList sortedByScalarValues(const QStringList &tags)
{
    struct Keyed {
        // The composed code points serve for comparing alone; the tag itself is returned in its
        // given spelling.
        QList<uint> key;
        QString tag;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(size_t(tags.size()));
    for (const QString &tag : tags)
        keyed.push_back({ tag.normalized(QString::NormalizationForm_C).toUcs4(), tag });
    // Keys compare element by element, and a tag that is the start of another comes first. U+FF21
    // sorts before U+1F3B5 here, whereas UTF-16 order would put the latter first because its
    // surrogate pair starts with 0xD83C. Tags with equal keys keep their given order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed &a, const Keyed &b) { return a.key < b.key; });
    QStringList result;
    for (Keyed &entry : keyed)
        result.append(std::move(entry.tag));
    return result;
}

} // namespace

SmartCollectionQuery::SmartCollectionQuery() = default;

// Tags are normalized and then sorted, so giving Jazz, Blues or Blues, Jazz makes the same query.
// A storage filter of all is stored as no filter, which keeps the optional key out of the encoded
// form.
SmartCollectionQuery::SmartCollectionQuery(const QString &search, CollectionFormatFilter format,
    CollectionValueFilter value, CollectionCopyFilter copies, CollectionCoverFilter cover, const QString &location,
    const QStringList &tags, CollectionSort sort, bool ascending, std::optional<CollectionStorageFilter> storage)
    : m_search(search)
    , m_format(format)
    , m_value(value)
    , m_copies(copies)
    , m_cover(cover)
    , m_location(location)
    , m_tags(sortedByScalarValues(TagNormalizer::normalized(tags)))
    , m_sort(sort)
    , m_ascending(ascending)
    , m_storage(storage == CollectionStorageFilter::all ? std::nullopt : storage)
{ }

QList<RecordItem> SmartCollectionQuery::matching(
    const QList<RecordItem> &records, const CollectionSearchIndex *searchIndex) const
{
    QList<RecordItem> scoped;
    // The value all is tested as well as absence, because decode() assigns the filter as read,
    // without the constructor's conversion.
    if (m_storage && *m_storage != CollectionStorageFilter::all) {
        for (const RecordItem &record : records) {
            // Storage is applied before the other filters, so a filter for multiple copies sees
            // just the copies that passed it, not the whole library.
            if (includes(*m_storage, record))
                scoped.append(record);
        }
    } else {
        scoped = records;
    }
    return CollectionQuery::matching(
        scoped, m_search, m_format, m_value, m_copies, m_cover, m_location, m_tags, searchIndex);
}

QList<RecordItem> SmartCollectionQuery::apply(
    const QList<RecordItem> &records, const CollectionSearchIndex *searchIndex) const
{
    // Sorting comes last, so just the matching copies are sorted. Callers who need membership
    // alone can use matching() and skip this cost.
    return CollectionQuery::sorted(matching(records, searchIndex), m_sort, m_ascending);
}

qsizetype SmartCollectionQuery::count(const QList<RecordItem> &records, const CollectionSearchIndex *searchIndex) const
{
    // CollectionQuery::count() takes no storage filter, so with one set the matches have to be
    // built and their number taken. Both paths must use the same filters, or the count would
    // differ from the list shown.
    if (m_storage && *m_storage != CollectionStorageFilter::all)
        return matching(records, searchIndex).size();
    return CollectionQuery::count(
        records, m_search, m_format, m_value, m_copies, m_cover, m_location, m_tags, searchIndex);
}

SmartCollectionQuery SmartCollectionQuery::withCopies(CollectionCopyFilter copies) const
{
    // Changes a copy and leaves this query as it was; SmartCollection::includes() relies on that
    // to test one record without touching the saved rule.
    SmartCollectionQuery changed = *this;
    changed.m_copies = copies;
    return changed;
}

void SmartCollectionQuery::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("search", m_search);
    writer.field("format", toString(m_format));
    writer.field("value", toString(m_value));
    writer.field("copies", toString(m_copies));
    writer.field("cover", toString(m_cover));
    writer.field("location", m_location);
    writer.field("tags", m_tags);
    writer.field("sort", toString(m_sort));
    writer.field("ascending", m_ascending);
    // The key is left out when no filter is set, and decode() reads it as optional to match. The
    // other nine keys are required, so dropping one here would make the output unreadable to
    // decode().
    if (m_storage)
        writer.field("storage", toString(*m_storage));
    writer.endObject();
}

SmartCollectionQuery SmartCollectionQuery::decode(const JsonObjectReader &reader)
{
    SmartCollectionQuery query;
    query.m_search = reader.required<QString>("search");
    query.m_format = reader.requiredEnum("format", collectionFormatFilterFromString);
    query.m_value = reader.requiredEnum("value", collectionValueFilterFromString);
    query.m_copies = reader.requiredEnum("copies", collectionCopyFilterFromString);
    query.m_cover = reader.requiredEnum("cover", collectionCoverFilterFromString);
    query.m_location = reader.required<QString>("location");
    // The tags are taken in their stored order, without normalizing or sorting them again.
    query.m_tags = reader.required<QList<QString>>("tags");
    query.m_sort = reader.requiredEnum("sort", collectionSortFromString);
    query.m_ascending = reader.required<bool>("ascending");
    query.m_storage = reader.optionalEnum("storage", collectionStorageFilterFromString);
    return query;
}

bool operator==(const SmartCollectionQuery &a, const SmartCollectionQuery &b)
{
    // Sort and direction count too, so two queries that select the same copies but show them in
    // another order are different.
    return TextEquality::equal(a.m_search, b.m_search) && a.m_format == b.m_format && a.m_value == b.m_value
        && a.m_copies == b.m_copies && a.m_cover == b.m_cover && TextEquality::equal(a.m_location, b.m_location)
        && TextEquality::equal(a.m_tags, b.m_tags) && a.m_sort == b.m_sort && a.m_ascending == b.m_ascending
        && a.m_storage == b.m_storage;
}

} // namespace sleevebox
