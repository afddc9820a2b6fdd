#include "browse_test_support.h"

#include <QLocale>
#include <QSemaphore>
#include <QThreadPool>

#include <functional>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;
using test::BrowseHarness;
using test::Copy;

namespace {

QList<Copy> library()
{
    Copy davis { 1, QStringLiteral("Miles Davis"), QStringLiteral("Kind of Blue") };
    davis.tracks = { QStringLiteral("So What"), QStringLiteral("Blue in Green") };
    Copy coltrane { 2, QStringLiteral("John Coltrane"), QStringLiteral("Blue Train") };
    Copy bjork { 3, QStringLiteral("Björk"), QStringLiteral("Debut"), MediaFormat::cd };
    bjork.tracks = { QStringLiteral("Human Behaviour") };
    Copy blue { 4, QStringLiteral("Blue Öyster Cult"), QStringLiteral("Agents of Fortune") };
    Copy credited { 5, QStringLiteral("Herbie Hancock"), QStringLiteral("Takin' Off") };
    credited.credits = { QStringLiteral("Freddie Bluebird") };
    Copy stored { 6, QStringLiteral("Art Blakey"), QStringLiteral("Moanin'"), MediaFormat::vinyl,
        RecordStorageStatus::inStorage };
    stored.tags = { QStringLiteral("Blue Note"), QStringLiteral("Jazz") };
    return { davis, coltrane, bjork, blue, credited, stored };
}

} // namespace

TEST(BrowseShownList, StartsWithTheShelvedCopiesByArtistInLetterSections)
{
    BrowseHarness b(library());
    EXPECT_EQ(b.shown(), (QList<int> { 3, 4, 5, 2, 1 }));
    QStringList letters;
    for (const ArtistAlphabetSection &section : b.browse().artistSections())
        letters.append(section.letter);
    EXPECT_EQ(
        letters, (QStringList { QStringLiteral("B"), QStringLiteral("H"), QStringLiteral("J"), QStringLiteral("M") }));
    EXPECT_FALSE(b.browse().hasActiveCollectionFilters());
}

TEST(BrowseShownList, ASearchRegroupsByTheCategoryOfTheFirstMatch)
{
    BrowseHarness b(library());
    b.browse().setStorageFilter(CollectionStorageFilter::all);
    b.search(QStringLiteral("  blue "));
    // Artist, then album title, then tracks, credits and other fields; within a
    // group by artist.
    EXPECT_EQ(b.shown(), (QList<int> { 4, 2, 1, 5, 6 }));
    EXPECT_TRUE(b.browse().artistSections().isEmpty());
    EXPECT_FALSE(b.browse().canGroupArtistAlphabet());

    const auto groups = b.browse().searchResultGroups();
    ASSERT_EQ(groups.size(), 4);
    EXPECT_EQ(groups[0].category, CollectionSearchCategory::artist);
    EXPECT_EQ(groups[1].category, CollectionSearchCategory::albumTitle);
    EXPECT_EQ(groups[1].records.size(), 2);
    EXPECT_EQ(groups[2].category, CollectionSearchCategory::credits);
    EXPECT_EQ(groups[3].category, CollectionSearchCategory::other);

    const QList<CollectionSearchMatch> matches = b.browse().searchMatches(BrowseHarness::id(1));
    ASSERT_FALSE(matches.isEmpty());
    EXPECT_EQ(matches.first().summary(), QStringLiteral("Album title: Kind of Blue"));
    EXPECT_EQ(matches.last().summary(), QStringLiteral("Tracks: Blue in Green"));
    EXPECT_TRUE(b.browse().searchMatches(BrowseHarness::id(3)).isEmpty());
}

TEST(BrowseShownList, SearchIgnoresCaseAndDiacritics)
{
    BrowseHarness b(library());
    b.search(QStringLiteral("BJORK"));
    EXPECT_EQ(b.shown(), (QList<int> { 3 }));
    b.search(QStringLiteral("oyster"));
    EXPECT_EQ(b.shown(), (QList<int> { 4 }));
}

TEST(BrowseShownList, ABlankSearchIsNoSearch)
{
    BrowseHarness b(library());
    const QList<int> before = b.shown();
    b.browse().setSearchText(QStringLiteral(" \n\t "));
    EXPECT_TRUE(b.browse().isSearchReady());
    EXPECT_FALSE(b.browse().hasCollectionSearch());
    EXPECT_EQ(b.shown(), before);
    EXPECT_FALSE(b.browse().artistSections().isEmpty());
    EXPECT_TRUE(b.browse().searchResultGroups().isEmpty());
}

TEST(BrowseShownList, EveryCommittedChangeRecomputesTheListAndTheSearch)
{
    BrowseHarness b(library());
    b.search(QStringLiteral("blue"));
    EXPECT_FALSE(b.shown().contains(7));
    LibraryDocument document = b.model().libraryDocument();
    QList<RecordItem> records = document.records();
    records.append(Copy { 7, QStringLiteral("Joni Mitchell"), QStringLiteral("Blue") }.make());
    document.setRecords(records);
    ASSERT_TRUE(test::commit(b.h, document));
    b.waitForSearch();
    EXPECT_EQ(b.shown(), (QList<int> { 4, 2, 7, 1, 5 }));
}

TEST(BrowseShownList, TheListIsKeptUntilTheQueryChanges)
{
    BrowseHarness b(library());
    b.browse().setStorageFilter(CollectionStorageFilter::all);
    b.browse().setTagFilters({ QStringLiteral(" Blue Note"), QStringLiteral("Jazz") });
    const QList<RecordItem> first = b.browse().filteredRecords();
    ASSERT_EQ(first.size(), 1);
    // The same tags added in another order, with other white space: the same query.
    b.browse().setTagFilters({ QStringLiteral("Jazz"), QStringLiteral("Blue Note ") });
    EXPECT_TRUE(b.browse().filteredRecords().isSharedWith(first));
    b.browse().setTagFilters({ QStringLiteral("jazz"), QStringLiteral("Blue Note") });
    EXPECT_FALSE(b.browse().filteredRecords().isSharedWith(first));
}

TEST(BrowseShownList, FiltersAndTheirReset)
{
    BrowseHarness b(library());
    b.browse().setFormatFilter(CollectionFormatFilter::cd);
    EXPECT_EQ(b.shown(), (QList<int> { 3 }));
    EXPECT_TRUE(b.browse().hasActiveCollectionFilters());
    b.browse().setFormatFilter(CollectionFormatFilter::all);
    b.browse().setStorageFilter(CollectionStorageFilter::inStorage);
    EXPECT_FALSE(b.browse().hasActiveCollectionFilters()); // the scope is not a filter

    b.browse().setStorageFilter(CollectionStorageFilter::all);
    b.browse().toggleTagFilter(QStringLiteral("blue note"));
    EXPECT_EQ(b.shown(), (QList<int> { 6 }));
    b.browse().setSelectedRecordID(BrowseHarness::id(6));
    b.browse().setCollectionSort(CollectionSort::title);
    b.browse().setSortAscending(false);

    QSignalSpy forgotten(&b.browse(), &BrowseState::scrollPositionsForgotten);
    b.browse().resetCollectionFilters();
    EXPECT_TRUE(b.browse().tagFilters().isEmpty());
    EXPECT_FALSE(b.browse().selectedRecordID().has_value());
    EXPECT_TRUE(b.browse().selectedRecordIDs().isEmpty());
    EXPECT_EQ(b.browse().storageFilter(), CollectionStorageFilter::all);
    EXPECT_EQ(b.browse().collectionSort(), CollectionSort::title);
    EXPECT_FALSE(b.browse().sortAscending());
    ASSERT_EQ(forgotten.size(), 1);
    EXPECT_EQ(forgotten.first().first().toString(), QStringLiteral("scope.All Records"));
}

