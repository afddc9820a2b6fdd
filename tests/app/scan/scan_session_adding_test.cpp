// Adding copies from the scan road: barcode entry rules, deferred additions,
// another copy of an owned release, manual copies, undoing the last scan, the
// scan batch and the marketplace values looked up after adding.
#include "core/library/collection_batch.h"
#include "core/library/record_loan.h"
#include "app/browser/browse_state.h"
#include "core/base/clock.h"
#include "scan_session_harness.h"

#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace sleevebox::test {
namespace {

// Builds a suggestion that matches the scanned code. Its value carries a currency but no price, so
// a copy made from it starts without a marketplace value.
LookupCandidate confident(const QString &code, const QString &title, qint64 discogsID = 0)
{
    LookupCandidate c;
    // Without a release id the last four digits of the code are used: 4006381333931 gives
    // discogs:3931. Two codes with the same last four digits would get the same id.
    c.id = u"discogs:"_s + QString::number(discogsID ? discogsID : code.right(4).toLongLong());
    c.source = LookupSource::discogs;
    c.barcode = code;
    c.title = title;
    c.artist = u"Band"_s;
    c.format = MediaFormat::vinyl;
    c.country = u"GB"_s;
    // Zero stands for no release id, and the field then stays empty. Tests that need a value
    // looked up by release pass an id such as 1001.
    if (discogsID)
        c.discogsReleaseID = discogsID;
    c.value.currency = u"EUR"_s;
    return c;
}

// Every code has one confident suggestion named after it.
ScanServices oneHitPerCode()
{
    ScanServices services;
    services.barcodeLookup = [](const QString &code, RemoteCallback<QList<LookupCandidate>> done) {
        done(QList<LookupCandidate>{confident(code, u"Album "_s + code)});
    };
    return services;
}

// An empty list is a completed lookup that found nothing, not a failed one. The scanned code then
// stays in hand until it is added manually or skipped.
ScanServices noHits()
{
    ScanServices services;
    services.barcodeLookup = [](const QString &, RemoteCallback<QList<LookupCandidate>> done) {
        done(QList<LookupCandidate>{});
    };
    return services;
}

// Hands over the whole document, so callers start from a copy of the current one and change only
// what they need. Settling before the return is required: the callback writes to a local variable.
// The result stays false when the change is refused or never finishes.
bool saveDocument(ScanHarness &h, const LibraryDocument &document)
{
    bool committed = false;
    h.model->prepareRecordChange(document, u"Edit"_s, false, [&committed](bool ok) { committed = ok; });
    h.settle();
    return committed;
}

TEST(ScanSessionEntry, OnlyEightTwelveThirteenOrFourteenAsciiDigitsAreTaken)
{
    ScanHarness h;
    h.start(noHits());
    // The first three have an allowed length or fail on a character: a hyphen, a letter among
    // thirteen characters, and eight full-width digits that a Unicode digit test would accept. The
    // other four are plain digits of length 9, 10, 11 and 15.
    const QString refused[] = {u"4006381-333931"_s, u"40063813339A1"_s, u"\uFF14\uFF10\uFF10\uFF16\uFF13\uFF18\uFF11\uFF13"_s,
                               u"123456789"_s, u"1234567890"_s, u"12345678901"_s, u"123456789012345"_s};
    for (const QString &text : refused) {
        h.type(text);
        EXPECT_EQ(h.model->statusMessage(), u"Enter an 8, 12, 13 or 14 digit barcode."_s) << text.toStdString();
        EXPECT_EQ(h.scan().scannerInput().text(), text) << "the text stays for correction";
        EXPECT_TRUE(h.scan().scanSessionQueuedBarcodes().isEmpty());
        EXPECT_TRUE(h.scan().pendingBarcode().isEmpty());
    }
    // The marker text shows that input of spaces alone is ignored without a message, rather than
    // refused like the codes above.
    h.model->setStatusMessage(u"unchanged"_s);
    h.type(u"   "_s);
    EXPECT_EQ(h.model->statusMessage(), u"unchanged"_s);

    // Spaces are dropped before the length is checked, so 7 + 6 digits count as 13 and the code is
    // taken.
    h.type(u"4006381 333931"_s);
    EXPECT_TRUE(h.scan().scannerInput().text().isEmpty());
    EXPECT_EQ(h.scan().pendingBarcode(), u"4006381333931"_s);
}

TEST(ScanSessionEntry, SessionCountersFollowCapturesSkipsAndClearing)
{
    ScanHarness h;
    h.start(noHits());
    // This code occupies the scanner, which is why the next two have to wait in the queue.
    h.type(u"40063813"_s); // in hand: nothing found, waits for a manual copy
    h.settle();
    h.type(u"4006381333931"_s);
    h.type(u"5012345678900"_s);
    ASSERT_EQ(h.scan().scanSessionQueuedBarcodes().size(), 2);
    // Starting a session counts what is already there: one code in hand and two waiting make three
    // captured, none resolved.
    h.scan().beginScanSession();
    EXPECT_EQ(h.scan().scanSessionCapturedCount(), 3);
    EXPECT_EQ(h.scan().scanSessionResolvedCount(), 0);
    h.scan().skipCurrentScan();
    EXPECT_EQ(h.scan().scanSessionResolvedCount(), 1);
    EXPECT_EQ(h.scan().pendingBarcode(), u"4006381333931"_s) << "the next waiting code starts";
    // Only the one code still waiting is dropped and counted as resolved, which makes 2. The code
    // in hand stays and is resolved by the skip that follows.
    h.scan().clearScanSessionQueue();
    EXPECT_EQ(h.scan().scanSessionResolvedCount(), 2);
    EXPECT_EQ(h.model->statusMessage(), u"Cleared the waiting scan queue."_s);
    h.settle();
    h.scan().skipCurrentScan();
    EXPECT_EQ(h.scan().scanSessionResolvedCount(), 3);
    h.scan().resolveScanSessionItem();
    EXPECT_EQ(h.scan().scanSessionResolvedCount(), 3) << "never above the captured count";
    // With nothing in hand a skip only resets the status message.
    h.scan().skipCurrentScan();
    EXPECT_EQ(h.model->statusMessage(), u"Ready for a barcode scan."_s);
}

// A code the session can take at once is looked up without entering the
// queue; one that must wait is queued and said so. Either way the session ends
// where queueing and taking the first waiting code would leave it.
TEST(ScanSessionEntry, ACodeTakenAtOnceNeverPassesThroughTheQueue)
{
    struct Case {
        const char *name;
        std::function<void(ScanHarness &)> before;
        // Whether the code is expected to start its lookup directly or to wait in the queue.
        bool atOnce;
    };
    const QList<Case> cases = {
        { "idle", [](ScanHarness &) {}, true },
        { "idle in a session", [](ScanHarness &h) { h.scan().beginScanSession(); }, true },
        { "a code in hand", [](ScanHarness &h) {
             h.type(u"40063813"_s); // nothing found: waits for a manual copy
             h.settle();
         }, false },
        { "a change being saved", [](ScanHarness &h) {
             // The document is unchanged, but the save is left running, and that alone makes the
             // scanner busy.
             h.model->prepareRecordChange(h.model->libraryDocument(), u"Edit"_s, false, {});
         }, false },
    };
    const QString code = u"4006381333931"_s;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScanHarness h;
        h.start(noHits());
        c.before(h);
        // Read after the setup, because the setup may itself have captured a code. Only the step
        // made by the typed code is checked.
        const int captured = h.scan().scanSessionCapturedCount();
        const QUuid focus = h.scan().focusScannerNonce();
        QList<ScanSession::Member> announced;
        // Connected after the setup, so the list holds just the announcements that the typed code
        // causes.
        QObject::connect(&h.scan(), &ScanSession::changed, [&](ScanSession::Member m) { announced.append(m); });
        h.type(code);
        EXPECT_TRUE(h.scan().scannerInput().text().isEmpty());
        // Focus is requested by giving this id a new value, so any difference counts as a request.
        EXPECT_NE(h.scan().focusScannerNonce(), focus) << "the focus goes back to the scanner field";
        if (h.scan().scanSessionActive()) {
            EXPECT_EQ(h.scan().scanSessionCapturedCount(), captured + 1);
        }
        if (c.atOnce) {
            EXPECT_TRUE(h.scan().scanSessionQueuedBarcodes().isEmpty());
            // An empty queue at the end would not prove the rule, since the code could have been
            // added and taken out again. The missing announcement shows that the queue was not
            // touched in between.
            EXPECT_FALSE(announced.contains(ScanSession::Member::scanSessionQueuedBarcodes));
            EXPECT_EQ(h.scan().pendingBarcode(), code);
            // The lookup is still open right after typing, although the stub answers at once. Its
            // outcome only shows after settling.
            EXPECT_TRUE(h.scan().isLookingUp());
            h.settle();
            EXPECT_EQ(h.model->statusMessage(), u"No metadata found for "_s + code + u". Add it manually."_s);
        } else {
            EXPECT_EQ(h.scan().scanSessionQueuedBarcodes(), QStringList { code });
            EXPECT_TRUE(announced.contains(ScanSession::Member::scanSessionQueuedBarcodes));
            EXPECT_NE(h.scan().pendingBarcode(), code);
            EXPECT_EQ(h.model->statusMessage(), u"Queued "_s + code + u". 1 waiting."_s);
            h.settle();
        }
    }
}

