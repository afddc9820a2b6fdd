/*
 * Tests the planner's actions without its window: which copies can be packed, how they are
 * counted, when a plan goes stale, and what saving or exporting a plan does. Most tests build a
 * PlannerFixture, change the library through f.change or the browse state, and then ask
 * f.planner() again. Applying locations and saving boxes answer through a callback, which f.run or
 * spinUntil waits for. A plan belongs to the library state it was made from, so tests that alter
 * planned copies first must make a new plan before saving.
 */
#include "planner_fixture.h"

#include "app/browser/browse_state.h"
#include "app/model/undo_manager.h"
#include "core/library/box_plan_library.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// A copy can be planned only if it is neither digital nor out on loan. Four of the six copies pass
// for all formats: three vinyl and one CD. The digital filter gives an empty list, because
// eligibility still applies after the format is chosen.
TEST(BoxPlannerActions, DigitalAndLentCopiesAreNeverEligible)
{
    PlannerFixture f;
    ASSERT_TRUE(f.ok);
    struct Case {
        CollectionFormatFilter format;
        QStringList artists;
    };
    // Copy 4 is digital, copy 5 lent; copy 6's loan was returned.
    const QList<Case> cases = {
        { CollectionFormatFilter::all, { u"Adderley"_s, u"Basie"_s, u"Brubeck"_s, u"Coltrane"_s } },
        { CollectionFormatFilter::vinyl, { u"Adderley"_s, u"Basie"_s, u"Coltrane"_s } },
        { CollectionFormatFilter::cd, { u"Brubeck"_s } },
        { CollectionFormatFilter::digital, {} },
    };
    for (const Case &c : cases) {
        // The count first: it is taken without building the list.
        EXPECT_EQ(f.planner().boxPlannerCount(CollectionReportScope::all, c.format), c.artists.size());
        const QList<RecordItem> eligible = f.planner().boxPlannerRecords(CollectionReportScope::all, c.format);
        EXPECT_EQ(artistsOf(eligible), c.artists) << toString(c.format).toStdString();
    }

    // Returning the loan of copy 5 makes it eligible at once.
    ASSERT_TRUE(f.change([&](LibraryDocument &document) {
        // The first loan is the open one of copy 5. Setting its return time lifts the count from 4
        // to 5, with no other call needed to refresh it.
        QList<RecordLoan> loans = document.loans();
        loans[0].returnedAt = Timestamp::now(f.clock);
        document.setLoans(loans);
    }));
    EXPECT_EQ(f.planner().boxPlannerCount(CollectionReportScope::all, CollectionFormatFilter::all), 5);
    EXPECT_TRUE(artistsOf(f.planner().boxPlannerRecords(CollectionReportScope::all, CollectionFormatFilter::all))
                    .contains(u"Evans"_s));
}

TEST(BoxPlannerActions, CountsFollowTheSelection)
{
    PlannerFixture f;
    ASSERT_TRUE(f.ok);
    // Nothing is selected yet, so the selected scope counts 0 and does not fall back to the whole
    // collection.
    EXPECT_EQ(f.planner().boxPlannerCount(CollectionReportScope::selected, CollectionFormatFilter::all), 0);
    // A digital and a lent copy in the selection do not count.
    f.model().browse().setSelectedRecordIDs({ samples::uuid(1), samples::uuid(3), samples::uuid(4), samples::uuid(5) });
    // Four copies are selected. Copy 4 is digital and copy 5 is lent, which leaves copies 1 and 3.
    EXPECT_EQ(f.planner().boxPlannerCount(CollectionReportScope::selected, CollectionFormatFilter::all), 2);
    EXPECT_EQ(artistsOf(f.planner().boxPlannerRecords(CollectionReportScope::selected, CollectionFormatFilter::all)),
        QStringList({ u"Brubeck"_s, u"Coltrane"_s }));
}

