/*
 * Checks how a replica keeps track of its place against the server: the bound account, the
 * baseline and its generation, the one pending upload and the heads that wait. prepareUpload fixes
 * a document as the next generation, uploadContent names the blobs to send, and acknowledge makes
 * the upload the baseline; heads announced through receive wait in order and block a new upload
 * until they are applied. Tests that need both an upload and a waiting head therefore prepare the
 * upload first. Comparing the bytes of state.json shows that a refused or repeated call wrote
 * nothing, and reopening the folder shows what was persisted.
 */
#include "replica_samples.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;
using Upload = PhoneCloudReplica::Upload;

namespace {

// Uploads and acknowledges documents until the replica's generation is `generation`.
void advanceTo(ReplicaFolder &folder, qint64 generation)
{
    // Counts on from the present generation, so a folder already at 2 would go through 3, 4 and so
    // on. Each round uploads a different copy, because a document equal to the baseline yields no
    // upload.
    for (qint64 g = folder.status().generation + 1; g <= generation; ++g) {
        auto upload = waitFor(folder.replica->prepareUpload(documentOf({ copy(int(g)) }), account));
        ASSERT_TRUE(upload && *upload);
        // The server fields are named after the generation, so at generation 4 the baseline
        // carries "fields-4"; a test below relies on that text.
        auto acknowledged = waitFor(folder.replica->acknowledge(
            **upload, remoteHead((*upload)->head, g, "fields-" + QByteArray::number(g)), account));
        ASSERT_TRUE(acknowledged && *acknowledged);
    }
}

QByteArray stateFile(const ReplicaFolder &folder)
{
    return fileBytes(folder.file(u"state.json"_s));
}

} // namespace

TEST(PhoneCloudReplicaHeads, ApprovingTheBoundAccountAgainReenablesAndKeepsEverything)
{
    ReplicaFolder folder;
    advanceTo(folder, 2);
    // A pending upload and a waiting head fill the status before the pause, so the comparison at
    // the end covers them. The upload comes first because a waiting head would block it.
    ASSERT_TRUE(waitFor(folder.replica->prepareUpload(documentOf({ copy(9) }), account)).value());
    ASSERT_FALSE(waitFor(folder.replica->receive(remoteHead(PhoneCloudSnapshot::digest("x"), 3), account)));
    ASSERT_FALSE(waitFor(folder.replica->pause()));
    // The pause is reported ahead of the waiting head, which would otherwise give
    // pendingApplication.
    EXPECT_EQ(
        cloudError(waitFor(folder.replica->prepareUpload(emptyDocument(), account))), PhoneCloudError::notEnabled);
    PhoneCloudReplica::Status paused = folder.status();
    EXPECT_FALSE(paused.enabled);
    ASSERT_FALSE(waitFor(folder.replica->approveAccount(account)));
    PhoneCloudReplica::Status resumed = folder.status();
    EXPECT_TRUE(resumed.enabled);
    // `enabled` is the one field that may differ; with it set by hand, equality proves that
    // everything else was kept.
    paused.enabled = true;
    EXPECT_EQ(resumed, paused);
}

TEST(PhoneCloudReplicaHeads, ApprovalRules)
{
    ReplicaFolder folder;
    const QByteArray before = stateFile(folder);
    // A name of 1025 characters is too long and an empty one too short. Another valid name is
    // refused for a different reason: the replica stays bound to its first account.
    EXPECT_EQ(cloudError(waitFor(folder.replica->approveAccount(QString(1025, u'a')))), PhoneCloudError::invalid);
    EXPECT_EQ(cloudError(waitFor(folder.replica->approveAccount(QString()))), PhoneCloudError::invalid);
    EXPECT_EQ(cloudError(waitFor(folder.replica->approveAccount(u"account-2"_s))), PhoneCloudError::accountChanged);
    EXPECT_EQ(stateFile(folder), before);
}

