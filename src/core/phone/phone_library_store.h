#pragma once

#include "core/backup/collection_backup.h"
#include "core/base/result.h"
#include "core/editing/record_bulk_edit.h"
#include "core/library/collection_batch.h"
#include "core/library/library_document.h"
#include "core/library/smart_collection.h"
#include "core/library/wanted_release.h"
#include "core/model/listening_entry.h"
#include "core/model/record_item.h"
#include "core/phone/phone_library_failure.h"
#include "core/phone/phone_scan.h"
#include "core/store/library_store.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace sleevebox {

class Clock;

// What every successful operation of the phone library returns.
struct PhoneLibrarySnapshot {
    quint64 revision = 0; // grows with every snapshot handed out
    LibraryDocument document;
    // The queue as shown: a scan whose id is a copy's shows as saved, without
    // candidates or message.
    QList<PhoneScan> scans;
};

using PhoneLibraryResult = Result<PhoneLibrarySnapshot, PhoneLibraryFailure>;

// One automatic snapshot file of the phone library.
struct PhoneRecoveryBackup {
    QString url;
    std::optional<QDateTime> modifiedAt;
    friend bool operator==(const PhoneRecoveryBackup &, const PhoneRecoveryBackup &) = default;
};

// The phone companion's library folder: "collection.json" with its assets and
// "Backups", the scan queue "scan-queue.json" and "mutation-device-id".
// Synchronous and used from one thread at a time; PhoneLibrary runs it one
// operation after another. Every change checks what the caller saw, builds
// the new document, commits it only when the library file still holds what
// was loaded, and returns a new snapshot; a refused operation writes nothing.
class PhoneLibraryStore {
public:
    static inline const QString libraryFileName = QStringLiteral("collection.json");
    static inline const QString queueFileName = QStringLiteral("scan-queue.json");
    static inline const QString deviceIDFileName = QStringLiteral("mutation-device-id");

    // Reads and writes nothing. `clock` must outlive the store.
    PhoneLibraryStore(const QString &directory, const Clock &clock);
    ~PhoneLibraryStore();

    const QString &directory() const { return m_directory; }

    // Loads the library (a new one when there is no file) and the queue; a
    // queue file that cannot be read fails the open as damagedQueue, keeps
    // the file and leaves the store not loaded. Writes nothing.
    PhoneLibraryResult open();
    PhoneLibraryResult snapshot();

    // --- Copies, listenings, smart collections, wantlist -----------------------
    PhoneLibraryResult saveRecord(const RecordItem &record, const std::optional<RecordItem> &replacing);
    PhoneLibraryResult logListening(const QUuid &recordID, const ListeningEntry &entry);
    PhoneLibraryResult replaceRecords(
        const QList<RecordReplacement> &replacements, const std::optional<SmartCollection> &collection);
    PhoneLibraryResult saveCollection(
        const SmartCollection &collection, const std::optional<SmartCollection> &replacing);
    PhoneLibraryResult deleteCollection(const SmartCollection &collection);
    PhoneLibraryResult editListening(
        const QUuid &recordID, const ListeningEntry &original, const std::optional<ListeningEntry> &replacement);
    PhoneLibraryResult enqueueListening(const QUuid &recordID);
    PhoneLibraryResult setListeningQueue(const QList<QUuid> &ids, const QList<QUuid> &replacing);
    PhoneLibraryResult addToCollection(const SmartCollection &collection, const RecordItem &record);
    PhoneLibraryResult deleteRecord(const RecordItem &record);
    PhoneLibraryResult saveWanted(const WantedRelease &wanted, const std::optional<WantedRelease> &replacing);
    // A purchase action applied to this library, with its receipt.
    PhoneLibraryResult acquireWanted(const WantedRelease &wanted, const QString &location,
        const std::optional<QString> &amount, const std::optional<QString> &currency);

    // This phone's id in the receipts of the actions it applies: made once
    // and kept in "mutation-device-id".
    Result<QUuid, PhoneLibraryFailure> mutationDeviceID();

