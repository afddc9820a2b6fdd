/*
 * Checks the JSON form of the scan queue and the store that loads and saves it. The first tests
 * stay mostly in memory and encode, decode or validate a checkpoint; decoding and validation are
 * separate steps, so a checkpoint can decode and still be refused. The fixture tests use a store
 * on a temporary folder: a load has to succeed before a save is accepted, and a save is refused
 * once the file no longer holds the bytes the store last saw. The last test kills child processes
 * during a save and loads what they left.
 */
#include "core/capture/scan_queue_checkpoint_store.h"

#include "core/store/atomic_file.h"
#include "support/killed_child.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;

namespace {

// Each call draws a new id, so entries from separate calls can share a checkpoint. The status
// keeps its default, which validation accepts without a chosen candidate.
QueuedScan makeEntry(const QString &barcode = u"5099902894225"_s)
{
    QueuedScan entry;
    entry.id = QUuid::createUuid();
    entry.barcode = barcode;
    // One eighth is exact in binary, so the value can come back from its JSON text and still
    // compare equal.
    entry.capturedAt = Timestamp(787000000.125);
    entry.location = u"Shelf A"_s;
    entry.currency = u"EUR"_s;
    entry.autoAdd = true;
    return entry;
}

// Only the id varies, which lets a test make candidates distinct or duplicate by the id alone.
LookupCandidate makeCandidate(const QString &id)
{
    LookupCandidate candidate;
    candidate.id = id;
    candidate.title = u"Blue Train"_s;
    candidate.artist = u"John Coltrane"_s;
    candidate.barcode = u"5099902894225"_s;
    return candidate;
}

// A file that cannot be opened gives empty bytes, just as an empty file does, so tests ask
// QFile::exists when the difference matters.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Writes past the store, so its baseline does not follow. The folder must exist already, because
// QFile does not create it. A failed ASSERT leaves only this helper; the calling test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The extra text is spliced in behind the last key and therefore has to begin with a comma.
// Without it the entry has no message key, and that alone makes decoding fail.
QByteArray entryJson(const QString &status, const QString &extra = {})
{
    return (u"{\"version\":1,\"entries\":[{\"id\":\"0B6F3C1E-2F4A-4C61-9D2E-7E1A2B3C4D5E\",\"barcode\":\"5099902894225\","
            "\"capturedAt\":787000000.5,\"location\":\"\",\"currency\":\"EUR\",\"autoAdd\":true,\"status\":\""_s
        + status + u"\",\"candidates\":[],\"manual\":false,\"approved\":false"_s + extra + u"}]}"_s)
        .toUtf8();
}

} // namespace

TEST(ScanQueueCheckpointTest, RoundTripKeepsEveryFieldInDeclaredKeyOrder)
{
    QueuedScan entry = makeEntry();
    entry.batchID = QUuid::createUuid();
    entry.candidates = {makeCandidate(u"discogs:1"_s), makeCandidate(u"musicbrainz:2"_s)};
    entry.candidateID = u"discogs:1"_s;
    entry.status = QueuedScan::Status::found;
    // The quotation marks have to be escaped in the JSON and unescaped again for the comparison
    // below to hold.
    entry.message = u"A \"quoted\" note"_s;
    ScanQueueCheckpoint checkpoint;
    checkpoint.entries = {entry, makeEntry(u"12345670"_s)};

    const QByteArray bytes = checkpoint.toJson();
    EXPECT_TRUE(bytes.startsWith("{\"version\":1,\"entries\":[{\"id\":\""));
    // indexOf finds the first occurrence, which belongs to the first entry itself; the barcode
    // keys of its candidates come later.
    EXPECT_LT(bytes.indexOf("\"barcode\""), bytes.indexOf("\"capturedAt\""));
    EXPECT_LT(bytes.indexOf("\"status\":\"Found\""), bytes.indexOf("\"candidates\""));
    EXPECT_LT(bytes.indexOf("\"approved\""), bytes.indexOf("\"message\""));
    EXPECT_TRUE(bytes.contains(entry.id.toString(QUuid::WithoutBraces).toUpper().toUtf8()));
    const auto decoded = ScanQueueCheckpoint::fromJson(bytes);
    ASSERT_TRUE(decoded) << qPrintable(decoded.error().description);
    EXPECT_EQ(*decoded, checkpoint);
    // validate() returns an error or nothing, so false means the checkpoint is valid.
    EXPECT_FALSE(decoded->validate());
}

