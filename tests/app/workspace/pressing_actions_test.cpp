/*
 * Checks how pressing evidence is written to a record. A save takes the new evidence together with
 * the copy the caller started from, and is refused if the stored record has since changed in a way
 * that matters to the pressing. The Pressing fixture seeds one record, and its save() waits for
 * the change and returns the callback's answer, which the tests compare along with the record, the
 * undo history and the alert. The last test uses a scan harness instead, to follow a reference
 * lookup to the server.
 */
#include "app/model/app_model_edits_support.h"

#include "app/inspector/record_editing.h"
#include "app/model/undo_manager.h"
#include "app/scan/scan_session_harness.h"
#include "app/workspace/pressing_actions.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// The tests compare both texts with the alert word for word, so a change of wording in the app has
// to be repeated here.
const QString refusedTitle = u"Pressing evidence was not saved"_s;
const QString refusedMessage = u"The record changed or the evidence is incomplete. Reopen the guide before saving. "
                               u"Your collection has not been changed."_s;

struct Pressing {
    test::ModelHarness h;

    Pressing()
    {
        h.start();
        EXPECT_TRUE(test::seed(h, { test::makeRecord(1, u"Abbey Road"_s, u"The Beatles"_s) }));
    }
    AppModel &model() { return *h.model; }
    // Returns a copy, so a test can keep the record as it was before a save and pass it on later
    // as a stale original. The seeded record must exist, as the optional is dereferenced
    // unchecked.
    RecordItem record() const { return *h.model->recordEditing().record(samples::uuid(1)); }

    // The callback writes into a local variable, so the wait has to come before the return. If no
    // answer arrives, the result stays empty and equals neither true nor false, which sets silence
    // apart from a refusal.
    std::optional<bool> save(const PressingEvidence &evidence, const RecordItem &original)
    {
        std::optional<bool> result;
        model().pressing().savePressing(evidence, original, [&](bool ok) { result = ok; });
        h.waitForChange();
        return result;
    }
};

// Keeps the sides already in base and adds one. The new side gets a random id, so two calls give
// different evidence even for the same text.
PressingEvidence withSide(const PressingEvidence &base, const QString &inscription)
{
    PressingEvidence evidence = base;
    QList<RunoutObservation> sides = evidence.observations();
    sides.append(RunoutObservation(QUuid::createUuid(), 1, u"A"_s, inscription, RunoutObservation::Method::etched));
    evidence.setObservations(sides);
    return evidence;
}

} // namespace

TEST(PressingActions, SavesTheEvidenceAsOneUndoableChange)
{
    Pressing f;
    const RecordItem original = f.record();
    const PressingEvidence draft = withSide(original.pressing(), u"YEX 749-1"_s);

    EXPECT_EQ(f.save(draft, original), true);
    EXPECT_EQ(f.record().pressing(), draft);
    EXPECT_NE(f.record().updatedAt(), original.updatedAt());
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Pressing Evidence"_s);

    // The argument false asks for the step back. The whole record must then equal the original,
    // not just its pressing part.
    f.model().prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_EQ(f.record(), original);
}

TEST(PressingActions, SavingTwiceFromAStaleDraftRefusesTheSecondAndChangesNothing)
{
    Pressing f;
    const RecordItem original = f.record();
    EXPECT_EQ(f.save(withSide(original.pressing(), u"YEX 749-1"_s), original), true);
    const RecordItem saved = f.record();
    // Counted after the first save, so an undo step left behind by the refused second save would
    // show up as a difference.
    const qsizetype steps = f.model().undoSnapshotCount();

    // A second guide opened on the same old copy saves other evidence.
    EXPECT_EQ(f.save(withSide(original.pressing(), u"YEX 750-2"_s), original), false);
    EXPECT_EQ(f.record(), saved);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
    ASSERT_TRUE(f.model().alert());
    EXPECT_EQ(f.model().alert()->title, refusedTitle);
    EXPECT_EQ(f.model().alert()->message, refusedMessage);
}

TEST(PressingActions, RefusedWhenTheDigestOrLimitsChangeAndSilentWhenTheCopyIsGone)
{
    Pressing f;
    const RecordItem original = f.record();

    // The catalogue number enters the pressing digest.
    f.model().recordEditing().editNow(samples::uuid(1), [](RecordItem &r) { r.setCatalogNumber(u"PCS 7088"_s); });
    const RecordItem edited = f.record();
    // The evidence itself was not touched in the meantime. The new catalogue number alone makes
    // the original stale.
    EXPECT_EQ(f.save(withSide(original.pressing(), u"YEX 749-1"_s), original), false);
    EXPECT_EQ(f.record(), edited);
    ASSERT_TRUE(f.model().alert());
    EXPECT_EQ(f.model().alert()->message, refusedMessage);

    // Evidence beyond its limits: a blank side.
    f.model().setAlert(std::nullopt);
    // This draft starts from the current record, which rules out staleness as the cause: the side
    // named with a single space is what gets it refused.
    PressingEvidence blankSide = edited.pressing();
    blankSide.setObservations({ RunoutObservation(QUuid::createUuid(), 1, u" "_s, u"x"_s, {}) });
    EXPECT_EQ(f.save(blankSide, edited), false);
    ASSERT_TRUE(f.model().alert());
    EXPECT_EQ(f.model().alert()->title, refusedTitle);

    // A copy deleted meanwhile: false without an alert.
    f.model().setAlert(std::nullopt);
    RecordItem gone = edited;
    // Id 99 was never seeded, so to the model this looks like a copy that has been removed.
    gone.setId(samples::uuid(99));
    EXPECT_EQ(f.save(withSide(gone.pressing(), u"YEX 749-1"_s), gone), false);
    EXPECT_FALSE(f.model().alert());
    EXPECT_EQ(f.record(), edited);
}

TEST(PressingActions, RefusedWhileAnotherChangeIsPrepared)
{
    Pressing f;
    const RecordItem original = f.record();
    f.model().recordEditing().editInBackground(samples::uuid(1), [](RecordItem &r) { r.setNotes(u"busy"_s); });
    ASSERT_TRUE(f.model().isPreparingRecordChange());
    std::optional<bool> result;
    f.model().pressing().savePressing(withSide(original.pressing(), u"YEX 749-1"_s), original,
        [&](bool ok) { result = ok; });
    // Nothing is waited for between the call and this check, so the refusal must reach the
    // callback at once. The alert has a different title from the one for stale evidence.
    EXPECT_EQ(result, false);
    ASSERT_TRUE(f.model().alert());
    EXPECT_EQ(f.model().alert()->title, u"Change was not saved"_s);
    // Lets the background edit finish before the fixture is destroyed.
    f.h.waitForChange();
}

// The pressing reference goes where the settings point the Discogs lookups,
// not to the public host.
TEST(PressingActions, ReferenceUsesTheConfiguredDiscogsAddress)
{
    test::ScanHarness h;
    h.start();
    h.remote.server.addReply(
        u"/releases/4001"_s, test::CannedReply::jsonFile(test::RemoteHarness::dataFile(u"discogs/release_pressing.json"_s)));
    // The lookup is asynchronous. run() passes in the callback and hands back the result it was
    // called with.
    const auto result = h.remote.run<PressingReference>(
        [&](auto done) { h.model->pressing().loadPressingReference(4001, {}, done); });
    ASSERT_TRUE(result.ok()) << result.error().message().toStdString();
    EXPECT_EQ(result.value().id, 4001);
    ASSERT_EQ(h.remote.server.requests().size(), 1);
    EXPECT_EQ(h.remote.server.requests().first().path, u"/releases/4001"_s);
}
