/*
 * Drives the batch operations of a library document: adding a batch, updating it, adding copies to
 * it and moving copies between stages. These operations yield an empty optional on success and an
 * error otherwise, so ASSERT_FALSE means that the call went through. Apart from the first add, a
 * caller hands over the batch as it last read it, which is why the tests read the stored batch
 * again between steps. Refused calls run on a document that is then compared as a whole with its
 * earlier state, to prove that nothing was half written.
 */
#include "library_samples.h"

#include "core/library/library_document.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::librarysamples;

namespace {

// The creation time of 100.0 matters to the update test: an archive date of 99.0 is refused there,
// while 100.0 passes.
CollectionBatch newBatch(int id, CollectionBatchKind kind = CollectionBatchKind::acquisition,
    const QString &name = u"Fair haul"_s)
{
    return CollectionBatch(uuid(id), kind,
        CollectionBatchDetails(name, std::nullopt, QString(), std::nullopt, u"EUR"_s, QString(), std::nullopt),
        Timestamp(100.0));
}

// Without an asking price the copy still has a listing, just no price in it. The stage tests need
// that difference, and they pass a lower-case currency to get a listing that is refused.
RecordItem listed(int n, std::optional<Decimal> asking, const QString &currency = u"EUR"_s)
{
    RecordItem copy = record(n);
    copy.setSaleListing(SaleListing(asking, currency, Timestamp(1.0), {}, {}));
    return copy;
}

SoldRecord soldCopy(const RecordItem &copy)
{
    SoldRecord sale;
    sale.record = copy;
    sale.price = Decimal(5);
    sale.currency = u"EUR"_s;
    return sale;
}

// A library at version 19 holding copies 1 to 3 and a sale of copy 9.
LibraryDocument library()
{
    // No version is set here, so a test that needs an older document has to lower it itself before
    // the call.
    LibraryDocument document;
    document.setRecords({ record(1), listed(2, Decimal(4)), listed(3, std::nullopt) });
    document.setSales({ soldCopy(record(9)) });
    return document;
}

// Callers that go on changing the document store the result by value, because they need the batch
// as it was read, not as it is after the next operation.
const CollectionBatch &stored(const LibraryDocument &document, int id)
{
    for (const CollectionBatch &batch : document.batches()) {
        if (batch.id == uuid(id))
            return batch;
    }
    // Being static, the fallback outlives the call, so an unknown id yields an empty batch that
    // makes the comparison fail instead of a dangling reference.
    static const CollectionBatch none;
    return none;
}

} // namespace

TEST(BatchOperations, AddBatchChecksInOrderAndRaisesTheVersionOnlyToSixteen)
{
    LibraryDocument document = library();
    // Version 15 is just below what batches need, so the add lifts it to 16. The second document
    // starts at 19 and has to stay there: the version is raised, not overwritten.
    document.setFormatVersion(15);
    ASSERT_FALSE(document.addBatch(newBatch(50), { uuid(1), uuid(2) }, Timestamp(200.0)));
    EXPECT_EQ(document.formatVersion(), 16);
    ASSERT_EQ(document.batches().size(), 1);
    EXPECT_EQ(document.batches().first().entries.size(), 2);
    EXPECT_FALSE(document.validate());

    LibraryDocument recent = library();
    // An empty set of ids is fine when adding a batch, unlike in progressBatch, which answers it
    // with invalid.
    ASSERT_FALSE(recent.addBatch(newBatch(50), {}, Timestamp(200.0)));
    EXPECT_EQ(recent.formatVersion(), 19);
    EXPECT_TRUE(recent.batches().first().entries.isEmpty());

    // The entry is put into the batch directly, bypassing the document. addBatch refuses such a
    // batch, since its copies must come in through the set of ids.
    CollectionBatch withEntries = newBatch(52);
    ASSERT_FALSE(withEntries.add({ record(1) }, Timestamp(200.0)));
    CollectionBatch archived = newBatch(53);
    archived.details.archivedAt = Timestamp(150.0);
    struct Case {
        const char *name;
        CollectionBatch batch;
        QSet<QUuid> ids;
        CollectionBatchError error;
    };
    // Copy 7 is not in the library. A row that combines it with another fault shows which check
    // wins: a batch with entries gives invalid, not missingCopies. The name of two spaces shows
    // that blank counts as empty.
    const Case cases[] = {
        // The id comes first: a stored id fails even with a missing copy named.
        { "stored id", newBatch(50, CollectionBatchKind::sale, u"Other"_s), { uuid(7) }, CollectionBatchError::invalid },
        { "has entries", withEntries, { uuid(7) }, CollectionBatchError::invalid },
        { "copy not in the collection", newBatch(54), { uuid(1), uuid(7) }, CollectionBatchError::missingCopies },
        { "blank name", newBatch(55, CollectionBatchKind::acquisition, u"  "_s), {}, CollectionBatchError::invalid },
        { "archived", archived, { uuid(1) }, CollectionBatchError::archived },
    };
    for (const Case &c : cases) {
        LibraryDocument before = recent;
        EXPECT_EQ(before.addBatch(c.batch, c.ids, Timestamp(200.0)), c.error) << c.name;
        EXPECT_EQ(before, recent) << c.name;
    }
}