TEST(ScanQueueCheckpointTest, DecodingIsStrict)
{
    // Required keys, value types and the exact spelling of a status decide whether the text
    // decodes. An unknown key is ignored, and a wrong version number still decodes.
    const struct {
        QByteArray json;
        bool decodes;
    } cases[] = {
        {entryJson(u"Waiting"_s, u",\"message\":\"\""_s), true},
        {entryJson(u"Needs review"_s, u",\"message\":\"\",\"unknown\":[1]"_s), true},
        {entryJson(u"waiting"_s, u",\"message\":\"\""_s), false},
        {entryJson(u"WAITING"_s, u",\"message\":\"\""_s), false},
        {entryJson(u"Waiting"_s), false}, // no message
        {entryJson(u"Waiting"_s, u",\"message\":\"\",\"batchID\":\"not-a-uuid\""_s), false},
        {entryJson(u"Waiting"_s, u",\"message\":7"_s), false},
        {"{\"version\":1}", false},
        {"{\"version\":2,\"entries\":[]}", true}, // refused by validation, not decoding
        {"[]", false},
        {"{\"version\":1,\"entries\":[", false},
    };
    for (const auto &c : cases) {
        const auto decoded = ScanQueueCheckpoint::fromJson(c.json);
        EXPECT_EQ(bool(decoded), c.decodes) << c.json.constData();
        // The search is case-sensitive, so of the rows that decode only the first gets here. The
        // row with an empty entry list must stay out, since first() needs an element. The optional
        // ids were absent from the JSON and have to come back unset, not as null ids.
        if (decoded && c.json.contains("Waiting")) {
            EXPECT_FALSE(decoded->entries.first().batchID);
            EXPECT_FALSE(decoded->entries.first().candidateID);
            EXPECT_FALSE(decoded->entries.first().additionalCopyID);
        }
    }
}