TEST(BrowseShownList, TogglingATagTwiceRestoresTheFilter)
{
    BrowseHarness b(library());
    b.browse().setTagFilters({ QStringLiteral("Jazz") });
    b.browse().toggleTagFilter(QStringLiteral("Blue Note"));
    EXPECT_EQ(b.browse().tagFilters().size(), 2);
    b.browse().toggleTagFilter(QStringLiteral("Blue Note"));
    EXPECT_EQ(b.browse().tagFilters(), QSet<QString> { QStringLiteral("Jazz") });
}

TEST(BrowseShownList, TagAndLocationChoices)
{
    QList<Copy> copies = library();
    copies[0].tags = { QStringLiteral("jazz"), QStringLiteral("Zebra") };
    copies[1].tags = { QStringLiteral("Jazz "), QStringLiteral("ambient") };
    copies[2].location = QStringLiteral("shelf a");
    copies[3].location = QStringLiteral("Attic");
    BrowseHarness b(copies);
    EXPECT_EQ(b.browse().collectionTags(),
        (QStringList {
            QStringLiteral("ambient"), QStringLiteral("Blue Note"), QStringLiteral("jazz"), QStringLiteral("Zebra") }));

    b.model().setLocationOptions({ QStringLiteral("SHELF A"), QStringLiteral("Basement") });
    EXPECT_EQ(b.browse().locationChoices(QStringLiteral("  ")),
        (QStringList { QStringLiteral("Attic"), QStringLiteral("Basement"), QStringLiteral("SHELF A") }));
    EXPECT_EQ(b.browse().locationChoices(QStringLiteral("Garage")),
        (QStringList { QStringLiteral("Attic"), QStringLiteral("Basement"), QStringLiteral("Garage"),
            QStringLiteral("SHELF A") }));
    // One copy's place after another's, as the inspector asks: each joins the
    // same choices where it sorts, a spelling of a known place adds nothing.
    const QStringList kept { QStringLiteral("Attic"), QStringLiteral("Basement"), QStringLiteral("SHELF A") };
    const QList<std::pair<QString, QStringList>> places {
        { QStringLiteral(" Zoo "), kept + QStringList { QStringLiteral("Zoo") } },
        { QStringLiteral("attic"), kept },
        { QStringLiteral("Aardvark"), QStringList { QStringLiteral("Aardvark") } + kept },
        { QString(), kept },
        { QStringLiteral("Cellar"),
            { QStringLiteral("Attic"), QStringLiteral("Basement"), QStringLiteral("Cellar"), QStringLiteral("SHELF A") } },
    };
    for (const auto &[place, expected] : places)
        EXPECT_EQ(b.browse().locationChoices(place), expected) << place.toStdString();
}

TEST(BrowseShownList, TagAndLocationChoicesFollowEachChangeOfTheLibrary)
{
    BrowseHarness b(library());
    const auto choices = [&] { return b.browse().collectionTags() + b.browse().locationChoices(QString()); };
    choices();
    // Each step changes the library as an edit does; the menus must be those
    // of a model that read the changed library afresh, whether the menus made
    // before it still serve (no spelling came or went) or not.
    const QList<std::function<void(QList<RecordItem> &)>> steps {
        [](QList<RecordItem> &r) { r[0].setTitle(QStringLiteral("Retitled")); },
        [](QList<RecordItem> &r) {
            r[1].setTags({ QStringLiteral("Signed"), QStringLiteral("jazz") });
        },
        [](QList<RecordItem> &r) { r[2].setLocation(QStringLiteral("Attic")); },
        [](QList<RecordItem> &r) { r[3].setTags({ QStringLiteral("Jazz ") }); }, // collides with "jazz"
        [](QList<RecordItem> &r) { r.move(3, 0); }, // the colliding spelling now comes first
        [](QList<RecordItem> &r) { r[1].setTitle(QStringLiteral("Retitled again")); },
        [](QList<RecordItem> &r) { r[0].setTags({}); },
        [](QList<RecordItem> &r) { r[2].setTags({}); }, // the last "Signed" goes
        [](QList<RecordItem> &r) { r[3].setLocation(QString()); },
        [](QList<RecordItem> &r) { r[0].setTitle(QStringLiteral("Retitled once more")); },
    };
    for (qsizetype step = 0; step < steps.size(); ++step) {
        QList<RecordItem> records = b.model().records();
        steps[step](records);
        b.model().setRecords(records);
        BrowseHarness fresh(QList<Copy> {});
        fresh.model().setRecords(records);
        EXPECT_EQ(choices(), fresh.browse().collectionTags() + fresh.browse().locationChoices(QString()))
            << "step " << step;
    }
}

TEST(BrowseShownList, ValueOrderInTheDisplayCurrency)
{
    QList<Copy> copies = library();
    copies[0].value = 30; // Davis
    copies[1].value = 10; // Coltrane
    copies[2].value = 20; // Björk
    copies[3].value = 20; // Blue Öyster Cult
    BrowseHarness b(copies);
    int conversions = 0;
    QByteArray rates = "r1";
    b.browse().setDisplayCurrencySource([&]() -> std::optional<DisplayCurrencyOrder> {
        return DisplayCurrencyOrder { QStringLiteral("USD"), rates,
            [&](const Decimal &amount, const QString &) -> std::optional<Decimal> {
                ++conversions;
                return amount;
            } };
    });
    b.browse().setCollectionSort(CollectionSort::value);
    EXPECT_EQ(b.shown(), (QList<int> { 2, 3, 4, 1, 5 }));
    b.browse().setSortAscending(false);
    // Equal amounts and copies without one stay A to Z by artist.
    EXPECT_EQ(b.shown(), (QList<int> { 1, 3, 4, 2, 5 }));
    const int afterTwo = conversions;
    b.shown();
    EXPECT_EQ(conversions, afterTwo);
    rates = "r2";
    b.shown();
    EXPECT_GT(conversions, afterTwo);

    b.browse().setCollectionSort(CollectionSort::title);
    const int byTitle = conversions;
    rates = "r3";
    b.shown();
    EXPECT_EQ(conversions, byTitle);
}

TEST(BrowseShownList, JumpingToAnArtistLetterAsksTheListToScroll)
{
    BrowseHarness b(library());
    const QList<ArtistAlphabetSection> sections = b.browse().artistSections();
    ASSERT_GE(sections.size(), 2);
    b.browse().jumpToArtistLetter(sections[1].id());
    ASSERT_TRUE(b.browse().collectionNavigation().has_value());
    EXPECT_EQ(b.browse().collectionNavigation()->recordID, sections[1].id());

    b.browse().setCollectionNavigation(std::nullopt);
    b.browse().jumpToArtistLetter(BrowseHarness::id(99));
    EXPECT_FALSE(b.browse().collectionNavigation().has_value());
    b.search(QStringLiteral("blue"));
    b.browse().jumpToArtistLetter(sections[1].id());
    EXPECT_FALSE(b.browse().collectionNavigation().has_value());
}

TEST(BrowseShownList, EveryAssignmentIsAnnounced)
{
    BrowseHarness b(library());
    QList<BrowseState::Member> announced;
    QObject::connect(&b.browse(), &BrowseState::changed, [&](BrowseState::Member m) { announced.append(m); });
    b.browse().setSearchText(QString());
    b.browse().setSearchText(QString());
    b.browse().setWorkspace(CollectionWorkspace::collection);
    EXPECT_EQ(announced,
        (QList<BrowseState::Member> {
            BrowseState::Member::searchText, BrowseState::Member::searchText, BrowseState::Member::workspace }));
}

