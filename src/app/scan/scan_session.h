#pragma once

#include "app/scan/scan_services.h"
#include "core/capture/release_search_session.h"
#include "core/judgement/bulk_value_entry.h"
#include "core/judgement/scan_match_assessment.h"
#include "core/judgement/shopping_match.h"
#include "core/lookup/lookup_candidate.h"
#include "core/remote/cancellation.h"
#include "core/remote/release_search.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace sleevebox {

class AppModel;
class OwnedCopies;
class LibraryDocument;
class RecordItem;
class ScannerInput;
class SettingsStore;

// The interactive road from a typed or scanned barcode to a saved copy: the
// waiting barcodes, the lookup at MusicBrainz and Discogs, the choice among
// suggestions, owned duplicates, manual copies, the scan batch and the values
// looked up after adding. Owned by the app model (`model.scan()`); it changes
// the library only through the app model's change pipeline. Main thread only.
// It is the adder of the release search sheet too.
class ScanSession : public QObject, public CandidateAdder {
    Q_OBJECT

public:
    // Observable members; `changed` names the one that was assigned.
    enum class Member {
        pendingBarcode, candidates, selectedCandidateID, scanLookupIncomplete, duplicateRecordIDs,
        selectedDuplicateRecordID, valueCandidate, relookupRecordID, isLookingUp, valueLookupRecordID,
        scanSessionAddedRecordIDs, scanSessionQueuedBarcodes, scanSessionCapturedCount, scanSessionResolvedCount,
        lastScanSessionCapturedBarcode, scanSessionActive, focusScannerNonce, scanBatchID,
    };
    Q_ENUM(Member)

    using Completion = std::function<void(bool)>;
    struct DeferredScanAddition {
        QString candidateID;
        QString barcode;
    };

    ScanSession(AppModel &model, SettingsStore &batchDefaults, const QString &libraryFilePath,
                const ScanServices &services);
    ~ScanSession() override;

    // --- State -----------------------------------------------------------------
    ScannerInput &scannerInput() { return *m_scannerInput; }
    const QString &pendingBarcode() const { return m_pendingBarcode; }
    const QList<LookupCandidate> &candidates() const { return m_candidates; }
    const std::optional<QString> &selectedCandidateID() const { return m_selectedCandidateID; }
    void setSelectedCandidateID(const std::optional<QString> &id)
    {
        assign(m_selectedCandidateID, id, Member::selectedCandidateID);
    }
    bool scanLookupIncomplete() const { return m_scanLookupIncomplete; }
    const QList<QUuid> &duplicateRecordIDs() const { return m_duplicateRecordIDs; }
    // Also sets the selected duplicate: the only id, or none.
    void setDuplicateRecordIDs(const QList<QUuid> &ids);
    const std::optional<QUuid> &selectedDuplicateRecordID() const { return m_selectedDuplicateRecordID; }
    void setSelectedDuplicateRecordID(const std::optional<QUuid> &id)
    {
        assign(m_selectedDuplicateRecordID, id, Member::selectedDuplicateRecordID);
    }
    const std::optional<BulkValueEntry> &valueCandidate() const { return m_valueCandidate; }
    std::optional<QUuid> valueCandidateRecordID() const;
    const std::optional<QUuid> &relookupRecordID() const { return m_relookupRecordID; }
    bool isLookingUp() const { return m_isLookingUp; }
    const std::optional<QUuid> &valueLookupRecordID() const { return m_valueLookupRecordID; }
    const QList<QUuid> &scanSessionAddedRecordIDs() const { return m_scanSessionAddedRecordIDs; }
    const QStringList &scanSessionQueuedBarcodes() const { return m_scanSessionQueuedBarcodes; }
    int scanSessionCapturedCount() const { return m_scanSessionCapturedCount; }
    int scanSessionResolvedCount() const { return m_scanSessionResolvedCount; }
    const QString &lastScanSessionCapturedBarcode() const { return m_lastScanSessionCapturedBarcode; }
    bool scanSessionActive() const { return m_scanSessionActive; }
    const QUuid &focusScannerNonce() const { return m_focusScannerNonce; }
    bool isAddingScannedRecord() const { return m_isAddingScannedRecord; }
    const std::optional<DeferredScanAddition> &deferredScanAddition() const { return m_deferredScanAddition; }
    qsizetype scanValueQueueSize() const { return m_scanValueQueue.size(); }
    bool hasScanValueWorker() const { return m_scanValueWorker != nullptr; }

