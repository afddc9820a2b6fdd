/*
 * Checks what BrowseState puts back when the user moves between storage scopes, smart collections
 * and the reveal context. Each of these places has a key, such as scope.Storage or smart. followed
 * by an id; leaving a scope or a smart collection stores its query and selection under that key
 * for the next visit, while the reveal context is not stored. The tests build a BrowseHarness over
 * a library, drive the state through its setters and read it back. Where a restored search or a
 * large list is involved, they wait for the search before checking.
 */
#include "browse_test_support.h"

#include <vector>

#include <gtest/gtest.h>

using namespace sleevebox;
using test::BrowseHarness;
using test::Copy;

namespace {

// Artists run from A to F in the order of the ids, so artist order is id order. Title order
// differs: 5, 1, 4, 2, 3, 6. Copies 4 to 6 are in storage and copies 2 and 5 are CDs, so each
// storage scope holds exactly one CD.
QList<Copy> library()
{
    return {
        Copy(1, QStringLiteral("Abba"), QStringLiteral("Arrival")),
        Copy(2, QStringLiteral("Beck"), QStringLiteral("Odelay"), MediaFormat::cd),
        Copy(3, QStringLiteral("Can"), QStringLiteral("Tago Mago")),
        Copy(4, QStringLiteral("Devo"), QStringLiteral("Freedom of Choice"), MediaFormat::vinyl,
            RecordStorageStatus::inStorage),
        Copy(5, QStringLiteral("Eno"), QStringLiteral("Another Green World"), MediaFormat::cd,
            RecordStorageStatus::inStorage),
        Copy(6, QStringLiteral("Fela Kuti"), QStringLiteral("Zombie"), MediaFormat::vinyl,
            RecordStorageStatus::inStorage),
    };
}

// Each call builds an equal collection with the same id, so passing a second one to
// selectSmartCollection counts as selecting the same collection again. Its query names no storage
// filter, and the tests expect that to mean all copies, stored ones included.
SmartCollection compactDiscs()
{
    return SmartCollection { BrowseHarness::id(900), QStringLiteral("CDs"),
        SmartCollectionQuery(QString(), CollectionFormatFilter::cd, CollectionValueFilter::all,
            CollectionCopyFilter::all, CollectionCoverFilter::all, QString(), {}, CollectionSort::title, true) };
}

} // namespace

// Leaves the storage scope with a search, a sort and two selected copies, visits the active scope,
// and expects each scope to return with its own state. The active scope is where the harness
// starts, so its untouched query (no search, by artist) is what comes back first.
TEST(BrowseMemory, EachScopeGetsItsQueryAndSelectionBack)
{
    BrowseHarness b(library());
    BrowseState &browse = b.browse();
    browse.selectStorageScope(CollectionStorageFilter::inStorage);
    EXPECT_EQ(browse.collectionBrowseKey(), QStringLiteral("scope.Storage"));
    b.search(QStringLiteral("e"));
    browse.setCollectionSort(CollectionSort::title);
    browse.selectShelfRecord(BrowseHarness::id(4), false, false);
    // The toggling click adds copy 5 to copy 4 and makes it both the primary copy and the anchor,
    // which is why both are expected to be 5 on return.
    browse.selectShelfRecord(BrowseHarness::id(5), false, true);

    browse.selectStorageScope(CollectionStorageFilter::active);
    EXPECT_TRUE(browse.searchText().isEmpty());
    EXPECT_EQ(browse.collectionSort(), CollectionSort::artist);
    EXPECT_TRUE(browse.selectedRecordIDs().isEmpty());
    browse.selectShelfRecord(BrowseHarness::id(2), false, false);

    browse.selectStorageScope(CollectionStorageFilter::inStorage);
    // The restored text starts a search of its own that b.search did not wait for, so the test
    // waits here before it reads the state.
    b.waitForSearch();
    EXPECT_EQ(browse.searchText(), QStringLiteral("e"));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(browse.selectedRecordIDs(), (QSet<QUuid> { BrowseHarness::id(4), BrowseHarness::id(5) }));
    EXPECT_EQ(browse.selectedRecordID(), BrowseHarness::id(5));
    EXPECT_EQ(browse.shelfSelectionAnchor(), BrowseHarness::id(5));

    browse.selectStorageScope(CollectionStorageFilter::active);
    EXPECT_TRUE(browse.searchText().isEmpty());
    EXPECT_EQ(browse.selectedRecordID(), BrowseHarness::id(2));
}

