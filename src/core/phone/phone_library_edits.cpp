/*
 * Changes copies, listening logs, the play queue, smart collections and the wantlist of the phone
 * library. The operations need a loaded document and edit a working copy of it, which reaches the
 * store only through committed(). Callers pass the state they last saw, and a mismatch with the
 * stored state is answered with staleEdit instead of overwriting a newer edit. A request that is
 * already fulfilled may be answered with a plain snapshot and no commit. enqueueListening() and
 * addToCollection() work out the new value and leave the saving to setListeningQueue() and
 * saveRecord().
 */
#include "core/library/mobile_mutation.h"
#include "core/phone/phone_library_store.h"
#include "core/values/currency_codes.h"
#include "core/values/tag_normalizer.h"
#include "core/values/text.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace sleevebox {

namespace {

// Measured with Text::characterCount(), not QString::size().
constexpr qsizetype maximumListeningNotes = 2000;

// Returns an index rather than an iterator, so it stays usable on a copy of the list. It is -1
// when no copy has the id, and callers must test for that before indexing.
qsizetype indexOfCopy(const QList<RecordItem> &records, const QUuid &id)
{
    const auto found
        = std::find_if(records.begin(), records.end(), [&id](const RecordItem &record) { return record.id() == id; });
    return found == records.end() ? -1 : qsizetype(found - records.begin());
}

bool validListeningNotes(const ListeningEntry &entry)
{
    return Text::characterCount(entry.notes) <= maximumListeningNotes;
}

// Turns the exception of ListeningEntry::validate() into a value, since the operations here report
// failures through their result. No value means that the entry is valid.
std::optional<PhoneLibraryFailure> validatedEntry(const ListeningEntry &entry)
{
    try {
        ListeningEntry::validate({ entry });
    } catch (const CodingError &error) {
        return PhoneLibraryFailure(error);
    }
    return std::nullopt;
}

// The ids in play order, for comparing with the queue a caller last saw.
QList<QUuid> queueIDs(const QList<RecordItem> &records)
{
    QList<QUuid> ids;
    for (const RecordItem &record : ListeningCollection::queue(records))
        ids.append(record.id());
    return ids;
}

// A smart collection with its name trimmed and its tags normalised.
SmartCollection normalizedCollection(const SmartCollection &collection)
{
    SmartCollection result = collection;
    const SmartCollectionQuery &q = collection.query;
    result.name = Text::trimmed(collection.name);
    // The query is rebuilt from all its parts to change the tags alone. A part added to
    // SmartCollectionQuery must be passed on here too, or saving a collection would lose it.
    result.query = SmartCollectionQuery(q.search(), q.format(), q.value(), q.copies(), q.cover(), q.location(),
        TagNormalizer::normalized(q.tags()), q.sort(), q.ascending(), q.storage());
    return result;
}

} // namespace

PhoneLibraryResult PhoneLibraryStore::saveRecord(const RecordItem &record, const std::optional<RecordItem> &replacing)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    if (Text::isBlank(record.artist()) || Text::isBlank(record.title()))
        return PhoneLibraryError::invalidRecord;
    // Price and currency are checked only when they change. A copy stored with a currency that is
    // not common can thus still have its title edited, as long as both price fields stay as they
    // were.
    const bool samePrice = replacing && record.purchasePrice() == replacing->purchasePrice()
        && record.purchaseCurrency() == replacing->purchaseCurrency();
    if (!samePrice) {
        const auto &price = record.purchasePrice();
        const auto &currency = record.purchaseCurrency();
        // Price and currency are each optional and checked apart; a price without a currency
        // passes.
        if ((price && (price->isNaN() || *price < Decimal())) || (currency && !CurrencyCodes::isCommon(*currency)))
            return PhoneLibraryError::invalidPrice;
    }
    LibraryDocument document = *m_document;
    QList<RecordItem> records = document.records();
    const qsizetype index = indexOfCopy(records, record.id());
    if (index >= 0) {
        // Covers two cases: adding a copy whose id is taken, and saving over a copy that has
        // changed since it was read.
        if (!replacing || !(records[index] == *replacing))
            return PhoneLibraryError::staleEdit;
        records[index] = record;
        document.setRecords(records);
    } else {
        // The caller edited a copy that has since gone; appending it would bring a deleted copy
        // back.
        if (replacing)
            return PhoneLibraryError::staleEdit;
        records.append(record);
        document.setRecords(records);
        // Only a new copy gets here. `document` already holds it, and a failure drops the working
        // copy before anything is committed.
        if (auto error = attachScanBatch(record, document))
            return *error;
    }
    return committed(document);
}