TEST(PhoneCloudReplicaHeads, ObservingAnotherOrNoAccount)
{
    ReplicaFolder unbound(false);
    // With no account bound there is nothing to compare or switch off, so no state file is created
    // either.
    EXPECT_FALSE(waitFor(unbound.replica->observeAccount(std::nullopt)));
    EXPECT_FALSE(QFileInfo::exists(unbound.file(u"state.json"_s)));

    ReplicaFolder bound;
    EXPECT_FALSE(waitFor(bound.replica->observeAccount(account)));
    // Signing out is reported as an error and also disables the replica. The reopen below shows
    // that this was written to disk, while the binding to the account stays.
    EXPECT_EQ(cloudError(waitFor(bound.replica->observeAccount(std::nullopt))), PhoneCloudError::accountChanged);
    EXPECT_FALSE(bound.status().enabled);
    bound.reopen();
    EXPECT_FALSE(bound.status().enabled);
    EXPECT_EQ(bound.status().accountID, account);
    // The account is checked before the enabled flag: a foreign account gets accountChanged
    // although the replica is disabled as well, and the bound one gets notEnabled.
    EXPECT_EQ(cloudError(waitFor(bound.replica->blob(PhoneCloudSnapshot::digest("x"), u"account-2"_s))),
        PhoneCloudError::accountChanged);
    EXPECT_EQ(cloudError(waitFor(bound.replica->blob(PhoneCloudSnapshot::digest("x"), account))),
        PhoneCloudError::notEnabled);
}

TEST(PhoneCloudReplicaHeads, FirstUploadAndItsRepeat)
{
    ReplicaFolder folder;
    auto first = waitFor(folder.replica->prepareUpload(documentOf({ copy(1) }), account));
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->generation, 1);
    // Nothing came before generation 1, so there is neither a head to build on nor server fields
    // to send back.
    EXPECT_FALSE((*first)->baseHead);
    EXPECT_FALSE((*first)->serverFields);
    EXPECT_EQ((*first)->head, headOf(documentOf({ copy(1) })));
    // The new document is ignored: until it is acknowledged or dropped, a pending upload is handed
    // out again unchanged, so a retry sends the same generation and head.
    auto again = waitFor(folder.replica->prepareUpload(documentOf({ copy(2) }), account));
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, **first);

    Upload other = **first;
    other.id = uuid(77);
    const QByteArray before = stateFile(folder);
    // An acknowledgement for an upload that is not the pending one is no error. It answers false
    // and leaves the state alone, as a late reply should not disturb the present upload.
    auto stale = waitFor(folder.replica->acknowledge(other, remoteHead(other.head, 1), account));
    ASSERT_TRUE(stale);
    EXPECT_FALSE(*stale);
    EXPECT_EQ(stateFile(folder), before);

    // `other` differs from the first upload in its id alone, so its head is the right one here.
    // What fails is generation 2 for an upload of generation 1, and below it the empty server
    // fields.
    EXPECT_EQ(cloudError(waitFor(folder.replica->acknowledge(**first, remoteHead(other.head, 2), account))),
        PhoneCloudError::invalid);
    EXPECT_EQ(cloudError(waitFor(folder.replica->acknowledge(**first, remoteHead(other.head, 1, ""), account))),
        PhoneCloudError::invalid);
    auto acknowledged = waitFor(folder.replica->acknowledge(**first, remoteHead(other.head, 1), account));
    ASSERT_TRUE(acknowledged && *acknowledged);
    EXPECT_EQ(folder.status().baseline, (*first)->head);
    EXPECT_EQ(folder.status().generation, 1);
    // The document equals the new baseline, so there is nothing to send.
    auto nothing = waitFor(folder.replica->prepareUpload(documentOf({ copy(1) }), account));
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
}

