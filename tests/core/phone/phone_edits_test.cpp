/*
 * Runs the phone store's edits of copies, listenings, the play-next queue, smart collections and
 * wanted entries. An edit carries both the new value and the one the user saw, with nullopt
 * standing for "not there yet", or for "delete" as the new value of a listening. The store answers
 * staleEdit when the seen value differs from the stored one. Several tests compare the bytes of
 * the library file before and after, to show that a refused or repeated operation writes nothing.
 * The sample function record(n) is expected to build equal values on each call, so a stored copy
 * can be compared with a newly built one.
 */
#include "phone_samples.h"

#include "core/library/mobile_mutation.h"
#include "core/library/record_loan.h"

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::phonesamples;

namespace {

class PhoneEditsTest : public PhoneStoreTest {
protected:
    RecordItem stored(int n)
    {
        for (const RecordItem &record : document().records()) {
            if (record.id() == uuid(n))
                return record;
        }
        // A missing id gives a default record, so a test that relies on the result should compare
        // something a default record lacks.
        return RecordItem();
    }
};

TEST_F(PhoneEditsTest, SavingACopyChecksWhatTheUserSaw)
{
    ok(store->saveRecord(record(1), std::nullopt));
    // With nullopt the caller claims that the copy is new, so a second save under the same id is
    // refused even though the content is identical.
    EXPECT_TRUE(fails(store->saveRecord(record(1), std::nullopt), PhoneLibraryError::staleEdit)) << "id taken";
    RecordItem seen = record(1);
    seen.setNotes(u"old view"_s);
    RecordItem edited = record(1);
    edited.setNotes(u"new"_s);
    // The notes in seen never were in the store, so the edit rests on a view that does not match
    // and must leave the stored copy as it was.
    EXPECT_TRUE(fails(store->saveRecord(edited, seen), PhoneLibraryError::staleEdit));
    EXPECT_EQ(stored(1), record(1));
    // Copy 2 was never stored, which looks to the store just like a copy deleted after the user
    // opened it.
    EXPECT_TRUE(fails(store->saveRecord(record(2), record(2)), PhoneLibraryError::staleEdit)) << "deleted meanwhile";
    EXPECT_TRUE(fails(store->saveRecord(record(3, u"T"_s, u"   "_s), std::nullopt), PhoneLibraryError::invalidRecord));
}

TEST_F(PhoneEditsTest, PriceChecksSkipAnUnchangedOldPrice)
{
    RecordItem negative = record(1);
    negative.setPurchasePrice(Decimal::fromString(u"-5"));
    negative.setPurchaseCurrency(u"EUR"_s);
    // An old copy with a negative price, as another program may have stored it.
    LibraryDocument seeded = document();
    seeded.setRecords({ negative });
    // The negative price has to come in this way, because saveRecord refuses a price below zero
    // that is new or changed.
    ok(store->applyCloudDocument(seeded, document()));

    RecordItem notes = negative;
    notes.setNotes(u"n"_s);
    // The price is still -5 on both sides, so the edit of the notes goes through. Otherwise nobody
    // could edit such a copy without first changing its price. Going from -5 to -6 changes the
    // price, and then it is checked.
    ok(store->saveRecord(notes, negative));
    RecordItem repriced = notes;
    repriced.setPurchasePrice(Decimal::fromString(u"-6"));
    EXPECT_TRUE(fails(store->saveRecord(repriced, notes), PhoneLibraryError::invalidPrice));
    RecordItem emptyCurrency = record(2);
    // An empty string is refused as a currency, even on a new copy.
    emptyCurrency.setPurchaseCurrency(QString());
    EXPECT_TRUE(fails(store->saveRecord(emptyCurrency, std::nullopt), PhoneLibraryError::invalidPrice));
    ok(store->saveRecord(record(3), std::nullopt));
}

TEST_F(PhoneEditsTest, ListeningsAreLoggedOnceAndLeavePlayNext)
{
    ok(store->saveRecord(record(1), std::nullopt));
    ok(store->enqueueListening(uuid(1)));
    EXPECT_EQ(stored(1).playNextOrder(), 0);
    const ListeningEntry entry(uuid(50), Timestamp(9.0), u"good"_s, 4);
    ok(store->logListening(uuid(1), entry));
    // Logging a listening also takes the copy out of the play-next queue, in the same operation.
    EXPECT_FALSE(stored(1).playNextOrder());
    const QByteArray before = readFile(libraryPath());
    ok(store->logListening(uuid(1), entry));
    EXPECT_EQ(readFile(libraryPath()), before) << "a repeat writes nothing";
    // Entry 50 is already logged with other notes, so this is a conflict and not a repeat. Only an
    // equal entry under the same id is accepted again.
    EXPECT_TRUE(fails(store->logListening(uuid(1), ListeningEntry(uuid(50), Timestamp(9.0), u"other"_s)),
        PhoneLibraryError::staleEdit));
    // Notes may have 2000 characters; 2001 are refused.
    ok(store->logListening(uuid(1), ListeningEntry(uuid(51), Timestamp(9.0), QString(2000, u'n'))));
    EXPECT_TRUE(fails(store->logListening(uuid(1), ListeningEntry(uuid(52), Timestamp(9.0), QString(2001, u'n'))),
        PhoneLibraryError::invalidRecord));

    ListeningEntry changed = entry;
    changed.notes = u"better"_s;
    ok(store->editListening(uuid(1), entry, changed));
    // The stored entry is now changed, so an edit that still starts from the first version is
    // stale.
    EXPECT_TRUE(fails(store->editListening(uuid(1), entry, changed), PhoneLibraryError::staleEdit));
    ok(store->editListening(uuid(1), changed, std::nullopt));
    // Entry 50 was deleted through nullopt, which leaves entry 51.
    EXPECT_EQ(stored(1).listeningLog().size(), 1);
}

TEST_F(PhoneEditsTest, PlayNextOrderChangesOnlyWhatMoved)
{
    ok(store->saveRecord(record(1), std::nullopt));
    ok(store->saveRecord(record(2), std::nullopt));
    RecordItem boxed = record(3);
    boxed.setStorageStatus(RecordStorageStatus::inStorage);
    ok(store->saveRecord(boxed, std::nullopt));
    // A copy in storage cannot be queued.
    EXPECT_TRUE(fails(store->enqueueListening(uuid(3)), PhoneLibraryError::staleEdit));
    ok(store->enqueueListening(uuid(1)));
    ok(store->enqueueListening(uuid(2)));
    const QByteArray before = readFile(libraryPath());
    // Copy 1 is already queued, so queuing it again neither moves it to the end nor writes the
    // file.
    ok(store->enqueueListening(uuid(1)));
    EXPECT_EQ(readFile(libraryPath()), before);

    // The clock moves on so that a copy written from here on gets a time different from its
    // earlier one.
    clock.advance(std::chrono::hours(1));
    const Timestamp earlier = stored(1).updatedAt();
    // The second list is the queue as the user saw it. The stored queue is 1, 2, so a seen order
    // of 2, 1 is stale.
    EXPECT_TRUE(
        fails(store->setListeningQueue({ uuid(2), uuid(1) }, { uuid(2), uuid(1) }), PhoneLibraryError::staleEdit));
    // The seen queue is right this time, but the new one names copy 2 twice.
    EXPECT_TRUE(
        fails(store->setListeningQueue({ uuid(2), uuid(2) }, { uuid(1), uuid(2) }), PhoneLibraryError::staleEdit));
    ok(store->setListeningQueue({ uuid(2), uuid(1) }, { uuid(1), uuid(2) }));
    EXPECT_EQ(stored(2).playNextOrder(), 0);
    EXPECT_EQ(stored(1).playNextOrder(), 1);
    EXPECT_NE(stored(1).updatedAt(), earlier);
    const Timestamp unchanged = stored(2).updatedAt();
    // Dropping copy 1 from the end leaves copy 2 at order 0, so copy 2 is not given a new time.
    ok(store->setListeningQueue({ uuid(2) }, { uuid(2), uuid(1) }));
    EXPECT_EQ(stored(2).updatedAt(), unchanged) << "its order stayed 0";
}

TEST_F(PhoneEditsTest, SmartCollectionNamesAreUniqueByKey)
{
    // A new library already has this collection, and it comes first in the list.
    const SmartCollection favorites = document().smartCollections().first();
    // The blanks, the case and the accent are all ignored when names are compared, so this name is
    // taken by favorites.
    SmartCollection twin { uuid(60), u"  f\u00e1VORITES "_s, SmartCollectionQuery() };
    EXPECT_TRUE(fails(store->saveCollection(twin, std::nullopt), PhoneLibraryError::invalidCollectionName));
    twin.name = QString(81, u'n');
    EXPECT_TRUE(fails(store->saveCollection(twin, std::nullopt), PhoneLibraryError::invalidCollectionName));
    // A name may have 80 characters; the 81 above are one too many.
    twin.name = QString(80, u'n');
    ok(store->saveCollection(twin, std::nullopt));
    SmartCollection renamed = favorites;
    // The new name has the same key as the old one, but a collection does not collide with itself.
    renamed.name = u"FAVORITES"_s;
    ok(store->saveCollection(renamed, favorites));
    // The rename made favorites an outdated view, so deleting needs the collection as it is stored
    // now.
    EXPECT_TRUE(fails(store->deleteCollection(favorites), PhoneLibraryError::staleEdit));
    ok(store->deleteCollection(document().smartCollections().first()));
}

TEST_F(PhoneEditsTest, ReplacementsMustMeetTheCollectionsRules)
{
    ok(store->saveRecord(record(1), std::nullopt));
    const SmartCollection favorites = document().smartCollections().first();
    RecordItem untagged = record(1);
    untagged.setNotes(u"x"_s);
    const QByteArray before = readFile(libraryPath());
    // A pair holds the copy as seen and its replacement. Without the tag the replacement would not
    // belong to favorites, and the whole call is refused before anything is written.
    EXPECT_TRUE(
        fails(store->replaceRecords({ { record(1), untagged } }, favorites), PhoneLibraryError::collectionRules));
    EXPECT_EQ(readFile(libraryPath()), before);
    RecordItem tagged = untagged;
    tagged.setTags({ u"Favorite"_s });
    ok(store->replaceRecords({ { record(1), tagged } }, favorites));
    // The stored copy has carried the tag since the last call, so record(1) no longer matches it.
    EXPECT_TRUE(fails(store->replaceRecords({ { record(1), tagged } }, std::nullopt), PhoneLibraryError::staleEdit));

    ok(store->saveRecord(record(2), std::nullopt));
    const QByteArray unchanged = readFile(libraryPath());
    ok(store->addToCollection(favorites, stored(1)));
    EXPECT_EQ(readFile(libraryPath()), unchanged) << "already a member";
    ok(store->addToCollection(favorites, stored(2)));
    // Joining a collection that asks for a tag is done by giving the copy that tag.
    EXPECT_TRUE(stored(2).tags().contains(u"Favorite"_s));
}

TEST_F(PhoneEditsTest, HiddenDuplicatesStillCountAsMembers)
{
    // The query asks for the tag and also hides duplicates. Both copies named Blue meet the tag
    // rule, but the collection would not list them both.
    const SmartCollection unique { uuid(61), u"Unique favourites"_s,
        SmartCollectionQuery(QString(), CollectionFormatFilter::all, CollectionValueFilter::all,
            CollectionCopyFilter::hideDuplicates, CollectionCoverFilter::all, QString(), { u"Favorite"_s },
            CollectionSort::artist, true) };
    ok(store->saveCollection(unique, std::nullopt));
    RecordItem one = record(1, u"Blue"_s);
    one.setTags({ u"Favorite"_s });
    ok(store->saveRecord(one, std::nullopt));
    ok(store->saveRecord(record(2, u"Blue"_s), std::nullopt));
    RecordItem twin = record(2, u"Blue"_s);
    twin.setTags({ u"Favorite"_s });
    // Membership is judged by the rules and not by what the collection lists. If hidden duplicates
    // did not count, this replacement could be refused with collectionRules.
    ok(store->replaceRecords({ { record(2, u"Blue"_s), twin } }, document().smartCollections().last()));
    EXPECT_EQ(stored(2).tags(), QStringList { u"Favorite"_s });
}

TEST_F(PhoneEditsTest, DeletingACopy)
{
    ok(store->capture(u"4006381333931"_s, false, std::nullopt, std::nullopt, false));
    RecordItem fromScan = record(1);
    // Giving the copy the id of the scan ties the two together, and saving the copy settles the
    // scan.
    fromScan.setId(scans().first().id);
    ok(store->saveRecord(fromScan, std::nullopt));
    ok(store->saveRecord(record(2), std::nullopt));
    LibraryDocument lent = document();
    RecordLoan loan;
    loan.id = uuid(80);
    loan.recordID = uuid(2);
    loan.borrower = u"Sam"_s;
    loan.returnedAt = Timestamp(5.0);
    lent.setLoans({ loan });
    ok(store->applyCloudDocument(lent, document()));
    // The loan has a return time, but it still refers to copy 2, so deleting the copy would leave
    // the loan without its record.
    EXPECT_TRUE(fails(store->deleteRecord(record(2)), PhoneLibraryError::linkedCopy)) << "even a returned loan";

    const auto deleted = ok(store->deleteRecord(fromScan));
    // Deleting the copy does not reopen its scan. Both the returned snapshot and the queue file
    // must say so.
    EXPECT_EQ(deleted.scans.first().status, PhoneScan::Status::saved);
    EXPECT_EQ(PhoneScanQueue::decoded(readFile(queuePath()))->first().status, PhoneScan::Status::saved);
}

TEST_F(PhoneEditsTest, WantedEntriesAndTheirPurchase)
{
    RecordItem release = record(9, u"Wild Is the Wind"_s, u"Nina Simone"_s);
    const WantedRelease wanted { uuid(9), release, QString(), std::nullopt, u"GBP"_s, QString(), Timestamp(1.0) };
    ok(store->saveWanted(wanted, std::nullopt));
    WantedRelease noArtist = wanted;
    noArtist.id = uuid(10);
    // A wanted release needs an artist just as a copy does, and blanks do not count as one.
    noArtist.release.setArtist(u" "_s);
    EXPECT_TRUE(fails(store->saveWanted(noArtist, std::nullopt), PhoneLibraryError::invalidRecord));

    WantedRelease seen = wanted;
    seen.notes = u"seen elsewhere"_s;
    EXPECT_TRUE(
        fails(store->acquireWanted(seen, u"Shelf"_s, std::nullopt, std::nullopt), PhoneLibraryError::staleEdit));
    // No currency is passed with the price of 20, so the copy takes GBP from the wanted entry.
    const auto bought = ok(store->acquireWanted(wanted, u"Shelf"_s, u"20"_s, std::nullopt));
    EXPECT_TRUE(bought.document.wantlist().isEmpty());
    const RecordItem &copy = bought.document.records().first();
    EXPECT_EQ(copy.purchaseCurrency(), u"GBP"_s);
    EXPECT_EQ(copy.location(), u"Shelf"_s);
    // The purchase removes the wanted entry, adds the copy and leaves one receipt, which names
    // this device and the entry that was used up.
    ASSERT_EQ(bought.document.mobileReceipts().size(), 1);
    EXPECT_EQ(bought.document.mobileReceipts().first().deviceID, store->mutationDeviceID().value());
    EXPECT_EQ(bought.document.mobileReceipts().first().consumedWantedID, uuid(9));
}

} // namespace
