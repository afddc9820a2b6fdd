/*
 * Exercises LibraryMerge::merge, which combines a local and a remote document that both started
 * from the same base. Edits are written as Change functions; merged applies one to each of two
 * copies of a base and merges the results, so a test states only how the sides differ. The tests
 * then compare the merged document, or the typed error inside the failure, with what each kind of
 * list should give: records merge by field, loans as whole values, batches by details and entries,
 * receipts as a union. Comparisons rely on the sample builders giving equal values for equal
 * numbers, so the fixed dates and texts matter.
 */
#include "core/sync/library_merge.h"

#include "sync_samples.h"

#include "core/values/text.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

using Change = std::function<void(LibraryDocument &)>;

SmartCollection smart(int n, const QString &name)
{
    SmartCollection collection;
    collection.id = uuid(n);
    collection.name = name;
    return collection;
}

// Everything but the two ids is fixed, so loan(30, 1) built again in a test differs from the loan
// in baseDocument only in the fields the test then sets.
RecordLoan loan(int n, int record)
{
    return RecordLoan(
        uuid(n), copy(record), u"Ann"_s, Timestamp(700000000), Timestamp(700500000), std::nullopt, QString());
}

CollectionBatch batch(int n, const QString &name, CollectionBatchKind kind = CollectionBatchKind::acquisition)
{
    return CollectionBatch(uuid(n), kind,
        CollectionBatchDetails(name, std::nullopt, QString(), std::nullopt, u"EUR"_s, QString(), std::nullopt),
        Timestamp(700000000));
}

// The operation number fills both the operation id and the result id, and the device is the same
// for each receipt. Two receipts with different operation numbers can therefore still name the
// same wanted entry, which is how the double consumption below is set up.
MobileMutationReceipt purchase(int operation, int wantedEntry)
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

// Copies 1 to 3, two smart collections, a loan of copy 1, a batch holding
// copy 2, and two saved locations.
LibraryDocument baseDocument()
{
    LibraryDocument document = documentOf({ copy(1), copy(2), copy(3) });
    document.setSmartCollections({ smart(20, u"Jazz"_s), smart(21, u"Rock"_s) });
    document.setLoans({ loan(30, 1) });
    CollectionBatch fair = batch(40, u"Fair"_s);
    // add returns a failure if there is one, so a false value means the copy went in.
    EXPECT_FALSE(fair.add({ copy(2) }, Timestamp(700000100)));
    document.setBatches({ fair });
    document.setSavedLocations({ u"Shelf A"_s, u"Shelf B"_s });
    return document;
}

// Works on a copy, so one base can serve as the start of both sides and still be passed to the
// merge untouched.
LibraryDocument changed(const LibraryDocument &from, const Change &change)
{
    LibraryDocument document = from;
    change(document);
    return document;
}

// The number and the edit are captured by value because the Change runs after this function has
// returned. The list is taken out, edited and set back as a whole. Each record holding the id is
// edited, and with no such record the document keeps its list as it was.
Change editRecord(int n, const std::function<void(RecordItem &)> &edit)
{
    return [n, edit](LibraryDocument &document) {
        QList<RecordItem> records = document.records();
        for (RecordItem &record : records) {
            if (record.id() == uuid(n))
                edit(record);
        }
        document.setRecords(records);
    };
}

Change removeRecord(int n)
{
    return [n](LibraryDocument &document) {
        QList<RecordItem> records = document.records();
        records.removeIf([n](const RecordItem &record) { return record.id() == uuid(n); });
        document.setRecords(records);
    };
}

// Appends without looking for the id first. That is what lets addRecords({ 1 }) produce a document
// holding copy 1 twice, and it keeps the given order, so { 9, 8 } stays 9 before 8.
Change addRecords(QList<int> numbers)
{
    return [numbers](LibraryDocument &document) {
        QList<RecordItem> records = document.records();
        for (int n : numbers)
            records.append(copy(n));
        document.setRecords(records);
    };
}

Change title(int n, const QString &text)
{
    return editRecord(n, [text](RecordItem &record) { record.setTitle(text); });
}

// Edits the first batch, so the document must hold at least one; baseDocument holds exactly one.
Change editBatch(const std::function<void(CollectionBatch &)> &edit)
{
    return [edit](LibraryDocument &document) {
        QList<CollectionBatch> batches = document.batches();
        edit(batches.first());
        document.setBatches(batches);
    };
}

