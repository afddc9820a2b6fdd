/*
 * Checks a filtered and sorted view of a list of copies that is brought up to date after edits
 * instead of being worked out anew. A fixed library of generated copies goes through a fixed
 * series of edits, and after each one the view is compared with a fresh query on the same list.
 * When follow() declines an edit, the tests build a new view, as a caller has to. Further checks
 * cover the reports of where copies moved, the letter sections, views with a test function in
 * place of a query, and the cases that must be declined. Identity is judged by shared data, so an
 * edited copy counts as a different one.
 */
#include "core/library/filtered_sorted_copies.h"
#include "core/query/artist_alphabet_section.h"
#include "core/query/collection_query.h"
#include "core/query/collection_sort_cache.h"
#include "library_samples.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace sleevebox;
using librarysamples::ids;
using librarysamples::uuid;

namespace {

// Names that differ by case alone, begin with an accented letter, a digit or an article, so that
// ties and letter sections meet the awkward cases.
const QStringList artists = { QStringLiteral("Miles Davis"), QStringLiteral("Björk"), QStringLiteral("The Beatles"),
    QStringLiteral("ABBA"), QStringLiteral("10cc"), QStringLiteral("abba"), QStringLiteral("Ólafur Arnalds") };

// Copies with ties in every sort field, some values and years missing, tags,
// places and both storage states.
RecordItem copy(int n)
{
    // Everything follows from n, so a run can be repeated exactly. For example copy 12 is a CD
    // without a year (12 % 4 is 0) and without a value (12 % 5 is 2), and lies in "Box 0".
    RecordItem record = librarysamples::record(n, QStringLiteral("Album %1").arg(n % 9),
        artists[n % artists.size()], n % 3 ? MediaFormat::vinyl : MediaFormat::cd);
    if (n % 4)
        record.setReleaseYear(1960 + n % 7);
    // The remainder is padded to five digits: copy 12 gets 00001 after the prefix. Copies whose
    // numbers differ by a multiple of 11 share a barcode.
    record.setBarcodeNormalized(QStringLiteral("40063813%1").arg(n % 11, 5, 10, QLatin1Char('0')));
    record.setLocation(n % 2 ? QStringLiteral("Shelf A") : QStringLiteral("Box %1").arg(n % 3));
    if (n % 5 != 2) {
        PriceRange value = record.value();
        value.median = Decimal(5 + n % 6);
        record.setValue(value);
    }
    if (n % 3 == 1)
        record.setTags({ QStringLiteral("Jazz") });
    if (n % 7 == 3)
        record.setStorageStatus(RecordStorageStatus::inStorage);
    // Comes last to replace the title given above. These are the copies that the search for "blue"
    // is meant to find.
    if (n % 6 == 0)
        record.setTitle(QStringLiteral("Blue Train"));
    return record;
}

using Step = std::function<void(QList<RecordItem> &)>;

// Edits as the app makes them: one copy, an added copy at the front (a scan) or
// the end, deletions, several copies at once, the same list again.
const std::vector<std::pair<const char *, Step>> &steps()
{
    // Each step works on the list the earlier ones left, and its indexes count on that. The sixty
    // copies the tests start with are enough for the highest one, 31; reordering the steps changes
    // which copies they touch.
    static const std::vector<std::pair<const char *, Step>> all = {
        { "rename an artist", [](QList<RecordItem> &r) { r[7].setArtist(QStringLiteral("Aaron Copland")); } },
        { "retitle", [](QList<RecordItem> &r) { r[12].setTitle(QStringLiteral("Zebra")); } },
        { "add a tag", [](QList<RecordItem> &r) { r[3].setTags({ QStringLiteral("Jazz") }); } },
        { "drop a tag", [](QList<RecordItem> &r) { r[4].setTags({}); } },
        { "scan at the front", [](QList<RecordItem> &r) { r.prepend(copy(100)); } },
        { "add at the end", [](QList<RecordItem> &r) { r.append(copy(101)); } },
        { "add in the middle", [](QList<RecordItem> &r) { r.insert(30, copy(103)); } },
        // A CD out of storage without tags: hidden by several of the filters.
        { "add a copy filters hide", [](QList<RecordItem> &r) { r.insert(10, copy(102)); } },
        { "add three at the front", [](QList<RecordItem> &r) {
             // Each insertion goes to place 0, so the three end up as 106, 105, 104.
             r.insert(0, copy(104));
             r.insert(0, copy(105));
             r.insert(0, copy(106));
         } },
        { "delete in the middle", [](QList<RecordItem> &r) { r.removeAt(20); } },
        { "delete the first", [](QList<RecordItem> &r) { r.removeFirst(); } },
        { "edit several", [](QList<RecordItem> &r) {
             // Changes year, format and place together, so that within one step copies can leave
             // one filter, enter another and move in the order. As cassettes they drop out of the
             // vinyl filter, and on "Shelf A" they come into the location filter.
             for (int i : { 2, 9, 15, 30, 31 }) {
                 r[i].setNotes(QStringLiteral("edited"));
                 r[i].setReleaseYear(std::nullopt);
                 r[i].setFormat(MediaFormat::cassette);
                 r[i].setLocation(QStringLiteral("Shelf A"));
             }
         } },
        { "store and restore", [](QList<RecordItem> &r) {
             r[5].setStorageStatus(RecordStorageStatus::inStorage);
             r[6].setStorageStatus(RecordStorageStatus::active);
         } },
        { "swap two", [](QList<RecordItem> &r) { r.swapItemsAt(1, 25); } },
        { "nothing", [](QList<RecordItem> &) {} },
        { "value and date", [](QList<RecordItem> &r) {
             // An empty price range takes the value away, so the copy leaves the filter for valued
             // copies and loses its key in the sort by value.
             r[10].setValue(PriceRange());
             r[11].setCreatedAt(Timestamp(1.0));
         } },
        { "replace every copy", [](QList<RecordItem> &r) {
             for (RecordItem &record : r)
                 record.setNotes(QStringLiteral("all"));
         } },
    };
    return all;
}

// sorted() gives places in records(), the filtered list, and not in the library. Looking them up
// in the library would give other copies as soon as a filter hides one.
QList<QUuid> sortedIDs(const FilteredSortedCopies &copies)
{
    QList<QUuid> result;
    for (const qsizetype i : copies.sorted())
        result.append(copies.records()[i].id());
    return result;
}

struct Case {
    const char *name;
    SmartCollectionQuery query;
};

// Puts sort and direction first, so that a case names just the filters it needs. The copy count
// and cover filters stay open: the first has a test of its own below.
SmartCollectionQuery query(CollectionSort sort, bool ascending, CollectionFormatFilter format = CollectionFormatFilter::all,
    const QStringList &tags = {}, std::optional<CollectionStorageFilter> storage = std::nullopt,
    const QString &search = QString(), const QString &location = QString(),
    CollectionValueFilter value = CollectionValueFilter::all)
{
    return SmartCollectionQuery(search, format, value, CollectionCopyFilter::all, CollectionCoverFilter::all, location,
        tags, sort, ascending, storage);
}

// Runs every sort in both directions without a filter, then single filters with various sorts.
// Tag, search and place are given in lower case while the copies hold "Jazz", "Blue Train" and
// "Shelf A", so following has to treat case as a fresh query does.
std::vector<Case> cases()
{
    std::vector<Case> all;
    for (const CollectionSort sort : allCollectionSorts) {
        for (const bool ascending : { true, false })
            all.push_back({ "sort", query(sort, ascending) });
    }
    all.push_back({ "vinyl", query(CollectionSort::artist, true, CollectionFormatFilter::vinyl) });
    all.push_back({ "tag", query(CollectionSort::title, false, CollectionFormatFilter::all, { QStringLiteral("jazz") }) });
    all.push_back({ "active", query(CollectionSort::year, true, CollectionFormatFilter::all, {}, CollectionStorageFilter::active) });
    all.push_back({ "in storage", query(CollectionSort::artist, true, CollectionFormatFilter::all, {}, CollectionStorageFilter::inStorage) });
    all.push_back({ "search", query(CollectionSort::artist, true, CollectionFormatFilter::all, {}, std::nullopt, QStringLiteral("blue")) });
    all.push_back({ "location", query(CollectionSort::location, true, CollectionFormatFilter::all, {}, std::nullopt, QString(), QStringLiteral("shelf a")) });
    all.push_back({ "valued", query(CollectionSort::value, false, CollectionFormatFilter::all, {}, std::nullopt, QString(), QString(), CollectionValueFilter::valued) });
    return all;
}

} // namespace

