/*
 * Sorts each entry of an import into one outcome by comparing the library before and after it. The
 * constructor first builds lookups from identity to record for both states, then finds an entry's
 * record in the later state and traces it back to the earlier one. Quality counts come from the
 * later record, lookup counts from the failures and checked releases. encode and decode carry the
 * finished numbers to and from JSON without counting again.
 */
#include "core/imports/discogs_import_receipt.h"

namespace sleevebox {

namespace {

// The first record under each key wins.
void addFirst(QHash<QUuid, const RecordItem *> &lookup, const QUuid &key, const RecordItem &record)
{
    // Stores an address, not a copy, so the record must stay alive and in place while the lookup
    // is used.
    if (!lookup.contains(key))
        lookup.insert(key, &record);
}

} // namespace

DiscogsImportReceipt::DiscogsImportReceipt(const QList<DiscogsImportEntry> &entries, const QSet<QUuid> &selected,
    const LibraryDocument &before, const LibraryDocument &after, const QHash<qint64, QString> &failures,
    const QSet<qint64> &checked, Timestamp at)
    : savedAt(at)
{
    QHash<QUuid, const RecordItem *> beforeCopies;
    QHash<QUuid, const RecordItem *> beforeWanted;
    QHash<QUuid, const RecordItem *> afterCopies;
    QHash<QUuid, const RecordItem *> afterWanted;
    for (const RecordItem &record : before.records())
        addFirst(beforeCopies, record.id(), record);
    for (const WantedRelease &wanted : before.wantlist())
        addFirst(beforeWanted, wanted.id, wanted.release);
    // Keyed by import identity because a linked copy keeps its own id. If entry E was linked to
    // copy C, E finds C here, and C's id then finds its earlier state.
    for (const RecordItem &record : after.records())
        addFirst(afterCopies, record.discogsImportIdentity().value_or(record.id()), record);
    for (const WantedRelease &wanted : after.wantlist())
        addFirst(afterWanted, wanted.id, wanted.release);

    for (const DiscogsImportEntry &entry : entries) {
        if (!selected.contains(entry.id())) {
            ++skipped;
            continue;
        }
        const bool collection = entry.kind == DiscogsImportKind::collection;
        const RecordItem *found = (collection ? afterCopies : afterWanted).value(entry.id());
        if (!found) {
            ++skipped;
            continue;
        }
        const RecordItem &record = *found;
        const RecordItem *earlier = (collection ? beforeCopies : beforeWanted).value(record.id());
        // The order matters: a changed identity counts as linked even if the link also filled a
        // country or barcode. Only a record with the same identity is compared as a whole.
        if (!earlier)
            ++added;
        else if (earlier->discogsImportIdentity() != record.discogsImportIdentity())
            ++linked;
        else if (*earlier == record)
            ++skipped;
        else
            ++updated;
        // Also counted for records that were skipped as unchanged, but not for entries that left
        // the loop earlier.
        if (record.barcodeOriginal().isEmpty() && record.barcodeNormalized().isEmpty())
            ++missingBarcodes;
        if (!record.hasCoverArtURL() && !record.customCoverData())
            ++missingCoverLinks;
    }
    // Covers all failures passed in, whether or not their entries were selected.
    failedLookups = failures.size();
    QSet<qint64> unchecked;
    for (const DiscogsImportEntry &entry : entries) {
        const auto release = entry.record.discogsReleaseID();
        // Counts distinct releases over all entries. With releases 5, 5, 7 and 9, where 7 was
        // checked and 9 failed, the result is 1.
        if (release && !checked.contains(*release) && !failures.contains(*release))
            unchecked.insert(*release);
    }
    uncheckedLookups = unchecked.size();
}

void DiscogsImportReceipt::encode(JsonWriter &writer) const
{
    writer.beginObject();
    writer.key("savedAt");
    writer.writeTimestamp(savedAt);
    writer.field("added", added);
    writer.field("linked", linked);
    writer.field("updated", updated);
    writer.field("skipped", skipped);
    writer.field("failedLookups", failedLookups);
    writer.field("uncheckedLookups", uncheckedLookups);
    writer.field("missingBarcodes", missingBarcodes);
    writer.field("missingCoverLinks", missingCoverLinks);
    writer.endObject();
}

DiscogsImportReceipt DiscogsImportReceipt::decode(const JsonObjectReader &reader)
{
    // Asks for the same nine keys that encode writes; a field added to one side needs its
    // counterpart on the other to survive saving and loading.
    DiscogsImportReceipt receipt(reader.required<Timestamp>("savedAt"));
    receipt.added = reader.required<qint64>("added");
    receipt.linked = reader.required<qint64>("linked");
    receipt.updated = reader.required<qint64>("updated");
    receipt.skipped = reader.required<qint64>("skipped");
    receipt.failedLookups = reader.required<qint64>("failedLookups");
    receipt.uncheckedLookups = reader.required<qint64>("uncheckedLookups");
    receipt.missingBarcodes = reader.required<qint64>("missingBarcodes");
    receipt.missingCoverLinks = reader.required<qint64>("missingCoverLinks");
    return receipt;
}

} // namespace sleevebox