TEST(ScanSessionAdding, AScannedAdditionDuringAnotherChangeIsReplayedOnceAfterIt)
{
    ScanHarness h;
    // Keeps the lookup's callback so that the test decides when the answer arrives.
    RemoteCallback<QList<LookupCandidate>> answer;
    ScanServices services;
    services.barcodeLookup = [&answer](const QString &, RemoteCallback<QList<LookupCandidate>> done) {
        answer = std::move(done);
    };
    h.start(services);
    h.type(u"4006381333931"_s);
    // The lookup has to be running before the other change starts; otherwise there would be no
    // callback to call.
    h.until([&] { return bool(answer); });

    // Another change is being prepared when the confident answer arrives.
    LibraryDocument document = h.model->libraryDocument();
    document.setSavedLocations({u"Attic"_s});
    // Not settled on purpose: the change must still be running when the answer comes in on the
    // next line.
    h.model->prepareRecordChange(document, u"Edit Locations"_s, false, {});
    answer(QList<LookupCandidate>{confident(u"4006381333931"_s, u"Deferred"_s)});
    // The addition is held back, neither lost nor written into the change that is running.
    ASSERT_TRUE(h.scan().deferredScanAddition().has_value());
    EXPECT_TRUE(h.model->records().isEmpty());
    h.settle();

    // Exactly one record shows that the held addition ran and was not repeated. The other change's
    // status has given way to the message of the addition.
    ASSERT_EQ(h.model->records().size(), 1);
    EXPECT_EQ(h.model->records().first().title(), u"Deferred"_s);
    EXPECT_FALSE(h.scan().deferredScanAddition().has_value());
    EXPECT_EQ(h.model->statusMessage(), u"Added Band - Deferred."_s);
}

