/*
 * Runs the scan queue against an in-memory host and a real file in a temporary folder. A captured
 * code is written to the file, looked up through the host, and then either saved into the library
 * or left for review. File work and worker steps continue after a call returns, so the tests call
 * settle() before they judge the outcome. Many then decode the file on their own and compare it
 * with the entries in memory. The later tests make a write fail and check which calls get the
 * queue going again and which must leave the file alone.
 */
#include "core/capture/scan_queue.h"

#include "core/capture/scan_queue_host.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace sleevebox;
using S = QueuedScan::Status;

namespace {

// Title, artist and a barcode equal to the scanned one make a single candidate good enough to be
// added without review. Tests change one of these conditions at a time.
LookupCandidate makeCandidate(const QString &id, const QString &barcode, const QString &title = u"Blue Train"_s)
{
    LookupCandidate candidate;
    candidate.id = id;
    candidate.title = title;
    candidate.artist = u"John Coltrane"_s;
    candidate.barcode = barcode;
    candidate.format = MediaFormat::vinyl;
    return candidate;
}

// The collection side in memory: lookups answer from a table, at once or when
// the test releases them; saves put the id into the library.
class FakeHost : public ScanQueueHost {
public:
    // Location and autoAdd are copied into the entry at capture, so a test has to set them on the
    // host beforehand.
    QueuedScan makeQueuedScan(const QString &barcode) override
    {
        QueuedScan entry;
        entry.id = QUuid::createUuid();
        entry.barcode = barcode;
        entry.capturedAt = Timestamp(787000000);
        entry.location = location;
        entry.currency = u"EUR"_s;
        entry.autoAdd = autoAdd;
        return entry;
    }
    bool scanSessionActive() const override { return sessionActive; }
    void signalScanSessionCapture(const QString &barcode) override { signalled.append(barcode); }
    // This and hasRecord() both look in the library set, where a saved copy has the id of its
    // scan. Inserting an id by hand therefore plays a save that finished before a crash.
    bool queuedCopyWasSaved(const QUuid &id) const override { return library.contains(id); }
    // Goes by the barcode alone and ignores the candidates.
    bool queuedScanHasOwnedMatch(const QueuedScan &scan, const QList<LookupCandidate> &) const override
    {
        return ownedBarcodes.contains(scan.barcode);
    }
    bool hasRecord(const QUuid &id) const override { return library.contains(id); }
    // Without holdLookups the callback runs before this call returns. A held lookup reads its
    // answer when it is released, not when it was asked for. A barcode missing from the table gets
    // a default answer.
    void lookupQueuedBarcode(const QString &barcode, const Cancellation &, std::function<void(QueuedLookup)> done) override
    {
        lookedUp.append(barcode);
        if (holdLookups) {
            held.append([this, barcode, done] { done(answers.value(barcode)); });
            return;
        }
        done(answers.value(barcode));
    }
    void saveQueuedScan(const QueuedScan &scan, const Cancellation &, std::function<void(std::optional<QString>)> done) override
    {
        // Recorded before the refusal check, so the list counts attempts and not successes.
        savedScans.append(scan.id);
        // A text passed to the callback means the save was refused and why; nullopt means the copy
        // is in the library.
        if (saveRefusal) {
            done(saveRefusal);
            return;
        }
        library.insert(scan.id);
        done(std::nullopt);
    }