TEST(PhoneCloudReplicaHeads, ReceivedHeadsWaitInGenerationOrder)
{
    ReplicaFolder folder;
    advanceTo(folder, 4);
    const QString five = PhoneCloudSnapshot::digest("5"), six = PhoneCloudSnapshot::digest("6"),
                  seven = PhoneCloudSnapshot::digest("7");
    // They arrive as 7, 5, 6 and are kept as 5, 6, 7, the order in which they are to be applied.
    for (const auto &remote : { remoteHead(seven, 7), remoteHead(five, 5), remoteHead(six, 6) })
        ASSERT_FALSE(waitFor(folder.replica->receive(remote, account)));
    const QList<PhoneCloudRemoteHead> ordered { remoteHead(five, 5), remoteHead(six, 6), remoteHead(seven, 7) };
    EXPECT_EQ(folder.status().incoming, ordered);
    const QByteArray before = stateFile(folder);
    // A head already waiting is accepted without a change. A different head for the same
    // generation is a contradiction and fails, while one older than the replica's generation 4 is
    // passed over silently.
    EXPECT_FALSE(waitFor(folder.replica->receive(remoteHead(six, 6), account)));
    EXPECT_EQ(cloudError(waitFor(folder.replica->receive(remoteHead(seven, 6), account))), PhoneCloudError::invalid);
    EXPECT_FALSE(waitFor(folder.replica->receive(remoteHead(seven, 3), account)));
    EXPECT_EQ(stateFile(folder), before);
    EXPECT_EQ(cloudError(waitFor(folder.replica->receive(remoteHead(seven.toUpper(), 9), account))),
        PhoneCloudError::invalid);
    // An upload now would be built on generation 4 although newer heads are known, so the waiting
    // ones have to be applied first.
    EXPECT_EQ(cloudError(waitFor(folder.replica->prepareUpload(emptyDocument(), account))),
        PhoneCloudError::pendingApplication);
}

TEST(PhoneCloudReplicaHeads, TheBaselineWithNewServerFieldsDropsThePendingUpload)
{
    ReplicaFolder folder;
    advanceTo(folder, 4);
    const QString baseline = *folder.status().baseline;
    ASSERT_TRUE(waitFor(folder.replica->prepareUpload(documentOf({ copy(40) }), account)).value());
    // The baseline seen again with the fields already stored changes nothing, so the pending
    // upload stays.
    ASSERT_FALSE(waitFor(folder.replica->receive(remoteHead(baseline, 4, "fields-4"), account)));
    EXPECT_TRUE(folder.status().upload);
    // Same head and generation but new fields: the pending upload still carries the old ones, so
    // it is dropped and has to be prepared again.
    ASSERT_FALSE(waitFor(folder.replica->receive(remoteHead(baseline, 4, "new fields"), account)));
    EXPECT_FALSE(folder.status().upload);
    // Generation 4 is already taken by the baseline, so a different head cannot claim it.
    EXPECT_EQ(cloudError(waitFor(folder.replica->receive(remoteHead(PhoneCloudSnapshot::digest("o"), 4), account))),
        PhoneCloudError::invalid);
    auto fresh = waitFor(folder.replica->prepareUpload(documentOf({ copy(40) }), account));
    ASSERT_TRUE(fresh && *fresh);
    EXPECT_EQ((*fresh)->serverFields, QByteArray("new fields"));
}

TEST(PhoneCloudReplicaHeads, AcknowledgementPrunesWaitingHeads)
{
    ReplicaFolder folder;
    advanceTo(folder, 7);
    auto upload = waitFor(folder.replica->prepareUpload(documentOf({ copy(80) }), account));
    ASSERT_TRUE(upload && *upload);
    // The replica is at 7, and an upload takes the next generation.
    ASSERT_EQ((*upload)->generation, 8);
    const QString nine = PhoneCloudSnapshot::digest("9");
    // The server announces the upload's own head before the reply to the upload arrives, and a
    // later head as well.
    ASSERT_FALSE(waitFor(folder.replica->receive(remoteHead((*upload)->head, 8, "saved"), account)));
    ASSERT_FALSE(waitFor(folder.replica->receive(remoteHead(nine, 9), account)));
    auto acknowledged
        = waitFor(folder.replica->acknowledge(**upload, remoteHead((*upload)->head, 8, "saved"), account));
    ASSERT_TRUE(acknowledged && *acknowledged);
    // Generation 8 became the baseline, so its waiting head goes; 9 is newer and still has to be
    // applied.
    EXPECT_EQ(folder.status().incoming, QList<PhoneCloudRemoteHead> { remoteHead(nine, 9) });
    EXPECT_EQ(folder.status().generation, 8);
}