class FilteredSortedCopiesTest : public ::testing::Test {
protected:
    // The default locale is shared by the whole process. Fixing it keeps results that depend on
    // it, such as the order of accented names, the same on any machine.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// Takes each query through the whole series of edits with one view, so an error left by one step
// would carry into the next comparisons. A fresh library and sort cache are made for each query.
TEST_F(FilteredSortedCopiesTest, FollowingEditsGivesWhatAFreshQueryGives)
{
    for (const Case &c : cases()) {
        QList<RecordItem> library;
        for (int n = 1; n <= 60; ++n)
            library.append(copy(n));
        CollectionSortCache cache;
        FilteredSortedCopies copies(library, c.query, &cache);
        // Letters are carried along when they were asked for.
        for (qsizetype i = 0; i < copies.records().size(); ++i)
            copies.letter(i);
        int followed = 0;
        for (const auto &[what, step] : steps()) {
            step(library);
            // Taken before follow() changes the view. It also keeps the former copies alive, so
            // that their data can be compared with what the view holds afterwards.
            const QList<RecordItem> previous = copies.records();
            std::vector<qsizetype> movedTo;
            const std::string where = std::string(c.name) + ", after: " + what;
            // On success movedTo holds, for each former place, the new place or a negative number.
            // On refusal the view has to be built again from the edited library.
            if (copies.follow(library, &movedTo)) {
                ++followed;
                // Each former copy's new place holds it; a copy that left has
                // none; when copies only came in, every former copy has one.
                const bool onlyAdded = previous.size() < copies.records().size();
                ASSERT_EQ(movedTo.size(), size_t(previous.size())) << where;
                for (qsizetype j = 0; j < previous.size(); ++j) {
                    const qsizetype to = movedTo[size_t(j)];
                    // Looks for the same data and not the same id: a copy that was edited in place
                    // is gone under this test, and its replacement is new.
                    const bool stays = std::any_of(copies.records().cbegin(), copies.records().cend(),
                        [&](const RecordItem &r) { return r.sharesDataWith(previous[j]); });
                    if (to >= 0) {
                        ASSERT_TRUE(copies.records()[to].sharesDataWith(previous[j])) << where;
                    }
                    // A copy that is gone must have no place, whatever the change. For one that is
                    // still there a place is demanded only if the list grew; after other changes
                    // it may be reported without one.
                    if (!stays || onlyAdded) {
                        ASSERT_EQ(to >= 0, stays) << where;
                    }
                }
            } else {
                copies = FilteredSortedCopies(library, c.query, &cache);
            }
            // matching() gives the filtered copies in library order and apply() the same copies
            // sorted, so the two comparisons check the filter and the order apart.
            ASSERT_EQ(ids(copies.records()), ids(c.query.matching(library))) << where;
            ASSERT_EQ(sortedIDs(copies), ids(c.query.apply(library))) << where;
            // The letter sections of the sorted list, read from the kept
            // letters (those of copies that came in worked out on the way),
            // are those its copies' own letters give.
            QList<RecordItem> shown;
            for (const qsizetype i : copies.sorted())
                shown.append(copies.records()[i]);
            const QList<ArtistAlphabetSection> kept = copies.sections(shown);
            const QList<ArtistAlphabetSection> fresh = ArtistAlphabetSection::sections(shown);
            ASSERT_EQ(kept.size(), fresh.size()) << where;
            for (qsizetype k = 0; k < kept.size(); ++k) {
                ASSERT_EQ(kept[k].letter, fresh[k].letter) << where;
                ASSERT_EQ(kept[k].first, fresh[k].first) << where;
                ASSERT_EQ(kept[k].count, fresh[k].count) << where;
                // The section must refer to the very list passed in, without a copy of its own.
                ASSERT_TRUE(kept[k].list.isSharedWith(shown)) << where;
            }
            for (qsizetype i = 0; i < copies.records().size(); ++i)
                ASSERT_EQ(copies.letter(i), ArtistAlphabetSection::letterOf(copies.records()[i])) << where;
        }
        // A small library follows even a change of every copy.
        EXPECT_EQ(followed, int(steps().size())) << c.name;
    }
}

// Copies replaced where they stand are told as their places alone; any other
// change as each former place's new one, as the full form gives them.
TEST_F(FilteredSortedCopiesTest, MovesTellReplacedPlacesOrEveryMove)
{
    for (const Case &c : cases()) {
        QList<RecordItem> library;
        for (int n = 1; n <= 60; ++n)
            library.append(copy(n));
        // Two views of the same library go through the same edits, one reporting through the full
        // list of moves and the other through the shorter form. The full one is the reference.
        FilteredSortedCopies full(library, c.query);
        FilteredSortedCopies told(library, c.query);
        for (const auto &[what, step] : steps()) {
            step(library);
            const std::string where = std::string(c.name) + ", after: " + what;
            const QList<RecordItem> previous = told.records();
            const std::vector<qsizetype> orderBefore = told.sorted();
            std::vector<qsizetype> movedTo;
            FilteredSortedCopies::Moves moves;
            moves.replaced = { 99 }; // left over from an earlier use
            moves.orderKept = true;
            const bool followed = full.follow(library, &movedTo);
            ASSERT_EQ(told.follow(library, &moves), followed) << where;
            if (!followed) {
                // Both are built again together, so that they start the next step from the same
                // state.
                full = FilteredSortedCopies(library, c.query);
                told = FilteredSortedCopies(library, c.query);
                continue;
            }
            ASSERT_EQ(told.sorted(), full.sorted()) << where;
            // Told kept exactly when no copy moved in the order.
            EXPECT_EQ(moves.orderKept, moves.inPlace && told.sorted() == orderBefore) << where;
            // When copies came in, left or changed places in the filtered list, the short form has
            // nothing to save: it gives the same list of moves as the full one and names no
            // replaced places.
            if (!moves.inPlace) {
                EXPECT_TRUE(moves.replaced.empty()) << where;
                EXPECT_EQ(moves.movedTo, movedTo) << where;
                continue;
            }
            EXPECT_TRUE(moves.movedTo.empty()) << where;
            ASSERT_TRUE(std::is_sorted(moves.replaced.cbegin(), moves.replaced.cend())) << where;
            std::vector<qsizetype> expected(previous.size());
            // With copies replaced in place the former and new lists match place by place. A place
            // maps to itself if it still holds the same data and to -1 otherwise: an edit at place
            // 2 of four gives 0, 1, -1, 3.
            for (size_t j = 0; j < expected.size(); ++j)
                expected[j] = told.records()[qsizetype(j)].sharesDataWith(previous[qsizetype(j)]) ? qsizetype(j) : -1;
            // The places told must be ones whose data did change, in rising order as checked
            // above.
            for (const qsizetype place : moves.replaced)
                EXPECT_EQ(expected[size_t(place)], -1) << where << " place " << place;
            EXPECT_EQ(movedTo, expected) << where;
        }
    }
}

// A test of the copy alone in place of a query: following edits gives the
// copies that pass, stably sorted, as a fresh pass does.
TEST_F(FilteredSortedCopiesTest, FollowingEditsWithATestGivesWhatAFreshPassGives)
{
    // Looks at nothing but the copy it is given. That is what allows a single edit to be followed
    // without testing the other copies again.
    const FilteredSortedCopies::Test onShelf = [](const RecordItem &record) {
        return record.format() != MediaFormat::cd && record.location() == QStringLiteral("Shelf A");
    };
    for (const auto &[sort, ascending] :
        { std::pair(CollectionSort::artist, true), std::pair(CollectionSort::title, false) }) {
        QList<RecordItem> library;
        for (int n = 1; n <= 60; ++n)
            library.append(copy(n));
        CollectionSortCache cache;
        FilteredSortedCopies copies(library, onShelf, sort, ascending, &cache);
        for (const auto &[what, step] : steps()) {
            step(library);
            if (!copies.follow(library))
                copies = FilteredSortedCopies(library, onShelf, sort, ascending, &cache);
            // The fresh pass is written out by hand, in library order. Sorting it afterwards also
            // checks ties, which must keep that order.
            QList<RecordItem> passing;
            for (const RecordItem &record : std::as_const(library)) {
                if (onShelf(record))
                    passing.append(record);
            }
            ASSERT_EQ(ids(copies.records()), ids(passing)) << what;
            ASSERT_EQ(sortedIDs(copies), ids(CollectionQuery::sorted(passing, sort, ascending))) << what;
        }
    }
}

TEST_F(FilteredSortedCopiesTest, RefusesToFollowWhatDependsOnOtherCopiesOrTooManyChanges)
{
    QList<RecordItem> library;
    for (int n = 1; n <= 40; ++n)
        library.append(copy(n));
    // Whether a copy is one of several depends on the other copies, so editing one can change the
    // result for copies that were not touched. Even this single edit has to be declined.
    const SmartCollectionQuery multiple(QString(), CollectionFormatFilter::all, CollectionValueFilter::all,
        CollectionCopyFilter::multiple, CollectionCoverFilter::all, QString(), {}, CollectionSort::artist, true);
    FilteredSortedCopies duplicates(library, multiple);
    library[0].setBarcodeNormalized(QStringLiteral("123"));
    EXPECT_FALSE(duplicates.follow(library));

    FilteredSortedCopies copies(library, query(CollectionSort::artist, true));
    const QList<QUuid> before = sortedIDs(copies);
    // Four hundred copies with ids of their own replace all forty, so nothing of the former list
    // remains to build on.
    QList<RecordItem> changed;
    for (int n = 200; n < 600; ++n)
        changed.append(copy(n));
    EXPECT_FALSE(copies.follow(changed));
    // A declined follow() leaves the view as it was, so a caller can go on reading it until a new
    // one is built.
    EXPECT_EQ(sortedIDs(copies), before);
}
