#pragma once

#include "core/library/box_address.h"
#include "core/library/collection_batch.h"
#include "core/library/library_store_error.h"
#include "core/library/library_validation_error.h"
#include "core/library/mobile_mutation_receipt.h"
#include "core/library/record_loan.h"
#include "core/library/saved_box.h"
#include "core/library/smart_collection.h"
#include "core/library/sold_record.h"
#include "core/library/storage_layout.h"
#include "core/library/storage_layout_error.h"
#include "core/library/wanted_release.h"
#include "core/base/result.h"
#include "core/model/record_item.h"
#include "core/values/coding_error.h"
#include "core/values/json_reader.h"
#include "core/values/json_writer.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QSet>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace sleevebox {

class StreamedRecords;

// The whole library as one value: what "collection.json" holds, what snapshots
// and undo keep and what both sync mechanisms exchange. Copies share their data
// until one is changed, and equality answers at once for shared data.
//
// Coding: encode() writes all eleven keys (the writer sorts them); decode()
// reads the keys a file's version requires, keeps the version as read, and
// validates, so a decoded document is always valid. Encoding never validates:
// callers run validate() first.
class LibraryDocument {
public:
    static constexpr qint64 currentFormatVersion = 19;

    // Version 19 and every list empty (no smart collections).
    LibraryDocument();
    LibraryDocument(qint64 formatVersion, const QList<RecordItem> &records,
        const QList<SmartCollection> &smartCollections, const QList<SavedBox> &savedBoxes,
        const QStringList &savedLocations, const QList<CollectionBatch> &batches, const StorageLayout &storageLayout,
        const QList<WantedRelease> &wantlist, const QList<SoldRecord> &sales, const QList<RecordLoan> &loans,
        const QList<MobileMutationReceipt> &mobileReceipts);
    LibraryDocument(const LibraryDocument &other);
    LibraryDocument(LibraryDocument &&other) noexcept;
    LibraryDocument &operator=(const LibraryDocument &other);
    LibraryDocument &operator=(LibraryDocument &&other) noexcept;
    ~LibraryDocument();

    // A new library: the current version, the starter smart collections (new ids)
    // and nothing else.
    static LibraryDocument newLibrary();
    // What a legacy file (a bare array of records) reads as: version 1, the
    // records, the starter smart collections, every other list empty.
    static LibraryDocument fromLegacyRecords(const QList<RecordItem> &records);

    qint64 formatVersion() const;
    const QList<RecordItem> &records() const;
    const QList<SmartCollection> &smartCollections() const;
    const QList<SavedBox> &savedBoxes() const;
    const QStringList &savedLocations() const;
    const QList<CollectionBatch> &batches() const;
    const StorageLayout &storageLayout() const;
    const QList<WantedRelease> &wantlist() const;
    const QList<SoldRecord> &sales() const;
    const QList<RecordLoan> &loans() const;
    const QList<MobileMutationReceipt> &mobileReceipts() const;

    void setFormatVersion(qint64 version);
    void setRecords(const QList<RecordItem> &records);
    void setSmartCollections(const QList<SmartCollection> &collections);
    void setSavedBoxes(const QList<SavedBox> &boxes);
    void setSavedLocations(const QStringList &locations);
    void setBatches(const QList<CollectionBatch> &batches);
    void setStorageLayout(const StorageLayout &layout);
    void setWantlist(const QList<WantedRelease> &wantlist);
    void setSales(const QList<SoldRecord> &sales);
    void setLoans(const QList<RecordLoan> &loans);
    void setMobileReceipts(const QList<MobileMutationReceipt> &receipts);

    // The first broken rule, checked in a fixed order; nothing when valid.
    // Never changes the document.
    std::optional<LibraryValidationError> validate() const;
    // validate(), leaving out the item-by-item checks of items `checkedBefore`
    // vouches for (the same data already checked in a document of this
    // version); the rules across items are all checked. An item's place counts
    // the copies, then the wanted releases, then the sold copies.
    using CheckedItem = std::function<bool(qsizetype place, const RecordItem &item)>;
    std::optional<LibraryValidationError> validate(const CheckedItem &checkedBefore) const;
    // validate(checkedBefore) of a document made from `validBefore`, which
    // validate() found valid: while every list but the copies is shared with
    // it and the copies keep their ids in place, only the few copies whose
    // data changed are checked, so an edit costs no whole-library check.
    std::optional<LibraryValidationError> validateSince(
        const LibraryDocument &validBefore, const CheckedItem &checkedBefore) const;
    // True when both share the same data, so they are equal without a look.
    bool sharesDataWith(const LibraryDocument &other) const { return d == other.d; }
    // This document with every part, and every copy, that equals one of
    // `current` taking over `current`'s shared data (a copy goes by its id).
    // A document read from a file then differs from the library in memory
    // only where the values differ, so whatever follows a change by the
    // copies whose data changed follows only those. Library-sized: for a worker.
    LibraryDocument sharingEqualParts(const LibraryDocument &current) const;