namespace {

// The shown list worked out from nothing: filter and sort the library, then
// regroup a search by the category of each copy's first match.
QList<int> freshList(const QList<RecordItem> &records, const SmartCollectionQuery &query)
{
    const QList<RecordItem> sorted = query.apply(records);
    QList<int> numbers;
    const QString needle = query.search().trimmed();
    for (const CollectionSearchCategory category : allCollectionSearchCategories) {
        for (const RecordItem &record : sorted) {
            const QList<CollectionSearchMatch> matches = searchMatches(record, needle);
            const CollectionSearchCategory first
                = matches.isEmpty() ? CollectionSearchCategory::other : matches.first().category;
            if (needle.isEmpty() ? category == allCollectionSearchCategories.front() : first == category)
                numbers.append(BrowseHarness::number(record.id()));
        }
    }
    return numbers;
}

QList<Copy> editedLibrary()
{
    const QStringList artists = { QStringLiteral("Miles Davis"), QStringLiteral("Björk"),
        QStringLiteral("Blue Note All Stars"), QStringLiteral("ABBA"), QStringLiteral("10cc"),
        QStringLiteral("Ólafur Arnalds"), QStringLiteral("The Blues Band") };
    const QStringList titles = { QStringLiteral("Kind of Blue"), QStringLiteral("Debut"), QStringLiteral("Arrival"),
        QStringLiteral("Blue Train"), QStringLiteral("Re:member") };
    QList<Copy> copies;
    for (int n = 1; n <= 36; ++n) {
        Copy copy { n, artists[n % artists.size()], titles[n % titles.size()],
            n % 4 == 1 ? MediaFormat::cd : MediaFormat::vinyl,
            n % 6 == 5 ? RecordStorageStatus::inStorage : RecordStorageStatus::active };
        if (n % 3 == 0)
            copy.tags = { QStringLiteral("Jazz") };
        if (n % 5 == 2)
            copy.tracks = { QStringLiteral("Blue in Green") };
        if (n % 7 == 3)
            copy.credits = { QStringLiteral("Paul Bley") };
        if (n % 2)
            copy.value = 5 + n % 4;
        copies.append(copy);
    }
    return copies;
}

struct ListCase {
    const char *name;
    CollectionSort sort;
    bool ascending;
    QString search;
    CollectionFormatFilter format = CollectionFormatFilter::all;
    QSet<QString> tags;
    CollectionStorageFilter storage = CollectionStorageFilter::all;
    CollectionCopyFilter copies = CollectionCopyFilter::all;
};

} // namespace

TEST(BrowseShownList, AfterEditsAddsAndDeletesTheListIsWhatAFreshQueryGives)
{
    const std::vector<ListCase> cases = {
        { "artist", CollectionSort::artist, true, {} },
        { "title descending", CollectionSort::title, false, {} },
        { "year", CollectionSort::year, true, {} },
        { "value", CollectionSort::value, false, {} },
        { "date added", CollectionSort::dateAdded, true, {} },
        { "search", CollectionSort::artist, true, QStringLiteral("blue") },
        { "search by title", CollectionSort::title, false, QStringLiteral("bl") },
        { "vinyl, active", CollectionSort::artist, true, {}, CollectionFormatFilter::vinyl, {},
            CollectionStorageFilter::active },
        { "tag", CollectionSort::location, true, {}, CollectionFormatFilter::all, { QStringLiteral("jazz") } },
        { "tag and search", CollectionSort::artist, false, QStringLiteral("blue"), CollectionFormatFilter::all,
            { QStringLiteral("Jazz") } },
        { "hide duplicates", CollectionSort::artist, true, {}, CollectionFormatFilter::all, {},
            CollectionStorageFilter::all, CollectionCopyFilter::hideDuplicates },
        { "2 or more", CollectionSort::title, true, {}, CollectionFormatFilter::all, {}, CollectionStorageFilter::all,
            CollectionCopyFilter::multiple },
        { "no such tag", CollectionSort::artist, true, {}, CollectionFormatFilter::all, { QStringLiteral("Polka") } },
        { "no such text", CollectionSort::title, true, QStringLiteral("zzz") },
    };
    using Step = std::function<void(QList<RecordItem> &)>;
    const std::vector<std::pair<const char *, Step>> steps = {
        { "rename an artist", [](QList<RecordItem> &r) { r[4].setArtist(QStringLiteral("Aretha Blue")); } },
        { "scan a copy",
            [](QList<RecordItem> &r) {
                r.prepend(Copy { 90, QStringLiteral("Bluebird"), QStringLiteral("New") }.make());
            } },
        { "another copy of a release",
            [](QList<RecordItem> &r) {
                RecordItem again = Copy { 91, QStringLiteral("Miles Davis"), QStringLiteral("Kind of Blue") }.make();
                again.setBarcodeNormalized(r[10].barcodeNormalized());
                r.prepend(again);
            } },
        { "tag a copy", [](QList<RecordItem> &r) { r[7].setTags({ QStringLiteral("jazz") }); } },
        { "delete a copy", [](QList<RecordItem> &r) { r.removeAt(12); } },
        { "store a copy", [](QList<RecordItem> &r) { r[3].setStorageStatus(RecordStorageStatus::inStorage); } },
        { "edit several",
            [](QList<RecordItem> &r) {
                for (int i : { 1, 8, 20 }) {
                    r[i].setTitle(QStringLiteral("Blue ") + r[i].title());
                    r[i].setFormat(MediaFormat::vinyl);
                }
            } },
        { "delete the first", [](QList<RecordItem> &r) { r.removeFirst(); } },
    };

    for (const ListCase &c : cases) {
        BrowseHarness b(editedLibrary());
        b.browse().setStorageFilter(c.storage);
        b.browse().setCollectionSort(c.sort);
        b.browse().setSortAscending(c.ascending);
        b.browse().setFormatFilter(c.format);
        b.browse().setTagFilters(c.tags);
        b.browse().setCopyFilter(c.copies);
        b.search(c.search);
        ASSERT_EQ(b.shown(), freshList(b.model().records(), b.browse().currentCollectionQuery())) << c.name;
        for (const auto &[what, step] : steps) {
            QList<RecordItem> records = b.model().records();
            step(records);
            b.model().setRecords(records);
            const SmartCollectionQuery query = b.browse().currentCollectionQuery();
            // Asked before the list is made.
            EXPECT_EQ(b.browse().hasShownRecords(), !freshList(records, query).isEmpty()) << c.name << ", " << what;
            // At once (changed copies are searched in their own text) and with the new index.
            EXPECT_EQ(b.shown(), freshList(records, query)) << c.name << ", after: " << what;
            b.waitForSearch();
            EXPECT_EQ(b.shown(), freshList(records, query)) << c.name << ", after: " << what << ", indexed";
            if (c.sort == CollectionSort::artist && c.search.isEmpty()
                && c.copies != CollectionCopyFilter::hideDuplicates) {
                qsizetype sectioned = 0;
                for (const ArtistAlphabetSection &section : b.browse().artistSections()) {
                    for (const RecordItem &record : section.records())
                        EXPECT_EQ(section.letter, ArtistAlphabetSection::letterOf(record)) << c.name << ", " << what;
                    sectioned += section.size();
                }
                EXPECT_EQ(sectioned, b.browse().filteredRecords().size()) << c.name << ", " << what;
            }
        }
    }
}