    // --- Derived ---------------------------------------------------------------
    bool scanSessionHasActiveItem() const;
    std::optional<LookupCandidate> selectedCandidate() const;
    bool isReplacingRelease() const { return m_relookupRecordID.has_value(); }
    bool isChoosingValueRelease() const { return m_valueCandidate.has_value(); }
    ScanMatchAssessment scanMatchAssessment() const;
    bool scanHasOwnedMatches() const;
    // The owned copies a looked-up release or a barcode matches (ShoppingCheck's
    // answers over the library), from the index of owned copies.
    QList<ShoppingMatch> ownedMatches(const RecordItem &query) const;
    // The owned copies by barcode, release, album and id; the scan queue asks
    // them too.
    OwnedCopies &ownedCopies() const { return *m_ownedCopies; }
    QList<ShoppingMatch> ownedMatchesForBarcode(const QString &barcode) const;
    bool canRedoSelectedLookup() const;
    QList<RecordItem> duplicateRecords() const;
    std::optional<RecordItem> selectedDuplicateRecord() const;
    bool scanSessionNeedsManualRecord() const;
    std::optional<RecordItem> lastScanSessionRecord() const;

    // --- Barcode entry and the waiting list --------------------------------------
    void submitScan();
    void resumeScanSessionQueue();
    void resolveScanSessionItem();
    void skipCurrentScan();
    void clearScanSessionQueue();
    void beginScanSession();
    void endScanSession();
    void signalScanSessionCapture(const QString &barcode);

    // --- Lookup ----------------------------------------------------------------
    void lookupBarcode(const QString &barcode, const std::optional<QUuid> &replacing);
    static QList<LookupCandidate> merge(const QList<LookupCandidate> &candidates, const QString &preferredCountry);

    // --- Choice and adding -------------------------------------------------------
    bool moveScanSelection(int offset);
    void addSelectedCandidate();
    // `completion` learns once, on the main thread, whether the copy was saved.
    void addCandidate(const LookupCandidate &candidate, bool fromScan, Completion completion) override;
    std::optional<QString> alertMessage() const override;
    void finishCandidateAddition(const RecordItem &record, bool fromScan);
    void recordScanSessionAddition(const QUuid &id);
    void cancelCandidateSelection();
    void redoSelectedLookup();

    // --- Duplicates, manual copies, undoing the last scan ------------------------
    void showExistingDuplicate();
    void addAnotherCopy();
    void addManualRecord();
    void undoLastScan();

    // --- Scan batch ------------------------------------------------------------
    const std::optional<QUuid> &scanBatchID() const { return m_scanBatchID; }
    const QString &scanBatchKey() const { return m_scanBatchKey; }
    bool scanBatchSelectionLocked() const;
    bool selectScanBatch(const std::optional<QUuid> &id);
    bool attachNewCopyToScanBatch(RecordItem &record, LibraryDocument &document);