TEST(ScanQueueCheckpointTest, ValidationRules)
{
    using Edit = std::function<void(QueuedScan &)>;
    // Each edit is applied to a fresh valid entry, so a refusal is due to that edit alone.
    // Location length counts characters as a reader sees them: 4096 times "e" with a combining
    // accent is 8192 UTF-16 units and still passes, while 4097 plain letters fail.
    const struct {
        const char *name;
        Edit edit;
        bool valid;
    } cases[] = {
        {"plain", [](QueuedScan &) {}, true},
        {"8 digits", [](QueuedScan &e) { e.barcode = u"12345670"_s; }, true},
        {"14 digits", [](QueuedScan &e) { e.barcode = u"12345678901231"_s; }, true},
        {"11 digits", [](QueuedScan &e) { e.barcode = u"12345678901"_s; }, false},
        {"letter", [](QueuedScan &e) { e.barcode = u"509990289422X"_s; }, false},
        {"space inside", [](QueuedScan &e) { e.barcode = u"509990 894225"_s; }, false},
        {"full-width digit", [](QueuedScan &e) { e.barcode = u"509990289422\uFF15"_s; }, false},
        {"location 4096", [](QueuedScan &e) { e.location = QString(4096, u'x'); }, true},
        {"location 4096 characters of two units", [](QueuedScan &e) { e.location = u"e\u0301"_s.repeated(4096); }, true},
        {"location 4097", [](QueuedScan &e) { e.location = QString(4097, u'x'); }, false},
        {"lower-case currency", [](QueuedScan &e) { e.currency = u"eur"_s; }, false},
        {"infinite date", [](QueuedScan &e) { e.capturedAt = Timestamp(std::numeric_limits<double>::infinity()); }, false},
        {"found without choice", [](QueuedScan &e) { e.status = QueuedScan::Status::found; }, false},
        {"review without choice", [](QueuedScan &e) { e.status = QueuedScan::Status::review; }, true},
        {"saving manual", [](QueuedScan &e) { e.status = QueuedScan::Status::saving; e.manual = true; }, true},
        {"candidate and manual",
            [](QueuedScan &e) {
                // The candidate id is a known one here; the entry is refused because a candidate
                // and manual exclude each other.
                e.candidates = {makeCandidate(u"a"_s)};
                e.candidateID = u"a"_s;
                e.manual = true;
            },
            false},
        {"unknown candidate",
            [](QueuedScan &e) {
                // The chosen id has to be among the entry's own candidates.
                e.candidates = {makeCandidate(u"a"_s)};
                e.candidateID = u"b"_s;
            },
            false},
        {"candidate id without candidates", [](QueuedScan &e) { e.candidateID = u"a"_s; }, false},
        {"same candidate twice", [](QueuedScan &e) { e.candidates = {makeCandidate(u"a"_s), makeCandidate(u"a"_s)}; },
            false},
        {"501 candidates",
            [](QueuedScan &e) {
                // The ids run from 0 to 500 and all differ, so the count causes the refusal and
                // not the rule against duplicates.
                for (int i = 0; i < 501; ++i)
                    e.candidates.append(makeCandidate(QString::number(i)));
            },
            false},
    };
    for (const auto &c : cases) {
        QueuedScan entry = makeEntry();
        c.edit(entry);
        ScanQueueCheckpoint checkpoint;
        checkpoint.entries = {entry};
        const auto error = checkpoint.validate();
        EXPECT_EQ(!error, c.valid) << c.name;
        if (error) {
            EXPECT_EQ(error->kind, ScanQueueError::Kind::corrupt);
        }
    }

    // Both entries are valid alone; the shared id is a fault only the whole checkpoint can show.
    ScanQueueCheckpoint twice;
    twice.entries = {makeEntry(), makeEntry()};
    twice.entries[1].id = twice.entries[0].id;
    EXPECT_TRUE(twice.validate());
    ScanQueueCheckpoint wrongVersion;
    wrongVersion.version = 2;
    EXPECT_TRUE(wrongVersion.validate());
}

TEST(ScanQueueCheckpointTest, TenThousandEntriesPassAndOneMoreFails)
{
    ScanQueueCheckpoint checkpoint;
    for (int i = 0; i < 10'000; ++i)
        checkpoint.entries.append(makeEntry());
    EXPECT_FALSE(checkpoint.validate());
    checkpoint.entries.append(makeEntry());
    EXPECT_TRUE(checkpoint.validate());

    // The 10,001 entries are written directly, because a store accepts no save before a load.
    // Loading has to apply the same validation and leave the store unloaded.
    QTemporaryDir dir;
    const QString path = dir.filePath(u"c.json.scan-queue.json"_s);
    writeFile(path, checkpoint.toJson());
    ScanQueueCheckpointStore store(path);
    const auto loaded = store.load();
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ScanQueueError::Kind::corrupt);
    EXPECT_FALSE(store.loaded());
}

class ScanQueueStoreTest : public ::testing::Test {
protected:
    // The library folder does not exist when a test starts. Either the store's first save creates
    // it or the test calls mkpath before writing directly.
    QString path() const { return m_dir.filePath(u"library/collection.json.scan-queue.json"_s); }
    ScanQueueCheckpoint checkpointOf(int count) const
    {
        ScanQueueCheckpoint checkpoint;
        for (int i = 0; i < count; ++i)
            checkpoint.entries.append(makeEntry());
        return checkpoint;
    }
    QTemporaryDir m_dir;
};

