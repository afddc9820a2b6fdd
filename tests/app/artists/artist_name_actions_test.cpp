// The artist name actions through the real change pipeline: one undo step
// each, refused without a change when the reviewed copies moved on.
#include "artists_support.h"

#include "app/artists/artist_name_actions.h"
#include "app/model/undo_manager.h"
#include "core/library/artist_name_review.h"
#include "core/store/library_store.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Drives ArtistNameActions against a seeded AppModel and checks what each call leaves behind: the
// records, the history revision, the undo title and the ChangeOutcome given to the completion.
// Each test builds its own ActionsFixture, so no state passes from one to the next. The usual path
// is to make an ArtistNameReview from the current records, send it through test::outcomeOf, which
// waits for the answer and for the harness, and compare with a document or revision taken earlier.
// Those snapshots have to come before the action, since afterwards the model answers with its new
// state.
const QString notChanged = u"Artist names were not changed"_s;

// Copies 1 and 2 share Discogs artist 7 under two spellings, 3 has a joint credit and no link, and
// 4 is another artist who serves as the untouched one. The locale member is built before the
// constructor body runs, so it is already pinned when the records are seeded.
struct ActionsFixture {
    test::ModelHarness h;
    test::PinnedLocale locale;

    ActionsFixture()
    {
        h.start();
        EXPECT_TRUE(test::seed(h, {
            test::linkedTo(test::makeRecord(1, u"One"_s, u"Prince"_s), 7),
            test::linkedTo(test::makeRecord(2, u"Two"_s, u"PRINCE"_s), 7),
            test::makeRecord(3, u"Three"_s, u"Prince & The Revolution"_s),
            test::makeRecord(4, u"Four"_s, u"Madonna"_s),
        }));
    }
    AppModel &model() { return *h.model; }
    ArtistNameActions &actions() { return h.model->artistNames(); }
    // Numbers start at 1, as in makeRecord, but stand for positions: record(2) reads
    // records().at(1). This holds as long as the records keep their seeded order and new ones are
    // appended.
    RecordItem record(int n) const { return h.model->records().at(n - 1); }
    QList<RecordItem> records(std::initializer_list<int> ns) const
    {
        QList<RecordItem> result;
        for (int n : ns)
            result.append(record(n));
        return result;
    }
};

} // namespace

TEST(ArtistNameActions, ApplyGivesEveryReviewedCopyOneGroupInOneUndoStep)
{
    ActionsFixture f;
    const LibraryDocument before = f.model().libraryDocument();
    // The name goes in with spaces and a line break around it and is expected back as plain
    // "Prince", so the trimming is covered too.
    const ArtistNameReview review = ArtistNameReview::make(f.records({ 1, 2, 3 }), u"  Prince \n"_s, true);

    const ChangeOutcome outcome
        = test::outcomeOf(f.h, [&](AppModel::Completion done) { f.actions().applyArtistNameReview(review, done); });
    ASSERT_TRUE(outcome.saved);
    for (int n : { 1, 2, 3 }) {
        const RecordItem copy = f.record(n);
        // Stops here when no preference was set, since the lines below dereference it.
        ASSERT_TRUE(copy.artistNamePreference()) << n;
        EXPECT_EQ(copy.artistNamePreference()->groupID(), review.groupID()) << n;
        EXPECT_EQ(copy.artistNamePreference()->name(), u"Prince"_s) << n;
        // Each keeps what it is credited with and linked to.
        EXPECT_EQ(copy.artistNamePreference()->creditedArtist(), before.records().at(n - 1).artist()) << n;
        EXPECT_EQ(copy.artist(), before.records().at(n - 1).artist()) << n;
        EXPECT_EQ(copy.artistNamePreference()->artists(),
            ArtistNamePreference::primaryArtistIdentities(before.records().at(n - 1)))
            << n;
        EXPECT_NE(copy.updatedAt(), before.records().at(n - 1).updatedAt()) << n;
    }
    // Copy 4 was not part of the review and has to be equal as a whole record.
    EXPECT_EQ(f.record(4), before.records().at(3));
    EXPECT_EQ(f.model().undoManager().undoMenuItemTitle(), u"Undo Set Preferred Artist Name"_s);

    // With false this call undoes. A single call has to bring all three records back, which shows
    // that they were changed as one step.
    f.model().prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_EQ(f.model().libraryDocument().records(), before.records());
}

