/*
 * Puts the merge review through one large case and one narrow one. The large case applies a list
 * of edits for each side to one base library, so that the two versions collide in seventeen ways;
 * one test checks the ids, order and titles of the conflicts, and another resolves them for each
 * side and checks the merged library. The narrow case shows that a copy whose music data names a
 * release it is not linked to is still reviewed and merged. Some edits find their item by
 * position, so the order in the base and in the edit lists matters.
 */
#include "core/sync/phone_cloud_merge_review.h"

#include "core/sync/library_merge.h"
#include "core/values/json_writer.h"
#include "review_samples.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::samples;
using namespace Qt::StringLiterals;

namespace {

using R = Review;

// Copies 1 to 8, wanted releases 60 and 61, a returned loan 33 of copy 7, the
// smart collection 20, boxes 50, 51 and 54 (50 and 54 with addresses, a
// running check 84 of 54) and the batch 40.
LibraryDocument everyGroupBase()
{
    // The second number of a wanted release ends up in its title, so entry 60 is Album 160 and can
    // be told from copy titles such as Album 2 in the expected list.
    LibraryDocument document = documentOf({ copy(1), copy(2), copy(3), copy(4), copy(5), copy(6), copy(7), copy(8) },
        { wanted(60, 160), wanted(61, 161) });
    document.setLoans({ R::loan(33, 7, true) });
    document.setSmartCollections({ R::smart(20, u"Jazz"_s) });
    document.setSavedBoxes({ R::box(50, u"Crate 50"_s), R::box(51, u"Crate 51"_s), R::box(54, u"Crate 54"_s) });
    StorageLayout layout;
    layout.addresses = { BoxAddress(uuid(50), { u"Home"_s }), BoxAddress(uuid(54), { u"Home"_s, u"Shelf 2"_s }) };
    // Index 2 is box 54. The check is built from the document's own boxes, so setSavedBoxes() has
    // to run before this.
    layout.checks = { R::check(84, document.savedBoxes()[2], document) };
    document.setStorageLayout(layout);
    document.setBatches({ R::batch(40, u"Fair"_s) });
    return document;
}

// One side's edits of `everyGroupBase` that together with the other side's
// raise one conflict of every group; `side` is "local" or "remote".
QList<R::Edit> everyGroupEdits(const QString &side)
{
    const bool isLocal = side == u"local"_s;
    // The new copies have different ids, 73 and 74, but the same import identity 99, which is what
    // makes them duplicate links.
    RecordItem linked = copy(isLocal ? 73 : 74);
    linked.setDiscogsImportIdentity(uuid(99));
    // Copy 75 is new on both sides under one id with two titles, so it collides as a whole record
    // instead of by field.
    RecordItem added = copy(75);
    added.setTitle(u"Seventy-five "_s + side);
    RecordItem bought = copy(isLocal ? 71 : 72);
    const auto finishCheck = [isLocal](LibraryDocument &document) {
        // Copied, not referenced, because finishing the check changes the layout it comes from.
        // Check 84 is expected to be first, so the newly started check 81 or 82 must not stand
        // ahead of it.
        const BoxInventoryCheck running = document.storageLayout().checks.first();
        EXPECT_FALSE(document.finishBoxInventory(running, isLocal, Timestamp(isLocal ? 700300000 : 700400000)));
    };
    return {
        R::receipts({ R::purchase(isLocal ? 71 : 72, 60) }),
        R::addRecord(bought),
        isLocal ? R::removeRecord(2) : R::notes(2, side),
        R::lend(R::loan(isLocal ? 31 : 32, 3)),
        isLocal ? R::Edit([](LibraryDocument &document) {
            R::boxes([](QList<SavedBox> &boxes) {
                boxes.removeIf([](const SavedBox &b) { return b.id == uuid(50); });
            })(document);
            // The address carries the id of its box and goes with it, so locally nothing of box 50
            // is left while the remote side only changes its capacity.
            R::layout([](StorageLayout &layout) {
                layout.addresses.removeIf([](const BoxAddress &a) { return a.id() == uuid(50); });
            })(document);
        })
                : R::boxes([](QList<SavedBox> &boxes) { boxes[0].capacity = 25; }),
        R::startCheck(isLocal ? 81 : 82, 51),
        R::addRecord(linked),
        R::record(4, [side](RecordItem &item) { item.setTitle(side + u" title"_s); }),
        R::addRecord(added),
        [side](LibraryDocument &document) {
            QList<WantedRelease> wantlist = document.wantlist();
            // Index 1 is wanted release 61; release 60 at index 0 already belongs to the competing
            // purchases.
            wantlist[1].notes = side;
            document.setWantlist(wantlist);
        },
        R::loans([side](QList<RecordLoan> &loans) { loans[0].notes = side; }),
        R::addSmart(R::smart(isLocal ? 22 : 23, isLocal ? u"Vinyl"_s : u"vinyl "_s)),
        R::smarts([side](QList<SmartCollection> &smarts) { smarts[0].name = u"Jazz "_s + side; }),
        R::addBox(R::box(isLocal ? 52 : 53, isLocal ? u"Shelf Q"_s : u"shelf q"_s)),
        finishCheck,
        R::boxes([isLocal](QList<SavedBox> &boxes) {
            for (SavedBox &saved : boxes) {
                // Found by id because positions differ by side: once box 50 is removed locally,
                // box 54 moves from index 2 to 1.
                if (saved.id == uuid(54))
                    saved.capacity = isLocal ? 30 : 40;
            }
        }),
        [side](LibraryDocument &document) {
            QList<CollectionBatch> batches = document.batches();
            batches[0].details.name = u"Fair "_s + side;
            document.setBatches(batches);
        },
        R::layout([side](StorageLayout &layout) {
            for (BoxAddress &address : layout.addresses) {
                if (address.id() == uuid(54))
                    address.setParents({ u"Home"_s, u"Shelf "_s + side });
            }
        }),
    };
}

// Members are initialised in the order they are declared, so base has to stay above the two
// versions made from it.
struct EveryGroup {
    LibraryDocument base = everyGroupBase();
    LibraryDocument local = R::changed(base, everyGroupEdits(u"local"_s));
    LibraryDocument remote = R::changed(base, everyGroupEdits(u"remote"_s));
};

} // namespace