    // --- Scans -------------------------------------------------------------------
    // Whether the barcode's key is a scan's, or a copy's barcode key.
    static bool containsBarcode(
        const QString &barcode, const QList<PhoneScan> &scans, const QList<RecordItem> &records);
    PhoneLibraryResult createScanBatch(const CollectionBatchDetails &details, const QUuid &id);
    PhoneLibraryResult capture(const QString &barcode, bool allowDuplicate, std::optional<LookupSource> source,
        const std::optional<QUuid> &batchID, bool localOnly);
    PhoneLibraryResult lookupFinished(const QUuid &id, const QList<LookupCandidate> &candidates,
        const std::optional<QString> &error, const std::optional<QString> &manualSearch, LookupSource source);
    PhoneLibraryResult addSingleBarcodeMatch(const QUuid &scanID, const QString &candidateID,
        const std::optional<QString> &location, const std::optional<QString> &purchaseCurrency);
    PhoneLibraryResult addCandidate(const QUuid &scanID, const QString &candidateID,
        const std::optional<QString> &location, bool allowDuplicate, const std::optional<QString> &purchaseCurrency);
    PhoneLibraryResult removeScan(const QUuid &id);
    // The one candidate of a scan that may be added without asking.
    static std::optional<LookupCandidate> directAddCandidate(const PhoneScan &scan, const QList<RecordItem> &records);

    // --- Backups and the cloud document ------------------------------------------
    // Whether a library is empty enough to be replaced by a backup: no copies,
    // boxes, batches, addresses, checks, wanted releases, sales, loans or
    // receipts, and no smart collections but the starters (ids aside).
    static bool canImportBackup(const LibraryDocument &document);
    PhoneLibraryResult importBackup(const CollectionBackup &backup, const std::optional<LibraryDocument> &replacing);
    Result<QByteArray, PhoneLibraryFailure> backupData(const CollectionBackup::Covers &cachedCovers);
    PhoneLibraryResult cloudSnapshot();
    // Commits the document the sync made from `replacing`, then marks the
    // queued scans that became copies as saved. A failed commit leaves the
    // queue as it was; a queue write failing after a good commit is reported,
    // and the next application marks those scans again.
    PhoneLibraryResult applyCloudDocument(const LibraryDocument &document, const LibraryDocument &replacing);
    QList<PhoneRecoveryBackup> recoveryBackups() const;
    Result<CollectionBackup, PhoneLibraryFailure> readRecoveryBackup(const QString &url) const;
    PhoneLibraryResult restoreCopies(
        const CollectionBackup &backup, const QSet<QUuid> &ids, const LibraryDocument &expected);

    // --- Boxes and locations -------------------------------------------------------
    PhoneLibraryResult addLocation(const QString &name);
    PhoneLibraryResult removeLocation(const QString &name);
    PhoneLibraryResult createBox(const QString &name, qint64 capacity);
    PhoneLibraryResult placeCopy(const RecordItem &record, const SavedBox &box, const LibraryDocument &expected);
    PhoneLibraryResult startBoxInventory(const SavedBox &box, const LibraryDocument &expected);
    PhoneLibraryResult observeBoxInventory(
        const BoxInventoryCheck &check, const QString &barcode, const std::optional<RecordItem> &record);
    PhoneLibraryResult finishBoxInventory(const BoxInventoryCheck &check, bool cancelled);
    PhoneLibraryResult setBoxPacked(bool packed, const RecordItem &record, const SavedBox &box);

private:
    using Status = std::optional<PhoneLibraryFailure>;

    Timestamp now() const;
    Status verifyLiveDocument();
    // Validates and writes the document (format 19) when the file still holds
    // the loaded one; the loaded document changes only when that succeeded.
    Status commit(LibraryDocument document, bool forceBackup);
    // commit() and a snapshot.
    PhoneLibraryResult committed(LibraryDocument document, bool forceBackup = false);
    // Writes the queue file; the queue in memory changes only when that succeeded.
    Status saveQueue(const QList<PhoneScan> &scans);
    PhoneLibraryResult savedQueue(const QList<PhoneScan> &scans);
    // The copy joins the batch of the queued scan with its id, if any.
    Status attachScanBatch(const RecordItem &record, LibraryDocument &document) const;
    // The queue with every scan whose id is among `ids` marked saved.
    QList<PhoneScan> markedSaved(const QSet<QUuid> &ids) const;
    bool hasPersistedFile() const;

    QString m_directory;
    const Clock &m_clock;
    LibraryStore m_store;
    QString m_queueURL;
    std::optional<LibraryDocument> m_document;
    QList<PhoneScan> m_scans;
    bool m_queueReadable = false;
    quint64 m_revision = 0;
    bool m_hasPersistedDocument = false;
};

} // namespace sleevebox