PhoneLibraryResult PhoneLibraryStore::logListening(const QUuid &recordID, const ListeningEntry &entry)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    QList<RecordItem> records = m_document->records();
    const qsizetype index = indexOfCopy(records, recordID);
    if (index < 0)
        return PhoneLibraryError::staleEdit;
    if (!validListeningNotes(entry))
        return PhoneLibraryError::invalidRecord;
    if (auto error = validatedEntry(entry))
        return *error;
    RecordItem &copy = records[index];
    QList<ListeningEntry> log = copy.listeningLog();
    // Entries are looked up by id first, then compared in full, to tell a repeated request from a
    // conflicting one.
    const auto same = std::find_if(log.begin(), log.end(), [&](const ListeningEntry &e) { return e.id == entry.id; });
    if (same != log.end()) {
        if (*same == entry)
            return snapshot();
        return PhoneLibraryError::staleEdit;
    }
    log.append(entry);
    copy.setListeningLog(log);
    // Logging a listening takes the copy out of the play queue in the same commit.
    copy.setPlayNextOrder(std::nullopt);
    copy.setUpdatedAt(now());
    LibraryDocument document = *m_document;
    document.setRecords(records);
    return committed(document);
}

PhoneLibraryResult PhoneLibraryStore::editListening(
    const QUuid &recordID, const ListeningEntry &original, const std::optional<ListeningEntry> &replacement)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    QList<RecordItem> records = m_document->records();
    const qsizetype index = indexOfCopy(records, recordID);
    if (index < 0)
        return PhoneLibraryError::staleEdit;
    RecordItem &copy = records[index];
    QList<ListeningEntry> log = copy.listeningLog();
    // Matched by the whole entry, so one that was edited meanwhile is not found even though its id
    // is still there.
    const qsizetype position = log.indexOf(original);
    if (position < 0)
        return PhoneLibraryError::staleEdit;
    if (!replacement) {
        log.removeAt(position);
    } else {
        // A new id would turn the edit into a removal plus an addition, which this operation does
        // not allow.
        if (replacement->id != original.id || !validListeningNotes(*replacement))
            return PhoneLibraryError::invalidRecord;
        if (auto error = validatedEntry(*replacement))
            return *error;
        // Written at the old position, so the order of the log does not change.
        log[position] = *replacement;
    }
    copy.setListeningLog(log);
    copy.setUpdatedAt(now());
    LibraryDocument document = *m_document;
    document.setRecords(records);
    return committed(document);
}

PhoneLibraryResult PhoneLibraryStore::setListeningQueue(const QList<QUuid> &ids, const QList<QUuid> &replacing)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    QList<RecordItem> records = m_document->records();
    // The order counts too: a queue of [A, B] does not match a `replacing` of [B, A].
    if (queueIDs(records) != replacing)
        return PhoneLibraryError::staleEdit;
    const QSet<QUuid> unique(ids.begin(), ids.end());
    // A repeated id shrinks the set: [A, B, A] has three ids but two unique ones. It would ask for
    // two places for one copy.
    if (unique.size() != ids.size())
        return PhoneLibraryError::staleEdit;
    QSet<QUuid> active;
    for (const RecordItem &record : records) {
        if (record.storageStatus() == RecordStorageStatus::active)
            active.insert(record.id());
    }
    // A subset test: it fails if an id is unknown or belongs to a copy that is not active.
    if (!active.contains(unique))
        return PhoneLibraryError::staleEdit;
    // Read once, so the copies changed together carry the same time.
    const Timestamp at = now();
    for (RecordItem &record : records) {
        if (record.storageStatus() != RecordStorageStatus::active)
            continue;
        const qsizetype position = ids.indexOf(record.id());
        // The place in `ids` is the stored order, counted from 0. For [B, A], B gets 0, A gets 1
        // and the other active copies get none.
        const std::optional<qint64> order = position < 0 ? std::nullopt : std::optional<qint64>(position);
        // Copies whose place stays the same keep their update time, so they do not look edited.
        if (record.playNextOrder() != order) {
            record.setPlayNextOrder(order);
            record.setUpdatedAt(at);
        }
    }
    LibraryDocument document = *m_document;
    document.setRecords(records);
    return committed(document);
}

PhoneLibraryResult PhoneLibraryStore::enqueueListening(const QUuid &recordID)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    const QList<RecordItem> &records = m_document->records();
    const qsizetype index = indexOfCopy(records, recordID);
    if (index < 0 || records[index].storageStatus() != RecordStorageStatus::active)
        return PhoneLibraryError::staleEdit;
    const QList<QUuid> current = queueIDs(records);
    // Queueing twice is no error and does not move the copy to the end.
    if (current.contains(recordID))
        return snapshot();
    // `current` was just read from the same document, so it meets the check for a stale queue. A
    // queue of [A, B] plus C is saved as [A, B, C].
    return setListeningQueue(current + QList<QUuid> { recordID }, current);
}