    // --- Values after adding -----------------------------------------------------
    void enqueueScanValueLookup(const RecordItem &record);
    void refreshValue(const QUuid &id, bool presentErrors);
    void presentValueCandidates(const QList<LookupCandidate> &candidates, const RecordItem &record);
    void lookupMarketplaceValue(const BulkValueEntry &entry, RemoteCallback<BulkValueResult> done);
    // The bulk review's lookup of one entry: its linked release, else the one
    // release that safely matches a barcode variant. Fails as cancelled when
    // the Discogs token was removed or changed meanwhile.
    void lookupBulkValue(const BulkValueEntry &entry, const Cancellation &cancel, RemoteCallback<BulkValueResult> done);
    using BulkValueSearch
        = std::function<void(const QString &barcode, const QString &currency, RemoteCallback<QList<LookupCandidate>>)>;
    using BulkValuePrice = std::function<void(qint64 releaseID, const QString &currency, RemoteCallback<PriceRange>)>;
    // That lookup on any source of answers; the currency is the snapshot's.
    static void loadBulkValue(const BulkValueEntry &entry, BulkValueSearch search, BulkValuePrice price,
                              const Cancellation &cancel, RemoteCallback<BulkValueResult> done);
    // Saves a fetched value on the copy as it was when the lookup started
    // (`startedFrom`), only while its edition and value are still those; false
    // when the value is refused at once. `unsaved` hears of a save that the
    // copy's later state made moot: true when the copy changed meanwhile.
    // Refused at once: the reason (a release of another copy, or a price the
    // value checks refuse); none when the save was started.
    std::optional<BulkValueError> applyMarketplaceValue(const PriceRange &price, qint64 releaseID,
                                                        const RecordItem &startedFrom,
                                                        std::function<void(bool changed)> unsaved = {});

    // --- Release search ----------------------------------------------------------
    // MusicBrainz, and Discogs with a stored token: the first 50 of each, merged;
    // a failed source is a warning. Answers once.
    void searchReleases(const ReleaseSearch &search, const Cancellation &cancel,
                        std::function<void(RemoteResult<ReleaseSearchAnswer>)> done);

    // Called by the app model after every library change, success or not.
    void recordChangeFinished(bool success);
    // After undo or redo: forgets added copies that are no longer there.
    void keepAddedRecordsPresent();

Q_SIGNALS:
    void changed(sleevebox::ScanSession::Member member);

private:
    struct LookupRun;
    struct ValueWorker;

    void announce(Member member) { Q_EMIT changed(member); }
    // Every observable member is written here: assigned, then announced.
    template <typename T, typename V> void assign(T &member, V &&value, Member which)
    {
        member = std::forward<V>(value);
        announce(which);
    }
    void renewFocus();
    // Drops the suggestions on screen, their choice and the value release being chosen.
    void clearSuggestions();
    // Makes any running lookup stale.
    void stopLookup();
    // Whether a barcode's lookup may start now: no change is being saved and
    // no scan is in hand.
    bool canStartLookup() const;
    void startLookup(const QString &barcode);
    void setPendingBarcode(const QString &barcode) { assign(m_pendingBarcode, barcode, Member::pendingBarcode); }
    void setCandidates(const QList<LookupCandidate> &candidates)
    {
        assign(m_candidates, candidates, Member::candidates);
    }
    void setScanLookupIncomplete(bool value) { assign(m_scanLookupIncomplete, value, Member::scanLookupIncomplete); }
    void setValueCandidate(const std::optional<BulkValueEntry> &entry)
    {
        assign(m_valueCandidate, entry, Member::valueCandidate);
    }
    void setRelookupRecordID(const std::optional<QUuid> &id)
    {
        assign(m_relookupRecordID, id, Member::relookupRecordID);
    }
    void setIsLookingUp(bool value) { assign(m_isLookingUp, value, Member::isLookingUp); }
    void setValueLookupRecordID(const std::optional<QUuid> &id)
    {
        assign(m_valueLookupRecordID, id, Member::valueLookupRecordID);
    }
    void setScanSessionAddedRecordIDs(const QList<QUuid> &ids)
    {
        assign(m_scanSessionAddedRecordIDs, ids, Member::scanSessionAddedRecordIDs);
    }
    void setScanSessionQueuedBarcodes(const QStringList &barcodes)
    {
        assign(m_scanSessionQueuedBarcodes, barcodes, Member::scanSessionQueuedBarcodes);
    }
    void setScanSessionCapturedCount(int count)
    {
        assign(m_scanSessionCapturedCount, std::max(0, count), Member::scanSessionCapturedCount);
    }
    void setScanSessionResolvedCount(int count)
    {
        assign(m_scanSessionResolvedCount, std::max(0, count), Member::scanSessionResolvedCount);
    }
    void setLastScanSessionCapturedBarcode(const QString &barcode)
    {
        assign(m_lastScanSessionCapturedBarcode, barcode, Member::lastScanSessionCapturedBarcode);
    }
    void setScanSessionActive(bool active) { assign(m_scanSessionActive, active, Member::scanSessionActive); }
    void setScanBatchID(const std::optional<QUuid> &id) { assign(m_scanBatchID, id, Member::scanBatchID); }

