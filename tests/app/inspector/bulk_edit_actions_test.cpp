/*
 * Runs bulk edits against a model seeded with saved copies, then checks the records, the undo
 * history, the alert and the bytes of the library file. An edit gives its answer through a
 * callback, and the change is awaited separately, so the fixture's helper waits for both before a
 * test compares anything. Time comes from a manual clock that moves only when it is advanced,
 * which makes the expected change date an exact value. The test of refusals calls the model
 * directly, because there the answer has to be in before the call returns.
 */
#include "app/model/app_model_edits_support.h"

#include "app/inspector/bulk_edit_actions.h"
#include "app/model/undo_manager.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// What one bulk edit is given.
struct Choices {
    // Unset means the field is left alone, while a set but empty location clears it, so the two
    // must stay distinct. The tests use designated initializers, which have to follow the order of
    // these members.
    std::optional<QString> location = std::nullopt;
    std::optional<MediaCondition> condition = std::nullopt;
    std::optional<MediaCondition> sleeve = std::nullopt;
    QStringList addTags = {};
    QStringList removeTags = {};
    std::optional<RecordStorageStatus> storageStatus = std::nullopt;
};

// The tags are tidied after they are set, so a copy starts out with its tags in tidied form.
RecordItem copyWith(int n, const QString &location, const QStringList &tags)
{
    RecordItem record = test::makeRecord(n, u"Title %1"_s.arg(n));
    record.setLocation(location);
    record.setTags(tags);
    record.tidyTags();
    return record;
}

// Four saved copies with their own locations and tags; the clock moved on
// since they were last changed.
struct Fixture {
    // Declared before the harness, which keeps a pointer to it: members are destroyed in reverse
    // order, so the clock outlives its user.
    test::ManualClock clock { QDateTime(QDate(2026, 5, 4), QTime(10, 0), QTimeZone::utc()) };
    test::ModelHarness h;

    explicit Fixture(QList<RecordItem> records = {})
    {
        h.clock = &clock;
        h.start();
        // An empty list stands for the four standard copies, so a fixture with no copies at all
        // cannot be asked for this way.
        if (records.isEmpty()) {
            records = { copyWith(1, u"Shelf A"_s, { u"Rock"_s, u"Live"_s }),
                copyWith(2, u"Shelf B"_s, { u"rock"_s }), copyWith(3, u"Crate"_s, { u"Röck"_s, u"Jazz"_s }),
                copyWith(4, u"Box 9"_s, { u"Rock"_s }) };
        }
        EXPECT_TRUE(test::seed(h, records));
        // Seeding happens at 10:00 and the edits from 11:00 on, so a change date equal to now()
        // tells an edited copy from one that was only seeded.
        clock.advance(std::chrono::hours(1));
    }
    AppModel &model() { return *h.model; }
    // Returns a copy, so a record fetched before an edit keeps its old values for comparison. An
    // id that is not found gives a default record.
    RecordItem record(int n) const
    {
        for (const RecordItem &r : h.model->records()) {
            if (r.id() == samples::uuid(n))
                return r;
        }
        return {};
    }
    QSet<QUuid> ids(const QList<int> &numbers) const
    {
        QSet<QUuid> result;
        for (int n : numbers)
            result.insert(samples::uuid(n));
        return result;
    }
    // Runs the edit and waits for its answer and its change.
    ChangeOutcome edit(const QSet<QUuid> &ids, const Choices &c)
    {
        std::optional<ChangeOutcome> outcome;
        // The callback writes to a local variable by reference, so this function must not return
        // before it has run.
        model().bulkEdit().bulkEdit(ids, c.location, c.condition, c.sleeve, c.addTags, c.removeTags, c.storageStatus,
            [&outcome](const ChangeOutcome &o) { outcome = o; });
        test::spinUntil([&] { return outcome.has_value(); });
        h.waitForChange();
        return outcome.value_or(ChangeOutcome(false));
    }
    // Equals the date of an edit only as long as the clock is not advanced between the edit and
    // the check.
    Timestamp now() const { return Timestamp::fromDateTime(clock.now()); }
};

} // namespace

