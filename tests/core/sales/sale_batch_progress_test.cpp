/*
 * Checks that refreshSaleBatchProgress() brings the stages of sale batches in line with the
 * document's records and sales. A copy with an asking price becomes priced, one without a price or
 * listing unpriced, and one found among the sales sold. The records and sales must be set before
 * the refresh, which reads them from the document and changes only the copies whose ids it is
 * given. The handling of the "For Sale" tag is tested here as well.
 */
#include "core/sales/sale_batch_progress.h"

#include "core/library/collection_batch.h"
#include "core/library/library_document.h"
#include "core/library/sold_record.h"
#include "core/model/record_item_samples.h"
#include "core/sales/for_sale_tag.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Gives three starting points: a listing with a price, a listing without one (`asking` empty), and
// no listing at all (`listed` false), where `asking` is ignored.
RecordItem copy(int n, std::optional<Decimal> asking, bool listed = true)
{
    RecordItem::Init fields = samples::init();
    fields.id = samples::uuid(n);
    RecordItem record(fields);
    if (listed)
        record.setSaleListing(SaleListing(asking, u"EUR"_s, Timestamp(1), {}, {}));
    return record;
}

BatchStage stageOf(const LibraryDocument &document, int n)
{
    // Looks only at the first batch, so the document must have one and the batch under test must
    // come first. A copy with no entry there reads as removed too.
    for (const CollectionBatchEntry &entry : document.batches().first().entries) {
        if (entry.recordID == samples::uuid(n))
            return entry.stage();
    }
    return BatchStage::removed;
}

} // namespace

TEST(SaleBatchProgress, FollowsListingsAndSales)
{
    LibraryDocument document;
    const QList<RecordItem> records
        = { copy(1, Decimal(5)), copy(2, std::nullopt), copy(3, std::nullopt, false), copy(4, Decimal(9)) };
    document.setRecords(records);
    CollectionBatchDetails details;
    details.name = u"Spring fair"_s;
    details.currency = u"EUR"_s;
    CollectionBatch batch(samples::uuid(50), CollectionBatchKind::sale, details, Timestamp(10));
    ASSERT_FALSE(batch.add(records, Timestamp(10)));
    document.setBatches({ batch });
    EXPECT_EQ(stageOf(document, 1), BatchStage::priced);
    EXPECT_EQ(stageOf(document, 2), BatchStage::unpriced);

    // Copy 2 gets a price, copy 1 loses its listing, copy 4 is sold.
    QList<RecordItem> changed = records;
    changed[0].setSaleListing(std::nullopt);
    changed[1] = copy(2, Decimal(3));
    SoldRecord sale;
    // takeLast() also takes copy 4 out of `changed`, so afterwards the document knows it only
    // through the sale.
    sale.record = changed.takeLast();
    sale.price = Decimal(9);
    sale.currency = u"EUR"_s;
    document.setRecords(changed);
    document.setSales({ sale });
    // Copy 3 is left out; it has no listing and stays unpriced.
    const QSet<QUuid> ids = { samples::uuid(1), samples::uuid(2), samples::uuid(4) };
    ASSERT_FALSE(refreshSaleBatchProgress(document, ids, Timestamp(20)));
    EXPECT_EQ(stageOf(document, 1), BatchStage::unpriced);
    EXPECT_EQ(stageOf(document, 2), BatchStage::priced);
    EXPECT_EQ(stageOf(document, 3), BatchStage::unpriced);
    EXPECT_EQ(stageOf(document, 4), BatchStage::sold);
    // Nothing to change: no new events.
    const LibraryDocument settled = document;
    // The later time matters: if the refresh recorded an event without a change of stage, the
    // batches would differ from the saved copy.
    ASSERT_FALSE(refreshSaleBatchProgress(document, ids, Timestamp(30)));
    EXPECT_EQ(document.batches(), settled.batches());
}