TEST(PhoneCloudReplicaHeads, TwoHeadsForOneGenerationFailTheAcknowledgement)
{
    ReplicaFolder folder;
    advanceTo(folder, 7);
    auto upload = waitFor(folder.replica->prepareUpload(documentOf({ copy(80) }), account));
    ASSERT_TRUE(upload && *upload);
    // Receiving this head is allowed although the pending upload is also meant for generation 8,
    // since the upload may yet fail. The contradiction shows when the server confirms both.
    ASSERT_FALSE(waitFor(folder.replica->receive(remoteHead(PhoneCloudSnapshot::digest("other"), 8), account)));
    const QByteArray before = stateFile(folder);
    EXPECT_EQ(cloudError(waitFor(folder.replica->acknowledge(**upload, remoteHead((*upload)->head, 8), account))),
        PhoneCloudError::invalid);
    // The refusal leaves the upload and the waiting head as they were.
    EXPECT_EQ(stateFile(folder), before);
}

TEST(PhoneCloudReplicaHeads, RetryStateNeedsNoAccountButEngineStateDoes)
{
    ReplicaFolder unbound(false);
    EXPECT_FALSE(waitFor(unbound.replica->storeRetryState("retry")));
    EXPECT_EQ(unbound.status().retryState, QByteArray("retry"));
    EXPECT_EQ(
        cloudError(waitFor(unbound.replica->storeEngineState("engine", account))), PhoneCloudError::accountChanged);
    // Retry state must have content and 4097 bytes are too many. Engine state below may be empty,
    // and its refused size is one byte above 16 MiB.
    EXPECT_EQ(cloudError(waitFor(unbound.replica->storeRetryState(QByteArray()))), PhoneCloudError::invalid);
    EXPECT_EQ(cloudError(waitFor(unbound.replica->storeRetryState(QByteArray(4097, 'r')))), PhoneCloudError::invalid);

    ReplicaFolder paused;
    ASSERT_FALSE(waitFor(paused.replica->pause()));
    // Retry state can be stored during a pause, whereas engine state needs the bound account and
    // an enabled replica.
    EXPECT_FALSE(waitFor(paused.replica->storeRetryState("retry")));
    EXPECT_EQ(cloudError(waitFor(paused.replica->storeEngineState("engine", account))), PhoneCloudError::notEnabled);

    ReplicaFolder active;
    EXPECT_FALSE(waitFor(active.replica->storeEngineState(QByteArray(""), account)));
    EXPECT_EQ(active.status().engineState, QByteArray(""));
    EXPECT_EQ(cloudError(waitFor(active.replica->storeEngineState(QByteArray(16'777'217, 'e'), account))),
        PhoneCloudError::invalid);
}

TEST(PhoneCloudReplicaHeads, AnEmptiedServerTakesTheLibraryAsAFirstHead)
{
    ReplicaFolder never;
    // A replica that was never in step with the server has no baseline to give up, so the call
    // does not apply to it.
    EXPECT_EQ(cloudError(waitFor(never.replica->goOverServer(std::nullopt, documentOf({ copy(1) }), account))),
        PhoneCloudError::staleOperation);

    ReplicaFolder folder;
    advanceTo(folder, 3);
    const LibraryDocument mine = documentOf({ copy(1), copy(9) });
    // nullopt stands for a server without any head. The replica forgets its baseline, goes from
    // generation 3 back to 0 and prepares the given document as generation 1, just like a first
    // upload.
    ASSERT_FALSE(waitFor(folder.replica->goOverServer(std::nullopt, mine, account)));
    const PhoneCloudReplica::Status status = folder.status();
    EXPECT_FALSE(status.baseline);
    EXPECT_EQ(status.generation, 0);
    ASSERT_TRUE(status.upload);
    EXPECT_EQ(status.upload->head, headOf(mine));
    EXPECT_EQ(status.upload->generation, 1);
    EXPECT_FALSE(status.upload->baseHead);
    EXPECT_FALSE(status.upload->serverFields);
    // The state survives a reopen: the pending first head is sent next.
    folder.reopen();
    auto again = waitFor(folder.replica->prepareUpload(mine, account));
    ASSERT_TRUE(again && *again);
    EXPECT_EQ(**again, *status.upload);
}