// Both changes start from the same base, never one on top of the other. Local comes first and
// remote second, and the order matters wherever a test checks which side's order or value wins.
Result<LibraryDocument, LibraryMergeFailure> merged(
    const LibraryDocument &base, const Change &local, const Change &remote, const SyncFieldChoices &choices = {})
{
    return LibraryMerge::merge(base, changed(base, local), changed(base, remote), choices);
}

Result<LibraryDocument, LibraryMergeFailure> merged(const Change &local, const Change &remote)
{
    return merged(baseDocument(), local, remote);
}

// Keeps the document's order, so comparing the result checks the order of the merged records as
// well as which ones survived.
QStringList titles(const LibraryDocument &document)
{
    QStringList result;
    for (const RecordItem &record : document.records())
        result.append(record.title());
    return result;
}

// Leaves its side equal to the base, so whatever differs in the result came from the other side.
const Change unchanged = [](LibraryDocument &) {};

} // namespace

TEST(LibraryMerge, EqualDocumentsMergeUnchangedAtTheCurrentFormat)
{
    LibraryDocument base = baseDocument();
    // Set out of order on purpose: the merge returns the locations sorted even though neither side
    // changed them.
    base.setSavedLocations({ u"Shelf B"_s, u"Shelf A"_s });
    const auto result = merged(base, unchanged, unchanged);
    ASSERT_TRUE(result) << qPrintable(result.error().message());
    EXPECT_EQ(result->savedLocations(), QStringList({ u"Shelf A"_s, u"Shelf B"_s }));
    EXPECT_EQ(result->records(), base.records());
    EXPECT_EQ(result->batches(), base.batches());

    LibraryDocument old = baseDocument();
    // All three documents carry format 12, so the 19 in the result comes from the merge itself and
    // not from a newer side.
    old.setFormatVersion(12);
    const auto upgraded = LibraryMerge::merge(old, old, old, {});
    ASSERT_TRUE(upgraded);
    EXPECT_EQ(upgraded->formatVersion(), 19);
}

// The three-way rule on one keyed list, case by case.
TEST(LibraryMerge, ThreeWayRuleTable)
{
    // A row without an error must merge and is compared by titles. A row with an error leaves its
    // titles empty, and they are not looked at.
    struct Case {
        const char *name;
        Change local;
        Change remote;
        std::optional<LibrarySyncError> error;
        QStringList titles;
    };
    // The row with additions on both sides fixes the order: base records first, then the local
    // addition 7, then the remote ones as the remote listed them, 9 before 8. Nothing is sorted by
    // id. The rows that edit and remove the same record show that a removal does not silently win
    // over an edit, whichever side made it.
    const Case cases[] = {
        { "changed on one side", title(1, u"New"_s), unchanged, {}, { u"New"_s, u"Album 2"_s, u"Album 3"_s } },
        { "changed on the other side", unchanged, title(1, u"New"_s), {}, { u"New"_s, u"Album 2"_s, u"Album 3"_s } },
        { "same change on both", title(1, u"New"_s), title(1, u"New"_s), {}, { u"New"_s, u"Album 2"_s, u"Album 3"_s } },
        { "removed on both", removeRecord(3), removeRecord(3), {}, { u"Album 1"_s, u"Album 2"_s } },
        { "removed on one", unchanged, removeRecord(3), {}, { u"Album 1"_s, u"Album 2"_s } },
        { "edited and removed", title(3, u"New"_s), removeRecord(3), LibrarySyncError::conflict, {} },
        { "removed and edited", removeRecord(3), title(3, u"New"_s), LibrarySyncError::conflict, {} },
        { "local adds one, remote two", addRecords({ 7 }), addRecords({ 9, 8 }), {},
            { u"Album 1"_s, u"Album 2"_s, u"Album 3"_s, u"Album 7"_s, u"Album 9"_s, u"Album 8"_s } },
        { "added on both, equal", addRecords({ 7 }), addRecords({ 7 }), {},
            { u"Album 1"_s, u"Album 2"_s, u"Album 3"_s, u"Album 7"_s } },
        { "added on both, different",
            [](LibraryDocument &d) {
                // The copy has to be added before it is renamed, because title changes only
                // records already in the list.
                addRecords({ 7 })(d);
                title(7, u"Mine"_s)(d);
            },
            addRecords({ 7 }), LibrarySyncError::conflict, {} },
        { "title on one side, notes on the other", title(1, u"New"_s),
            editRecord(1, [](RecordItem &r) { r.setNotes(u"Remote notes"_s); }), {},
            { u"New"_s, u"Album 2"_s, u"Album 3"_s } },
        { "both titles differ", title(1, u"Mine"_s), title(1, u"Theirs"_s), LibrarySyncError::conflict, {} },
        { "an id held twice", addRecords({ 1 }), unchanged, LibrarySyncError::invalid, {} },
    };
    for (const Case &c : cases) {
        const auto result = merged(c.local, c.remote);
        // The failure's type is asserted before it is dereferenced. A failed assertion ends the
        // whole test, so later rows do not run; the row name in the message tells which one
        // stopped it.
        if (c.error) {
            ASSERT_FALSE(result) << c.name;
            ASSERT_TRUE(result.error().as<LibrarySyncError>()) << c.name;
            EXPECT_EQ(*result.error().as<LibrarySyncError>(), *c.error) << c.name;
        } else {
            ASSERT_TRUE(result) << c.name << ": " << qPrintable(result.error().message());
            EXPECT_EQ(titles(*result), c.titles) << c.name;
        }
    }
    // The table compares titles alone, so the row that merges a title with notes would pass even
    // if the notes were lost. This checks that the remote notes arrived.
    const auto both = merged(title(1, u"New"_s), editRecord(1, [](RecordItem &r) { r.setNotes(u"Remote"_s); }));
    EXPECT_EQ(both->records().first().notes(), u"Remote"_s);
}