// Counts made on a worker answer as the counts made at once, for every scope
// and format; none is kept before they come, and a change meanwhile drops them.
TEST(BoxPlannerActions, CountsFromAWorkerAnswerAsCountsMadeAtOnce)
{
    PlannerFixture f;
    ASSERT_TRUE(f.ok);
    f.model().browse().setSelectedRecordIDs({ samples::uuid(1), samples::uuid(3), samples::uuid(5) });
    f.model().browse().setFormatFilter(CollectionFormatFilter::vinyl);
    spinUntil([&] { return f.model().browse().isShownListReady(); });
    BoxPlannerActions &planner = f.planner();
    // The threshold of 1 sends even this small library's counts to the worker. The value 1 << 30
    // further down is far above its size, so there the counts are made at once.
    planner.setCountsOnWorkerFrom(1);
    int arrivals = 0;
    QObject::connect(&planner, &BoxPlannerActions::countsReady, [&] { ++arrivals; });
    for (const CollectionFormatFilter format : { CollectionFormatFilter::all, CollectionFormatFilter::vinyl }) {
        // Arrivals add up over both formats, so each pass waits for one more than it started with.
        const int before = arrivals;
        // Asking for a kept count returns nothing at first, but it also sets the worker going. One
        // arrival then has to bring the counts of all scopes for this format, as the loop below
        // checks.
        EXPECT_EQ(planner.keptBoxPlannerCount(CollectionReportScope::all, format), std::nullopt);
        ASSERT_TRUE(spinUntil([&] { return arrivals == before + 1; }));
        std::map<CollectionReportScope, qsizetype> fromWorker;
        for (const CollectionReportScope scope : allCollectionReportScopes) {
            const std::optional<qsizetype> kept = planner.keptBoxPlannerCount(scope, format);
            ASSERT_TRUE(kept.has_value());
            // The worker's numbers are copied out here because the change of sort order below
            // drops the kept ones.
            fromWorker[scope] = *kept;
        }
        // A change of the browse state drops them; counted again at once, they agree.
        f.model().browse().setSortAscending(false);
        planner.setCountsOnWorkerFrom(1 << 30);
        for (const CollectionReportScope scope : allCollectionReportScopes)
            EXPECT_EQ(planner.boxPlannerCount(scope, format), fromWorker[scope])
                << toString(scope).toStdString() << " " << toString(format).toStdString();
        planner.setCountsOnWorkerFrom(1);
        // Puts the order back and waits for the list, so that the next format starts from the same
        // browse state.
        f.model().browse().setSortAscending(true);
        spinUntil([&] { return f.model().browse().isShownListReady(); });
    }
    // Copies 1, 3 and 5 are selected and copy 5 is lent, so 2 remain.
    EXPECT_EQ(planner.boxPlannerCount(CollectionReportScope::selected, CollectionFormatFilter::all), 2);
}

// The filtered scope answers as the insight copies do, whichever list it is
// read from: the shown list when it holds those copies in that order, a pass
// and a sort otherwise.
TEST(BoxPlannerActions, FilteredScopeFollowsTheBrowseState)
{
    PlannerFixture f;
    ASSERT_TRUE(f.ok);
    BrowseState &browse = f.model().browse();
    using Setup = std::function<void()>;
    // The setups run in turn on one BrowseState and build on each other, so their order matters.
    // The vinyl case has to undo the title sort of the case before it, and the search case has to
    // lift the vinyl filter while it keeps the artist order.
    const std::vector<std::pair<const char *, Setup>> states = {
        { "every copy by artist", [] {} },
        { "by title, descending",
            [&] {
                browse.setCollectionSort(CollectionSort::title);
                browse.setSortAscending(false);
            } },
        { "vinyl by artist",
            [&] {
                browse.setCollectionSort(CollectionSort::artist);
                browse.setSortAscending(true);
                browse.setFormatFilter(CollectionFormatFilter::vinyl);
            } },
        { "searching",
            [&] {
                browse.setFormatFilter(CollectionFormatFilter::all);
                browse.setSearchText(u"title"_s);
            } },
    };
    for (const auto &[what, setup] : states) {
        setup();
        spinUntil([&] { return browse.isShownListReady(); });
        // The expected list takes the other route: the insight copies are filtered directly, with
        // copy 5 passed in as the lent one. The planner's count and list must both agree with it.
        const QList<RecordItem> expected = BoxPlanLibrary::eligibleRecords(
            browse.insightRecords(true), { samples::uuid(5) }, CollectionFormatFilter::all);
        EXPECT_EQ(
            f.planner().boxPlannerCount(CollectionReportScope::filtered, CollectionFormatFilter::all), expected.size())
            << what;
        EXPECT_EQ(
            artistsOf(f.planner().boxPlannerRecords(CollectionReportScope::filtered, CollectionFormatFilter::all)),
            artistsOf(expected))
            << what;
    }
}

