#include "boxes_fixture.h"

#include "app/boxes/storage_box_index.h"
#include "core/library/box_plan_library.h"
#include "core/library/library_samples.h"
#include "core/model/text_equality.h"

#include <gtest/gtest.h>

#include <QThreadPool>

#include <functional>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;
using librarysamples::ids;

namespace {

// What the boxes workspace showed before the index: a pass and a sort over the library.
QList<RecordItem> incomingByPass(
    const QList<RecordItem> &records, const QList<SavedBox> &boxes, const QSet<QUuid> &lent)
{
    QList<RecordItem> unboxed;
    for (const RecordItem &record : records) {
        if (std::none_of(boxes.cbegin(), boxes.cend(),
                [&](const SavedBox &box) { return TextEquality::equal(box.name, record.location()); }))
            unboxed.append(record);
    }
    return BoxPlanLibrary::eligibleRecords(unboxed, lent, CollectionFormatFilter::all);
}

// `count` copies in the crate (its name decomposed: the same place), on the
// shelf or on the floor, every seventh digital, by `artists` artists.
QList<RecordItem> crateShelfFloor(int count, int artists)
{
    QList<RecordItem> library;
    for (int n = 1; n <= count; ++n) {
        const QString location = n % 3 == 0 ? u"Cafe\u0301 crate"_s : n % 3 == 1 ? u"Shelf"_s : u"Floor"_s;
        library.append(
            boxedCopy(n, location, QString::number(n), n % 7 == 0 ? MediaFormat::digital : MediaFormat::vinyl));
        library.last().setArtist(u"Artist "_s + QString::number(n % artists));
    }
    return library;
}

// The index follows each edit of the library as a fresh pass and sort would
// answer it: box contents (kept order first), counts and the copies in no box.
TEST(StorageBoxIndex, FollowsEditsAsAFreshPassAnswers)
{
    SavedBox crate = savedBox(100, u"Caf\u00e9 crate"_s);
    crate.sort = CollectionSort::artist;
    SavedBox shelf = savedBox(101, u"Shelf"_s);
    QList<SavedBox> boxes { crate, shelf };
    QList<RecordItem> library = crateShelfFloor(40, 5);
    QSet<QUuid> lent { library[4].id() };

    using Step = std::function<void()>;
    const std::vector<std::pair<const char *, Step>> steps = {
        { "nothing", [] {} },
        { "retitle", [&] { library[5].setTitle(u"Aardvark"_s); } },
        { "rename an artist in the crate", [&] { library[2].setArtist(u"Zed"_s); } },
        { "move into the crate", [&] { library[1].setLocation(u"Caf\u00e9 crate"_s); } },
        { "move out of the shelf", [&] { library[0].setLocation(u"Floor"_s); } },
        { "make one digital", [&] { library[8].setFormat(MediaFormat::digital); } },
        { "add at the front", [&] { library.prepend(boxedCopy(90, u"Shelf"_s, u"90"_s)); } },
        { "delete in the middle", [&] { library.removeAt(12); } },
        { "keep an order",
            [&] {
                boxes[1].recordIDs = { library[10].id(), library[3].id(), samples::uuid(999) };
            } },
        { "lend another", [&] { lent.insert(library[20].id()); } },
        { "rename the shelf", [&] { boxes[1].name = u"Floor"_s; } },
        { "remove a box", [&] { boxes.removeFirst(); } },
    };
    StorageBoxIndex index;
    // Asked only for places, so they are counted without kept contents.
    StorageBoxIndex places;
    for (const auto &[what, step] : steps) {
        step();
        index.keepOnly(boxes);
        places.keepOnly(boxes);
        for (const SavedBox &box : std::as_const(boxes)) {
            const QList<RecordItem> expected = box.contents(library);
            for (const RecordItem &record : std::as_const(library)) {
                const auto at = std::find_if(
                    expected.cbegin(), expected.cend(), [&](const RecordItem &in) { return in.id() == record.id(); });
                const std::optional<qsizetype> slot
                    = at == expected.cend() ? std::nullopt : std::optional<qsizetype>(at - expected.cbegin() + 1);
                ASSERT_EQ(places.slot(library, box, record.id()), slot) << what << " " << box.name.toStdString();
            }
            ASSERT_EQ(ids(index.contents(library, box)), ids(expected)) << what << " " << box.name.toStdString();
            ASSERT_EQ(index.count(library, box), expected.size()) << what;
            ASSERT_EQ(index.slot(library, box, expected.value(expected.size() / 2).id()),
                expected.isEmpty() ? std::nullopt : std::optional<qsizetype>(expected.size() / 2 + 1))
                << what;
        }
        // The copies as they are now, not only their places.
        ASSERT_TRUE(index.incoming(library, boxes, lent).toList() == incomingByPass(library, boxes, lent)) << what;
    }
}

// The inspector's address and the page's count come from the kept contents.
TEST(StorageBoxIndex, AddressAndCountFollowAnEdit)
{
    BoxesFixture f;
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.storage().boxCount(f.boxA), 2);
    EXPECT_EQ(f.storage().physicalAddress(f.record(2)), u"Attic \u2192 Rack 2 \u2192 Box A \u2192 Position 2"_s);
    ASSERT_TRUE(f.moveCopy(5, u"Box A"_s));
    EXPECT_EQ(f.storage().boxCount(f.boxA), 3);
    // Box A sorts by title: "Title 5" comes last.
    EXPECT_EQ(f.storage().physicalAddress(f.record(5)), u"Attic \u2192 Rack 2 \u2192 Box A \u2192 Position 3"_s);
    EXPECT_EQ(ids(f.storage().boxContents(f.boxA)), ids(f.boxA.contents(f.model().records())));
}

} // namespace

