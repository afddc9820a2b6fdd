/*
 * Drives a cloud sync session against a server and a library that both live in memory, and checks
 * what it leaves in the replica, the library, the server's call log and the progress reports. A
 * test usually publishes heads or edits the library, runs refresh, prepareUpload or resolve
 * through a future, and then compares the recorded state. Hooks on the server or the library hold
 * a pass at a known point or change something in the middle of it, so interleavings are fixed
 * rather than left to timing. Tests that need a baseline first complete one whole round: prepare,
 * save the head, acknowledge.
 */
#include "replica_samples.h"

#include "core/replica/phone_cloud_sync_session.h"
#include "support/in_memory_cloud_transport.h"

#include <QSemaphore>

#include <algorithm>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;
using Stage = PhoneCloudProgress::Stage;
using Upload = PhoneCloudReplica::Upload;

namespace {

// A session over a replica bound to `account`, a library in memory and a
// server in memory, with every progress report kept.
struct SessionFixture {
    test::InMemoryCloudTransport transport;
    ReplicaFolder folder;
    MemoryCloudLibrary library;
    // Guards the reports, which the session's callback may append from a thread other than the one
    // running the test.
    QMutex reportsMutex;
    QList<PhoneCloudProgress> reports;
    std::unique_ptr<PhoneCloudSyncSession> session;

    // The folder is bound to `account` whatever is passed here, so another name gives a session
    // whose account differs from that of its replica.
    explicit SessionFixture(const QString &sessionAccount = account, PhoneCloudReviewFactory reviews = {})
        : folder(true, std::move(reviews))
    {
        session = std::make_unique<PhoneCloudSyncSession>(
            library, *folder.replica, transport, sessionAccount, [this](const PhoneCloudProgress &progress) {
                QMutexLocker locker(&reportsMutex);
                reports.append(progress);
            });
    }
    // The session goes first, while the mutex and the list its callback writes to still exist.
    ~SessionFixture() { session.reset(); }

    QList<PhoneCloudProgress> takeReports()
    {
        QMutexLocker locker(&reportsMutex);
        // Leaves the list empty, so a call returns what was reported since the previous one. Tests
        // use this to drop the reports of their setup.
        return std::exchange(reports, {});
    }
    // Drains the reports through takeReports, so the counts in them are gone afterwards; a test
    // that needs both must call takeReports and read the stages itself.
    QList<Stage> stages()
    {
        QList<Stage> list;
        for (const PhoneCloudProgress &progress : takeReports())
            list.append(progress.stage());
        return list;
    }

    // Another computer publishes `document` as the server's next head.
    PhoneCloudRemoteHead publish(const LibraryDocument &document)
    {
        // The blobs go up before the head, so that whoever sees the head can already fetch its
        // content.
        const PhoneCloudSnapshot snapshot = snapshotOf(document);
        for (auto it = snapshot.blobs().cbegin(); it != snapshot.blobs().cend(); ++it)
            transport.putBlob(it.key(), it.value());
        const std::optional<PhoneCloudRemoteHead> current = transport.currentHead();
        // The next generation is one above the current head's, or 1 on an empty server. After one
        // syncOnce the server is at 1, so a publish makes 2.
        auto saved = transport.saveHead(snapshot.head(), current ? current->generation + 1 : 1,
            current ? std::optional(current->serverFields) : std::nullopt);
        EXPECT_TRUE(saved);
        return *saved;
    }

    // One pass and what the driver does with its upload.
    PhoneCloudResult<std::optional<Upload>> syncOnce()
    {
        // A successful result may hold no upload, meaning there was nothing to send; then no head
        // is saved or acknowledged. The session itself stops short of saving the head, which is
        // why that is done here, followed by acknowledge to make the head the replica's baseline.
        auto upload = waitFor(session->prepareUpload());
        if (upload && *upload) {
            auto saved = transport.saveHead((*upload)->head, (*upload)->generation, (*upload)->serverFields);
            EXPECT_TRUE(saved);
            EXPECT_TRUE(waitFor(session->acknowledge(**upload, *saved)).value());
        }
        return upload;
    }
};

bool isCount(const PhoneCloudProgress &progress, Stage stage, qint64 completed, qint64 total)
{
    return progress == PhoneCloudProgress(stage, completed, total);
}

} // namespace

// --- Guard, account check, transfer ---------------------------------------------