TEST(BatchOperations, UpdateBatchNeedsTheVersionTheCallerRead)
{
    LibraryDocument document = library();
    ASSERT_FALSE(document.addBatch(newBatch(50), { uuid(1) }, Timestamp(200.0)));
    // This copy is the state the caller read. updateBatch compares it with the stored batch, so it
    // must not follow later changes to the document.
    const CollectionBatch read = document.batches().first();

    CollectionBatch renamed = read;
    renamed.details.name = u"Renamed"_s;
    CollectionBatch otherKind = read;
    otherKind.kind = CollectionBatchKind::sale;
    CollectionBatch early = read;
    early.details.archivedAt = Timestamp(99.0);

    // Copy 2 joins after the read, so the stored batch differs from the one read, and renaming on
    // the old basis would lose that entry.
    LibraryDocument grown = document;
    ASSERT_FALSE(grown.addToBatch(read, { uuid(2) }, Timestamp(300.0)));
    // A batch that has disappeared is reported as changed too; there is no separate error for it.
    LibraryDocument gone = document;
    gone.setBatches({});

    struct Case {
        const char *name;
        LibraryDocument document;
        CollectionBatch batch;
        CollectionBatchError error;
    };
    const Case cases[] = {
        { "copy added meanwhile", grown, renamed, CollectionBatchError::changed },
        { "batch gone", gone, renamed, CollectionBatchError::changed },
        { "other kind", document, otherKind, CollectionBatchError::invalid },
        { "archived before creation", document, early, CollectionBatchError::invalid },
    };
    for (const Case &c : cases) {
        LibraryDocument target = c.document;
        EXPECT_EQ(target.updateBatch(c.batch, read), c.error) << c.name;
        EXPECT_EQ(target, c.document) << c.name;
    }

    // Archived details stay editable, and the version is left alone.
    CollectionBatch archived = read;
    // Equal to the creation time, which is the earliest archive date accepted.
    archived.details.archivedAt = Timestamp(100.0);
    ASSERT_FALSE(document.updateBatch(archived, read));
    CollectionBatch archivedRenamed = archived;
    archivedRenamed.details.name = u"Kept"_s;
    // The stored batch is the archived one by now, so that is the state to pass as read; the first
    // read would be out of date.
    ASSERT_FALSE(document.updateBatch(archivedRenamed, archived));
    EXPECT_EQ(document.batches().first().details.name, u"Kept"_s);
    EXPECT_EQ(document.formatVersion(), 19);
}

TEST(BatchOperations, AddToBatchRefusesArchivedBatchesAndCopiesThatLeft)
{
    LibraryDocument document = library();
    ASSERT_FALSE(document.addBatch(newBatch(50), {}, Timestamp(200.0)));
    CollectionBatch archived = document.batches().first();
    archived.details.archivedAt = Timestamp(300.0);
    // The archiving happens on a branch, so the open batch in the first document remains available
    // for the checks further down.
    LibraryDocument archivedDocument = document;
    ASSERT_FALSE(archivedDocument.updateBatch(archived, document.batches().first()));

    LibraryDocument before = archivedDocument;
    // The batch passed equals the stored one, so the refusal comes from the archive date and not
    // from an outdated read.
    EXPECT_EQ(archivedDocument.addToBatch(archived, { uuid(1) }, Timestamp(400.0)), CollectionBatchError::archived);
    EXPECT_EQ(archivedDocument, before);

    // Copy 9 was sold: it is no copy of the collection any more.
    before = document;
    // One bad id refuses the whole call: copy 1 would be acceptable alone, yet it is not added
    // either.
    EXPECT_EQ(document.addToBatch(document.batches().first(), { uuid(1), uuid(9) }, Timestamp(400.0)),
        CollectionBatchError::missingCopies);
    EXPECT_EQ(document, before);

    ASSERT_FALSE(document.addToBatch(document.batches().first(), { uuid(1), uuid(2) }, Timestamp(400.0)));
    EXPECT_EQ(document.batches().first().activeEntries().size(), 2);
}

