/*
 * Checks how edits reach the stored library without a form: drafts saved against the copy they
 * were started from, immediate edits, and edits prepared in the background. Each test gets a
 * harness seeded with two records. A draft save is refused when a field the form covers has
 * changed since the original was taken, when the draft is invalid, or while another change is
 * being prepared; the refusal reports the alert the model shows. Immediate edits wait behind a
 * running change instead of being refused.
 */
#include "app/model/app_model_edits_support.h"

#include "app/browser/browse_state.h"
#include "app/inspector/record_editing.h"
#include "app/model/undo_manager.h"
#include "core/editing/record_edit_draft.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Record 1 carries a plain sort name and record 2 a sort name override; the shared sort name test
// relies on that difference.
struct Editing {
    test::ModelHarness h;

    Editing()
    {
        h.start();
        RecordItem miles = test::makeRecord(1, u"Kind of Blue"_s);
        miles.setArtistSortName(u"Davis, Miles"_s);
        RecordItem beatles = test::makeRecord(2, u"Abbey Road"_s, u"The Beatles"_s);
        beatles.setArtistSortNameOverride(u"Beatles, The"_s);
        EXPECT_TRUE(test::seed(h, { miles, beatles }));
    }
    AppModel &model() { return *h.model; }
    RecordEditing &editing() { return h.model->recordEditing(); }
    // Returns a copy, so a value taken earlier can be compared after later edits. The record must
    // exist, because the lookup result is dereferenced unchecked.
    RecordItem record(int n) const { return *h.model->recordEditing().record(samples::uuid(n)); }

    // Saves and waits; the result `done` reported (its own alert in `failure`).
    std::optional<bool> save(const RecordEditDraft &draft, const RecordItem &original)
    {
        // Stays empty if the callback never runs, so comparing the result with true or false also
        // proves that an outcome was reported.
        std::optional<bool> result;
        editing().saveRecordDetails(draft, original, [&](const ChangeOutcome &outcome) {
            result = outcome.saved;
            failure = outcome.failure;
        });
        // The callback writes to a local through a reference, so the wait has to come before the
        // return.
        h.waitForChange();
        return result;
    }
    // Overwritten by each reported outcome, so it describes the latest save only.
    std::optional<AlertMessage> failure;
};

TEST(RecordEditingSave, SavesTheDraftAsOneUndoableChange)
{
    Editing f;
    const RecordItem original = f.record(1);
    const qsizetype steps = f.model().undoSnapshotCount();
    RecordEditDraft draft(original);
    draft.record.setTitle(u"Kind of Blue (Legacy)"_s);
    // Prices and tags are kept as typed text in the draft and parsed on saving: 19,99 becomes
    // 19.99, and the comma-separated tags become a list of two.
    draft.paid = u"19,99"_s;
    draft.tags = u"jazz, modal"_s;

    EXPECT_EQ(f.save(draft, original), true);
    const RecordItem saved = f.record(1);
    EXPECT_EQ(saved.title(), u"Kind of Blue (Legacy)"_s);
    EXPECT_EQ(saved.purchasePrice(), samples::decimal(u"19.99"));
    EXPECT_EQ(saved.tags(), (QStringList { u"jazz"_s, u"modal"_s }));
    EXPECT_NE(saved.updatedAt(), original.updatedAt());
    EXPECT_EQ(f.model().undoSnapshotCount(), steps + 1);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Record Details"_s);

    // Passing false goes one step back. Title, price and tags return together, which shows that
    // they were saved as one change.
    f.model().prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_EQ(f.record(1), original);
}