TEST(BoxPlannerActions, EditingDeletingOrLendingAPlannedCopyMakesThePlanStale)
{
    // Each case makes one change to the library after the plan was made. The field current says
    // whether the plan must still hold afterwards.
    struct Case {
        const char *what;
        std::function<void(LibraryDocument &, PlannerFixture &)> edit;
        bool current;
    };
    const QList<Case> cases = {
        { "edit", [](LibraryDocument &d, PlannerFixture &) {
             QList<RecordItem> records = d.records();
             records[0].setNotes(u"scratched"_s);
             d.setRecords(records);
         }, false },
        { "delete", [](LibraryDocument &d, PlannerFixture &) {
             QList<RecordItem> records = d.records();
             // Index 1 is copy 2, which the plan puts in its first box.
             records.removeAt(1);
             d.setRecords(records);
         }, false },
        { "lend", [](LibraryDocument &d, PlannerFixture &f) {
             QList<RecordLoan> loans = d.loans();
             // Lends out copy 3, which was eligible when the plan was made. The record itself is
             // not edited, so the loan alone has to make the plan stale.
             loans.append(RecordLoan(samples::uuid(52), d.records().at(2), u"Cy"_s, Timestamp::now(f.clock),
                 std::nullopt, std::nullopt, QString()));
             d.setLoans(loans);
         }, false },
        { "add", [](LibraryDocument &d, PlannerFixture &) {
             QList<RecordItem> records = d.records();
             // The new copy is in no box of the plan. A plan is judged by the copies it holds, so
             // an addition leaves it current even though a new plan could differ.
             records.append(plannedCopy(9, u"Zorn"_s));
             d.setRecords(records);
         }, true },
    };
    for (const Case &c : cases) {
        // A new fixture for each case keeps one edit from making the next plan stale.
        PlannerFixture f;
        ASSERT_TRUE(f.ok);
        const BoxPlan plan = f.plan();
        ASSERT_TRUE(f.planner().boxPlanIsCurrent(plan)) << c.what;
        ASSERT_TRUE(f.change([&](LibraryDocument &d) { c.edit(d, f); })) << c.what;
        EXPECT_EQ(f.planner().boxPlanIsCurrent(plan), c.current) << c.what;
    }
}

// Follows one assignment from the call to the saved records, then repeats it with nothing left to
// change.
TEST(BoxPlannerActions, AssignBoxLocationsGoesThroughThePipeline)
{
    PlannerFixture f;
    ASSERT_TRUE(f.ok);
    const BoxPlan plan = f.plan();
    EXPECT_FALSE(f.planner().boxLocationsMatch(plan));

    // Not saved on the main thread: the change is still being prepared when
    // the call returns.
    std::optional<bool> answer;
    f.planner().applyBoxLocations(plan, [&](bool ok) { answer = ok; });
    EXPECT_TRUE(f.model().isPreparingRecordChange());
    // This checks that the optional is empty, meaning the callback has not run yet. An answer of
    // false would fail here too, since an optional that holds false still counts as set.
    EXPECT_FALSE(answer);
    spinUntil([&] { return answer.has_value(); });
    f.h.waitForChange();
    ASSERT_EQ(answer, true);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Assign Box Locations"_s);
    // The plan has two copies to a box: copies 2 and 6 go to Box 1, copies 1 and 3 to Box 2.
    EXPECT_EQ(f.record(2).location(), u"Box 1"_s);
    EXPECT_EQ(f.record(1).location(), u"Box 2"_s);
    EXPECT_EQ(f.record(5).location(), QString()); // lent, not planned
    EXPECT_TRUE(f.planner().boxLocationsMatch(plan));
    // The copies changed, so the same plan is stale now.
    EXPECT_FALSE(f.planner().boxPlanIsCurrent(plan));

    // A fresh plan whose copies already carry their names needs no change.
    const qsizetype steps = f.model().undoSnapshotCount();
    // The answer is false here because no change was made, not because of an error. The unchanged
    // step count shows that no empty undo step was added.
    EXPECT_FALSE(f.run([&](auto done) { f.planner().applyBoxLocations(f.plan(), done); }));
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
}