TEST(PhoneCloudSyncSession, GuardedOperationsRunOneAtATime)
{
    SessionFixture fixture;
    QSemaphore entered, release;
    // Holds the first pass inside its head request: `entered` tells the test that the pass has got
    // there, `release` lets it go on. The timeouts turn a lost signal into a failure instead of a
    // hang.
    fixture.transport.setHook(u"head"_s, [&](const QString &) {
        entered.release();
        ASSERT_TRUE(release.tryAcquire(1, 10000));
    });
    QFuture<PhoneCloudResult<std::optional<Upload>>> running = fixture.session->prepareUpload();
    // Without this wait the calls below could start before the first pass holds the guard, and one
    // of them might win it.
    ASSERT_TRUE(entered.tryAcquire(1, 10000));
    // The first pass is still blocked here, so these calls must be refused at once. If they queued
    // behind it, waitFor would sit until the hook timed out.
    EXPECT_EQ(cloudError(waitFor(fixture.session->prepareUpload())), PhoneCloudError::pendingApplication);
    EXPECT_EQ(cloudError(waitFor(fixture.session->refresh())), PhoneCloudError::pendingApplication);
    PhoneCloudReplica::ConflictReview review;
    EXPECT_EQ(cloudError(waitFor(fixture.session->resolve(review, {}))), PhoneCloudError::pendingApplication);
    release.release();
    auto first = waitFor(running);
    ASSERT_TRUE(first) << qPrintable(first.error().message());
    // The one permit of `release` is spent, so with the hook still in place the next pass would
    // block on its head request.
    fixture.transport.setHook(u"head"_s, {});

    fixture.transport.failNext(
        u"head"_s, PhoneCloudTransportError { PhoneCloudTransportError::Kind::connectivity, {}, {} });
    auto failed = waitFor(fixture.session->prepareUpload());
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().as<PhoneCloudTransportError>());
    // Succeeds only if the guard was let go both by the pass that finished and by the one that
    // failed.
    EXPECT_TRUE(waitFor(fixture.session->prepareUpload()));
}

TEST(PhoneCloudSyncSession, ReceiveWorksWhileAPassRuns)
{
    SessionFixture fixture;
    QSemaphore entered, release;
    fixture.transport.setHook(u"head"_s, [&](const QString &) {
        entered.release();
        ASSERT_TRUE(release.tryAcquire(1, 10000));
    });
    QFuture<PhoneCloudResult<std::optional<Upload>>> running = fixture.session->prepareUpload();
    ASSERT_TRUE(entered.tryAcquire(1, 10000));
    const PhoneCloudRemoteHead remote = remoteHead(PhoneCloudSnapshot::digest("x"), 3);
    // A PhoneCloudStatus is empty on success, so EXPECT_FALSE means that the step worked. A
    // PhoneCloudResult is the other way round and is true on success.
    EXPECT_FALSE(waitFor(fixture.session->receive(remote)));
    // The head is recorded while the pass is still held in its request, which shows that receive
    // does not take the guard the other operations share.
    EXPECT_EQ(fixture.folder.status().incoming, QList<PhoneCloudRemoteHead> { remote });
    release.release();
    // How the pass ends does not matter here, but it must end: the hook refers to semaphores that
    // are destroyed when the test returns.
    running.waitForFinished();
}

TEST(PhoneCloudSyncSession, NoUsableAccountPausesABoundReplica)
{
    SessionFixture fixture;
    // No account at all is signed in, as opposed to a different one.
    fixture.transport.setSignedIn(std::nullopt);
    EXPECT_EQ(cloudError(waitFor(fixture.session->refresh())), PhoneCloudError::accountChanged);
    EXPECT_FALSE(fixture.folder.status().enabled);
    // Opening the folder again shows that the pause was written to disk. The session was made over
    // the replica object that is replaced here, so it is not called again.
    fixture.folder.reopen();
    EXPECT_FALSE(fixture.folder.status().enabled);

    test::InMemoryCloudTransport transport;
    transport.setSignedIn(std::nullopt);
    ReplicaFolder unbound(false);
    MemoryCloudLibrary library;
    PhoneCloudSyncSession session(library, *unbound.replica, transport, account);
    EXPECT_EQ(cloudError(waitFor(session.refresh())), PhoneCloudError::accountChanged);
    // The error is the same as for a bound replica, but with no binding there is nothing to pause,
    // and the check must not create a state file.
    EXPECT_FALSE(QFileInfo::exists(unbound.file(u"state.json"_s)));
}

TEST(PhoneCloudSyncSession, AccountChecks)
{
    SessionFixture otherSession(u"account-2"_s);
    // The session's account is not the one the replica is bound to. The session is refused, yet
    // the replica stays enabled, because the signed-in user has not changed.
    EXPECT_EQ(cloudError(waitFor(otherSession.session->refresh())), PhoneCloudError::notEnabled);
    EXPECT_TRUE(otherSession.folder.status().enabled);

    SessionFixture otherSignedIn;
    otherSignedIn.transport.setSignedIn(u"account-3"_s);
    // Here the session and the replica agree but the server has someone else signed in. That
    // pauses the replica, while its binding to the old account is kept.
    EXPECT_EQ(cloudError(waitFor(otherSignedIn.session->prepareUpload())), PhoneCloudError::accountChanged);
    EXPECT_FALSE(otherSignedIn.folder.status().enabled);
    EXPECT_EQ(otherSignedIn.folder.status().accountID, account);
    // Signing in again with the right account does not lift the pause, so the error is now
    // notEnabled instead of accountChanged.
    otherSignedIn.transport.setSignedIn(account);
    EXPECT_EQ(cloudError(waitFor(otherSignedIn.session->prepareUpload())), PhoneCloudError::notEnabled);
}

