// The scan session's state, barcode entry and waiting list, the choice among
// suggestions and the copies it adds. The lookup, the release search and the
// values after adding live in scan_session_lookup.cpp and scan_session_values.cpp.
#include "app/scan/scan_session.h"

#include "app/browser/browse_state.h"
#include "app/model/app_model.h"
#include "app/model/owned_copies.h"
#include "app/model/scanner_input.h"
#include "core/base/clock.h"
#include "core/base/settings_store.h"
#include "core/judgement/shopping_check.h"
#include "core/library/collection_batch.h"
#include "core/library/library_document.h"
#include "core/library/record_loan.h"
#include "core/lookup/discogs_release_matcher.h"
#include "core/lookup/release_metadata_merger.h"
#include "core/model/record_item.h"
#include "core/values/barcode.h"
#include "core/values/text.h"

namespace sleevebox {

namespace {

// submitScan() tests the first normalized variant with this, so the length counts after
// normalization and not as typed.
bool isBarcodeLength(qsizetype length)
{
    return length == 8 || length == 12 || length == 13 || length == 14;
}

// ASCII digits and white space only; anything else refuses the text.
bool hasOnlyBarcodeCharacters(const QString &text)
{
    for (const QChar c : text) {
        // Tested first so that non-ASCII white space is refused too, whatever the white space test
        // below says of it.
        if (c.unicode() >= 128)
            return false;
        if (!(c >= u'0' && c <= u'9') && !Text::isWhitespaceOrNewline(c.unicode()))
            return false;
    }
    return true;
}

// The prefix brings its own trailing space: "Added " with artist A and title B gives "Added A -
// B.", and without an artist "Added B."
QString addedLine(const QString &prefix, const RecordItem &record)
{
    if (record.artist().isEmpty())
        return prefix + record.title() + u'.';
    return prefix + record.artist() + QStringLiteral(" - ") + record.title() + u'.';
}

} // namespace

// The model is also the QObject parent, so it deletes the session with itself unless that happened
// earlier.
ScanSession::ScanSession(AppModel &model, SettingsStore &batchDefaults, const QString &libraryFilePath,
                         const ScanServices &services)
    : QObject(&model)
    , m_model(model)
    , m_batchDefaults(batchDefaults)
    , m_services(services)
    , m_endpoints(services.endpoints.value_or(RemoteEndpoints::defaults()))
    , m_scannerInput(std::make_unique<ScannerInput>())
    , m_ownedCopies(std::make_unique<OwnedCopies>(model))
{
    // The index is built off the main thread as soon as a library is shown.
    connect(&m_model, &AppModel::changed, this, [this](AppModel::Member member) {
        if (member == AppModel::Member::records)
            m_ownedCopies->prepare();
    });

    // Every library file remembers its own scan batch.
    m_scanBatchKey = QStringLiteral("zq8.sleevebox.scanBatch.") + libraryFilePath;
    // A value of another type, or text that is not a UUID, leaves m_scanBatchID untouched. Whether
    // the batch still exists and is open is not checked here; attachNewCopyToScanBatch() refuses
    // the copy later if it is not.
    const QVariant batch = m_batchDefaults.value(m_scanBatchKey);
    if (batch.typeId() == QMetaType::QString) {
        if (const auto id = Text::parseUuid(batch.toString()))
            m_scanBatchID = *id;
    }
    // Connected to the model and not to one change, so a change started elsewhere also lets the
    // waiting scans go on once the model reports its end.
    connect(&m_model, &AppModel::recordChangeFinished, this, &ScanSession::recordChangeFinished);
}

ScanSession::~ScanSession()
{
    if (m_lookupTask)
        m_lookupTask->cancel();
    if (m_refreshTask)
        m_refreshTask->cancel();
}

// --- Setters -------------------------------------------------------------------

void ScanSession::renewFocus()
{
    // A new UUID differs from the last one, so two requests in a row are two changes of value,
    // which a flag set to true twice would not be.
    assign(m_focusScannerNonce, QUuid::createUuid(), Member::focusScannerNonce);
}

// Leaves the pending barcode, the duplicates and the copy being looked up again alone; callers
// that finish an item clear those themselves.
void ScanSession::clearSuggestions()
{
    setCandidates({});
    setSelectedCandidateID(std::nullopt);
    setValueCandidate(std::nullopt);
}

void ScanSession::stopLookup()
{
    if (m_lookupTask)
        m_lookupTask->cancel();
    // Renewed even when no task exists, so a generation noted by an earlier lookup no longer
    // equals the current one. The looking-up flag is left to the caller.
    m_lookupGeneration = QUuid::createUuid();
}

void ScanSession::setDuplicateRecordIDs(const QList<QUuid> &ids)
{
    assign(m_duplicateRecordIDs, ids, Member::duplicateRecordIDs);
    // A single copy is chosen at once. With two or more the choice is empty, and
    // selectedDuplicateRecord() returns nothing until one is picked.
    setSelectedDuplicateRecordID(ids.size() == 1 ? std::optional<QUuid>(ids.first()) : std::nullopt);
}

std::optional<QUuid> ScanSession::valueCandidateRecordID() const
{
    if (!m_valueCandidate)
        return std::nullopt;
    return m_valueCandidate->record.id();
}

// --- Derived -----------------------------------------------------------------------

std::optional<RecordItem> ScanSession::recordWithID(const QUuid &id) const
{
    if (const RecordItem *record = m_ownedCopies->record(id))
        return *record;
    return std::nullopt;
}

bool ScanSession::scanSessionHasActiveItem() const
{
    // A pending barcode alone is enough: a code without suggestions keeps canStartLookup() false,
    // and so holds the queue, until it is skipped or added by hand.
    return m_isLookingUp || !m_pendingBarcode.isEmpty() || !m_candidates.isEmpty() || !m_duplicateRecordIDs.isEmpty()
        || isReplacingRelease() || isChoosingValueRelease();
}

std::optional<LookupCandidate> ScanSession::selectedCandidate() const
{
    // Without an explicit choice the first suggestion counts as selected. An explicit choice that
    // has left the list gives nothing instead of falling back to the first, so a stale id cannot
    // add another release.
    if (!m_selectedCandidateID)
        return m_candidates.isEmpty() ? std::nullopt : std::optional<LookupCandidate>(m_candidates.first());
    for (const LookupCandidate &candidate : m_candidates) {
        if (candidate.id == *m_selectedCandidateID)
            return candidate;
    }
    return std::nullopt;
}

ScanMatchAssessment ScanSession::scanMatchAssessment() const
{
    // Set only when the release of an existing copy is looked up again; the assessment then has
    // that copy to compare the suggestions with.
    const std::optional<RecordItem> expected = m_relookupRecordID ? recordWithID(*m_relookupRecordID) : std::nullopt;
    return ScanMatchAssessment(m_candidates, m_pendingBarcode, expected, m_scanLookupIncomplete);
}

QList<ShoppingMatch> ScanSession::ownedMatches(const RecordItem &query) const
{
    return m_ownedCopies->matches(query);
}

QList<ShoppingMatch> ScanSession::ownedMatchesForBarcode(const QString &barcode) const
{
    return m_ownedCopies->matchesForBarcode(barcode);
}

bool ScanSession::scanHasOwnedMatches() const
{
    // In these two modes no new copy is about to be added, so owning a match is no reason to stop.
    if (isReplacingRelease() || isChoosingValueRelease())
        return false;
    const std::optional<LookupCandidate> selected = selectedCandidate();
    if (!selected)
        return false;
    return !ownedMatches(selected->makeRecord(m_pendingBarcode, m_model.clock())).isEmpty();
}

bool ScanSession::canRedoSelectedLookup() const
{
    if (m_isLookingUp || !m_model.browse().selectedRecordID())
        return false;
    const std::optional<RecordItem> record = recordWithID(*m_model.browse().selectedRecordID());
    return record && !Barcode::normalizedCandidates(record->barcodeNormalized()).isEmpty();
}

QList<RecordItem> ScanSession::duplicateRecords() const
{
    // Ids whose copy is gone are left out here but stay in m_duplicateRecordIDs, so the result can
    // be shorter than that list.
    QList<RecordItem> result;
    for (const QUuid &id : m_duplicateRecordIDs) {
        if (auto record = recordWithID(id))
            result.append(*record);
    }
    return result;
}

std::optional<RecordItem> ScanSession::selectedDuplicateRecord() const
{
    if (m_duplicateRecordIDs.isEmpty() || !m_selectedDuplicateRecordID)
        return std::nullopt;
    const std::optional<RecordItem> record = recordWithID(*m_selectedDuplicateRecordID);
    // Only while the copy still carries the barcode in hand.
    if (!record || ShoppingCheck::matchesForBarcode(m_pendingBarcode, {*record}).isEmpty())
        return std::nullopt;
    return record;
}

bool ScanSession::scanSessionNeedsManualRecord() const
{
    // The barcode is still in hand, its lookup is over, and neither a suggestion nor an owned copy
    // came of it.
    return m_scanSessionActive && !m_pendingBarcode.isEmpty() && !m_isLookingUp && m_candidates.isEmpty()
        && m_duplicateRecordIDs.isEmpty();
}

std::optional<RecordItem> ScanSession::lastScanSessionRecord() const
{
    // If the newest copy has been removed since, the result is empty; it does not fall back to the
    // one before.
    if (m_scanSessionAddedRecordIDs.isEmpty())
        return std::nullopt;
    return recordWithID(m_scanSessionAddedRecordIDs.last());
}

// --- Barcode entry and the waiting list ------------------------------------------------

void ScanSession::submitScan()
{
    // An accepted code goes one of three ways: looked up at once, left waiting in the queue, or
    // left waiting while it also confirms the suggestion on screen. Blank input changes nothing,
    // not even the focus.
    const QString trimmed = Text::trimmed(m_scannerInput->text());
    if (trimmed.isEmpty())
        return;
    const QStringList variants = Barcode::normalizedCandidates(trimmed);
    // The order of the tests matters: variants.first() is reached only when there is a variant.
    if (!hasOnlyBarcodeCharacters(trimmed) || variants.isEmpty() || !isBarcodeLength(variants.first().size())) {
        m_model.setStatusMessage(tr("Enter an 8, 12, 13 or 14 digit barcode."));
        renewFocus();
        return;
    }
    const QString barcode = variants.first();
    // Cleared as soon as the code is accepted, so the next scan starts in an empty field. A
    // refused code stays there to be corrected.
    m_scannerInput->setText(QString());
    // A code looked up at once skips the queue, where it would only come and
    // go within this call (and the queue's row show and hide again).
    const bool atOnce = m_scanSessionQueuedBarcodes.isEmpty() && canStartLookup();
    if (!atOnce)
        setScanSessionQueuedBarcodes(m_scanSessionQueuedBarcodes + QStringList{barcode});
    // Counted before the lookup starts. Were the item resolved first, resolveScanSessionItem()
    // would cap the resolved count at the old number of captures and lose one.
    if (m_scanSessionActive)
        signalScanSessionCapture(barcode);

    if (atOnce) {
        startLookup(barcode);
    } else if (m_isLookingUp || m_candidates.isEmpty() || isChoosingValueRelease() || isReplacingRelease()) {
        // The new code is already at the end of the queue. If nothing is in hand the oldest one
        // starts: with A waiting and B scanned, A is looked up and B stays. While the session is
        // busy the call changes nothing.
        resumeScanSessionQueue();
    } else if (!scanMatchAssessment().requiresReview() && !scanHasOwnedMatches()) {
        // The next scan confirms the suggestion on screen.
        addSelectedCandidate();
    }

    // The queue is read afresh, since the branches above may have taken a code from it. A code
    // looked up at once was not put there and so gets no waiting message.
    if (!m_scanSessionQueuedBarcodes.isEmpty()) {
        const QString waiting = QString::number(m_scanSessionQueuedBarcodes.size());
        // The same two conditions that kept this scan from confirming the suggestion now tell the
        // user why the queue stands still.
        const bool review =
            !m_candidates.isEmpty() && (scanMatchAssessment().requiresReview() || scanHasOwnedMatches());
        if (review)
            m_model.setStatusMessage(QStringLiteral("Review required. Choose Add or Skip; ") + waiting
                                     + QStringLiteral(" scans waiting."));
        else
            m_model.setStatusMessage(QStringLiteral("Queued ") + barcode + QStringLiteral(". ") + waiting
                                     + QStringLiteral(" waiting."));
    }
    renewFocus();
}

bool ScanSession::canStartLookup() const
{
    // One scan is worked on at a time, and none starts while the model prepares a record change.
    // recordChangeFinished() tries the queue again after a successful change, so a code held back
    // here is taken up then.
    return !m_model.isPreparingRecordChange() && !scanSessionHasActiveItem();
}

void ScanSession::startLookup(const QString &barcode)
{
    setPendingBarcode(barcode);
    // No record id means a fresh scan; redoSelectedLookup() passes the id of the copy it looks up
    // again.
    lookupBarcode(barcode, std::nullopt);
}

void ScanSession::resumeScanSessionQueue()
{
    // Callers use this after whatever may have freed the session, without checking first: it does
    // nothing while an item is in hand or the queue is empty, and takes one code at most.
    if (!canStartLookup() || m_scanSessionQueuedBarcodes.isEmpty())
        return;
    QStringList waiting = m_scanSessionQueuedBarcodes;
    const QString next = waiting.takeFirst();
    // The code leaves the queue before its lookup starts, so a resume from within the lookup
    // cannot take the same code twice.
    setScanSessionQueuedBarcodes(waiting);
    startLookup(next);
}

// Repeats are not filtered: the same barcode scanned twice in a session counts as two captures.
void ScanSession::signalScanSessionCapture(const QString &barcode)
{
    setScanSessionCapturedCount(m_scanSessionCapturedCount + 1);
    setLastScanSessionCapturedBarcode(barcode);
}

void ScanSession::resolveScanSessionItem()
{
    if (!m_scanSessionActive)
        return;
    // The cap matters because redoSelectedLookup() sets a pending barcode without counting a
    // capture. With 3 captured and 3 resolved, skipping such a lookup leaves the count at 3.
    setScanSessionResolvedCount(std::min(m_scanSessionResolvedCount + 1, m_scanSessionCapturedCount));
}

void ScanSession::skipCurrentScan()
{
    // While the copy is being saved its completion still has to clear this item and count it, so
    // it cannot be skipped.
    if (m_isAddingScannedRecord)
        return;
    stopLookup();
    // The flag, the suggestions, the duplicates, the relookup id and the barcode all have to be
    // gone before the queue is resumed at the end; any one left over keeps the item active and the
    // next code waiting.
    setIsLookingUp(false);
    // Kept because the barcode is cleared before the message needs it, and because an empty one
    // means there was no scan to count as resolved.
    const QString skipped = m_pendingBarcode;
    clearSuggestions();
    setDuplicateRecordIDs({});
    setRelookupRecordID(std::nullopt);
    setPendingBarcode(QString());
    if (!skipped.isEmpty()) {
        resolveScanSessionItem();
        m_model.setStatusMessage(QStringLiteral("Skipped ") + skipped + u'.');
    } else {
        m_model.setStatusMessage(tr("Ready for a barcode scan."));
    }
    renewFocus();
    resumeScanSessionQueue();
}

void ScanSession::clearScanSessionQueue()
{
    // Dropped codes count as resolved, so the totals can still meet. With 5 captured, 1 resolved,
    // 1 on screen and 3 waiting, this gives 4, and the item on screen makes it 5.
    if (m_scanSessionActive)
        setScanSessionResolvedCount(m_scanSessionResolvedCount + int(m_scanSessionQueuedBarcodes.size()));
    setScanSessionQueuedBarcodes({});
    m_model.setStatusMessage(tr("Cleared the waiting scan queue."));
    renewFocus();
}

void ScanSession::beginScanSession()
{
    // Emptying this list also puts the copies of an earlier session out of reach of
    // undoLastScan().
    setScanSessionAddedRecordIDs({});
    // What is already waiting or in hand belongs to the new session, since it will be resolved
    // there: two codes waiting and one on screen start the count at 3.
    setScanSessionCapturedCount(int(m_scanSessionQueuedBarcodes.size()) + (scanSessionHasActiveItem() ? 1 : 0));
    setScanSessionResolvedCount(0);
    setLastScanSessionCapturedBarcode(QString());
    setScanSessionActive(true);
    if (!scanSessionHasActiveItem())
        m_model.setStatusMessage(tr("Ready for the first scan."));
    renewFocus();
}

void ScanSession::endScanSession()
{
    // Only the counting stops. The waiting codes, the item in hand and the list of added copies
    // stay, so the last scan can still be undone afterwards.
    setScanSessionActive(false);
    if (!scanSessionHasActiveItem())
        m_model.setStatusMessage(tr("Ready for a barcode scan."));
    renewFocus();
}

// --- Choice and adding ---------------------------------------------------------------

bool ScanSession::moveScanSelection(int offset)
{
    if (!m_scannerInput->text().isEmpty() || m_isLookingUp || isReplacingRelease() || isChoosingValueRelease()
        || m_candidates.isEmpty() || (offset != 1 && offset != -1))
        return false;
    // Stays 0 when no suggestion is selected or the chosen one has left the list, so a step
    // forward then leads to the second suggestion.
    qsizetype current = 0;
    if (const auto selected = selectedCandidate()) {
        for (qsizetype i = 0; i < m_candidates.size(); ++i) {
            if (m_candidates.at(i).id == selected->id) {
                current = i;
                break;
            }
        }
    }
    // Stops at the ends instead of wrapping: with three suggestions, index 2 and offset 1 stay at
    // 2. The move still counts as handled and returns true.
    const qsizetype target = std::clamp(current + offset, qsizetype(0), m_candidates.size() - 1);
    setSelectedCandidateID(m_candidates.at(target).id);
    return true;
}

// The document passed in already holds the whole change. runAddition() instead passes one without
// the new copy, and a transform that puts it in.
void ScanSession::runChange(const LibraryDocument &document, const QString &actionName, bool forceBackup,
                            std::function<void(bool)> completion)
{
    m_model.prepareRecordChange(document, actionName, forceBackup, {}, true, {}, {}, std::move(completion));
}

void ScanSession::runAddition(const LibraryDocument &document, const RecordItem &record, bool sharedSortName,
                              const QString &actionName, std::function<void(bool, const RecordItem &)> completion)
{
    // The longer list and the artist's shared sort name are worked out on the
    // background pool: at a large collection either costs the main thread more
    // than the rest of the addition.
    AppModel::Transform add = [record, sharedSortName](const LibraryDocument &base) {
        // Works only on its captured values and the document handed in, not on the session,
        // because it runs off the main thread.
        RecordItem copy = record;
        // Worked out while the list does not yet hold the new copy, so the name comes from the
        // records already there. Only addCandidate() asks for it.
        if (sharedSortName)
            copy.setArtistSortNameOverride(AppModel::savedArtistSortName(base.records(), copy.artist(), std::nullopt));
        QList<RecordItem> records = base.records();
        // The copy goes to the front; the completion below looks there first.
        records.prepend(copy);
        LibraryDocument changed = base;
        changed.setRecords(records);
        return changed;
    };
    // The window shows the new copy as it hears of it.
    m_model.browse().selectWhenPublished(record.id());
    m_model.prepareRecordChange(document, actionName, false, {}, true, std::move(add), {},
                                [this, record, completion = std::move(completion)](bool saved) {
                                    // The copy as saved, which the model now leads with.
                                    const QList<RecordItem> &records = m_model.records();
                                    // The saved copy can differ from the one captured here, for
                                    // example in its sort name. It is looked for at the front,
                                    // then by id; if neither finds it, or the save failed, the
                                    // completion gets the captured record.
                                    std::optional<RecordItem> copy;
                                    if (saved && !records.isEmpty() && records.first().id() == record.id())
                                        copy = records.first();
                                    else if (saved)
                                        copy = recordWithID(record.id());
                                    completion(saved, copy.value_or(record));
                                });
}

void ScanSession::addSelectedCandidate()
{
    if (m_model.isPreparingRecordChange())
        return;
    const std::optional<LookupCandidate> selected = selectedCandidate();
    if (!selected)
        return;
    // The same Add action serves three cases. With a value candidate the chosen release goes to
    // chooseValueRelease(); while an edition is being replaced it only shows a hint and saves
    // nothing; otherwise it adds a new copy.
    if (!m_valueCandidate) {
        if (isReplacingRelease()) {
            m_model.setAlert(AlertMessage::make(
                tr("Review edition changes"),
                tr("Use Compare Editions to choose the fields to replace. Your saved metadata has not changed.")));
            return;
        }
        addCandidate(*selected, true, {});
        return;
    }
    chooseValueRelease(*selected, *m_valueCandidate);
}

// fromScan ties the addition to the item in hand: the copy takes the pending barcode, joins the
// scan batch, and clears the suggestions once saved. The completion may be empty; it also gets
// false when the addition is refused before any save.
void ScanSession::addCandidate(const LookupCandidate &candidate, bool fromScan, Completion completion)
{
    const auto complete = [completion](bool saved) {
        if (completion)
            completion(saved);
    };
    // If the running change is itself the addition of a scan, nothing is remembered, since a
    // replay could add the copy a second time.
    if (m_model.isPreparingRecordChange()) {
        // Remembered once and replayed after the running change, if still chosen.
        if (fromScan && !m_isAddingScannedRecord)
            m_deferredScanAddition = DeferredScanAddition{candidate.id, m_pendingBarcode};
        complete(false);
        return;
    }
    // The code in hand goes before the one listed with the suggestion. Without a scan, or with no
    // pending code, the suggestion's own barcode is used.
    const QString barcode = fromScan && !m_pendingBarcode.isEmpty() ? m_pendingBarcode : candidate.barcode;
    RecordItem record = candidate.makeRecord(barcode, m_model.clock());
    // A suggestion without a Discogs release id is matched against the list on screen, and the
    // best match fills in what the record lacks.
    if (fromScan && !record.discogsReleaseID()) {
        if (const auto best = DiscogsReleaseMatcher::bestMatch(record, m_candidates))
            ReleaseMetadataMerger::fillMissing(record, *best);
    }
    // These defaults come before the batch step, which replaces the currency with the batch's own,
    // and the location too if the batch names one.
    record.setLocation(m_model.defaultLocation());
    record.setPurchaseCurrency(m_model.defaultPaidCurrency());
    record.setUpdatedAt(Timestamp::now(m_model.clock()));

    // A local document: the batch step changes it, and one record change then saves the batch
    // together with the new copy, so neither is stored without the other.
    LibraryDocument document = m_model.libraryDocument();
    if (fromScan && !attachNewCopyToScanBatch(record, document)) {
        complete(false);
        return;
    }
    // Raised until the save has ended, whatever its outcome. Meanwhile skipCurrentScan(),
    // cancelCandidateSelection() and showExistingDuplicate() return early, so the item is not
    // cleared under the running save.
    m_isAddingScannedRecord = fromScan;
    runAddition(document, record, true, tr("Add Record"), [this, fromScan, complete](bool saved, const RecordItem &copy) {
        m_isAddingScannedRecord = false;
        if (saved)
            finishCandidateAddition(copy, fromScan);
        complete(saved);
    });
}

std::optional<QString> ScanSession::alertMessage() const
{
    if (!m_model.alert())
        return std::nullopt;
    return m_model.alert()->message;
}

void ScanSession::finishCandidateAddition(const RecordItem &record, bool fromScan)
{
    m_model.browse().setSelectedRecordID(record.id());
    if (fromScan) {
        // Has to happen before the queue is resumed below: with suggestions or a barcode left, the
        // item would still be active and the next code would not start.
        clearSuggestions();
        setPendingBarcode(QString());
        recordScanSessionAddition(record.id());
    }
    m_model.setStatusMessage(addedLine(QStringLiteral("Added "), record));
    enqueueScanValueLookup(record);
    renewFocus();
    resumeScanSessionQueue();
}

void ScanSession::recordScanSessionAddition(const QUuid &id)
{
    // Outside a session the id is not kept, so undoLastScan() does not reach such a copy.
    if (!m_scanSessionActive)
        return;
    setScanSessionAddedRecordIDs(m_scanSessionAddedRecordIDs + QList<QUuid>{id});
    resolveScanSessionItem();
}

void ScanSession::cancelCandidateSelection()
{
    if (m_isAddingScannedRecord)
        return;
    // Unlike skipCurrentScan(), this does not count the item as resolved, and it touches neither a
    // running lookup nor the duplicates.
    clearSuggestions();
    setRelookupRecordID(std::nullopt);
    setPendingBarcode(QString());
    m_model.setStatusMessage(tr("Ready for a barcode scan."));
    renewFocus();
    resumeScanSessionQueue();
}

void ScanSession::redoSelectedLookup()
{
    // A repeated lookup uses the same pending barcode and suggestions as a scan, so it may start
    // only when no item is in hand. Codes that merely wait in the queue do not prevent it.
    if (scanSessionHasActiveItem()) {
        m_model.setStatusMessage(tr("Finish the pending scan before replacing a release."));
        return;
    }
    if (!m_model.browse().selectedRecordID())
        return;
    const std::optional<RecordItem> record = recordWithID(*m_model.browse().selectedRecordID());
    if (!record)
        return;
    // The normalized code is preferred, with the code as entered as the fallback. Either must
    // yield at least one variant, or the user is asked for a barcode.
    const QString code = record->barcodeNormalized().isEmpty() ? record->barcodeOriginal() : record->barcodeNormalized();
    if (Barcode::normalizedCandidates(code).isEmpty()) {
        m_model.setAlert(AlertMessage::make(tr("Barcode required"),
                                            tr("Add a barcode to this record before running the lookup again.")));
        return;
    }
    setPendingBarcode(code);
    lookupBarcode(code, record->id());
}

void ScanSession::recordChangeFinished(bool success)
{
    // After a failure nothing goes on by itself: the remembered addition is dropped and the queue
    // is not resumed from here.
    if (!success) {
        m_deferredScanAddition.reset();
        return;
    }
    if (m_deferredScanAddition && !m_model.isPreparingRecordChange()) {
        // Taken out before it is replayed, so the change that the replay starts, which ends here
        // again, does not find it a second time.
        const DeferredScanAddition deferred = *std::exchange(m_deferredScanAddition, std::nullopt);
        // Both must still hold. If the user has skipped the scan or picked another suggestion in
        // the meantime, the remembered addition is dropped without a message.
        if (m_pendingBarcode == deferred.barcode && m_selectedCandidateID == deferred.candidateID) {
            for (const LookupCandidate &candidate : std::as_const(m_candidates)) {
                if (candidate.id == deferred.candidateID) {
                    addCandidate(candidate, true, {});
                    // The loop ends at once because the addition can lead to clearSuggestions(),
                    // which empties the list being walked.
                    break;
                }
            }
        }
    }
    // While a replayed addition is still being saved this does nothing; the completion of that
    // addition resumes the queue.
    resumeScanSessionQueue();
}

void ScanSession::keepAddedRecordsPresent()
{
    // The order is kept, so the last id remains the newest copy left, as lastScanSessionRecord()
    // and undoLastScan() expect.
    QList<QUuid> present;
    for (const QUuid &id : std::as_const(m_scanSessionAddedRecordIDs)) {
        if (recordWithID(id))
            present.append(id);
    }
    if (present != m_scanSessionAddedRecordIDs)
        setScanSessionAddedRecordIDs(present);
}

// --- Duplicates, manual copies, undoing the last scan ---------------------------------------

void ScanSession::showExistingDuplicate()
{
    if (m_isAddingScannedRecord)
        return;
    const std::optional<RecordItem> copy = selectedDuplicateRecord();
    if (!copy)
        return;
    BrowseState &browse = m_model.browse();
    const bool shown = std::any_of(browse.filteredRecords().cbegin(), browse.filteredRecords().cend(),
                                   [&](const RecordItem &r) { return r.id() == copy->id(); });
    // If the current filters hide the copy, the scope moves to where the copy is kept; otherwise
    // the selection would point to a row that is not listed.
    if (!shown)
        browse.selectStorageScope(copy->storageStatus() == RecordStorageStatus::inStorage
                                      ? CollectionStorageFilter::inStorage
                                      : CollectionStorageFilter::active);
    browse.setSelectedRecordID(copy->id());
    setDuplicateRecordIDs({});
    setPendingBarcode(QString());
    // Nothing was added, yet the scan is settled and counts as resolved.
    resolveScanSessionItem();
    m_model.setStatusMessage(tr("Showing the existing copy."));
    renewFocus();
    resumeScanSessionQueue();
}

void ScanSession::addAnotherCopy()
{
    if (m_model.isPreparingRecordChange())
        return;
    // Empty while several duplicates are listed and none is picked, so the user has to choose the
    // copy to repeat first.
    const std::optional<RecordItem> source = selectedDuplicateRecord();
    if (!source)
        return;
    RecordItem copy = source->additionalCopy(m_model.defaultLocation(), m_model.defaultPaidCurrency(),
                                             Timestamp::now(m_model.clock()));
    LibraryDocument document = m_model.libraryDocument();
    if (!attachNewCopyToScanBatch(copy, document))
        return;
    m_isAddingScannedRecord = true;
    runAddition(document, copy, false, tr("Add Copy"), [this](bool saved, const RecordItem &added) {
        m_isAddingScannedRecord = false;
        // After a failed save the duplicates and the barcode stay, so the same choice can be made
        // again.
        if (!saved)
            return;
        m_model.browse().setSelectedRecordID(added.id());
        setDuplicateRecordIDs({});
        setPendingBarcode(QString());
        recordScanSessionAddition(added.id());
        enqueueScanValueLookup(added);
        m_model.setStatusMessage(addedLine(QStringLiteral("Added another copy of "), added));
        renewFocus();
        resumeScanSessionQueue();
    });
}

void ScanSession::addManualRecord()
{
    // Suggestions or duplicates on screen do not prevent a manual copy; they are cleared once it
    // is saved.
    if (m_model.isPreparingRecordChange() || m_isLookingUp || isReplacingRelease() || isChoosingValueRelease())
        return;
    // The new copy is shown where it can be seen.
    m_model.browse().setWorkspace(CollectionWorkspace::collection);
    // The scan in hand goes before text in the field, which may belong to a later code.
    const QString source = m_pendingBarcode.isEmpty() ? m_scannerInput->text() : m_pendingBarcode;
    const QStringList variants = Barcode::normalizedCandidates(source);
    const QString digits = variants.isEmpty() ? Barcode::digits(source) : variants.first();

    RecordItem::Init fields;
    fields.id = QUuid::createUuid();
    fields.createdAt = Timestamp::now(m_model.clock());
    fields.updatedAt = Timestamp::now(m_model.clock());
    fields.barcodeOriginal = source;
    fields.barcodeNormalized = digits;
    // With the digits 12345678 the title reads "Untitled scan 12345678"; with none, which is
    // allowed, "Untitled record".
    fields.title = digits.isEmpty() ? QStringLiteral("Untitled record") : QStringLiteral("Untitled scan ") + digits;
    fields.format = MediaFormat::vinyl;
    fields.condition = MediaCondition::unknown;
    fields.sleeveCondition = MediaCondition::unknown;
    fields.location = m_model.defaultLocation();
    fields.purchaseCurrency = m_model.defaultPaidCurrency();
    // The value starts in euros, whatever currency the purchase price uses.
    fields.value.currency = QStringLiteral("EUR");
    RecordItem copy(fields);

    LibraryDocument document = m_model.libraryDocument();
    if (!attachNewCopyToScanBatch(copy, document))
        return;
    const QString typed = m_scannerInput->text();
    m_isAddingScannedRecord = true;
    runAddition(document, copy, false, tr("Add Manual Record"), [this, typed](bool saved, const RecordItem &added) {
        m_isAddingScannedRecord = false;
        if (!saved)
            return;
        m_model.browse().setSelectedRecordID(added.id());
        clearSuggestions();
        setDuplicateRecordIDs({});
        setPendingBarcode(QString());
        // A code typed while the copy was saved stays in the field.
        if (m_scannerInput->text() == typed)
            m_scannerInput->setText(QString());
        recordScanSessionAddition(added.id());
        renewFocus();
        resumeScanSessionQueue();
    });
}

void ScanSession::undoLastScan()
{
    if (m_model.isPreparingRecordChange())
        return;
    if (!m_scanSessionAddedRecordIDs.isEmpty()) {
        const QUuid last = m_scanSessionAddedRecordIDs.last();
        for (const RecordLoan &loan : m_model.loans()) {
            // A loan refers to the copy by its id, so removing a copy that is still out would
            // leave the loan without its record. A returned loan does not stop the undo.
            if (loan.recordID == last && !loan.returnedAt) {
                m_model.setAlert(AlertMessage::make(tr("Copy is on loan"),
                                                    tr("Mark the copy as returned before removing it.")));
                return;
            }
        }
    }
    if (m_scanSessionAddedRecordIDs.isEmpty())
        return;
    const QUuid id = m_scanSessionAddedRecordIDs.last();
    LibraryDocument document = m_model.libraryDocument();
    QList<RecordItem> records = document.records();
    // Searched by id, since later additions or other changes may have moved the copy from the
    // front.
    qsizetype index = -1;
    for (qsizetype i = 0; i < records.size(); ++i) {
        if (records.at(i).id() == id) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return;
    const RecordItem removed = records.takeAt(index);
    document.setRecords(records);
    // Asks for a forced backup, which the additions do not, because this change takes a copy out
    // of the library.
    runChange(document, tr("Undo Last Scan"), true, [this, id, removed](bool saved) {
        if (!saved)
            return;
        // The list is read again here and the id removed by value, as the list may have changed
        // while the save ran.
        QList<QUuid> added = m_scanSessionAddedRecordIDs;
        added.removeAll(id);
        setScanSessionAddedRecordIDs(added);
        // The selection goes to the session copy added before: after A and B, undoing B selects A.
        // With none left it goes to the first record of the library, or to nothing if the library
        // is empty.
        if (!added.isEmpty())
            m_model.browse().setSelectedRecordID(added.last());
        else
            m_model.browse().setSelectedRecordID(m_model.records().isEmpty() ? std::nullopt
                                                                    : std::optional<QUuid>(m_model.records().first().id()));
        m_model.setStatusMessage(QStringLiteral("Removed last scan: ") + removed.title() + u'.');
        renewFocus();
    });
}

// --- Scan batch ---------------------------------------------------------------------

namespace {

// The result points into the list passed in and must not outlive it; callers use it within the
// same expression.
const CollectionBatch *findBatch(const QList<CollectionBatch> &batches, const QUuid &id)
{
    for (const CollectionBatch &batch : batches) {
        if (batch.id == id)
            return &batch;
    }
    return nullptr;
}

// A null pointer counts as not open, so the result of findBatch() can be passed straight in even
// for an unknown id.
bool isOpenAcquisition(const CollectionBatch *batch)
{
    return batch && batch->kind == CollectionBatchKind::acquisition && !batch->isArchived();
}

} // namespace

bool ScanSession::scanBatchSelectionLocked() const
{
    if (m_model.isPreparingRecordChange() || m_isLookingUp)
        return true;
    // Waiting scans fix their batch, unless it has become unusable.
    const bool choiceValid = !m_scanBatchID || isOpenAcquisition(findBatch(m_model.batches(), *m_scanBatchID));
    // No batch is a valid choice too, and waiting codes lock it just like an open batch. If the
    // batch was archived meanwhile the answer is false; otherwise attachNewCopyToScanBatch() would
    // refuse every waiting scan and the user could not pick another batch.
    return !m_scanSessionQueuedBarcodes.isEmpty() && choiceValid;
}

bool ScanSession::selectScanBatch(const std::optional<QUuid> &id)
{
    if (scanBatchSelectionLocked())
        return false;
    if (id && !isOpenAcquisition(findBatch(m_model.batches(), *id)))
        return false;
    setScanBatchID(id);
    // No batch is stored as a missing key, which the constructor reads as no choice.
    if (id)
        m_batchDefaults.setValue(m_scanBatchKey, Text::uuidString(*id));
    else
        m_batchDefaults.remove(m_scanBatchKey);
    return true;
}

// Record and document are written only at the very end, so a refused copy leaves both as the
// caller passed them. Without a batch the answer is true and nothing changes.
bool ScanSession::attachNewCopyToScanBatch(RecordItem &record, LibraryDocument &document)
{
    if (!m_scanBatchID)
        return true;
    QList<CollectionBatch> batches = document.batches();
    qsizetype index = -1;
    for (qsizetype i = 0; i < batches.size(); ++i) {
        if (batches.at(i).id == *m_scanBatchID) {
            index = i;
            break;
        }
    }
    if (index < 0 || !isOpenAcquisition(&batches.at(index))) {
        // The callers return on false without clearing the barcode, the suggestions or the
        // duplicates, which is why the message can say that the scan is kept.
        m_model.setAlert(AlertMessage::make(
            tr("Choose a scan batch"),
            tr("The selected batch is missing or archived. Choose an open batch or No batch before adding this "
               "copy. The scan has not been discarded.")));
        return false;
    }
    const CollectionBatch &found = batches.at(index);
    RecordItem copy = record;
    // An empty location in the batch keeps the one the copy already has, while the currency is
    // replaced in either case.
    if (!found.details.initialLocation.isEmpty())
        copy.setLocation(found.details.initialLocation);
    copy.setPurchaseCurrency(found.details.currency);
    // The entry in the list stays as it is until the changed one has passed both checks.
    CollectionBatch changed = found;
    std::optional<CollectionBatchError> error = changed.add({copy}, Timestamp::now(m_model.clock()));
    // The batch as a whole is checked only after the copy went in without an error, so the first
    // error is the one shown.
    if (!error)
        error = changed.validate();
    if (error) {
        m_model.setAlert(AlertMessage::make(tr("Copy was not added"), errorMessage(*error)));
        return false;
    }
    batches[index] = changed;
    document.setBatches(batches);
    // Hands back the very copy the batch was given, with its location and currency, so the record
    // saved later agrees with the batch.
    record = copy;
    return true;
}

} // namespace sleevebox
