/*
 * Checks how the adapter hands the model's library to cloud sync and how it takes a synced library
 * back. Each test starts from a seeded library of two copies and gets its results through futures,
 * which are waited for by spinning the event loop. The adapter asks a replaceable hook for
 * permission, passing a running call number, so a test can refuse or step in at a chosen moment.
 * Outcomes are told apart by their message, and the library, its file and the undo history show
 * whether anything was touched.
 */
#include "app/sync/cloud_library_adapter.h"

#include "app/model/undo_manager.h"
#include "app/model/app_model_edits_support.h"
#include "core/store/library_store.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

using DocumentResult = StoreResult<LibraryDocument>;

// These texts are compared word for word, so a change of wording in the adapter has to be made
// here too.
const QString kDisconnected = u"Cloud sync is disconnected. Your local collection is unchanged."_s;
const QString kSaveFailed
    = u"The cloud changes could not be saved. Your previous collection and cloud history are retained."_s;
const QString kStale = u"The sync operation changed. Refresh before trying again."_s;

class CloudLibraryAdapterTest : public ::testing::Test {
protected:
    CloudLibraryAdapterTest()
    {
        h.start();
        EXPECT_TRUE(seed(h, { makeRecord(1, u"Kind of Blue"_s), makeRecord(2, u"Blue Train"_s) }));
        // The hook is looked up at each call, so a test can replace it after the adapter has been
        // made. The counter goes up first, which makes the first call number 1.
        adapter = std::make_unique<CloudLibraryAdapter>(*h.model, [this] { return allow(++allowedCalls); });
    }

    // Waits twice: for the adapter's answer, then for a change the model may still be working on,
    // so that the checks that follow see a settled library.
    DocumentResult settle(QFuture<DocumentResult> future)
    {
        EXPECT_TRUE(spinUntil([&] { return future.isFinished(); }));
        h.waitForChange();
        return future.result();
    }
    static QString messageOf(const DocumentResult &result) { return result ? QString() : result.error().message(); }

    // The library with copy 2 gone and copy 3 added, as another computer sent it.
    LibraryDocument received() const
    {
        // Starts from the current document, so that only the records differ from the local
        // library.
        LibraryDocument document = h.model->libraryDocument();
        document.setRecords({ makeRecord(1, u"Kind of Blue"_s), makeRecord(3, u"Giant Steps"_s) });
        return document;
    }
    QByteArray file() const { return readFile(h.libraryPath()); }

    // Declared before the adapter, which refers to this model and to the hook, because members are
    // destroyed in reverse order and the adapter has to go first.
    ModelHarness h;
    int allowedCalls = 0;
    std::function<bool(int)> allow = [](int) { return true; };
    std::unique_ptr<CloudLibraryAdapter> adapter;
};

TEST_F(CloudLibraryAdapterTest, ReadsTheLibraryAsStored)
{
    const DocumentResult read = settle(adapter->cloudDocument());
    ASSERT_TRUE(read) << messageOf(read).toStdString();
    EXPECT_EQ(*read, h.model->libraryDocument());
    EXPECT_EQ(allowedCalls, 2); // before and after the snapshot
}

// The replica knows the head of the library it last made a snapshot of by the
// document's shared data: reads of an unchanged library must share it, or
// every pass encodes and hashes the whole library again.
TEST_F(CloudLibraryAdapterTest, ReadsOfAnUnchangedLibraryShareItsData)
{
    const DocumentResult first = settle(adapter->cloudDocument());
    const DocumentResult second = settle(adapter->cloudDocument());
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->sharesDataWith(*second));

    // Once the library has really changed, a read must return new data, or the replica would take
    // the old head for the current one.
    ASSERT_TRUE(commit(h, received()));
    const DocumentResult changed = settle(adapter->cloudDocument());
    ASSERT_TRUE(changed);
    EXPECT_FALSE(changed->sharesDataWith(*first));
    EXPECT_NE(*changed, *first);
}

TEST_F(CloudLibraryAdapterTest, ReadingWhileNotAllowedLeavesTheModelAlone)
{
    allow = [](int) { return false; };
    const qint64 revision = h.model->historyRevision();
    const DocumentResult read = settle(adapter->cloudDocument());
    EXPECT_EQ(messageOf(read), kDisconnected);
    // Refused at the first question, before the snapshot, so the second question is never asked.
    EXPECT_EQ(allowedCalls, 1);
    EXPECT_EQ(h.model->historyRevision(), revision);
}

TEST_F(CloudLibraryAdapterTest, ACommitReplacesTheLibraryAndForgetsTheHistory)
{
    const struct {
        int selected;
        std::optional<QUuid> afterwards;
    } cases[] = {
        { 1, samples::uuid(1) }, // still there
        { 2, std::nullopt }, // gone with the received library
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected);
        // Seeded again for each case, because the commit of the previous one removed copy 2 and
        // emptied the undo history.
        ASSERT_TRUE(seed(h, { makeRecord(1, u"Kind of Blue"_s), makeRecord(2, u"Blue Train"_s) }));
        ASSERT_TRUE(h.model->undoManager().canUndo());
        h.model->browse().setSelectedRecordID(samples::uuid(c.selected));
        // Noted before the commit, so that a snapshot made by it can be told from older ones.
        const QStringList snapshots = h.model->store().automaticBackupURLs();
        const QByteArray before = file();

        const LibraryDocument base = h.model->libraryDocument();
        const LibraryDocument document = received();
        const DocumentResult committed = settle(adapter->commitCloudDocument(document, base));
        ASSERT_TRUE(committed) << messageOf(committed).toStdString();
        EXPECT_EQ(*committed, document);
        EXPECT_EQ(h.model->libraryDocument(), document);
        EXPECT_FALSE(h.model->undoManager().canUndo());
        EXPECT_FALSE(h.model->undoManager().canRedo());
        EXPECT_EQ(h.model->undoSnapshotCount(), 0);
        EXPECT_EQ(h.model->browse().selectedRecordID(), c.afterwards);
        EXPECT_TRUE(hasNewSnapshotOf(*h.model, snapshots, before)); // forced
        EXPECT_EQ(h.model->statusMessage(), u"Sync Cloud Library saved."_s);
    }
}