TEST(ScanSessionAdding, TheOwnedCheckFollowsAdditionsEditsAndUndo)
{
    ScanHarness h;
    h.start(oneHitPerCode());
    // The artist's copies share a sort name, which a scanned copy takes too.
    RecordItem band = samples::plainRecord();
    band.setArtist(u"band"_s);
    band.setBarcodeOriginal(QString());
    band.setBarcodeNormalized(QString());
    band.setArtistSortNameOverride(u"Band, The"_s);
    ASSERT_TRUE(h.addRecords({band}));

    // The status a scan ends with, then the scanner is free again.
    const auto scanned = [&h](const QString &code) {
        h.type(code);
        h.settle();
        // The status is copied before the skip, which changes it. The skip is needed because an
        // owned match stays in hand, and the next code would then be queued instead of looked up.
        const std::string status = h.model->statusMessage().toStdString();
        h.scan().skipCurrentScan();
        return status;
    };
    const std::string added = "Added Band - Album 4006381333931.";
    const std::string owned = "Already in collection: Band - Album 4006381333931.";

    EXPECT_EQ(scanned(u"4006381333931"_s), added);
    // Taken as a copy, since the records change below and its id is needed later. New copies are
    // placed at the front of the list, so this is the scanned one.
    const RecordItem first = h.model->records().first();
    EXPECT_EQ(first.title(), u"Album 4006381333931"_s);
    EXPECT_EQ(first.artistSortNameOverride(), u"Band, The"_s);
    EXPECT_EQ(h.model->browse().selectedRecordID(), first.id());
    EXPECT_EQ(scanned(u"4006381333931"_s), owned);

    // Its barcode and title edited: the old code is new again, the new one owned.
    LibraryDocument edited = h.model->libraryDocument();
    QList<RecordItem> records = edited.records();
    // Both forms of the barcode are changed. The lookup would suggest "Album 5012345678900", yet
    // the expected status names "Renamed", so the message comes from the owned copy.
    records[0].setBarcodeNormalized(u"5012345678900"_s);
    records[0].setBarcodeOriginal(u"5012345678900"_s);
    records[0].setTitle(u"Renamed"_s);
    edited.setRecords(records);
    ASSERT_TRUE(saveDocument(h, edited));
    EXPECT_EQ(scanned(u"5012345678900"_s), "Already in collection: Band - Renamed.");
    EXPECT_EQ(scanned(u"4006381333931"_s), added);
    EXPECT_EQ(scanned(u"4006381333931"_s), owned);

    // Undone, the second addition is no longer owned; the edited copy still is.
    h.model->prepareHistoryChange(false);
    h.settle();
    ASSERT_EQ(h.model->records().first().id(), first.id());
    EXPECT_EQ(scanned(u"5012345678900"_s), "Already in collection: Band - Renamed.");
    // The code counts as new once more, so the owned check must forget a copy that was undone as
    // well as learn one that was added.
    EXPECT_EQ(scanned(u"4006381333931"_s), added);
}

