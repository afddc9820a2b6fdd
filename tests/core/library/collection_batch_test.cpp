/*
 * Checks how a batch of copies accepts or refuses changes, using small batches built from helpers
 * with fixed ids and creation at 1000 seconds. The validation table breaks one rule at a time by
 * writing straight into the public fields, while the adding and stage tests go through the batch's
 * own operations and read the event history they leave. An operation returns no error when it
 * succeeds, so ASSERT_FALSE on a call means it went through. Refused calls are followed by a
 * comparison with a copy taken before, which shows that nothing was half applied. The last test
 * takes a batch through JSON and back, then decodes texts that must fail.
 */
#include "library_samples.h"

#include "core/library/collection_batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::librarysamples;

namespace {

// Name and location are padded with blanks on purpose, so that trimming shows. Purchase date,
// total price and archive date stay unset, which keeps the batch valid for both kinds: a sale may
// have neither of the first two.
CollectionBatch batch(CollectionBatchKind kind = CollectionBatchKind::acquisition)
{
    return CollectionBatch(uuid(100), kind,
        CollectionBatchDetails(
            u"  Fair haul  "_s, std::nullopt, u" Crate "_s, std::nullopt, u"EUR"_s, QString(), std::nullopt),
        Timestamp(1000.0));
}

BatchProgressEvent event(int id, BatchStage stage, double date)
{
    return BatchProgressEvent { uuid(id), stage, Timestamp(date) };
}

// Takes the history as given, without checks, so a test can build histories that are empty, out of
// order or of the wrong kind. Title and the rest of the snapshot keep their defaults.
CollectionBatchEntry entry(int recordID, QList<BatchProgressEvent> history)
{
    CollectionBatchEntry result;
    result.recordID = uuid(recordID);
    result.history = std::move(history);
    return result;
}

// The helper passes "  Fair haul  " and " Crate ", and the fields are read straight back without a
// call to validate(), so the trimming has to be done by the time the batch is built.
TEST(CollectionBatchTest, DetailsTrimNameAndLocation)
{
    const CollectionBatch value = batch();
    EXPECT_EQ(value.details.name, u"Fair haul"_s);
    EXPECT_EQ(value.details.initialLocation, u"Crate"_s);
    EXPECT_EQ(batchStageTitle(BatchStage::delivered), u"Delivered"_s);
    EXPECT_EQ(batchStages(CollectionBatchKind::sale).size(), 5);
}

// Each case starts from a fresh batch of its kind and makes one change, so a refusal can be traced
// to that change. Limits are probed on both sides where it matters: a name of 120 characters
// passes and 121 fails, archiving at 1000 passes and at 999 fails.
TEST(CollectionBatchTest, ValidationRules)
{
    struct Case {
        const char *name;
        CollectionBatchKind kind;
        // Writes to the fields directly, past the trimming at construction. The name with 120
        // letters and four blanks around them is therefore 124 characters long when validated, and
        // passes because the blanks do not count.
        std::function<void(CollectionBatch &)> change;
        bool valid;
    };
    const Case cases[] = {
        { "plain", CollectionBatchKind::acquisition, [](CollectionBatch &) {}, true },
        { "blank name", CollectionBatchKind::acquisition, [](CollectionBatch &b) { b.details.name = u"   "_s; },
            false },
        { "120 characters with spaces around", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) { b.details.name = u"  "_s + QString(120, u'n') + u"  "_s; }, true },
        { "121 characters", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) { b.details.name = QString(121, u'n'); }, false },
        { "501 location characters", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) { b.details.initialLocation = QString(501, u'l'); }, false },
        { "20001 note characters", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) { b.details.notes = QString(20001, u'x'); }, false },
        { "lower-case currency", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) { b.details.currency = u"eur"_s; }, false },
        { "total price 0", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) { b.details.totalPrice = Decimal(0); }, true },
        { "total price -1", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) { b.details.totalPrice = Decimal(-1); }, false },
        { "sale with total price", CollectionBatchKind::sale,
            [](CollectionBatch &b) { b.details.totalPrice = Decimal(0); }, false },
        { "sale with purchase date", CollectionBatchKind::sale,
            [](CollectionBatch &b) { b.details.purchaseDate = Timestamp(5.0); }, false },
        { "archived at creation", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) { b.details.archivedAt = Timestamp(1000.0); }, true },
        { "archived a second early", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) { b.details.archivedAt = Timestamp(999.0); }, false },
        { "infinite creation", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) { b.createdAt = Timestamp(INFINITY); }, false },
        { "history scanned, removed, scanned", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) {
                // A removed copy may be scanned again, and two events may share a date (1000 and
                // 1000): dates must not go back, but need not advance.
                b.entries = { entry(1,
                    { event(1, BatchStage::scanned, 1000), event(2, BatchStage::removed, 1000),
                        event(3, BatchStage::scanned, 2000) }) };
            },
            true },
        { "history starts removed", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) { b.entries = { entry(1, { event(1, BatchStage::removed, 1000) }) }; }, false },
        { "empty history", CollectionBatchKind::acquisition, [](CollectionBatch &b) { b.entries = { entry(1, {}) }; },
            false },
        { "event before creation", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) { b.entries = { entry(1, { event(1, BatchStage::scanned, 999) }) }; }, false },
        { "dates going back", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) {
                // Both dates lie after the creation at 1000, so the step back from 2000 to 1500 is
                // the sole reason for the refusal.
                b.entries = { entry(1, { event(1, BatchStage::scanned, 2000), event(2, BatchStage::checked, 1500) }) };
            },
            false },
        { "stage of the other kind", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) { b.entries = { entry(1, { event(1, BatchStage::priced, 1000) }) }; }, false },
        { "event id twice across entries", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) {
                // The records differ, 1 and 2, and the shared event id 1 alone makes the batch
                // invalid: event ids are unique over the whole batch, not just within an entry.
                b.entries = { entry(1, { event(1, BatchStage::scanned, 1000) }),
                    entry(2, { event(1, BatchStage::scanned, 1000) }) };
            },
            false },
        { "record twice", CollectionBatchKind::acquisition,
            [](CollectionBatch &b) {
                // Here the event ids differ, so the clash is the record id: a record has at most
                // one entry, and its coming and going belongs in that entry's history.
                b.entries = { entry(1, { event(1, BatchStage::scanned, 1000) }),
                    entry(1, { event(2, BatchStage::scanned, 1000) }) };
            },
            false },
    };
    for (const Case &c : cases) {
        CollectionBatch value = batch(c.kind);
        c.change(value);
        const auto error = value.validate();
        // validate() returns an empty optional for a valid batch, hence the negation.
        EXPECT_EQ(!error.has_value(), c.valid) << c.name;
        if (error) {
            EXPECT_EQ(*error, CollectionBatchError::invalid) << c.name;
        }
    }
}

