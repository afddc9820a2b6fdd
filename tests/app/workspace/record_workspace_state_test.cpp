/*
 * Exercises the editing state of one record against a local fixture server, following a music
 * draft from lookup through review and save to undo. Most tests build a Workspace, which puts the
 * state on top of a model holding a single copy, and then drive the state directly without
 * widgets. Lookups and saves finish on the event loop, so a test queues the server's reply where
 * one is needed, starts the work, and waits on a condition before it reads the draft, the error or
 * the record.
 */
#include "workspace_harness.h"

#include "app/workspace/music_data_actions.h"
#include "app/workspace/music_metadata_request.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// The state is built on the harness's model, so f is declared first: members are destroyed in
// reverse order, and the state goes before the model.
struct Workspace {
    test::WorkspaceHarness f;
    std::unique_ptr<RecordWorkspaceState> state;
    test::AnsweringConfirmer confirmer;
    int finished = 0;

    // shape alters the copy before it enters the model, so the state starts from the shaped
    // record.
    explicit Workspace(const QString &tab = u"Details"_s, const std::function<void(RecordItem &)> &shape = {})
        : f(shape)
    {
        state = std::make_unique<RecordWorkspaceState>(f.model(), f.record(), tab);
        QObject::connect(state.get(), &RecordWorkspaceState::finished, [this] { ++finished; });
    }

    void preview()
    {
        state->loadMetadata(LookupSource::musicBrainz, false);
        f.until([&] { return !state->isLoading(); });
    }
};

} // namespace

TEST(RecordWorkspaceState, PreviewApplyAndSaveMakeOneUndoStep)
{
    Workspace w;
    w.f.serveRelease();
    const RecordItem before = w.f.record();
    // Counted before the lookup, so the later steps + 1 shows that preview and apply add no undo
    // step and the save adds exactly one.
    const qsizetype steps = w.f.model().undoSnapshotCount();

    w.preview();
    ASSERT_TRUE(w.state->metadataReview()) << w.state->error().value_or(QString()).toStdString();
    const MusicMetadataReview review = *w.state->metadataReview();
    EXPECT_EQ(review.original, before);
    EXPECT_EQ(review.draft, before.music());
    // An empty draft takes every field the preview fills.
    const MusicMetadataFields suggested = MusicMetadataSelection::suggestedFields(review.draft, review.preview);
    EXPECT_TRUE(suggested.contains(MusicMetadataField::tracks));
    EXPECT_TRUE(w.state->applyReview(suggested));
    EXPECT_EQ(w.state->draft().tracks(), review.preview.tracks());
    EXPECT_EQ(w.state->draft().source(), LookupSource::musicBrainz);
    EXPECT_TRUE(w.state->hasUnsavedChanges());
    EXPECT_EQ(w.f.record(), before) << "nothing reaches the library before Save Changes";

    w.state->save();
    EXPECT_TRUE(w.state->saving());
    w.f.until([&] { return !w.state->saving(); });
    EXPECT_EQ(w.state->error(), std::nullopt);
    EXPECT_EQ(w.f.record().music().tracks(), review.preview.tracks());
    // A finished save makes the stored record the new original; the draft then equals it and
    // nothing is left to revert.
    EXPECT_EQ(w.state->original(), w.f.record());
    EXPECT_FALSE(w.state->hasUnsavedChanges());
    EXPECT_FALSE(w.state->canRevertOrSave());
    EXPECT_EQ(w.f.model().undoSnapshotCount(), steps + 1);
    EXPECT_EQ(w.f.model().undoManager().undoActionName(), u"Edit Music Metadata"_s);

    // false goes back a step, as the restored music shows. The change is prepared on the event
    // loop, hence settle before the record is read.
    w.f.model().prepareHistoryChange(false);
    w.f.settle();
    EXPECT_EQ(w.f.record().music(), before.music());
}