// Every road that adds a copy ends with the new copy alone selected, and the
// selection is already in place when the new records are announced, so the
// window shows the copy selected before the change only until then.
TEST(ScanSessionAdding, TheAddedCopyIsSelectedWhenTheNewRecordsAreAnnounced)
{
    struct Case {
        // The three roads differ in what happens after typing: a confident hit adds the copy by
        // itself, while the other two find nothing online and need an explicit call.
        const char *name;
        bool hits;
        QString code;
        std::function<void(ScanSession &)> add; // after the code was typed and looked up
    };
    const Case cases[] = {
        {"scanned", true, u"4006381333931"_s, [](ScanSession &) {}},
        {"another copy", false, u"012345678905"_s, [](ScanSession &scan) { scan.addAnotherCopy(); }},
        {"manual", false, u"4006381333931"_s, [](ScanSession &scan) { scan.addManualRecord(); }},
    };
    for (const Case &c : cases) {
        ScanHarness h;
        h.start(c.hits ? oneHitPerCode() : noHits());
        const RecordItem owned = samples::plainRecord();
        ASSERT_TRUE(h.addRecords({owned}));
        // Selects the old copy first, so that a selection which did not move, or moved too late,
        // is noticed.
        h.model->browse().setSelectedRecordID(owned.id());

        std::optional<QUuid> primaryAtRecords;
        QSet<QUuid> selectionAtRecords;
        // Reads the selection inside the announcement itself. Checks made after settling could not
        // tell a selection set before the announcement from one set after it.
        QObject::connect(h.model.get(), &AppModel::changed, h.model.get(), [&](AppModel::Member member) {
            if (member == AppModel::Member::records) {
                primaryAtRecords = h.model->browse().selectedRecordID();
                selectionAtRecords = h.model->browse().selectedRecordIDs();
            }
        });
        h.type(c.code);
        h.settle();
        c.add(h.scan());
        h.settle();

        ASSERT_EQ(h.model->records().size(), 2) << c.name;
        const QUuid added = h.model->records().first().id();
        EXPECT_NE(added, owned.id()) << c.name;
        EXPECT_EQ(h.model->browse().selectedRecordID(), added) << c.name;
        EXPECT_EQ(h.model->browse().selectedRecordIDs(), QSet<QUuid>{added}) << c.name;
        EXPECT_EQ(primaryAtRecords, added) << c.name;
        EXPECT_EQ(selectionAtRecords, QSet<QUuid>{added}) << c.name;

        // A later change leaves the selection to the user.
        h.model->browse().setSelectedRecordID(owned.id());
        // The edit touches the added copy at index 0 while the old copy is selected. A selection
        // that still followed the last addition would jump back here.
        LibraryDocument edited = h.model->libraryDocument();
        QList<RecordItem> records = edited.records();
        records[0].setTitle(u"Renamed"_s);
        edited.setRecords(records);
        ASSERT_TRUE(saveDocument(h, edited)) << c.name;
        EXPECT_EQ(h.model->browse().selectedRecordID(), owned.id()) << c.name;
    }
}

TEST(ScanSessionAdding, AnotherCopyOfAnOwnedReleaseAndShowingTheExistingOne)
{
    ScanHarness h;
    h.start(noHits());
    h.model->setDefaultLocation(u"Hall"_s);
    RecordItem owned = samples::plainRecord();
    ASSERT_TRUE(h.addRecords({owned}));

    h.type(u"012345678905"_s);
    // Called without settling: matches among the owned copies are known as soon as the code is
    // typed and do not wait for the lookup.
    h.scan().addAnotherCopy();
    h.settle();
    ASSERT_EQ(h.model->records().size(), 2);
    const RecordItem &copy = h.model->records().first();
    EXPECT_NE(copy.id(), owned.id());
    EXPECT_EQ(copy.title(), owned.title());
    // The new copy shares the release's data, such as its title, but not what belongs to one
    // physical item. The location comes from the default and the condition starts as unknown.
    EXPECT_EQ(copy.location(), u"Hall"_s);
    EXPECT_EQ(copy.condition(), MediaCondition::unknown);
    EXPECT_EQ(h.model->browse().selectedRecordID(), copy.id());
    EXPECT_EQ(h.model->statusMessage(), u"Added another copy of Miles Davis - Kind of Blue."_s);
    EXPECT_TRUE(h.scan().duplicateRecordIDs().isEmpty());

    h.type(u"012345678905"_s);
    // Two copies now carry this code, so the test names the one to show. Showing it also finishes
    // the scan, which leaves no pending code.
    h.scan().setSelectedDuplicateRecordID(owned.id());
    h.scan().showExistingDuplicate();
    EXPECT_EQ(h.model->browse().selectedRecordID(), owned.id());
    EXPECT_EQ(h.model->statusMessage(), u"Showing the existing copy."_s);
    EXPECT_TRUE(h.scan().pendingBarcode().isEmpty());
    EXPECT_EQ(h.model->records().size(), 2) << "showing adds nothing";
}

