/*
 * Exercises recoverCloudCopies on a real model, both for chosen copies and for a whole recovery
 * point, and checks that a refusal leaves the library as it was. The fixture fills the library,
 * and recover starts the recovery, spins the event loop until the callback answers and then waits
 * for the model's change to end. The caller passes the document it believes to be current, and the
 * tests vary that document, the ids and the backup to reach each refusal. An answer without a text
 * means success.
 */
#include "app/model/app_model_edits_support.h"

#include "app/model/undo_manager.h"
#include "app/sync/cloud_recovery_actions.h"
#include "core/backup/archive_samples.h"
#include "core/library/smart_collection.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

// Shared by the refusals for an outdated document and for ids that cannot be recovered.
const QString staleEditText = u"This copy changed while you were editing. Reopen it before saving."_s;

// A recovery point of copies 1 to 4, a wanted release (copy 6) and a sale of copy 5.
CollectionBackup cloudPoint()
{
    // Tests call this again to get their expected values, so each call has to build equal records,
    // wanted entries and sales.
    return CollectionBackup(
        samples::documentOf({ samples::copy(1), samples::copy(2), samples::copy(3), samples::copy(4) },
            { samples::wanted(40, 6) }, { samples::sold(5) }),
        {}, Timestamp(700002000));
}

struct RecoveryActionsFixture {
    test::ModelHarness h;
    // Only records and sales are taken over from the argument; a wantlist in it would be dropped.
    // When both are empty nothing is committed and the harness keeps its starting document.
    explicit RecoveryActionsFixture(const LibraryDocument &library)
    {
        h.start();
        LibraryDocument document = h.model->libraryDocument();
        document.setRecords(library.records());
        document.setSales(library.sales());
        if (!library.records().isEmpty() || !library.sales().isEmpty())
            EXPECT_TRUE(test::commit(h, document));
    }
    // The recovery's answer once its change has ended.
    std::optional<QString> recover(const QSet<QUuid> &ids, const LibraryDocument &expected, bool whole = false,
        const CollectionBackup &backup = cloudPoint())
    {
        // The outer optional tells whether the callback has run, the inner one carries the failure
        // text. A successful recovery is thus a set outer value holding nullopt, which has_value
        // on the outside still sees.
        std::optional<std::optional<QString>> answer;
        h.model->cloudRecovery().recoverCloudCopies(
            backup, ids, expected, whole, [&](const std::optional<QString> &failure) { answer = failure; });
        test::spinUntil([&] { return answer.has_value(); });
        h.waitForChange();
        EXPECT_TRUE(answer.has_value());
        // A missing callback yields a text rather than nullopt, so it cannot pass for a success.
        return answer.value_or(u"no answer"_s);
    }
};

} // namespace

TEST(CloudRecoveryActions, ChosenCopiesAreAppendedInThePointsOrderAndOneUndoTakesThemAway)
{
    RecoveryActionsFixture f(samples::documentOf({ samples::copy(1) }));
    const LibraryDocument before = f.h.model->libraryDocument();
    // The snapshot list and the file's bytes are taken before the recovery, as the later check
    // looks for a backup that is new and holds the old library.
    const QStringList snapshots = f.h.model->store().automaticBackupURLs();
    const QByteArray fileBefore = test::readFile(f.h.libraryPath());

    // The ids are a set and carry no order. Copies 2 and 3 must follow the existing copy 1 in the
    // order the point lists them, while copy 4 was not chosen and stays out.
    EXPECT_EQ(f.recover({ samples::uuid(3), samples::uuid(2) }, before), std::nullopt);
    EXPECT_EQ(f.h.model->records(), QList<RecordItem>({ samples::copy(1), samples::copy(2), samples::copy(3) }));
    // The wanted and sold entries of the point are never brought along.
    EXPECT_TRUE(f.h.model->wantlist().isEmpty());
    EXPECT_TRUE(f.h.model->sales().isEmpty());
    EXPECT_TRUE(test::hasNewSnapshotOf(*f.h.model, snapshots, fileBefore));
    EXPECT_EQ(f.h.model->undoManager().undoActionName(), CloudRecoveryActions::actionName);
    EXPECT_EQ(CloudRecoveryActions::actionName, u"Recover Cloud Copies"_s);

    // One step back has to restore the whole earlier document, so both copies were added by a
    // single change.
    f.h.model->prepareHistoryChange(false);
    f.h.waitForChange();
    EXPECT_EQ(f.h.model->libraryDocument(), before);
}

