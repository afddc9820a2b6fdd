/*
 * Drives the merge of a waiting server head into the library. prepareApplication stages a merge of
 * the current library with the oldest waiting head, applicationDocument yields the merged document
 * for the caller to write, and finishApplication then makes that head the baseline;
 * invalidateApplication drops a stage whose library changed first. When both sides changed the
 * same field, conflictReview and resolve lead to the stage instead. The helpers follow that order:
 * baselineOf, arrive, stage, resultOf. The steps are handed the current library again, so that a
 * stage or review made for another one is noticed.
 */
#include "core/replica/phone_cloud_merge_reviews.h"
#include "replica_samples.h"

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;
using Application = PhoneCloudReplica::Application;

namespace {

// Puts a server document into the replica as the waiting head of `generation`.
PhoneCloudRemoteHead arrive(ReplicaFolder &folder, const LibraryDocument &document, qint64 generation)
{
    const PhoneCloudSnapshot snapshot = snapshotOf(document);
    // storeSnapshot and receive yield an error or nothing, so EXPECT_FALSE means success. The
    // snapshot is stored before its head is announced, because the merge needs the server
    // document's content in the replica.
    EXPECT_FALSE(waitFor(folder.replica->storeSnapshot(snapshot, account)));
    const PhoneCloudRemoteHead remote = remoteHead(snapshot.head(), generation, "g" + QByteArray::number(generation));
    EXPECT_FALSE(waitFor(folder.replica->receive(remote, account)));
    return remote;
}

// Makes `document` the baseline at generation 1.
void baselineOf(ReplicaFolder &folder, const LibraryDocument &document)
{
    auto upload = waitFor(folder.replica->prepareUpload(document, account));
    ASSERT_TRUE(upload && *upload);
    // The acknowledgement has to name the upload's own head and generation; it is what turns the
    // prepared document into the baseline.
    ASSERT_TRUE(waitFor(folder.replica->acknowledge(**upload, remoteHead((*upload)->head, 1, "g1"), account)).value());
}

Application stage(ReplicaFolder &folder, const LibraryDocument &current, const SyncFieldChoices &choices = {})
{
    auto staged = waitFor(folder.replica->prepareApplication(current, account, choices));
    // Two levels are checked: the outer one for an error, the inner one for having nothing to
    // apply. On failure a default Application goes back, so the test runs on with the failure
    // recorded.
    EXPECT_TRUE(staged && *staged) << (staged ? "nothing staged" : qPrintable(staged.error().message()));
    return staged && *staged ? **staged : Application();
}

LibraryDocument resultOf(ReplicaFolder &folder, const Application &application, const LibraryDocument &current)
{
    // `current` must be the library the stage was made from or the stage's own result; a third
    // document is refused as stale.
    auto document = waitFor(folder.replica->applicationDocument(application, current, account));
    EXPECT_TRUE(document) << (document ? "" : qPrintable(document.error().message()));
    return document ? *document : LibraryDocument();
}

} // namespace

TEST(PhoneCloudReplicaApplication, NothingWaitingNothingStaged)
{
    ReplicaFolder folder;
    // Comparing the file's bytes at the end shows that neither call wrote the state.
    const QByteArray before = fileBytes(folder.file(u"state.json"_s));
    auto staged = waitFor(folder.replica->prepareApplication(emptyDocument(), account, {}));
    ASSERT_TRUE(staged);
    EXPECT_FALSE(*staged);
    auto review = waitFor(folder.replica->conflictReview(emptyDocument(), account));
    ASSERT_TRUE(review);
    EXPECT_FALSE(*review);
    EXPECT_EQ(fileBytes(folder.file(u"state.json"_s)), before);
}

TEST(PhoneCloudReplicaApplication, FirstSyncAdoptsTheServersTwinSmartCollections)
{
    // The merge's local input is what the review factory is handed.
    LibraryDocument localInput;
    // The factory receives base, local and remote in that order. It keeps a copy of local in
    // localInput, which is declared before the folder and so outlives the lambda's reference to
    // it.
    ReplicaFolder folder(true,
        [&](const LibraryDocument &, const LibraryDocument &local,
            const LibraryDocument &remote) -> PhoneCloudResult<std::shared_ptr<const PhoneCloudReviewMerge>> {
            localInput = local;
            return std::shared_ptr<const PhoneCloudReviewMerge>(std::make_shared<WholeSideReview>(local, remote));
        });
    const QList<SmartCollection> serverCollections = SmartCollection::starters();
    LibraryDocument server = emptyDocument();
    server.setSmartCollections(serverCollections);
    QList<SmartCollection> localCollections = SmartCollection::starters(); // new ids, same names and queries
    // Entry 1 now has the server's name for entry 1 but the query of entry 0. Neither a shared
    // name nor a shared query alone makes a twin, so it has to keep its own id.
    localCollections[1].query = serverCollections[0].query; // no longer a twin of its namesake
    LibraryDocument local = documentOf({ copy(1) });
    local.setSmartCollections(localCollections);
    arrive(folder, server, 1);

    ASSERT_TRUE(waitFor(folder.replica->conflictReview(local, account)).value());
    // Twins are replaced in place by the server's collection, id included, rather than added
    // beside it, so the count stays the same.
    ASSERT_EQ(localInput.smartCollections().size(), localCollections.size());
    EXPECT_EQ(localInput.smartCollections()[0], serverCollections[0]);
    EXPECT_EQ(localInput.smartCollections()[1], localCollections[1]);
    EXPECT_EQ(localInput.smartCollections()[2], serverCollections[2]);
    EXPECT_EQ(localInput.records(), local.records());
}

