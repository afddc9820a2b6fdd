/*
 * Takes a box inventory through its life: starting it records which copies the box should hold,
 * observations are added one by one, and finishing completes or cancels it. Observing and
 * finishing expect the check exactly as stored, so the tests fetch it anew before nearly every
 * call; an older one is refused as changed. The lists of found, misplaced, unregistered and
 * missing copies are derived by comparing the observations with the recorded contents. The later
 * tests cover clocks that run backwards, the limits on observations and closed checks, and the
 * shortening of long texts.
 */
#include "library_samples.h"

#include "core/library/box_inventory_check.h"
#include "core/library/library_document.h"
#include "core/library/saved_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::librarysamples;

namespace {

using Status = BoxInventoryCheck::Status;

// Without an original barcode the normalized one serves for both. Passing an empty normalized
// barcode with an original gives a copy whose code could not be normalized, as the snapshot test
// needs.
RecordItem copyIn(int n, const QString &location, const QString &barcode,
    MediaFormat format = MediaFormat::vinyl, const QString &original = {})
{
    RecordItem result = record(n, u"Title %1"_s.arg(n), u"Artist"_s, format);
    result.setLocation(location);
    result.setBarcodeNormalized(barcode);
    result.setBarcodeOriginal(original.isEmpty() ? barcode : original);
    return result;
}

// A library with the box "Crate" (two copies), the box "Shelf" (one copy), a
// digital copy named like the crate and a copy that belongs nowhere.
struct Library {
    // The box is given a 3 although only two physical copies lie in it; the test of the
    // observation limit depends on that 3.
    SavedBox crate { uuid(100), u"Crate"_s, 3, {}, {}, CollectionSort::title, true };
    SavedBox shelf { uuid(101), u"Shelf"_s, 10, {}, {}, CollectionSort::title, true };
    LibraryDocument document;

    Library()
    {
        // Copies 2 and 4 share barcode and location and differ in format, so a digital copy that
        // slipped into the box or the candidates would show up. Copy 5 has a barcode but no
        // location, which lets a scan go unregistered although the library knows the code.
        document.setRecords({ copyIn(1, u"Crate"_s, u"0012345678905"_s), copyIn(2, u"Crate"_s, u"4006381333931"_s),
            copyIn(3, u"Shelf"_s, u"9780201379624"_s), copyIn(4, u"Crate"_s, u"4006381333931"_s, MediaFormat::digital),
            copyIn(5, QString(), u"96385074"_s) });
        document.setSavedBoxes({ crate, shelf });
    }