// The storage scope has no stored state here, so it starts from the query last used outside a
// smart collection. The collection sorts by title as well, so the format tells the two queries
// apart: all comes from the plain query, cd would have come from the collection. Only the storage
// filter is replaced by the scope's own.
TEST(BrowseMemory, AScopeNeverSeenTakesTheLastPlainQuery)
{
    BrowseHarness b(library(), { compactDiscs() });
    BrowseState &browse = b.browse();
    browse.setCollectionSort(CollectionSort::title);
    browse.selectSmartCollection(compactDiscs());
    browse.selectStorageScope(CollectionStorageFilter::inStorage);
    EXPECT_EQ(browse.collectionSort(), CollectionSort::title);
    EXPECT_EQ(browse.formatFilter(), CollectionFormatFilter::all);
    EXPECT_EQ(browse.storageFilter(), CollectionStorageFilter::inStorage);
    EXPECT_FALSE(browse.selectedSmartCollectionID().has_value());
}

// A remembered selection is cut down to the copies the scope still shows, and a primary copy that
// is no longer among them is replaced.
TEST(BrowseMemory, ThePrimaryCopyReturnsOnlyWhileShown)
{
    BrowseHarness b(library());
    BrowseState &browse = b.browse();
    browse.selectShelfRecord(BrowseHarness::id(1), false, false);
    browse.selectShelfRecord(BrowseHarness::id(3), true, false);
    // Copy 3 is inside the selected range 1 to 3, so naming it as the primary copy leaves the
    // range selected and the anchor at copy 1.
    browse.setSelectedRecordID(BrowseHarness::id(3));
    browse.selectStorageScope(CollectionStorageFilter::inStorage);

    // Copy 3 goes into storage meanwhile: back in the active scope it is no longer shown.
    LibraryDocument document = b.model().libraryDocument();
    QList<RecordItem> records = document.records();
    // Index 2 is copy 3, as the records stand in the order in which library() lists them.
    records[2].setStorageStatus(RecordStorageStatus::inStorage);
    document.setRecords(records);
    ASSERT_TRUE(test::commit(b.h, document));

    browse.selectStorageScope(CollectionStorageFilter::active);
    // Of the remembered 1, 2 and 3 only 1 and 2 are still active. The primary copy was 3, so it
    // falls to copy 1, which is also the remembered anchor and the first of the two by artist.
    EXPECT_EQ(browse.selectedRecordIDs(), (QSet<QUuid> { BrowseHarness::id(1), BrowseHarness::id(2) }));
    EXPECT_EQ(browse.selectedRecordID(), BrowseHarness::id(1));
    EXPECT_EQ(browse.shelfSelectionAnchor(), BrowseHarness::id(1));
}

// Choosing the scope that is already current is not a switch: the workspace changes from loans to
// the collection, but the CD filter stays. As the scope was never left, nothing is stored under
// its key either.
TEST(BrowseMemory, TheCurrentScopeOnlySwitchesToTheCollection)
{
    BrowseHarness b(library());
    BrowseState &browse = b.browse();
    browse.setWorkspace(CollectionWorkspace::loans);
    browse.setFormatFilter(CollectionFormatFilter::cd);
    browse.selectStorageScope(CollectionStorageFilter::active);
    EXPECT_EQ(browse.workspace(), CollectionWorkspace::collection);
    EXPECT_EQ(browse.formatFilter(), CollectionFormatFilter::cd);
    EXPECT_FALSE(browse.rememberedBrowseState(QStringLiteral("scope.Active Records")).has_value());
}

