/*
 * Checks the operations between a packing plan and the stored library: choosing copies, noticing
 * that a plan is out of date, writing box names into Locations, refusing clashing names and saving
 * boxes. Most tests make a plan from the fixture's copies, run one operation on a record list or
 * document, and compare the outcome. The plan keeps the copies as they were when it was made, so
 * edits that a test wants planned must come before the plan. Writing Locations changes planned
 * copies and thereby makes the plan stale.
 */
#include "library_samples.h"

#include "core/library/box_plan_library.h"
#include "core/library/saved_box.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <functional>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::librarysamples;

namespace {

// GoogleTest builds a new fixture for each test, so a test may edit library without affecting the
// next one.
class BoxPlanLibraryTest : public ::testing::Test {
protected:
    // The default locale is process-wide; fixing it keeps results that depend on it from following
    // the machine's settings.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    // Copies 1 to 4 by artists D, C, B, A; copy 5 is digital.
    QList<RecordItem> library
        = { record(1, u"One"_s, u"D"_s), record(2, u"Two"_s, u"C"_s, MediaFormat::cd), record(3, u"Three"_s, u"B"_s),
              record(4, u"Four"_s, u"A"_s), record(5, u"Five"_s, u"E"_s, MediaFormat::digital) };

    // "Move 1" holds copies 4 and 3, "Move 2" copies 2 and 1 (artist order).
    BoxPlan plan(const QList<RecordItem> &records) const
    {
        BoxPlanOptions options;
        options.capacity = 2;
        options.prefix = u"Move"_s;
        options.sort = CollectionSort::artist;
        // Dereferenced without a check, so records must be something make accepts, with no id
        // twice. An empty list is accepted and gives a plan without boxes.
        return *BoxPlan::make(records, options);
    }
};

// An ascending, title-sorted box of capacity 10 without any copies, for tests where just its name
// and presence matter.
SavedBox savedBox(int n, const QString &name)
{
    return SavedBox { uuid(n), name, 10, {}, {}, CollectionSort::title, true };
}

TEST_F(BoxPlanLibraryTest, EligibleCopiesAreNeitherDigitalNorLent)
{
    struct Case {
        const char *name;
        QSet<QUuid> lent;
        CollectionFormatFilter format;
        QList<QUuid> expected;
    };
    // The expected ids are compared in order, so the rows also fix the sort: artists D, C, B, A
    // turn copies 1 to 4 into 4, 3, 2, 1. Asking for the digital format outright still yields
    // nothing.
    const Case cases[] = {
        { "all formats, sorted by artist", {}, CollectionFormatFilter::all, { uuid(4), uuid(3), uuid(2), uuid(1) } },
        { "lent copy left out", { uuid(3) }, CollectionFormatFilter::all, { uuid(4), uuid(2), uuid(1) } },
        { "one format", {}, CollectionFormatFilter::cd, { uuid(2) } },
        { "digital asked for", {}, CollectionFormatFilter::digital, {} },
        { "all lent", { uuid(1), uuid(2), uuid(3), uuid(4) }, CollectionFormatFilter::all, {} },
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(BoxPlanLibrary::eligibleRecords(library, c.lent, c.format)), c.expected) << c.name;
}

TEST_F(BoxPlanLibraryTest, PlanGoesStaleWhenAPlannedCopyChanges)
{
    const BoxPlan planned = plan(library);
    struct Case {
        const char *name;
        std::function<void(QList<RecordItem> &, QSet<QUuid> &)> change;
        bool current;
    };
    // Planned copies are compared down to updatedAt, so a new timestamp alone makes the plan
    // stale. Index 4 is the digital copy, which the plan does not hold, so editing it changes
    // nothing.
    const Case cases[] = {
        { "unchanged", [](QList<RecordItem> &, QSet<QUuid> &) {}, true },
        { "copy added", [](QList<RecordItem> &r, QSet<QUuid> &) { r.append(record(9)); }, true },
        { "unplanned digital copy edited", [](QList<RecordItem> &r, QSet<QUuid> &) { r[4].setLocation(u"Shelf"_s); },
            true },
        { "Location edited", [](QList<RecordItem> &r, QSet<QUuid> &) { r[0].setLocation(u"Shelf"_s); }, false },
        { "only updatedAt", [](QList<RecordItem> &r, QSet<QUuid> &) { r[2].setUpdatedAt(Timestamp(1.0)); }, false },
        { "deleted", [](QList<RecordItem> &r, QSet<QUuid> &) { r.removeAt(1); }, false },
        { "lent", [](QList<RecordItem> &, QSet<QUuid> &lent) { lent.insert(uuid(4)); }, false },
    };
    for (const Case &c : cases) {
        // Each case edits its own list; QList detaches on the first write, so library stays as it
        // was planned.
        QList<RecordItem> records = library;
        QSet<QUuid> lent;
        c.change(records, lent);
        EXPECT_EQ(BoxPlanLibrary::isCurrent(planned, records, lent), c.current) << c.name;
    }
    // A plan without copies has nothing that can go stale, even when some id is lent.
    EXPECT_TRUE(BoxPlanLibrary::isCurrent(plan({}), {}, { uuid(1) }));
}

TEST_F(BoxPlanLibraryTest, LocationsMatchOnlyExactBoxNames)
{
    const BoxPlan planned = plan(library);
    // An empty plan does not count as matching, although no copy contradicts it.
    EXPECT_FALSE(BoxPlanLibrary::locationsMatch(plan({}), library));
    EXPECT_FALSE(BoxPlanLibrary::locationsMatch(planned, library));

    const auto located = BoxPlanLibrary::withBoxLocations(planned, library, Timestamp(5.0));
    ASSERT_TRUE(located.has_value());
    EXPECT_TRUE(BoxPlanLibrary::locationsMatch(planned, *located));

    QList<RecordItem> oneInLowerCase = *located;
    // Index 0 is copy 1, which belongs in Move 2, so letter case is the sole difference and is
    // enough to fail.
    oneInLowerCase[0].setLocation(u"move 2"_s);
    EXPECT_FALSE(BoxPlanLibrary::locationsMatch(planned, oneInLowerCase));
    QList<RecordItem> oneGone = *located;
    // A planned copy that is missing from the library is a mismatch, not a copy to skip.
    oneGone.removeAt(0);
    EXPECT_FALSE(BoxPlanLibrary::locationsMatch(planned, oneGone));
}

TEST_F(BoxPlanLibraryTest, BoxLocationsStampOnlyChangedCopies)
{
    library[1].setLocation(u"Move 2"_s); // already right
    // Made after the edit above, since changing copy 2 later would leave the plan out of date.
    const BoxPlan planned = plan(library);
    const Timestamp now(777.0);
    const auto located = BoxPlanLibrary::withBoxLocations(planned, library, now);
    ASSERT_TRUE(located.has_value());
    EXPECT_EQ(ids(*located), ids(library));
    EXPECT_EQ(located->at(0).location(), u"Move 2"_s);
    EXPECT_EQ(located->at(0).updatedAt(), now);
    // Compared whole, so a copy already in its box must keep its old updatedAt, while copy 1 takes
    // 777.
    EXPECT_EQ(located->at(1), library[1]);
    EXPECT_EQ(located->at(3).location(), u"Move 1"_s);
    EXPECT_EQ(located->at(4), library[4]); // digital, not planned
    EXPECT_FALSE(BoxPlanLibrary::isCurrent(planned, *located, {}));

    // On a second run the Locations are already right and the plan is stale; no list comes back,
    // so nothing is stamped with 900.
    EXPECT_FALSE(BoxPlanLibrary::withBoxLocations(planned, *located, Timestamp(900.0)).has_value());
}

// Names are compared in two ways. Against saved boxes, case, accents and surrounding blanks are
// ignored, so MOVE 1 clashes with Move 1. Against Locations case counts, so move 2 does not clash
// with Move 2.
TEST_F(BoxPlanLibraryTest, SaveRefusals)
{
    struct Case {
        const char *name;
        std::function<void(LibraryDocument &)> change;
        std::optional<BoxPlanSaveRefusal> refusal;
    };
    // The unrelated box comes first, so a clash has to be found beyond the first saved box.
    auto withBox = [](const QString &name) {
        return [name](LibraryDocument &d) { d.setSavedBoxes({ savedBox(50, u"Other"_s), savedBox(51, name) }); };
    };
    // The index refers to the document's records: 0 to 3 are planned, 4 is digital and 5 is the
    // copy outside the plan.
    auto locate = [](int index, const QString &location) {
        return [index, location](LibraryDocument &d) {
            QList<RecordItem> records = d.records();
            records[index].setLocation(location);
            d.setRecords(records);
        };
    };
    const Case cases[] = {
        { "nothing in the way", [](LibraryDocument &) {}, std::nullopt },
        { "saved box of another name", withBox(u"Move 3"_s), std::nullopt },
        { "same name", withBox(u"Move 2"_s), BoxPlanSaveRefusal::namesAlreadySaved },
        { "apart from case", withBox(u"MOVE 1"_s), BoxPlanSaveRefusal::namesAlreadySaved },
        { "apart from accents and blanks", withBox(u"  M\u00F3ve 1\n"_s), BoxPlanSaveRefusal::namesAlreadySaved },
        { "copy outside the plan located in a new box", locate(5, u"Move 2"_s), BoxPlanSaveRefusal::namesAlreadyUsed },
        { "the same name composed otherwise", locate(5, u"Move 2"_s.normalized(QString::NormalizationForm_D)),
            BoxPlanSaveRefusal::namesAlreadyUsed },
        { "Location differing in case", locate(5, u"move 2"_s), std::nullopt },
        { "digital copy located there", locate(4, u"Move 2"_s), std::nullopt },
        { "planned copy already there", locate(0, u"Move 1"_s), std::nullopt },
    };
    const BoxPlan planned = plan(library);
    for (const Case &c : cases) {
        LibraryDocument document;
        // Copy 6 goes into the document but not the plan. It must be there before change runs,
        // because locate indexes up to 5.
        document.setRecords(library + QList<RecordItem> { record(6, u"Outside"_s, u"Z"_s) });
        c.change(document);
        EXPECT_EQ(BoxPlanLibrary::saveRefusal(planned, document), c.refusal) << c.name;
    }
    EXPECT_EQ(alertText(BoxPlanSaveRefusal::namesAlreadySaved).title, u"Box names already saved"_s);
    EXPECT_EQ(alertText(BoxPlanSaveRefusal::namesAlreadySaved).message,
        u"Choose a different name or first box number. Existing boxes have not been replaced."_s);
}

// Descending titles give Two, Three, One, Four. With capacity 3 and first number 4 that makes
// Crate 4 with three copies and Crate 5 with one.
TEST_F(BoxPlanLibraryTest, SavedBoxesFollowThePlan)
{
    library[0].setLocation(u"Move 2"_s); // stamped all the same
    LibraryDocument document;
    document.setRecords(library);
    document.setSavedBoxes({ savedBox(50, u"Attic"_s) });
    BoxPlanOptions options;
    options.capacity = 3;
    options.prefix = u"Crate"_s;
    options.firstNumber = 4;
    options.sort = CollectionSort::title;
    options.ascending = false;
    const BoxPlan planned = *BoxPlan::make(library, options);
    // The counter makes the new ids predictable: the first box gets 60 and the second 61. The
    // lambda holds it by reference.
    int next = 60;
    const Timestamp now(4242.0);

    // The second argument names the copies already packed. Id 99 belongs to no planned copy and
    // must not appear in any saved box.
    const LibraryDocument saved = BoxPlanLibrary::withSavedBoxes(
        planned, { uuid(2), uuid(99) }, document, now, [&next] { return uuid(next++); });

    // Title descending: Two, Three, One | Four.
    const QList<SavedBox> expected = {
        savedBox(50, u"Attic"_s),
        SavedBox {
            uuid(60), u"Crate 4"_s, 3, { uuid(2), uuid(3), uuid(1) }, { uuid(2) }, CollectionSort::title, false },
        SavedBox { uuid(61), u"Crate 5"_s, 3, { uuid(4) }, {}, CollectionSort::title, false },
    };
    // The existing Attic box stays first and unchanged, with the new boxes after it in plan order.
    EXPECT_EQ(saved.savedBoxes(), expected);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(saved.records()[i].updatedAt(), now) << i;
        EXPECT_EQ(saved.records()[i].location(), i == 3 ? u"Crate 5"_s : u"Crate 4"_s) << i;
    }
    EXPECT_EQ(saved.records()[4], library[4]);
    EXPECT_EQ(saved.validate(), std::nullopt);
    // Skips Attic, then checks that the stored ids still find their copies, in packing order,
    // among the stamped records.
    for (const SavedBox &box : saved.savedBoxes().mid(1))
        EXPECT_EQ(ids(box.contents(saved.records())), box.recordIDs);
}

} // namespace