    // Returns a copy, which goes stale as soon as the document changes; several tests hold on to
    // one for that reason. An unknown id gives a default check with a null id, which is how a
    // dropped check is recognized.
    BoxInventoryCheck check(const QUuid &id) const
    {
        for (const BoxInventoryCheck &c : document.storageLayout().checks) {
            if (c.id == id)
                return c;
        }
        return {};
    }
    // EXPECT is used because ASSERT cannot return from a function with a result. After a failure
    // the null id lets the test run on without reading a missing value.
    QUuid start(Timestamp at = Timestamp(1000.0))
    {
        auto id = document.startBoxInventory(crate, at);
        EXPECT_TRUE(id.ok());
        return id.ok() ? id.value() : QUuid();
    }
    // Edits a copy of the list and sets it back, as a user moving a record would. A running check
    // is not touched, so only its recorded contents disagree with the library afterwards.
    void moveCopy(int n, const QString &location)
    {
        QList<RecordItem> records = document.records();
        for (RecordItem &r : records) {
            if (r.id() == uuid(n))
                r.setLocation(location);
        }
        document.setRecords(records);
    }
};

TEST(BoxInventoryOperations, StartSnapshotsTheBoxAndItsAddress)
{
    Library lib;
    // The address holds just the place around the box. The check appends the box name itself,
    // giving Attic, then Crate.
    lib.document.setBoxAddress(BoxAddress(lib.crate.id, { u"Attic"_s }), lib.crate, std::nullopt);
    const QUuid id = lib.start();
    const BoxInventoryCheck check = lib.check(id);
    EXPECT_EQ(check.address, (QStringList { u"Attic"_s, u"Crate"_s }));
    // Three copies name the crate as their location, but the digital copy 4 is not expected in a
    // physical box.
    ASSERT_EQ(check.expected.size(), 2);
    EXPECT_EQ(check.expected[0].id, uuid(1));
    EXPECT_EQ(check.expected[1].id, uuid(2));
    EXPECT_EQ(check.status, Status::inProgress);
    EXPECT_FALSE(check.endedAt);
    // Nothing has been observed yet, so each expected copy still counts as missing.
    EXPECT_EQ(check.missing().size(), 2);
    EXPECT_FALSE(lib.document.validate());
}

// One row per row of the error table, in the order the operations test them.
TEST(BoxInventoryOperations, ErrorTable)
{
    struct Case {
        const char *name;
        // Each row gets its own library and returns the error of its last call; an empty optional
        // means that the call was wrongly accepted.
        std::function<std::optional<StorageLayoutError>(Library &)> run;
        StorageLayoutError expected;
    };
    // The default time lies after the start at 1000.0, so the rows fail for the reason they name
    // and not because of their date.
    const auto observe = [](Library &lib, const BoxInventoryCheck &check, const QString &barcode,
                             std::optional<QUuid> copy, Timestamp at = Timestamp(2000.0)) {
        return lib.document.observeBoxInventory(check, barcode, copy, at);
    };
    const QList<Case> cases = {
        { "start: box changed",
            [](Library &lib) {
                // The id stays the same and only the name differs: the box passed in must equal
                // the stored one in full.
                SavedBox renamed = lib.crate;
                renamed.name = u"Other"_s;
                auto r = lib.document.startBoxInventory(renamed, Timestamp(1.0));
                // Starting returns either an id or an error, so the result is turned into the
                // optional error that the other operations return directly.
                return r.ok() ? std::nullopt : std::optional(r.error());
            },
            StorageLayoutError::changed },
        { "start: a check runs",
            [](Library &lib) {
                lib.start();
                auto r = lib.document.startBoxInventory(lib.crate, Timestamp(1.0));
                return r.ok() ? std::nullopt : std::optional(r.error());
            },
            StorageLayoutError::activeCheck },
        { "start: date not finite",
            [](Library &lib) {
                auto r = lib.document.startBoxInventory(lib.crate, Timestamp(std::nan("")));
                return r.ok() ? std::nullopt : std::optional(r.error());
            },
            StorageLayoutError::invalid },
        { "observe: check changed",
            [&](Library &lib) {
                const QUuid id = lib.start();
                BoxInventoryCheck seen = lib.check(id);
                EXPECT_FALSE(observe(lib, seen, u"0012345678905"_s, uuid(1)));
                // Barcode and copy belong together here, so the outdated check is the sole reason
                // for the refusal.
                return observe(lib, seen, u"4006381333931"_s, uuid(2));
            },
            StorageLayoutError::changed },
        { "observe: contents changed",
            [&](Library &lib) {
                const BoxInventoryCheck seen = lib.check(lib.start());
                // Copy 3 enters the crate after the start. The check itself is unchanged, but the
                // box no longer holds what was recorded.
                lib.moveCopy(3, u"Crate"_s);
                return observe(lib, seen, u"9780201379624"_s, uuid(3));
            },
            StorageLayoutError::contentsChanged },
        { "observe: copy gone",
            [&](Library &lib) { return observe(lib, lib.check(lib.start()), QString(), uuid(99)); },
            StorageLayoutError::missingCopy },
        { "observe: stored check breaks its rules",
            [&](Library &lib) {
                const QUuid id = lib.start();
                StorageLayout layout = lib.document.storageLayout();
                // The broken date is written straight into the layout. The check is then read back
                // with it, so it equals the stored one and gets past the test for changed.
                layout.checks[0].startedAt = Timestamp(std::numeric_limits<double>::infinity());
                lib.document.setStorageLayout(layout);
                return observe(lib, lib.check(id), QString(), uuid(1));
            },
            StorageLayoutError::invalid },
        { "observe: closed",
            [&](Library &lib) {
                const QUuid id = lib.start();
                // The flag tells cancelling from completing: false completes the check, true
                // cancels it.
                EXPECT_FALSE(lib.document.finishBoxInventory(lib.check(id), false, Timestamp(1500.0)));
                return observe(lib, lib.check(id), QString(), uuid(1));
            },
            StorageLayoutError::closed },
        { "observe: not a barcode",
            [&](Library &lib) { return observe(lib, lib.check(lib.start()), u"12-34"_s, uuid(1)); },
            StorageLayoutError::invalidBarcode },
        { "observe: nothing identified",
            [&](Library &lib) { return observe(lib, lib.check(lib.start()), QString(), std::nullopt); },
            StorageLayoutError::invalidBarcode },
        { "observe: digital copy",
            [&](Library &lib) { return observe(lib, lib.check(lib.start()), QString(), uuid(4)); },
            StorageLayoutError::invalid },
        { "observe: already observed",
            [&](Library &lib) {
                const QUuid id = lib.start();
                EXPECT_FALSE(observe(lib, lib.check(id), QString(), uuid(1)));
                // The 12 digits are the other form of copy 1's barcode, so they fit the copy, and
                // the repetition is what gets refused.
                return observe(lib, lib.check(id), u"012345678905"_s, uuid(1));
            },
            StorageLayoutError::alreadyObserved },
        { "observe: wrong copy",
            [&](Library &lib) { return observe(lib, lib.check(lib.start()), u"9780201379624"_s, uuid(1)); },
            StorageLayoutError::wrongCopy },
        { "observe: date not finite",
            [&](Library &lib) {
                return observe(lib, lib.check(lib.start()), QString(), uuid(1), Timestamp(std::nan("")));
            },
            StorageLayoutError::invalid },
        { "finish: check changed",
            [](Library &lib) {
                BoxInventoryCheck seen = lib.check(lib.start());
                // The extra observation exists only in the caller's check. Even cancelling
                // requires the stored state.
                seen.observations.append(BoxObservation { uuid(50), Timestamp(1001.0), u"96385074"_s, {} });
                return lib.document.finishBoxInventory(seen, true, Timestamp(2000.0));
            },
            StorageLayoutError::changed },
        { "finish: contents changed when completing",
            [](Library &lib) {
                const BoxInventoryCheck seen = lib.check(lib.start());
                // An expected copy leaves the box, which blocks completing; cancelling would still
                // be possible.
                lib.moveCopy(1, u"Shelf"_s);
                return lib.document.finishBoxInventory(seen, false, Timestamp(2000.0));
            },
            StorageLayoutError::contentsChanged },
        { "finish: stored check breaks its rules",
            [](Library &lib) {
                const QUuid id = lib.start();
                StorageLayout layout = lib.document.storageLayout();
                // A check without a box name breaks its rules, and cancelling does not get round
                // that.
                layout.checks[0].boxName = QString();
                lib.document.setStorageLayout(layout);
                return lib.document.finishBoxInventory(lib.check(id), true, Timestamp(2000.0));
            },
            StorageLayoutError::invalid },
        { "finish: closed",
            [](Library &lib) {
                const QUuid id = lib.start();
                EXPECT_FALSE(lib.document.finishBoxInventory(lib.check(id), true, Timestamp(1500.0)));
                return lib.document.finishBoxInventory(lib.check(id), true, Timestamp(2000.0));
            },
            StorageLayoutError::closed },
        { "finish: date not finite",
            [](Library &lib) {
                return lib.document.finishBoxInventory(lib.check(lib.start()), false, Timestamp(std::nan("")));
            },
            StorageLayoutError::invalid },
    };
    for (const Case &c : cases) {
        Library lib;
        const std::optional<StorageLayoutError> error = c.run(lib);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(*error, c.expected) << c.name;
    }
}

TEST(BoxInventoryOperations, AFailedOperationLeavesTheDocumentAsItWas)
{
    Library lib;
    const QUuid id = lib.start();
    const LibraryDocument before = lib.document;
    // The barcode is that of copy 3 while copy 1 is named, so the two contradict each other.
    EXPECT_EQ(lib.document.observeBoxInventory(lib.check(id), u"9780201379624"_s, uuid(1), Timestamp(2000.0)),
        StorageLayoutError::wrongCopy);
    EXPECT_EQ(lib.document, before);
}

TEST(BoxInventoryOperations, TwelveAndThirteenDigitFormsMatchEachOther)
{
    // Copy 1 stores 13 digits with a leading 0; the scan has 12.
    Library lib;
    const QUuid id = lib.start();
    EXPECT_FALSE(lib.document.observeBoxInventory(lib.check(id), u"012345678905"_s, uuid(1), Timestamp(2000.0)));

    // The reverse: a copy storing 12 digits, scanned with 13.
    Library other;
    QList<RecordItem> records = other.document.records();
    // Put a 0 in front of 400638133393 and it equals the scanned 0400638133393. The barcode is
    // changed before the start so that the recorded contents already carry the short form.
    records[1].setBarcodeNormalized(u"400638133393"_s);
    other.document.setRecords(records);
    const QUuid second = other.start();
    const auto matches = BoxInventoryCheck::candidates(u"0400638133393"_s, other.document.records());
    ASSERT_TRUE(matches.ok());
    ASSERT_EQ(matches->size(), 1); // the digital copy with the same code is never a candidate
    EXPECT_EQ(matches->first().id(), uuid(2));
    EXPECT_FALSE(
        other.document.observeBoxInventory(other.check(second), u"0400638133393"_s, uuid(2), Timestamp(2000.0)));
    EXPECT_EQ(other.check(second).found().size(), 1);
}

TEST(BoxInventoryOperations, ResultListsSortTheObservations)
{
    Library lib;
    const QUuid id = lib.start();
    // Copy 2 belongs to the crate and will count as found. The next observation names copy 3 of
    // the shelf without a barcode, which makes it misplaced and identified by hand.
    ASSERT_FALSE(lib.document.observeBoxInventory(lib.check(id), u"4006381333931"_s, uuid(2), Timestamp(2000.0)));
    ASSERT_FALSE(lib.document.observeBoxInventory(lib.check(id), QString(), uuid(3), Timestamp(2001.0)));
    // The blanks are dropped, giving 96385074. Copy 5 carries that barcode, yet without a named
    // copy the item is recorded as unregistered.
    ASSERT_FALSE(lib.document.observeBoxInventory(lib.check(id), u" 9638 5074 "_s, std::nullopt, Timestamp(2002.0)));
    // The same barcode may be recorded again as an unregistered item.
    ASSERT_FALSE(lib.document.observeBoxInventory(lib.check(id), u"96385074"_s, std::nullopt, Timestamp(2003.0)));
    const BoxInventoryCheck check = lib.check(id);
    ASSERT_EQ(check.found().size(), 1);
    EXPECT_EQ(check.found()[0].copy->id, uuid(2));
    ASSERT_EQ(check.misplaced().size(), 1);
    EXPECT_TRUE(check.misplaced()[0].wasManuallyIdentified());
    ASSERT_EQ(check.unregistered().size(), 2);
    EXPECT_EQ(check.unregistered()[0].barcode, u"96385074"_s);
    // Copy 1 was expected and never observed. Misplaced and unregistered items do not reduce this
    // list.
    ASSERT_EQ(check.missing().size(), 1);
    EXPECT_EQ(check.missing()[0].id, uuid(1));
    // The misplaced copy keeps its own location.
    EXPECT_EQ(lib.document.records()[2].location(), u"Shelf"_s);
}

TEST(BoxInventoryOperations, CancellingWorksAfterTheBoxWasRenamedOrRemoved)
{
    for (const bool remove : { false, true }) {
        Library lib;
        const QUuid id = lib.start();
        ASSERT_FALSE(lib.document.observeBoxInventory(lib.check(id), QString(), uuid(1), Timestamp(2000.0)));
        // One read serves all three calls below, because the two refused ones leave the stored
        // check as it was.
        const BoxInventoryCheck seen = lib.check(id);
        SavedBox renamed = lib.crate;
        renamed.name = u"Crate 2"_s;
        lib.document.setSavedBoxes(remove ? QList<SavedBox> { lib.shelf } : QList<SavedBox> { renamed, lib.shelf });
        EXPECT_EQ(lib.document.observeBoxInventory(seen, QString(), uuid(2), Timestamp(2001.0)),
            StorageLayoutError::contentsChanged);
        EXPECT_EQ(lib.document.finishBoxInventory(seen, false, Timestamp(2001.0)), StorageLayoutError::contentsChanged);
        // Cancelling needs no match with the present contents; otherwise a check whose box is gone
        // could never be closed.
        EXPECT_FALSE(lib.document.finishBoxInventory(seen, true, Timestamp(2001.0)));
        const BoxInventoryCheck closed = lib.check(id);
        EXPECT_EQ(closed.status, Status::cancelled);
        // Closing keeps what was observed so far, and the document stays valid even when the box
        // of the closed check no longer exists.
        EXPECT_EQ(closed.observations.size(), 1);
        EXPECT_FALSE(lib.document.validate()) << remove;
    }
}

TEST(BoxInventoryOperations, AClockSetBackNeverDatesBeforeThePreviousObservation)
{
    Library lib;
    const QUuid id = lib.start(Timestamp(1000.0));
    // An observation may not precede the start, so 900.0 is lifted to 1000.0.
    ASSERT_FALSE(lib.document.observeBoxInventory(lib.check(id), QString(), uuid(1), Timestamp(900.0)));
    EXPECT_EQ(lib.check(id).observations[0].date, Timestamp(1000.0));
    ASSERT_FALSE(lib.document.observeBoxInventory(lib.check(id), QString(), uuid(2), Timestamp(3000.0)));
    // The time 2000.0 lies after the start but before the previous observation at 3000.0, so it is
    // raised to 3000.0. Finishing at 10.0 is moved to the same time.
    ASSERT_FALSE(lib.document.observeBoxInventory(lib.check(id), u"96385074"_s, std::nullopt, Timestamp(2000.0)));
    EXPECT_EQ(lib.check(id).observations[2].date, Timestamp(3000.0));
    ASSERT_FALSE(lib.document.finishBoxInventory(lib.check(id), false, Timestamp(10.0)));
    EXPECT_EQ(lib.check(id).endedAt, Timestamp(3000.0));
    EXPECT_FALSE(lib.check(id).validate());
}

TEST(BoxInventoryOperations, ObservationsPerCheckAreCapped)
{
    // Ten observations for each place: 3 gives 30 and 500 gives 5000.
    EXPECT_EQ(BoxInventoryCheck::observationLimit(3), 30);
    EXPECT_EQ(BoxInventoryCheck::observationLimit(500), 5000);

    Library lib; // the crate holds 3 copies: 30 observations
    const QUuid id = lib.start();
    // The same unregistered barcode is recorded each time, so repetitions use up the limit as
    // well.
    for (int i = 0; i < 30; ++i) {
        ASSERT_FALSE(lib.document.observeBoxInventory(lib.check(id), u"96385074"_s, std::nullopt, Timestamp(2000.0)))
            << i;
    }
    const LibraryDocument full = lib.document;
    EXPECT_EQ(lib.document.observeBoxInventory(lib.check(id), u"96385074"_s, std::nullopt, Timestamp(2000.0)),
        StorageLayoutError::observationLimit);
    EXPECT_EQ(lib.document, full);
    // The check can still be closed.
    EXPECT_FALSE(lib.document.finishBoxInventory(lib.check(id), false, Timestamp(2000.0)));
}

TEST(BoxInventoryOperations, ClosedChecksPerBoxAreCapped)
{
    Library lib;
    // A closed check of the shelf stays whatever happens to the crate's.
    const auto shelfCheck = lib.document.startBoxInventory(lib.shelf, Timestamp(10.0));
    ASSERT_TRUE(shelfCheck.ok());
    ASSERT_FALSE(lib.document.finishBoxInventory(lib.check(shelfCheck.value()), true, Timestamp(11.0)));
    QUuid first;
    // Two rounds more than the limit, so the two oldest checks of the crate have to give way. Even
    // rounds cancel and odd ones complete, which shows that both kinds count.
    for (int i = 0; i < BoxInventoryCheck::maximumClosedChecksPerBox + 2; ++i) {
        const QUuid id = lib.start(Timestamp(100.0 + i));
        if (i == 0)
            first = id;
        ASSERT_FALSE(lib.document.finishBoxInventory(lib.check(id), i % 2 == 0, Timestamp(100.0 + i)));
    }
    const QList<BoxInventoryCheck> &checks = lib.document.storageLayout().checks;
    const auto ofCrate = std::count_if(
        checks.cbegin(), checks.cend(), [&](const BoxInventoryCheck &c) { return c.boxID == lib.crate.id; });
    EXPECT_EQ(ofCrate, BoxInventoryCheck::maximumClosedChecksPerBox);
    EXPECT_EQ(checks.first().id, shelfCheck.value());
    EXPECT_TRUE(lib.check(first).id.isNull()); // the oldest went first
    EXPECT_FALSE(lib.document.validate());
}

TEST(BoxInventoryOperations, SnapshotsCutLongTextsByCharacters)
{
    RecordItem copy = copyIn(1, u"Crate"_s, QString(), MediaFormat::cd, u"ABC"_s);
    // The title has 4000 visible characters up to the accented e, which consists of two code
    // units. Cutting at 4000 units would strip the accent, so the text kept is 4001 units long and
    // only y and z are dropped.
    copy.setTitle(QString(3999, u'x') + u"e\u0301yz"_s);
    const InventoryCopy snapshot = InventoryCopy::of(copy);
    EXPECT_EQ(snapshot.title, QString(3999, u'x') + u"e\u0301"_s);
    EXPECT_EQ(snapshot.barcode, u"ABC"_s); // the original when nothing is normalized
    EXPECT_TRUE(snapshot.isWithinLimits());
}

} // namespace