// Goes from the active scope to a smart collection and back twice over, so that both sides have to
// restore what the user changed there, not what they started with.
TEST(BrowseMemory, SmartCollectionsRememberTheirStateAndComeBack)
{
    BrowseHarness b(library(), { compactDiscs() });
    BrowseState &browse = b.browse();
    b.search(QStringLiteral("a"));
    browse.selectShelfRecord(BrowseHarness::id(3), false, false);

    browse.selectSmartCollection(compactDiscs());
    EXPECT_EQ(browse.collectionBrowseKey(), QStringLiteral("smart.00000000-0000-4000-8000-000000000900"));
    EXPECT_EQ(browse.formatFilter(), CollectionFormatFilter::cd);
    EXPECT_EQ(browse.storageFilter(), CollectionStorageFilter::all);
    // By title, Another Green World (5) comes before Odelay (2). Copy 5 is in storage and still
    // appears, as the collection covers all storage.
    EXPECT_EQ(b.shown(), (QList<int> { 5, 2 }));
    EXPECT_EQ(browse.insightFilterTitle(), QStringLiteral("CDs"));
    browse.selectShelfRecord(BrowseHarness::id(2), false, false);
    browse.setSortAscending(false);
    // The title compares the current query with the saved one, so a changed direction alone is
    // enough to mark the collection as modified.
    EXPECT_EQ(browse.insightFilterTitle(), QStringLiteral("CDs (Modified)"));

    browse.setWorkspace(CollectionWorkspace::sales);
    browse.selectSmartCollection(compactDiscs()); // already selected: only the workspace
    EXPECT_EQ(browse.workspace(), CollectionWorkspace::collection);
    // The saved query is ascending. Were it applied again on this second selection, the user's
    // descending order would be lost.
    EXPECT_FALSE(browse.sortAscending());

    browse.selectStorageScope(CollectionStorageFilter::active);
    b.waitForSearch();
    EXPECT_EQ(browse.searchText(), QStringLiteral("a"));
    EXPECT_EQ(browse.selectedRecordID(), BrowseHarness::id(3));

    browse.selectSmartCollection(compactDiscs());
    // The remembered state wins over the saved query on a return, so the order is still descending
    // and copy 2 is selected again.
    EXPECT_FALSE(browse.sortAscending());
    EXPECT_EQ(browse.selectedRecordID(), BrowseHarness::id(2));
}

// Clearing the smart collection does not return to the scope used before. It shows all six copies,
// stored ones too, under the reveal key with nothing selected.
TEST(BrowseMemory, NoSmartCollectionShowsAllCopiesAsARevealContext)
{
    BrowseHarness b(library(), { compactDiscs() });
    BrowseState &browse = b.browse();
    browse.selectSmartCollection(compactDiscs());
    browse.selectShelfRecord(BrowseHarness::id(2), false, false);
    browse.selectSmartCollection(std::nullopt);
    EXPECT_EQ(browse.collectionBrowseKey(), QStringLiteral("reveal"));
    EXPECT_EQ(b.shown(), (QList<int> { 1, 2, 3, 4, 5, 6 }));
    EXPECT_TRUE(browse.selectedRecordIDs().isEmpty());
    browse.setFormatFilter(CollectionFormatFilter::vinyl);
    // The first filter the user sets turns the reveal context into an ordinary scope. The storage
    // filter is still all, hence the key of all records.
    EXPECT_EQ(browse.collectionBrowseKey(), QStringLiteral("scope.All Records"));
}

