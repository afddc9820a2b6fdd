/*
 * Runs the phone store's operations on locations, boxes and box inventory checks against a library
 * stored on disk. A call is given the record, box, check or document its caller last saw, and the
 * store refuses it when that no longer agrees with what is stored. The tests therefore fetch
 * box(), stored() and document() again for each call, and hand over an older or altered value only
 * to provoke a refusal. Expected successes go through ok(), expected refusals through fails().
 */
#include "phone_samples.h"

#include "core/library/record_loan.h"
#include "core/library/saved_box.h"

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::phonesamples;

namespace {

class PhoneBoxesTest : public PhoneStoreTest {
protected:
    // Reads the first box afresh on each call, so a box must have been created before it is used.
    SavedBox box() { return document().savedBoxes().first(); }
    RecordItem stored(int n)
    {
        for (const RecordItem &record : document().records()) {
            if (record.id() == uuid(n))
                return record;
        }
        // An id that is not stored gives a default record instead of ending the test, so a
        // mistyped number shows up as a later mismatch.
        return RecordItem();
    }
    // This name hides the fails() of the base class, which is why LocationNames calls
    // PhoneStoreTest::fails by its full name for a PhoneLibraryError. An error of another type
    // gives false here, because as() is tested before it is dereferenced.
    static bool fails(const PhoneLibraryResult &result, StorageLayoutError error)
    {
        return !result && result.error().as<StorageLayoutError>() && *result.error().as<StorageLayoutError>() == error;
    }
};

TEST_F(PhoneBoxesTest, LocationNames)
{
    ok(store->addLocation(u"Shelf"_s));
    ok(store->addLocation(u"Attic"_s));
    // Adding a name that differs only in case and outer blanks takes over the new spelling in the
    // old position, so the list still has two entries.
    EXPECT_EQ(ok(store->addLocation(u" shelf "_s)).document.savedLocations(), (QStringList { u"shelf"_s, u"Attic"_s }));
    const QByteArray before = readFile(libraryPath());
    EXPECT_TRUE(PhoneStoreTest::fails(store->addLocation(u"   "_s), PhoneLibraryError::invalidRecord));
    EXPECT_EQ(readFile(libraryPath()), before);
    // Removing an unknown name succeeds and changes nothing; a known one is found whatever its
    // case.
    const auto removed = ok(store->removeLocation(u"Nowhere"_s));
    EXPECT_EQ(removed.document.savedLocations().size(), 2);
    EXPECT_EQ(ok(store->removeLocation(u"ATTIC"_s)).document.savedLocations(), QStringList { u"shelf"_s });
}

TEST_F(PhoneBoxesTest, BoxNamesAndCapacities)
{
    ok(store->createBox(u" Crate A "_s, 2));
    EXPECT_EQ(box().name, u"Crate A"_s);
    // The stored name is trimmed, and this one equals it once case and accent are ignored, so it
    // is taken.
    EXPECT_TRUE(fails(store->createBox(u"cr\u00e2te a"_s, 2), StorageLayoutError::invalid));
    EXPECT_TRUE(fails(store->createBox(u"B"_s, 0), StorageLayoutError::invalid));
    EXPECT_TRUE(fails(store->createBox(u"B"_s, 501), StorageLayoutError::invalid));
    // The refused attempts stored nothing, so the name B is still free. A capacity of 500 is
    // accepted, while 0 and 501 are not.
    ok(store->createBox(u"B"_s, 500));
}

TEST_F(PhoneBoxesTest, PlacingCopies)
{
    ok(store->createBox(u"Crate"_s, 3));
    ok(store->saveRecord(record(1, u"A"_s), std::nullopt));
    ok(store->saveRecord(record(2, u"B"_s), std::nullopt));
    // Copy 3 enters the box only by having the box's name as its location, without placeCopy.
    RecordItem byLocation = record(3, u"C"_s);
    byLocation.setLocation(u"Crate"_s);
    ok(store->saveRecord(byLocation, std::nullopt));
    const LibraryDocument seen = document();

    // The new location has nothing to do with copy 1 or the box, yet it is enough to make the
    // document in seen out of date.
    ok(store->addLocation(u"Elsewhere"_s));
    EXPECT_TRUE(fails(store->placeCopy(stored(1), box(), seen), StorageLayoutError::changed)) << "any change since";

    LibraryDocument lent = document();
    RecordLoan loan;
    loan.id = uuid(80);
    loan.recordID = uuid(2);
    loan.borrower = u"Sam"_s;
    lent.setLoans({ loan });
    // The loan has no return time, so copy 2 is still lent out and cannot be placed.
    ok(store->applyCloudDocument(lent, document()));
    EXPECT_TRUE(fails(store->placeCopy(stored(2), box(), document()), StorageLayoutError::invalid));

    const auto placed = ok(store->placeCopy(stored(1), box(), document()));
    EXPECT_EQ(stored(1).location(), u"Crate"_s);
    EXPECT_TRUE(box().packedIDs.contains(uuid(1)));
    EXPECT_TRUE(box().recordIDs.contains(uuid(3))) << "listed once the box is stored";
    EXPECT_TRUE(fails(store->placeCopy(stored(1), box(), document()), StorageLayoutError::invalid)) << "already in";

    LibraryDocument returned = document();
    // The same loan, now with a return time, no longer keeps copy 2 out of the box.
    loan.returnedAt = Timestamp(9.0);
    returned.setLoans({ loan });
    ok(store->applyCloudDocument(returned, document()));
    ok(store->placeCopy(stored(2), box(), document()));
    ok(store->saveRecord(record(4, u"D"_s), std::nullopt));
    // Copies 1 and 2 were placed and copy 3 came in by its location, which makes 3 of 3 places.
    // Copy 4 is the first one too many.
    EXPECT_TRUE(fails(store->placeCopy(stored(4), box(), document()), StorageLayoutError::invalid)) << "full";
}

TEST_F(PhoneBoxesTest, PackedMarks)
{
    ok(store->createBox(u"Crate"_s, 3));
    ok(store->saveRecord(record(1, u"A"_s), std::nullopt));
    ok(store->saveRecord(record(2, u"B"_s), std::nullopt));
    ok(store->placeCopy(stored(1), box(), document()));
    ok(store->placeCopy(stored(2), box(), document()));
    // Copy 2 leaves the box through its location.
    RecordItem moved = stored(2);
    moved.setLocation(u"Shelf"_s);
    ok(store->saveRecord(moved, stored(2)));
    // Both copies were marked as packed. Unpacking copy 1 leaves no marks, so the mark of copy 2
    // must not outlive its move to the shelf.
    ok(store->setBoxPacked(false, stored(1), box()));
    EXPECT_TRUE(box().packedIDs.isEmpty()) << "copy 1 unpacked, copy 2 no longer in the box";
    EXPECT_TRUE(fails(store->setBoxPacked(true, stored(2), box()), StorageLayoutError::changed));
}

TEST_F(PhoneBoxesTest, InventoryChecksOfABox)
{
    ok(store->createBox(u"Crate"_s, 3));
    ok(store->saveRecord(record(1, u"A"_s), std::nullopt));
    ok(store->placeCopy(stored(1), box(), document()));
    // Only the saved locations differ from the stored document, and that already counts as a
    // change.
    LibraryDocument stale = document();
    stale.setSavedLocations({ u"x"_s });
    EXPECT_TRUE(fails(store->startBoxInventory(box(), stale), StorageLayoutError::changed));
    ok(store->startBoxInventory(box(), document()));
    EXPECT_TRUE(fails(store->startBoxInventory(box(), document()), StorageLayoutError::activeCheck));
    BoxInventoryCheck check = document().storageLayout().checks.first();
    RecordItem notStored = stored(1);
    notStored.setNotes(u"other"_s);
    EXPECT_TRUE(fails(store->observeBoxInventory(check, QString(), notStored), StorageLayoutError::changed));
    ok(store->observeBoxInventory(check, QString(), stored(1)));
    // The observation changed the stored check, so it is read again before it is passed on to be
    // finished.
    check = document().storageLayout().checks.first();
    ok(store->finishBoxInventory(check, false));
    EXPECT_EQ(document().storageLayout().checks.first().status, BoxInventoryCheck::Status::completed);
}

} // namespace