TEST_F(CloudLibraryAdapterTest, ACommitOfTheBaseItselfChangesNothing)
{
    const LibraryDocument base = h.model->libraryDocument();
    const qint64 revision = h.model->historyRevision();
    const QByteArray before = file();
    const DocumentResult committed = settle(adapter->commitCloudDocument(base, base));
    ASSERT_TRUE(committed);
    EXPECT_EQ(*committed, base);
    EXPECT_EQ(h.model->historyRevision(), revision);
    // Unlike a commit that replaces the library, one that equals its base keeps the undo history.
    EXPECT_TRUE(h.model->undoManager().canUndo());
    EXPECT_EQ(file(), before);
}

TEST_F(CloudLibraryAdapterTest, RefusalsLeaveTheLibraryAsItWas)
{
    // Each case ends before anything is saved; `prepare` arranges it.
    LibraryDocument duplicated = h.model->libraryDocument();
    // Two records with the same ID make the library invalid.
    duplicated.setRecords({ makeRecord(1, u"Kind of Blue"_s), makeRecord(1, u"Kind of Blue"_s) });
    const struct {
        const char *name;
        std::function<LibraryDocument()> document;
        std::function<void()> prepare;
        std::function<bool(int)> allow;
        QString message; // empty: the validation's own
        QString alert;
    } cases[] = {
        { "a user edit after the base was taken", [&] { return received(); },
            [&] { ASSERT_TRUE(h.addRecord(9, u"Local"_s)); }, [](int) { return true; }, kStale, {} },
        { "an invalid library", [&] { return duplicated; }, [] {}, [](int) { return true; }, {}, {} },
        { "a user edit being saved", [&] { return received(); }, [] {},
            [&](int call) {
                // Right after the snapshot, the user's own change starts.
                if (call == 2)
                    h.model->updateRecordInBackground(samples::uuid(1), [](RecordItem &r) { r.setTitle(u"Mine"_s); });
                return true;
            },
            kSaveFailed, u"Change was not saved"_s },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // An alert left by an earlier case would otherwise be taken for this one's.
        h.model->setAlert(std::nullopt);
        // Taken before the preparation, so an edit made there leaves the base out of date. The
        // expected library is read afterwards and includes that edit.
        const LibraryDocument base = h.model->libraryDocument();
        c.prepare();
        const LibraryDocument expected = h.model->libraryDocument();
        allow = c.allow;
        // The last case acts on call 2, counted from the start of its own commit.
        allowedCalls = 0;
        const DocumentResult committed = settle(adapter->commitCloudDocument(c.document(), base));
        ASSERT_FALSE(committed);
        if (!c.message.isEmpty()) {
            EXPECT_EQ(messageOf(committed), c.message);
        }
        EXPECT_EQ(alertTitle(*h.model), c.alert);
        // In the case with an alert the user's own title change is under way, so the library is
        // not compared with its earlier state.
        if (c.alert.isEmpty()) {
            EXPECT_EQ(h.model->libraryDocument(), expected);
        }
        EXPECT_TRUE(h.model->undoManager().canUndo());
    }
}

TEST_F(CloudLibraryAdapterTest, PausingDuringTheSaveStopsTheCommit)
{
    const LibraryDocument base = h.model->libraryDocument();
    const QByteArray before = file();
    bool paused = false;
    allow = [&](int) { return !paused; };
    QFuture<DocumentResult> commit = adapter->commitCloudDocument(received(), base);
    // Pausing only once the model is preparing the change means the commit got past its first
    // checks. It then fails as a save and not as a disconnected call.
    ASSERT_TRUE(spinUntil([&] { return h.model->isPreparingRecordChange(); }));
    paused = true;
    const DocumentResult committed = settle(commit);
    EXPECT_EQ(messageOf(committed), kSaveFailed);
    EXPECT_EQ(h.model->libraryDocument(), base);
    EXPECT_EQ(file(), before);
}

TEST_F(CloudLibraryAdapterTest, ClosingAnswersTheWaitingCalls)
{
    QFuture<DocumentResult> read = adapter->cloudDocument();
    adapter->close();
    // Checked without spinning the event loop: closing itself has to answer the pending read.
    ASSERT_TRUE(read.isFinished());
    EXPECT_EQ(messageOf(read.result()), kDisconnected);
    EXPECT_EQ(messageOf(settle(adapter->cloudDocument())), kDisconnected);
    // Neither call got as far as asking for permission, so a read does not ask while it is being
    // started.
    EXPECT_EQ(allowedCalls, 0);
}

} // namespace
