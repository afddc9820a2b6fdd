/*
 * Follows a scan through the store: a barcode is captured, a lookup fills in candidates or a
 * message, and a chosen candidate becomes a copy in the library. The copy takes the scan's id, and
 * this shared id is how the store knows the scan is saved and avoids adding it twice. Around that
 * path the tests check duplicate barcodes, in-shop checks, batches, the queue's size limit and
 * stale requests.
 */
#include "phone_samples.h"

#include "core/library/collection_batch.h"

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::phonesamples;

namespace {

class PhoneScansTest : public PhoneStoreTest {
protected:
    // Takes localOnly ahead of the batch, the reverse of the store's own order, and leaves the
    // store's third argument unset.
    PhoneLibraryResult capture(const QString &barcode, bool allowDuplicate = false, bool localOnly = false,
        const std::optional<QUuid> &batch = std::nullopt)
    {
        return store->capture(barcode, allowDuplicate, std::nullopt, batch, localOnly);
    }
    // Captures are appended, so the newest scan is the last one.
    QUuid lastScan() { return scans().last().id; }
};

LookupCandidate candidate(const QString &id, const QString &barcode, const QString &title = u"Blue"_s)
{
    LookupCandidate result;
    result.id = id;
    result.source = LookupSource::discogs;
    result.barcode = barcode;
    result.title = title;
    result.artist = u"Joni Mitchell"_s;
    result.format = MediaFormat::vinyl;
    return result;
}

TEST(PhoneScanTest, BarcodesNormaliseAndKeyToFourteenDigits)
{
    // Spaces, the hyphen, the no-break space and the newline all go, which leaves the twelve
    // digits 075596123456.
    EXPECT_EQ(PhoneScan::normalizedBarcode(u" 0 7559-6 1234 5\u00a06\n"_s), u"075596123456"_s);
    EXPECT_TRUE(PhoneScan::validBarcode(u"075596123456"_s));
    EXPECT_FALSE(PhoneScan::validBarcode(u"12345"_s));
    EXPECT_FALSE(PhoneScan::validBarcode(u"07559612345a"_s));
    // The barcodes have thirteen and twelve digits, but padded with zeros to fourteen both become
    // 00075596123456 and so count as the same.
    EXPECT_TRUE(
        PhoneLibraryStore::containsBarcode(u"0075596123456"_s, { PhoneScan(u"075596123456"_s, uuid(1), {}) }, {}));
    // A barcode of invalid length matches nothing, not even an identical one in the queue.
    EXPECT_FALSE(PhoneLibraryStore::containsBarcode(u"12345"_s, { PhoneScan(u"12345"_s, uuid(1), {}) }, {}));
}

TEST_F(PhoneScansTest, CaptureNormalisesAndRefusesDuplicateKeys)
{
    const auto captured = ok(capture(u"0 75596-123456"_s));
    ASSERT_EQ(captured.scans.size(), 1);
    EXPECT_EQ(captured.scans.first().barcode, u"075596123456"_s);
    EXPECT_EQ(captured.scans.first().status, PhoneScan::Status::waiting);
    EXPECT_TRUE(fails(capture(u"0075596123456"_s), PhoneLibraryError::duplicateBarcode));
    // Allowing duplicates lets the same key in a second time.
    ok(capture(u"0075596123456"_s, true));
    // Eleven digits, one short of the shortest UPC-A form; the next input has twelve characters,
    // but one is a letter.
    EXPECT_TRUE(fails(capture(u"07559612345"_s), PhoneLibraryError::invalidBarcode));
    EXPECT_TRUE(fails(capture(u"07559612345X"_s), PhoneLibraryError::invalidBarcode));
    ok(capture(u"400638133393"_s)); // no check digit test
    // Three captures went through: the first, the allowed duplicate and the one with twelve
    // digits. The refused ones left nothing in the file.
    EXPECT_EQ(PhoneScanQueue::decoded(readFile(queuePath()))->size(), 3);
}

TEST_F(PhoneScansTest, InShopChecksAreKeptApartFromTheCollection)
{
    ok(store->saveRecord(record(1, u"Blue"_s, u"Joni"_s, QString()), std::nullopt));
    RecordItem owned = record(2, u"Court"_s, u"Joni"_s);
    owned.setBarcodeOriginal(u"4006381333931"_s);
    ok(store->saveRecord(owned, std::nullopt));
    // The queue is still empty, so it is the owned copy that makes this barcode a duplicate.
    EXPECT_TRUE(fails(capture(u"4006381333931"_s), PhoneLibraryError::duplicateBarcode));
    // An in-shop check ignores owned copies, since asking about one is its purpose, and it starts
    // as checked instead of waiting for attention.
    const auto checked = ok(capture(u"4006381333931"_s, false, true));
    EXPECT_EQ(checked.scans.last().status, PhoneScan::Status::checked);
    EXPECT_EQ(checked.scans.last().localOnly, true);
    EXPECT_FALSE(checked.scans.last().needsAttention());
    // In-shop checks do count as duplicates of each other.
    EXPECT_TRUE(fails(capture(u"4006381333931"_s, false, true), PhoneLibraryError::duplicateBarcode));
}

TEST_F(PhoneScansTest, QueueHoldsTenThousandScans)
{
    QList<PhoneScan> full;
    // Stops one short of the limit so that exactly one more capture fits. Writing the file
    // directly avoids thousands of separate captures.
    for (int i = 0; i < PhoneScanQueue::maximumScans - 1; ++i)
        full.append(PhoneScan(u"4006381333931"_s, QUuid::createUuid(), Timestamp(1.0)));
    writeFile(queuePath(), PhoneScanQueue::encoded(full));
    ok(reopen());
    // Duplicates are allowed so that the repeat below is refused for the full queue and not for
    // its barcode.
    ok(capture(u"12345670"_s, true));
    EXPECT_TRUE(fails(capture(u"12345670"_s, true), PhoneLibraryError::queueFull));
}

TEST_F(PhoneScansTest, CaptureIntoBatchesNeedsAnOpenAcquisitionBatch)
{
    CollectionBatchDetails details;
    details.name = u"Fair"_s;
    details.currency = u"EUR"_s;
    details.initialLocation = u"Crate"_s;
    ok(store->createScanBatch(details, uuid(70)));
    CollectionBatchDetails old = details;
    old.name = u"Old"_s;
    ok(store->createScanBatch(old, uuid(71)));
    LibraryDocument archiving = document();
    CollectionBatch archived = archiving.batches().last();
    archived.details.archivedAt = Timestamp::now(clock);
    // updateBatch returns something that is true on failure, so false means the batch was updated.
    // It is also given the batch as it was before the change.
    ASSERT_FALSE(archiving.updateBatch(archived, archiving.batches().last()));
    // Archives the second batch in the store by committing the edited document against the current
    // one.
    ok(store->applyCloudDocument(archiving, document()));

    const auto failure = capture(u"12345670"_s, false, false, uuid(71));
    ASSERT_FALSE(failure);
    EXPECT_EQ(*failure.error().as<CollectionBatchError>(), CollectionBatchError::changed);
    EXPECT_FALSE(capture(u"12345670"_s, false, true, uuid(99))) << "an in-shop check still needs a valid batch";
    const auto check = ok(capture(u"12345670"_s, false, true, uuid(70)));
    // The batch is checked but not kept: an in-shop scan stays outside it.
    EXPECT_FALSE(check.scans.last().batchID);

    ok(capture(u"4006381333931"_s, false, false, uuid(70)));
    const QUuid scanID = lastScan();
    ok(store->lookupFinished(
        scanID, { candidate(u"discogs:1"_s, u"4006381333931"_s) }, std::nullopt, std::nullopt, LookupSource::discogs));
    // The refusal leaves the scan unsaved, so the same candidate can still be added next.
    EXPECT_TRUE(fails(
        store->addCandidate(scanID, u"discogs:1"_s, std::nullopt, false, u"eur"_s), PhoneLibraryError::invalidPrice));
    // No price, currency or place is passed, so EUR and Crate on the new copy come from the batch
    // the scan was captured into.
    const auto added = ok(store->addCandidate(scanID, u"discogs:1"_s, std::nullopt, false, std::nullopt));
    const RecordItem &copy = added.document.records().last();
    EXPECT_EQ(copy.id(), scanID);
    EXPECT_EQ(copy.purchaseCurrency(), u"EUR"_s);
    EXPECT_EQ(copy.location(), u"Crate"_s);
    EXPECT_EQ(added.document.batches().first().entries.size(), 1);
    EXPECT_EQ(added.scans.last().status, PhoneScan::Status::saved);

    // Repeating the call succeeds and returns the library as it is, so a caller may safely send
    // the same choice twice.
    const auto again = ok(store->addCandidate(scanID, u"discogs:1"_s, std::nullopt, false, std::nullopt));
    EXPECT_EQ(again.document.records().size(), added.document.records().size()) << "one copy per scan";
}

TEST_F(PhoneScansTest, LookupResultsSetStatusAndMessage)
{
    ok(capture(u"4006381333931"_s));
    const QUuid normal = lastScan();
    // The same barcode is accepted again because an in-shop check is not held against an ordinary
    // scan.
    ok(capture(u"4006381333931"_s, false, true));
    const QUuid inShop = lastScan();

    // The ids are all different, so only the number of candidates can be the reason for the
    // refusal.
    QList<LookupCandidate> tooMany;
    for (int i = 0; i < 101; ++i)
        tooMany.append(candidate(u"c%1"_s.arg(i), QString()));
    const QByteArray before = readFile(queuePath());
    EXPECT_TRUE(fails(store->lookupFinished(normal, tooMany, std::nullopt, std::nullopt, LookupSource::discogs),
        PhoneLibraryError::invalidRecord));
    // Two candidates may not share an id, because a candidate is later chosen by its id.
    EXPECT_TRUE(fails(store->lookupFinished(normal, { candidate(u"a"_s, {}), candidate(u"a"_s, {}) }, std::nullopt,
                          std::nullopt, LookupSource::discogs),
        PhoneLibraryError::invalidRecord));
    // A result for a scan that is not in the queue is stale, as when the scan was removed while
    // the lookup ran.
    EXPECT_TRUE(fails(store->lookupFinished(uuid(404), {}, std::nullopt, std::nullopt, LookupSource::discogs),
        PhoneLibraryError::staleEdit));
    EXPECT_EQ(readFile(queuePath()), before);

    // The lookups from here on reuse the same scan, and each result replaces the status and
    // message of the one before.
    const auto failed = ok(store->lookupFinished(normal, {}, std::nullopt, std::nullopt, LookupSource::discogs));
    EXPECT_EQ(failed.scans.first().status, PhoneScan::Status::failed);
    EXPECT_EQ(failed.scans.first().message,
        u"No Discogs release has this barcode. Search by artist, title or catalogue number, or add it manually."_s);
    // An in-shop scan gets a shorter message, without the advice on adding the release.
    EXPECT_EQ(
        ok(store->lookupFinished(inShop, {}, std::nullopt, std::nullopt, LookupSource::discogs)).scans.last().message,
        u"No Discogs edition found for this barcode."_s);
    // With a search text the message speaks of the search instead of the barcode.
    EXPECT_EQ(
        ok(store->lookupFinished(normal, {}, std::nullopt, u"Blue"_s, LookupSource::musicBrainz)).scans.first().message,
        u"No editions found for this search. Change the artist, title or catalogue number, or add it manually."_s);
    // With both candidates and an error text, the scan still offers the choice and shows the error
    // as its message.
    const auto chosen = ok(
        store->lookupFinished(normal, { candidate(u"a"_s, {}) }, u"Timed out"_s, std::nullopt, LookupSource::discogs));
    EXPECT_EQ(chosen.scans.first().status, PhoneScan::Status::needsChoice);
    EXPECT_EQ(chosen.scans.first().message, u"Timed out"_s);
    EXPECT_EQ(
        ok(store->lookupFinished(normal, { candidate(u"a"_s, {}) }, std::nullopt, u"Blue"_s, LookupSource::manual))
            .scans.first()
            .message,
        u"Search: Blue. Check the edition against your copy; the barcode is not verified."_s);
}

TEST_F(PhoneScansTest, LookupForASavedScanChangesNothing)
{
    ok(capture(u"4006381333931"_s));
    const QUuid id = lastScan();
    RecordItem copy = record(1);
    // Saving a copy under the scan's id makes the scan count as saved, so the late lookup below is
    // accepted but not written.
    copy.setId(id);
    ok(store->saveRecord(copy, std::nullopt));
    const QByteArray before = readFile(queuePath());
    ok(store->lookupFinished(id, {}, std::nullopt, std::nullopt, LookupSource::discogs));
    EXPECT_EQ(readFile(queuePath()), before);
}

TEST_F(PhoneScansTest, DirectAddNeedsOneMatchingCandidateAndNoOwnedCopy)
{
    ok(capture(u"4006381333931"_s));
    const QUuid id = lastScan();
    ok(store->lookupFinished(
        id, { candidate(u"d:1"_s, u"4006381333931"_s) }, std::nullopt, std::nullopt, LookupSource::discogs));
    // d:2 is not among the scan's candidates, so the request no longer fits what the store holds.
    EXPECT_TRUE(
        fails(store->addSingleBarcodeMatch(id, u"d:2"_s, std::nullopt, std::nullopt), PhoneLibraryError::staleEdit));
    // This copy has no barcode; its title and artist alone match the candidate. The direct add
    // then reports staleEdit, while addCandidate names the cause as duplicateCopy.
    ok(store->saveRecord(record(5, u"Blue"_s, u"Joni Mitchell"_s), std::nullopt));
    EXPECT_TRUE(
        fails(store->addSingleBarcodeMatch(id, u"d:1"_s, std::nullopt, std::nullopt), PhoneLibraryError::staleEdit))
        << "an owned copy of the album matches";
    EXPECT_TRUE(
        fails(store->addCandidate(id, u"d:1"_s, std::nullopt, false, std::nullopt), PhoneLibraryError::duplicateCopy));
    // Removes the copy saved above, and with it the only obstacle to the direct add.
    ok(store->deleteRecord(document().records().last()));
    const auto added = ok(store->addSingleBarcodeMatch(id, u"d:1"_s, u"Shelf"_s, std::nullopt));
    EXPECT_EQ(added.document.records().last().location(), u"Shelf"_s);
}

TEST_F(PhoneScansTest, RemovingAnUnqueuedIdRewritesTheSameQueue)
{
    ok(capture(u"4006381333931"_s));
    const QByteArray before = readFile(queuePath());
    // With the file gone, the bytes compared below can only come from the queue held in memory,
    // which is written out even though no scan has the given id.
    QFile::remove(queuePath());
    EXPECT_EQ(ok(store->removeScan(uuid(404))).scans.size(), 1);
    EXPECT_EQ(readFile(queuePath()), before);
    EXPECT_TRUE(ok(store->removeScan(lastScan())).scans.isEmpty());
}

} // namespace