PhoneLibraryResult PhoneLibraryStore::saveCollection(
    const SmartCollection &collection, const std::optional<SmartCollection> &replacing)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    // Normalised before the checks, so a name of blanks counts as empty and the length is that of
    // the stored name.
    const SmartCollection normalized = normalizedCollection(collection);
    if (normalized.name.isEmpty() || Text::characterCount(normalized.name) > SmartCollection::maximumNameLength)
        return PhoneLibraryError::invalidCollectionName;
    QList<SmartCollection> collections = m_document->smartCollections();
    const QString key = TagNormalizer::key(normalized.name);
    // The collection's own id is left out, so it can be renamed to a spelling with the same key.
    if (std::any_of(collections.begin(), collections.end(), [&](const SmartCollection &stored) {
            return stored.id != normalized.id && TagNormalizer::key(stored.name) == key;
        }))
        return PhoneLibraryError::invalidCollectionName;
    if (!replacing) {
        if (std::any_of(collections.begin(), collections.end(),
                [&](const SmartCollection &stored) { return stored.id == normalized.id; }))
            return PhoneLibraryError::staleEdit;
        collections.append(normalized);
    } else {
        const qsizetype position = collections.indexOf(*replacing);
        // The id must stay the same, and the stored collection must still equal `replacing` in
        // full.
        if (replacing->id != normalized.id || position < 0)
            return PhoneLibraryError::staleEdit;
        // Replaced in place, so the collection keeps its position in the list.
        collections[position] = normalized;
    }
    LibraryDocument document = *m_document;
    document.setSmartCollections(collections);
    return committed(document);
}

PhoneLibraryResult PhoneLibraryStore::deleteCollection(const SmartCollection &collection)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    QList<SmartCollection> collections = m_document->smartCollections();
    // The full comparison guards against deleting a collection that was edited since; after it,
    // removal by id is enough.
    if (!collections.contains(collection))
        return PhoneLibraryError::staleEdit;
    collections.removeIf([&](const SmartCollection &stored) { return stored.id == collection.id; });
    LibraryDocument document = *m_document;
    document.setSmartCollections(collections);
    return committed(document);
}

PhoneLibraryResult PhoneLibraryStore::replaceRecords(
    const QList<RecordReplacement> &replacements, const std::optional<SmartCollection> &collection)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    if (collection && !m_document->smartCollections().contains(*collection))
        return PhoneLibraryError::staleEdit;
    QSet<QUuid> ids;
    // Ids are gathered in a set to find duplicates: two replacements for one copy would otherwise
    // overwrite each other.
    for (const RecordReplacement &replacement : replacements)
        ids.insert(replacement.before.id());
    if (ids.size() != replacements.size())
        return PhoneLibraryError::staleEdit;
    // Comes after the collection check, so an outdated collection is reported even when there is
    // nothing to replace.
    if (replacements.isEmpty())
        return snapshot();
    QList<RecordItem> records = m_document->records();
    QList<qsizetype> positions;
    for (const RecordReplacement &replacement : replacements) {
        const qsizetype index = indexOfCopy(records, replacement.before.id());
        // Each replacement must keep its id and start from the stored state. One mismatch refuses
        // the whole group.
        if (replacement.after.id() != replacement.before.id() || index < 0 || !(records[index] == replacement.before))
            return PhoneLibraryError::staleEdit;
        positions.append(index);
    }
    // The positions are still right here, because replacing elements neither moves nor removes
    // others.
    for (qsizetype i = 0; i < replacements.size(); ++i)
        records[positions[i]] = replacements[i].after;
    if (collection) {
        // With duplicates hidden, a copy that meets the rules could be missing from the matches
        // just because another copy stands for it. The check therefore runs with all copies shown.
        const SmartCollectionQuery query = collection->query.copies() == CollectionCopyFilter::hideDuplicates
            ? collection->query.withCopies(CollectionCopyFilter::all)
            : collection->query;
        QSet<QUuid> matched;
        // Matched against the list after the replacements, because the new state of the copies is
        // what must fit the rules.
        for (const RecordItem &record : query.matching(records))
            matched.insert(record.id());
        // Other copies may match as well; only the replaced ones are required to.
        if (!matched.contains(ids))
            return PhoneLibraryError::collectionRules;
    }
    LibraryDocument document = *m_document;
    document.setRecords(records);
    return committed(document);
}

