/*
 * Checks how BrowseState keeps three things in step: the set of selected copies, the primary copy
 * among them, and the anchor from which a range click extends. Clicks go through
 * selectShelfRecord, while setSelectedRecordID and setSelectedRecordIDs change the selection
 * directly. The tests also separate what is selected from what is shown: a filter or search hides
 * copies without deselecting them, and the calls with shown in their name leave hidden copies out.
 * The last test asks about the library itself, whatever the list shows.
 */
#include "browse_test_support.h"

#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace sleevebox;
using test::BrowseHarness;
using test::Copy;

namespace {

// Seven shown copies, rows 1 to 7 in artist order.
QList<Copy> rows()
{
    // The letters run from A for copy 1 to G for copy 7. The format is left at its default, so a
    // CD filter hides every copy that a test has not turned into a CD.
    QList<Copy> copies;
    for (int n = 1; n <= 7; ++n)
        copies.append(Copy(n, QStringLiteral("Artist ") + QChar(u'A' + n - 1), QStringLiteral("Title")));
    return copies;
}

// A click on a copy, named by its number, which is also its row counted from 1. Extending selects
// a range from the anchor, toggling adds or removes, and both together add a range.
struct Click {
    int row;
    bool extending = false;
    bool toggling = false;
};

// Clicks made in turn on a fresh state, and what they must leave behind. An empty primary or
// anchor means that none is expected.
struct Case {
    const char *name;
    QList<Click> clicks;
    QList<int> selected;
    std::optional<int> primary;
    std::optional<int> anchor;
};

QSet<QUuid> ids(const QList<int> &numbers)
{
    QSet<QUuid> result;
    for (const int n : numbers)
        result.insert(BrowseHarness::id(n));
    return result;
}

} // namespace