// Follows one sale batch through adding, adding again, removing, returning and archiving. The
// steps build on each other, so their order and the rising dates matter.
TEST(CollectionBatchTest, AddingCopies)
{
    CollectionBatch sale = batch(CollectionBatchKind::sale);
    RecordItem priced = record(1);
    // The price decides the first stage in a sale: a listing with 10 starts as priced, while a
    // listing without a price and a copy without a listing both start as unpriced.
    priced.setSaleListing(SaleListing { Decimal(10), u"EUR"_s, Timestamp(0.0), QString(), QString() });
    RecordItem noPrice = record(2);
    noPrice.setSaleListing(SaleListing { std::nullopt, u"EUR"_s, Timestamp(0.0), QString(), QString() });

    // A date before the batch's creation dates the events at the creation.
    ASSERT_FALSE(sale.add({ priced, noPrice, record(3) }, Timestamp(10.0)));
    ASSERT_EQ(sale.entries.size(), 3);
    EXPECT_EQ(sale.entries[0].stage(), BatchStage::priced);
    EXPECT_EQ(sale.entries[1].stage(), BatchStage::unpriced);
    EXPECT_EQ(sale.entries[2].stage(), BatchStage::unpriced);
    EXPECT_EQ(sale.entries[0].history.first().date, Timestamp(1000.0));

    // An active copy stays as it is, snapshot included.
    const CollectionBatch before = sale;
    // This record has the id of an active entry but another title and no listing. Neither may
    // reach the entry, or it would lose its priced stage.
    ASSERT_FALSE(sale.add({ record(1, u"Renamed"_s) }, Timestamp(2000.0)));
    EXPECT_EQ(sale, before);

    // A removed copy comes back with one new event and its old snapshot.
    ASSERT_FALSE(sale.setStage(BatchStage::removed, { uuid(3) }, Timestamp(3000.0)));
    ASSERT_FALSE(sale.add({ record(3, u"Renamed"_s) }, Timestamp(4000.0)));
    // The three events are unpriced from the first add, removed at 3000 and unpriced again at
    // 4000. The stage is that of the last one.
    EXPECT_EQ(sale.entries[2].history.size(), 3);
    EXPECT_EQ(sale.entries[2].stage(), BatchStage::unpriced);
    EXPECT_EQ(sale.entries[2].title, u"Title"_s);

    // The same record twice within one call is refused, unlike a record that is already in the
    // batch, which is passed over without an error.
    EXPECT_EQ(sale.add({ record(7), record(7) }, Timestamp(5000.0)), CollectionBatchError::invalid);
    sale.details.archivedAt = Timestamp(5000.0);
    const CollectionBatch archived = sale;
    EXPECT_EQ(sale.add({ record(8) }, Timestamp(6000.0)), CollectionBatchError::archived);
    EXPECT_EQ(sale, archived);
}

