/*
 * Tests how an AppModel hands its library to a sync and takes a received one back. SyncFixture
 * starts a model, commits two records with one receipt and selects the second record, so a test
 * begins with something to undo, merge and deselect. Its apply sends a document through
 * applySyncBackup, while readInBackground asks for the library in the other direction; both spin
 * until the callback has answered. The results are compared with the model and with the library
 * file, which replaceFileBehindTheModel can change without going through the model.
 */
#include "app_model_edits_support.h"

#include "app/model/undo_manager.h"
#include "core/library/mobile_mutation_receipt.h"
#include "core/store/library_store.h"

#include <gtest/gtest.h>

using namespace sleevebox;

namespace {

// Device and result are fixed, so a test that wants a conflicting receipt has to change one of
// them itself.
MobileMutationReceipt receipt(int operation, double appliedAt)
{
    MobileMutationReceipt r;
    r.deviceID = samples::uuid(500);
    r.operationID = samples::uuid(operation);
    // The remainder keeps the letter between a and f: 201 % 6 is 3, which gives 64 times 'd', and
    // 202 gives 'e'. The same operation number repeats the same digest, so two sides can hold one
    // receipt that differs in its date alone.
    r.digest = QString(64, QLatin1Char('a' + operation % 6));
    r.kind = MobileMutationKind::edit;
    r.resultID = samples::uuid(1);
    r.appliedAt = Timestamp(appliedAt);
    return r;
}

struct SyncFixture {
    test::ModelHarness h;

    SyncFixture()
    {
        h.start();
        LibraryDocument document = h.model->libraryDocument();
        document.setRecords(
            { test::makeRecord(1, QStringLiteral("Kind of Blue")), test::makeRecord(2, QStringLiteral("Blue Train")) });
        document.setMobileReceipts({ receipt(201, 700000000) });
        // This commit is the step canUndo looks for later: gone after an applied sync, still there
        // after a refused one.
        EXPECT_TRUE(test::commit(h, document));
        // One of the received libraries in the first test contains record 2 and the other does
        // not, so this selection covers both outcomes.
        h.model->browse().setSelectedRecordID(samples::uuid(2));
    }
    AppModel &model() { return *h.model; }

    // A library as another computer would send it.
    LibraryDocument received(const QList<int> &records) const
    {
        // Starting from the model's own document leaves records and receipts as the parts set
        // differently here. Receipt 201 returns 500 later than the fixture's and 202 is new, so a
        // merge meets both an overlap and an addition.
        LibraryDocument document = h.model->libraryDocument();
        QList<RecordItem> list;
        for (int n : records)
            list.append(test::makeRecord(n, QStringLiteral("Copy %1").arg(n)));
        document.setRecords(list);
        document.setMobileReceipts({ receipt(201, 700000500), receipt(202, 700000600) });
        return document;
    }

    // The result stays empty if no answer comes before the spin gives up, so comparing it with
    // true or false fails then as well.
    std::optional<bool> apply(const LibraryDocument &document, std::function<bool()> isCurrent = {})
    {
        std::optional<bool> result;
        model().applySyncBackup(document, std::move(isCurrent), [&](bool ok) { result = ok; });
        test::spinUntil([&] { return result.has_value(); });
        return result;
    }

    // A second store on the same path empties the saved records while the model still shows its
    // own. save returns a value when it fails, hence ASSERT_FALSE, and that macro needs a function
    // returning void.
    void replaceFileBehindTheModel()
    {
        LibraryStore other(h.libraryPath());
        LibraryDocument theirs = h.model->libraryDocument();
        theirs.setRecords({});
        ASSERT_FALSE(other.save(theirs, false).has_value());
    }
};

std::optional<SyncLibraryResult> readInBackground(AppModel &model)
{
    std::optional<SyncLibraryResult> result;
    model.synchronizableLibraryInBackground([&](SyncLibraryResult r) { result = std::move(r); });
    EXPECT_FALSE(result.has_value()); // never answered inside the call
    test::spinUntil([&] { return result.has_value(); });
    return result;
}

} // namespace

TEST(SyncHooks, AReceivedLibraryReplacesTheLocalOneAndEmptiesTheHistory)
{
    struct Case {
        const char *name;
        QList<int> records;
        std::optional<QUuid> selection;
    };
    const Case cases[] = {
        { "the selected copy is kept", { 2, 3 }, samples::uuid(2) },
        { "the selected copy is gone", { 1, 3 }, std::nullopt },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncFixture f;
        AppModel &model = f.model();
        // Both are read before the sync, because applying it overwrites the file whose old bytes a
        // new snapshot must hold.
        const QByteArray fileBefore = test::readFile(f.h.libraryPath());
        const QStringList snapshotsBefore = model.store().automaticBackupURLs();

        EXPECT_EQ(f.apply(f.received(c.records), [] { return true; }), true);

        EXPECT_EQ(model.records().size(), 2);
        EXPECT_EQ(model.browse().selectedRecordID(), c.selection);
        EXPECT_EQ(model.statusMessage(), QStringLiteral("Library updated from sync."));
        EXPECT_FALSE(model.undoManager().canUndo());
        EXPECT_FALSE(model.undoManager().canRedo());
        EXPECT_EQ(model.undoSnapshotCount(), 0);
        EXPECT_EQ(model.redoSnapshotCount(), 0);
        // Receipt 201 once, with the earlier date of the two sides, and 202.
        const QList<MobileMutationReceipt> expected = { receipt(201, 700000000), receipt(202, 700000600) };
        EXPECT_EQ(model.mobileReceipts(), expected);
        // A separate store reads the file again, so the check covers what reached the disk and not
        // just the model's memory.
        LibraryStore reader(f.h.libraryPath());
        EXPECT_EQ(*reader.loadDocument(), model.libraryDocument());
        EXPECT_TRUE(test::hasNewSnapshotOf(model, snapshotsBefore, fileBefore));
    }
}