TEST(CloudRecoveryActions, ALibraryChangedSinceThePointWasOpenedIsStale)
{
    RecoveryActionsFixture f(samples::documentOf({ samples::copy(1) }));
    const LibraryDocument opened = f.h.model->libraryDocument();
    LibraryDocument edited = opened;
    QList<RecordItem> records = edited.records();
    records[0].setLocation(u"Shelf B"_s);
    edited.setRecords(records);
    ASSERT_TRUE(test::commit(f.h, edited));
    // Counted after the edit, so an equal count later shows that the refused recovery added no
    // undo step.
    const qsizetype steps = f.h.model->undoSnapshotCount();

    EXPECT_EQ(f.recover({ samples::uuid(2) }, opened), staleEditText);
    EXPECT_EQ(f.h.model->libraryDocument(), edited);
    EXPECT_EQ(f.h.model->undoSnapshotCount(), steps);
}

// The first two cases pair copy 2, which could be recovered by itself, with an id that cannot. An
// unchanged library then proves that nothing is recovered in part.
TEST(CloudRecoveryActions, IdsAlreadyPresentOrUnknownRefuseTheWholeSet)
{
    const struct {
        const char *name;
        QSet<QUuid> ids;
    } cases[] = {
        { "one already a copy", { samples::uuid(2), samples::uuid(1) } },
        { "one sold since", { samples::uuid(2), samples::uuid(3) } },
        { "a copy only the wantlist holds", { samples::uuid(6) } },
        { "an id the point lacks", { samples::uuid(77) } },
        { "nothing chosen", {} },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new library for each case, holding copy 1 and a sale of copy 3, so one case cannot
        // affect the next.
        RecoveryActionsFixture f(samples::documentOf({ samples::copy(1) }, {}, { samples::sold(3) }));
        const LibraryDocument before = f.h.model->libraryDocument();
        EXPECT_EQ(f.recover(c.ids, before), staleEditText);
        EXPECT_EQ(f.h.model->libraryDocument(), before);
    }
}

TEST(CloudRecoveryActions, TheWholePointGoesOnlyIntoAnEmptyLibrary)
{
    const QString nonEmptyText
        = u"Import requires an empty collection and Wantlist. Your existing collection has not been replaced."_s;
    {
        RecoveryActionsFixture f(samples::documentOf({ samples::copy(7) }));
        const LibraryDocument before = f.h.model->libraryDocument();
        // With whole set the id set is empty and not an error, unlike the "nothing chosen" case
        // above. Here the refusal comes from copy 7 being in the library.
        EXPECT_EQ(f.recover({}, before, true), nonEmptyText);
        EXPECT_EQ(f.h.model->libraryDocument(), before);
    }
    {
        RecoveryActionsFixture f(samples::documentOf({}));
        const LibraryDocument before = f.h.model->libraryDocument();
        EXPECT_EQ(f.recover({}, before, true), std::nullopt);
        // Unlike a recovery of chosen copies, the whole point brings its wantlist and sales too.
        EXPECT_EQ(f.h.model->records(), cloudPoint().document().records());
        EXPECT_EQ(f.h.model->wantlist(), cloudPoint().document().wantlist());
        EXPECT_EQ(f.h.model->sales(), cloudPoint().document().sales());
        EXPECT_EQ(f.h.model->undoManager().undoActionName(), u"Recover Cloud Copies"_s);
    }
}

TEST(CloudRecoveryActions, AnInvalidPointIsRefusedWithTheBackupsText)
{
    RecoveryActionsFixture f(samples::documentOf({}));
    const LibraryDocument before = f.h.model->libraryDocument();
    // Two copies with one id break the library's rules.
    const CollectionBackup broken(
        samples::documentOf({ samples::copy(1), samples::copy(1) }), {}, Timestamp(700002000));
    ASSERT_TRUE(broken.validate().has_value());
    // Compared with the validator's own message, so a new wording there needs no change here. The
    // chosen id does exist in the point, which leaves the broken document as the cause.
    EXPECT_EQ(f.recover({ samples::uuid(1) }, before, false, broken), broken.validate()->message());
    EXPECT_EQ(f.h.model->libraryDocument(), before);
}

TEST(CloudRecoveryActions, AChangeStartedWhileTheFileIsComparedRefusesTheRecovery)
{
    RecoveryActionsFixture f(samples::documentOf({}));
    const LibraryDocument before = f.h.model->libraryDocument();
    std::optional<std::optional<QString>> answer;
    f.h.model->cloudRecovery().recoverCloudCopies(cloudPoint(), { samples::uuid(1) }, before, false,
        [&](const std::optional<QString> &failure) { answer = failure; });
    // Started straight after the call, before the event loop runs again, so the recovery is still
    // open when the other change begins. It alters only the saved locations, which means that any
    // record found at the end could only come from the recovery.
    LibraryDocument other = before;
    other.setSavedLocations({ u"Shelf"_s });
    f.h.model->prepareRecordChange(other, u"Add"_s, false, [](bool) {});
    test::spinUntil([&] { return answer.has_value(); });
    f.h.waitForChange();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, u"Sync history is invalid or incomplete. Your local library was kept."_s);
    EXPECT_TRUE(f.h.model->records().isEmpty());
}
