/*
 * Checks that importing a Discogs preview into the library is refused or saved as a whole, takes
 * one undo step and adds no duplicates when repeated. The tests build entries by hand, seed the
 * library through ImportHarness, then hand entries, selection, reviewed matches and links to the
 * model and read the outcome passed to the callback. Two of them also write a checkpoint file,
 * which a DiscogsImportReview restores and compares with the library. In the crash pair a child
 * process works on the parent's folder, so the parent lets go of its model first and opens the
 * library again afterwards.
 */
#include "app/model/app_model_harness.h"
#include "core/imports/discogs_import_support.h"

#include "app/imports/discogs_import_actions.h"
#include "app/imports/discogs_import_review.h"
#include "app/model/undo_manager.h"
#include "core/imports/discogs_import_checkpoint_store.h"
#include "core/imports/discogs_import_plan.h"
#include "core/store/library_store.h"
#include "support/killed_child.h"

#include <QDir>

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using namespace sleevebox::test;

namespace {

// Compared in full, so new wording in the import action needs the same change here.
const QString changedMessage
    = u"A matching release was added while the preview was open. Start a new preview before importing these copies."_s;

// The kind comes last here so that it can default to collection; importEntry takes it first.
DiscogsImportEntry entry(qint64 instance, qint64 release, DiscogsImportKind kind = DiscogsImportKind::collection)
{
    return importEntry(kind, instance, release);
}

QSet<QUuid> idsOf(const QList<DiscogsImportEntry> &entries)
{
    QSet<QUuid> ids;
    for (const DiscogsImportEntry &e : entries)
        ids.insert(e.id());
    return ids;
}

// A downloaded preview of `entries` (one page per list), all chosen.
DiscogsImportCheckpoint downloaded(const QList<DiscogsImportEntry> &entries)
{
    DiscogsImportCheckpoint checkpoint;
    checkpoint.entries = entries;
    checkpoint.selected = idsOf(entries);
    checkpoint.context = DiscogsImportContext { u"collector"_s, {}, {} };
    checkpoint.kinds = { DiscogsImportKind::collection, DiscogsImportKind::wantlist };
    // Two kinds sit at positions 0 and 1, so 2 means both are done, in agreement with complete
    // below.
    checkpoint.kindIndex = 2;
    checkpoint.complete = checkpoint.started = true;
    for (DiscogsImportKind kind : checkpoint.kinds) {
        // A kind without entries still gets its page, with a total of 0. Three collection entries
        // and one wantlist entry give two stamps, with totals 3 and 1.
        DiscogsImportPageStamp stamp { kind, 1, 0, {}, {} };
        for (const DiscogsImportEntry &e : entries) {
            if (e.kind == kind) {
                stamp.ids.append(e.id());
                // Needs a release ID on each entry's record; entry() takes one as an argument.
                stamp.releaseIDs.append(*e.record.discogsReleaseID());
            }
        }
        stamp.total = stamp.ids.size();
        checkpoint.downloadedPages.append(stamp);
    }
    return checkpoint;
}

// Counts both plain JSON files and files with the store's snapshot extension, so a test can
// compare the number before and after a change.
qsizetype snapshotCount(AppModel &model)
{
    return QDir(model.store().backupDirectoryURL())
        .entryList({ u"*.json"_s, u"*."_s + LibraryStore::snapshotExtension }, QDir::Files)
        .size();
}

struct ImportHarness : ModelHarness {
    // Stays empty until the callback runs, which tells an import that never answered from one that
    // was refused.
    std::optional<ChangeOutcome> outcome;

    // Goes through the model's own record change, so the copy is committed like a user's edit. The
    // number n fixes the record's id: a link to samples::uuid(1) points at the copy added with n =
    // 1.
    bool addOwnedCopy(int n, qint64 release)
    {
        LibraryDocument document = model->libraryDocument();
        QList<RecordItem> records = document.records();
        RecordItem::Init fields = samples::init();
        fields.id = samples::uuid(n);
        fields.discogsReleaseID = release;
        records.append(RecordItem(fields));
        document.setRecords(records);
        bool committed = false;
        model->prepareRecordChange(document, u"Add Record"_s, false, [&committed](bool ok) { committed = ok; });
        // The callback writes to a local variable, so the change has to finish before this method
        // returns.
        waitForChange();
        return committed;
    }