TEST(SyncHooks, NothingIsReplacedWhenTheLibraryCannotBeConfirmedOrTheSyncIsStale)
{
    // An empty before means no preparation. received is a function because its document is built
    // from the fixture, which does not exist until the loop runs.
    struct Case {
        const char *name;
        std::function<void(SyncFixture &)> before;
        std::function<bool()> isCurrent;
        std::function<LibraryDocument(SyncFixture &)> received;
        QString title;
        QString message;
    };
    const auto plain = [](SyncFixture &f) { return f.received({ 3 }); };
    const Case cases[] = {
        { "the file changed underneath", [](SyncFixture &f) { f.replaceFileBehindTheModel(); }, {}, plain,
            QStringLiteral("Sync paused"),
            QStringLiteral("The saved collection no longer matches the open library. Nothing was replaced. Reopen the "
                           "collection or restore a backup before syncing again.") },
        { "the sync pass is no longer current", {}, [] { return false; }, plain, QStringLiteral("Change was not saved"),
            QStringLiteral("Your existing collection has not been replaced. Please try the change again. Both computers "
                           "changed the same data. Review the library versions before continuing.") },
        { "an action id reused for other data", {}, {},
            [](SyncFixture &f) {
                LibraryDocument document = f.received({ 3 });
                // Operation, digest and date equal the fixture's receipt; just the result changes,
                // from record 1 to record 2. That one difference turns a harmless repeat into a
                // conflict.
                MobileMutationReceipt reused = receipt(201, 700000000);
                reused.resultID = samples::uuid(2);
                document.setMobileReceipts({ reused });
                return document;
            },
            QStringLiteral("Mobile history conflict"),
            QStringLiteral("This action ID was already used for different data. Nothing was changed.") },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SyncFixture f;
        AppModel &model = f.model();
        // Calling an empty std::function throws, and two of the cases leave this one empty.
        if (c.before)
            c.before(f);
        // Taken after the preparation step: in the first case the file has already been changed by
        // then, and that foreign version is what must survive the refusal.
        const QByteArray file = test::readFile(f.h.libraryPath());
        const LibraryDocument shown = model.libraryDocument();

        EXPECT_EQ(f.apply(c.received(f), c.isCurrent), false);

        EXPECT_EQ(test::readFile(f.h.libraryPath()), file);
        EXPECT_EQ(model.libraryDocument(), shown);
        ASSERT_TRUE(model.alert().has_value());
        EXPECT_EQ(model.alert()->title, c.title);
        EXPECT_EQ(model.alert()->message, c.message);
        EXPECT_TRUE(model.undoManager().canUndo());
    }
}

TEST(SyncHooks, TheSynchronizableLibraryIsExactlyWhatTheFileHolds)
{
    SyncFixture f;
    AppModel &model = f.model();

    auto read = readInBackground(model);
    ASSERT_TRUE(read && read->ok());
    EXPECT_EQ(read->value(), model.libraryDocument());
    auto direct = model.synchronizableLibrary();
    ASSERT_TRUE(direct.ok());
    EXPECT_EQ(*direct, model.libraryDocument());

    // Asked while a change is being saved: invalid; asked again later: fine.
    model.prepareRecordChange(model.libraryDocument(), QStringLiteral("Edit Record"), false, {});
    // The change started above is still pending, so this read is refused although file and model
    // hold the same data. The answer still arrives through the callback, after the call has
    // returned.
    read = readInBackground(model);
    ASSERT_TRUE(read && !read->ok());
    EXPECT_EQ(read->error().kind, SyncLibraryError::Kind::invalid);
    EXPECT_EQ(
        read->error().message(), QStringLiteral("Sync history is invalid or incomplete. Your local library was kept."));
    // Without this wait the next read could meet the same pending change and be refused again.
    f.h.waitForChange();
    read = readInBackground(model);
    EXPECT_TRUE(read && read->ok());

    // The file is readable but no longer matches the model, which is reported as a store error. A
    // missing file, tried at the end, is reported as invalid instead.
    f.replaceFileBehindTheModel();
    read = readInBackground(model);
    ASSERT_TRUE(read && !read->ok());
    EXPECT_EQ(read->error().kind, SyncLibraryError::Kind::store);
    EXPECT_FALSE(model.synchronizableLibrary().ok());

    QFile::remove(f.h.libraryPath());
    direct = model.synchronizableLibrary();
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(direct.error().kind, SyncLibraryError::Kind::invalid);
}