namespace {

// The copies in no box are places in the library: an edit of a boxed copy
// leaves a list equal to the last one (the picker keeps its scroll place), an
// edit of a listed copy does not and shows it as it is now, and a search
// narrows the list in its order.
TEST(StorageBoxIndex, CopiesInNoBoxCompareAcrossVersions)
{
    const QList<SavedBox> boxes { savedBox(101, u"Shelf"_s) };
    QList<RecordItem> library;
    for (int n = 1; n <= 12; ++n)
        library.append(boxedCopy(n, n % 2 == 1 ? u"Shelf"_s : u"Floor"_s, QString::number(n)));
    StorageBoxIndex index;
    const SortedCopies before = index.incoming(library, boxes, {});
    ASSERT_EQ(before.size(), 6);

    library[0].setTitle(u"Retitled on the shelf"_s);
    const SortedCopies afterBoxedEdit = index.incoming(library, boxes, {});
    EXPECT_NE(afterBoxedEdit.library().constData(), before.library().constData());
    EXPECT_TRUE(afterBoxedEdit == before);
    EXPECT_EQ(afterBoxedEdit.indexOf(library[0].id()), -1);
    // A boxed copy added in front moves every place.
    library.prepend(boxedCopy(30, u"Shelf"_s, u"30"_s));
    const SortedCopies afterBoxedAddition = index.incoming(library, boxes, {});
    EXPECT_TRUE(afterBoxedAddition == before);

    library[4].setTitle(u"Retitled on the floor"_s);
    const SortedCopies afterListedEdit = index.incoming(library, boxes, {});
    EXPECT_FALSE(afterListedEdit == afterBoxedAddition);
    const qsizetype edited = afterListedEdit.indexOf(library[4].id());
    ASSERT_GE(edited, 0);
    EXPECT_EQ(afterListedEdit.at(edited).title(), u"Retitled on the floor"_s);

    const SortedCopies narrowed = afterListedEdit.filtered(
        [](const RecordItem &record) { return record.title() == u"Retitled on the floor"_s || record.title() == u"Title 6"_s; });
    ASSERT_EQ(narrowed.size(), 2);
    EXPECT_LT(afterListedEdit.indexOf(narrowed.at(0).id()), afterListedEdit.indexOf(narrowed.at(1).id()));
}

} // namespace