TEST(PhoneCloudReplicaHeads, MergingOverARestorePointKeepsBothSidesChanges)
{
    ReplicaFolder folder;
    advanceTo(folder, 4);
    const LibraryDocument base = documentOf({ copy(1), copy(2) });
    const LibraryDocument server = withNotes(base, 1, u"server's"_s);
    const LibraryDocument local = withNotes(base, 0, u"local"_s);
    // Generation 2 lies below the replica's 4, so receive would pass this head over;
    // mergeOverServer is the call that takes the replica back to it.
    const PhoneCloudRemoteHead head = remoteHead(headOf(server), 2, "server fields");

    // The base and the server's head must be held first.
    EXPECT_EQ(cloudError(waitFor(folder.replica->mergeOverServer(head, headOf(base), account))),
        PhoneCloudError::missingContent);
    ASSERT_FALSE(waitFor(folder.replica->storeSnapshot(snapshotOf(base), account)));
    ASSERT_FALSE(waitFor(folder.replica->storeSnapshot(snapshotOf(server), account)));
    EXPECT_EQ(cloudError(waitFor(folder.replica->mergeOverServer(head, headOf(base).toUpper(), account))),
        PhoneCloudError::invalid);
    // Prepared here so that the check below can show the merge dropping it: it was built for the
    // state that is being left.
    ASSERT_TRUE(waitFor(folder.replica->prepareUpload(local, account)).value());

    ASSERT_FALSE(waitFor(folder.replica->mergeOverServer(head, headOf(base), account)));
    PhoneCloudReplica::Status status = folder.status();
    // The base stands in for the baseline at the head's own generation, and the head waits on top
    // of it. That gives the next merge a common ancestor of the library and the server.
    EXPECT_EQ(status.baseline, headOf(base));
    EXPECT_EQ(status.generation, 2);
    EXPECT_FALSE(status.upload);
    EXPECT_EQ(status.incoming, QList<PhoneCloudRemoteHead> { head });
    // The head seen again on the server is the one waiting; a later one waits behind it.
    EXPECT_FALSE(waitFor(folder.replica->receive(head, account)));
    const PhoneCloudRemoteHead later = remoteHead(PhoneCloudSnapshot::digest("later"), 3);
    EXPECT_FALSE(waitFor(folder.replica->receive(later, account)));
    EXPECT_EQ(folder.status().incoming, (QList<PhoneCloudRemoteHead> { head, later }));

    auto application = waitFor(folder.replica->prepareApplication(local, account, {}));
    ASSERT_TRUE(application && *application);
    auto merged = waitFor(folder.replica->applicationDocument(**application, local, account));
    ASSERT_TRUE(merged);
    // Each side changed a different copy relative to the base, so both edits survive without a
    // conflict.
    EXPECT_EQ(merged->records()[0].notes(), u"local"_s);
    EXPECT_EQ(merged->records()[1].notes(), u"server's"_s);
    // A stage is open, and replacing the baseline beneath it would leave its merge without its
    // ground.
    EXPECT_EQ(cloudError(waitFor(folder.replica->mergeOverServer(head, headOf(base), account))),
        PhoneCloudError::staleOperation);
    ASSERT_FALSE(waitFor(folder.replica->finishApplication(**application, *merged, account)));
    status = folder.status();
    // Finishing moves the baseline from the base to the head within generation 2, and the later
    // head stays for the next round.
    EXPECT_EQ(status.baseline, head.head);
    EXPECT_EQ(status.generation, 2);
    EXPECT_EQ(status.incoming, QList<PhoneCloudRemoteHead> { later });
}