TEST(PhoneCloudReplicaApplication, OwnUploadSeenOnTheServerChangesNothingThere)
{
    ReplicaFolder folder;
    const LibraryDocument uploaded = documentOf({ copy(1) });
    auto upload = waitFor(folder.replica->prepareUpload(uploaded, account));
    ASSERT_TRUE(upload && *upload);
    // The server's head is the upload itself, seen before any acknowledgement arrived.
    ASSERT_FALSE(waitFor(folder.replica->receive(remoteHead((*upload)->head, 1, "g1"), account)));
    // Edited locally after the upload was prepared: the local edit stays.
    const LibraryDocument local = withNotes(uploaded, 0, u"edited"_s);
    const Application application = stage(folder, local);
    EXPECT_EQ(resultOf(folder, application, local), local);
    // Finishing does the work of the missing acknowledgement: the pending upload goes and its head
    // becomes the baseline. The local edit is not part of that baseline, so it remains to be
    // uploaded.
    ASSERT_FALSE(waitFor(folder.replica->finishApplication(application, local, account)));
    EXPECT_FALSE(folder.status().upload);
    EXPECT_EQ(folder.status().baseline, (*upload)->head);
}

TEST(PhoneCloudReplicaApplication, ResultKeepsTheServersOrderAndAddsLocalCopiesByIdText)
{
    ReplicaFolder folder;
    baselineOf(folder, documentOf({ copy(5), copy(3) }));
    // The server swapped 5 and 3 and added 7, while the library below adds 12 and 11. The result
    // takes 3, 5, 7 from the server and puts the two local copies behind them, whatever their
    // place in the library was.
    arrive(folder, documentOf({ copy(3), copy(5), copy(7) }), 2);
    const LibraryDocument local = documentOf({ copy(12), copy(5), copy(3), copy(11) });
    const LibraryDocument result = resultOf(folder, stage(folder, local), local);
    QList<QUuid> ids;
    for (const RecordItem &record : result.records())
        ids.append(record.id());
    const QList<QUuid> local2 = { uuid(11), uuid(12) };
    // The order of the two local copies is worked out from their ids as text, not assumed from the
    // numbers 11 and 12.
    const bool elevenFirst
        = uuid(11).toString(QUuid::WithoutBraces).toUpper() < uuid(12).toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(ids,
        QList<QUuid>(
            { uuid(3), uuid(5), uuid(7), elevenFirst ? uuid(11) : uuid(12), elevenFirst ? uuid(12) : uuid(11) }));
}

TEST(PhoneCloudReplicaApplication, StagesSurviveACrashAfterTheLibraryWasWritten)
{
    ReplicaFolder folder;
    baselineOf(folder, documentOf({ copy(1) }));
    const LibraryDocument server = documentOf({ copy(1), copy(2) });
    arrive(folder, server, 2);
    const LibraryDocument local = documentOf({ copy(1) });
    const Application application = stage(folder, local);
    const LibraryDocument result = resultOf(folder, application, local);
    // The library equals the baseline, so the server's added copy is the sole change and the merge
    // gives the server's document.
    EXPECT_EQ(result, server);

    folder.reopen(); // the library now holds the result, the replica was not told
    EXPECT_EQ(folder.status().application, application);
    // The result is accepted as the current library too and comes back unchanged, so a caller that
    // crashed after writing can repeat the step.
    EXPECT_EQ(resultOf(folder, application, result), result);
    // The library already holds the result, so the stage can no longer be dropped, only finished.
    EXPECT_EQ(cloudError(waitFor(folder.replica->invalidateApplication(application, result, account))),
        PhoneCloudError::pendingApplication);
    // `local` is the library from before the merge; finishing with it would move the baseline to a
    // head the library has not taken in.
    EXPECT_EQ(cloudError(waitFor(folder.replica->finishApplication(application, local, account))),
        PhoneCloudError::staleOperation);
    ASSERT_FALSE(waitFor(folder.replica->finishApplication(application, result, account)));
    const PhoneCloudReplica::Status status = folder.status();
    EXPECT_FALSE(status.application);
    EXPECT_TRUE(status.incoming.isEmpty());
    EXPECT_EQ(status.generation, 2);
    EXPECT_EQ(status.baseline, headOf(server));
}