    // Sets, replaces (moving it to the end) or, with no levels, removes the
    // address of `box`, which must be stored exactly as given, starting from
    // `previous`, the address the caller began editing from. Fails with
    // `changed` for stale input and `invalid` for a bad address, and then
    // leaves the document as it was.
    std::optional<StorageLayoutError> setBoxAddress(
        const BoxAddress &address, const SavedBox &box, const std::optional<BoxAddress> &previous);

    // Box inventory checks. Each checks what the caller saw against the stored
    // document first and leaves the document as it was when it fails.
    // Starts a check of `box` (stored exactly so) and gives its id.
    Result<QUuid, StorageLayoutError> startBoxInventory(const SavedBox &box, Timestamp at);
    // Records one observation in the stored check equal to `check`.
    std::optional<StorageLayoutError> observeBoxInventory(
        const BoxInventoryCheck &check, const QString &barcode, const std::optional<QUuid> &copyID, Timestamp at);
    // Completes or cancels the stored check equal to `check`; a cancel works
    // also after the box changed or was removed. Drops the oldest closed checks
    // of the box beyond the kept number.
    std::optional<StorageLayoutError> finishBoxInventory(const BoxInventoryCheck &check, bool cancelled, Timestamp at);
    // --- Batches -------------------------------------------------------------
    // Each checks the request against the stored records, sales and batches and
    // leaves the document as it was when it fails. Batches that the caller
    // holds (`expected`, `batch`) must still be stored exactly as given.

    // Appends a new batch with the given copies in it; raises the format
    // version to 16 when it is lower.
    std::optional<CollectionBatchError> addBatch(
        const CollectionBatch &batch, const QSet<QUuid> &recordIDs, Timestamp date);
    // Puts `batch` in the place of the stored `expected` (details, archiving).
    std::optional<CollectionBatchError> updateBatch(const CollectionBatch &batch, const CollectionBatch &expected);
    std::optional<CollectionBatchError> addToBatch(
        const CollectionBatch &batch, const QSet<QUuid> &recordIDs, Timestamp date);
    // The stage's own conditions (a sale for sold and delivered, a valid
    // listing for priced and prepared) come before the batch's.
    std::optional<CollectionBatchError> progressBatch(
        const CollectionBatch &batch, const QSet<QUuid> &recordIDs, BatchStage stage, Timestamp date);

    // --- Coding ------------------------------------------------------------

    // The document as reading its encoded bytes gives it back: decoding tidies
    // every item's tags, so untidied ones are tidied here. Parts that need
    // nothing stay shared with this document.
    LibraryDocument storedForm() const;

    // All eleven keys, each always.
    void encode(JsonWriter &writer) const;
    // The file bytes: sorted keys, no white space; image bytes through the hook
    // (blob references in the library file), base64 text without one. Fails
    // only for values JSON cannot hold (a NaN amount).
    CodingResult<QByteArray> encoded(const JsonWriter::BinaryWriter &writeBinary = {}) const;
    // The same bytes handed to `sink` piece by piece as they are made (the
    // records a block at a time), so they need never be held whole. Stops at
    // the first failure, after which the pieces handed over are no document.
    std::optional<CodingError> encodeInPieces(const std::function<void(QByteArrayView piece)> &sink,
        const JsonWriter::BinaryWriter &writeBinary = {}) const;

    // Reads by the version table and validates; a validation failure becomes
    // the corrupt-data error "Invalid collection data." with the validation
    // message as its underlying description. Throws CodingError.
    static LibraryDocument decode(const JsonObjectReader &reader);
    // decode() that keeps, for each record equal to the one of its id in
    // `known`, that record of `known`: a second reading of a library mostly
    // like the one in memory then holds only what differs.
    static LibraryDocument decode(const JsonObjectReader &reader, const QList<RecordItem> &known);
    // decode() that takes the records `streamed` decoded while the bytes were read.
    static LibraryDocument decode(
        const JsonObjectReader &reader, const QList<RecordItem> &known, StreamedRecords *streamed);
    // decode() of a whole file's bytes.
    static CodingResult<LibraryDocument> decoded(const QByteArray &bytes, const JsonReadOptions &options = {});

    // The reading options of a plain library decoder: the library date rule and
    // image bytes as base64 text.
    static JsonReadOptions storageDecoderOptions() { return {}; }

    // The integer "formatVersion" of a JSON object, read without looking at
    // anything else; nothing when the bytes are no such object.
    static std::optional<qint64> headerFormatVersion(const QByteArray &bytes);
    // unsupportedFormat for a version above the current one.
    static std::optional<LibraryStoreError> checkFormatVersion(qint64 version);

    bool operator==(const LibraryDocument &other) const;
    bool operator!=(const LibraryDocument &other) const { return !(*this == other); }

private:
    // encode() with the keys already in code-point order (the same bytes from a
    // sorting writer), so the library-sized records are never moved.
    void encodeSorted(JsonWriter &writer) const;
    void encodeBeforeRecords(JsonWriter &writer) const;
    void encodeAfterRecords(JsonWriter &writer) const;

    class Data;
    QSharedDataPointer<Data> d;
};

} // namespace sleevebox