TEST(SaleBatchProgress, RefusesRepeatedCopyIdsAndChangesNothing)
{
    LibraryDocument document;
    // Two records share one id, so there is no telling which price counts. The document has no
    // batches, so the refusal comes from the records alone.
    document.setRecords({ copy(1, Decimal(5)), copy(1, Decimal(6)) });
    const LibraryDocument before = document;
    EXPECT_EQ(refreshSaleBatchProgress(document, { samples::uuid(1) }, Timestamp(1)), CollectionBatchError::invalid);
    EXPECT_EQ(document.records(), before.records());
}

// The tag is matched as a whole, ignoring case and outer spaces. Adding it first drops each
// spelling already present, so two variants around Jazz become a single one after it.
TEST(ForSaleTag, KeepsExactlyOneAtTheEnd)
{
    EXPECT_TRUE(ForSaleTag::matches(u" for sale "_s));
    EXPECT_FALSE(ForSaleTag::matches(u"For Sale Soon"_s));
    EXPECT_EQ(ForSaleTag::appended({ u"For Sale"_s, u"Jazz"_s, u"FOR SALE"_s }),
        QStringList({ u"Jazz"_s, u"For Sale"_s }));
    EXPECT_EQ(ForSaleTag::removed({ u"for sale"_s, u"Jazz"_s }), QStringList({ u"Jazz"_s }));
}

TEST(SaleBatchProgress, TouchesOnlyOpenSaleBatchesAndNamedActiveCopies)
{
    LibraryDocument document;
    document.setRecords({ copy(1, Decimal(5)), copy(2, Decimal(5)), copy(3, Decimal(5)) });
    CollectionBatchDetails details;
    details.name = u"Lot"_s;
    details.currency = u"EUR"_s;
    // The batches take in unlisted copies and so start unpriced, while the document's own copies 1
    // to 3 ask 5 EUR. A refresh that reached too far would therefore show as a change to priced.
    const QList<RecordItem> unlisted = { copy(1, std::nullopt, false), copy(2, std::nullopt, false),
        copy(3, std::nullopt, false), copy(4, std::nullopt, false) };
    CollectionBatch open(samples::uuid(50), CollectionBatchKind::sale, details, Timestamp(10));
    ASSERT_FALSE(open.add(unlisted, Timestamp(10)));
    // Copy 3 was taken out of the batch; copy 4 left the collection unsold.
    ASSERT_FALSE(open.setStage(BatchStage::removed, { samples::uuid(3) }, Timestamp(11)));
    // Set to priced by hand because the document does not hold copy 4; treating it as a copy
    // without a listing would turn it back to unpriced.
    ASSERT_FALSE(open.setStage(BatchStage::priced, { samples::uuid(4) }, Timestamp(11)));
    CollectionBatch archived(samples::uuid(51), CollectionBatchKind::sale, details, Timestamp(10));
    ASSERT_FALSE(archived.add(unlisted, Timestamp(10)));
    archived.details.archivedAt = Timestamp(12);
    CollectionBatch acquisition(samples::uuid(52), CollectionBatchKind::acquisition, details, Timestamp(10));
    ASSERT_FALSE(acquisition.add(unlisted, Timestamp(10)));
    // `open` goes first because stageOf() reads only the first batch; the other two are compared
    // whole.
    document.setBatches({ open, archived, acquisition });

    ASSERT_FALSE(refreshSaleBatchProgress(
        document, { samples::uuid(1), samples::uuid(3), samples::uuid(4) }, Timestamp(20)));
    EXPECT_EQ(stageOf(document, 1), BatchStage::priced);
    EXPECT_EQ(stageOf(document, 2), BatchStage::unpriced); // not named
    EXPECT_EQ(stageOf(document, 3), BatchStage::removed);
    EXPECT_EQ(stageOf(document, 4), BatchStage::priced); // neither owned nor sold
    // The last entry is copy 4, with one event from add() and one from setStage(); a third would
    // mean that the refresh had touched it.
    EXPECT_EQ(document.batches().first().entries.last().history.size(), 2);
    EXPECT_EQ(document.batches().at(1), archived);
    EXPECT_EQ(document.batches().at(2), acquisition);
}