TEST(RecordEditingSave, StaleDraftIsRefusedAndNothingIsOverwritten)
{
    Editing f;
    const RecordItem original = f.record(1);
    RecordEditDraft draft(original);
    draft.record.setNotes(u"Draft notes"_s);

    // Someone else changes the title meanwhile.
    f.editing().editNow(samples::uuid(1), [](RecordItem &r) { r.setTitle(u"Kind of Blue (Mono)"_s); });
    // Both baselines are taken after the outside edit, so any difference found below could only
    // come from the refused save.
    const RecordItem newer = f.record(1);
    const qsizetype steps = f.model().undoSnapshotCount();

    EXPECT_EQ(f.save(draft, original), false);
    // The draft changed only the notes and the other edit only the title, yet nothing is merged: a
    // newer value in any field the form covers refuses the whole draft.
    EXPECT_EQ(f.record(1), newer);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
    ASSERT_TRUE(f.model().alert());
    EXPECT_EQ(f.model().alert()->title, u"Record changed"_s);
    EXPECT_EQ(f.failure, f.model().alert()) << "the refusal hands its own alert on";
    EXPECT_EQ(f.model().alert()->message,
        u"This copy changed or was removed. Your draft has not been saved. "
        u"Reload the saved record before trying again."_s);

    // A removed copy is refused the same way.
    RecordItem gone = original;
    // Draft and original share the unknown id 99, so they agree with each other and the refusal
    // comes from the missing stored copy.
    gone.setId(samples::uuid(99));
    EXPECT_EQ(f.save(RecordEditDraft(gone), gone), false);
    EXPECT_EQ(f.model().alert()->title, u"Record changed"_s);
}

TEST(RecordEditingSave, FieldsTheFormDoesNotCoverKeepTheirNewerValues)
{
    Editing f;
    const RecordItem original = f.record(1);
    RecordEditDraft draft(original);
    draft.record.setNotes(u"Draft notes"_s);

    const ListeningEntry played(samples::uuid(50), Timestamp(800000000), u"Loud"_s);
    // The draft still holds the log from before this entry, so writing its record back whole would
    // erase the entry. The save has to start from the stored copy and carry over only what the
    // form covers.
    f.editing().editNow(samples::uuid(1), [&](RecordItem &r) { r.setListeningLog({ played }); });

    EXPECT_EQ(f.save(draft, original), true);
    EXPECT_EQ(f.record(1).notes(), u"Draft notes"_s);
    EXPECT_EQ(f.record(1).listeningLog(), QList { played });
}

TEST(RecordEditingSave, InvalidOrUnchangedDrafts)
{
    Editing f;
    const RecordItem original = f.record(1);
    const qsizetype steps = f.model().undoSnapshotCount();

    RecordEditDraft invalid(original);
    // The year stays text in the draft, so a bad one can be held there and is rejected only on
    // saving.
    invalid.year = u"1959a"_s;
    EXPECT_EQ(f.save(invalid, original), false);
    ASSERT_TRUE(f.model().alert());
    EXPECT_EQ(f.model().alert()->title, u"Check record details"_s);
    EXPECT_EQ(f.model().alert()->message, u"Edition year must be a positive whole number or blank."_s);
    EXPECT_EQ(f.failure, f.model().alert());

    // Text that applies to the same copy saves nothing.
    RecordEditDraft same(original);
    // A blank price means no price, which is what record 1 already has.
    same.paid = u" "_s;
    // The outcome is true although no undo step is added: a draft with nothing to write counts as
    // saved, not as refused.
    EXPECT_EQ(f.save(same, original), true);
    EXPECT_EQ(f.record(1), original);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
}

TEST(RecordEditingSave, NewArtistTakesTheSharedSortName)
{
    Editing f;
    const RecordItem original = f.record(1);
    RecordEditDraft draft(original);
    // Differs from record 2's artist only in letter case and still matches it. The old sort name,
    // Davis, Miles, belonged to the previous artist and is dropped, and record 2's override is
    // taken over.
    draft.record.setArtist(u"the beatles"_s);
    EXPECT_EQ(f.save(draft, original), true);
    EXPECT_EQ(f.record(1).artistSortName(), std::nullopt);
    EXPECT_EQ(f.record(1).artistSortNameOverride(), std::optional(u"Beatles, The"_s));
}

