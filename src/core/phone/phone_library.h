/*
 * Puts an asynchronous front on the phone store. Each operation packs its arguments into a lambda
 * and hands it to run(), which queues it on a pool with one thread and returns a future for the
 * result. The store is thus used by one operation at a time, in the order of the calls, and needs
 * no lock here. Store failures travel inside the result of the future. canImportBackup() is the
 * exception: it is static and runs at once on the caller's thread.
 */
#pragma once

#include "core/phone/phone_library_store.h"
#include "core/store/cloud_library.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <type_traits>

namespace sleevebox {

// The phone companion's library store as the phone runs it: one operation at
// a time on its own thread, each answered by a future. The desktop never
// opens a phone's folder; tests and recovery code do, and cloud sync tests
// use it as a phone-like library.
class PhoneLibrary final : public CloudLibrary {
public:
    using Future = QFuture<PhoneLibraryResult>;

    // Reads and writes nothing. `clock` must outlive the library.
    PhoneLibrary(const QString &directory, const Clock &clock);
    // Waits for the operations already asked for.
    ~PhoneLibrary() override;
    // Queued lambdas hold the address of this object, so it must be neither copied nor moved;
    // deleting the copy operations rules out moves too.
    PhoneLibrary(const PhoneLibrary &) = delete;
    PhoneLibrary &operator=(const PhoneLibrary &) = delete;

    // Whether a library is empty enough to be replaced by a backup.
    static bool canImportBackup(const LibraryDocument &document)
    {
        return PhoneLibraryStore::canImportBackup(document);
    }

    Future open()
    {
        return run([](PhoneLibraryStore &s) { return s.open(); });
    }
    Future snapshot()
    {
        return run([](PhoneLibraryStore &s) { return s.snapshot(); });
    }

    // Without `replacing` the copy is added and its id must be new. With it, the stored copy must
    // still equal `replacing`, or the answer is staleEdit.
    Future saveRecord(const RecordItem &record, const std::optional<RecordItem> &replacing)
    {
        // Captured by value, because references to the arguments could dangle by the time the pool
        // thread runs this. The same holds for the operations below that take arguments.
        return run([=](PhoneLibraryStore &s) { return s.saveRecord(record, replacing); });
    }
    // Sending an identical entry again adds nothing and answers with a snapshot, so a retry does
    // not log twice. The same entry id with other content is staleEdit.
    Future logListening(const QUuid &recordID, const ListeningEntry &entry)
    {
        return run([=](PhoneLibraryStore &s) { return s.logListening(recordID, entry); });
    }
    // The replacements go into one commit or none does. With `collection`, the replaced copies
    // must also match its rules afterwards.
    Future replaceRecords(
        const QList<RecordReplacement> &replacements, const std::optional<SmartCollection> &collection)
    {
        return run([=](PhoneLibraryStore &s) { return s.replaceRecords(replacements, collection); });
    }
    Future saveCollection(const SmartCollection &collection, const std::optional<SmartCollection> &replacing)
    {
        return run([=](PhoneLibraryStore &s) { return s.saveCollection(collection, replacing); });
    }
    Future deleteCollection(const SmartCollection &collection)
    {
        return run([=](PhoneLibraryStore &s) { return s.deleteCollection(collection); });
    }
    // Without `replacement` the entry is removed; a replacement must keep the id of `original`.
    Future editListening(
        const QUuid &recordID, const ListeningEntry &original, const std::optional<ListeningEntry> &replacement)
    {
        return run([=](PhoneLibraryStore &s) { return s.editListening(recordID, original, replacement); });
    }
    // Adds an active copy at the end of the queue. A copy that is already queued keeps its place.
    Future enqueueListening(const QUuid &recordID)
    {
        return run([=](PhoneLibraryStore &s) { return s.enqueueListening(recordID); });
    }
    // `ids` is the whole new queue in play order, so an active copy left out of it loses its
    // place. `replacing` is the queue the caller last saw.
    Future setListeningQueue(const QList<QUuid> &ids, const QList<QUuid> &replacing)
    {
        return run([=](PhoneLibraryStore &s) { return s.setListeningQueue(ids, replacing); });
    }
    // Changes the copy's tags, not the collection. The answer is collectionRules when no tags can
    // be worked out for the copy.
    Future addToCollection(const SmartCollection &collection, const RecordItem &record)
    {
        return run([=](PhoneLibraryStore &s) { return s.addToCollection(collection, record); });
    }
    // A copy named by a loan stays, even if that loan has been returned; the answer is then
    // linkedCopy.
    Future deleteRecord(const RecordItem &record)
    {
        return run([=](PhoneLibraryStore &s) { return s.deleteRecord(record); });
    }
    Future saveWanted(const WantedRelease &wanted, const std::optional<WantedRelease> &replacing)
    {
        return run([=](PhoneLibraryStore &s) { return s.saveWanted(wanted, replacing); });
    }
    // Without `currency`, the currency of the wanted release is used.
    Future acquireWanted(const WantedRelease &wanted, const QString &location, const std::optional<QString> &amount,
        const std::optional<QString> &currency)
    {
        return run([=](PhoneLibraryStore &s) { return s.acquireWanted(wanted, location, amount, currency); });
    }