TEST(BatchOperations, ProgressBatchChecksTheStageBeforeTheBatch)
{
    LibraryDocument document = library();
    // Copy 1 has no listing, copy 3 no price, copy 4 a price below zero and copy 5 a currency in
    // small letters. Copies 2 and 6 are listed properly.
    document.setRecords({ record(1), listed(2, Decimal(4)), listed(3, std::nullopt), listed(4, Decimal(-1)),
        listed(5, Decimal(3), u"eur"_s), listed(6, Decimal(2)) });
    ASSERT_FALSE(document.addBatch(newBatch(60, CollectionBatchKind::sale),
        { uuid(1), uuid(2), uuid(3), uuid(4), uuid(5), uuid(6) }, Timestamp(200.0)));
    // Copy 6 is sold meanwhile: it leaves the records and lives on in a sale.
    QList<RecordItem> records = document.records();
    // Taking the last record works only while copy 6 stands at the end of the list above.
    const RecordItem six = records.takeLast();
    document.setRecords(records);
    // setSales replaces the whole list, so the sale of copy 9 has to be given again.
    document.setSales({ soldCopy(record(9)), soldCopy(six) });
    const CollectionBatch sale = stored(document, 60);

    CollectionBatch archived = sale;
    archived.details.archivedAt = Timestamp(300.0);
    LibraryDocument archivedDocument = document;
    ASSERT_FALSE(archivedDocument.updateBatch(archived, sale));

    struct Case {
        const char *name;
        const LibraryDocument *document;
        const CollectionBatch *batch;
        QSet<QUuid> ids;
        BatchStage stage;
        CollectionBatchError error;
    };
    // The prepared stage asks for a valid price just as priced does. Copy 9 has a sale and so
    // passes the check for sold, failing only because the batch does not contain it. An empty set
    // has no copy that could break a stage rule, so it gets as far as invalid.
    const Case cases[] = {
        { "sold without a sale", &document, &sale, { uuid(2) }, BatchStage::sold, CollectionBatchError::needsSale },
        { "priced without asking price", &document, &sale, { uuid(3) }, BatchStage::priced,
            CollectionBatchError::needsPrice },
        { "priced with a negative price", &document, &sale, { uuid(4) }, BatchStage::prepared,
            CollectionBatchError::needsPrice },
        { "priced in currency eur", &document, &sale, { uuid(5) }, BatchStage::priced,
            CollectionBatchError::needsPrice },
        { "price check before archive", &archivedDocument, &archived, { uuid(3) }, BatchStage::priced,
            CollectionBatchError::needsPrice },
        { "archived", &archivedDocument, &archived, { uuid(2) }, BatchStage::priced, CollectionBatchError::archived },
        { "sold copy to unpriced", &document, &sale, { uuid(6) }, BatchStage::unpriced,
            CollectionBatchError::missingCopies },
        { "empty set after the stage checks", &document, &sale, {}, BatchStage::priced,
            CollectionBatchError::invalid },
        { "stage of the other kind", &document, &sale, { uuid(1) }, BatchStage::scanned,
            CollectionBatchError::invalid },
        { "copy outside the batch", &document, &sale, { uuid(9) }, BatchStage::sold, CollectionBatchError::invalid },
    };
    for (const Case &c : cases) {
        LibraryDocument target = *c.document;
        EXPECT_EQ(target.progressBatch(*c.batch, c.ids, c.stage, Timestamp(400.0)), c.error) << c.name;
        EXPECT_EQ(target, *c.document) << c.name;
    }

    // A sold copy may be marked sold and removed; events only where the stage changes.
    ASSERT_FALSE(document.progressBatch(sale, { uuid(6) }, BatchStage::sold, Timestamp(400.0)));
    const CollectionBatch afterSold = stored(document, 60);
    // Copy 2 goes to removed without ever being sold. Six active entries less these two leave
    // four.
    ASSERT_FALSE(document.progressBatch(afterSold, { uuid(6), uuid(2) }, BatchStage::removed, Timestamp(500.0)));
    const CollectionBatch afterRemoved = stored(document, 60);
    EXPECT_EQ(afterRemoved.activeEntries().size(), 4);
    // Copy 2 is removed already, so the call succeeds but writes nothing, not even the new time.
    ASSERT_FALSE(document.progressBatch(afterRemoved, { uuid(2) }, BatchStage::removed, Timestamp(600.0)));
    EXPECT_EQ(stored(document, 60), afterRemoved);
}