TEST(RecordWorkspaceState, APreviewWhoseCopyChangedMeanwhileIsDropped)
{
    Workspace w;
    test::CannedReply held = test::CannedReply::jsonFile(test::RemoteHarness::dataFile(u"musicbrainz/release_music.json"_s));
    // The server keeps this reply until releaseHeld, which fixes the order: request sent, record
    // changed, answer delivered.
    held.hold = true;
    w.f.serveRelease(held);
    w.state->loadMetadata(LookupSource::musicBrainz, false);
    w.f.until([&] { return w.f.h.remote.server.heldCount() == 1; });

    // The edition changes elsewhere while the answer is on its way.
    w.f.model().updateRecord(samples::uuid(1), [](RecordItem &copy) { copy.setTitle(u"Example Album (Remaster)"_s); });
    // The test runs no event loop between the update and these two checks, so the state has to
    // react within updateRecord itself.
    EXPECT_TRUE(w.state->musicOutdated());
    EXPECT_FALSE(w.state->isLoading()) << "the running lookup is cancelled";
    // Lets the late answer out and waits until nothing is in flight, so an answer wrongly accepted
    // would show up in the checks below.
    w.f.h.remote.server.releaseHeld();
    QCoreApplication::processEvents();
    w.f.until([&] { return w.f.h.remote.transport.inFlight() == 0; });

    EXPECT_FALSE(w.state->metadataReview());
    EXPECT_EQ(w.state->draft(), w.state->original().music());
    EXPECT_EQ(w.state->error(), std::nullopt) << "a cancelled lookup never reports";
}

TEST(RecordWorkspaceState, AReviewRefusesWhenTheDraftChangedSinceThePreview)
{
    Workspace w;
    w.f.serveRelease();
    w.preview();
    ASSERT_TRUE(w.state->metadataReview());
    // The edit touches genres while the review asks only for tracks: a change outside the chosen
    // fields is enough for a refusal.
    w.state->editDraft([](MusicMetadata &music) { music.setGenres({ u"Jazz"_s }); });
    const MusicMetadata edited = w.state->draft();
    EXPECT_FALSE(w.state->applyReview({ MusicMetadataField::tracks }));
    EXPECT_EQ(w.state->draft(), edited);
}

TEST(RecordWorkspaceState, ClosingWithUnsavedWorkAsksAndKeepEditingStaysOpen)
{
    Workspace w(u"Tracks"_s);
    // Clean: closes at once without asking.
    {
        Workspace clean;
        clean.state->requestClose(std::nullopt, clean.confirmer);
        EXPECT_TRUE(clean.confirmer.asked.isEmpty());
        EXPECT_EQ(clean.finished, 1);
    }
    w.state->editDraft([](MusicMetadata &music) { music.setOriginalYear(1975); });
    w.confirmer.answer = false;
    w.state->requestClose(samples::uuid(7), w.confirmer);
    ASSERT_EQ(w.confirmer.asked.size(), 1);
    EXPECT_EQ(w.confirmer.asked.first().text, u"Discard unsaved record changes?"_s);
    EXPECT_EQ(w.confirmer.asked.first().confirmLabel, u"Discard Changes"_s);
    EXPECT_EQ(w.confirmer.asked.first().cancelLabel, u"Keep Editing"_s);
    EXPECT_EQ(w.finished, 0);
    EXPECT_EQ(w.state->pendingConnection(), std::nullopt) << "Keep Editing forgets the chosen copy";

    // A busy editor refuses silently; a dirty one alone also asks.
    w.state->revert();
    // revert has dropped the year, so the photos editor holds the only unsaved work. The last two
    // arguments are dirty and busy: with both set the count of questions stays at 1, with busy off
    // the next close asks and it becomes 2.
    w.state->report(RecordWorkspaceState::Editor::photos, true, true);
    w.state->requestClose(std::nullopt, w.confirmer);
    EXPECT_EQ(w.confirmer.asked.size(), 1);
    w.state->report(RecordWorkspaceState::Editor::photos, true, false);
    w.confirmer.answer = true;
    w.state->requestClose(std::nullopt, w.confirmer);
    EXPECT_EQ(w.confirmer.asked.size(), 2);
    EXPECT_EQ(w.finished, 1);
}

