/*
 * Takes a barcode from capture through lookup to a stored copy, or drops it from the queue. Scans
 * live in m_scans and copies in m_document, and a scan and its copy share one id: addCandidate
 * gives the new record the id of the scan, so a repeated call or a late lookup result is
 * recognised as already settled. Changes are made on a copy of the queue or the document and
 * stored through savedQueue, saveQueue or committed, so a refused step leaves the loaded scans and
 * document as they were.
 */
#include "core/judgement/shopping_check.h"
#include "core/phone/phone_library_store.h"
#include "core/values/currency_codes.h"

#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace sleevebox {

namespace {

// Returns a pointer into the document's own batch list, or null for an unknown id, so it must not
// be used after that document has changed or gone.
const CollectionBatch *findBatch(const LibraryDocument &document, const QUuid &id)
{
    const QList<CollectionBatch> &batches = document.batches();
    const auto found
        = std::find_if(batches.begin(), batches.end(), [&id](const CollectionBatch &batch) { return batch.id == id; });
    return found == batches.end() ? nullptr : &*found;
}

// Gives a position rather than a pointer because lookupFinished searches m_scans and then edits
// the same place in its copy of the list.
qsizetype indexOfScan(const QList<PhoneScan> &scans, const QUuid &id)
{
    const auto found
        = std::find_if(scans.cbegin(), scans.cend(), [&id](const PhoneScan &scan) { return scan.id == id; });
    return found == scans.cend() ? -1 : qsizetype(found - scans.cbegin());
}

QString lookupMessageSource(LookupSource source)
{
    return toString(source);
}

} // namespace

// Compares by ShoppingCheck's barcode key, not by text, so a barcode without a key is never found.
// A record without a normalized barcode is compared by its original one.
bool PhoneLibraryStore::containsBarcode(
    const QString &barcode, const QList<PhoneScan> &scans, const QList<RecordItem> &records)
{
    const auto key = ShoppingCheck::barcodeKey(barcode);
    if (!key)
        return false;
    const auto sameKey = [&key](const QString &other) { return ShoppingCheck::barcodeKey(other) == key; };
    return std::any_of(scans.begin(), scans.end(), [&](const PhoneScan &scan) {
        return sameKey(scan.barcode);
    }) || std::any_of(records.begin(), records.end(), [&](const RecordItem &record) {
        return sameKey(record.barcodeNormalized().isEmpty() ? record.barcodeOriginal() : record.barcodeNormalized());
    });
}

PhoneLibraryResult PhoneLibraryStore::createScanBatch(const CollectionBatchDetails &details, const QUuid &id)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    LibraryDocument document = *m_document;
    // Read once, so the batch and the change to the document carry the same time.
    const Timestamp at = now();
    if (auto error = document.addBatch(CollectionBatch(id, CollectionBatchKind::acquisition, details, at), {}, at))
        return *error;
    return committed(document);
}

PhoneLibraryResult PhoneLibraryStore::capture(const QString &barcode, bool allowDuplicate,
    std::optional<LookupSource> source, const std::optional<QUuid> &batchID, bool localOnly)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    const QString normalized = PhoneScan::normalizedBarcode(barcode);
    if (!PhoneScan::validBarcode(normalized))
        return PhoneLibraryError::invalidBarcode;
    // The two kinds of scan are checked apart. A local-only scan is compared with other local-only
    // scans and not with the records, so a barcode the user already owns passes as local-only but
    // is refused as a library scan.
    if (!allowDuplicate) {
        QList<PhoneScan> sameKind;
        for (const PhoneScan &scan : m_scans) {
            if (scan.isLocalOnly() == localOnly)
                sameKind.append(scan);
        }
        if (containsBarcode(normalized, sameKind, localOnly ? QList<RecordItem>() : m_document->records()))
            return PhoneLibraryError::duplicateBarcode;
    }
    // Both kinds count towards the limit, and so do scans whose copy is already stored, since
    // adding a copy leaves its scan in the queue.
    if (m_scans.size() >= PhoneScanQueue::maximumScans)
        return PhoneLibraryError::queueFull;
    PhoneScan scan(normalized, QUuid::createUuid(), now());
    scan.lookupSource = source;
    if (batchID) {
        const CollectionBatch *batch = findBatch(*m_document, *batchID);
        if (!batch || batch->kind != CollectionBatchKind::acquisition || batch->isArchived())
            return CollectionBatchError::changed;
    }
    if (localOnly) {
        scan.status = PhoneScan::Status::checked;
        scan.localOnly = true;
    } else {
        scan.batchID = batchID;
    }
    QList<PhoneScan> scans = m_scans;
    scans.append(scan);
    return savedQueue(scans);
}