// After one edit only the edited copy's entry and the manifest are new, and
// they are what the server lacks; a replica opened again (as one written
// before the entries were kept) goes on from its stored state the same way.
TEST(PhoneCloudReplicaHeads, AnEditStoresAndNamesOnlyItsEntryAndTheManifest)
{
    ReplicaFolder folder;
    const LibraryDocument first = documentOf({ copy(1), copy(2), copy(3) });
    // Blobs are files named by their hash, so the difference of two listings gives the hashes that
    // a step has added.
    const auto contentFiles = [&] {
        const QStringList names = QDir(folder.file(u"Content"_s)).entryList(QDir::Files);
        return QSet<QString>(names.cbegin(), names.cend());
    };
    qint64 generation = 0;
    // The lambda returns a value, which rules out ASSERT; hence the explicit check before the
    // upload is used. The generation counter outside it goes up with each call, in step with the
    // replica's.
    const auto uploadAndAcknowledge = [&](const LibraryDocument &document) -> QSet<QString> {
        const QSet<QString> before = contentFiles();
        auto upload = waitFor(folder.replica->prepareUpload(document, account));
        EXPECT_TRUE(upload && *upload);
        if (!upload || !*upload)
            return {};
        EXPECT_EQ((*upload)->head, headOf(document));
        // Spliced or, first after opening, encoded whole: the bytes from scratch.
        EXPECT_EQ(fileBytes(folder.file(u"Content/"_s + (*upload)->head)),
            snapshotOf(document).blobs().value((*upload)->head));
        // Taken before the acknowledgement, so it holds what preparing the upload wrote. The
        // server lacks exactly these blobs, because it has the rest from earlier rounds.
        const QSet<QString> added = contentFiles() - before;
        auto missing = waitFor(folder.replica->uploadContent(**upload, account));
        EXPECT_TRUE(missing);
        if (missing)
            EXPECT_EQ(QSet<QString>(missing->cbegin(), missing->cend()), added);
        // The replica's own way to a head must agree with the one the upload was given.
        auto head = waitFor(folder.replica->headOf(document, account));
        EXPECT_TRUE(head && *head == (*upload)->head);
        auto acknowledged
            = waitFor(folder.replica->acknowledge(**upload, remoteHead((*upload)->head, ++generation), account));
        EXPECT_TRUE(acknowledged && *acknowledged);
        return added;
    };
    EXPECT_EQ(uploadAndAcknowledge(first).size(), 5); // three copies, locations, manifest
    const LibraryDocument edited = withNotes(first, 1, u"edited"_s);
    const QSet<QString> added = uploadAndAcknowledge(edited);
    // The manifest is stored under the head itself, so the head names one new file and the entry
    // of the edited second copy the other.
    EXPECT_EQ(added, QSet<QString>({ headOf(edited), snapshotOf(edited).manifest().entries[1].hash.text() }));

    folder.reopen();
    const LibraryDocument again = withNotes(edited, 2, u"again"_s);
    EXPECT_EQ(uploadAndAcknowledge(again).size(), 2);
    EXPECT_EQ(folder.status().baseline, headOf(again));
    const LibraryDocument more = plus(withNotes(again, 0, u"once more"_s), copy(4));
    // One edited copy, one new copy and the manifest make three.
    EXPECT_EQ(uploadAndAcknowledge(more).size(), 3);
    auto nothing = waitFor(folder.replica->prepareUpload(more, account));
    ASSERT_TRUE(nothing);
    EXPECT_FALSE(*nothing);
}

// Snapshot blobs are synced together before their manifest, so a power loss
// can leave a blob whose bytes are cut: the next snapshot that needs it writes
// it again instead of stopping on it.
TEST(PhoneCloudReplicaHeads, ABlobCutByAPowerLossIsWrittenAgain)
{
    ReplicaFolder folder;
    const LibraryDocument first = documentOf({ copy(1), copy(2) });
    auto upload = waitFor(folder.replica->prepareUpload(first, account));
    ASSERT_TRUE(upload && *upload);
    ASSERT_TRUE(waitFor(folder.replica->acknowledge(**upload, remoteHead((*upload)->head, 1), account)));
    // The entry of copy 2, which the edit below leaves alone. The next snapshot therefore names
    // this hash again and needs its blob.
    const QString hash = snapshotOf(first).manifest().entries[1].hash.text();
    const QString path = folder.file(u"Content/"_s + hash);
    QFile cut(path);
    // Truncating leaves an empty file under the right name, so finding the name is not enough to
    // count the blob as stored.
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly | QIODevice::Truncate));
    cut.close();

    folder.reopen();
    const LibraryDocument edited = withNotes(first, 0, u"edited"_s);
    auto next = waitFor(folder.replica->prepareUpload(edited, account));
    ASSERT_TRUE(next) << qPrintable(next.error().message());
    ASSERT_TRUE(*next);
    EXPECT_EQ((*next)->head, headOf(edited));
    auto stored = waitFor(folder.replica->blob(hash, account));
    ASSERT_TRUE(stored && *stored);
    // The bytes match their name again, so the blob was rewritten and not merely skipped.
    EXPECT_EQ(PhoneCloudSnapshot::digest(**stored), hash);
}