TEST(PhoneCloudReplicaApplication, LibraryChangedBeforeWritingDropsTheStageAndKeepsTheHead)
{
    ReplicaFolder folder;
    baselineOf(folder, documentOf({ copy(1) }));
    const PhoneCloudRemoteHead remote = arrive(folder, documentOf({ copy(1), copy(2) }), 2);
    const LibraryDocument local = documentOf({ copy(1) });
    const Application application = stage(folder, local);
    // Neither the staged library nor the merge result: the user added copy 3 between staging and
    // writing.
    const LibraryDocument changed = plus(local, copy(3));
    EXPECT_EQ(cloudError(waitFor(folder.replica->applicationDocument(application, changed, account))),
        PhoneCloudError::staleOperation);
    // A stage blocks the next one until it is finished or invalidated, even if its library is
    // outdated.
    EXPECT_EQ(cloudError(waitFor(folder.replica->prepareApplication(changed, account, {}))),
        PhoneCloudError::pendingApplication);
    ASSERT_FALSE(waitFor(folder.replica->invalidateApplication(application, changed, account)));
    EXPECT_FALSE(folder.status().application);
    // The head is still waiting, so the new stage merges it again: copy 1 from both sides, 2 from
    // the server and 3 from the library.
    EXPECT_EQ(folder.status().incoming, QList<PhoneCloudRemoteHead> { remote });
    const Application again = stage(folder, changed);
    EXPECT_EQ(resultOf(folder, again, changed).records().size(), 3);
}

TEST(PhoneCloudReplicaApplication, FinishingOneOfThreeLeavesTheNewerWaiting)
{
    ReplicaFolder folder;
    baselineOf(folder, documentOf({ copy(1) }));
    // Generations may skip numbers: the baseline is at 1 and the heads wait at 5, 6 and 7. The
    // lowest is staged first.
    for (qint64 g = 5; g <= 7; ++g)
        arrive(folder, documentOf({ copy(1), copy(int(g)) }), g);
    const LibraryDocument local = documentOf({ copy(1) });
    const Application application = stage(folder, local);
    EXPECT_EQ(application.remote.generation, 5);
    const LibraryDocument result = resultOf(folder, application, local);
    ASSERT_FALSE(waitFor(folder.replica->finishApplication(application, result, account)));
    const PhoneCloudReplica::Status status = folder.status();
    EXPECT_EQ(status.generation, 5);
    ASSERT_EQ(status.incoming.size(), 2);
    EXPECT_EQ(status.incoming[0].generation, 6);
    EXPECT_EQ(status.incoming[1].generation, 7);
}

TEST(PhoneCloudReplicaApplication, ConflictKeepsStateAndHeadAndAsksForAReview)
{
    // The seam: no review is connected, so the conflict is what the caller gets.
    ReplicaFolder folder;
    const LibraryDocument base = documentOf({ copy(1) });
    baselineOf(folder, base);
    const LibraryDocument server = withNotes(base, 0, u"there"_s);
    const PhoneCloudRemoteHead remote = arrive(folder, server, 2);
    // Both sides changed the notes of copy 1 to different texts, which the merge cannot settle by
    // itself.
    const LibraryDocument local = withNotes(base, 0, u"here"_s);
    const QByteArray before = fileBytes(folder.file(u"state.json"_s));

    auto staged = waitFor(folder.replica->prepareApplication(local, account, {}));
    ASSERT_FALSE(staged);
    EXPECT_TRUE(staged.error().isConflict());
    EXPECT_EQ(fileBytes(folder.file(u"state.json"_s)), before);
    EXPECT_EQ(folder.status().incoming, QList<PhoneCloudRemoteHead> { remote });
    // With no review factory the same conflict comes back as an error, not as an empty review,
    // which would mean that nothing is waiting.
    auto review = waitFor(folder.replica->conflictReview(local, account));
    ASSERT_FALSE(review);
    EXPECT_TRUE(review.error().isConflict());

    // A field choice settles it without a review.
    auto chosen = waitFor(folder.replica->prepareApplication(local, account,
        SyncFieldChoices {
            { u"%1:Notes"_s.arg(uuid(1).toString(QUuid::WithoutBraces).toUpper()), SyncFieldChoice::remote } }));
    // The choice is keyed by the upper-case id without braces, a colon and the field name. Once it
    // is given, the very call that failed above stages the merge.
    ASSERT_TRUE(chosen && *chosen) << (chosen ? "" : qPrintable(chosen.error().message()));
    EXPECT_EQ(resultOf(folder, **chosen, local).records()[0].notes(), u"there"_s);
}