// Copy 6 is hidden twice over, being vinyl under a CD filter and in storage while the active scope
// is shown. Revealing it therefore has to lift both filters, but it keeps the title order and
// leaves the loans workspace.
TEST(BrowseMemory, RevealingAHiddenCopyShowsAllCopiesAndSelectsIt)
{
    BrowseHarness b(library());
    BrowseState &browse = b.browse();
    browse.setCollectionSort(CollectionSort::title);
    browse.setFormatFilter(CollectionFormatFilter::cd);
    browse.selectShelfRecord(BrowseHarness::id(2), false, false);
    browse.setWorkspace(CollectionWorkspace::loans);

    ASSERT_TRUE(browse.openRecordInCollection(BrowseHarness::id(6)));
    EXPECT_EQ(browse.workspace(), CollectionWorkspace::collection);
    EXPECT_EQ(browse.collectionBrowseKey(), QStringLiteral("reveal"));
    EXPECT_EQ(browse.formatFilter(), CollectionFormatFilter::all);
    EXPECT_EQ(browse.storageFilter(), CollectionStorageFilter::all);
    EXPECT_EQ(browse.collectionSort(), CollectionSort::title);
    EXPECT_EQ(browse.selectedRecordIDs(), QSet<QUuid> { BrowseHarness::id(6) });
    // An assertion that stops the test, because the next lines dereference the optional.
    ASSERT_TRUE(browse.collectionNavigation().has_value());
    // Kept as a copy, since the second reveal replaces the request. The new id is what lets a
    // second request for the same copy be told from the first.
    const QUuid firstRequest = browse.collectionNavigation()->id;
    EXPECT_EQ(browse.collectionNavigation()->recordID, BrowseHarness::id(6));

    // Already shown now: the context stays, a new request is published.
    ASSERT_TRUE(browse.openRecordInCollection(BrowseHarness::id(6)));
    EXPECT_NE(browse.collectionNavigation()->id, firstRequest);

    // Leaving the reveal context does not remember it; the active scope's own state returns.
    browse.selectStorageScope(CollectionStorageFilter::active);
    EXPECT_FALSE(browse.rememberedBrowseState(QStringLiteral("reveal")).has_value());
    EXPECT_EQ(browse.formatFilter(), CollectionFormatFilter::cd);
    EXPECT_EQ(browse.selectedRecordID(), BrowseHarness::id(2));
}

// Copy 2 is an active CD and so is already in the filtered list. Revealing it only selects it: the
// filter stays and the key remains that of the active scope, not the reveal context.
TEST(BrowseMemory, RevealingAShownCopyKeepsTheFilters)
{
    BrowseHarness b(library());
    BrowseState &browse = b.browse();
    browse.setFormatFilter(CollectionFormatFilter::cd);
    ASSERT_TRUE(browse.openRecordInCollection(BrowseHarness::id(2)));
    EXPECT_EQ(browse.formatFilter(), CollectionFormatFilter::cd);
    EXPECT_EQ(browse.collectionBrowseKey(), QStringLiteral("scope.Active Records"));
    EXPECT_EQ(browse.selectedRecordID(), BrowseHarness::id(2));
}

// No copy has the id 77. The call has to fail before it touches anything, so the sales workspace,
// the selection and the empty navigation request are all checked afterwards.
TEST(BrowseMemory, RevealingAnUnknownCopyChangesNothing)
{
    BrowseHarness b(library());
    BrowseState &browse = b.browse();
    browse.setWorkspace(CollectionWorkspace::sales);
    browse.selectShelfRecord(BrowseHarness::id(1), false, false);
    EXPECT_FALSE(browse.openRecordInCollection(BrowseHarness::id(77)));
    EXPECT_EQ(browse.workspace(), CollectionWorkspace::sales);
    EXPECT_EQ(browse.selectedRecordID(), BrowseHarness::id(1));
    EXPECT_FALSE(browse.collectionNavigation().has_value());
}