PhoneLibraryResult PhoneLibraryStore::lookupFinished(const QUuid &id, const QList<LookupCandidate> &candidates,
    const std::optional<QString> &error, const std::optional<QString> &manualSearch, LookupSource source)
{
    // addCandidate finds a candidate by its id and would stop at the first of two equal ones. Ids
    // a, b, a leave two entries in the set for three candidates, and the whole result is refused.
    QSet<QString> candidateIDs;
    for (const LookupCandidate &candidate : candidates)
        candidateIDs.insert(candidate.id);
    if (candidates.size() > PhoneScanQueue::maximumCandidates || candidateIDs.size() != candidates.size())
        return PhoneLibraryError::invalidRecord;
    const qsizetype index = indexOfScan(m_scans, id);
    if (index < 0)
        return PhoneLibraryError::staleEdit;
    // A record with this id means the copy was added while the lookup was running. The late result
    // is dropped without writing the queue.
    if (m_document) {
        const QList<RecordItem> &records = m_document->records();
        if (std::any_of(records.begin(), records.end(), [&id](const RecordItem &record) { return record.id() == id; }))
            return snapshot();
    }
    QList<PhoneScan> scans = m_scans;
    PhoneScan &scan = scans[index];
    scan.candidates = candidates;
    scan.status = candidates.isEmpty() ? PhoneScan::Status::failed : PhoneScan::Status::needsChoice;
    scan.manualSearch = manualSearch;
    scan.lookupSource = source;
    // The order of the cases matters: a passed error wins, then come the cases with candidates,
    // then those without. Two candidates from a barcode lookup without an error give needsChoice
    // and no message. An empty manual search gives failed and the advice to change the search,
    // unless the scan is local-only, which is tested before it.
    if (error)
        scan.message = *error;
    else if (!candidates.isEmpty() && manualSearch)
        scan.message
            = u"Search: "_s + *manualSearch + u". Check the edition against your copy; the barcode is not verified."_s;
    else if (!candidates.isEmpty())
        scan.message.reset();
    else if (scan.isLocalOnly())
        scan.message = u"No "_s + lookupMessageSource(source) + u" edition found for this barcode."_s;
    else if (manualSearch)
        scan.message
            = u"No editions found for this search. Change the artist, title or catalogue number, or add it manually."_s;
    else
        scan.message = u"No "_s + lookupMessageSource(source)
            + u" release has this barcode. Search by artist, title or catalogue number, or add it manually."_s;
    return savedQueue(scans);
}

// Yields a candidate only when nothing is left to choose: it is the sole result of a barcode
// lookup, its barcode matches the scan, and no present record matches it.
std::optional<LookupCandidate> PhoneLibraryStore::directAddCandidate(
    const PhoneScan &scan, const QList<RecordItem> &records)
{
    if (scan.isLocalOnly() || scan.status != PhoneScan::Status::needsChoice || scan.manualSearch
        || scan.candidates.size() != 1)
        return std::nullopt;
    const LookupCandidate &candidate = scan.candidates.first();
    // This record serves only the two checks below; addCandidate builds the one that is stored.
    const RecordItem copy = candidate.makeRecord(scan.barcode);
    if (ShoppingCheck::matchesForBarcode(scan.barcode, { copy }).isEmpty()
        || !ShoppingCheck::matches(copy, records).isEmpty())
        return std::nullopt;
    return candidate;
}

// Looks the scan up by the record's id, so the record must already carry its scan's id. A record
// without a scan, or a scan without a batch, is no error and leaves the document unchanged.
PhoneLibraryStore::Status PhoneLibraryStore::attachScanBatch(const RecordItem &record, LibraryDocument &document) const
{
    const auto scan = std::find_if(
        m_scans.cbegin(), m_scans.cend(), [&record](const PhoneScan &queued) { return queued.id == record.id(); });
    if (scan == m_scans.cend() || !scan->batchID)
        return std::nullopt;
    const CollectionBatch *batch = findBatch(document, *scan->batchID);
    if (!batch || batch->kind != CollectionBatchKind::acquisition)
        return PhoneLibraryFailure(CollectionBatchError::changed);
    if (auto error = document.addToBatch(*batch, { record.id() }, now()))
        return PhoneLibraryFailure(*error);
    return std::nullopt;
}

