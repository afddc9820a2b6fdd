/*
 * Builds the inputs of a three-way merge and reads back its conflicts. A test makes a base
 * document, derives a local and a remote one by running lists of Edit closures over copies, and
 * passes the three to review(). Edits are layered: a general one reads a collection from the
 * document, lets a callback change it and writes it back, and narrower ones only supply the
 * callback. Objects are tied together by number alone, since equal numbers give equal uuids.
 */
#pragma once

// Library versions for the merge review tests: small documents built from
// numbered ids, and the edits that make local and remote versions of them.

#include "core/library/box_inventory_check.h"
#include "core/library/mobile_mutation_receipt.h"
#include "core/sync/phone_cloud_merge_review.h"
#include "core/values/text.h"
#include "sync_samples.h"

#include <gtest/gtest.h>

#include <functional>

namespace sleevebox::samples {

// Helpers as static members, so that they meet no other test's names in a
// unity build.
struct Review {
    using Edit = std::function<void(LibraryDocument &)>;

    // Text form of the uuid that the builders store for the same number.
    static QString id(int n) { return Text::uuidString(uuid(n)); }

    static RecordLoan loan(int n, int record, bool returned = false)
    {
        // A returned loan gets a timestamp 100000 above its start, so it ends after it began.
        return RecordLoan(uuid(n), copy(record), QStringLiteral("Ann"), Timestamp(700000000), std::nullopt,
            returned ? std::optional<Timestamp>(Timestamp(700100000)) : std::nullopt, QString());
    }

    static SmartCollection smart(int n, const QString &name)
    {
        SmartCollection collection;
        collection.id = uuid(n);
        collection.name = name;
        return collection;
    }

    static SavedBox box(int n, const QString &name, QList<QUuid> records = {})
    {
        // The capacity is 20 whatever the list holds; the number of records is not compared with
        // it here.
        SavedBox saved;
        saved.id = uuid(n);
        saved.name = name;
        saved.capacity = 20;
        saved.recordIDs = records;
        return saved;
    }

    // Reads document.records() at the time of the call, so record edits that should count must
    // already be applied.
    static BoxInventoryCheck check(int n, const SavedBox &box, const LibraryDocument &document)
    {
        auto started = BoxInventoryCheck::start(uuid(n), box, std::nullopt, document.records(), Timestamp(700200000));
        EXPECT_TRUE(started);
        return started.value();
    }

    static CollectionBatch batch(int n, const QString &name)
    {
        return CollectionBatch(uuid(n), CollectionBatchKind::acquisition,
            CollectionBatchDetails(
                name, std::nullopt, QString(), std::nullopt, QStringLiteral("EUR"), QString(), std::nullopt),
            Timestamp(700000000));
    }

    // The operation number serves as both operationID and resultID: purchase(5, 30) has uuid(5) in
    // both and uuid(30) as the consumed entry. Device, digest and time are the same in every
    // receipt, so two purchases of one wanted entry differ only by operation.
    static MobileMutationReceipt purchase(int operation, int wantedEntry)
    {
        MobileMutationReceipt receipt;
        receipt.deviceID = uuid(900);
        receipt.operationID = uuid(operation);
        receipt.digest = QString(64, u'a');
        receipt.kind = MobileMutationKind::purchase;
        receipt.resultID = uuid(operation);
        receipt.consumedWantedID = uuid(wantedEntry);
        receipt.appliedAt = Timestamp(700000000);
        return receipt;
    }

    // Edits run in list order on a copy, each seeing what the earlier ones did, and the source
    // document stays as it was. One base can therefore yield both sides of a merge.
    static LibraryDocument changed(const LibraryDocument &from, const QList<Edit> &edits)
    {
        LibraryDocument document = from;
        for (const Edit &edit : edits)
            edit(document);
        return document;
    }