    void import(const QList<DiscogsImportEntry> &entries, const QSet<QUuid> &selected,
        const QSet<QUuid> &reviewed = {}, const QHash<QUuid, QUuid> &links = {})
    {
        // Clears the result of an earlier import in the same test, which would otherwise pass for
        // this one's.
        outcome.reset();
        model->importDiscogs(entries, selected, reviewed, links, [this](const ChangeOutcome &o) { outcome = o; });
        waitForChange();
        ASSERT_TRUE(outcome) << "the import did not complete";
    }

    void settleReview(DiscogsImportReview &review)
    {
        // The save is finished through the event loop, so events are pumped here; the 60 second
        // limit turns a hang into a test failure.
        QDeadlineTimer deadline(60000);
        while (review.saving() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(review.saving());
    }
};

} // namespace

TEST(DiscogsImportAction, AChosenUnreviewedCopyWhoseReleaseIsNowOwnedRefusesTheWholeImport)
{
    ImportHarness h;
    h.start();
    ASSERT_TRUE(h.addOwnedCopy(1, 2002));
    // Only the second entry is a collection copy of the owned release 2002. The third is of the
    // same release but on the wantlist, so it is no reason to refuse.
    const QList<DiscogsImportEntry> entries { entry(1, 2001), entry(2, 2002), entry(3, 2002, DiscogsImportKind::wantlist) };
    const qsizetype records = h.model->records().size();

    h.import(entries, idsOf(entries));
    ASSERT_FALSE(h.outcome->saved);
    ASSERT_TRUE(h.outcome->failure);
    EXPECT_EQ(h.outcome->failure->title, u"Collection changed"_s);
    EXPECT_EQ(h.outcome->failure->message, changedMessage);
    EXPECT_EQ(h.model->records().size(), records);

    // Reviewed as a match, or a wantlist item of an owned release, it passes.
    h.import(entries, idsOf(entries), { entries[1].id() });
    EXPECT_TRUE(h.outcome->saved);
    // The two collection entries become records, and the wantlist entry accounts for the single
    // wantlist item.
    EXPECT_EQ(h.model->records().size(), records + 2);
    EXPECT_EQ(h.model->wantlist().size(), 1);
}

TEST(DiscogsImportAction, ALinkThatCannotBeMadeIsTheChangesOwnFailure)
{
    ImportHarness h;
    h.start();
    ASSERT_TRUE(h.addOwnedCopy(1, 3003));
    const QList<DiscogsImportEntry> entries { entry(1, 2001) };
    // The entry is of release 2001 but the link names the owned copy of release 3003, so the two
    // cannot be joined.
    h.import(entries, idsOf(entries), {}, { { entries[0].id(), samples::uuid(1) } });
    ASSERT_FALSE(h.outcome->saved);
    ASSERT_TRUE(h.outcome->failure);
    EXPECT_EQ(h.outcome->failure->title, u"Import not saved"_s);
    EXPECT_EQ(h.outcome->failure->message, DiscogsImportPlan::linkRefusal);
}

TEST(DiscogsImportAction, AnImportIsOneUndoStepAfterAnAutomaticSnapshotAndItsReceiptAddsUp)
{
    ImportHarness h;
    h.start();
    ASSERT_TRUE(h.addOwnedCopy(1, 2002));
    const QList<DiscogsImportEntry> entries { entry(1, 2001), entry(2, 2002), entry(3, 2003),
        entry(4, 2004, DiscogsImportKind::wantlist) };
    QSet<QUuid> selected = idsOf(entries);
    selected.remove(entries[2].id());
    // The baselines are taken after the owned copy is added, so its own undo step and snapshot do
    // not count.
    const qsizetype steps = h.model->undoSnapshotCount();
    const qsizetype snapshots = snapshotCount(*h.model);
    const LibraryDocument before = h.model->libraryDocument();

    // A match of the owned copy of its release, linked to it.
    h.import(entries, selected, { entries[1].id() }, { { entries[1].id(), samples::uuid(1) } });
    ASSERT_TRUE(h.outcome->saved);
    EXPECT_EQ(h.model->undoSnapshotCount(), steps + 1);
    EXPECT_EQ(h.model->undoManager().undoActionName(), u"Import from Discogs"_s);
    EXPECT_EQ(snapshotCount(*h.model), snapshots + 1);

    QTemporaryDir dir;
    const QString previewPath = dir.filePath(u"preview.json"_s);
    DiscogsImportCheckpoint checkpoint = downloaded(entries);
    // downloaded() selects everything, so the real choices replace that before the file is
    // written.
    checkpoint.selected = selected;
    checkpoint.matches = { entries[1].id() };
    checkpoint.links = { { entries[1].id(), samples::uuid(1) } };
    // A false result means the checkpoint was saved.
    ASSERT_FALSE(DiscogsImportCheckpointStore(previewPath).save(checkpoint));
    DiscogsImportReview review(previewPath, h.model->clock());
    review.restore(before);
    h.settleReview(review);
    ASSERT_EQ(review.entries().size(), entries.size());
    bool finished = false;
    // The receipt is worked out from the library before and after the import, which is why the
    // earlier document was kept.
    review.finishImport(before, h.model->libraryDocument(), [&finished] { finished = true; });
    h.settleReview(review);
    EXPECT_TRUE(finished);
    // The two added entries and the linked one are known; the entry left unselected is not.
    EXPECT_EQ(review.known().size(), 3);
    EXPECT_TRUE(review.links().isEmpty()) << "the carried-out link is dropped";
    ASSERT_TRUE(review.receipt());
    const DiscogsImportReceipt &receipt = *review.receipt();
    // Four entries: 2 added and 1 linked leave exactly 1 for updated and skipped together.
    EXPECT_EQ(receipt.added + receipt.linked + receipt.updated + receipt.skipped, qint64(entries.size()));
    EXPECT_EQ(receipt.added, 2);
    EXPECT_EQ(receipt.linked, 1);
}

namespace {

const char *crashFolderVariable = "SLEEVEBOX_DISCOGS_IMPORT_CRASH_FOLDER";

} // namespace

// Runs only as the child of the test below: the window's import step on the
// saved preview of the library in the given folder, killed as soon as the
// library change is committed, before the receipt is recorded.
TEST(DiscogsImportActionCrash, Child)
{
    const QByteArray folder = qgetenv(crashFolderVariable);
    if (folder.isEmpty())
        GTEST_SKIP() << "runs only as the child of AKillBetweenTheCommitAndTheReceiptImportsNothingTwice";
    // Declared before the model, which is given pointers to them, so that they are destroyed after
    // it.
    MemorySettingsStore settings, batchDefaults;
    MemorySecretStore secrets;
    AppModel::Options options;
    options.servicesEnabled = false;
    options.settings = &settings;
    options.batchDefaults = &batchDefaults;
    options.secrets = &secrets;
    options.supportFolder = QString::fromUtf8(folder) + u"/"_s;
    AppModel model(options);
    DiscogsImportReview &review = model.discogsImportReview();
    bool read = false;
    review.restore(model.libraryDocument(), [&read] { read = true; });
    while (!read)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The import starts only once the checkpoint is on disk, so the file already holds the choices
    // when the library changes.
    review.checkpoint([&](bool saved) {
        ASSERT_TRUE(saved);
        model.importDiscogs(review.entries(), review.selected(), review.matches(), review.links(),
            [](const ChangeOutcome &outcome) {
                // A refused import does not kill the process; the child then waits out the
                // deadline and exits with 3.
                if (outcome.saved)
                    killThisProcess();
            });
    });
    QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ::_exit(3); // not reached
}

TEST(DiscogsImportAction, AKillBetweenTheCommitAndTheReceiptImportsNothingTwice)
{
    ImportHarness h;
    const QList<DiscogsImportEntry> entries { entry(1, 2001), entry(2, 2002, DiscogsImportKind::wantlist) };
    h.start();
    ASSERT_TRUE(h.addOwnedCopy(9, 3003)); // the library file exists
    EXPECT_EQ(h.model->discogsImportReview().path(), h.libraryPath() + u".discogs-import.json"_s);
    ASSERT_FALSE(DiscogsImportCheckpointStore(h.libraryPath() + u".discogs-import.json"_s).save(downloaded(entries)));
    // Closes the parent's model before the child opens the same library.
    h.model.reset();

    ASSERT_TRUE(runKilledChild(u"DiscogsImportActionCrash.Child"_s, { { crashFolderVariable, h.dir.path() } }, 180000));

    h.start();
    // The copy of release 3003 plus the imported 2001; release 2002 went to the wantlist.
    ASSERT_EQ(h.model->records().size(), 2);
    ASSERT_EQ(h.model->wantlist().size(), 1);
    DiscogsImportReview &review = h.model->discogsImportReview();
    review.restore(h.model->libraryDocument());
    h.settleReview(review);
    ASSERT_FALSE(review.saveError());
    EXPECT_FALSE(review.receipt());
    // No receipt was written, so the restored review recognises both entries from the library
    // itself.
    EXPECT_EQ(review.known(), idsOf(entries));

    // Importing the same choices again adds nothing.
    h.import(review.entries(), review.selected(), review.matches(), review.links());
    EXPECT_EQ(h.model->records().size(), 2);
    EXPECT_EQ(h.model->wantlist().size(), 1);
}
