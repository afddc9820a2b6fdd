/*
 * Works out one change to several copies without touching the library, and returns
 * before-and-after pairs for the caller to store. It first checks the input against the document,
 * then edits working copies, then tests the collection's rule, and builds the pairs last, so a
 * refusal never comes with a partial result. The lists records and working keep the same order and
 * length, so one index means the same copy in both.
 */
#include "core/editing/record_bulk_edit.h"

#include "core/library/library_document.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QHash>
#include <QSet>

namespace sleevebox {

Result<QList<RecordReplacement>, PhoneLibraryError> RecordBulkEdit::replacements(
    const QList<RecordItem> &records, const LibraryDocument &document, Timestamp at) const
{
    const QList<RecordItem> &stored = document.records();
    // Maps each id to its place in the stored list, for the comparison below and for putting
    // edited copies back into the library.
    QHash<QUuid, qsizetype> positions;
    positions.reserve(stored.size());
    for (qsizetype i = 0; i < stored.size(); ++i)
        positions.insert(stored.at(i).id(), i);

    if (records.isEmpty())
        return PhoneLibraryError::staleEdit;
    QSet<QUuid> listed;
    for (const RecordItem &record : records) {
        if (listed.contains(record.id()))
            return PhoneLibraryError::staleEdit;
        listed.insert(record.id());
        const auto position = positions.constFind(record.id());
        if (position == positions.cend() || !(stored.at(*position) == record))
            return PhoneLibraryError::staleEdit;
    }
    if (collection && !document.smartCollections().contains(*collection))
        return PhoneLibraryError::staleEdit;

    // Tags are compared by key, so spellings that share a key are removed together.
    QSet<QString> removalKeys;
    for (const QString &tag : removeTags)
        removalKeys.insert(TagNormalizer::key(tag));
    QStringList adding = addTags;
    if (collection)
        adding.append(collection->query.tags());
    const std::optional<QString> newLocation = location ? std::optional(Text::trimmed(*location)) : std::nullopt;

    QList<RecordItem> working;
    working.reserve(records.size());
    for (const RecordItem &record : records) {
        RecordItem copy = record;
        if (newLocation)
            copy.setLocation(*newLocation);
        if (storage)
            copy.setStorageStatus(*storage);
        QStringList tags;
        for (const QString &tag : record.tags()) {
            if (!removalKeys.contains(TagNormalizer::key(tag)))
                tags.append(tag);
        }
        // Additions come after removals, so a tag named in both lists ends up on the copy.
        tags.append(adding);
        copy.setTags(TagNormalizer::normalized(tags));
        working.append(copy);
    }

    if (collection) {
        // One run of the rule over the whole edited library.
        QList<RecordItem> library = stored;
        // Every id has a position here, because the stale check has already found each record in
        // the stored list.
        for (qsizetype i = 0; i < records.size(); ++i)
            library[positions.value(records.at(i).id())] = working.at(i);
        SmartCollectionQuery query = collection->query;
        // Only the local query is changed; the collection keeps its own copy filter.
        if (query.copies() == CollectionCopyFilter::hideDuplicates)
            query = query.withCopies(CollectionCopyFilter::all);
        QSet<QUuid> matching;
        for (const RecordItem &record : query.matching(library))
            matching.insert(record.id());
        for (const RecordItem &record : working) {
            if (!matching.contains(record.id()))
                return PhoneLibraryError::collectionRules;
        }
    }

    QList<RecordReplacement> result;
    for (qsizetype i = 0; i < records.size(); ++i) {
        RecordItem after = working.at(i);
        // The comparison must come before setUpdatedAt, or the new time alone would make an
        // unchanged copy count as edited. If nothing changed, the result is an empty list, not an
        // error.
        if (after == records.at(i))
            continue;
        after.setUpdatedAt(at);
        result.append({ records.at(i), after });
    }
    return result;
}

} // namespace sleevebox