    QString location = u"Shelf A"_s;
    bool autoAdd = true;
    bool sessionActive = false;
    bool holdLookups = false;
    std::optional<QString> saveRefusal;
    QHash<QString, QueuedLookup> answers;
    QSet<QString> ownedBarcodes;
    QSet<QUuid> library;
    QStringList signalled;
    QStringList lookedUp;
    QList<QUuid> savedScans;
    // Parked lookups in the order they were asked for; calling one delivers its answer.
    QList<std::function<void()>> held;
};

// Runs posted worker steps and the queue's file work until nothing more
// happens. The deadline only keeps a broken test from hanging.
void settle(const ScanQueue &queue)
{
    // Generous: a loaded machine writes the 32 MB files slowly; ctest's timeout
    // still ends a queue that never settles.
    QDeadlineTimer deadline(180000);
    // One idle pass proves little, since a step just delivered may start new work. The queue
    // counts as settled after 50 idle passes in a row, and pending file work starts the count
    // again.
    int quiet = 0;
    while (!deadline.hasExpired() && quiet < 50) {
        // No event loop runs in these tests, so posted steps are delivered only here.
        QCoreApplication::sendPostedEvents();
        if (queue.hasPendingFileWork()) {
            quiet = 0;
            QThread::yieldCurrentThread();
        } else {
            ++quiet;
        }
    }
}

class ScanQueueTest : public ::testing::Test {
protected:
    QString path() const { return m_dir.filePath(u"collection.json.scan-queue.json"_s); }
    // The queue holds a plain pointer to the fixture's host. Each test keeps its queue in a local
    // variable, so the queue is gone before the host is.
    std::unique_ptr<ScanQueue> makeQueue() { return std::make_unique<ScanQueue>(path(), &host); }
    // Reads the file without the queue's help. Call it after settle(), or a write may still be
    // under way.
    ScanQueueCheckpoint fileContent() const
    {
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        auto decoded = ScanQueueCheckpoint::fromJson(file.readAll());
        EXPECT_TRUE(decoded);
        return decoded ? *decoded : ScanQueueCheckpoint();
    }
    // Goes past the queue: before load() this is the file of an earlier session, afterwards it
    // plays another writer.
    void writeFile(const ScanQueueCheckpoint &checkpoint)
    {
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(checkpoint.toJson());
    }
    // Sets the status only. A found entry is valid only with a choice, so tests also set manual on
    // it before writing the file.
    QueuedScan entryWith(S status)
    {
        QueuedScan entry = host.makeQueuedScan(u"5099902894225"_s);
        entry.status = status;
        return entry;
    }

    QTemporaryDir m_dir;
    FakeHost host;
};

} // namespace

TEST_F(ScanQueueTest, FirstLoadWithoutFileWritesAnEmptyQueue)
{
    auto queue = makeQueue();
    // Nothing can be captured before the load, because the file's entries are not known yet.
    EXPECT_FALSE(queue->capture(u"5099902894225"_s));
    queue->load();
    settle(*queue);
    EXPECT_TRUE(queue->loaded());
    // The load itself counts as the first revision and is written, which is why a file exists
    // without any capture.
    EXPECT_EQ(queue->revision(), 1);
    EXPECT_EQ(queue->savedRevision(), 1);
    EXPECT_TRUE(QFile::exists(path()));
    EXPECT_TRUE(fileContent().entries.isEmpty());
}

TEST_F(ScanQueueTest, LoadRepairsInterruptedEntries)
{
    // The three entries are what a crash can leave: a lookup without an answer, a save that
    // reached the library, and one that did not. Only the library tells the last two apart.
    QueuedScan looking = entryWith(S::lookingUp);
    QueuedScan savedBeforeCrash = entryWith(S::saving);
    savedBeforeCrash.manual = true;
    savedBeforeCrash.message = u"kept"_s;
    QueuedScan notSaved = entryWith(S::saving);
    notSaved.manual = true;
    notSaved.approved = true;
    host.library.insert(savedBeforeCrash.id);
    ScanQueueCheckpoint checkpoint;
    checkpoint.entries = {looking, savedBeforeCrash, notSaved};
    writeFile(checkpoint);

    host.holdLookups = true;
    auto queue = makeQueue();
    // Paused, so the worker does not pick up the repaired entry and turn it from waiting back to
    // looking up.
    queue->setPaused(true);
    queue->load();
    settle(*queue);
    const auto &entries = queue->entries();
    EXPECT_EQ(entries[0].status, S::waiting);
    EXPECT_EQ(entries[1].status, S::saved);
    EXPECT_EQ(entries[1].message, u"kept"_s);
    // The copy is not in the library, so the entry returns to review with its approval withdrawn
    // and needs a new decision.
    EXPECT_EQ(entries[2].status, S::review);
    EXPECT_FALSE(entries[2].approved);
    EXPECT_EQ(entries[2].message, ScanQueue::interruptedSaveMessage);
    // The repairs have to reach the file too, not only the memory.
    EXPECT_EQ(fileContent().entries, entries);
}