// After an edit the list without a search is made over an older one that no
// one holds any more; a list handed out earlier and still held keeps the
// copies it had, and every new list is what a fresh query gives, in the order
// of the list before while no copy moved.
TEST(BrowseShownList, ListsHandedOutKeepTheirCopiesAcrossEdits)
{
    using Step = std::function<void(QList<RecordItem> &)>;
    const std::vector<std::pair<const char *, Step>> steps = {
        { "retitle in place", [](QList<RecordItem> &r) { r[5].setTitle(r[5].title() + QStringLiteral("x")); } },
        { "retitle back", [](QList<RecordItem> &r) { r[5].setTitle(r[5].title().chopped(1)); } },
        { "move to another artist", [](QList<RecordItem> &r) { r[9].setArtist(QStringLiteral("Aaron Blue")); } },
        { "edit two",
            [](QList<RecordItem> &r) {
                r[2].setTitle(QStringLiteral("Zoo"));
                r[30].setFormat(MediaFormat::cd);
            } },
        { "delete a copy", [](QList<RecordItem> &r) { r.removeAt(14); } },
        { "scan a copy",
            [](QList<RecordItem> &r) {
                r.prepend(Copy { 92, QStringLiteral("Moby"), QStringLiteral("Play") }.make());
            } },
        { "retitle again", [](QList<RecordItem> &r) { r[5].setTitle(QStringLiteral("Avalon")); } },
        { "store a copy", [](QList<RecordItem> &r) { r[6].setStorageStatus(RecordStorageStatus::inStorage); } },
        // Scans in turn, each list made over one from before the last scans.
        { "scan to the front",
            [](QList<RecordItem> &r) {
                r.prepend(Copy { 93, QStringLiteral("0"), QStringLiteral("0") }.make());
            } },
        { "scan to the end",
            [](QList<RecordItem> &r) {
                r.prepend(Copy { 94, QStringLiteral("Zz"), QStringLiteral("Zz") }.make());
            } },
        { "scan a CD",
            [](QList<RecordItem> &r) {
                r.prepend(Copy { 95, QStringLiteral("Moby"), QStringLiteral("Go"), MediaFormat::cd }.make());
            } },
        { "scan two",
            [](QList<RecordItem> &r) {
                r.prepend(Copy { 96, QStringLiteral("Moby"), QStringLiteral("Porcelain") }.make());
                r.insert(20, Copy { 97, QStringLiteral("Björk"), QStringLiteral("Post") }.make());
            } },
        { "delete two",
            [](QList<RecordItem> &r) {
                r.removeAt(3);
                r.removeAt(20);
            } },
        { "retitle once more", [](QList<RecordItem> &r) { r[8].setTitle(QStringLiteral("Zenith")); } },
    };
    struct Order {
        CollectionSort sort;
        bool ascending;
        CollectionFormatFilter format;
    };
    for (const Order order : { Order { CollectionSort::artist, true, CollectionFormatFilter::all },
             Order { CollectionSort::title, false, CollectionFormatFilter::all },
             Order { CollectionSort::artist, true, CollectionFormatFilter::vinyl } }) {
        for (const bool holdEach : { false, true }) {
            BrowseHarness b(editedLibrary());
            b.browse().setCollectionSort(order.sort);
            b.browse().setSortAscending(order.ascending);
            b.browse().setFormatFilter(order.format);
            struct Held {
                QList<RecordItem> list;
                QStringList seen; // id and title of each copy when handed out
            };
            const auto seen = [](const QList<RecordItem> &list) {
                QStringList texts;
                for (const RecordItem &record : list)
                    texts.append(record.id().toString() + record.title());
                return texts;
            };
            std::vector<Held> held;
            for (size_t k = 0; k < steps.size(); ++k) {
                const auto &[what, step] = steps[k];
                // Held for a step, as the table holds the list it shows; some kept to the end.
                const QList<RecordItem> shownNow = b.browse().filteredRecords();
                if (holdEach || k % 3 == 0)
                    held.push_back({ shownNow, seen(shownNow) });
                const quint64 orderBefore = b.browse().shownOrder();
                const QList<int> idsBefore = b.shown();
                const qsizetype sizeBefore = b.model().records().size();
                QList<RecordItem> records = b.model().records();
                step(records);
                b.model().setRecords(records);
                EXPECT_EQ(b.shown(), freshList(records, b.browse().currentCollectionQuery())) << what;
                // Letter sections as a fresh grouping of the list gives them, over that list.
                if (order.sort == CollectionSort::artist) {
                    const QList<RecordItem> &list = b.browse().filteredRecords();
                    const QList<ArtistAlphabetSection> fresh = ArtistAlphabetSection::sections(list);
                    const QList<ArtistAlphabetSection> told = b.browse().artistSections();
                    ASSERT_EQ(told.size(), fresh.size()) << what;
                    for (qsizetype s = 0; s < told.size(); ++s) {
                        EXPECT_EQ(told[s].letter, fresh[s].letter) << what;
                        EXPECT_EQ(told[s].first, fresh[s].first) << what;
                        EXPECT_EQ(told[s].count, fresh[s].count) << what;
                        EXPECT_TRUE(told[s].list.isSharedWith(list)) << what;
                    }
                }
                // The same order only while every copy keeps its row; for copies
                // edited where they stand that moved nothing, always: the table
                // then compares no ids.
                const bool kept = b.browse().shownOrder() == orderBefore;
                const bool sameRows = b.shown() == idsBefore;
                EXPECT_TRUE(!kept || sameRows) << what;
                if (sameRows && sizeBefore == records.size())
                    EXPECT_TRUE(kept) << what;
                for (const Held &h : held)
                    EXPECT_EQ(seen(h.list), h.seen) << what;
            }
        }
    }
}

TEST(BrowseShownList, AfterACommittedEditTheListIsWhatAFreshQueryGives)
{
    BrowseHarness b(editedLibrary());
    b.browse().filteredRecords();
    LibraryDocument document = b.model().libraryDocument();
    QList<RecordItem> records = document.records();
    records[0].setArtist(QStringLiteral("Zappa"));
    document.setRecords(records);
    ASSERT_TRUE(test::commit(b.h, document));
    EXPECT_EQ(b.shown(), freshList(b.model().records(), b.browse().currentCollectionQuery()));
}

// Typing reuses what the last keystrokes found; the list is always what a
// search from nothing gives: text extended at either end, shortened, replaced
// and cleared, under filters, with library changes between keystrokes (read
// at once, while the index is stale, and again once it is rebuilt).
TEST(BrowseShownList, TypingGivesWhatAFreshQueryGives)
{
    const std::vector<ListCase> cases = {
        { "by artist", CollectionSort::artist, true, {} },
        { "by title, descending", CollectionSort::title, false, {} },
        { "vinyl, active", CollectionSort::year, true, {}, CollectionFormatFilter::vinyl, {},
            CollectionStorageFilter::active },
        { "tag", CollectionSort::dateAdded, false, {}, CollectionFormatFilter::all, { QStringLiteral("Jazz") } },
        { "hide duplicates", CollectionSort::artist, true, {}, CollectionFormatFilter::all, {},
            CollectionStorageFilter::all, CollectionCopyFilter::hideDuplicates },
    };
    using Change = std::function<void(QList<RecordItem> &)>;
    struct Step {
        QString text;
        Change change;
    };
    const std::vector<Step> steps = {
        { QStringLiteral("b") },
        { QStringLiteral("bl") },
        { QStringLiteral("blu") },
        { QStringLiteral("blue") },
        { QStringLiteral("blue ") },
        { QStringLiteral("blue i") },
        { QStringLiteral("blue in") },
        { QStringLiteral("blue") },
        { QStringLiteral("blue t") },
        { QStringLiteral("blue n") },
        { QStringLiteral("e") },
        { QStringLiteral("ue") },
        { QStringLiteral("lue") },
        { QStringLiteral("blues") },
        { QStringLiteral("r") },
        { QStringLiteral("rr") },
        { QStringLiteral("arr") },
        { QStringLiteral("arri") },
        { QStringLiteral("Ó") },
        { QStringLiteral("ól") },
        { QStringLiteral("10") },
        { QStringLiteral("10c") },
        { QStringLiteral(":") },
        { QStringLiteral("re:") },
        { QStringLiteral("zz") },
        { QString() },
        { QStringLiteral("bl") },
        { QStringLiteral("blu"), [](QList<RecordItem> &r) { r[2].setTitle(QStringLiteral("Bluegrass")); } },
        { QStringLiteral("blue"), [](QList<RecordItem> &r) { r[5].setArtist(QStringLiteral("Blue Cheer")); } },
        { QStringLiteral("blue"),
            [](QList<RecordItem> &r) {
                r.prepend(Copy { 90, QStringLiteral("Kind Blue"), QStringLiteral("Blue") }.make());
            } },
        { QStringLiteral("blue c"), [](QList<RecordItem> &r) { r.removeAt(3); } },
        { QStringLiteral("b"), [](QList<RecordItem> &r) { r[10].setTitle(QStringLiteral("Arrival")); } },
        { QStringLiteral("bl") },
        // The same finds as the text before, with and without a change between.
        { QStringLiteral("blu") },
        { QStringLiteral("blue"), [](QList<RecordItem> &r) { r[2].setNotes(QStringLiteral("Signed")); } },
        { QStringLiteral("blue ") },
        { QStringLiteral("blue") },
    };

    for (const ListCase &c : cases) {
        BrowseHarness b(editedLibrary());
        b.browse().setStorageFilter(c.storage);
        b.browse().setCollectionSort(c.sort);
        b.browse().setSortAscending(c.ascending);
        b.browse().setFormatFilter(c.format);
        b.browse().setTagFilters(c.tags);
        b.browse().setCopyFilter(c.copies);
        for (const Step &step : steps) {
            const std::string what = std::string(c.name) + ", typed: " + step.text.toStdString();
            if (step.change) {
                QList<RecordItem> records = b.model().records();
                step.change(records);
                b.model().setRecords(records);
                b.browse().setSearchText(step.text);
                EXPECT_EQ(b.shown(), freshList(records, b.browse().currentCollectionQuery())) << what << ", changed";
            }
            b.search(step.text);
            EXPECT_EQ(b.shown(), freshList(b.model().records(), b.browse().currentCollectionQuery())) << what;
            // Each shown copy as the library holds it now, and at its row.
            QHash<QUuid, RecordItem> current;
            for (const RecordItem &record : b.model().records())
                current.insert(record.id(), record);
            const QList<RecordItem> shown = b.browse().filteredRecords();
            for (qsizetype row = 0; row < shown.size(); ++row) {
                const QUuid id = shown[row].id();
                EXPECT_TRUE(shown[row] == current.value(id)) << what << ", copy " << BrowseHarness::number(id);
                EXPECT_EQ(b.browse().shownRow(id), row) << what << ", copy " << BrowseHarness::number(id);
                current.remove(id);
            }
            for (const QUuid &id : current.keys())
                EXPECT_EQ(b.browse().shownRow(id), -1) << what << ", unshown copy " << BrowseHarness::number(id);
            EXPECT_EQ(b.browse().shownRow(BrowseHarness::id(999)), -1) << what;
        }
    }
}

