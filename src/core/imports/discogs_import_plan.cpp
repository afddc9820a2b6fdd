/*
 * Merges downloaded entries into a copy of a library document, matching them by identity rather
 * than by title or artist. The set from knownIdentities decides the path of each selected entry:
 * an unknown one is added, a known one may only fill gaps in the copy it belongs to. linking runs
 * ahead of that merge: it stamps entry ids onto owned copies, takes those entries out of the
 * selection and hands the changed document to applying. Both return a new document, so a refusal
 * leaves the caller's one as it was.
 */
#include "core/imports/discogs_import_plan.h"

#include "core/base/clock.h"
#include "core/values/text.h"

namespace sleevebox {

const QString DiscogsImportPlan::linkRefusal = QStringLiteral(
    "A selected copy cannot be linked. Refresh the preview and choose one unlinked copy per Discogs item.");

namespace {

void addRecordIdentities(QSet<QUuid> &known, const RecordItem &record)
{
    known.insert(record.id());
    if (record.discogsImportIdentity())
        known.insert(*record.discogsImportIdentity());
}

} // namespace

QSet<QUuid> DiscogsImportPlan::knownIdentities(const LibraryDocument &document)
{
    QSet<QUuid> known;
    // Room for one id per copy plus one per wanted release; import identities can push the set
    // past this, which only costs a rehash.
    known.reserve(document.records().size() + 2 * document.wantlist().size() + document.sales().size());
    for (const RecordItem &record : document.records())
        addRecordIdentities(known, record);
    for (const WantedRelease &wanted : document.wantlist()) {
        addRecordIdentities(known, wanted.release);
        known.insert(wanted.id);
    }
    for (const SoldRecord &sold : document.sales())
        addRecordIdentities(known, sold.record);
    return known;
}

bool DiscogsImportPlan::alreadyImported(const DiscogsImportEntry &entry, const LibraryDocument &document)
{
    // Builds the whole set for a single lookup; to test many entries, call knownIdentities once
    // and reuse the set.
    return knownIdentities(document).contains(entry.id());
}

// Compares release ids, not identities, and ignores sold copies, so a match here is independent of
// alreadyImported.
bool DiscogsImportPlan::possibleMatch(const DiscogsImportEntry &entry, const LibraryDocument &document)
{
    const auto release = entry.record.discogsReleaseID();
    if (entry.kind == DiscogsImportKind::collection) {
        for (const RecordItem &record : document.records()) {
            if (record.discogsReleaseID() == release)
                return true;
        }
        return false;
    }
    for (const WantedRelease &wanted : document.wantlist()) {
        if (wanted.release.discogsReleaseID() == release)
            return true;
    }
    return false;
}

void DiscogsImportPlan::fillMissingIdentifiers(const RecordItem &source, RecordItem &target)
{
    if (Text::trimmed(target.country()).isEmpty())
        target.setCountry(source.country());
    // The two barcode fields move as a pair: if the target has either one, both stay, so values
    // from two sources are never mixed.
    if (target.barcodeOriginal().isEmpty() && target.barcodeNormalized().isEmpty()) {
        target.setBarcodeOriginal(source.barcodeOriginal());
        target.setBarcodeNormalized(source.barcodeNormalized());
    }
}

LibraryDocument DiscogsImportPlan::applying(const QList<DiscogsImportEntry> &entries, const QSet<QUuid> &selected,
    const LibraryDocument &document, const Clock &clock)
{
    QList<RecordItem> records = document.records();
    QList<WantedRelease> wantlist = document.wantlist();
    QSet<QUuid> known = knownIdentities(document);
    QSet<qint64> wantedReleases;
    for (const WantedRelease &wanted : wantlist) {
        if (const auto release = wanted.release.discogsReleaseID())
            wantedReleases.insert(*release);
    }
    // Where each identity sits in `records`, so a known entry finds its copy
    // without a walk through the whole library.
    QHash<QUuid, qsizetype> recordAt;
    recordAt.reserve(records.size());
    // Walks backwards because insert replaces an existing key: an identity found at 5 and at 2
    // ends up mapped to 2, the first copy in order.
    for (qsizetype i = records.size() - 1; i >= 0; --i) {
        recordAt.insert(records[i].id(), i);
        if (records[i].discogsImportIdentity())
            recordAt.insert(*records[i].discogsImportIdentity(), i);
    }
    auto firstRecord = [&](const QUuid &identity) -> qsizetype {
        // The first copy in order carrying the identity as id or import identity.
        const auto found = recordAt.constFind(identity);
        return found == recordAt.cend() ? -1 : *found;
    };

    for (const DiscogsImportEntry &entry : entries) {
        const QUuid &id = entry.id();
        if (!selected.contains(id))
            continue;
        if (!known.contains(id)) {
            // Marked at once, so a second entry with the same id in this run counts as known and
            // adds nothing.
            known.insert(id);
            if (entry.kind == DiscogsImportKind::collection) {
                RecordItem copy = entry.record;
                copy.setDiscogsImportIdentity(id);
                // Keep the earlier index of an id that is already mapped.
                if (!recordAt.contains(id))
                    recordAt.insert(id, records.size());
                // The index stored above was the size before this append: with 3 records, the new
                // copy lands at 3.
                records.append(copy);
            } else if (const auto release = entry.record.discogsReleaseID();
                       release && !wantedReleases.contains(*release)) {
                // Keeps a later entry of the same release from being added twice. A wantlist entry
                // with no release id, or one already wanted, is passed over.
                wantedReleases.insert(*release);
                WantedRelease wanted;
                wanted.id = id;
                wanted.release = entry.record;
                wanted.currency = QStringLiteral("EUR");
                wanted.notes = entry.record.notes();
                wanted.createdAt = entry.record.createdAt();
                wantlist.append(wanted);
            }
            continue;
        }
        // Owned copies are tried first whatever the entry's kind. The identity of a sold copy is
        // known too, but matches neither list, so such an entry changes nothing.
        if (const qsizetype at = firstRecord(id); at >= 0) {
            // The fill edits in place, so the earlier state is kept for comparison: importing the
            // same data again must not move the update date.
            const RecordItem before = records[at];
            fillMissingIdentifiers(entry.record, records[at]);
            if (records[at] != before)
                records[at].setUpdatedAt(Timestamp::now(clock));
            continue;
        }
        for (WantedRelease &wanted : wantlist) {
            // A release without an import identity compares unequal to any id, so it can match
            // only through wanted.id. No update date is set on this path.
            if (wanted.id == id || wanted.release.discogsImportIdentity() == id) {
                fillMissingIdentifiers(entry.record, wanted.release);
                break;
            }
        }
    }
    LibraryDocument result = document;
    result.setRecords(records);
    result.setWantlist(wantlist);
    return result;
}

// Works on a local list of records, so a refusal at the third link also drops the first two. Links
// of entries that are not selected are ignored.
Result<LibraryDocument, RemoteServiceError> DiscogsImportPlan::linking(const QList<DiscogsImportEntry> &entries,
    const QSet<QUuid> &selected, const QHash<QUuid, QUuid> &links, const LibraryDocument &document,
    const Clock &clock)
{
    const RemoteServiceError refusal = RemoteServiceError::invalidResponse(QStringLiteral("Discogs"), linkRefusal);
    const QSet<QUuid> known = knownIdentities(document);
    QList<RecordItem> records = document.records();
    QSet<QUuid> entryIDs;
    for (const DiscogsImportEntry &entry : entries)
        entryIDs.insert(entry.id());
    QSet<QUuid> usedCopies;

    for (const DiscogsImportEntry &entry : entries) {
        if (!selected.contains(entry.id()))
            continue;
        const auto link = links.constFind(entry.id());
        if (link == links.cend())
            continue;
        const QUuid &copyID = *link;
        // One copy takes one entry: if two selected entries both point to the same copy, the
        // second refuses the call.
        if (known.contains(entry.id()) || entry.kind != DiscogsImportKind::collection || usedCopies.contains(copyID))
            return refusal;
        usedCopies.insert(copyID);
        qsizetype at = -1;
        for (qsizetype i = 0; i < records.size(); ++i) {
            if (records[i].id() == copyID) {
                at = i;
                break;
            }
        }
        if (at < 0)
            return refusal;
        RecordItem &copy = records[at];
        const auto entryRelease = entry.record.discogsReleaseID();
        // The copy must be free of an import identity and must not itself carry the id of a listed
        // entry. Both release ids must be present, unlike in possibleMatch: 12 with 12 links,
        // while 12 with none, or none with none, is refused.
        if (copy.discogsImportIdentity() || entryIDs.contains(copyID) || !entryRelease || !copy.discogsReleaseID()
            || *entryRelease != *copy.discogsReleaseID())
            return refusal;
        copy.setDiscogsImportIdentity(entry.id());
        fillMissingIdentifiers(entry.record, copy);
        // Dated without a comparison, since the new identity has changed the copy even if no field
        // was filled.
        copy.setUpdatedAt(Timestamp::now(clock));
    }

    QSet<QUuid> remaining = selected;
    // Linked entries are finished, so they leave the selection before the general merge.
    for (auto it = links.cbegin(); it != links.cend(); ++it)
        remaining.remove(it.key());
    LibraryDocument linked = document;
    linked.setRecords(records);
    return applying(entries, remaining, linked, clock);
}

} // namespace sleevebox