// Saving does two things in one change: it adds the plan's boxes after those already saved, and it
// writes the box names into the planned copies as locations.
TEST(BoxPlannerActions, SaveBoxesAppendsTheBoxesAndStampsEveryPlannedCopy)
{
    PlannerFixture f;
    ASSERT_TRUE(f.ok);
    ASSERT_TRUE(f.change([](LibraryDocument &d) {
        d.setSavedBoxes({ SavedBox { samples::uuid(90), u"Shelf"_s, 10, {}, {}, CollectionSort::title, true } });
        QList<RecordItem> records = d.records();
        records[1].setLocation(u"Box 1"_s); // copy 2 already carries its box name
        d.setRecords(records);
    }));
    // The plan is made after the set-up change, which edited copy 2. A plan made earlier would be
    // stale and saving it would be refused.
    const BoxPlan plan = f.plan();
    const Timestamp before = f.record(2).updatedAt();
    // Moves the test clock on by an hour so that a new stamp can be told from the old one.
    f.clock.advance(std::chrono::hours(1));
    // Copy 99 is in no box: ignored.
    ASSERT_TRUE(f.run([&](auto done) {
        f.planner().savePackingPlan(plan, { samples::uuid(2), samples::uuid(99) }, done);
    }));
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Save Boxes"_s);
    const QList<SavedBox> &boxes = f.model().savedBoxes();
    // The Shelf box that was there before plus the two boxes of the plan.
    ASSERT_EQ(boxes.size(), 3);
    EXPECT_EQ(boxes.at(0).name, u"Shelf"_s);
    EXPECT_EQ(boxes.at(1).name, u"Box 1"_s);
    EXPECT_EQ(boxes.at(1).recordIDs, QList<QUuid>({ samples::uuid(2), samples::uuid(6) }));
    // Copy 2 was passed as packed and is in this box, so its mark is saved here. The mark for copy
    // 99 matches no box and is dropped.
    EXPECT_EQ(boxes.at(1).packedIDs, QSet<QUuid>({ samples::uuid(2) }));
    EXPECT_EQ(boxes.at(2).name, u"Box 2"_s);
    EXPECT_TRUE(boxes.at(2).packedIDs.isEmpty());
    EXPECT_EQ(boxes.at(2).capacity, 2);
    EXPECT_NE(f.record(2).updatedAt(), before);
    // Copy 2 already stood in Box 1, so its location did not change, yet it is stamped like the
    // other planned copies.
    EXPECT_EQ(f.record(2).updatedAt(), Timestamp::now(f.clock));
}

// The plan's names are Box 1 and Box 2. A saved box clashes with them even when its name differs
// only in case, accents or outer blanks, and a location held by a copy outside the plan clashes as
// well. The two kinds of clash have different alert titles.
TEST(BoxPlannerActions, SaveBoxesRefusesNamesAlreadyTaken)
{
    struct Case {
        const char *what;
        std::function<void(LibraryDocument &)> setUp;
        QString title;
    };
    const QString taken = u"Box names already saved"_s;
    const QString used = u"Box names already in use"_s;
    // Builds a set-up step that saves one box of the given name. The name is captured by value
    // because the step runs later, after the argument is gone.
    const auto boxNamed = [](const QString &name) {
        return [name](LibraryDocument &d) {
            d.setSavedBoxes({ SavedBox { samples::uuid(90), name, 10, {}, {}, CollectionSort::title, true } });
        };
    };
    const QList<Case> cases = {
        { "case", boxNamed(u"BOX 2"_s), taken },
        { "accents", boxNamed(u"B\u00F6x 1"_s), taken },
        { "blanks", boxNamed(u"  Box 1 "_s), taken },
        // A copy outside the plan already stands in "Box 1" by its Location.
        { "outside copy", [](LibraryDocument &d) {
             QList<RecordItem> records = d.records();
             records[4].setLocation(u"Box 1"_s); // copy 5, lent
             d.setRecords(records);
         }, used },
    };
    for (const Case &c : cases) {
        PlannerFixture f;
        ASSERT_TRUE(f.ok);
        ASSERT_TRUE(f.change(c.setUp)) << c.what;
        const QList<SavedBox> boxesBefore = f.model().savedBoxes();
        const QList<RecordItem> recordsBefore = f.model().records();
        // The plan is made inside the call, after the set-up, so the refusal comes from the names
        // and not from a stale plan.
        EXPECT_FALSE(f.run([&](auto done) { f.planner().savePackingPlan(f.plan(), {}, done); })) << c.what;
        EXPECT_EQ(alertTitle(f.model()), c.title) << c.what;
        // A refusal must leave both boxes and records as they were, so no part of the change may
        // be saved.
        EXPECT_EQ(f.model().savedBoxes(), boxesBefore) << c.what;
        EXPECT_EQ(f.model().records(), recordsBefore) << c.what;
    }
}