PhoneLibraryResult PhoneLibraryStore::addCandidate(const QUuid &scanID, const QString &candidateID,
    const std::optional<QString> &location, bool allowDuplicate, const std::optional<QString> &purchaseCurrency)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    const QList<RecordItem> &records = m_document->records();
    // A second call for the same scan, such as after a double tap, ends here as a success instead
    // of storing another copy.
    if (std::any_of(records.begin(), records.end(), [&](const RecordItem &record) { return record.id() == scanID; }))
        return snapshot();
    const auto scan
        = std::find_if(m_scans.cbegin(), m_scans.cend(), [&](const PhoneScan &queued) { return queued.id == scanID; });
    if (scan == m_scans.cend())
        return PhoneLibraryError::staleEdit;
    const auto candidate = std::find_if(scan->candidates.begin(), scan->candidates.end(),
        [&](const LookupCandidate &offered) { return offered.id == candidateID; });
    if (candidate == scan->candidates.end())
        return PhoneLibraryError::staleEdit;
    RecordItem copy = candidate->makeRecord(scan->barcode, m_clock);
    const CollectionBatch *batch = scan->batchID ? findBatch(*m_document, *scan->batchID) : nullptr;
    // A currency passed in wins but must be a common one. Otherwise the batch's currency is used
    // without that check, and without a batch none is set.
    if (purchaseCurrency) {
        if (!CurrencyCodes::isCommon(*purchaseCurrency))
            return PhoneLibraryError::invalidPrice;
        copy.setPurchaseCurrency(*purchaseCurrency);
    } else {
        copy.setPurchaseCurrency(batch ? std::optional<QString>(batch->details.currency) : std::nullopt);
    }
    // Set before the duplicate check, so that ShoppingCheck compares the scanned barcode of a copy
    // found by a text search.
    if (scan->manualSearch)
        copy.setBarcodeNormalized(scan->barcode);
    if (!allowDuplicate && !ShoppingCheck::matches(copy, records).isEmpty())
        return PhoneLibraryError::duplicateCopy;
    // The shared id lets attachScanBatch find the scan and snapshot show it as saved, so it has to
    // be set before either runs.
    copy.setId(scanID);
    // A location that was passed in counts even when it is empty; the batch's initial location is
    // used only if none was passed.
    copy.setLocation(location ? *location : batch ? batch->details.initialLocation : QString());
    LibraryDocument document = *m_document;
    QList<RecordItem> withCopy = records;
    withCopy.append(copy);
    document.setRecords(withCopy);
    // The copy and its batch entry go into the same document and are stored by one commit, so a
    // failure here stores neither.
    if (auto error = attachScanBatch(copy, document))
        return *error;
    return committed(document);
}

PhoneLibraryResult PhoneLibraryStore::addSingleBarcodeMatch(const QUuid &scanID, const QString &candidateID,
    const std::optional<QString> &location, const std::optional<QString> &purchaseCurrency)
{
    if (!m_document)
        return PhoneLibraryError::notLoaded;
    const QList<RecordItem> &records = m_document->records();
    if (std::any_of(records.begin(), records.end(), [&](const RecordItem &record) { return record.id() == scanID; }))
        return snapshot();
    const auto scan
        = std::find_if(m_scans.cbegin(), m_scans.cend(), [&](const PhoneScan &queued) { return queued.id == scanID; });
    if (scan == m_scans.cend())
        return PhoneLibraryError::staleEdit;
    // Worked out again from the present records, because the caller's view may be older: a
    // matching copy added since then, or a different candidate, makes the request stale. The false
    // passed on below keeps addCandidate's own duplicate check active.
    const auto direct = directAddCandidate(*scan, records);
    if (!direct || direct->id != candidateID)
        return PhoneLibraryError::staleEdit;
    return addCandidate(scanID, candidateID, location, false, purchaseCurrency);
}

// An unknown id is not an error: the unchanged queue is written again. A copy already made from
// the scan stays in the library.
PhoneLibraryResult PhoneLibraryStore::removeScan(const QUuid &id)
{
    QList<PhoneScan> scans = m_scans;
    scans.removeIf([&id](const PhoneScan &scan) { return scan.id == id; });
    if (auto error = saveQueue(scans))
        return *error;
    return snapshot();
}

} // namespace sleevebox