// An extending click replaces the selection with the range and leaves the anchor alone: after 3
// and 7, a range click on 1 gives 1 to 3, not 1 to 7. With toggling the range joins what was
// there: 6, then 1 toggled, then a range to 3 gives 1, 2, 3 and 6. A toggle moves the anchor even
// when it deselects, so toggling copy 4 off leaves the anchor at 4 while the primary copy falls
// back to 2.
TEST(BrowseSelection, ShelfClicks)
{
    const Case cases[] = {
        { "plain", { { 4 } }, { 4 }, 4, 4 },
        { "plain click inside a selection", { { 2 }, { 5, false, true }, { 5 } }, { 5 }, 5, 5 },
        { "range", { { 3 }, { 7, true } }, { 3, 4, 5, 6, 7 }, 7, 3 },
        { "range keeps its anchor", { { 3 }, { 7, true }, { 1, true } }, { 1, 2, 3 }, 1, 3 },
        { "range without anchor is a plain click", { { 5, true } }, { 5 }, 5, 5 },
        { "range with toggle adds", { { 6 }, { 1, false, true }, { 3, true, true } }, { 1, 2, 3, 6 }, 3, 1 },
        { "toggle off the primary", { { 2 }, { 4, false, true }, { 4, false, true } }, { 2 }, 2, 4 },
        { "toggle off the last", { { 2 }, { 2, false, true } }, {}, std::nullopt, 2 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case, since an anchor left by the case before would change what a
        // range click does.
        BrowseHarness b(rows());
        for (const Click &click : c.clicks)
            b.browse().selectShelfRecord(BrowseHarness::id(click.row), click.extending, click.toggling);
        EXPECT_EQ(b.browse().selectedRecordIDs(), ids(c.selected));
        // The optional is spelled out because a plain QUuid and std::nullopt have no common type
        // for the two arms.
        EXPECT_EQ(b.browse().selectedRecordID(),
            c.primary ? std::optional<QUuid>(BrowseHarness::id(*c.primary)) : std::nullopt);
        EXPECT_EQ(b.browse().shelfSelectionAnchor(),
            c.anchor ? std::optional<QUuid>(BrowseHarness::id(*c.anchor)) : std::nullopt);
    }
}

// Copies 2 and 3 become CDs, so the CD filter hides copy 1 out of the selected range 1 to 3. The
// filter alone deselects nothing; only a click on a shown copy works the selection out again.
TEST(BrowseSelection, HiddenCopiesDropOutOnTheNextClick)
{
    QList<Copy> copies = rows();
    copies[1].format = MediaFormat::cd;
    copies[2].format = MediaFormat::cd;
    BrowseHarness b(copies);
    BrowseState &browse = b.browse();
    browse.selectShelfRecord(BrowseHarness::id(1), false, false);
    browse.selectShelfRecord(BrowseHarness::id(3), true, false);
    browse.setFormatFilter(CollectionFormatFilter::cd);

    // A click on a hidden copy changes nothing.
    browse.selectShelfRecord(BrowseHarness::id(1), false, false);
    EXPECT_EQ(browse.selectedRecordIDs(), ids({ 1, 2, 3 }));
    // The anchor (row 1) is hidden: the primary copy serves as the anchor.
    browse.setSelectedRecordID(BrowseHarness::id(2));
    browse.selectShelfRecord(BrowseHarness::id(3), true, false);
    // The range runs from the primary copy 2 to the clicked copy 3, and the hidden copy 1 is
    // dropped from the selection.
    EXPECT_EQ(browse.selectedRecordIDs(), ids({ 2, 3 }));
    // Copy 2 only stood in for the anchor during that click; the stored anchor is still copy 1.
    EXPECT_EQ(browse.shelfSelectionAnchor(), BrowseHarness::id(1));
}

// Setting a primary copy inside the selection keeps the selection, setting one outside replaces it
// with that copy alone, and setting none clears it.
TEST(BrowseSelection, ThePrimaryCopyRule)
{
    BrowseHarness b(rows());
    BrowseState &browse = b.browse();
    browse.setSelectedRecordIDs(ids({ 1, 2, 3 }));
    browse.setSelectedRecordID(BrowseHarness::id(2));
    EXPECT_EQ(browse.selectedRecordIDs(), ids({ 1, 2, 3 }));
    browse.setSelectedRecordID(BrowseHarness::id(6));
    EXPECT_EQ(browse.selectedRecordIDs(), ids({ 6 }));
    // All seven copies are vinyl, so this filter empties the list. The selected record must
    // therefore come from the library.
    browse.setFormatFilter(CollectionFormatFilter::cd);
    ASSERT_TRUE(browse.selectedRecord().has_value()); // found though hidden
    EXPECT_EQ(browse.selectedRecord()->id(), BrowseHarness::id(6));
    browse.setSelectedRecordID(std::nullopt);
    EXPECT_TRUE(browse.selectedRecordIDs().isEmpty());
    EXPECT_FALSE(browse.selectedRecord().has_value());
}

// Whoever hears of a new primary copy finds it among the selected ones, and
// each member is announced once per change of it.
TEST(BrowseSelection, APrimaryCopyIsNeverAnnouncedOutsideTheSelection)
{
    // One call of setSelectedRecordID, with the selection it must leave and the exact
    // announcements in order.
    struct Step {
        const char *name;
        std::optional<int> primary;
        QList<int> selectedAfter;
        QList<BrowseState::Member> announced;
    };
    using M = BrowseState::Member;
    // The primary copy is announced before the set, so the set must already be in place when the
    // first signal goes out. Copy 3 is in the set already, so the set is not announced. Setting
    // none twice announces both members each time, although the second call changes nothing.
    const Step steps[] = {
        { "first copy", 2, { 2 }, { M::selectedRecordID, M::selectedRecordIDs } },
        { "another copy", 5, { 5 }, { M::selectedRecordID, M::selectedRecordIDs } },
        { "one of several selected", 3, { 1, 3, 4 }, { M::selectedRecordID } },
        { "none", std::nullopt, {}, { M::selectedRecordID, M::selectedRecordIDs } },
        { "none again", std::nullopt, {}, { M::selectedRecordID, M::selectedRecordIDs } },
    };
    BrowseHarness b(rows());
    BrowseState &browse = b.browse();
    QList<BrowseState::Member> announced;
    // Runs at every announcement, those of the setup below included. With a primary copy the set
    // must contain it; without one the set must be empty.
    QObject::connect(&browse, &BrowseState::changed, &browse, [&](BrowseState::Member member) {
        announced.append(member);
        if (browse.selectedRecordID()) {
            EXPECT_TRUE(browse.selectedRecordIDs().contains(*browse.selectedRecordID()));
        } else {
            EXPECT_TRUE(browse.selectedRecordIDs().isEmpty());
        }
    });
    for (const Step &step : steps) {
        // Copy 1 is made primary first, so that the set given next already contains the primary
        // copy when it is announced.
        if (QByteArray(step.name) == "one of several selected") {
            browse.setSelectedRecordID(BrowseHarness::id(1));
            browse.setSelectedRecordIDs(ids({ 1, 3, 4 }));
        }
        // Drops what the setup announced, leaving only the signals of the step itself.
        announced.clear();
        browse.setSelectedRecordID(step.primary ? std::optional<QUuid>(BrowseHarness::id(*step.primary)) : std::nullopt);
        EXPECT_EQ(browse.selectedRecordIDs(), ids(step.selectedAfter)) << step.name;
        EXPECT_EQ(announced, step.announced) << step.name;
    }
}

// In a list just made (a new order, a filter) the selected copy is found at
// its row however often it is asked for, and a copy the list hides nowhere.
TEST(BrowseSelection, TheSelectedCopyIsFoundInAListJustMade)
{
    // Copy 6 becomes the only CD, so the vinyl filter at the end hides it and nothing else.
    QList<Copy> copies = rows();
    copies[5].format = MediaFormat::cd;
    BrowseHarness b(copies);
    BrowseState &browse = b.browse();
    browse.selectShelfRecord(BrowseHarness::id(6), false, false);
    browse.setSelectedRecordID(BrowseHarness::id(6));
    // Finds the row by walking the list, as a plain answer to hold shownRow against. The -1 is
    // cast because both returns of the lambda must have the same type.
    const auto listedAt = [&](const QUuid &id) {
        const QList<RecordItem> &shown = browse.filteredRecords();
        for (qsizetype row = 0; row < shown.size(); ++row) {
            if (shown[row].id() == id)
                return row;
        }
        return qsizetype(-1);
    };
    // Each pass makes a new list, so a row found in the last one no longer holds. By artist, copy
    // 6 is at row 1 descending and at row 5 ascending.
    for (const bool ascending : { false, true }) {
        for (const CollectionSort sort : { CollectionSort::artist, CollectionSort::title }) {
            browse.setCollectionSort(sort);
            browse.setSortAscending(ascending);
            const qsizetype row = listedAt(BrowseHarness::id(6));
            ASSERT_GE(row, 0);
            // Asked repeatedly, with another copy in between, so that neither a repeated question
            // nor a lookup of a different copy may change the answer.
            for (int ask = 0; ask < 3; ++ask) {
                EXPECT_EQ(browse.shownRow(BrowseHarness::id(6)), row);
                EXPECT_EQ(browse.shownRow(BrowseHarness::id(2)), listedAt(BrowseHarness::id(2)));
            }
            EXPECT_EQ(browse.shownSelectedRecordIDs(), QList<QUuid> { BrowseHarness::id(6) });
        }
    }
    browse.setFormatFilter(CollectionFormatFilter::vinyl);
    for (int ask = 0; ask < 3; ++ask)
        EXPECT_EQ(browse.shownRow(BrowseHarness::id(6)), -1);
    // Checked first, because two answers of -1 would satisfy the comparison that follows.
    EXPECT_GE(browse.shownRow(BrowseHarness::id(2)), 0);
    EXPECT_EQ(browse.shownRow(BrowseHarness::id(2)), listedAt(BrowseHarness::id(2)));
    EXPECT_TRUE(browse.shownSelectedRecordIDs().isEmpty());
    EXPECT_FALSE(browse.shownSelectedRecord().has_value());
}

// Hidden copies stay selected, but the shown selection leaves them out and a deletion must not
// reach them. Copies 1 to 3 are selected with copy 1 as the primary, and only 2 and 3 are CDs.
TEST(BrowseSelection, NothingActsOnSelectedCopiesTheListHides)
{
    QList<Copy> copies = rows();
    copies[1].format = MediaFormat::cd;
    copies[2].format = MediaFormat::cd;
    BrowseHarness b(copies);
    test::FakeConfirmer confirmer;
    b.model().setConfirmer(&confirmer);
    BrowseState &browse = b.browse();
    browse.selectShelfRecord(BrowseHarness::id(1), false, false);
    browse.selectShelfRecord(BrowseHarness::id(3), true, false);
    browse.setSelectedRecordID(BrowseHarness::id(1));
    EXPECT_EQ(browse.shownSelectedRecordIDs(),
        (QList<QUuid> { BrowseHarness::id(1), BrowseHarness::id(2), BrowseHarness::id(3) }));
    ASSERT_TRUE(browse.shownSelectedRecord().has_value());
    EXPECT_EQ(browse.shownSelectedRecord()->id(), BrowseHarness::id(1));

    struct Step {
        const char *name;
        std::function<void()> apply;
        QList<int> shownSelected;
    };
    // The steps build on each other in one state. The second lifts the CD filter before it
    // searches, so the search alone hides copies 1 and 2 and leaves copy 3.
    const Step steps[] = {
        { "a filter hides the primary copy", [&] { browse.setFormatFilter(CollectionFormatFilter::cd); }, { 2, 3 } },
        { "a search hides it too",
            [&] {
                browse.setFormatFilter(CollectionFormatFilter::all);
                b.search(QStringLiteral("Artist C"));
            },
            { 3 } },
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.apply();
        QList<QUuid> expected;
        for (const int n : step.shownSelected)
            expected.append(BrowseHarness::id(n));
        EXPECT_EQ(browse.shownSelectedRecordIDs(), expected);
        // The copies stay selected until the next click, but the inspector's
        // copy and the menu's deletion are gone with the row.
        EXPECT_EQ(browse.selectedRecordID(), BrowseHarness::id(1));
        EXPECT_FALSE(browse.shownSelectedRecordID().has_value());
        EXPECT_FALSE(browse.shownSelectedRecord().has_value());
        b.model().deleteSelectedRecord();
        // The deletion stops before the user is even asked, and all seven copies remain.
        EXPECT_TRUE(confirmer.asked.isEmpty());
        EXPECT_EQ(b.model().records().size(), 7);
    }

    // Deleting the shown primary makes the library's first copy the primary;
    // the search hides it, so nothing shows it or acts on it.
    browse.setSelectedRecordID(BrowseHarness::id(3));
    // Copy 3 is the only copy the search shows, so the list has no neighbour to move the selection
    // to.
    b.model().deleteSelectedRecord();
    b.h.waitForChange();
    // The attempts on the hidden copy asked nothing, so this is the first and only question.
    ASSERT_EQ(confirmer.asked.size(), 1);
    EXPECT_EQ(b.model().records().size(), 6);
    EXPECT_EQ(browse.selectedRecordID(), BrowseHarness::id(1));
    EXPECT_FALSE(browse.shownSelectedRecordID().has_value());
    EXPECT_TRUE(browse.shownSelectedRecordIDs().isEmpty());
}

// Whether the library holds a copy is the library's answer, wherever the copy
// last stood in the shown list and whatever the list hides; a publication that
// takes the selected copy away selects the first copy instead.
TEST(BrowseSelection, HeldCopiesAreTheLibrarys)
{
    BrowseHarness b(rows());
    BrowseState &browse = b.browse();
    browse.setSelectedRecordIDs({ BrowseHarness::id(4) });
    browse.setSelectedRecordID(BrowseHarness::id(4));
    // Asks for every row before the change, so that each copy has been looked up at a row that the
    // deletion may make wrong.
    for (int n = 1; n <= 7; ++n)
        ASSERT_EQ(browse.shownRow(BrowseHarness::id(n)), n - 1);
    // Copy 4 goes: the row it stood at now holds copy 5.
    LibraryDocument document = b.model().libraryDocument();
    QList<RecordItem> records = document.records();
    records.removeIf([](const RecordItem &record) { return record.id() == BrowseHarness::id(4); });
    document.setRecords(records);
    ASSERT_TRUE(commit(b.h, document, QStringLiteral("Delete")));
    b.waitForSearch();
    ASSERT_EQ(b.shown(), (QList<int> { 1, 2, 3, 5, 6, 7 }));
    // This change arrives as a commit, not through deleteSelectedRecord, and the selection goes to
    // the library's first record, copy 1, instead of to a neighbour.
    EXPECT_EQ(browse.selectedRecordID(), std::optional<QUuid>(records.first().id()));
    b.search(QStringLiteral("Artist B"));
    ASSERT_EQ(b.shown(), QList<int> { 2 });
    // Copy 2 is shown, copies 5 and 7 are hidden by the search, copy 4 was deleted and copy 9
    // never existed. Copy 5 now stands where copy 4 did, and copy 7 was last seen at row 6, past
    // the end of the six that remain.
    const struct {
        int copy;
        bool held;
    } cases[] = { { 2, true }, { 5, true }, { 7, true }, { 4, false }, { 9, false } };
    for (const auto &c : cases)
        EXPECT_EQ(browse.holdsRecord(BrowseHarness::id(c.copy)), c.held) << c.copy;
    // Clearing the search brings back all six copies, and the answers must be the same as when
    // only copy 2 was shown.
    b.search(QString());
    for (const auto &c : cases)
        EXPECT_EQ(browse.holdsRecord(BrowseHarness::id(c.copy)), c.held) << c.copy;
}