TEST(BoxPlannerActions, AStalePlanOrOneWithoutBoxesSavesNothingSilently)
{
    PlannerFixture f;
    ASSERT_TRUE(f.ok);
    const BoxPlan plan = f.plan();
    ASSERT_TRUE(f.change([](LibraryDocument &d) {
        QList<RecordItem> records = d.records();
        records[0].setNotes(u"changed"_s);
        d.setRecords(records);
    }));
    // Clears the alert first, so that the check at the end sees only what the three refused calls
    // posted.
    f.model().setAlert(std::nullopt);
    EXPECT_FALSE(f.run([&](auto done) { f.planner().savePackingPlan(plan, {}, done); }));
    EXPECT_FALSE(f.run([&](auto done) { f.planner().applyBoxLocations(plan, done); }));
    // A plan made from no records is valid but has no boxes, so there is nothing to save.
    const BoxPlan empty = BoxPlan::make({}, plan.options()).value();
    EXPECT_FALSE(f.run([&](auto done) { f.planner().savePackingPlan(empty, {}, done); }));
    EXPECT_FALSE(f.model().alert());
    EXPECT_TRUE(f.model().savedBoxes().isEmpty());
}

TEST(BoxPlannerActions, ExportWritesThePackingListWithTheMarks)
{
    PlannerFixture f;
    ASSERT_TRUE(f.ok);
    const BoxPlan plan = f.plan();
    const QSet<QUuid> packed = { samples::uuid(2) };

    // Cancelled: nothing written, no error.
    f.answer.reset();
    BoxPlannerActions::ExportOutcome outcome = f.planner().exportPackingList(plan, packed);
    EXPECT_FALSE(outcome.written);
    EXPECT_TRUE(outcome.error.isEmpty());

    const QString path = f.files.filePath(u"Sleevebox-Packing-List.md"_s);
    f.answer = path;
    outcome = f.planner().exportPackingList(plan, packed);
    EXPECT_TRUE(outcome.written);
    // The file must hold exactly the plan's own Markdown for the same marks, byte for byte in
    // UTF-8.
    EXPECT_EQ(readFile(path), plan.markdown(packed).toUtf8());

    // A folder that does not exist: the failure's text comes back.
    f.answer = f.files.filePath(u"missing/list.md"_s);
    outcome = f.planner().exportPackingList(plan, packed);
    EXPECT_FALSE(outcome.written);
    EXPECT_FALSE(outcome.error.isEmpty());
}

// The plan made on a worker is the plan made here, and its answers are kept;
// one made before a change of the library keeps none of them.
TEST(BoxPlannerActions, APlanMadeOnAWorkerIsThePlanMadeHere)
{
    PlannerFixture f;
    ASSERT_TRUE(f.ok);
    BoxPlanOptions options;
    // These options have to match those behind f.plan(), because the two plans are compared as
    // wholes below.
    options.capacity = 2;
    options.prefix = u"Box"_s;
    options.firstNumber = 1;
    QObject context;
    std::optional<Result<BoxPlan, BoxPlanError>> made;
    f.planner().makePlanInBackground(CollectionReportScope::all, CollectionFormatFilter::all, options, &context,
        [&](Result<BoxPlan, BoxPlanError> plan) { made = std::move(plan); });
    // The callback must not run inside the call itself, even for a library this small.
    EXPECT_FALSE(made.has_value());
    spinUntil([&] { return made.has_value(); });
    // The optional says that the callback ran, and the Result inside it says that a plan was made
    // rather than an error.
    ASSERT_TRUE(made && *made);
    EXPECT_TRUE(made->value() == f.plan());
    EXPECT_TRUE(f.planner().boxPlanIsCurrent(made->value()));
    EXPECT_FALSE(f.planner().boxLocationsMatch(made->value()));

    // Made, then the library changed before it landed: the plan comes, stale.
    made.reset();
    f.planner().makePlanInBackground(CollectionReportScope::all, CollectionFormatFilter::all, options, &context,
        [&](Result<BoxPlan, BoxPlanError> plan) { made = std::move(plan); });
    ASSERT_TRUE(f.change([&](LibraryDocument &document) {
        QList<RecordItem> records = document.records();
        records[0].setNotes(u"scratched"_s);
        document.setRecords(records);
    }));
    spinUntil([&] { return made.has_value(); });
    ASSERT_TRUE(made && *made);
    EXPECT_FALSE(f.planner().boxPlanIsCurrent(made->value()));

    // Options a plan refuses come back as the error.
    options.capacity = 0;
    made.reset();
    f.planner().makePlanInBackground(CollectionReportScope::all, CollectionFormatFilter::all, options, &context,
        [&](Result<BoxPlan, BoxPlanError> plan) { made = std::move(plan); });
    spinUntil([&] { return made.has_value(); });
    ASSERT_TRUE(made.has_value());
    EXPECT_FALSE(*made);
}

} // namespace