// The code comes either from a scan that found nothing or from text left in the field. The
// original spelling is kept next to a digits-only form, and the title uses the latter: "12-34 56"
// becomes 123456. The length rule for scans does not apply here, and without any code the title is
// just "Untitled record".
TEST(ScanSessionAdding, ManualCopiesAreNamedAfterTheirCode)
{
    struct Case {
        QString typed; // scanned and not found, or left in the field
        bool scanned;
        QString original;
        QString normalized;
        QString title;
    };
    const Case cases[] = {
        {u"4006381333931"_s, true, u"4006381333931"_s, u"4006381333931"_s, u"Untitled scan 4006381333931"_s},
        {u""_s, false, u""_s, u""_s, u"Untitled record"_s},
        {u"12-34 56"_s, false, u"12-34 56"_s, u"123456"_s, u"Untitled scan 123456"_s},
    };
    for (const Case &c : cases) {
        ScanHarness h;
        h.start(noHits());
        h.model->setDefaultLocation(u"Desk"_s);
        h.model->setDefaultPaidCurrency(u"CHF"_s);
        if (c.scanned) {
            h.type(c.typed);
            h.settle();
        } else {
            // The text is set without pressing Return, so it is never submitted as a scan.
            h.scan().scannerInput().setText(c.typed);
        }
        h.scan().addManualRecord();
        h.settle();
        ASSERT_EQ(h.model->records().size(), 1) << c.title.toStdString();
        const RecordItem &copy = h.model->records().first();
        EXPECT_EQ(copy.title(), c.title);
        EXPECT_EQ(copy.barcodeOriginal(), c.original);
        EXPECT_EQ(copy.barcodeNormalized(), c.normalized);
        EXPECT_EQ(copy.format(), MediaFormat::vinyl);
        EXPECT_EQ(copy.location(), u"Desk"_s);
        EXPECT_EQ(copy.purchaseCurrency(), u"CHF"_s);
        // The purchase currency follows the default, CHF here, while the marketplace value keeps
        // its own currency.
        EXPECT_EQ(copy.value().currency, u"EUR"_s);
        EXPECT_EQ(h.model->statusMessage(), u"Add Manual Record saved."_s);
        EXPECT_TRUE(h.scan().pendingBarcode().isEmpty());
        EXPECT_TRUE(h.scan().scannerInput().text().isEmpty());
    }
}

TEST(ScanSessionAdding, UndoLastScanWalksBackUnlessTheCopyIsOnLoan)
{
    ScanHarness h;
    h.start(oneHitPerCode());
    h.scan().beginScanSession();
    EXPECT_EQ(h.model->statusMessage(), u"Ready for the first scan."_s);
    // Each code settles before the next one, so the order in which the copies were added is fixed.
    // The undo below relies on that order.
    for (const QString &code : {u"4006381333931"_s, u"5012345678900"_s, u"036000291452"_s}) {
        h.type(code);
        h.settle();
    }
    ASSERT_EQ(h.model->records().size(), 3);
    ASSERT_EQ(h.scan().scanSessionAddedRecordIDs().size(), 3);
    EXPECT_EQ(h.scan().scanSessionResolvedCount(), 3);
    const QList<QUuid> added = h.scan().scanSessionAddedRecordIDs();

    // Lent out: nothing is removed.
    LibraryDocument lent = h.model->libraryDocument();
    // Safe to dereference, as three additions were just confirmed. It is the copy the next undo
    // would remove.
    const RecordItem last = *h.scan().lastScanSessionRecord();
    lent.setLoans({RecordLoan(samples::uuid(70), last, u"Kim"_s, Timestamp(700000000), std::nullopt, std::nullopt,
                              QString())});
    ASSERT_TRUE(saveDocument(h, lent));
    // Checked without settling: the refusal comes at once as an alert, and no change is started.
    h.scan().undoLastScan();
    ASSERT_TRUE(h.model->alert().has_value());
    EXPECT_EQ(h.model->alert()->title, u"Copy is on loan"_s);
    EXPECT_EQ(h.model->alert()->message, u"Mark the copy as returned before removing it."_s);
    EXPECT_EQ(h.model->records().size(), 3);

    LibraryDocument returned = h.model->libraryDocument();
    QList<RecordLoan> loans = returned.loans();
    // Setting the return time ends the loan, after which the same undo goes through.
    loans[0].returnedAt = Timestamp(700000100);
    returned.setLoans(loans);
    ASSERT_TRUE(saveDocument(h, returned));
    h.scan().undoLastScan();
    h.settle();
    EXPECT_EQ(h.model->statusMessage(), u"Removed last scan: Album 036000291452."_s);
    // The second undo takes the next older copy, so three records become one. The session's list
    // shrinks with them, and the selection lands on the copy that is left.
    h.scan().undoLastScan();
    h.settle();
    ASSERT_EQ(h.model->records().size(), 1);
    EXPECT_EQ(h.scan().scanSessionAddedRecordIDs(), QList<QUuid>{added.first()});
    EXPECT_EQ(h.model->browse().selectedRecordID(), added.first());
    EXPECT_EQ(h.scan().scanSessionCapturedCount(), 3) << "undo does not change the counters";
}