TEST_F(ScanQueueStoreTest, MissingFileLoadsEmptyAndTheFirstSaveCreatesFolderAndFile)
{
    EXPECT_EQ(ScanQueueCheckpointStore::pathForLibrary(u"/a/collection.json"_s),
        u"/a/collection.json.scan-queue.json"_s);
    ScanQueueCheckpointStore store(path());
    // Without a load the store does not know what the file held, so it refuses before creating
    // anything.
    const auto failed = store.save(checkpointOf(1));
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind, ScanQueueError::Kind::notLoaded);
    EXPECT_FALSE(QFile::exists(path()));

    // A missing file is a successful load of an empty checkpoint. The unset baseline records that
    // there was no file, which lets the first save create one.
    const auto loaded = store.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, ScanQueueCheckpoint());
    EXPECT_TRUE(store.loaded());
    EXPECT_FALSE(store.baseline());
    const auto checkpoint = checkpointOf(2);
    EXPECT_FALSE(store.save(checkpoint));
    // A second save in a row succeeds only if the first one moved the baseline to the bytes it
    // wrote.
    EXPECT_FALSE(store.save(checkpointOf(3)));
    EXPECT_EQ(contents(path()), *store.baseline());
}

TEST_F(ScanQueueStoreTest, AnotherWriterMakesTheNextSaveFailWithoutTouchingItsFile)
{
    // Two stores on one path play two app windows. After the other one saves, this store's
    // baseline still holds the one-entry file, so its next save has to be refused.
    ScanQueueCheckpointStore mine(path());
    ASSERT_TRUE(mine.load());
    ASSERT_FALSE(mine.save(checkpointOf(1)));

    ScanQueueCheckpointStore other(path());
    ASSERT_TRUE(other.load());
    ASSERT_FALSE(other.save(checkpointOf(2)));
    const QByteArray theirs = contents(path());

    const auto refused = mine.save(checkpointOf(3));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, ScanQueueError::Kind::changedOutside);
    EXPECT_EQ(refused->description,
        u"The saved scan queue changed outside this window. Nothing was replaced. Keep this window open and resolve "
        "the other app instance first."_s);
    EXPECT_EQ(contents(path()), theirs);

    // A deleted file counts as changed, too; loading again adopts the file.
    ASSERT_TRUE(QFile::remove(path()));
    // The baseline of this store is its two-entry file, and no file no longer matches that. The
    // load that follows resets the first store to "no file", so its save may create one.
    EXPECT_TRUE(other.save(checkpointOf(1)));
    ASSERT_TRUE(mine.load());
    EXPECT_FALSE(mine.save(checkpointOf(1)));
}

TEST_F(ScanQueueStoreTest, SameEntriesInAnotherKeyOrderCountAsChanged)
{
    ScanQueueCheckpointStore store(path());
    ASSERT_TRUE(store.load());
    ASSERT_FALSE(store.save(checkpointOf(0)));
    // This decodes to the same empty queue, but the comparison is made on raw bytes and the keys
    // are swapped.
    writeFile(path(), "{\"entries\":[],\"version\":1}");
    const auto refused = store.save(checkpointOf(0));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind, ScanQueueError::Kind::changedOutside);
}

TEST_F(ScanQueueStoreTest, SizeLimitIsCheckedBeforeReading)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    // Blanks after the closing brace are legal JSON, so padding brings the file to exactly the
    // limit while it still decodes.
    const QByteArray head = "{\"version\":1,\"entries\":[]}";
    QByteArray exact = head + QByteArray(ScanQueueCheckpointStore::limit - head.size(), ' ');
    writeFile(path(), exact);
    ScanQueueCheckpointStore store(path());
    EXPECT_TRUE(store.load());

    // One blank more is still valid JSON, so the failure can only come from the size.
    exact.append(' ');
    writeFile(path(), exact);
    ScanQueueCheckpointStore other(path());
    const auto refused = other.load();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ScanQueueError::Kind::tooLarge);
}