PhoneLibraryResult PhoneLibraryStore::addToCollection(const SmartCollection &collection, const RecordItem &record)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    const QList<RecordItem> &records = m_document->records();
    if (!records.contains(record) || !m_document->smartCollections().contains(collection))
        return PhoneLibraryError::staleEdit;
    auto tagged = collection.addingTags(record, records);
    if (!tagged)
        return PhoneLibraryError::collectionRules;
    // The copy already has the tags, so there is no need for a new update time or a commit.
    if (*tagged == record)
        return snapshot();
    tagged->setUpdatedAt(now());
    // `record` was found in the document above, so it can serve as the state to be replaced.
    return saveRecord(*tagged, record);
}

PhoneLibraryResult PhoneLibraryStore::deleteRecord(const RecordItem &record)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    if (!m_document->records().contains(record))
        return PhoneLibraryError::staleEdit;
    const QList<RecordLoan> &loans = m_document->loans();
    // Returned loans count too, unlike when placing a copy in a box, since the loan entry still
    // names the copy by its id.
    if (std::any_of(loans.begin(), loans.end(), [&](const RecordLoan &loan) { return loan.recordID == record.id(); }))
        return PhoneLibraryError::linkedCopy;
    // A scan can share its id with the copy. Its mark is saved before the copy is removed, and if
    // that fails the copy stays.
    if (std::any_of(m_scans.cbegin(), m_scans.cend(), [&](const PhoneScan &scan) { return scan.id == record.id(); })) {
        if (auto error = saveQueue(markedSaved({ record.id() })))
            return *error;
    }
    QList<RecordItem> records = m_document->records();
    records.removeIf([&](const RecordItem &stored) { return stored.id() == record.id(); });
    LibraryDocument document = *m_document;
    document.setRecords(records);
    return committed(document, true);
}

PhoneLibraryResult PhoneLibraryStore::saveWanted(
    const WantedRelease &wanted, const std::optional<WantedRelease> &replacing)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    // The phone asks for an artist, not a title; a currency may be left empty.
    const QString currency = Text::trimmed(wanted.currency);
    const bool badCurrency = !currency.isEmpty() && !CurrencyCodes::isCommon(currency);
    // A target price is optional; when given it must be a number of zero or more.
    const bool badTarget = wanted.targetPrice && (wanted.targetPrice->isNaN() || *wanted.targetPrice < Decimal());
    if (badCurrency || badTarget || Text::isBlank(wanted.release.artist()))
        return PhoneLibraryError::invalidRecord;
    QList<WantedRelease> wantlist = m_document->wantlist();
    // An iterator into the local list. It is not used after the append below, which may invalidate
    // it.
    const auto stored = std::find_if(
        wantlist.begin(), wantlist.end(), [&](const WantedRelease &entry) { return entry.id == wanted.id; });
    if (!replacing) {
        if (stored != wantlist.end())
            return PhoneLibraryError::staleEdit;
        wantlist.append(wanted);
    } else {
        // A wanted release that has gone is not added again by an edit; it is reported like one
        // that has changed.
        if (stored == wantlist.end() || !(*stored == *replacing))
            return PhoneLibraryError::staleEdit;
        *stored = wanted;
    }
    LibraryDocument document = *m_document;
    document.setWantlist(wantlist);
    return committed(document);
}

PhoneLibraryResult PhoneLibraryStore::acquireWanted(const WantedRelease &wanted, const QString &location,
    const std::optional<QString> &amount, const std::optional<QString> &currency)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    if (!m_document->wantlist().contains(wanted))
        return PhoneLibraryError::staleEdit;
    // One time serves both the mutation's creation and its application.
    const Timestamp at = now();
    const auto expected = MobileMutation::fingerprint(wanted);
    if (!expected)
        return PhoneLibraryFailure(expected.error());
    MobileMutation mutation;
    mutation.id = QUuid::createUuid();
    // Whole milliseconds with the fraction cut off: 1.2345 seconds become 1234.
    mutation.createdAtMs = qint64(std::trunc(at.unixSeconds() * 1000.0));
    mutation.kind = MobileMutationKind::purchase;
    // Only an absent currency falls back to the wanted release; an empty text that was passed in
    // is kept.
    mutation.purchase = MobileMutation::Purchase { wanted.id, expected.value(), location, amount,
        currency.value_or(wanted.currency) };
    const auto device = mutationDeviceID();
    if (!device)
        return device.error();
    // Applied to the loaded document, with the outcome returned separately. m_document is
    // unchanged if applying fails, and the resulting document is what gets committed.
    auto applied = mutation.applying(*m_document, device.value(), std::nullopt, {}, at);
    if (!applied)
        return PhoneLibraryFailure(applied.error());
    return committed(std::move(applied).value().document, true);
}

} // namespace sleevebox