TEST(ScanSessionBatch, NewScannedCopiesJoinTheChosenOpenBatch)
{
    ScanHarness h;
    h.start(oneHitPerCode());
    const QUuid open = samples::uuid(40);
    const QUuid sale = samples::uuid(41);
    LibraryDocument document = h.model->libraryDocument();
    document.setBatches({
        CollectionBatch(open, CollectionBatchKind::acquisition,
                        CollectionBatchDetails(u"Fair"_s, std::nullopt, u"Box 1"_s, std::nullopt, u"USD"_s, QString(),
                                               std::nullopt),
                        Timestamp(700000000)),
        CollectionBatch(sale, CollectionBatchKind::sale,
                        CollectionBatchDetails(u"Sale"_s, std::nullopt, QString(), std::nullopt, u"EUR"_s, QString(),
                                               std::nullopt),
                        Timestamp(700000000)),
    });
    ASSERT_TRUE(saveDocument(h, document));

    // Both are turned down: the first is a sale batch, the second an id that no batch has. Only
    // the acquisition batch can receive scanned copies.
    EXPECT_FALSE(h.scan().selectScanBatch(sale));
    EXPECT_FALSE(h.scan().selectScanBatch(samples::uuid(99)));
    ASSERT_TRUE(h.scan().selectScanBatch(open));
    // The choice is also written to the batch defaults store, and clearing it further down removes
    // the entry again.
    EXPECT_EQ(h.batchDefaults.value(h.scan().scanBatchKey()), u"00000000-0000-4000-8000-000000000040"_s);

    h.type(u"4006381333931"_s);
    h.settle();
    ASSERT_EQ(h.model->records().size(), 1);
    const RecordItem &copy = h.model->records().first();
    // The batch's location and currency are used for the copy, and the copy is entered in the
    // batch as part of the addition.
    EXPECT_EQ(copy.location(), u"Box 1"_s);
    EXPECT_EQ(copy.purchaseCurrency(), u"USD"_s);
    ASSERT_EQ(h.model->batches().first().entries.size(), 1);
    EXPECT_EQ(h.model->batches().first().entries.first().recordID, copy.id());

    // Archived meanwhile: the addition is refused and the suggestion stays.
    LibraryDocument archived = h.model->libraryDocument();
    QList<CollectionBatch> batches = archived.batches();
    // The batch is still the chosen one, but archiving makes it unfit for new copies. The next
    // addition therefore has to stop with an alert instead of silently leaving the batch out.
    batches[0].details.archivedAt = Timestamp(700000500);
    archived.setBatches(batches);
    ASSERT_TRUE(saveDocument(h, archived));
    h.scan().lookupBarcode(u"5012345678900"_s, std::nullopt);
    h.settle();
    ASSERT_TRUE(h.model->alert().has_value());
    EXPECT_EQ(h.model->alert()->title, u"Choose a scan batch"_s);
    EXPECT_EQ(h.model->records().size(), 1);
    EXPECT_EQ(h.scan().candidates().size(), 1);
    ASSERT_TRUE(h.scan().selectScanBatch(std::nullopt));
    EXPECT_FALSE(h.batchDefaults.contains(h.scan().scanBatchKey()));
    // The suggestion was kept after the refusal, so it can be added without scanning again once no
    // batch is chosen.
    h.scan().addSelectedCandidate();
    h.settle();
    EXPECT_EQ(h.model->records().size(), 2);
}

TEST(ScanSessionValues, AddedCopiesGetTheirMarketplaceValueInTheBackground)
{
    ScanHarness h;
    QList<QUuid> asked;
    ScanServices services = oneHitPerCode();
    // Replaces the stub from above with one whose suggestion carries a release id, so the copy is
    // tied to a release when its value is looked up.
    services.barcodeLookup = [](const QString &code, RemoteCallback<QList<LookupCandidate>> done) {
        done(QList<LookupCandidate>{confident(code, u"Valued"_s, 1001)});
    };
    services.valueLookup = [&asked](const BulkValueEntry &entry, RemoteCallback<BulkValueResult> done) {
        asked.append(entry.record.id());
        PriceRange price;
        price.currency = u"EUR"_s;
        price.median = samples::decimal(u"20");
        price.source = LookupSource::discogs;
        price.checkedAt = Timestamp::now(SystemClock::instance());
        done(BulkValueResult::found(1001, price));
    };
    h.start(services);
    h.type(u"4006381333931"_s);
    h.settle();
    ASSERT_EQ(h.model->records().size(), 1);
    // One request for the one added copy. Afterwards the price is on the record, and the worker
    // that fetched it is gone.
    EXPECT_EQ(asked, QList<QUuid>{h.model->records().first().id()});
    EXPECT_EQ(h.model->records().first().value().median, samples::decimal(u"20"));
    EXPECT_FALSE(h.scan().hasScanValueWorker());
}