// A damaged file, or one a newer version wrote, is reported and stays as it was.
TEST_F(ScanQueueStoreTest, UnreadableFileIsReportedAndKept)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path()).absolutePath()));
    // The first text breaks off inside an entry and fails to decode; the second decodes and fails
    // validation.
    for (const QByteArray &bytes : {QByteArray("{\"version\":1,\"entries\":[{"), QByteArray("{\"version\":2,\"entries\":[]}")}) {
        writeFile(path(), bytes);
        ScanQueueCheckpointStore store(path());
        const auto failed = store.load();
        ASSERT_FALSE(failed);
        EXPECT_FALSE(failed.error().description.isEmpty());
        EXPECT_FALSE(store.loaded());
        // The failed load leaves the store unloaded, and that is what keeps this save from
        // replacing the damaged file.
        EXPECT_TRUE(store.save(checkpointOf(1)));
        EXPECT_EQ(contents(path()), bytes);
    }
}

// A process killed at any moment of a queue write leaves a file that loads with
// every barcode captured before the write began: first at each step of the
// write, then wherever a child writing in a loop happens to be.
TEST_F(ScanQueueStoreTest, KilledWriteLeavesALoadableFileWithEveryCapturedBarcode)
{
    ScanQueueCheckpoint before = checkpointOf(5);
    {
        ScanQueueCheckpointStore store(path());
        ASSERT_TRUE(store.load());
        ASSERT_FALSE(store.save(before));
    }
    // The file holds 5 entries after a kill at Created or Written, and 6 after one at Renamed,
    // because the new content takes the path only with the rename.
    for (AtomicFile::Stage stage : {AtomicFile::Stage::Created, AtomicFile::Stage::Written, AtomicFile::Stage::Renamed}) {
        ScanQueueCheckpoint after = before;
        after.entries.append(makeEntry(u"12345670"_s));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The hook is set after the fork and so exists only in the child's memory. Leaving with
        // _exit skips destructors, so the child does not delete the temporary folder the parent
        // still uses. A hook that did not fire would show as a normal exit and fail the signal
        // check.
        if (child == 0) {
            AtomicFile::setStageHook(test::killAt(stage));
            ScanQueueCheckpointStore store(path());
            if (store.load())
                store.save(after);
            ::_exit(0); // not reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << int(stage);
        ScanQueueCheckpointStore store(path());
        const auto loaded = store.load();
        ASSERT_TRUE(loaded) << qPrintable(loaded.error().description);
        EXPECT_EQ(*loaded, stage == AtomicFile::Stage::Renamed ? after : before) << int(stage);
        // Carries the file's content forward, so the second half starts from the 6 entries left by
        // the Renamed stage.
        before = *loaded;
    }

    // The child sends one byte after each save that succeeded, which tells the parent how many
    // entries must be in the file at least.
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipe[0]);
        ScanQueueCheckpointStore store(path());
        ScanQueueCheckpoint growing = before;
        if (!store.load())
            ::_exit(1);
        for (;;) {
            growing.entries.append(makeEntry());
            if (store.save(growing))
                ::_exit(1);
            const char done = 1;
            if (::write(pipe[1], &done, 1) != 1)
                ::_exit(2);
        }
    }
    ::close(pipe[1]);
    // The parent has closed its own write end, so a child that stops early makes read return 0
    // instead of blocking for good.
    char buffer[8];
    qsizetype saves = 0;
    while (saves < 5) {
        const ssize_t got = ::read(pipe[0], buffer, sizeof buffer);
        ASSERT_GT(got, 0) << "the saving child stopped";
        // One read may collect several bytes, each standing for one finished save.
        saves += got;
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(pipe[0]);
    ScanQueueCheckpointStore store(path());
    const auto loaded = store.load();
    ASSERT_TRUE(loaded) << qPrintable(loaded.error().description);
    // Five reported saves added one entry each, so at least 6 + 5 = 11 are expected. There may be
    // more, since the child keeps saving until the signal arrives.
    ASSERT_GE(loaded->entries.size(), before.entries.size() + 5);
    for (qsizetype i = 0; i < before.entries.size(); ++i)
        EXPECT_EQ(loaded->entries[i], before.entries[i]);
}