TEST(LibraryMerge, FieldChoiceSettlesATitleConflict)
{
    // The key is the record's id as text followed by a colon and the field name, so a choice
    // settles one field of one record.
    const SyncFieldChoices choices { { Text::uuidString(uuid(1)) + u":Title"_s, SyncFieldChoice::remote } };
    const auto result = merged(
        baseDocument(),
        [](LibraryDocument &d) {
            title(1, u"Mine"_s)(d);
            editRecord(1, [](RecordItem &r) { r.setNotes(u"Local notes"_s); })(d);
        },
        title(1, u"Theirs"_s), choices);
    // Choosing the remote title does not take the whole remote record: the local notes, which the
    // remote never touched, stay beside it.
    ASSERT_TRUE(result) << qPrintable(result.error().message());
    EXPECT_EQ(result->records().first().title(), u"Theirs"_s);
    EXPECT_EQ(result->records().first().notes(), u"Local notes"_s);
}

TEST(LibraryMerge, EmptyBaseTakesBothSidesAdditions)
{
    const LibraryDocument empty = documentOf({});
    const LibraryDocument local = documentOf({ copy(1), copy(2) });
    const LibraryDocument remote = documentOf({ copy(3), copy(2) });
    // Copy 2 was added equally on both sides and is taken once. The local 1 and 2 come first and
    // the remote's 3 follows, although the remote listed 3 before 2.
    const auto result = LibraryMerge::merge(empty, local, remote, {});
    ASSERT_TRUE(result);
    EXPECT_EQ(titles(*result), QStringList({ u"Album 1"_s, u"Album 2"_s, u"Album 3"_s }));
    LibraryDocument other = remote;
    // title edits a document rather than a record, so the renamed copy is made in a document of
    // its own and taken out again. With no base value to compare with, two different versions of
    // copy 2 cannot be merged.
    other.setRecords({ copy(3), changed(documentOf({ copy(2) }), title(2, u"Other"_s)).records().first() });
    EXPECT_FALSE(LibraryMerge::merge(empty, local, other, {}));
}

TEST(LibraryMerge, SmartCollectionsFollowLocalOrderAndConflictOnTwoNames)
{
    // Holds the same two collections in the other order. The remote's reordering is not counted as
    // a change, and the result keeps the local order, Jazz before Rock.
    const auto reversed = [](LibraryDocument &d) {
        d.setSmartCollections({ smart(21, u"Rock"_s), smart(20, u"Jazz"_s) });
    };
    const auto result = merged(unchanged, reversed);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->smartCollections(), baseDocument().smartCollections());

    const auto rename = [](const QString &name) {
        return [name](LibraryDocument &d) { d.setSmartCollections({ smart(20, name), smart(21, u"Rock"_s) }); };
    };
    const auto renamed = merged(rename(u"Bebop"_s), unchanged);
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->smartCollections().first().name, u"Bebop"_s);
    EXPECT_TRUE(failsWith(merged(rename(u"Bebop"_s), rename(u"Cool"_s)), LibrarySyncError::conflict));
}