TEST(ScanSessionValues, RefreshNeedsATokenAndOpensTheReleaseChoiceWhenSeveralMatch)
{
    ScanHarness h;
    int calls = 0;
    ScanServices services;
    services.valueLookup = [&calls](const BulkValueEntry &entry, RemoteCallback<BulkValueResult> done) {
        ++calls;
        // A copy without a release id gets two releases to choose from, and one with an id gets a
        // price. The same refresh can thus be followed through both stages.
        if (!entry.record.discogsReleaseID()) {
            done(BulkValueResult::severalReleases({confident(u"012345678905"_s, u"A"_s, 501),
                                                   confident(u"012345678905"_s, u"B"_s, 502)}));
            return;
        }
        PriceRange price;
        price.currency = u"EUR"_s;
        price.low = samples::decimal(u"8");
        price.source = LookupSource::discogs;
        price.checkedAt = Timestamp::now(SystemClock::instance());
        done(BulkValueResult::found(*entry.record.discogsReleaseID(), price));
    };
    h.start(services);
    ASSERT_TRUE(h.addRecords({samples::plainRecord()}));
    const QUuid id = samples::plainRecord().id();

    // Without a stored token the refresh stops at an alert. The call count of zero shows that the
    // lookup was not even started.
    h.scan().refreshValue(id, true);
    ASSERT_TRUE(h.model->alert().has_value());
    EXPECT_EQ(h.model->alert()->title, u"Discogs token required"_s);
    EXPECT_EQ(calls, 0);

    h.storeToken(u"tok"_s);
    h.scan().refreshValue(id, true);
    EXPECT_EQ(h.model->statusMessage(), u"Updating marketplace value for Kind of Blue..."_s);
    h.settle();
    EXPECT_EQ(h.model->statusMessage(), u"Choose the correct Discogs release for Kind of Blue."_s);
    EXPECT_TRUE(h.scan().isChoosingValueRelease());
    // The suggestions are on screen for a different purpose here: they pick the release of an
    // existing copy and do not add one.
    EXPECT_FALSE(h.scan().moveScanSelection(1)) << "arrow keys do not move a value-release choice";
    EXPECT_FALSE(h.scan().scanHasOwnedMatches());

    h.scan().setSelectedCandidateID(u"discogs:502"_s);
    // Confirming stores release 502 on the copy and runs the refresh again, this time by id. That
    // makes two lookups in all: one that found several releases and one that returned the price.
    h.scan().addSelectedCandidate();
    h.settle();
    EXPECT_FALSE(h.scan().isChoosingValueRelease());
    EXPECT_TRUE(h.scan().candidates().isEmpty());
    EXPECT_EQ(h.model->records().first().discogsReleaseID(), 502);
    EXPECT_EQ(h.model->records().first().value().low, samples::decimal(u"8")) << "the refresh ran again by id";
    EXPECT_EQ(calls, 2);
}

// Only the median is set, given as text so that the decimal is exact. The currency can be changed
// to build a price that the refresh must turn down.
PriceRange euros(const char16_t *median, const QString &currency = u"EUR"_s)
{
    PriceRange price;
    price.currency = currency;
    price.median = samples::decimal(median);
    // As the Discogs client answers: its source and the time of the answer.
    price.source = LookupSource::discogs;
    price.checkedAt = Timestamp::now(SystemClock::instance());
    return price;
}

// A value lookup whose answer the test hands over when it chooses.
struct HeldValueLookup {
    QList<RemoteCallback<BulkValueResult>> waiting;
    // Replaces just the value lookup and keeps the other services of the base. The stub refers to
    // this object, so it must stay in place while lookups can still start.
    ScanServices services(ScanServices base = {})
    {
        base.valueLookup = [this](const BulkValueEntry &, RemoteCallback<BulkValueResult> done) {
            waiting.append(std::move(done));
        };
        return base;
    }
    // Answers the oldest waiting request. One must be waiting, so tests first run events until the
    // list is no longer empty.
    void answer(const BulkValueResult &result) { waiting.takeFirst()(result); }
};

TEST(ScanSessionValues, APriceTypedWhileTheLookupRanIsKept)
{
    PriceRange typed = euros(u"99");
    typed.source = LookupSource::manual;
    // Two ways to start a lookup, each with the typed price either already saved or still waiting
    // behind another save when the answer arrives.
    const struct {
        const char *name;
        bool refresh;
        bool behindASave; // the typed price and the value wait for a running save
    } roads[] = {
        {"after a scan", false, false},
        {"after a scan, behind a save", false, true},
        {"one-copy refresh", true, false},
        {"one-copy refresh, behind a save", true, true},
    };
    for (const auto &road : roads) {
        SCOPED_TRACE(road.name);
        ScanHarness h;
        HeldValueLookup lookup;
        ScanServices services = oneHitPerCode();
        services.barcodeLookup = [](const QString &code, RemoteCallback<QList<LookupCandidate>> done) {
            done(QList<LookupCandidate>{confident(code, u"Valued"_s, 1001)});
        };
        h.start(lookup.services(services));
        h.storeToken(u"tok"_s);
        QUuid id;
        if (road.refresh) {
            ASSERT_TRUE(h.addRecords({samples::plainRecord()}));
            id = samples::plainRecord().id();
            h.scan().refreshValue(id, true);
        } else {
            h.type(u"4006381333931"_s);
        }
        // Waits for both conditions: the request must be held, and after a scan the new copy must
        // be saved, because its id is read from the records next.
        h.until([&] { return !lookup.waiting.isEmpty() && !h.model->isPreparingRecordChange(); });
        ASSERT_EQ(lookup.waiting.size(), 1);
        if (!road.refresh)
            id = h.model->records().first().id();

        if (road.behindASave) {
            // Keeps the model busy with an unrelated note, so the typed price below cannot be
            // saved yet.
            h.model->updateRecordInBackground(id, [](RecordItem &copy) { copy.setNotes(u"Fair find"_s); });
            ASSERT_TRUE(h.model->isPreparingRecordChange());
        }
        h.model->updateRecordInBackground(id, [typed](RecordItem &copy) { copy.setValue(typed); });
        if (!road.behindASave)
            h.until([&] { return !h.model->isPreparingRecordChange(); });
        // In the two cases behind a save, the record may still show its old empty value at this
        // moment. Comparing only with the saved record would let 20 replace the typed 99, so the
        // waiting edit has to count too.
        lookup.answer(BulkValueResult::found(1001, euros(u"20")));
        h.settle();
        // Looks the copy up by id, so the check does not depend on its place in the list.
        const auto copy = std::find_if(h.model->records().cbegin(), h.model->records().cend(),
                                       [&](const RecordItem &record) { return record.id() == id; });
        ASSERT_NE(copy, h.model->records().cend());
        EXPECT_EQ(copy->value(), typed) << "the lookup started from an empty value";
    }
}