// An edit of one copy after a few searches: the finds kept for a backspace
// follow it, so a copy that no longer holds the text leaves them and one that
// now holds it comes in, whether the text is typed again, shortened or
// lengthened, before and after the new index.
TEST(BrowseShownList, KeptFindsFollowAnEditOfOneCopy)
{
    using Change = std::function<void(RecordItem &)>;
    const std::vector<std::pair<const char *, Change>> edits = {
        { "leaves", [](RecordItem &r) { r.setTitle(QStringLiteral("Red Train")); } },
        { "comes in", [](RecordItem &r) { r.setTitle(QStringLiteral("Blue Monday")); } },
        { "stays", [](RecordItem &r) { r.setTitle(QStringLiteral("Blue Train Again")); } },
        { "stays out", [](RecordItem &r) { r.setTitle(QStringLiteral("Debut Again")); } },
    };
    // Copy 3 holds "blue" in its title alone, copy 4 nowhere.
    for (const int copy : { 3, 4 }) {
        for (const auto &[what, edit] : edits) {
            BrowseHarness b(editedLibrary());
            for (const QString &text : { QStringLiteral("b"), QStringLiteral("bl"), QStringLiteral("blue") })
                b.search(text);
            QList<RecordItem> records = b.model().records();
            for (RecordItem &record : records) {
                if (BrowseHarness::number(record.id()) == copy)
                    edit(record);
            }
            b.model().setRecords(records);
            for (const QString &text : { QStringLiteral("blue"), QStringLiteral("bl"), QStringLiteral("b"),
                     QStringLiteral("blu"), QStringLiteral("blue"), QStringLiteral("blue t") }) {
                b.browse().setSearchText(text);
                const SmartCollectionQuery query = b.browse().currentCollectionQuery();
                EXPECT_EQ(b.shown(), freshList(records, query)) << copy << " " << what << ", " << text.toStdString();
                b.waitForSearch();
                EXPECT_EQ(b.shown(), freshList(records, query))
                    << copy << " " << what << ", " << text.toStdString() << ", indexed";
            }
        }
    }
}

// Narrowing thousands of finds is split into parts read at once: the list
// is still what a search from nothing gives, in the same order, whether the
// text grows at its end (the kept windows tell) or at its start.
TEST(BrowseShownList, TypingInALargeLibraryGivesWhatAFreshQueryGives)
{
    const QStringList artists = { QStringLiteral("Blue Cheer"), QStringLiteral("Bebel Gilberto"),
        QStringLiteral("Belle and Sebastian"), QStringLiteral("Eels"), QStringLiteral("Blur"),
        QStringLiteral("Bill Evans"), QStringLiteral("Nina Simone") };
    const QStringList titles = { QStringLiteral("Blue Train"), QStringLiteral("Velvet Blues"),
        QStringLiteral("Electric Ladyland"), QStringLiteral("Blonde on Blonde"), QStringLiteral("Bleach"),
        QStringLiteral("Homogenic"), QStringLiteral("Ocean Rain"), QStringLiteral("Lush Life") };
    QList<Copy> copies;
    for (int n = 1; n <= 9000; ++n)
        copies.append(Copy { n, artists[n % artists.size()], titles[n % titles.size()] + u' ' + QString::number(n) });
    BrowseHarness b(copies);
    b.browse().setStorageFilter(CollectionStorageFilter::all);
    for (const QString &text : { u"e"_s, u"el"_s, u"e"_s, u"ue"_s, u"lue"_s, u"blue"_s, u"blue t"_s, u"b"_s, u"bl"_s,
             u"ble"_s, u"bleach 1"_s }) {
        b.search(text);
        EXPECT_EQ(b.shown(), freshList(b.model().records(), b.browse().currentCollectionQuery()))
            << "typed: " << text.toStdString();
    }
}

namespace {

// Enough copies that a new order is made on the pool, titles out of artist order.
QList<Copy> largeLibrary()
{
    QList<Copy> copies;
    for (int n = 1; n <= 5000; ++n) {
        Copy copy { n, u"Artist "_s + QString::number(n % 97), u"Title "_s + QString::number(7919 * n % 5003) };
        if (n % 3 != 0)
            copy.value = 1 + 31 * n % 211;
        copies.append(copy);
    }
    return copies;
}

// Enough copies that a library replaced whole is sorted on the pool.
QList<Copy> wholeLibrary()
{
    QList<Copy> copies;
    for (int n = 1; n <= 5000; ++n)
        copies.append(Copy { n, u"Artist "_s + QString::number(n % 97), u"Title "_s + QString::number(n) });
    return copies;
}

} // namespace

// A large library's list in a new order is made on the pool: the last list
// stays until it lands, and the order left last comes back at once.
TEST(BrowseShownList, ALargeLibraryIsReorderedOffTheMainThread)
{
    BrowseHarness b(largeLibrary());
    b.browse().setStorageFilter(CollectionStorageFilter::all);
    b.waitForSearch();
    const QList<int> byArtist = b.shown();
    ASSERT_EQ(byArtist, freshList(b.model().records(), b.browse().currentCollectionQuery()));

    b.browse().setCollectionSort(CollectionSort::title);
    EXPECT_FALSE(b.browse().isShownListReady());
    EXPECT_EQ(b.shown(), byArtist);
    b.waitForSearch();
    const QList<int> byTitle = b.shown();
    EXPECT_EQ(byTitle, freshList(b.model().records(), b.browse().currentCollectionQuery()));
    EXPECT_NE(byTitle, byArtist);

    b.browse().setCollectionSort(CollectionSort::artist);
    EXPECT_TRUE(b.browse().isShownListReady());
    EXPECT_EQ(b.shown(), byArtist);

    // A search over the new order finds what a fresh query finds.
    b.browse().setCollectionSort(CollectionSort::title);
    b.search(u"title 1"_s);
    EXPECT_EQ(b.shown(), freshList(b.model().records(), b.browse().currentCollectionQuery()));
}