namespace {

// A large library's copies in no box are made on the pool: nothing stands in
// at first, then the last list narrowed to new boxes or loans, until the list
// comes; it then follows edits at once. A build asked for boxes given up
// since is dropped.
TEST(StorageBoxIndex, CopiesInNoBoxMadeOnThePoolStandInUntilTheyCome)
{
    QList<SavedBox> boxes { savedBox(101, u"Shelf"_s) };
    QList<RecordItem> library;
    for (int n = 1; n <= 30; ++n) {
        const QString location = n % 3 == 0 ? u"Shelf"_s : n % 3 == 1 ? u"Floor"_s : u"Crate"_s;
        library.append(boxedCopy(n, location, QString::number(n)));
        library.last().setArtist(u"Artist "_s + QString::number(n % 4));
    }
    QSet<QUuid> lent;
    StorageBoxIndex index(10);
    int arrivals = 0;
    index.setIncomingReady([&] { ++arrivals; });
    const auto arrive = [&](int count) {
        spinUntil([&] { return arrivals == count; });
        return arrivals == count && index.incomingComplete();
    };
    const auto current = [&] { return index.incoming(library, boxes, lent).toList(); };

    EXPECT_TRUE(index.incoming(library, boxes, lent).isEmpty());
    EXPECT_FALSE(index.incomingComplete());
    ASSERT_TRUE(arrive(1));
    EXPECT_TRUE(current() == incomingByPass(library, boxes, lent));

    library[1].setTitle(u"Aardvark"_s);
    library.append(boxedCopy(40, u"Floor"_s, u"40"_s));
    EXPECT_TRUE(current() == incomingByPass(library, boxes, lent));
    EXPECT_TRUE(index.incomingComplete());

    // Only copies leave the list: the narrowed one is already right.
    boxes.append(savedBox(102, u"Crate"_s));
    lent.insert(library[0].id());
    EXPECT_TRUE(current() == incomingByPass(library, boxes, lent));
    EXPECT_FALSE(index.incomingComplete());
    ASSERT_TRUE(arrive(2));
    EXPECT_TRUE(current() == incomingByPass(library, boxes, lent));

    // The shelf's copies come back only with the new list.
    boxes.removeFirst();
    const QList<RecordItem> standIn = current();
    EXPECT_FALSE(index.incomingComplete());
    EXPECT_LT(standIn.size(), incomingByPass(library, boxes, lent).size());
    library[3].setTitle(u"Edited while the list is made"_s);
    EXPECT_EQ(current().size(), standIn.size());
    ASSERT_TRUE(arrive(3));
    EXPECT_TRUE(current() == incomingByPass(library, boxes, lent));

    // A box made and given up again before its list came (an undo).
    const QList<SavedBox> before = boxes;
    boxes.append(savedBox(103, u"Floor"_s));
    EXPECT_FALSE(index.incoming(library, boxes, lent).isEmpty());
    EXPECT_FALSE(index.incomingComplete());
    boxes = before;
    EXPECT_TRUE(current() == incomingByPass(library, boxes, lent));
    EXPECT_TRUE(index.incomingComplete());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(arrivals, 3);
    EXPECT_TRUE(current() == incomingByPass(library, boxes, lent));
}

// A large library's boxes are made on the pool in one pass: not ready at
// first, then every box answers as SavedBox::contents does, and follows edits
// made while they were made; a box renamed meanwhile is made again.
TEST(StorageBoxIndex, BoxesMadeOnThePoolAnswerAsAFreshPass)
{
    SavedBox crate = savedBox(100, u"Caf\u00e9 crate"_s);
    SavedBox shelf = savedBox(101, u"Shelf"_s);
    shelf.sort = CollectionSort::title;
    shelf.ascending = false;
    QList<SavedBox> boxes { crate, shelf, savedBox(102, u"Empty"_s) };
    QList<RecordItem> library = crateShelfFloor(30, 4);
    boxes[0].recordIDs = { library[8].id(), library[2].id() };
    StorageBoxIndex index(10);
    int arrivals = 0;
    index.setBoxesReady([&] { ++arrivals; });
    const auto answersAsAPass = [&] {
        for (const SavedBox &box : std::as_const(boxes)) {
            const QList<RecordItem> expected = box.contents(library);
            if (ids(index.contents(library, box)) != ids(expected) || index.count(library, box) != expected.size())
                return false;
        }
        return true;
    };

    EXPECT_FALSE(index.boxesReady(library, boxes));
    EXPECT_FALSE(index.boxesReady(library, boxes)); // asked again: the same build
    library[2].setArtist(u"Zed"_s); // edited while the boxes are made
    library[0].setLocation(u"Floor"_s);
    ASSERT_TRUE(spinUntil([&] { return arrivals == 1; }));
    EXPECT_TRUE(index.boxesReady(library, boxes));
    EXPECT_TRUE(answersAsAPass());

    boxes[1].name = u"Floor"_s;
    EXPECT_FALSE(index.boxesReady(library, boxes));
    ASSERT_TRUE(spinUntil([&] { return arrivals == 2; }));
    EXPECT_TRUE(index.boxesReady(library, boxes));
    EXPECT_TRUE(answersAsAPass());
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(arrivals, 2);
}

} // namespace