TEST(PhoneCloudMergeReview, ConflictsComeInGroupOrderWithOneOfEveryGroup)
{
    const EveryGroup versions;
    ASSERT_FALSE(versions.local.validate()) << qPrintable(versions.local.validate()->message());
    ASSERT_FALSE(versions.remote.validate()) << qPrintable(versions.remote.validate()->message());
    const PhoneCloudMergeReview review = R::review(versions.base, versions.local, versions.remote);
    // These groups have no single item to name them, so their ids are computed from the set of
    // members and not written out.
    const QString links = PhoneCloudConflictId::ofGroup(u"copy-links:"_s, { uuid(73), uuid(74) });
    const QString smartNames = PhoneCloudConflictId::ofGroup(u"smart-name:"_s, { uuid(22), uuid(23) });
    const QString boxNames = PhoneCloudConflictId::ofGroup(u"box-names:"_s, { uuid(52), uuid(53) });
    const struct {
        QString id;
        QString field;
        QString title;
    } expected[] = {
        { u"purchases:"_s + R::id(60), u"Competing Wantlist purchases"_s, u"Album 160"_s },
        { u"copy:"_s + R::id(2), u"Ownership, sale and loans"_s, u"Album 2"_s },
        { u"active-loans:"_s + R::id(3), u"Competing active loans"_s, u"Album 3"_s },
        { u"box-state:"_s + R::id(50), u"Box, address and active inventory"_s, u"Crate 50"_s },
        { u"active-checks:"_s + R::id(51), u"Competing active inventory checks"_s, u"Crate 51"_s },
        { links, u"Duplicate Discogs copy links"_s, u"Discogs copy connections"_s },
        { R::id(4) + u":Title"_s, u"Title"_s, u"local title"_s },
        { u"Record:"_s + R::id(75), u"Record"_s, u"Seventy-five local"_s },
        { u"Wantlist:"_s + R::id(61), u"Wantlist"_s, u"Album 161"_s },
        { u"Loan:"_s + R::id(33), u"Loan"_s, u"Album 7"_s },
        { smartNames, u"Duplicate smart collection name"_s, u"Smart collection names and filters"_s },
        { u"Smart collection:"_s + R::id(20), u"Smart collection"_s, u"Jazz local"_s },
        { boxNames, u"Duplicate box names"_s, u"Box names and setup"_s },
        { u"Box:"_s + R::id(54), u"Box"_s, u"Crate 54"_s },
        { u"Batch:"_s + R::id(40), u"Batch"_s, u"Fair local"_s },
        { u"Box address:"_s + R::id(54), u"Box address"_s, u"Box address"_s },
        { u"Inventory check:"_s + R::id(84), u"Inventory check"_s, u"Crate 54"_s },
    };
    // Stops the test on a different count, since the loop below indexes expected by the position
    // of the conflict.
    ASSERT_EQ(review.conflicts().size(), qsizetype(std::size(expected))) << qPrintable(R::ids(review).join(u'\n'));
    for (qsizetype i = 0; i < review.conflicts().size(); ++i) {
        const PhoneCloudConflict &conflict = review.conflicts()[i];
        EXPECT_EQ(conflict.id, expected[i].id) << i;
        EXPECT_EQ(conflict.field, expected[i].field) << i;
        EXPECT_EQ(conflict.title, expected[i].title) << i;
        // Only the purchases offer both.
        EXPECT_EQ(conflict.offersBoth(), i == 0) << i;
    }
    EXPECT_EQ(review.copyGroups(), QSet<QUuid> { uuid(2) });
    // Loan and check groups are keyed by the copy or box they concern and hold the new loans or
    // checks of both sides. Box 50 has no running check, hence its empty set.
    EXPECT_EQ(review.loanGroups().value(uuid(3)), (QSet<QUuid> { uuid(31), uuid(32) }));
    EXPECT_EQ(review.boxGroups().value(uuid(50)), QSet<QUuid>());
    EXPECT_EQ(review.checkGroups().value(uuid(51)), (QSet<QUuid> { uuid(81), uuid(82) }));
    EXPECT_EQ(review.copyLinkGroups().value(links), (QSet<QUuid> { uuid(73), uuid(74) }));
    EXPECT_EQ(review.purchases().copyIDs(), (QSet<QUuid> { uuid(71), uuid(72) }));
}