// A large library is searched on the pool: the list shown stays until the
// text typed last is found (letters typed meanwhile are never searched), a
// text found before comes back at once, and what a search found in a library
// that changed meanwhile is dropped and the text searched again.
TEST(BrowseShownList, ALargeLibraryIsSearchedOffTheMainThread)
{
    BrowseHarness b(largeLibrary());
    b.browse().setStorageFilter(CollectionStorageFilter::all);
    b.waitForSearch();
    ASSERT_TRUE(test::spinUntil([&] { return b.browse().currentSearchIndex() != nullptr; }));
    // And the list's map to it, made on the pool when it landed: a search
    // that has landed used it, and the first letter is then searched at once.
    b.search(u"x"_s);
    b.search(QString());
    const QList<int> unsearched = b.shown();
    const auto fresh = [&] { return freshList(b.model().records(), b.browse().currentCollectionQuery()); };

    for (const QString &text : { u"t"_s, u"ti"_s, u"title 1"_s }) {
        b.browse().setSearchText(text);
        EXPECT_FALSE(b.browse().isShownListReady()) << qPrintable(text);
        EXPECT_EQ(b.shown(), unsearched) << qPrintable(text);
    }
    b.waitForSearch();
    const QList<int> found = b.shown();
    EXPECT_EQ(found, fresh());
    EXPECT_LT(found.size(), unsearched.size());

    b.browse().setSearchText(u"t"_s);
    EXPECT_TRUE(b.browse().isShownListReady());
    EXPECT_EQ(b.shown(), fresh());

    b.browse().setSearchText(u"zebra"_s);
    ASSERT_FALSE(b.browse().isShownListReady());
    QList<RecordItem> records = b.model().records();
    RecordItem renamed = records.at(10);
    renamed.setTitle(u"Zebra"_s);
    records[10] = renamed;
    b.model().setRecords(records);
    b.waitForSearch();
    EXPECT_EQ(b.shown(), QList<int> { BrowseHarness::number(renamed.id()) });
    EXPECT_EQ(b.shown(), fresh());
}

// Whether a search shows any copy is told before its list is made, from what
// the search found: for a text found earlier (a backspace back to it), one
// that finds nothing, and with hidden duplicates, as a fresh query tells.
TEST(BrowseShownList, WhetherASearchShowsCopiesIsWhatAFreshQueryTells)
{
    for (const CollectionCopyFilter copies : { CollectionCopyFilter::all, CollectionCopyFilter::hideDuplicates }) {
        BrowseHarness b(largeLibrary());
        b.browse().setStorageFilter(CollectionStorageFilter::all);
        b.browse().setCopyFilter(copies);
        b.waitForSearch();
        ASSERT_TRUE(test::spinUntil([&] { return b.browse().currentSearchIndex() != nullptr; }));
        const auto fresh = [&] { return freshList(b.model().records(), b.browse().currentCollectionQuery()); };
        for (const QString &text : { u"title 1"_s, u"zebra"_s, u"artist 9"_s }) {
            b.search(text);
            b.search(text + u'2');
            b.browse().setSearchText(text);
            EXPECT_EQ(b.browse().hasShownRecords(), !fresh().isEmpty()) << qPrintable(text);
            EXPECT_EQ(b.shown(), fresh()) << qPrintable(text);
        }
    }
}

// A large list is mapped to each new search index on the pool: a search typed
// as the index lands (before the map is ready, with the list brought up to the
// change or not yet), or once all is idle, over all copies or a filter's base
// made on the pool, finds what a fresh query finds, and so does the next letter.
TEST(BrowseShownList, ASearchAsTheIndexLandsGivesWhatAFreshQueryGives)
{
    struct Case {
        const char *name;
        bool atLanding;
        bool listRead; // the list read between the change and the landing
        CollectionFormatFilter format;
    };
    const std::vector<Case> cases = {
        { "as the index lands", true, true, CollectionFormatFilter::all },
        { "as the index lands, list not read", true, false, CollectionFormatFilter::all },
        { "once idle", false, true, CollectionFormatFilter::all },
        { "as the index lands, filtered", true, true, CollectionFormatFilter::cd },
        { "once idle, filtered", false, false, CollectionFormatFilter::cd },
    };
    QList<Copy> copies = largeLibrary();
    for (Copy &copy : copies) {
        if (copy.n % 3 == 0)
            copy.format = MediaFormat::cd;
    }
    for (const Case &c : cases) {
        BrowseHarness b(copies);
        b.browse().setStorageFilter(CollectionStorageFilter::all);
        b.browse().setFormatFilter(c.format);
        b.waitForSearch();
        ASSERT_TRUE(test::spinUntil([&] { return b.browse().currentSearchIndex() != nullptr; })) << c.name;
        const auto fresh = [&] { return freshList(b.model().records(), b.browse().currentCollectionQuery()); };

        // A change: the index is built again and lands later.
        QList<RecordItem> records = b.model().records();
        records[9].setTitle(u"Title 12 Zebra"_s);
        records.removeAt(20);
        b.model().setRecords(records);
        if (c.listRead)
            b.shown();
        if (c.atLanding) {
            bool typed = false;
            QMetaObject::Connection landing = QObject::connect(&b.browse(), &BrowseState::searchIndexReady, [&] {
                if (std::exchange(typed, true))
                    return;
                b.browse().setSearchText(u"title 1"_s);
                b.shown();
            });
            ASSERT_TRUE(test::spinUntil([&] { return typed; })) << c.name;
            QObject::disconnect(landing);
            b.waitForSearch();
        } else {
            ASSERT_TRUE(test::spinUntil([&] {
                return b.browse().currentSearchIndex() != nullptr && QThreadPool::globalInstance()->activeThreadCount() == 0;
            })) << c.name;
            QCoreApplication::processEvents();
            b.search(u"title 1"_s);
        }
        EXPECT_EQ(b.shown(), fresh()) << c.name;
        EXPECT_TRUE(b.shown().contains(10) == (c.format == CollectionFormatFilter::all)) << c.name;
        b.search(u"title 12"_s);
        EXPECT_EQ(b.shown(), fresh()) << c.name << ", next letter";
        for (const int n : b.shown())
            EXPECT_GE(b.browse().shownRow(BrowseHarness::id(n)), 0) << c.name;
    }
}

// A large library's new order made on the pool brings the list without a
// search (and its letter sections) along; with a search or hidden duplicates
// the list is made when it is read. Each is what a fresh query gives.
TEST(BrowseShownList, AnOrderMadeOnThePoolShowsWhatAFreshQueryShows)
{
    struct Case {
        const char *name;
        CollectionSort sort;
        QString search;
        CollectionCopyFilter copies = CollectionCopyFilter::all;
    };
    const std::vector<Case> cases = {
        { "by title", CollectionSort::title, QString() },
        { "back by artist", CollectionSort::artist, QString() },
        { "by year", CollectionSort::year, QString() },
        { "by value", CollectionSort::value, QString() },
        { "by title while searching", CollectionSort::title, u"title 1"_s },
        { "by artist while searching", CollectionSort::artist, u"artist 3"_s },
        { "by year, hidden duplicates", CollectionSort::year, QString(), CollectionCopyFilter::hideDuplicates },
        { "by artist, hidden duplicates", CollectionSort::artist, QString(), CollectionCopyFilter::hideDuplicates },
    };
    BrowseHarness b(largeLibrary());
    b.browse().setStorageFilter(CollectionStorageFilter::all);
    b.waitForSearch();
    for (const Case &c : cases) {
        b.browse().setSearchText(c.search);
        b.browse().setCopyFilter(c.copies);
        b.browse().setCollectionSort(c.sort);
        b.waitForSearch();
        const SmartCollectionQuery query = b.browse().currentCollectionQuery();
        EXPECT_EQ(b.shown(), freshList(b.model().records(), query)) << c.name;
        const QList<ArtistAlphabetSection> sections = b.browse().artistSections();
        if (c.sort != CollectionSort::artist || !c.search.isEmpty()) {
            EXPECT_TRUE(sections.isEmpty()) << c.name;
            continue;
        }
        const QList<ArtistAlphabetSection> expected = ArtistAlphabetSection::sections(b.browse().filteredRecords());
        ASSERT_EQ(sections.size(), expected.size()) << c.name;
        for (qsizetype i = 0; i < sections.size(); ++i) {
            EXPECT_EQ(sections[i].letter, expected[i].letter) << c.name;
            EXPECT_EQ(sections[i].first, expected[i].first) << c.name;
            EXPECT_EQ(sections[i].count, expected[i].count) << c.name;
            EXPECT_EQ(sections[i].id(), expected[i].id()) << c.name;
        }
    }
}