// A refresh first sets an "Updating" message. Whatever the answer is, saved, unusable or out of
// date, that message must be replaced and the refresh must be over, or the user would see it as
// still running.
TEST(ScanSessionValues, EveryRefreshOutcomeReplacesTheUpdatingStatus)
{
    // The price itself is valid; only its currency makes it unusable for this copy.
    const PriceRange dollars = euros(u"20", u"USD"_s);
    const struct {
        const char *name;
        BulkValueResult result;
        bool editMeanwhile;
        QString status;
    } cases[] = {
        {"a price in another currency", BulkValueResult::found(1001, dollars), false,
         u"Discogs returned no usable marketplace value for Kind of Blue."_s},
        {"a negative price", BulkValueResult::found(1001, euros(u"-3")), false,
         u"Discogs returned no usable marketplace value for Kind of Blue."_s},
        {"the copy changed meanwhile", BulkValueResult::found(1001, euros(u"20")), true,
         u"Value lookup discarded: the copy or edition changed."_s},
        {"a saved price", BulkValueResult::found(1001, euros(u"20")), false, u"Edit Record saved."_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ScanHarness h;
        HeldValueLookup lookup;
        h.start(lookup.services());
        h.storeToken(u"tok"_s);
        ASSERT_TRUE(h.addRecords({samples::plainRecord()}));
        const QUuid id = samples::plainRecord().id();
        h.scan().refreshValue(id, true);
        h.until([&] { return !lookup.waiting.isEmpty(); });
        if (c.editMeanwhile) {
            // The new title is saved before the answer comes in. The price was asked for the copy
            // as it was, so it is discarded rather than stored.
            h.model->updateRecordInBackground(id, [](RecordItem &copy) { copy.setTitle(u"Kind of Blue (Mono)"_s); });
            h.until([&] { return !h.model->isPreparingRecordChange(); });
        }
        lookup.answer(c.result);
        h.settle();
        EXPECT_EQ(h.model->statusMessage(), c.status);
        // The id of the copy being refreshed is cleared after refused and discarded answers too,
        // not just after a saved price.
        EXPECT_FALSE(h.scan().valueLookupRecordID().has_value());
    }
}

TEST(ScanSessionChoice, ArrowKeysMoveWithinTheSuggestionsWithoutWrapping)
{
    ScanHarness h;
    ScanServices services;
    services.barcodeLookup = [](const QString &code, RemoteCallback<QList<LookupCandidate>> done) {
        // The three share code and title and differ only in their ids, so the selection can be
        // followed by id alone.
        done(QList<LookupCandidate>{confident(code, u"Album"_s, 1), confident(code, u"Album"_s, 2),
                                    confident(code, u"Album"_s, 3)});
    };
    h.start(services);
    h.type(u"4006381333931"_s);
    h.settle();
    ASSERT_EQ(h.scan().candidates().size(), 3);
    const QString first = h.scan().candidates().at(0).id;
    const QString third = h.scan().candidates().at(2).id;
    EXPECT_TRUE(h.scan().moveScanSelection(1));
    EXPECT_TRUE(h.scan().moveScanSelection(1));
    // After three steps forward the selection is on the third and last suggestion; it has not come
    // round to the first.
    EXPECT_TRUE(h.scan().moveScanSelection(1));
    EXPECT_EQ(h.scan().selectedCandidateID(), third);
    EXPECT_FALSE(h.scan().moveScanSelection(2));
    // With a selected id that matches no suggestion, a step back still gives a valid result and
    // lands on the first one.
    h.scan().setSelectedCandidateID(u"nobody"_s);
    EXPECT_TRUE(h.scan().moveScanSelection(-1));
    EXPECT_EQ(h.scan().selectedCandidateID(), first);
    // While the field holds text, the arrow keys are not used for the suggestions. The text is
    // emptied again before the choice is cancelled.
    h.scan().scannerInput().setText(u"1"_s);
    EXPECT_FALSE(h.scan().moveScanSelection(1));

    h.scan().scannerInput().setText(QString());
    h.scan().cancelCandidateSelection();
    EXPECT_TRUE(h.scan().candidates().isEmpty());
    EXPECT_EQ(h.model->statusMessage(), u"Ready for a barcode scan."_s);
}

} // namespace
} // namespace sleevebox::test