// Stage changes append to the history of the copies named; a change to the current stage leaves
// the history alone.
TEST(CollectionBatchTest, SettingStages)
{
    CollectionBatch value = batch();
    ASSERT_FALSE(value.add({ record(1), record(2) }, Timestamp(2000.0)));

    // The same stage adds no event; an earlier date takes the last event's date.
    ASSERT_FALSE(value.setStage(BatchStage::scanned, { uuid(1) }, Timestamp(3000.0)));
    EXPECT_EQ(value.entries[0].history.size(), 1);
    ASSERT_FALSE(value.setStage(BatchStage::checked, { uuid(1) }, Timestamp(1500.0)));
    EXPECT_EQ(value.entries[0].history.last().date, Timestamp(2000.0));

    const CollectionBatch before = value;
    // Four refusals that must leave the batch equal to the copy above: no changes at all, a stage
    // that belongs to sales, a record that is not in the batch, and a date that is not a number.
    EXPECT_EQ(value.setStages({}, Timestamp(3000.0)), CollectionBatchError::invalid);
    EXPECT_EQ(value.setStage(BatchStage::priced, { uuid(1) }, Timestamp(3000.0)), CollectionBatchError::invalid);
    EXPECT_EQ(value.setStage(BatchStage::placed, { uuid(9) }, Timestamp(3000.0)), CollectionBatchError::invalid);
    EXPECT_EQ(value.setStage(BatchStage::placed, { uuid(1), uuid(2) }, Timestamp(NAN)), CollectionBatchError::invalid);
    EXPECT_EQ(value, before);

    value.details.archivedAt = Timestamp(5000.0);
    // The same empty change was invalid before archiving. Now the answer is archived, so that
    // check has to come before the look at the changes.
    EXPECT_EQ(value.setStages({}, Timestamp(6000.0)), CollectionBatchError::archived);
}

TEST(CollectionBatchTest, JsonLeavesOutAbsentDetailsAndRequiresEntries)
{
    CollectionBatch value = batch();
    ASSERT_FALSE(value.add({ record(1) }, Timestamp(2000.0)));
    const QByteArray json = toJson(value);
    // Searches the raw bytes for the key names, so writing an absent detail as null would fail
    // too.
    EXPECT_FALSE(json.contains("purchaseDate"));
    EXPECT_FALSE(json.contains("totalPrice"));
    EXPECT_FALSE(json.contains("archivedAt"));
    const auto decoded = decodeJson<CollectionBatch>(json);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message().toStdString();
    EXPECT_EQ(decoded.value(), value);

    // The optional details are missing here as well, which decoding allows; the missing "entries"
    // key is what must be reported.
    const auto withoutEntries
        = decodeJson<CollectionBatch>(R"({"id":"00000000-0000-4000-8000-000000000001","kind":"sale","createdAt":0,)"
                                      R"("details":{"name":"n","initialLocation":"","currency":"EUR","notes":""}})");
    ASSERT_FALSE(withoutEntries.ok());
    EXPECT_EQ(withoutEntries.error().kind(), CodingError::Kind::keyNotFound);

    // The key is present but the capital S makes its value no known stage, so the error is about
    // bad data and not a missing key.
    const auto badStage
        = decodeJson<BatchProgressEvent>(R"({"id":"00000000-0000-4000-8000-000000000001","stage":"Scanned","date":0})");
    ASSERT_FALSE(badStage.ok());
    EXPECT_EQ(badStage.error().kind(), CodingError::Kind::dataCorrupted);
}

} // namespace