// A replica folder as an earlier build left it (its state file spelt out
// here, its blobs a snapshot's) syncs on: each edit stores and names only
// its own entries and the manifest, and the state keeps its layout.
TEST(PhoneCloudReplicaHeads, AReplicaWrittenEarlierSyncsOn)
{
    // Wanted and sold items are included so that the entries are not all copies.
    const LibraryDocument first = documentOf({ copy(1), copy(2), copy(3) }, { wanted(10, 11) }, { sold(12) });
    const PhoneCloudSnapshot stored = snapshotOf(first);
    QTemporaryDir temporary;
    const QString path = temporary.filePath(u"CloudReplica"_s);
    // The folder is laid out by hand, as its files have to be in place before the replica is
    // opened.
    ASSERT_TRUE(QDir().mkpath(path + u"/Content"_s));
    for (auto it = stored.blobs().cbegin(); it != stored.blobs().cend(); ++it)
        ASSERT_TRUE(writeFile(path + u"/Content/"_s + it.key(), it.value()));
    const auto stateAt = [](const QString &baseline, int generation) -> QByteArray {
        // The state as it must appear byte for byte: keys in alphabetical order and no spaces. It
        // has no upload, because it describes the moment after an acknowledgement.
        const QByteArray payload = R"({"accountID":"account-1","baseline":")" + baseline.toLatin1()
            + R"(","enabled":true,"generation":)" + QByteArray::number(generation)
            + R"(,"incoming":[],"serverFields":"ZmllbGRz","version":1})";
        // The checksum is taken over the payload's plain bytes, before they are turned into
        // Base64.
        return R"({"checksum":")" + PhoneCloudSnapshot::digest(payload).toLatin1() + R"(","payload":")"
            + payload.toBase64() + R"("})";
    };
    ASSERT_TRUE(writeFile(path + u"/state.json"_s, stateAt(stored.head(), 3)));

    auto opened = PhoneCloudReplica::open(path);
    ASSERT_TRUE(opened) << qPrintable(opened.error().message());
    PhoneCloudReplica &replica = **opened;
    int generation = 3;
    // Runs one full round: prepare, compare with a snapshot made from scratch, list what the
    // server lacks, acknowledge. The stored state starts at generation 3, so the first round is
    // acknowledged as 4.
    const auto sync = [&](const LibraryDocument &document, const QString &changedEntry) {
        auto upload = waitFor(replica.prepareUpload(document, account));
        ASSERT_TRUE(upload && *upload) << (upload ? "nothing" : qPrintable(upload.error().message()));
        const PhoneCloudSnapshot scratch = snapshotOf(document);
        EXPECT_EQ((*upload)->head, scratch.head());
        auto missing = waitFor(replica.uploadContent(**upload, account));
        ASSERT_TRUE(missing);
        // Two hashes exactly: the manifest under its head and the entry the caller says has
        // changed. A replica that had lost track of the old entries would name more.
        EXPECT_EQ(QSet<QString>(missing->cbegin(), missing->cend()), QSet<QString>({ scratch.head(), changedEntry }));
        EXPECT_EQ(fileBytes(path + u"/Content/"_s + scratch.head()), scratch.blobs().value(scratch.head()));
        auto acknowledged = waitFor(replica.acknowledge(**upload, remoteHead(scratch.head(), ++generation), account));
        ASSERT_TRUE(acknowledged && *acknowledged);
        // The whole file is compared, so a new, missing or reordered key would fail here even if
        // the replica itself could read it.
        EXPECT_EQ(fileBytes(path + u"/state.json"_s), stateAt(scratch.head(), generation));
    };
    const LibraryDocument edited = withNotes(first, 1, u"edited"_s);
    sync(edited, snapshotOf(edited).manifest().entries[1].hash.text());
    LibraryDocument wantedMore = edited;
    // Changed as a copy and put back with its identity kept, so the same entry gets new content
    // instead of a second one appearing.
    WantedRelease want = wantedMore.wantlist()[0];
    want.notes = u"Any pressing"_s;
    wantedMore.setWantlist({ want });
    // Entries 0 to 2 are the three copies, so the wanted release is entry 3.
    sync(wantedMore, snapshotOf(wantedMore).manifest().entries[3].hash.text());
    const LibraryDocument again = withNotes(wantedMore, 2, u"again"_s);
    sync(again, snapshotOf(again).manifest().entries[2].hash.text());
}