// A large library's list that hides duplicates comes with its filters and
// order made on the pool, and follows an edit that makes another duplicate.
TEST(BrowseShownList, ALargeLibraryHidesDuplicatesInAListMadeOnThePool)
{
    BrowseHarness b(largeLibrary());
    // Every fifth copy is another copy of the release before it.
    QList<RecordItem> records = b.model().records();
    qsizetype duplicates = 0;
    for (qsizetype i = 5; i < records.size(); i += 5, ++duplicates)
        records[i].setBarcodeNormalized(records[i - 1].barcodeNormalized());
    b.model().setRecords(records);
    b.browse().setStorageFilter(CollectionStorageFilter::all);
    b.browse().setCopyFilter(CollectionCopyFilter::hideDuplicates);
    b.waitForSearch();
    for (const CollectionSort sort : { CollectionSort::year, CollectionSort::artist, CollectionSort::title }) {
        b.browse().setCollectionSort(sort);
        b.waitForSearch();
        const QList<int> expected = freshList(records, b.browse().currentCollectionQuery());
        EXPECT_EQ(expected.size(), records.size() - duplicates);
        EXPECT_EQ(b.shown(), expected);
    }
    records[2].setBarcodeNormalized(records[1].barcodeNormalized());
    b.model().setRecords(records);
    b.waitForSearch();
    EXPECT_EQ(b.shown(), freshList(records, b.browse().currentCollectionQuery()));
}

// A large library replaced as a whole (a restore, a sync) is sorted anew on
// the pool: until then the list shows the old library's list, then, cut down
// on the pool, the copies that are still there, in their new form, at their
// old rows under their old letters.
TEST(BrowseShownList, ALargeLibraryReplacedWholeIsSortedOffTheMainThread)
{
    BrowseHarness b(wholeLibrary());
    b.browse().setStorageFilter(CollectionStorageFilter::all);
    b.waitForSearch();
    const QList<int> before = b.shown();
    const QList<ArtistAlphabetSection> letters = b.browse().artistSections();

    // Every copy renamed (so none sorts where it stood), and one copy gone.
    QList<RecordItem> records;
    for (const RecordItem &record : b.model().records()) {
        if (BrowseHarness::number(record.id()) == 7)
            continue;
        RecordItem renamed = record;
        renamed.setArtist(u"Zed "_s + record.artist());
        records.append(renamed);
    }
    // One pool thread, held: nothing made on the pool lands before it is let go.
    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->waitForDone();
    pool->setMaxThreadCount(1);
    QSemaphore gate;
    pool->start([&gate] { gate.acquire(); });
    b.model().setRecords(records);
    EXPECT_FALSE(b.browse().isShownListReady());
    // At once the list is the one shown before, untouched: no pass over the
    // copies on the main thread.
    EXPECT_EQ(b.shown(), before);
    // The copies still there are cut out on the pool ahead of the new order.
    gate.release();
    QList<int> kept = before;
    kept.removeOne(7);
    ASSERT_TRUE(test::spinUntil([&] { return b.shown() != before; }));
    pool->setMaxThreadCount(threads);
    EXPECT_FALSE(b.browse().isShownListReady());
    EXPECT_EQ(b.shown(), kept);
    EXPECT_TRUE(b.browse().filteredRecords().first().artist().startsWith(u"Zed "_s));
    const QList<ArtistAlphabetSection> keptLetters = b.browse().artistSections();
    ASSERT_EQ(keptLetters.size(), letters.size());
    EXPECT_EQ(keptLetters.first().letter, letters.first().letter);

    b.waitForSearch();
    EXPECT_EQ(b.shown(), freshList(b.model().records(), b.browse().currentCollectionQuery()));
    EXPECT_EQ(b.browse().artistSections().first().letter, u"Z"_s);
}