TEST(RecordWorkspaceState, ARefusedSaveKeepsTheDraftAndShowsTheAlertMessage)
{
    Workspace w(u"Edition"_s);
    // The draft accepts the five-digit year; it is the save that checks it, so the typed value is
    // still there to correct.
    w.state->editDraft([](MusicMetadata &music) { music.setOriginalYear(12345); });
    const MusicMetadata typed = w.state->draft();
    const RecordItem before = w.f.record();
    w.state->save();
    w.f.until([&] { return !w.state->saving(); });
    EXPECT_EQ(w.state->error(), u"Check the year, track durations and disc numbers."_s);
    EXPECT_EQ(w.state->draft(), typed);
    EXPECT_EQ(w.f.record(), before);
    EXPECT_TRUE(w.state->hasUnsavedChanges());
}

TEST(RecordWorkspaceState, TheModelRefusesMusicSavedFromAStaleCopy)
{
    test::WorkspaceHarness f;
    const RecordItem stale = f.record();
    // Only the catalogue number changes, yet the music save is refused: staleness is judged on
    // more than the music.
    f.model().updateRecord(samples::uuid(1), [](RecordItem &copy) { copy.setCatalogNumber(u"EX 2"_s); });
    const RecordItem now = f.record();
    MusicMetadata music;
    // The two differ only in a leading space and in case. Cleaning trims the first to Rock and
    // drops the second as a duplicate.
    music.setGenres({ u" Rock"_s, u"rock"_s });
    std::optional<bool> saved;
    f.model().musicData().saveMusic(music, stale, [&](bool ok) { saved = ok; });
    f.until([&] { return saved.has_value(); });
    EXPECT_EQ(saved, false);
    ASSERT_TRUE(f.model().alert());
    EXPECT_EQ(f.model().alert()->title, u"Record changed"_s);
    EXPECT_EQ(f.record(), now);

    // From the current copy it saves, with the genres cleaned.
    saved.reset();
    f.model().musicData().saveMusic(music, now, [&](bool ok) { saved = ok; });
    f.until([&] { return saved.has_value(); });
    EXPECT_EQ(saved, true);
    EXPECT_EQ(f.record().music().genres(), QStringList { u"Rock"_s });
}

TEST(RecordWorkspaceState, TheAutomaticLookupFillsAnEmptyCopyOnceOnAMusicTab)
{
    Workspace w(u"Details"_s);
    w.f.serveRelease();
    w.state->loadAutomaticMetadataIfNeeded();
    EXPECT_FALSE(w.state->attemptedAutomaticLookup()) << "hosted tabs do not use up the attempt";
    // Entering a music tab starts the lookup by itself; no second call is needed.
    w.state->setTab(u"Tracks"_s);
    EXPECT_TRUE(w.state->attemptedAutomaticLookup());
    w.f.until([&] { return !w.state->isLoading(); });
    EXPECT_FALSE(w.state->draft().tracks().isEmpty()) << w.state->error().value_or(QString()).toStdString();
    EXPECT_FALSE(w.state->metadataReview()) << "no review for the automatic fill";
    EXPECT_TRUE(w.state->hasUnsavedChanges());
    w.state->setTab(u"Details"_s);
    w.state->setTab(u"Credits"_s);
    EXPECT_EQ(w.f.h.requestsTo(u"/ws/2/release/"_s + test::linkedRelease).size(), 1);
}

TEST(RecordWorkspaceState, LookupFailuresShowInTheFooterAndKeepTheDraft)
{
    // The style gives the draft something to lose when the lookup fails.
    Workspace w(u"Tracks"_s, [](RecordItem &copy) {
        MusicMetadata music;
        music.setStyles({ u"Krautrock"_s });
        copy.setMusic(music);
    });
    w.f.serveRelease(test::CannedReply::withStatus(503));
    w.preview();
    ASSERT_TRUE(w.state->error());
    EXPECT_FALSE(w.state->error()->isEmpty());
    EXPECT_EQ(w.state->draft().styles(), QStringList { u"Krautrock"_s });

    // A copy without a Discogs link cannot preview from Discogs.
    w.state->loadMetadata(LookupSource::discogs, false);
    w.f.until([&] { return !w.state->isLoading(); });
    EXPECT_EQ(w.state->error(), u"This record has no linked Discogs edition."_s);
}
