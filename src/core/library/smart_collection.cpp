/*
 * Decides whether a copy belongs to a saved rule and which tags would bring it in. The filtering
 * is left to the query; this code chooses which records the query sees. addingTags() relies on
 * includes() by testing a changed copy of the library, so neither method alters the records passed
 * in. It also supplies the starter collections and the stored form.
 */
#include "core/library/smart_collection.h"

#include "core/model/record_item.h"
#include "core/model/text_equality.h"
#include "core/values/tag_normalizer.h"

#include <algorithm>

namespace sleevebox {

bool SmartCollection::includes(const QUuid &recordID, const QList<RecordItem> &records) const
{
    // Whether a copy is one of several can be seen only beside the others, so the whole library is
    // matched before looking for the id.
    if (query.copies() == CollectionCopyFilter::multiple) {
        const QList<RecordItem> members = query.matching(records);
        return std::any_of(
            members.cbegin(), members.cend(), [&](const RecordItem &record) { return record.id() == recordID; });
    }
    for (const RecordItem &record : records) {
        // A list of one record is enough here and spares filtering the library. The copy filter is
        // set to all because a lone record says nothing about other copies.
        if (record.id() == recordID)
            return !query.withCopies(CollectionCopyFilter::all).matching({ record }).isEmpty();
    }
    return false;
}

std::optional<RecordItem> SmartCollection::addingTags(const RecordItem &record, const QList<RecordItem> &records) const
{
    const QStringList ruleTags = TagNormalizer::normalized(query.tags());
    if (ruleTags.isEmpty())
        return std::nullopt;
    qsizetype position = -1;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records[i].id() == record.id()) {
            position = i;
            break;
        }
    }
    if (position < 0)
        return std::nullopt;

    RecordItem tagged = record;
    // The copy's own tags come first, then the rule's, and the joined list is normalized again
    // because the two may overlap.
    tagged.setTags(TagNormalizer::normalized(record.tags() + ruleTags));
    QList<RecordItem> changed = records;
    changed[position] = tagged;
    // Tags may not be enough, since the rule can also ask for a format, cover or location the copy
    // lacks. The test runs on the changed list, so a rule for multiple copies still sees the
    // others. The record passed in replaces the stored one, so edits it carries are tested too.
    if (!includes(record.id(), changed))
        return std::nullopt;
    return tagged;
}

QList<SmartCollection> SmartCollection::starters()
{
    // A fresh id is made on each call, so starters from two calls do not compare equal. Missing
    // Covers has no tags, and addingTags() therefore returns nothing for it.
    const auto starter = [](const QString &name, const QStringList &tags, CollectionCoverFilter cover) {
        return SmartCollection { QUuid::createUuid(), name,
            SmartCollectionQuery(QString(), CollectionFormatFilter::all, CollectionValueFilter::all,
                CollectionCopyFilter::all, cover, QString(), tags, CollectionSort::artist, true) };
    };
    return {
        starter(QStringLiteral("Favorites"), { QStringLiteral("Favorite") }, CollectionCoverFilter::all),
        starter(QStringLiteral("For Sale"), { QStringLiteral("For Sale") }, CollectionCoverFilter::all),
        starter(QStringLiteral("Needs Cleaning"), { QStringLiteral("Needs Cleaning") }, CollectionCoverFilter::all),
        starter(QStringLiteral("Missing Covers"), {}, CollectionCoverFilter::missing),
    };
}

void SmartCollection::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.field("id", id);
    writer.field("name", name);
    writer.field("query", query);
    writer.endObject();
}

SmartCollection SmartCollection::decode(const JsonObjectReader &reader)
{
    SmartCollection collection;
    collection.id = reader.required<QUuid>("id");
    collection.name = reader.required<QString>("name");
    collection.query = reader.required<SmartCollectionQuery>("query");
    return collection;
}

bool operator==(const SmartCollection &a, const SmartCollection &b)
{
    return a.id == b.id && TextEquality::equal(a.name, b.name) && a.query == b.query;
}

} // namespace sleevebox