// Every case must really change copies 1 to 3, since a copy that already holds the chosen values
// keeps its old date and would fail the check against now().
TEST(BulkEditActions, SetsTheChosenFieldsOfTheChosenCopiesOnly)
{
    const struct {
        const char *name;
        Choices choices;
        std::function<void(const RecordItem &edited, const RecordItem &before)> expect;
    } cases[] = {
        { "the empty location clears it", { .location = QString() },
            [](const RecordItem &e, const RecordItem &) { EXPECT_EQ(e.location(), QString()); } },
        { "a location is kept exactly as given", { .location = u"  Shelf C "_s },
            [](const RecordItem &e, const RecordItem &) { EXPECT_EQ(e.location(), u"  Shelf C "_s); } },
        { "grades and storage status, location kept",
            { .condition = MediaCondition::mint, .sleeve = MediaCondition::poor,
                .storageStatus = RecordStorageStatus::inStorage },
            [](const RecordItem &e, const RecordItem &b) {
                EXPECT_EQ(e.condition(), MediaCondition::mint);
                EXPECT_EQ(e.sleeveCondition(), MediaCondition::poor);
                EXPECT_EQ(e.storageStatus(), RecordStorageStatus::inStorage);
                EXPECT_EQ(e.location(), b.location());
                EXPECT_EQ(e.tags(), b.tags());
            } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const QList<RecordItem> before = f.model().records();
        EXPECT_TRUE(f.edit(f.ids({ 1, 2, 3 }), c.choices).saved);
        const QList<RecordItem> after = f.model().records();
        ASSERT_EQ(after.size(), before.size());
        // Positions 0 to 2 are copies 1 to 3 as seeded, and position 3 is the copy left out. The
        // size was asserted first because the lists are read by index.
        for (qsizetype i = 0; i < 3; ++i) {
            EXPECT_EQ(after[i].id(), before[i].id()); // same order
            c.expect(after[i], before[i]);
            EXPECT_EQ(after[i].updatedAt(), f.now());
            EXPECT_EQ(after[i].createdAt(), before[i].createdAt());
            EXPECT_EQ(after[i].title(), before[i].title());
        }
        EXPECT_EQ(after[3], before[3]); // not chosen
    }
}

// Tags match by a key that ignores case, surrounding spaces and the dots of ö, so Rock, rock and
// Röck are one tag. Removal comes first, then each added tag is appended unless its key is still
// there. In the second case copy 1 goes from Rock, Live to Live, and then to Live, rock, New.
TEST(BulkEditActions, TagsAreRemovedByKeyAndAddedAfterTheRemainingOnes)
{
    const struct {
        const char *name;
        QStringList add;
        QStringList remove;
        QStringList expected1; // copy 1 had Rock, Live
        QStringList expected3; // copy 3 had Röck, Jazz
    } cases[] = {
        { "a spaced upper-case removal removes every spelling", {}, { u" ROCK "_s }, { u"Live"_s }, { u"Jazz"_s } },
        { "a tag in both lists ends up in its added form after the rest", { u" rock"_s, u"New"_s }, { u"Rock"_s },
            { u"Live"_s, u"rock"_s, u"New"_s }, { u"Jazz"_s, u"rock"_s, u"New"_s } },
        { "an added tag the copy holds in another form keeps its own", { u"jazz"_s, u"ROCK"_s }, {},
            { u"Rock"_s, u"Live"_s, u"jazz"_s }, { u"Röck"_s, u"Jazz"_s } },
        { "blank entries add and remove nothing", { u""_s, u"  "_s, u"Blues"_s }, { u" "_s, u""_s },
            { u"Rock"_s, u"Live"_s, u"Blues"_s }, { u"Röck"_s, u"Jazz"_s, u"Blues"_s } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        EXPECT_TRUE(f.edit(f.ids({ 1, 3 }), { .addTags = c.add, .removeTags = c.remove }).saved);
        EXPECT_EQ(f.record(1).tags(), c.expected1);
        // In the third case copy 3 already holds both added tags by key, so it keeps Röck, Jazz.
        EXPECT_EQ(f.record(3).tags(), c.expected3);
        // Copy 2 has a matching tag too but is not chosen, so no removal may reach it.
        EXPECT_EQ(f.record(2).tags(), QStringList { u"rock"_s });
    }
}

TEST(BulkEditActions, OnlyCopiesThatChangeGetANewDateAndNothingChangedSavesNothing)
{
    // Copy 1 already has the location and the tag that the first edit sets, copy 2 has neither,
    // and copy 3 is left out of that edit.
    Fixture f({ copyWith(1, u"Shelf A"_s, { u"Rock"_s }), copyWith(2, u"Shelf B"_s, {}),
        copyWith(3, u"Shelf B"_s, {}) });
    const RecordItem first = f.record(1);
    const RecordItem third = f.record(3);
    // Later counts are relative to this one, so steps left by the seeding do not matter.
    const qsizetype steps = f.model().undoSnapshotCount();

    // Copy 1 already holds it all (its own spelling of the tag stays).
    EXPECT_TRUE(f.edit(f.ids({ 1, 2 }), { .location = u"Shelf A"_s, .addTags = { u"rock"_s } }).saved);
    EXPECT_EQ(f.record(1), first);
    EXPECT_EQ(f.record(2).location(), u"Shelf A"_s);
    EXPECT_EQ(f.record(2).tags(), QStringList { u"rock"_s });
    EXPECT_EQ(f.record(2).updatedAt(), f.now());
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 1);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Selected Records"_s);

    // Now nothing differs: true, no step, no save, no date.
    f.clock.advance(std::chrono::hours(1));
    const QByteArray file = test::readFile(f.h.libraryPath());
    const QString status = f.model().statusMessage();
    EXPECT_TRUE(f.edit(f.ids({ 1, 2, 3 }), { .removeTags = { u"Missing"_s } }).saved);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 1);
    EXPECT_EQ(f.record(1), first);
    EXPECT_EQ(f.record(3), third);
    EXPECT_EQ(f.model().statusMessage(), status);
    EXPECT_EQ(test::readFile(f.h.libraryPath()), file);
}