// The user keeps their place: the copy after the deleted one in the list (or
// the one before it, at the end) is selected, not the list's first copy.
TEST(BrowseMemory, DeletingTheSelectedCopyMovesTheSelectionToItsNeighbour)
{
    BrowseHarness b(library());
    test::FakeConfirmer confirmer;
    b.model().setConfirmer(&confirmer);
    BrowseState &browse = b.browse();
    browse.selectShelfRecord(BrowseHarness::id(2), false, false);
    browse.selectShelfRecord(BrowseHarness::id(3), false, true);
    // Two copies are selected but copy 3 is the primary one, and it alone is to be deleted.
    browse.setSelectedRecordID(BrowseHarness::id(3));
    // Taken before the deletion, as the neighbour can only be worked out from the old list.
    const auto before = b.shown();
    const qsizetype place = before.indexOf(3);
    ASSERT_GE(place, 0);
    ASSERT_GT(before.size(), 1);
    // The shown list is 1, 2, 3 with copy 3 at place 2, so there is no next copy and the one
    // before it, copy 2, is expected. The size check above keeps place - 1 from going below zero.
    const int neighbour = place + 1 < before.size() ? before.at(place + 1) : before.at(place - 1);
    b.model().deleteSelectedRecord();
    // The deletion reaches the browse state through a later change of the library, so the list is
    // read only after that change.
    b.h.waitForChange();
    EXPECT_FALSE(b.shown().contains(3));
    EXPECT_EQ(browse.selectedRecordID(), BrowseHarness::id(neighbour));
    EXPECT_EQ(browse.selectedRecordIDs(), QSet<QUuid> { BrowseHarness::id(neighbour) });
}

// A switch changes several members at once, and observers read the state while they are being
// told. The test records what each observer would see at that moment and expects the finished
// state every time, never a mix of old and new.
TEST(BrowseMemory, ASwitchAnnouncesEachChangedMemberOnceWithTheWholeQueryInPlace)
{
    BrowseHarness b(library(), { compactDiscs() });
    BrowseState &browse = b.browse();
    browse.selectStorageScope(CollectionStorageFilter::active);
    browse.selectShelfRecord(BrowseHarness::id(2), false, false);
    // One announcement, with the query and primary copy as they stood when it arrived. Reading
    // them after the switch would show only the final state and hide a half-made one.
    struct Heard {
        BrowseState::Member member;
        SmartCollectionQuery query;
        std::optional<QUuid> selected;
    };
    QList<Heard> heard;
    QObject::connect(&browse, &BrowseState::changed, [&](BrowseState::Member member) {
        heard.append({ member, browse.currentCollectionQuery(), browse.selectedRecordID() });
    });
    using Member = BrowseState::Member;
    // Fails if a member was announced twice since the list was last cleared, or if one of the
    // given members is missing. Other members may be announced too, so the given ones are a
    // minimum.
    const auto expectEachOnce = [&](std::initializer_list<Member> including) {
        QList<Member> members;
        for (const Heard &one : std::as_const(heard)) {
            EXPECT_FALSE(members.contains(one.member)) << int(one.member);
            members.append(one.member);
        }
        for (const Member member : including)
            EXPECT_TRUE(members.contains(member)) << int(member);
    };

    // To the collection: every observer hears its whole query, no selection.
    browse.selectSmartCollection(compactDiscs());
    expectEachOnce({ Member::selectedSmartCollectionID, Member::formatFilter, Member::collectionSort,
        Member::selectedRecordIDs, Member::selectedRecordID });
    for (const Heard &one : std::as_const(heard)) {
        // Equality with the final query means that no announcement went out while only some of the
        // filters had been switched.
        EXPECT_EQ(one.query, browse.currentCollectionQuery());
        EXPECT_EQ(one.selected, std::nullopt);
    }

    // Back to the scope: its query and its remembered copy before anyone hears.
    heard.clear();
    browse.selectStorageScope(CollectionStorageFilter::active);
    expectEachOnce(
        { Member::selectedSmartCollectionID, Member::formatFilter, Member::collectionSort, Member::selectedRecordID });
    for (const Heard &one : std::as_const(heard)) {
        EXPECT_EQ(one.query, browse.currentCollectionQuery());
        // Even the first observer already finds copy 2, which the scope remembered, and not the
        // empty selection in between.
        EXPECT_EQ(one.selected, BrowseHarness::id(2));
    }
    EXPECT_EQ(browse.formatFilter(), CollectionFormatFilter::all);
    EXPECT_EQ(browse.selectedRecordID(), BrowseHarness::id(2));

    // From the smart collection back to the collection with another copy
    // chosen (a restore): no one hears the selection remembered there.
    browse.selectSmartCollection(compactDiscs());
    browse.selectShelfRecord(BrowseHarness::id(2), false, false);
    heard.clear();
    // The active scope remembers copy 2, but the caller asks for copy 6. Restoring the memory
    // first and then selecting copy 6 would let observers see copy 2 for a moment, which the loop
    // below rules out.
    browse.returnToCollectionSelecting(BrowseHarness::id(6));
    expectEachOnce({ Member::selectedSmartCollectionID, Member::formatFilter, Member::selectedRecordIDs,
        Member::selectedRecordID });
    for (const Heard &one : std::as_const(heard)) {
        EXPECT_EQ(one.query, browse.currentCollectionQuery());
        EXPECT_EQ(one.selected, BrowseHarness::id(6));
    }
    EXPECT_EQ(browse.selectedSmartCollectionID(), std::nullopt);
    EXPECT_EQ(browse.selectedRecordIDs(), QSet<QUuid> { BrowseHarness::id(6) });
}