    // The lookup task, a step at a time; each step checks that it is current.
    bool isCurrent(const LookupRun &run) const;
    void runLookup(const std::shared_ptr<LookupRun> &run);
    void searchStage(const std::shared_ptr<LookupRun> &run, bool discogs, qsizetype variant,
                     std::function<void()> next);
    void publishLookup(const LookupRun &run);
    void runChange(const LibraryDocument &document, const QString &actionName, bool forceBackup,
                   std::function<void(bool)> completion);
    // Saves the library with `record` added first; `completion` learns whether it
    // was saved and gets the copy as saved.
    void runAddition(const LibraryDocument &document, const RecordItem &record, bool sharedSortName,
                     const QString &actionName, std::function<void(bool, const RecordItem &)> completion);
    void runValueWorker();
    void runRefresh(const QUuid &id, const RecordItem &snapshot, bool presentErrors);
    void chooseValueRelease(const LookupCandidate &candidate, const BulkValueEntry &entry);
    std::optional<QString> discogsToken();
    QString userAgent() const;
    std::optional<RecordItem> recordWithID(const QUuid &id) const;

    AppModel &m_model;
    SettingsStore &m_batchDefaults;
    ScanServices m_services;
    RemoteEndpoints m_endpoints;
    std::unique_ptr<ScannerInput> m_scannerInput;

    QString m_pendingBarcode;
    QList<LookupCandidate> m_candidates;
    std::optional<QString> m_selectedCandidateID;
    bool m_scanLookupIncomplete = false;
    QList<QUuid> m_duplicateRecordIDs;
    std::optional<QUuid> m_selectedDuplicateRecordID;
    std::optional<BulkValueEntry> m_valueCandidate;
    std::optional<QUuid> m_relookupRecordID;
    bool m_isLookingUp = false;
    std::optional<QUuid> m_valueLookupRecordID;
    QList<QUuid> m_scanSessionAddedRecordIDs;
    QStringList m_scanSessionQueuedBarcodes;
    int m_scanSessionCapturedCount = 0;
    int m_scanSessionResolvedCount = 0;
    QString m_lastScanSessionCapturedBarcode;
    bool m_scanSessionActive = false;
    QUuid m_focusScannerNonce = QUuid::createUuid();

    bool m_isAddingScannedRecord = false;
    std::optional<DeferredScanAddition> m_deferredScanAddition;
    std::optional<Cancellation> m_lookupTask;
    QUuid m_lookupGeneration = QUuid::createUuid();

    QList<BulkValueEntry> m_scanValueQueue;
    std::shared_ptr<ValueWorker> m_scanValueWorker;
    std::optional<Cancellation> m_refreshTask;

    std::optional<QUuid> m_scanBatchID;
    QString m_scanBatchKey;

    // Passing over the whole collection for every scan would cost the main
    // thread more than the addition itself.
    std::unique_ptr<OwnedCopies> m_ownedCopies;
};

} // namespace sleevebox