TEST(PhoneCloudReplicaApplication, ReviewedConflictIsStagedFromTheChoices)
{
    ReplicaFolder folder(true, wholeSideReviews());
    const LibraryDocument base = documentOf({ copy(1) });
    baselineOf(folder, base);
    const LibraryDocument server = withNotes(base, 0, u"there"_s);
    const PhoneCloudRemoteHead remote = arrive(folder, server, 2);
    const LibraryDocument local = withNotes(base, 0, u"here"_s);

    auto review = waitFor(folder.replica->conflictReview(local, account));
    ASSERT_TRUE(review && *review);
    EXPECT_EQ((*review)->remote, remote);
    // A review records the head of the library it was made for and the latest generation waiting
    // then; resolve depends on both still being current.
    EXPECT_EQ((*review)->before, headOf(local));
    EXPECT_EQ((*review)->latestGeneration, 2);
    // Without a choice the conflict stands and nothing is staged, so the same review can be
    // resolved on the next line.
    EXPECT_TRUE(waitFor(folder.replica->resolve(**review, local, {}, account)).error().isConflict());
    auto application = waitFor(folder.replica->resolve(**review, local, { { u"all"_s, u"local"_s } }, account));
    ASSERT_TRUE(application);
    EXPECT_EQ(resultOf(folder, *application, local), local);
}

TEST(PhoneCloudReplicaApplication, OutdatedReviewsAreRefused)
{
    ReplicaFolder folder(true, wholeSideReviews());
    const LibraryDocument base = documentOf({ copy(1) });
    baselineOf(folder, base);
    arrive(folder, withNotes(base, 0, u"there"_s), 2);
    const LibraryDocument local = withNotes(base, 0, u"here"_s);
    auto review = waitFor(folder.replica->conflictReview(local, account));
    ASSERT_TRUE(review && *review);
    const PhoneCloudReviewChoices choices { { u"all"_s, u"local"_s } };

    // The extra copy changes the library's head, so it no longer matches the review's.
    EXPECT_EQ(cloudError(waitFor(folder.replica->resolve(**review, plus(local, copy(2)), choices, account))),
        PhoneCloudError::staleOperation);
    // Now the library is the reviewed one, but a head of generation 3 has arrived behind the
    // reviewed generation 2, and that alone outdates the review.
    arrive(folder, withNotes(base, 0, u"later"_s), 3);
    EXPECT_EQ(cloudError(waitFor(folder.replica->resolve(**review, local, choices, account))),
        PhoneCloudError::staleOperation);
}

TEST(PhoneCloudReplicaApplication, TheMergeReviewListsTheConflictAndStagesTheChosenSide)
{
    for (const auto &[choice, notes] : { std::pair { u"local"_s, u"here"_s }, std::pair { u"remote"_s, u"there"_s } }) {
        // A fresh replica for each side, since resolving leaves a stage behind that would block
        // the second round.
        ReplicaFolder folder(true, phoneCloudMergeReviews());
        const LibraryDocument base = documentOf({ copy(1) });
        baselineOf(folder, base);
        arrive(folder, withNotes(base, 0, u"there"_s), 2);
        const LibraryDocument local = withNotes(base, 0, u"here"_s);

        auto review = waitFor(folder.replica->conflictReview(local, account));
        ASSERT_TRUE(review && *review) << (review ? "" : qPrintable(review.error().message()));
        // The review holds its merge through a general type; the cast reaches the list of
        // conflicts, whose ids are the keys that resolve expects.
        const auto *merge = dynamic_cast<const PhoneCloudMergeReviewMerge *>((*review)->merge.get());
        ASSERT_NE(merge, nullptr);
        ASSERT_EQ(merge->review().conflicts().size(), 1);
        const QString id = merge->review().conflicts()[0].id;

        // An unknown choice text, or none, leaves the conflict unsettled.
        for (const PhoneCloudReviewChoices &unsettled :
            { PhoneCloudReviewChoices {}, PhoneCloudReviewChoices { { id, u"mine"_s } } }) {
            auto refused = waitFor(folder.replica->resolve(**review, local, unsettled, account));
            ASSERT_FALSE(refused);
            EXPECT_TRUE(refused.error().isConflict());
        }
        // The two refusals above did not use up the review: it still resolves once the id is
        // paired with "local" or "remote".
        auto application = waitFor(folder.replica->resolve(**review, local, { { id, choice } }, account));
        ASSERT_TRUE(application) << qPrintable(application.error().message());
        EXPECT_EQ(resultOf(folder, *application, local).records()[0].notes(), notes) << qPrintable(choice);
    }
}