TEST(LibraryMerge, LoansConflictAndDuplicateIdsAreInvalid)
{
    // One side sets the return date and the other the due date. For a record, two different fields
    // would merge; a loan is compared as a whole, so this is a conflict.
    const auto returned = [](LibraryDocument &d) {
        RecordLoan l = loan(30, 1);
        l.returnedAt = Timestamp(700100000);
        d.setLoans({ l });
    };
    const auto due = [](LibraryDocument &d) {
        RecordLoan l = loan(30, 1);
        l.dueAt = Timestamp(700900000);
        d.setLoans({ l });
    };
    EXPECT_TRUE(failsWith(merged(returned, due), LibrarySyncError::conflict));
    // Both entries are identical, yet the list is still invalid: a repeated id is refused even
    // where the values agree.
    const auto twice = [](LibraryDocument &d) { d.setLoans({ loan(30, 1), loan(30, 1) }); };
    EXPECT_TRUE(failsWith(merged(unchanged, twice), LibrarySyncError::invalid));
    EXPECT_TRUE(failsWith(merged(twice, unchanged), LibrarySyncError::invalid));
    // A base holding an id twice is invalid too, even where both sides agree.
    EXPECT_TRUE(failsWith(merged(changed(baseDocument(), twice), unchanged, unchanged), LibrarySyncError::invalid));
}

TEST(LibraryMerge, BatchesMergeDetailsAndEntriesSeparately)
{
    // Changes the details and leaves the entries alone, so it can be merged with a side that only
    // adds a copy.
    const auto rename
        = [](const QString &name) { return editBatch([name](CollectionBatch &b) { b.details.name = name; }); };
    const auto addCopy = editBatch([](CollectionBatch &b) { EXPECT_FALSE(b.add({ copy(3) }, Timestamp(700000200))); });
    const auto result = merged(rename(u"Spring fair"_s), addCopy);
    ASSERT_TRUE(result) << qPrintable(result.error().message());
    EXPECT_EQ(result->batches().first().details.name, u"Spring fair"_s);
    // Copy 2 from the base and copy 3 from the remote.
    EXPECT_EQ(result->batches().first().entries.size(), 2);

    EXPECT_TRUE(failsWith(merged(rename(u"A"_s), rename(u"B"_s)), LibrarySyncError::conflict));
    // Moves the entry of copy 2, the only one in the base batch. Entries merge by themselves too,
    // so two different stages for the same entry conflict just as two names do.
    const auto stage = [](BatchStage to) {
        return editBatch([to](CollectionBatch &b) { EXPECT_FALSE(b.setStage(to, { uuid(2) }, Timestamp(700000300))); });
    };
    EXPECT_TRUE(failsWith(merged(stage(BatchStage::checked), stage(BatchStage::placed)), LibrarySyncError::conflict));
    // Changes the kind together with the name. The other side's different name would by itself be
    // a conflict, but a changed kind makes the merge report invalid instead.
    const auto kind = editBatch([](CollectionBatch &b) {
        b.kind = CollectionBatchKind::sale;
        b.details.name = u"Kind"_s;
    });
    EXPECT_TRUE(failsWith(merged(kind, rename(u"Other"_s)), LibrarySyncError::invalid));
}