TEST(RecordEditingSave, RefusedWhileAnotherChangeIsPrepared)
{
    Editing f;
    const RecordItem original = f.record(1);
    f.editing().editInBackground(samples::uuid(2), [](RecordItem &r) { r.setNotes(u"busy"_s); });
    ASSERT_TRUE(f.model().isPreparingRecordChange());
    RecordEditDraft draft(original);
    draft.record.setNotes(u"mine"_s);
    std::optional<ChangeOutcome> result;
    // Called directly because save() waits for the running change. Here the refusal must be
    // reported before the call returns, which the check right after it proves.
    f.editing().saveRecordDetails(draft, original, [&](const ChangeOutcome &outcome) { result = outcome; });
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->saved);
    EXPECT_EQ(f.model().alert()->message, u"Wait for the current save to finish, then try again."_s);
    EXPECT_EQ(result->failure, f.model().alert()) << "the refusal hands its own alert on";
    // The refused save must not disturb the change already under way, so record 2 still gets its
    // notes.
    f.h.waitForChange();
    EXPECT_EQ(f.record(2).notes(), u"busy"_s);
}

TEST(RecordEditingWrites, SynchronousEditWaitsBehindAChangeBeingPrepared)
{
    Editing f;
    f.editing().editInBackground(samples::uuid(1), [](RecordItem &r) { r.setNotes(u"from the pipeline"_s); });
    ASSERT_TRUE(f.model().isPreparingRecordChange());
    // Both edits touch record 1 in different fields. If this one were written from the copy as it
    // stands now, whichever finished last would undo the other.
    f.editing().editNow(samples::uuid(1), [](RecordItem &r) { r.setReleaseYear(1959); });
    // The first wait covers the background preparation, the second whatever change is still left,
    // including the edit that was held back.
    ASSERT_TRUE(test::spinUntil([&] { return !f.model().isPreparingRecordChange(); }));
    f.h.waitForChange();
    // Neither edit was lost.
    EXPECT_EQ(f.record(1).notes(), u"from the pipeline"_s);
    EXPECT_EQ(f.record(1).releaseYear(), 1959);
    // Unlike a draft save at such a moment, this edit is held back and then applied, so the user
    // sees no alert.
    EXPECT_FALSE(f.model().alert());
}

TEST(RecordEditingWrites, ValueEditsBecomeManual)
{
    Editing f;
    // Sets up a price that came from a lookup, with a source and a check time, so the test can see
    // both being replaced.
    f.editing().editNow(samples::uuid(1), [](RecordItem &r) {
        PriceRange value = r.value();
        value.median = samples::decimal(u"30");
        value.source = LookupSource::discogs;
        value.checkedAt = Timestamp(1);
        r.setValue(value);
    });
    f.model().browse().setSelectedRecordID(samples::uuid(1));
    // Typing the number already stored still makes it the user's own value.
    f.editing().updateSelectedValue([](PriceRange &value) { value.median = samples::decimal(u"30"); });
    EXPECT_EQ(f.record(1).value().source, LookupSource::manual);
    // The check time belonged to the lookup and is cleared along with its source.
    EXPECT_EQ(f.record(1).value().checkedAt, std::nullopt);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Record"_s);

    // The median was the only price set here; once it is gone, the value has no source at all, not
    // even manual.
    f.editing().updateSelectedValue([](PriceRange &value) { value.median.reset(); });
    EXPECT_EQ(f.record(1).value().source, std::nullopt);

    f.model().browse().setSelectedRecordID(std::nullopt);
    const RecordItem before = f.record(1);
    // Without a selected record there is nothing to edit, so the call changes nothing.
    f.editing().updateSelectedValue([](PriceRange &value) { value.low = samples::decimal(u"1"); });
    EXPECT_EQ(f.record(1), before);
}

} // namespace