// A scope's remembered copy comes back in a large library whether the list
// kept it in place or moved it far (copies came or went before it meanwhile).
TEST(BrowseMemory, TheRememberedCopyOfALargeListComesBackWhereverItMoved)
{
    // A way for the library to change while the user is in another scope. The chosen copy itself
    // stays; only its row moves.
    struct Case {
        const char *name;
        int added;   // copies sorted before it that come in
        int removed; // copies before it that go
    };
    const std::vector<Case> cases = {
        { "in place", 0, 0 },
        { "moved far down", 700, 0 },
        { "moved far up", 0, 700 },
    };
    for (const Case &c : cases) {
        QList<Copy> copies;
        // The number is padded to four digits so that artist order is number order; unpadded,
        // Artist 10 would sort before Artist 2. Copy n therefore stands at row n - 1.
        for (int n = 1; n <= 5000; ++n)
            copies.append(Copy(n, QStringLiteral("Artist %1").arg(n, 4, 10, QLatin1Char('0')), QStringLiteral("Title")));
        BrowseHarness b(copies);
        BrowseState &browse = b.browse();
        b.waitForSearch();
        const QUuid chosen = BrowseHarness::id(2500);
        browse.selectShelfRecord(chosen, false, false);
        // No copy is in storage, so this scope is empty. It serves only to leave the active scope
        // and have its selection stored.
        browse.selectStorageScope(CollectionStorageFilter::inStorage);
        b.waitForSearch();

        LibraryDocument document = b.model().libraryDocument();
        QList<RecordItem> records = document.records();
        // The records are in number order, so this removes copies 1 to 700, which all sort before
        // copy 2500. With a count of 0 it removes nothing.
        records.remove(0, c.removed);
        // Aardvark sorts before Artist, so these copies push the chosen one down although they are
        // appended to the library. Their ids start at 6000, clear of the 5000 in use.
        for (int k = 0; k < c.added; ++k)
            records.append(Copy(6000 + k, QStringLiteral("Aardvark %1").arg(k), QStringLiteral("Title")).make());
        document.setRecords(records);
        ASSERT_TRUE(test::commit(b.h, document)) << c.name;

        browse.selectStorageScope(CollectionStorageFilter::active);
        b.waitForSearch();
        EXPECT_EQ(browse.selectedRecordID(), chosen) << c.name;
        EXPECT_EQ(browse.selectedRecordIDs(), QSet<QUuid> { chosen }) << c.name;
        // Copy 2500 began at row 2499. It is expected there, at 3199 after 700 additions, or at
        // 1799 after 700 removals.
        EXPECT_EQ(b.shown().at(2499 + c.added - c.removed), 2500) << c.name;
    }
}