TEST_F(ScanQueueTest, CaptureAcceptsDigitsWithBlanksOnly)
{
    // ASCII blanks and line ends are dropped wherever they stand, and leading zeros stay. A
    // hyphen, a no-break space or a full-width digit refuses the whole text. The length is judged
    // on what remains, so 11 digits fail.
    const struct {
        QString text;
        std::optional<QString> queued;
    } cases[] = {
        {u"  5 099902 894225 \r\n"_s, u"5099902894225"_s},
        {u"12345670"_s, u"12345670"_s},
        {u"036000291452"_s, u"036000291452"_s},
        {u"509990289422X"_s, std::nullopt},
        {u"5099902-894225"_s, std::nullopt},
        {u"5099902\u00A0894225"_s, std::nullopt},
        {u"\uFF15099902894225"_s, std::nullopt},
        {u"12345678901"_s, std::nullopt},
        {u""_s, std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ScanQueue::acceptedBarcode(c.text), c.queued) << qPrintable(c.text);

    host.holdLookups = true;
    host.sessionActive = true;
    auto queue = makeQueue();
    queue->load();
    settle(*queue);
    EXPECT_TRUE(queue->capture(u" 50999 02894225 "_s));
    EXPECT_FALSE(queue->capture(u"5099902-894225"_s));
    EXPECT_TRUE(host.signalled.isEmpty()) << "a capture is announced once it is in the file";
    // The write is finished only after this call, and with it the announcement may go out. The
    // hyphenated code left no entry behind.
    settle(*queue);
    ASSERT_EQ(queue->entries().size(), 1);
    EXPECT_EQ(queue->entries()[0].barcode, u"5099902894225"_s);
    EXPECT_EQ(host.signalled, QStringList {u"5099902894225"_s});
    EXPECT_FALSE(queue->hasUnsavedChanges());
    EXPECT_EQ(fileContent().entries.size(), 1);
}

TEST_F(ScanQueueTest, CaptureStopsAtTenThousandEntries)
{
    ScanQueueCheckpoint checkpoint;
    // Skipped entries give the worker nothing to do. With 9,999 of them one capture fits, and the
    // next is refused at the 10,000 that validation allows.
    for (int i = 0; i < 9'999; ++i)
        checkpoint.entries.append(entryWith(S::skipped));
    writeFile(checkpoint);
    auto queue = makeQueue();
    queue->load();
    settle(*queue);
    EXPECT_TRUE(queue->capture(u"12345670"_s));
    EXPECT_FALSE(queue->canCapture());
    EXPECT_FALSE(queue->capture(u"12345670"_s));
    EXPECT_EQ(queue->entries().size(), 10'000);
}

TEST_F(ScanQueueTest, WorkerAddsConfidentMatchesAndLeavesTheRestForReview)
{
    const QString clean = u"5099902894225"_s;
    const QString owned = u"0602547288806"_s;
    const QString two = u"0075678164125"_s;
    const QString nothing = u"4006381333931"_s;
    const QString badCheck = u"4006381333932"_s;
    // Each answer holds the candidates and then an error text, empty if all sources replied.
    host.answers[clean] = {{makeCandidate(u"discogs:1"_s, clean)}, {}};
    host.answers[owned] = {{makeCandidate(u"discogs:2"_s, owned)}, {}};
    host.answers[two] = {{makeCandidate(u"discogs:3"_s, two), makeCandidate(u"musicbrainz:3"_s, two)}, {}};
    host.answers[nothing] = {{}, u"Discogs could not be reached."_s};
    // The digits before the last give 89 with weights 1 and 3, so the right check digit is 1 and
    // the final 2 is wrong. The candidate matches otherwise, which leaves the checksum as the
    // reason for review.
    host.answers[badCheck] = {{makeCandidate(u"discogs:5"_s, badCheck)}, {}};
    host.ownedBarcodes = {owned};

    auto queue = makeQueue();
    queue->load();
    settle(*queue);
    for (const QString &code : {clean, owned, two, nothing, badCheck})
        ASSERT_TRUE(queue->capture(code));
    settle(*queue);
    ASSERT_FALSE(queue->isWorking());
    const auto &e = queue->entries();
    EXPECT_EQ(e[0].status, S::saved);
    EXPECT_EQ(e[0].message, QString());
    EXPECT_TRUE(host.library.contains(e[0].id));
    // The copy was added without a review, so no review counts as completed.
    EXPECT_FALSE(queue->completedReviewID());

    EXPECT_EQ(e[1].status, S::review);
    EXPECT_EQ(e[1].message, ScanQueue::ownedMatchMessage);
    // Although there is just one candidate, it is not chosen in advance when the library already
    // holds a match.
    EXPECT_FALSE(e[1].candidateID);

    EXPECT_EQ(e[2].status, S::review);
    EXPECT_FALSE(e[2].candidateID);
    EXPECT_EQ(e[2].candidates.size(), 2);

    EXPECT_EQ(e[3].status, S::review);
    // The host's error text comes first, and the queue's own reasons follow it.
    EXPECT_TRUE(e[3].message.startsWith(u"Discogs could not be reached. "_s)) << qPrintable(e[3].message);
    EXPECT_TRUE(e[3].message.contains(u"Artist or title information is missing."_s));
    EXPECT_TRUE(e[3].message.contains(u"A source could not be checked."_s));

    EXPECT_EQ(e[4].status, S::review);
    EXPECT_TRUE(e[4].message.contains(u"The scanned barcode has an unusual checksum."_s));
    // Only the first code got as far as the host's save; the other four stopped at review.
    EXPECT_EQ(host.savedScans.size(), 1);
    EXPECT_EQ(fileContent().entries, e);
    EXPECT_FALSE(queue->hasUnsavedChanges());
}

TEST_F(ScanQueueTest, WithoutAutoAddTheSingleMatchWaitsChosen)
{
    host.autoAdd = false;
    host.answers[u"5099902894225"_s] = {{makeCandidate(u"discogs:1"_s, u"5099902894225"_s)}, {}};
    auto queue = makeQueue();
    queue->load();
    settle(*queue);
    queue->capture(u"5099902894225"_s);
    settle(*queue);
    // The match was good enough to be chosen, and the empty message shows there was no objection.
    // Only the approval is left to the user.
    const QueuedScan &entry = queue->entries().first();
    EXPECT_EQ(entry.status, S::review);
    EXPECT_EQ(entry.candidateID, u"discogs:1"_s);
    EXPECT_EQ(entry.message, QString());
    EXPECT_TRUE(host.savedScans.isEmpty());
}

TEST_F(ScanQueueTest, FoundEntriesAndWaitingOnesAreTakenInQueueOrder)
{
    QueuedScan found = entryWith(S::found);
    found.manual = true;
    QueuedScan waiting = entryWith(S::waiting);
    ScanQueueCheckpoint checkpoint;
    // The found entry needs no lookup and could be saved at once, but it stands second. The held
    // lookup of the first keeps the worker busy, so nothing may overtake it.
    checkpoint.entries = {waiting, found};
    writeFile(checkpoint);
    host.holdLookups = true;
    auto queue = makeQueue();
    queue->load();
    settle(*queue);
    settle(*queue);
    EXPECT_EQ(host.lookedUp.size(), 1);
    EXPECT_TRUE(host.savedScans.isEmpty());
    EXPECT_EQ(queue->entries()[0].status, S::lookingUp);
    // The status is written when the lookup starts, so a crash now leaves an entry the next load
    // can repair.
    EXPECT_EQ(fileContent().entries[0].status, S::lookingUp);
}

TEST_F(ScanQueueTest, ApprovalSavesAndCompletesTheReview)
{
    host.autoAdd = false;
    // Two matching candidates mean neither is chosen in advance, so each approval below has to
    // name its choice.
    host.answers[u"5099902894225"_s] = {{makeCandidate(u"a"_s, u"5099902894225"_s), makeCandidate(u"b"_s, u"5099902894225"_s, u"Other"_s)}, {}};
    auto queue = makeQueue();
    queue->load();
    settle(*queue);
    queue->capture(u"5099902894225"_s);
    queue->capture(u"5099902894225"_s);
    settle(*queue);
    const QUuid first = queue->entries()[0].id;
    const QUuid second = queue->entries()[1].id;
    const qint64 revision = queue->revision();

    // Refused choices change nothing.
    queue->approve(first, u"a"_s, std::nullopt, true);
    queue->approve(first, std::nullopt, std::nullopt, false);
    queue->approve(first, u"zzz"_s, std::nullopt, false);
    queue->approve(first, std::nullopt, QUuid::createUuid(), false);
    // The four calls gave a candidate together with manual, no choice at all, a candidate the
    // entry does not have, and a random id as third argument.
    EXPECT_EQ(queue->revision(), revision);

    // The search wraps round: the last entry leads back to the first. An unknown id gives nothing,
    // even though reviews are open.
    EXPECT_EQ(queue->nextReviewID(first), second);
    EXPECT_EQ(queue->nextReviewID(second), first);
    EXPECT_EQ(queue->nextReviewID(QUuid::createUuid()), std::nullopt);

    queue->approve(first, u"b"_s, std::nullopt, false);
    // Approval only marks the entry as found; the worker saves it during settle().
    EXPECT_EQ(queue->entries()[0].status, S::found);
    EXPECT_TRUE(queue->entries()[0].approved);
    settle(*queue);
    EXPECT_EQ(queue->entries()[0].status, S::saved);
    EXPECT_EQ(queue->completedReviewID(), first);
    // The second entry is the only review left and is not offered as its own successor.
    EXPECT_EQ(queue->nextReviewID(second), std::nullopt);

    host.saveRefusal = u"Choose a release before adding this copy."_s;
    queue->approve(second, std::nullopt, std::nullopt, true);
    settle(*queue);
    EXPECT_EQ(queue->entries()[1].status, S::review);
    // A refused save takes the approval back and shows the host's text. The review stays open, so
    // the completed id is still the first one.
    EXPECT_FALSE(queue->entries()[1].approved);
    EXPECT_EQ(queue->entries()[1].message, *host.saveRefusal);
    EXPECT_EQ(queue->completedReviewID(), first);

    queue->skip(second);
    settle(*queue);
    // Skipping completes a review just as saving does.
    EXPECT_EQ(queue->completedReviewID(), second);
    queue->clearCompleted();
    EXPECT_TRUE(queue->entries().isEmpty());
    const qint64 before = queue->revision();
    queue->clearCompleted();
    // Clearing counts as a revision even when there was nothing to remove.
    EXPECT_EQ(queue->revision(), before + 1);
    settle(*queue);
    EXPECT_FALSE(queue->hasUnsavedChanges());
}

TEST_F(ScanQueueTest, PausingLetsTheLookupInHandFinish)
{
    host.holdLookups = true;
    host.autoAdd = false;
    auto queue = makeQueue();
    queue->load();
    settle(*queue);
    queue->capture(u"5099902894225"_s);
    queue->capture(u"12345670"_s);
    settle(*queue);
    // Two codes wait but only one lookup is out, because the worker handles one entry at a time.
    ASSERT_EQ(host.held.size(), 1);
    queue->setPaused(true);
    // The answer arrives during the pause and still has to be used; the pause only keeps the
    // second entry from starting.
    host.held.takeFirst()();
    settle(*queue);
    EXPECT_FALSE(queue->isWorking());
    EXPECT_EQ(queue->entries()[0].status, S::review);
    EXPECT_EQ(queue->entries()[1].status, S::waiting);
    EXPECT_EQ(fileContent().entries, queue->entries());
    queue->setPaused(false);
    settle(*queue);
    // The first lookup was taken out of the list, so this one belongs to the second entry, started
    // by the resume.
    EXPECT_EQ(host.held.size(), 1);
}

TEST_F(ScanQueueTest, AnotherWriterStopsWritingUntilDiscarded)
{
    host.holdLookups = true;
    auto queue = makeQueue();
    queue->setPaused(true);
    queue->load();
    settle(*queue);
    ASSERT_TRUE(queue->capture(u"5099902894225"_s));
    settle(*queue);

    ScanQueueCheckpoint theirs;
    theirs.entries = {entryWith(S::waiting), entryWith(S::waiting)};
    writeFile(theirs);

    // The capture is accepted because the conflict shows only when the write is tried. The entry
    // then stays in memory, unsaved.
    EXPECT_TRUE(queue->capture(u"12345670"_s));
    settle(*queue);
    EXPECT_EQ(queue->persistenceError(),
        u"The saved scan queue changed outside this window. Nothing was replaced. Keep this window open and resolve "
        "the other app instance first."_s);
    EXPECT_FALSE(queue->canCapture());
    EXPECT_TRUE(queue->hasUnsavedChanges());
    queue->clearCompleted();
    EXPECT_EQ(fileContent(), theirs);

    // A retry compares the file again and finds the other writer's content still there, so it must
    // fail the same way.
    queue->retryPersistence();
    settle(*queue);
    EXPECT_TRUE(queue->persistenceError());
    EXPECT_EQ(fileContent(), theirs);

    queue->discardUnsavedChanges();
    settle(*queue);
    EXPECT_FALSE(queue->persistenceError());
    EXPECT_FALSE(queue->hasUnsavedChanges());
    // Discarding shows the file's entries but leaves the queue unloaded and paused. Captures need
    // another load() first.
    EXPECT_FALSE(queue->loaded());
    EXPECT_TRUE(queue->paused());
    EXPECT_EQ(queue->entries(), theirs.entries);
    queue->load();
    settle(*queue);
    EXPECT_TRUE(queue->loaded());
    EXPECT_TRUE(queue->capture(u"12345670"_s));
    settle(*queue);
    // Two entries from the other writer and the new capture.
    EXPECT_EQ(fileContent().entries.size(), 3);
}

TEST_F(ScanQueueTest, RetryAfterAFailedWriteSettlesInterruptedSaves)
{
    QueuedScan found = entryWith(S::found);
    found.manual = true;
    found.approved = true;
    ScanQueueCheckpoint checkpoint;
    checkpoint.entries = {found};
    writeFile(checkpoint);
    auto queue = makeQueue();
    // Paused, so the found entry is not saved before the file has been removed.
    queue->setPaused(true);
    queue->load();
    settle(*queue);
    // The file goes away under the queue: the next write is refused.
    ASSERT_TRUE(QFile::remove(path()));
    queue->setPaused(false);
    settle(*queue);
    ASSERT_TRUE(queue->persistenceError());
    // The worker had moved the entry to saving when the write was refused, and it stops there.
    EXPECT_EQ(queue->entries()[0].status, S::saving);
    EXPECT_FALSE(queue->isWorking());
    queue->retryPersistence(); // still refused: the file is not what this window wrote
    settle(*queue);
    EXPECT_TRUE(queue->persistenceError());
    queue->discardUnsavedChanges(); // no file: an empty queue
    settle(*queue);
    EXPECT_TRUE(queue->entries().isEmpty());
}

// The error of a queue grown past the file's limit advises clearing completed
// scans; clearing does remove them and the queue is written again, keeping
// every captured code.
TEST_F(ScanQueueTest, ClearingCompletedScansCuresAQueueTooLargeToWrite)
{
    // Ten messages of 3 MB make 30 MB, which the 32 MB limit allows. An eleventh makes 33 MB and
    // goes over.
    const QString bulky(3 * 1024 * 1024, u'x');
    ScanQueueCheckpoint checkpoint;
    for (int i = 0; i < 10; ++i) {
        QueuedScan done = entryWith(S::saved);
        done.manual = true;
        done.message = bulky;
        checkpoint.entries.append(done);
    }
    writeFile(checkpoint);
    const QString code = u"5099902894225"_s;
    // The error text ends up in the entry's message, so the capture itself still fits and the
    // write after the lookup is the one that fails.
    host.answers[code] = {{}, bulky};
    auto queue = makeQueue();
    queue->load();
    settle(*queue);
    ASSERT_FALSE(queue->persistenceError());
    ASSERT_TRUE(queue->capture(code));
    settle(*queue);
    ASSERT_EQ(queue->persistenceError(),
        u"The scan queue is larger than 32 MB and was not saved. Clear completed scans first."_s);
    EXPECT_FALSE(queue->isWorking());
    EXPECT_TRUE(queue->canClearCompleted());

    // Removing the ten saved entries leaves about 3 MB, so the write works again without a
    // separate retry.
    queue->clearCompleted();
    settle(*queue);
    EXPECT_FALSE(queue->persistenceError());
    ASSERT_EQ(queue->entries().size(), 1);
    EXPECT_EQ(queue->entries()[0].barcode, code);
    // The lookup result that could not be written is still there; the code does not have to be
    // looked up again.
    EXPECT_EQ(queue->entries()[0].status, S::review);
    EXPECT_FALSE(queue->hasUnsavedChanges());
    EXPECT_EQ(fileContent().entries, queue->entries());
    EXPECT_TRUE(queue->canCapture());
}

// Other write failures are not cured by clearing: nothing is removed.
TEST_F(ScanQueueTest, ClearingWaitsWhileAnotherWriterHoldsTheFile)
{
    QueuedScan done = entryWith(S::skipped);
    ScanQueueCheckpoint checkpoint;
    checkpoint.entries = {done};
    writeFile(checkpoint);
    auto queue = makeQueue();
    queue->setPaused(true);
    queue->load();
    settle(*queue);
    // The missing file makes the next write fail as changed outside, which removing entries cannot
    // cure.
    ASSERT_TRUE(QFile::remove(path()));
    queue->capture(u"12345670"_s);
    settle(*queue);
    ASSERT_TRUE(queue->persistenceError());
    EXPECT_FALSE(queue->canClearCompleted());
    queue->clearCompleted();
    settle(*queue);
    // The skipped entry and the new capture are both still there.
    EXPECT_EQ(queue->entries().size(), 2);
}

// Captures made while the file is being written are written together with
// the next write; each is announced only once the file holds it, in order.
TEST_F(ScanQueueTest, CapturesDuringAWriteAreJoinedAndAnnouncedOnceWritten)
{
    host.holdLookups = true;
    host.sessionActive = true;
    auto queue = makeQueue();
    queue->setPaused(true);
    queue->load();
    settle(*queue);
    QStringList codes;
    for (int i = 0; i < 40; ++i) {
        // Steps of 10 keep 13 digits, ending at 4006381334321, and leave the last digit at 1. Most
        // of these check digits are therefore wrong, which capture accepts.
        const QString code = QString::number(4006381333931LL + 10 * i);
        const auto accepted = ScanQueue::acceptedBarcode(code);
        ASSERT_TRUE(accepted);
        ASSERT_TRUE(queue->capture(code));
        codes.append(*accepted);
    }
    // No events were delivered since the first capture, so the queue cannot have learned of a
    // finished write, even if one is done.
    EXPECT_TRUE(queue->hasUnsavedChanges());
    EXPECT_TRUE(host.signalled.isEmpty());
    settle(*queue);
    EXPECT_FALSE(queue->hasUnsavedChanges());
    EXPECT_EQ(queue->savedRevision(), queue->revision());
    // One announcement for each code in the order of capture, even where several shared a write.
    EXPECT_EQ(host.signalled, codes);
    EXPECT_EQ(fileContent().entries, queue->entries());
}