TEST(LibraryMerge, ReceiptsAreUnitedAndAWantedReleaseIsConsumedOnce)
{
    LibraryDocument base = baseDocument();
    base.setMobileReceipts({ purchase(60, 70) });
    const auto withReceipts = [](QList<MobileMutationReceipt> receipts) {
        return [receipts](LibraryDocument &d) { d.setMobileReceipts(receipts); };
    };
    // A receipt dropped since the base is never lost.
    const auto kept = merged(base, withReceipts({}), withReceipts({ purchase(61, 71) }));
    ASSERT_TRUE(kept) << qPrintable(kept.error().message());
    EXPECT_EQ(kept->mobileReceipts(), QList<MobileMutationReceipt>({ purchase(60, 70), purchase(61, 71) }));

    // The operations 62 and 63 are different, so as receipts they could both be kept. Both consume
    // wanted entry 72, though, and one entry cannot be used up by two purchases.
    EXPECT_TRUE(failsWith(merged(base, withReceipts({ purchase(60, 70), purchase(62, 72) }),
                              withReceipts({ purchase(60, 70), purchase(63, 72) })),
        LibrarySyncError::conflict));
    // Same device and operation as the base's receipt but another digest, so the id now stands for
    // two different requests. This arrives as a MobileMutationError, which is why failsWith for a
    // LibrarySyncError is not used here.
    MobileMutationReceipt reused = purchase(60, 70);
    reused.digest = QString(64, u'b');
    const auto failed = merged(base, unchanged, withReceipts({ reused }));
    ASSERT_FALSE(failed);
    ASSERT_TRUE(failed.error().as<MobileMutationError>());
    EXPECT_EQ(*failed.error().as<MobileMutationError>(), MobileMutationError::reusedID);
}

TEST(LibraryMerge, SalesOfACopyRemovedOnBothSides)
{
    // A sale takes the copy out of the records and adds it to the sales in one change. Both sides
    // sell copy 3, so an equal sale is kept once, while a different channel leaves two versions of
    // the same sale.
    const auto sell = [](const QString &channel) {
        return [channel](LibraryDocument &d) {
            removeRecord(3)(d);
            SoldRecord sale = sold(3);
            sale.channel = channel;
            d.setSales({ sale });
        };
    };
    const auto result = merged(sell(u"Market"_s), sell(u"Market"_s));
    ASSERT_TRUE(result) << qPrintable(result.error().message());
    EXPECT_EQ(titles(*result), QStringList({ u"Album 1"_s, u"Album 2"_s }));
    EXPECT_EQ(result->sales().size(), 1);
    EXPECT_TRUE(failsWith(merged(sell(u"Market"_s), sell(u"Fair"_s)), LibrarySyncError::conflict));
}

TEST(LibraryMerge, SavedLocations)
{
    const auto locations
        = [](QStringList names) { return [names](LibraryDocument &d) { d.setSavedLocations(names); }; };
    // The local side drops Shelf A and the remote adds Crate. The remote still lists Shelf A, but
    // only because the base did, so the removal holds and the result is Crate and Shelf B.
    const auto result = merged(locations({ u"Shelf B"_s }), locations({ u"Shelf A"_s, u"Shelf B"_s, u"Crate"_s }));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->savedLocations(), QStringList({ u"Crate"_s, u"Shelf B"_s }));
    const auto gone = merged(locations({ u"Shelf B"_s }), locations({ u"Shelf B"_s }));
    EXPECT_EQ(gone->savedLocations(), QStringList({ u"Shelf B"_s }));
    // The two additions differ only in case and count as one place, kept here as Shelf C.
    const auto spelled = merged(locations({ u"Shelf A"_s, u"Shelf B"_s, u"shelf c"_s }),
        locations({ u"Shelf A"_s, u"Shelf B"_s, u"Shelf C"_s }));
    EXPECT_EQ(spelled->savedLocations(), QStringList({ u"Shelf A"_s, u"Shelf B"_s, u"Shelf C"_s }));
}

TEST(LibraryMerge, AnAddressWithoutItsBoxFailsTheDocumentValidation)
{
    SavedBox box;
    box.id = uuid(80);
    box.name = u"Box"_s;
    box.capacity = 10;
    LibraryDocument base = baseDocument();
    base.setSavedBoxes({ box });
    const auto deleteBox = [](LibraryDocument &d) { d.setSavedBoxes({}); };
    const auto address = [](LibraryDocument &d) {
        StorageLayout layout;
        layout.addresses = { BoxAddress(uuid(80), { u"Room"_s }) };
        d.setStorageLayout(layout);
    };
    // Neither side changed a value the other had changed: one deletes the box, the other adds an
    // address pointing at it. Only the combination is broken, and it is reported as a conflict.
    EXPECT_TRUE(failsWith(merged(base, deleteBox, address), LibrarySyncError::conflict));
    // The same address merges while the box is still there, so the failure above comes from the
    // missing box and not from the address.
    EXPECT_TRUE(merged(base, unchanged, address));
}