TEST(PhoneCloudMergeReview, EveryChoiceOfTheFullReviewGivesAValidLibrary)
{
    const EveryGroup versions;
    const PhoneCloudMergeReview review = R::review(versions.base, versions.local, versions.remote);
    for (PhoneCloudChoice side : { PhoneCloudChoice::local, PhoneCloudChoice::remote }) {
        PhoneCloudChoices choices = R::all(review, side);
        // Both is accepted only where it is offered, so it replaces the side for the purchases
        // alone.
        choices[u"purchases:"_s + R::id(60)] = PhoneCloudChoice::both;
        const auto merged = review.resolved(choices);
        ASSERT_TRUE(merged) << qPrintable(merged.error().message());
        EXPECT_FALSE(merged->validate());
        const bool isLocal = side == PhoneCloudChoice::local;
        QStringList titles;
        for (const RecordItem &record : merged->records())
            titles.append(record.title());
        EXPECT_TRUE(titles.contains(u"Album 71"_s) && titles.contains(u"Album 72"_s));
        // Local deleted copy 2 and remote only changed its notes, so its title survives only the
        // remote choice.
        EXPECT_EQ(titles.contains(u"Album 2"_s), !isLocal);
        EXPECT_TRUE(titles.contains(isLocal ? u"local title"_s : u"remote title"_s));
        EXPECT_EQ(merged->batches().first().details.name, isLocal ? u"Fair local"_s : u"Fair remote"_s);
        // Each side lent copy 3 under its own loan id, 31 and 32. Keeping both would count 2;
        // whichever side is chosen, one open loan must remain.
        qsizetype active = 0;
        for (const RecordLoan &loan : merged->loans())
            active += loan.recordID == uuid(3) && !loan.returnedAt;
        EXPECT_EQ(active, 1);
    }
}

// Copies whose music data names a release they are not linked to (libraries
// from other programs hold many): the review lists what conflicts, every pick
// applies, and listenings on both sides merge without a question.
TEST(PhoneCloudMergeReview, UnlinkedMusicDataReviewsAndMergesLikeAnyCopy)
{
    RecordItem unlinked = copy(1);
    MusicMetadata music = unlinked.music();
    music.setSource(LookupSource::musicBrainz);
    music.setSourceReleaseID(u"0f6b1b8e-4a56-4b8c-9c55-0c3a0b8d7f11"_s);
    unlinked.setMusic(music);
    // The music data names a release while the copy itself has none, so belongs() is false; the
    // assertion below holds the test to that starting point.
    unlinked.setMusicBrainzReleaseID(std::nullopt);
    ASSERT_FALSE(unlinked.music().belongs(unlinked));
    const LibraryDocument base = documentOf({ unlinked, copy(2) }, {});
    ASSERT_FALSE(base.validate());
    const auto listened = [](int n) {
        return R::record(1, [n](RecordItem &item) {
            // n sets both the entry's id and its time, so listened(1) and listened(2) are separate
            // entries that can stand side by side.
            item.setListeningLog({ ListeningEntry(uuid(100 + n), Timestamp(700000000 + n), u"played"_s) });
        });
    };
    const auto titled = [](const QString &title) {
        return R::record(1, [title](RecordItem &item) { item.setTitle(title); });
    };

    // Only listenings: no review, both kept.
    const auto merged = LibraryMerge::merge(
        base, R::changed(base, { listened(1) }), R::changed(base, { listened(2) }), {});
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->records().first().listeningLog().size(), 2);

    const LibraryDocument local = R::changed(base, { titled(u"Local"_s), listened(1) });
    const LibraryDocument remote = R::changed(base, { titled(u"Remote"_s), listened(2) });
    const PhoneCloudMergeReview review = R::review(base, local, remote);
    // Both sides also changed the listening log, but only the title needs an answer.
    ASSERT_EQ(R::ids(review), QStringList { R::id(1) + u":Title"_s });
    for (PhoneCloudChoice side : { PhoneCloudChoice::local, PhoneCloudChoice::remote }) {
        const auto resolved = review.resolved(R::all(review, side));
        ASSERT_TRUE(resolved) << qPrintable(resolved.error().message());
        const RecordItem &record = resolved->records().first();
        EXPECT_EQ(record.title(), side == PhoneCloudChoice::local ? u"Local"_s : u"Remote"_s);
        EXPECT_EQ(record.listeningLog().size(), 2);
        // The merge must neither drop nor relink music data that does not match the copy.
        EXPECT_EQ(record.music(), unlinked.music());
    }
}