// An edit is refused as a whole: copies 1 and 2 exist in both cases, yet neither may change.
TEST(BulkEditActions, RefusalsChangeNothingAndSayWhy)
{
    const struct {
        const char *name;
        bool deleteCopy;
        bool busy;
        QString message;
    } cases[] = {
        { "a chosen copy was deleted meanwhile", true, false,
            u"A selected record is no longer in the collection. Nothing was changed."_s },
        { "another change is being saved", false, true, u"Wait for the current save to finish, then try again."_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        QSet<QUuid> chosen = f.ids({ 1, 2 });
        // The library holds copies 1 to 4, so this id stands for one deleted after it was chosen.
        if (c.deleteCopy)
            chosen.insert(samples::uuid(99));
        // The other change must still be in preparation when the edit is asked for, so it is not
        // waited for here.
        if (c.busy) {
            LibraryDocument other = f.model().libraryDocument();
            other.setSavedLocations({ u"Office"_s });
            f.model().prepareRecordChange(other, u"Other"_s, false, {});
            ASSERT_TRUE(f.model().isPreparingRecordChange());
        }
        const QList<RecordItem> before = f.model().records();
        const qsizetype steps = f.model().undoSnapshotCount();
        std::optional<ChangeOutcome> outcome;
        // The fixture's helper would wait for a late answer and so hide it; this call shows that a
        // refusal comes at once.
        f.model().bulkEdit().bulkEdit(chosen, QString(), MediaCondition::mint, std::nullopt, { u"New"_s }, {},
            std::nullopt, [&outcome](const ChangeOutcome &o) { outcome = o; });
        ASSERT_TRUE(outcome.has_value()); // answered at once
        EXPECT_FALSE(outcome->saved);
        ASSERT_TRUE(outcome->failure.has_value());
        EXPECT_EQ(outcome->failure->title, u"Change was not saved"_s);
        EXPECT_EQ(outcome->failure->message, c.message);
        EXPECT_EQ(f.model().alert(), outcome->failure);
        f.h.waitForChange();
        EXPECT_EQ(f.model().records(), before);
        // When busy, the other change still completes and adds its own step; the refused edit adds
        // none.
        EXPECT_EQ(f.model().undoSnapshotCount(), steps + (c.busy ? 1 : 0));
    }
}

// An empty set of ids is refused even though a field was chosen. With no failure in the outcome
// and no alert, there is nothing to show the user.
TEST(BulkEditActions, NoChosenCopyIsRefusedWithoutAWord)
{
    Fixture f;
    const qsizetype steps = f.model().undoSnapshotCount();
    const ChangeOutcome outcome = f.edit({}, { .location = QString() });
    EXPECT_FALSE(outcome.saved);
    EXPECT_FALSE(outcome.failure.has_value());
    EXPECT_FALSE(f.model().alert().has_value());
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
}

TEST(BulkEditActions, OneUndoRestoresTheLibraryFileByteForByte)
{
    Fixture f;
    const QByteArray before = test::readFile(f.h.libraryPath());
    // Two failed reads would both be empty and compare equal, so the first must have content.
    ASSERT_FALSE(before.isEmpty());
    EXPECT_TRUE(f.edit(f.ids({ 1, 2, 3, 4 }),
        { .location = u"Shelf Z"_s, .condition = MediaCondition::nearMint, .sleeve = MediaCondition::fair,
            .addTags = { u"Sale"_s }, .removeTags = { u"rock"_s }, .storageStatus = RecordStorageStatus::inStorage })
            .saved);
    // Proves that the edit reached the file; otherwise the last comparison would hold without any
    // undo.
    ASSERT_NE(test::readFile(f.h.libraryPath()), before);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Selected Records"_s);
    // Passing false goes one step back. That single step has to take back all six choices on all
    // four copies.
    f.model().prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_EQ(test::readFile(f.h.libraryPath()), before);
}
