// The copies a backup holds, and taking single copies back from it.
#include "core/backup/collection_backup.h"

#include "core/library/sold_record.h"
#include "core/library/wanted_release.h"

namespace sleevebox {

// Owned copies come first, then wantlist releases, then the records of sales; loan entries add
// nothing.
QList<RecordItem> CollectionBackup::allRecords() const
{
    QList<RecordItem> records = m_document.records();
    records.reserve(records.size() + m_document.wantlist().size() + m_document.sales().size());
    for (const WantedRelease &wanted : m_document.wantlist())
        records.append(wanted.release);
    for (const SoldRecord &sale : m_document.sales())
        records.append(sale.record);
    return records;
}

// Counts records, not distinct addresses: two records sharing one uncached cover URL add 2.
qsizetype CollectionBackup::unavailableCoverCount() const
{
    qsizetype count = 0;
    for (const RecordItem &record : allRecords()) {
        if (record.customCoverData())
            continue;
        // Cached covers are looked up by the fully encoded URL text, so the set's entries must use
        // that form. A record without a URL is not counted.
        if (const std::optional<QUrl> url = record.coverArtURL();
            url && !m_cachedCovers.contains(url->toString(QUrl::FullyEncoded)))
            ++count;
    }
    return count;
}

// All or nothing: `into` is left unchanged, and the result is a copy of it with every requested
// record added.
Result<LibraryDocument, CollectionBackupFailure> CollectionBackup::restoringCopies(
    const QSet<QUuid> &ids, const LibraryDocument &into) const
{
    if (auto invalid = validate())
        return *invalid;
    QList<RecordItem> picked;
    for (const RecordItem &record : m_document.records()) {
        if (ids.contains(record.id()))
            picked.append(record);
    }
    QSet<QUuid> present;
    for (const RecordItem &record : into.records())
        present.insert(record.id());
    // Sales in the target block a restore too, not just its owned copies.
    for (const SoldRecord &sale : into.sales())
        present.insert(sale.id());
    const bool anyPresent = std::any_of(ids.begin(), ids.end(), [&](const QUuid &id) { return present.contains(id); });
    // Only owned records are picked, so an id known solely from the wantlist or sales leaves the
    // pick short: three ids with two found gives 2 < 3 and a stale edit.
    if (ids.isEmpty() || picked.size() < ids.size() || anyPresent)
        return PhoneLibraryError::staleEdit;
    LibraryDocument restored = into;
    // Restored copies go last, in the backup's order, as the id set has none.
    restored.setRecords(into.records() + picked);
    return restored;
}

} // namespace sleevebox