    static Edit records(const std::function<void(QList<RecordItem> &)> &change)
    {
        // The callback is captured by value because the edit runs later, when the argument it came
        // from may be gone.
        return [change](LibraryDocument &document) {
            QList<RecordItem> list = document.records();
            change(list);
            document.setRecords(list);
        };
    }
    // If no record has the number, the list is written back unchanged and the test is not failed
    // here.
    static Edit record(int n, const std::function<void(RecordItem &)> &change)
    {
        return records([n, change](QList<RecordItem> &list) {
            for (RecordItem &item : list) {
                if (item.id() == uuid(n))
                    change(item);
            }
        });
    }
    static Edit notes(int n, const QString &text)
    {
        return record(n, [text](RecordItem &item) { item.setNotes(text); });
    }
    static Edit removeRecord(int n)
    {
        return records([n](QList<RecordItem> &list) {
            list.removeIf([n](const RecordItem &item) { return item.id() == uuid(n); });
        });
    }
    // Appends without looking for an existing record of the same id.
    static Edit addRecord(const RecordItem &item)
    {
        return records([item](QList<RecordItem> &list) { list.append(item); });
    }
    // Moves a record from the collection to the sales in one edit. The sale is built from the
    // number, not from the removed record, so it is added even if that record was absent.
    static Edit sell(int n, const QString &price)
    {
        return [n, price](LibraryDocument &document) {
            // removeRecord() only makes an edit; the second pair of parentheses runs it at once on
            // this document.
            removeRecord(n)(document);
            SoldRecord sale = sold(n);
            // The price is parsed when the edit runs, and it must be plain decimal text such as
            // 19.99, as value() expects a successful parse.
            sale.price = Decimal::fromString(price).value();
            QList<SoldRecord> sales = document.sales();
            sales.append(sale);
            document.setSales(sales);
        };
    }
    static Edit loans(const std::function<void(QList<RecordLoan> &)> &change)
    {
        return [change](LibraryDocument &document) {
            QList<RecordLoan> list = document.loans();
            change(list);
            document.setLoans(list);
        };
    }
    // Unlike sell(), this leaves the record in the collection and only adds the loan.
    static Edit lend(const RecordLoan &given)
    {
        return loans([given](QList<RecordLoan> &list) { list.append(given); });
    }
    static Edit boxes(const std::function<void(QList<SavedBox> &)> &change)
    {
        return [change](LibraryDocument &document) {
            QList<SavedBox> list = document.savedBoxes();
            change(list);
            document.setSavedBoxes(list);
        };
    }
    static Edit addBox(const SavedBox &saved)
    {
        return boxes([saved](QList<SavedBox> &list) { list.append(saved); });
    }
    static Edit smarts(const std::function<void(QList<SmartCollection> &)> &change)
    {
        return [change](LibraryDocument &document) {
            QList<SmartCollection> list = document.smartCollections();
            change(list);
            document.setSmartCollections(list);
        };
    }
    static Edit addSmart(const SmartCollection &collection)
    {
        return smarts([collection](QList<SmartCollection> &list) { list.append(collection); });
    }
    static Edit layout(const std::function<void(StorageLayout &)> &change)
    {
        return [change](LibraryDocument &document) {
            StorageLayout changedLayout = document.storageLayout();
            change(changedLayout);
            document.setStorageLayout(changedLayout);
        };
    }
    // The box must already be in the document, so an addBox() for it has to come earlier in the
    // same list of edits. With no matching box the loop adds no check.
    static Edit startCheck(int n, int boxNumber)
    {
        return [n, boxNumber](LibraryDocument &document) {
            for (const SavedBox &saved : document.savedBoxes()) {
                if (saved.id == uuid(boxNumber)) {
                    const BoxInventoryCheck started = check(n, saved, document);
                    // The check is built from the document before layout() copies the storage
                    // layout, appends to it and stores it back.
                    layout([started](StorageLayout &l) { l.checks.append(started); })(document);
                }
            }
        };
    }
    static Edit receipts(QList<MobileMutationReceipt> added)
    {
        return [added](LibraryDocument &document) {
            // New receipts go behind the ones already there, in the order given.
            QList<MobileMutationReceipt> list = document.mobileReceipts();
            list.append(added);
            document.setMobileReceipts(list);
        };
    }

    static PhoneCloudMergeReview review(
        const LibraryDocument &base, const LibraryDocument &local, const LibraryDocument &remote)
    {
        auto made = PhoneCloudMergeReview::make(base, local, remote);
        EXPECT_TRUE(made) << (made ? "" : qPrintable(made.error().message()));
        return made.value();
    }

    // Keeps the order in which the review lists its conflicts, so comparing with a fixed list also
    // tests that order.
    static QStringList ids(const PhoneCloudMergeReview &review)
    {
        QStringList result;
        for (const PhoneCloudConflict &conflict : review.conflicts())
            result.append(conflict.id);
        return result;
    }

    // Gives nullptr for an unknown id. The pointer leads into the list that conflicts() refers to,
    // so the review must outlive it; do not pass a temporary.
    static const PhoneCloudConflict *find(const PhoneCloudMergeReview &review, const QString &id)
    {
        for (const PhoneCloudConflict &conflict : review.conflicts()) {
            if (conflict.id == id)
                return &conflict;
        }
        return nullptr;
    }

    // Every conflict answered the same way.
    static PhoneCloudChoices all(const PhoneCloudMergeReview &review, PhoneCloudChoice choice)
    {
        // Choices are keyed by conflict id, and a review without conflicts gives an empty set.
        PhoneCloudChoices choices;
        for (const PhoneCloudConflict &conflict : review.conflicts())
            choices.insert(conflict.id, choice);
        return choices;
    }

    static bool failsWithConflict(const Result<LibraryDocument, PhoneCloudReviewFailure> &result)
    {
        // The order of the tests matters: error() is read only on failure, and the pointer from
        // as() is followed only if the error is of that type. Success and other errors both give
        // false.
        return !result && result.error().as<LibrarySyncError>()
            && *result.error().as<LibrarySyncError>() == LibrarySyncError::conflict;
    }
};

} // namespace sleevebox::samples