    Future createScanBatch(const CollectionBatchDetails &details, const QUuid &id)
    {
        return run([=](PhoneLibraryStore &s) { return s.createScanBatch(details, id); });
    }
    Future capture(const QString &barcode, bool allowDuplicate = false,
        std::optional<LookupSource> source = std::nullopt, const std::optional<QUuid> &batchID = std::nullopt,
        bool localOnly = false)
    {
        return run(
            [=](PhoneLibraryStore &s) { return s.capture(barcode, allowDuplicate, source, batchID, localOnly); });
    }
    Future lookupFinished(const QUuid &id, const QList<LookupCandidate> &candidates,
        const std::optional<QString> &error, const std::optional<QString> &manualSearch, LookupSource source)
    {
        return run([=](PhoneLibraryStore &s) { return s.lookupFinished(id, candidates, error, manualSearch, source); });
    }
    Future addSingleBarcodeMatch(const QUuid &scanID, const QString &candidateID,
        const std::optional<QString> &location, const std::optional<QString> &purchaseCurrency)
    {
        return run([=](PhoneLibraryStore &s) {
            return s.addSingleBarcodeMatch(scanID, candidateID, location, purchaseCurrency);
        });
    }
    Future addCandidate(const QUuid &scanID, const QString &candidateID, const std::optional<QString> &location,
        bool allowDuplicate, const std::optional<QString> &purchaseCurrency)
    {
        return run([=](PhoneLibraryStore &s) {
            return s.addCandidate(scanID, candidateID, location, allowDuplicate, purchaseCurrency);
        });
    }
    Future removeScan(const QUuid &id)
    {
        return run([=](PhoneLibraryStore &s) { return s.removeScan(id); });
    }

    Future importBackup(const CollectionBackup &backup, const std::optional<LibraryDocument> &replacing)
    {
        return run([=](PhoneLibraryStore &s) { return s.importBackup(backup, replacing); });
    }
    QFuture<Result<QByteArray, PhoneLibraryFailure>> backupData(const CollectionBackup::Covers &cachedCovers)
    {
        return run([=](PhoneLibraryStore &s) { return s.backupData(cachedCovers); });
    }
    Future cloudSnapshot()
    {
        return run([](PhoneLibraryStore &s) { return s.cloudSnapshot(); });
    }
    Future applyCloudDocument(const LibraryDocument &document, const LibraryDocument &replacing)
    {
        return run([=](PhoneLibraryStore &s) { return s.applyCloudDocument(document, replacing); });
    }
    QFuture<QList<PhoneRecoveryBackup>> recoveryBackups()
    {
        return run([](PhoneLibraryStore &s) { return s.recoveryBackups(); });
    }
    QFuture<Result<CollectionBackup, PhoneLibraryFailure>> readRecoveryBackup(const QString &url)
    {
        return run([=](PhoneLibraryStore &s) { return s.readRecoveryBackup(url); });
    }
    Future restoreCopies(const CollectionBackup &backup, const QSet<QUuid> &ids, const LibraryDocument &expected)
    {
        return run([=](PhoneLibraryStore &s) { return s.restoreCopies(backup, ids, expected); });
    }

    Future addLocation(const QString &name)
    {
        return run([=](PhoneLibraryStore &s) { return s.addLocation(name); });
    }
    // Edits the list of saved locations only; the location texts of copies are not rewritten here.
    Future removeLocation(const QString &name)
    {
        return run([=](PhoneLibraryStore &s) { return s.removeLocation(name); });
    }
    Future createBox(const QString &name, qint64 capacity)
    {
        return run([=](PhoneLibraryStore &s) { return s.createBox(name, capacity); });
    }
    // `expected` must equal the whole stored document, since the place in the box is worked out
    // from the other copies as well.
    Future placeCopy(const RecordItem &record, const SavedBox &box, const LibraryDocument &expected)
    {
        return run([=](PhoneLibraryStore &s) { return s.placeCopy(record, box, expected); });
    }
    Future startBoxInventory(const SavedBox &box, const LibraryDocument &expected)
    {
        return run([=](PhoneLibraryStore &s) { return s.startBoxInventory(box, expected); });
    }
    // Without `record`, the barcode is noted with no copy id.
    Future observeBoxInventory(
        const BoxInventoryCheck &check, const QString &barcode, const std::optional<RecordItem> &record)
    {
        return run([=](PhoneLibraryStore &s) { return s.observeBoxInventory(check, barcode, record); });
    }
    Future finishBoxInventory(const BoxInventoryCheck &check, bool cancelled)
    {
        return run([=](PhoneLibraryStore &s) { return s.finishBoxInventory(check, cancelled); });
    }
    // The copy must already be among the box's contents; this marks it and does not move it.
    Future setBoxPacked(bool packed, const RecordItem &record, const SavedBox &box)
    {
        return run([=](PhoneLibraryStore &s) { return s.setBoxPacked(packed, record, box); });
    }

    // The cloud-library role: the document of cloudSnapshot(), and the
    // document of the snapshot applyCloudDocument() returns.
    QFuture<StoreResult<LibraryDocument>> cloudDocument() override;
    QFuture<StoreResult<LibraryDocument>> commitCloudDocument(
        const LibraryDocument &document, const LibraryDocument &replacing) override;

private:
    // The type of the future follows from what `operation` returns, so snapshots, backup bytes and
    // lists of backups share this one path.
    template <class F> QFuture<std::invoke_result_t<F, PhoneLibraryStore &>> run(F operation)
    {
        // The lambda owns the operation, since it may run after the caller has returned. It is not
        // mutable, so `operation` must be callable as const.
        return QtConcurrent::run(
            m_pool.get(), [this, operation = std::move(operation)] { return operation(*m_store); });
    }

    // Declared before the pool, so it is destroyed after it.
    std::unique_ptr<PhoneLibraryStore> m_store;
    std::unique_ptr<QThreadPool> m_pool;
};

} // namespace sleevebox