TEST(ArtistNameActions, CopiesChangedSinceTheReviewOpenedAreRefusedUnchanged)
{
    ActionsFixture f;
    const QList<RecordItem> shown = f.records({ 1, 2 });
    const ArtistNameReview review = ArtistNameReview::make(shown, u"Prince"_s, true);
    // Edits copy 2 after the review was made, so review and `shown` both hold an older state of
    // it. Copy 1 is still current, yet the whole action has to be refused and not just the part
    // for copy 2.
    f.model().updateRecord(samples::uuid(2), [](RecordItem &r) { r.setNotes(u"signed"_s); });
    // Taken after the edit, so that the checks in the loop measure the refused actions alone.
    const qint64 revision = f.model().historyRevision();
    const LibraryDocument edited = f.model().libraryDocument();

    // Both actions work from outdated copies, apply through the review and restore through the
    // `shown` list, and have to fail with the same title and message.
    const struct {
        const char *label;
        std::function<void(AppModel::Completion)> action;
    } cases[] = {
        { "apply", [&](AppModel::Completion done) { f.actions().applyArtistNameReview(review, done); } },
        { "restore", [&](AppModel::Completion done) { f.actions().clearArtistNamePreferences(shown, done); } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const ChangeOutcome outcome = test::outcomeOf(f.h, c.action);
        EXPECT_FALSE(outcome.saved);
        ASSERT_TRUE(outcome.failure);
        EXPECT_EQ(outcome.failure->title, notChanged);
        EXPECT_EQ(outcome.failure->message, u"The reviewed copies changed. Reopen the artist-name review before applying."_s);
        // The alert of the app carries the same failure that the completion received.
        EXPECT_EQ(f.model().alert(), outcome.failure);
        EXPECT_EQ(f.model().historyRevision(), revision);
        EXPECT_EQ(f.model().libraryDocument().records(), edited.records());
    }
}

TEST(ArtistNameActions, RestoringNothingIsRefusedAndRestoringStampsEveryChosenCopy)
{
    ActionsFixture f;
    const qint64 revision = f.model().historyRevision();
    // An empty list is answered with a failure and must not use up a revision.
    const ChangeOutcome none
        = test::outcomeOf(f.h, [&](AppModel::Completion done) { f.actions().clearArtistNamePreferences({}, done); });
    ASSERT_TRUE(none.failure);
    EXPECT_EQ(none.failure->message, u"Choose at least one copy."_s);
    EXPECT_EQ(f.model().historyRevision(), revision);

    const ArtistNameReview review = ArtistNameReview::make(f.records({ 1 }), u"Prince"_s, false);
    ASSERT_TRUE(test::outcomeOf(f.h, [&](AppModel::Completion done) { f.actions().applyArtistNameReview(review, done); }));
    // Taken between apply and restore, so that a new stamp on copy 4 can come from the restore
    // alone.
    const Timestamp plainStamp = f.record(4).updatedAt();
    // The records are read inside the lambda, after the apply. A list taken earlier would show
    // copy 1 without its preferred name and be refused as changed.
    const ChangeOutcome restored = test::outcomeOf(
        f.h, [&](AppModel::Completion done) { f.actions().clearArtistNamePreferences(f.records({ 1, 4 }), done); });
    ASSERT_TRUE(restored.saved);
    EXPECT_FALSE(f.record(1).artistNamePreference());
    // A copy without a preferred name is stamped all the same.
    EXPECT_NE(f.record(4).updatedAt(), plainStamp);
    EXPECT_EQ(f.model().undoManager().undoMenuItemTitle(), u"Undo Restore Credited Artist Names"_s);
    // One revision for the apply and one for the restore; the refused empty restore added none.
    EXPECT_EQ(f.model().historyRevision(), revision + 2);
}

// A saved preference reaches new copies by way of the linked Discogs artist, not by spelling. Copy
// 5 is linked to artist 7 like the reviewed copies, so it takes their name and group although it
// is credited to "The Artist".
TEST(ArtistNameActions, ANewCopyOfTheSameDiscogsArtistTakesTheReviewedNameWhenSaved)
{
    ActionsFixture f;
    const ArtistNameReview review = ArtistNameReview::make(f.records({ 1, 2 }), u"Prince"_s, true);
    ASSERT_TRUE(test::outcomeOf(f.h, [&](AppModel::Completion done) { f.actions().applyArtistNameReview(review, done); }));

    LibraryDocument document = f.model().libraryDocument();
    QList<RecordItem> records = document.records();
    // Both new copies go behind the four seeded ones, which is why record(5) and record(6) find
    // them by position.
    records.append(test::linkedTo(test::makeRecord(5, u"Five"_s, u"The Artist"_s), 7));
    records.append(test::makeRecord(6, u"Six"_s, u"Prince"_s)); // the name alone never inherits
    document.setRecords(records);
    ASSERT_TRUE(test::outcomeOf(f.h, [&](AppModel::Completion done) {
        f.model().saveDocumentInBackground(document, u"Add Record"_s, false, true, {}, done);
    }));
    ASSERT_TRUE(f.record(5).artistNamePreference());
    EXPECT_EQ(f.record(5).artistNamePreference()->name(), u"Prince"_s);
    EXPECT_EQ(f.record(5).artistNamePreference()->groupID(), review.groupID());
    EXPECT_FALSE(f.record(6).artistNamePreference());
}

TEST(ArtistNameActions, WhileAnotherChangeIsPreparedEachActionIsRefused)
{
    ActionsFixture f;
    const ArtistNameReview review = ArtistNameReview::make(f.records({ 1 }), u"Prince"_s, true);
    // Starts another change and leaves it unfinished, so that the next call meets a busy model.
    f.model().prepareRecordChange(f.model().libraryDocument(), u"Other"_s, false, [](bool) {});
    ASSERT_TRUE(f.model().isPreparingRecordChange());
    std::optional<ChangeOutcome> outcome;
    // Called directly and not through outcomeOf, because the refusal has to arrive before the call
    // returns: `outcome` is read on the next line without a turn of the event loop in between.
    f.actions().applyArtistNameReview(review, [&](const ChangeOutcome &o) { outcome = o; });
    ASSERT_TRUE(outcome && outcome->failure);
    EXPECT_EQ(outcome->failure->title, u"Change was not saved"_s);
    EXPECT_EQ(outcome->failure->message, u"Wait for the current save to finish, then try again."_s);
    // Lets the other change come to its end before the fixture is destroyed.
    f.h.waitForChange();
}

TEST(ArtistNameActions, ASharedSortNameWhoseSaveFailsLeavesTheModelAsItWas)
{
    ActionsFixture f;
    const LibraryDocument before = f.model().libraryDocument();
    const qint64 revision = f.model().historyRevision();
    // Someone else rewrote the file: the commit must refuse.
    {
        // A second store on the same path replaces the library with an empty document, so the file
        // no longer holds what the model knows. An empty answer from save means that it went
        // through, and the test depends on that.
        LibraryStore other(f.h.libraryPath());
        LibraryDocument theirs = before;
        theirs.setRecords({});
        ASSERT_FALSE(other.save(theirs, false).has_value());
    }
    std::optional<ChangeOutcome> outcome;
    f.actions().setSharedArtistSortName(u"prince"_s, u"Prince"_s, [&](const ChangeOutcome &o) { outcome = o; });
    // Handed to the pipeline: no unsaved value is shown while the change is decided.
    EXPECT_EQ(f.model().libraryDocument().records(), before.records());
    // Waits for the answer first and for the harness after it, so that the checks below see the
    // settled state.
    test::spinUntil([&] { return outcome.has_value(); });
    f.h.waitForChange();
    ASSERT_TRUE(outcome);
    EXPECT_FALSE(outcome->saved);
    EXPECT_EQ(f.model().libraryDocument().records(), before.records());
    EXPECT_EQ(f.model().historyRevision(), revision);
}