// A large library replaced as a whole: the list cut down on the pool, and
// the list made there in the new order, keep the order of the list before
// exactly while every copy keeps its place, so a view need not compare ids.
TEST(BrowseShownList, AListReplacedWholeKeepsItsOrderOnlyWhileEveryCopyKeepsItsPlace)
{
    struct Case {
        const char *name;
        std::function<std::optional<RecordItem>(RecordItem)> change; // none: the copy is gone
        bool keptWhileCut;
        bool keptWhenSorted;
    };
    const auto number = [](const RecordItem &record) { return BrowseHarness::number(record.id()); };
    const QList<Case> cases = {
        { "every copy on another shelf", [](RecordItem r) { r.setLocation(u"Box "_s + r.location()); return std::optional(r); },
            true, true },
        { "every artist renamed into another order", [&](RecordItem r) {
              r.setArtist(u"Artist "_s + QString::number(number(r) % 97 * 31 % 97));
              return std::optional(r);
          }, true, false },
        { "one copy gone, the others on another shelf", [&](RecordItem r) {
              r.setLocation(u"Box "_s + r.location());
              return number(r) == 7 ? std::nullopt : std::optional(r);
          }, false, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BrowseHarness b(wholeLibrary());
        b.browse().setStorageFilter(CollectionStorageFilter::all);
        b.waitForSearch();
        const quint64 before = b.browse().shownOrder();
        const QList<int> shownBefore = b.shown();
        ASSERT_NE(before, 0u);
        QList<RecordItem> records;
        for (const RecordItem &record : b.model().records()) {
            if (const std::optional<RecordItem> changed = c.change(record))
                records.append(*changed);
        }
        // One pool thread: the cut list is made, then the new order waits
        // behind a second gate until the cut list has been read.
        QThreadPool *pool = QThreadPool::globalInstance();
        const int threads = pool->maxThreadCount();
        pool->waitForDone();
        pool->setMaxThreadCount(1);
        QSemaphore first;
        QSemaphore second;
        pool->start([&first] { first.acquire(); });
        b.model().setRecords(records);
        EXPECT_FALSE(b.browse().isShownListReady());
        pool->start([&second] { second.acquire(); }, 1);
        first.release();
        // The cut list holds the new copies.
        const auto isNew = [&](const RecordItem &shown) {
            return std::any_of(records.cbegin(), records.cend(), [&](const RecordItem &r) { return r.sharesDataWith(shown); });
        };
        ASSERT_TRUE(test::spinUntil([&] { return isNew(b.browse().filteredRecords().first()); }));
        EXPECT_EQ(b.browse().shownOrder() == before, c.keptWhileCut);
        second.release();
        pool->setMaxThreadCount(threads);
        b.waitForSearch();
        EXPECT_EQ(b.browse().shownOrder() == before, c.keptWhenSorted);
        EXPECT_EQ(b.shown() == shownBefore, c.keptWhenSorted);
    }
}

// The tag and location menus of a large library replaced as a whole are
// counted on the pool: meanwhile they offer the last library's spellings,
// then those of the new library, announced once.
TEST(BrowseShownList, TheMenusOfALargeLibraryReplacedWholeAreCountedOffTheMainThread)
{
    QList<Copy> copies;
    for (int n = 1; n <= 5000; ++n) {
        Copy copy(n, u"Artist "_s + QString::number(n % 97), u"Title "_s + QString::number(n));
        copy.location = u"Shelf "_s + QString::number(n % 3);
        copy.tags = { u"Old"_s };
        copies.append(copy);
    }
    BrowseHarness b(copies);
    const QStringList oldLocations { u"Shelf 0"_s, u"Shelf 1"_s, u"Shelf 2"_s };
    ASSERT_EQ(b.browse().locationChoices(QString()), oldLocations);
    ASSERT_EQ(b.browse().collectionTags(), QStringList { u"Old"_s });

    QList<RecordItem> records;
    for (const RecordItem &record : b.model().records()) {
        RecordItem moved = record;
        moved.setLocation(u"Box "_s + record.location().right(1));
        moved.setTags({ u"New"_s });
        records.append(moved);
    }
    QSignalSpy counted(&b.browse(), &BrowseState::libraryTextsCounted);
    b.model().setRecords(records);
    EXPECT_EQ(b.browse().locationChoices(QString()), oldLocations);
    EXPECT_EQ(b.browse().collectionTags(), QStringList { u"Old"_s });

    const QStringList newLocations { u"Box 0"_s, u"Box 1"_s, u"Box 2"_s };
    ASSERT_TRUE(test::spinUntil([&] { return b.browse().locationChoices(QString()) == newLocations; }));
    EXPECT_EQ(b.browse().collectionTags(), QStringList { u"New"_s });
    BrowseHarness fresh(QList<Copy> {});
    fresh.model().setRecords(records);
    EXPECT_EQ(fresh.browse().locationChoices(QString()), newLocations);
    EXPECT_EQ(counted.size(), 1);
}

// Another order keeps what the searches found; other filters do not. Each
// list is what a search from nothing gives, and each copy is at its row.
TEST(BrowseShownList, TypingAcrossOrdersAndFiltersGivesWhatAFreshQueryGives)
{
    struct Step {
        QString text;
        CollectionSort sort = CollectionSort::artist;
        bool ascending = true;
        CollectionFormatFilter format = CollectionFormatFilter::all;
    };
    const std::vector<Step> steps = {
        { QStringLiteral("bl") },
        { QStringLiteral("blu") },
        { QStringLiteral("blu"), CollectionSort::title },
        { QStringLiteral("blue"), CollectionSort::title },
        { QStringLiteral("bl"), CollectionSort::title, false },
        { QStringLiteral("bl"), CollectionSort::title, false, CollectionFormatFilter::vinyl },
        { QStringLiteral("blu"), CollectionSort::year, true, CollectionFormatFilter::vinyl },
        { QStringLiteral("blu"), CollectionSort::year },
        { QStringLiteral("blue") },
        { QString(), CollectionSort::title },
        { QStringLiteral("blue"), CollectionSort::title },
    };
    BrowseHarness b(editedLibrary());
    b.browse().setStorageFilter(CollectionStorageFilter::all);
    for (const Step &step : steps) {
        const std::string what = "typed: " + step.text.toStdString() + ", sort " + std::to_string(int(step.sort))
            + (step.ascending ? "" : " descending") + ", format " + std::to_string(int(step.format));
        b.browse().setCollectionSort(step.sort);
        b.browse().setSortAscending(step.ascending);
        b.browse().setFormatFilter(step.format);
        b.search(step.text);
        const QList<RecordItem> &shown = b.browse().filteredRecords();
        EXPECT_EQ(b.shown(), freshList(b.model().records(), b.browse().currentCollectionQuery())) << what;
        for (qsizetype row = 0; row < shown.size(); ++row)
            EXPECT_EQ(b.browse().shownRow(shown[row].id()), row) << what;
    }
}

TEST(BrowseShownList, WhileASearchWaitsForTheNewIndexDeletedCopiesLeaveTheListAtOnce)
{
    BrowseHarness b(library());
    b.browse().setStorageFilter(CollectionStorageFilter::all);
    b.search(QStringLiteral("blue"));
    ASSERT_EQ(b.shown(), (QList<int> { 4, 2, 1, 5, 6 }));

    // One change of more than a few hundred copies: the search waits for the
    // index of the new library. Copy 1 is deleted and copy 2 renamed meanwhile.
    LibraryDocument document = b.model().libraryDocument();
    QList<RecordItem> records = document.records();
    records.removeFirst();
    Copy renamed { 2, QStringLiteral("John Coltrane"), QStringLiteral("Blue Train (Mono)") };
    records[0] = renamed.make();
    for (int n = 100; n < 700; ++n)
        records.append(Copy { n, QStringLiteral("Artist %1").arg(n), QStringLiteral("Blue %1").arg(n) }.make());
    document.setRecords(records);

    bool watching = true;
    bool waited = false;
    QList<int> shownMeanwhile;
    QString titleMeanwhile;
    QObject::connect(&b.browse(), &BrowseState::changed, [&](BrowseState::Member member) {
        if (!watching || member != BrowseState::Member::shownList)
            return;
        watching = false;
        waited = !b.browse().isSearchReady();
        shownMeanwhile = b.shown();
        for (const RecordItem &record : b.browse().filteredRecords()) {
            if (record.id() == BrowseHarness::id(2))
                titleMeanwhile = record.title();
        }
    });
    ASSERT_TRUE(test::commit(b.h, document));
    ASSERT_TRUE(waited);
    EXPECT_EQ(shownMeanwhile, (QList<int> { 4, 2, 5, 6 }));
    EXPECT_EQ(titleMeanwhile, QStringLiteral("Blue Train (Mono)"));

    b.waitForSearch();
    const QList<int> shown = b.shown();
    EXPECT_EQ(shown.size(), 604);
    EXPECT_FALSE(shown.contains(1));
}

// The query of the shown filters and order follows each of them, whichever
// changes (and comes back) after the query was asked.
TEST(BrowseShownList, TheCurrentQueryFollowsEveryFilterAndTheOrder)
{
    BrowseHarness b(editedLibrary());
    BrowseState &browse = b.browse();
    struct Change {
        const char *what;
        std::function<void()> apply;
    };
    const QList<Change> changes = {
        { "a search", [&] { browse.setSearchText(u"blue"_s); } },
        { "a format", [&] { browse.setFormatFilter(CollectionFormatFilter::vinyl); } },
        { "a value", [&] { browse.setValueFilter(CollectionValueFilter::valued); } },
        { "copies", [&] { browse.setCopyFilter(CollectionCopyFilter::hideDuplicates); } },
        { "a cover", [&] { browse.setCoverFilter(CollectionCoverFilter::missing); } },
        { "a location", [&] { browse.setLocationFilter(u"Shelf A"_s); } },
        { "tags", [&] { browse.setTagFilters({ u"Jazz"_s, u"Favourite"_s }); } },
        { "other tags", [&] { browse.setTagFilters({ u"Jazz"_s }); } },
        { "the tags back", [&] { browse.setTagFilters({ u"Favourite"_s, u"Jazz"_s }); } },
        { "an order", [&] { browse.setCollectionSort(CollectionSort::value); } },
        { "descending", [&] { browse.setSortAscending(false); } },
        { "a scope", [&] { browse.setStorageFilter(CollectionStorageFilter::inStorage); } },
        { "every scope", [&] { browse.setStorageFilter(CollectionStorageFilter::all); } },
        { "no search", [&] { browse.setSearchText(QString()); } },
        { "no tags", [&] { browse.setTagFilters({}); } },
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.what);
        (void)browse.currentCollectionQuery();
        change.apply();
        const SmartCollectionQuery made(browse.searchText(), browse.formatFilter(), browse.valueFilter(),
            browse.copyFilter(), browse.coverFilter(), browse.locationFilter(),
            QStringList(browse.tagFilters().cbegin(), browse.tagFilters().cend()), browse.collectionSort(),
            browse.sortAscending(), browse.storageFilter());
        EXPECT_TRUE(browse.currentCollectionQuery() == made);
    }
}