TEST(PhoneCloudSyncSession, BlobsAreSentInBatchesInOrderWithFourInFlight)
{
    SessionFixture fixture;
    // Over a baseline, the blobs the server lacks are read back from the
    // replica and sent: more than four batches hold.
    fixture.library.setDocument(documentOf({ copy(100'000) }));
    const auto base = fixture.syncOnce();
    ASSERT_TRUE(base && *base);
    // Drops the calls and reports of the baseline round, which would otherwise be counted below.
    fixture.transport.clearCalls();
    fixture.takeReports();
    constexpr qsizetype batch = PhoneCloudSyncSession::uploadBatchBlobs;
    QList<RecordItem> copies;
    // With the manifest this makes 4 * batch + 11 new blobs: four full batches and a fifth of 11.
    // The locations entry is already on the server from the baseline and is not sent again.
    for (int n = 1; n <= 4 * batch + 10; ++n)
        copies.append(copy(n));
    fixture.library.setDocument(documentOf(copies));
    // Each new copy's entry and the manifest.
    const qint64 total = copies.size() + 1;
    QMutex mutex;
    int inFlight = 0, most = 0;
    QSemaphore fourStarted;
    // The in-memory server sends a batch one blob after another, so the
    // blobs in flight are the batches in flight.
    fixture.transport.setHook(u"upload"_s, [&](const QString &) {
        {
            // The lock ends with this block, before the wait below. If it were held through the
            // wait, the other batches could not count themselves in and the fourth would never
            // release the semaphore.
            QMutexLocker locker(&mutex);
            most = std::max(most, ++inFlight);
            // Four permits, one for each of the first four calls. If fewer than four batches ran
            // at once, the waits would time out and fail the test.
            if (inFlight == 4)
                fourStarted.release(4);
        }
        // The first four wait until all four run at once.
        static std::atomic_int calls = 0;
        if (calls++ < 4) {
            EXPECT_TRUE(fourStarted.tryAcquire(1, 10000));
        }
        // Taken again for the count alone, once the waiting is over.
        QMutexLocker locker(&mutex);
        --inFlight;
    });
    auto upload = waitFor(fixture.session->prepareUpload());
    ASSERT_TRUE(upload && *upload) << (upload ? "" : qPrintable(upload.error().message()));
    // The semaphore forces four at once; equality also rules out a fifth.
    EXPECT_EQ(most, 4);

    // Counted in blobs, a batch at a time, up to all of them.
    QList<qint64> counts;
    for (const PhoneCloudProgress &progress : fixture.takeReports()) {
        if (progress.stage() == Stage::uploading) {
            // Compares the whole report, so the total has to stay the same from the first count to
            // the last.
            EXPECT_EQ(progress, PhoneCloudProgress(Stage::uploading, progress.completed(), total));
            counts.append(progress.completed());
        }
    }
    // The opening 0 and one report for each of the five batches.
    ASSERT_EQ(counts.size(), 6);
    EXPECT_EQ(counts.first(), 0);
    EXPECT_EQ(counts.last(), total);
    for (qsizetype i = 1; i < counts.size(); ++i) {
        EXPECT_GT(counts[i], counts[i - 1]);
        // A single step may not exceed one batch; the last batch, with 11 blobs, makes a smaller
        // one.
        EXPECT_LE(counts[i] - counts[i - 1], batch);
    }

    // Each batch in ascending hash order, four batches at a time.
    QStringList sent;
    for (const QString &call : fixture.transport.calls()) {
        // The prefix is seven characters long, so mid(7) leaves the bare hash.
        if (call.startsWith(u"upload "_s))
            sent.append(call.mid(7));
    }
    QStringList sorted = sent;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sent.size(), total);
    // Batches in flight may overtake each other, so the order is checked with some slack. The
    // first blob logged may open the fourth batch, at sorted position 3 * batch, which is just
    // allowed for i = 0. A blob from a fifth batch at that point would fail.
    for (qsizetype i = 0; i < sent.size(); ++i)
        EXPECT_LE(sorted.indexOf(sent[i]), i + 3 * batch);
    // Newest first.
    EXPECT_EQ(fixture.transport.recoveryHeads(), (QStringList { (*upload)->head, (*base)->head }));
}

TEST(PhoneCloudSyncSession, AFirstUploadSendsItsBlobsWhileTheSnapshotIsMadeEachOnce)
{
    SessionFixture fixture;
    constexpr qsizetype batch = PhoneCloudSyncSession::uploadBatchBlobs;
    QList<RecordItem> copies;
    // Enough copies for three full batches to fill while the snapshot is still being made, with 10
    // left over.
    for (int n = 1; n <= 3 * batch + 10; ++n)
        copies.append(copy(n));
    fixture.library.setDocument(documentOf(copies));
    QMutex mutex;
    int inFlight = 0, most = 0;
    std::optional<bool> preparedAtFirstSend;
    fixture.transport.setHook(u"upload"_s, [&](const QString &) {
        QMutexLocker locker(&mutex);
        most = std::max(most, ++inFlight);
        // Looks at the state file during the first send alone. Finding no upload recorded there
        // shows that sending began before the snapshot was complete.
        if (!preparedAtFirstSend) {
            // The upload is recorded in the state only once every blob is stored.
            PhoneCloudResult<QByteArray> bytes
                = PhoneCloudReplica::read(fixture.folder.file(u"state.json"_s), PhoneCloudReplica::maximumStateBytes);
            EXPECT_TRUE(bytes);
            PhoneCloudResult<PhoneCloudReplica::State> state = PhoneCloudReplica::State::fromEnvelope(*bytes);
            EXPECT_TRUE(state);
            preparedAtFirstSend = state && state->upload.has_value();
        }
        --inFlight;
    });
    auto upload = waitFor(fixture.session->prepareUpload());
    ASSERT_TRUE(upload && *upload) << (upload ? "" : qPrintable(upload.error().message()));
    // Compared with an optional holding false, so the test also fails if no blob was sent and the
    // value was never set.
    EXPECT_EQ(preparedAtFirstSend, std::optional<bool>(false));
    EXPECT_LE(most, PhoneCloudSyncSession::transferWindow);
    // What is sent meanwhile is counted against the copies, never as a busy bar.
    QList<qint64> counted;
    for (const PhoneCloudProgress &progress : fixture.takeReports()) {
        // The total tells the two phases apart: reports made during the snapshot count against the
        // number of copies, which leaves out the manifest and the locations entry.
        if (progress.stage() == Stage::uploading && progress.total() == copies.size())
            counted.append(progress.completed());
    }
    EXPECT_GE(counted.size(), 3);
    // Equal neighbours pass, so a count may be repeated but must not fall.
    EXPECT_TRUE(std::is_sorted(counted.cbegin(), counted.cend()));

    // Every blob of the snapshot reached the server, each sent once.
    QStringList sent;
    for (const QString &call : fixture.transport.calls()) {
        if (call.startsWith(u"upload "_s))
            sent.append(call.mid(7));
    }
    const PhoneCloudSnapshot snapshot = snapshotOf(fixture.library.document());
    EXPECT_EQ((*upload)->head, snapshot.head());
    // Both lists are sorted because the order of sending is not the point here. Duplicates stay in
    // `sent`, so a blob sent twice makes the lists differ just as a missing one does.
    QStringList expected = snapshot.blobs().keys();
    expected.sort();
    sent.sort();
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(fixture.transport.recoveryHeads(), QStringList { (*upload)->head });
}

TEST(PhoneCloudSyncSession, ABlobNotSentWhileTheSnapshotIsMadeIsSentAfterIt)
{
    SessionFixture fixture;
    QList<RecordItem> copies;
    // One full batch goes out during the snapshot and 10 copies remain, so the failure injected
    // below hits a batch that is sent early.
    for (int n = 1; n <= PhoneCloudSyncSession::uploadBatchBlobs + 10; ++n)
        copies.append(copy(n));
    fixture.library.setDocument(documentOf(copies));
    // The first batch sent meanwhile fails: its blobs go with the manifest.
    fixture.transport.failNext(
        u"upload"_s, PhoneCloudTransportError { PhoneCloudTransportError::Kind::connectivity, {}, {} });
    // The pass must succeed in spite of the failure: an early send that fails is made good later
    // and does not end the pass.
    auto upload = waitFor(fixture.session->prepareUpload());
    ASSERT_TRUE(upload && *upload) << (upload ? "" : qPrintable(upload.error().message()));
    const PhoneCloudSnapshot snapshot = snapshotOf(fixture.library.document());
    const QHash<QString, QByteArray> onServer = fixture.transport.blobs();
    for (auto it = snapshot.blobs().cbegin(); it != snapshot.blobs().cend(); ++it)
        EXPECT_EQ(onServer.value(it.key()), it.value());

    // The server takes the head: the replica is current.
    auto saved = fixture.transport.saveHead((*upload)->head, (*upload)->generation, (*upload)->serverFields);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(waitFor(fixture.session->acknowledge(**upload, *saved)).value());
    // Acknowledging is what moves the baseline; it is now the head of the very document that was
    // uploaded.
    EXPECT_EQ(fixture.folder.status().baseline, std::optional<QString>(snapshot.head()));
}

TEST(PhoneCloudSyncSession, AFailingChildEndsTheTransferAfterTheOthers)
{
    SessionFixture fixture;
    const LibraryDocument document
        = documentOf({ copy(1), copy(2), copy(3), copy(4), copy(5), copy(6), copy(7), copy(8) });
    fixture.library.setDocument(document);
    // Sorted to give a fixed choice of blob: hashes[2] is the third in the order in which blobs
    // are sent.
    QStringList hashes = snapshotOf(document).blobs().keys();
    std::sort(hashes.begin(), hashes.end());
    const PhoneCloudTransportError failure { PhoneCloudTransportError::Kind::transient, u"busy"_s, {} };
    // Once while the snapshot is made and sent meanwhile, once after it.
    fixture.transport.failNext(u"upload "_s + hashes[2], failure, 2);
    auto upload = waitFor(fixture.session->prepareUpload());
    ASSERT_FALSE(upload);
    // The server's error reaches the caller unchanged, with its kind and its text.
    EXPECT_EQ(upload.error(), PhoneCloudFailure(failure));
    // Every child had ended when the pass failed: none runs afterwards.
    const int sent = fixture.transport.count(u"upload"_s);
    fixture.session.reset();
    EXPECT_EQ(fixture.transport.count(u"upload"_s), sent);
    // The recovery head is saved after the blobs, so a failed transfer must not get that far.
    EXPECT_EQ(fixture.transport.count(u"preserve"_s), 0);
    const QList<PhoneCloudProgress> reports = fixture.takeReports();
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().stage(), Stage::uploading);
    // Ten blobs make up the snapshot: eight copies' entries, the locations entry and the manifest.
    // One of them failed, so the count cannot reach 10.
    EXPECT_LT(reports.last().completed(), 10);
    // The upload stays recorded for the next pass.
    EXPECT_TRUE(fixture.folder.status().upload);
}

TEST(PhoneCloudSyncSession, AcknowledgingAnUploadNoLongerPending)
{
    SessionFixture fixture;
    fixture.library.setDocument(documentOf({ copy(1) }));
    auto upload = waitFor(fixture.session->prepareUpload());
    ASSERT_TRUE(upload && *upload);
    Upload other = **upload;
    // Only the id differs; the head is still that of the pending upload. A matching head is
    // therefore not enough to acknowledge it.
    other.id = uuid(42);
    auto acknowledged = waitFor(fixture.session->acknowledge(other, remoteHead(other.head, 1)));
    // A stale acknowledgement is no error: the call succeeds and its value, false, says that
    // nothing was acknowledged.
    ASSERT_TRUE(acknowledged);
    EXPECT_FALSE(*acknowledged);
}

// --- Incoming application -----------------------------------------------------------

TEST(PhoneCloudSyncSession, NothingToApplyReportsNothing)
{
    SessionFixture fixture;
    EXPECT_FALSE(waitFor(fixture.session->refresh()));
    EXPECT_TRUE(fixture.takeReports().isEmpty());
    EXPECT_EQ(fixture.library.changes(), 0);
}

TEST(PhoneCloudSyncSession, ThreeHeadsAreAppliedOldestFirst)
{
    SessionFixture fixture;
    LibraryDocument server = emptyDocument();
    QList<PhoneCloudRemoteHead> heads;
    for (int n = 1; n <= 3; ++n) {
        // Each head holds one copy more than the one before, with generations 1, 2 and 3.
        server = plus(server, copy(n));
        heads.append(fixture.publish(server));
    }
    // All three heads are waiting before the single refresh, so that call has to work through the
    // whole queue.
    for (const PhoneCloudRemoteHead &head : heads)
        ASSERT_FALSE(waitFor(fixture.session->receive(head)));
    fixture.transport.clearCalls();
    ASSERT_FALSE(waitFor(fixture.session->refresh()));
    EXPECT_EQ(fixture.library.document(), server);
    // Three commits, one for each head. Jumping straight to the newest head would give the same
    // document with a single change.
    EXPECT_EQ(fixture.library.changes(), 3);
    EXPECT_EQ(fixture.folder.status().generation, 3);

    const QList<PhoneCloudProgress> reports = fixture.takeReports();
    // Per head: downloading, its counts (0 of n up to n of n), applying twice.
    qsizetype at = 0;
    for (int n = 1; n <= 3; ++n) {
        const qint64 blobs = n + 1; // the copies' entries and the locations entry
        // A head takes blobs + 4 reports, so its last index is at + blobs + 3. For n = 1 that is
        // six reports, indices 0 to 5.
        ASSERT_GT(reports.size(), at + blobs + 3);
        EXPECT_EQ(reports[at++], PhoneCloudProgress(Stage::downloading));
        for (qint64 done = 0; done <= blobs; ++done)
            EXPECT_TRUE(isCount(reports[at++], Stage::downloading, done, blobs));
        EXPECT_EQ(reports[at++], PhoneCloudProgress(Stage::applying));
        EXPECT_EQ(reports[at++], PhoneCloudProgress(Stage::applying));
    }
    // Nothing is reported beyond the three groups of 6, 7 and 8, which makes 21 in all.
    EXPECT_EQ(at, reports.size());
    // Blobs the replica held from the earlier heads were not fetched again.
    // The first head costs its manifest, its copy and the locations entry.
    EXPECT_EQ(fixture.transport.count(u"download"_s), 3 + 2 + 2);
}

TEST(PhoneCloudSyncSession, AnInterruptedStageIsAppliedFirst)
{
    SessionFixture fixture;
    const PhoneCloudRemoteHead head = fixture.publish(documentOf({ copy(1) }));
    ASSERT_FALSE(waitFor(fixture.session->receive(head)));
    // An earlier run got as far as staging.
    for (const QString &hash : snapshotOf(documentOf({ copy(1) })).blobs().keys())
        ASSERT_FALSE(waitFor(fixture.folder.replica->storeBlob(hash, fixture.transport.blobs().value(hash), account)));
    // Staged against an empty document, which is what the library still holds, so the stage is
    // valid when refresh comes to commit it.
    ASSERT_TRUE(waitFor(fixture.folder.replica->prepareApplication(emptyDocument(), account, {})).value());
    fixture.transport.clearCalls();
    ASSERT_FALSE(waitFor(fixture.session->refresh()));
    // One applying report instead of the usual two, and no downloading: the finished stage is
    // committed as it is.
    EXPECT_EQ(fixture.stages(), QList<Stage> { Stage::applying });
    EXPECT_EQ(fixture.transport.count(u"download"_s), 0);
    EXPECT_EQ(fixture.library.document(), documentOf({ copy(1) }));
}

TEST(PhoneCloudSyncSession, ALibraryChangedAfterStagingIsStagedAgain)
{
    SessionFixture fixture;
    ASSERT_FALSE(waitFor(fixture.session->receive(fixture.publish(documentOf({ copy(1) })))));
    // Reads 1 and 2: staging the first time; then the library changes.
    fixture.library.setOnRead([&](int read) {
        if (read == 2)
            fixture.library.setDocument(documentOf({ copy(7) }));
    });
    ASSERT_FALSE(waitFor(fixture.session->refresh()));
    fixture.library.setOnRead({});
    QList<QUuid> ids;
    for (const RecordItem &record : fixture.library.document().records())
        ids.append(record.id());
    // Both copies survive. Committing the first stage unchanged would have lost copy(7), which it
    // did not know about.
    EXPECT_EQ(ids, QList<QUuid>({ uuid(1), uuid(7) }));
    EXPECT_TRUE(fixture.folder.status().incoming.isEmpty());
}

TEST(PhoneCloudSyncSession, TheHundredthCycleStopsEvenWithNothingLeft)
{
    SessionFixture fixture;
    LibraryDocument server = emptyDocument();
    // Each head takes one cycle to apply, so a hundred of them use up the limit exactly.
    for (int n = 1; n <= 100; ++n) {
        server = plus(server, copy(n));
        ASSERT_FALSE(waitFor(fixture.session->receive(fixture.publish(server))));
    }
    // The limit goes by the number of cycles alone. All hundred heads have been applied, as the
    // next two checks show, and the call still reports pendingApplication.
    EXPECT_EQ(cloudError(waitFor(fixture.session->refresh())), PhoneCloudError::pendingApplication);
    EXPECT_TRUE(fixture.folder.status().incoming.isEmpty());
    EXPECT_EQ(fixture.library.document(), server);
}

TEST(PhoneCloudSyncSession, AnInvalidatedCycleCountsTowardTheLimit)
{
    SessionFixture fixture;
    LibraryDocument server = emptyDocument();
    for (int n = 1; n <= 100; ++n) {
        server = plus(server, copy(n));
        ASSERT_FALSE(waitFor(fixture.session->receive(fixture.publish(server))));
    }
    // Changes the library under the first stage, so that cycle is spent without applying a head.
    fixture.library.setOnRead([&](int read) {
        if (read == 2)
            fixture.library.setDocument(documentOf({ copy(500) }));
    });
    EXPECT_EQ(cloudError(waitFor(fixture.session->refresh())), PhoneCloudError::pendingApplication);
    fixture.library.setOnRead({});
    // One cycle was lost, so 99 heads were applied and the hundredth is still waiting. The next
    // refresh starts a fresh count and finishes it.
    EXPECT_EQ(fixture.folder.status().incoming.size(), 1);
    EXPECT_FALSE(waitFor(fixture.session->refresh()));
    EXPECT_TRUE(fixture.folder.status().incoming.isEmpty());
}

// --- Upload pass -----------------------------------------------------------------------

TEST(PhoneCloudSyncSession, NothingNewSendsNothing)
{
    SessionFixture fixture;
    fixture.library.setDocument(documentOf({ copy(1) }));
    ASSERT_TRUE(fixture.syncOnce());
    fixture.takeReports();
    fixture.transport.clearCalls();
    auto upload = waitFor(fixture.session->prepareUpload());
    // Success holding no upload is how a pass says that the server already has everything.
    ASSERT_TRUE(upload);
    EXPECT_FALSE(*upload);
    // The pass goes as far as making the snapshot, finds the same head as the baseline and reports
    // no later stage.
    EXPECT_EQ(fixture.stages(), QList<Stage>({ Stage::checkingChanges, Stage::preparing }));
    EXPECT_EQ(fixture.transport.count(u"upload"_s), 0);
    EXPECT_EQ(fixture.transport.count(u"preserve"_s), 0);
}

TEST(PhoneCloudSyncSession, AnEditSendsOnlyWhatTheServerLacks)
{
    SessionFixture fixture;
    const LibraryDocument first = documentOf({ copy(1), copy(2), copy(3) });
    fixture.library.setDocument(first);
    ASSERT_TRUE(fixture.syncOnce());
    // The index is a position, so 1 edits the second record, copy(2). The other two entries and
    // the locations entry keep their hashes and are not sent.
    fixture.library.setDocument(withNotes(first, 1, u"edited"_s));
    fixture.transport.clearCalls();
    auto upload = fixture.syncOnce();
    ASSERT_TRUE(upload && *upload);
    EXPECT_EQ((*upload)->generation, 2);
    EXPECT_EQ(fixture.transport.count(u"upload"_s), 2); // the edited entry and the manifest
    EXPECT_EQ(fixture.transport.recoveryHeads().size(), 2);
}

// A server emptied after this computer synced (put back to before its first
// sync) takes the library as its first head again.
TEST(PhoneCloudSyncSession, AnEmptiedServerUnderAKnownBaselineTakesTheLibraryAsAFirstHead)
{
    SessionFixture fixture;
    fixture.library.setDocument(documentOf({ copy(1) }));
    ASSERT_TRUE(fixture.syncOnce());
    // Takes the head away from the server while the replica still has its baseline from the first
    // round.
    fixture.transport.setHead(std::nullopt);
    fixture.transport.clearCalls();
    fixture.library.setDocument(documentOf({ copy(1), copy(2) }));
    auto upload = waitFor(fixture.session->prepareUpload());
    ASSERT_TRUE(upload && *upload) << (upload ? "" : qPrintable(upload.error().message()));
    // Numbering starts again at 1, and the upload names neither a base head nor server fields,
    // although the replica remembers both from its earlier round.
    EXPECT_EQ((*upload)->generation, 1);
    EXPECT_FALSE((*upload)->baseHead);
    EXPECT_FALSE((*upload)->serverFields);
    EXPECT_EQ((*upload)->head, headOf(fixture.library.document()));
    EXPECT_TRUE(fixture.session->takeServerWentBack());
    EXPECT_GT(fixture.transport.count(u"upload"_s), 0);
    // A review needs a server head to stand on.
    EXPECT_EQ(cloudError(waitFor(fixture.session->resolve(PhoneCloudReplica::ConflictReview(), {}))),
        PhoneCloudError::missingContent);
}

TEST(PhoneCloudSyncSession, ANewerServerHeadIsAppliedBeforeTheUpload)
{
    SessionFixture fixture;
    fixture.library.setDocument(documentOf({ copy(1) }));
    ASSERT_TRUE(fixture.syncOnce());
    fixture.publish(documentOf({ copy(1), copy(2) })); // another computer, generation 2
    // Drops nothing from the other computer's point of view: the base has copy(1) alone, so each
    // side has added one copy and the merge must keep both.
    fixture.library.setDocument(documentOf({ copy(1), copy(3) }));
    fixture.takeReports();
    auto upload = fixture.syncOnce();
    ASSERT_TRUE(upload && *upload) << (upload ? "" : qPrintable(upload.error().message()));
    // This computer's first head was 1, the other computer's was 2, and the merged library becomes
    // 3.
    EXPECT_EQ((*upload)->generation, 3);
    EXPECT_EQ(fixture.library.document().records().size(), 3);
    // Reads the uploaded head back from the replica and rebuilds the document, to show that the
    // merged library is what was sent.
    auto serverDocument = waitFor(fixture.folder.replica->snapshot((*upload)->head, account))->document();
    EXPECT_EQ(*serverDocument, fixture.library.document());
    const QList<Stage> stages = fixture.stages();
    EXPECT_LT(stages.indexOf(Stage::applying), stages.indexOf(Stage::preparing));
    // Saving the head is done by the fixture and reports nothing, so the session's last stage is
    // the recovery head.
    EXPECT_EQ(stages.last(), Stage::savingRecovery);
}

TEST(PhoneCloudSyncSession, AHeadReceivedDuringTheUploadEndsThePass)
{
    SessionFixture fixture;
    fixture.library.setDocument(documentOf({ copy(1) }));
    ASSERT_TRUE(fixture.syncOnce());
    fixture.library.setDocument(documentOf({ copy(1), copy(2) }));
    fixture.transport.clearCalls();
    std::atomic_bool once = false;
    // The hook runs for every blob sent, so the flag limits it to one new head. Receiving from
    // inside the hook works because receive is not held up by the running pass.
    fixture.transport.setHook(u"upload"_s, [&](const QString &) {
        if (!once.exchange(true)) {
            EXPECT_FALSE(waitFor(fixture.session->receive(remoteHead(PhoneCloudSnapshot::digest("later"), 9))));
        }
    });
    EXPECT_EQ(cloudError(waitFor(fixture.session->prepareUpload())), PhoneCloudError::pendingApplication);
    // The transfer is not cut short: the recovery head is still saved once, and the new head ends
    // the pass after that.
    EXPECT_EQ(fixture.transport.count(u"preserve"_s), 1);
}

TEST(PhoneCloudSyncSession, AFailedPassLeavesItsUploadForTheNext)
{
    SessionFixture fixture;
    fixture.library.setDocument(documentOf({ copy(1) }));
    // Fails after the blobs are sent, when the upload has already been recorded in the replica.
    fixture.transport.failNext(
        u"preserve"_s, PhoneCloudTransportError { PhoneCloudTransportError::Kind::connectivity, {}, {} });
    auto failed = waitFor(fixture.session->prepareUpload());
    ASSERT_FALSE(failed);
    const std::optional<Upload> pending = fixture.folder.status().upload;
    ASSERT_TRUE(pending);
    // The later edit must not leak into the retry. The recorded upload is returned as it was, the
    // same id included, and copy(2) has to wait for another pass.
    fixture.library.setDocument(documentOf({ copy(1), copy(2) }));
    auto again = waitFor(fixture.session->prepareUpload());
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, *pending);
}

// --- Conflicts ---------------------------------------------------------------------------

TEST(PhoneCloudSyncSession, AConflictStopsThePassAndKeepsTheHead)
{
    SessionFixture fixture;
    const LibraryDocument base = documentOf({ copy(1) });
    fixture.library.setDocument(base);
    ASSERT_TRUE(fixture.syncOnce());
    // Both sides change the notes of the same record from the same base, which cannot be merged
    // without a choice.
    const PhoneCloudRemoteHead theirs = fixture.publish(withNotes(base, 0, u"there"_s));
    fixture.library.setDocument(withNotes(base, 0, u"here"_s));
    auto pass = waitFor(fixture.session->prepareUpload());
    ASSERT_FALSE(pass);
    EXPECT_TRUE(pass.error().isConflict());
    // The head stays queued and nothing is staged, so a later review can still start from it, and
    // the local edit is untouched.
    EXPECT_EQ(fixture.folder.status().incoming, QList<PhoneCloudRemoteHead> { theirs });
    EXPECT_FALSE(fixture.folder.status().application);
    EXPECT_EQ(fixture.library.document(), withNotes(base, 0, u"here"_s));
    // No review is connected yet: asking for one reports the conflict again.
    auto review = waitFor(fixture.session->conflictReview());
    ASSERT_FALSE(review);
    EXPECT_TRUE(review.error().isConflict());
}

TEST(PhoneCloudSyncSession, AnEmptyTransferReportsOnce)
{
    SessionFixture fixture;
    LibraryDocument older = emptyDocument();
    // At this format version an empty document has no entries besides its manifest, so the
    // transfer has nothing to count.
    older.setFormatVersion(18);
    ASSERT_FALSE(waitFor(fixture.session->receive(fixture.publish(older))));
    ASSERT_FALSE(waitFor(fixture.session->refresh()));
    const QList<PhoneCloudProgress> reports = fixture.takeReports();
    // The usual blobs + 4 reports with no blobs: downloading, a single 0 of 0, and two more.
    ASSERT_EQ(reports.size(), 4);
    EXPECT_EQ(reports[0], PhoneCloudProgress(Stage::downloading));
    EXPECT_TRUE(isCount(reports[1], Stage::downloading, 0, 0));
}

TEST(PhoneCloudSyncSession, AResolvedReviewIsAppliedAndALaterConflictStopsAgain)
{
    // With a review factory in place conflictReview can return a review instead of repeating the
    // conflict.
    SessionFixture fixture(account, wholeSideReviews());
    const LibraryDocument base = documentOf({ copy(1) });
    fixture.library.setDocument(base);
    ASSERT_TRUE(fixture.syncOnce());
    fixture.publish(withNotes(base, 0, u"there"_s));
    const LibraryDocument mine = withNotes(base, 0, u"here"_s);
    fixture.library.setDocument(mine);
    ASSERT_TRUE(waitFor(fixture.session->prepareUpload()).error().isConflict());
    auto review = waitFor(fixture.session->conflictReview());
    ASSERT_TRUE(review && *review);

    // A third computer's conflicting head arrives once the resolution is
    // staged (at the third account check of resolve).
    fixture.transport.clearCalls();
    fixture.transport.setHook(u"accountID"_s, [&](const QString &) {
        if (fixture.transport.count(u"accountID"_s) == 3) {
            EXPECT_FALSE(waitFor(fixture.session->receive(fixture.publish(withNotes(base, 0, u"elsewhere"_s)))));
        }
    });
    const PhoneCloudStatus resolved = waitFor(fixture.session->resolve(**review, { { u"all"_s, u"local"_s } }));
    ASSERT_TRUE(resolved);
    // The status reports the new conflict, not a failure of the resolution, which the checks below
    // find applied.
    EXPECT_TRUE(resolved->isConflict());
    EXPECT_EQ(fixture.library.document(), mine);
    // Generation 2 is the head that was reviewed. The third computer's head, generation 3, is the
    // one left waiting.
    EXPECT_EQ(fixture.folder.status().generation, 2);
    EXPECT_EQ(fixture.folder.status().incoming.size(), 1);
}
