/*
 * Runs the wantlist's actions against a fixture's model and checks what they leave in it: the
 * stored lists, the selection, the alert, the status message and the undo steps. A changing action
 * reports through a callback that the fixture's run supplies, and the tests read the model after
 * run returns. Refusals are checked for leaving the lists as they were. Later tests compare
 * sorting and owned-copy matching, which keep work between calls, with a plain calculation or a
 * second fixture, before and after edits. The last ones measure heap use and read exported files
 * back.
 */
#include "wantlist_fixture.h"

#include "app/browser/browse_state.h"
#include "app/model/undo_manager.h"
#include "core/query/record_sort_key.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <malloc.h>

#include <functional>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

// Keeps the list's order, so comparing two results checks the order of the entries as well as
// which ones are there.
QList<QUuid> ids(const QList<WantedRelease> &entries)
{
    QList<QUuid> result;
    for (const WantedRelease &entry : entries)
        result.append(entry.id);
    return result;
}

} // namespace

TEST(WantlistActions, ABlankTitleIsRefusedWithItsMessage)
{
    WantlistFixture f;
    ASSERT_TRUE(f.ok);
    WantedRelease entry = wanted(1, u"   "_s);
    // Taken before the save: a refused save must not leave an undo step that would undo nothing.
    const qsizetype steps = f.model().undoSnapshotCount();
    EXPECT_FALSE(f.run([&](auto done) { f.actions().saveWanted(entry, std::nullopt, done); }));
    EXPECT_EQ(f.alertTitle(), u"Wantlist could not be saved"_s);
    EXPECT_EQ(f.alertMessage(), u"Enter a title."_s);
    EXPECT_TRUE(f.model().wantlist().isEmpty());
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
}

TEST(WantlistActions, ANewEntrySavedTwiceIsStoredOnceFirstAndSelected)
{
    WantlistFixture f({ wanted(1, u"Blue Train"_s) });
    ASSERT_TRUE(f.ok);
    // The spaces and the curly quotes around the title are both dropped on saving, which leaves
    // the plain Kind of Blue expected below.
    WantedRelease entry = wanted(2, u"  \u201CKind of Blue\u201D "_s);
    ASSERT_TRUE(f.run([&](auto done) { f.actions().saveWanted(entry, std::nullopt, done); }));
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Add to Wantlist"_s);
    // The new entry goes in front of the one already stored.
    EXPECT_EQ(ids(f.model().wantlist()), QList<QUuid>({ samples::uuid(2), samples::uuid(1) }));
    EXPECT_EQ(f.model().wantlist().first().release.title(), u"Kind of Blue"_s);
    EXPECT_EQ(f.model().selectedWantedID(), samples::uuid(2));

    // Cleared first, so that the check for no alert speaks of the second save alone.
    f.model().setAlert(std::nullopt);
    const qsizetype steps = f.model().undoSnapshotCount();
    // With no entry to replace this is an add again, and its id is already stored. It reports
    // false but raises no alert, unlike the blank title: the list keeps two entries and gains no
    // undo step.
    EXPECT_FALSE(f.run([&](auto done) { f.actions().saveWanted(entry, std::nullopt, done); }));
    EXPECT_FALSE(f.model().alert());
    EXPECT_EQ(f.model().wantlist().size(), 2);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
}

TEST(WantlistActions, AStaleEditIsRefused)
{
    const WantedRelease stored = wanted(1, u"Blue Train"_s);
    WantlistFixture f({ stored });
    ASSERT_TRUE(f.ok);
    // The second argument of saveWanted is the entry as the editor saw it. Here it differs from
    // the stored one in its target price, so saving the edit would overwrite a change the editor
    // never saw.
    WantedRelease seen = stored;
    seen.targetPrice = Decimal(15); // what another window had shown
    WantedRelease edited = seen;
    edited.notes = u"Mono"_s;

    struct Case {
        const char *name;
        WantedRelease entry;
        WantedRelease replacing;
    };
    WantedRelease otherID = stored;
    otherID.id = samples::uuid(9);
    // Three ways for an edit to lose its entry: the stored one differs from what was seen, the
    // edit carries id 9 in place of the stored id, or no entry has the id at all.
    const Case cases[] = {
        { "changed elsewhere", edited, seen },
        { "id changed", otherID, stored },
        { "gone", wanted(3, u"Gone"_s), wanted(3, u"Gone"_s) },
    };
    for (const Case &c : cases) {
        f.model().setAlert(std::nullopt);
        EXPECT_FALSE(f.run([&](auto done) { f.actions().saveWanted(c.entry, c.replacing, done); })) << c.name;
        EXPECT_EQ(f.alertTitle(), u"Wanted release changed"_s) << c.name;
        EXPECT_EQ(f.alertMessage(), u"Open the entry again before saving your changes."_s) << c.name;
        // The stored entry must come through untouched, notes and price included. That also lets
        // the next case start from the same list.
        EXPECT_EQ(f.model().wantlist(), QList<WantedRelease>({ stored })) << c.name;
    }

    // The same edit of the stored entry is saved in its place.
    WantedRelease current = stored;
    current.notes = u"Mono"_s;
    // Now the entry to replace equals the stored one, so the edit goes through.
    ASSERT_TRUE(f.run([&](auto done) { f.actions().saveWanted(current, stored, done); }));
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Edit Wanted Release"_s);
    EXPECT_EQ(f.model().wantlist().first().notes, u"Mono"_s);
}

TEST(WantlistActions, AFoundReleaseAlreadyWantedIsSelectedNotSaved)
{
    // The candidate found below has another title, so the shared release number 4242 is what ties
    // the two together. This entry is stored second, so selecting it can't be mistaken for
    // selecting the first in the list.
    WantedRelease existing = wanted(1, u"Kind of Blue"_s);
    existing.release.setDiscogsReleaseID(4242);
    WantlistFixture f({ wanted(2, u"Blue Train"_s), existing });
    ASSERT_TRUE(f.ok);
    const qsizetype steps = f.model().undoSnapshotCount();
    // The result is true although nothing is saved: the release is on the list, which is what was
    // asked for. The unchanged undo count below shows that no change was made.
    EXPECT_TRUE(f.run([&](auto done) { f.actions().addWantedCandidate(candidate(4242, u"Other"_s), true, done); }));
    EXPECT_EQ(f.model().statusMessage(), u"This release is already on your Wantlist."_s);
    EXPECT_EQ(f.model().selectedWantedID(), samples::uuid(1));
    // The flag passed as true brings the wantlist forward. The next test passes false and stays in
    // the collection.
    EXPECT_EQ(f.model().browse().workspace(), CollectionWorkspace::wantlist);
    EXPECT_EQ(f.model().wantlist().size(), 2);
    EXPECT_EQ(f.model().undoSnapshotCount(), steps);
    EXPECT_FALSE(f.model().alert());
}

TEST(WantlistActions, ANewFoundReleaseIsAddedFromTheCandidate)
{
    WantlistFixture f({ wanted(1, u"Blue Train"_s) });
    ASSERT_TRUE(f.ok);
    EXPECT_TRUE(f.run([&](auto done) { f.actions().addWantedCandidate(candidate(77, u"Milestones"_s), false, done); }));
    // Stops the test here if nothing was added, since the checks below read the first entry as the
    // new one.
    ASSERT_EQ(f.model().wantlist().size(), 2);
    const WantedRelease &added = f.model().wantlist().first();
    EXPECT_EQ(added.release.title(), u"Milestones"_s);
    EXPECT_EQ(added.release.discogsReleaseID(), 77);
    EXPECT_EQ(added.release.editionNotes(), u"UK first pressing"_s);
    EXPECT_EQ(added.currency, u"EUR"_s);
    // A found release brings its edition notes along, but no target price is made up for it.
    EXPECT_FALSE(added.targetPrice);
    EXPECT_EQ(f.model().selectedWantedID(), added.id);
    EXPECT_EQ(f.model().browse().workspace(), CollectionWorkspace::collection);
}

TEST(WantlistActions, AcquiringAddsATrimmedCopyFirstAndOneUndoRestoresBoth)
{
    const WantedRelease entry = wanted(1, u"Kind of Blue"_s);
    WantlistFixture f({ entry, wanted(2, u"Blue Train"_s) }, { makeRecord(10, u"Milestones"_s) });
    ASSERT_TRUE(f.ok);
    // One action changes both lists: the copy joins the records and the entry leaves the wantlist.
    // They must be one undo step, or undoing could leave the release in both lists or in neither.
    ASSERT_TRUE(f.run([&](auto done) {
        f.actions().acquireWanted(entry, Decimal(18), u"EUR"_s, u"  Home\n"_s, MediaCondition::nearMint,
            MediaCondition::veryGoodPlus, done);
    }));
    ASSERT_EQ(f.model().records().size(), 2);
    const RecordItem &copy = f.model().records().first();
    EXPECT_EQ(copy.title(), u"Kind of Blue"_s);
    // The location was given as two spaces, Home and a line break; only Home is stored.
    EXPECT_EQ(copy.location(), u"Home"_s);
    EXPECT_EQ(copy.condition(), MediaCondition::nearMint);
    EXPECT_EQ(copy.sleeveCondition(), MediaCondition::veryGoodPlus);
    EXPECT_EQ(copy.purchasePrice(), Decimal(18));
    EXPECT_EQ(ids(f.model().wantlist()), QList<QUuid>({ samples::uuid(2) }));
    EXPECT_EQ(f.model().browse().selectedRecordID(), copy.id());
    // The acquired entry was the first one, so the selection moves to the entry that remains.
    EXPECT_EQ(f.model().selectedWantedID(), samples::uuid(2));
    EXPECT_EQ(f.model().statusMessage(), u"Added Kind of Blue to your collection."_s);
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Acquire Wanted Release"_s);

    // Passing false steps back in the history. The result arrives later, so wait for it before
    // reading the lists.
    f.model().prepareHistoryChange(false);
    f.h.waitForChange();
    // The entry returns to its old place in front, not to the end.
    EXPECT_EQ(ids(f.model().wantlist()), QList<QUuid>({ samples::uuid(1), samples::uuid(2) }));
    ASSERT_EQ(f.model().records().size(), 1);
    EXPECT_EQ(f.model().records().first().id(), samples::uuid(10));
}

TEST(WantlistActions, AcquiringRefusesWithAReason)
{
    const WantedRelease entry = wanted(1, u"Kind of Blue"_s);
    WantlistFixture f({ entry });
    ASSERT_TRUE(f.ok);
    // Differs from the stored entry in the target price alone, which is enough to make it stale.
    WantedRelease stale = entry;
    stale.targetPrice = Decimal(5);
    struct Case {
        const char *name;
        WantedRelease entry;
        QString currency;
        std::optional<Decimal> paid;
        QString title;
        QString message;
    };
    // A lower-case currency is refused, not corrected to upper case. The negative price expects an
    // empty title and message: it is refused without any words, so a caller has to look at the
    // outcome and not wait for an alert.
    const Case cases[] = {
        { "lower-case currency", entry, u"eur"_s, std::nullopt, u"Copy could not be added"_s,
            u"Choose a valid currency."_s },
        { "negative price", entry, u"EUR"_s, Decimal(-1), QString(), QString() },
        { "changed entry", stale, u"EUR"_s, std::nullopt, u"Wanted release changed"_s,
            u"Open the entry again before marking it as acquired."_s },
    };
    for (const Case &c : cases) {
        f.model().setAlert(std::nullopt);
        // The callback is passed directly, without run, so that the outcome can be checked as soon
        // as the call returns. A refusal has to be reported within the call itself.
        std::optional<ChangeOutcome> outcome;
        f.actions().acquireWanted(c.entry, c.paid, c.currency, u"Home"_s, MediaCondition::mint,
            MediaCondition::mint, [&](const ChangeOutcome &o) { outcome = o; });
        ASSERT_TRUE(outcome) << c.name << ": refused before returning";
        EXPECT_FALSE(outcome->saved) << c.name;
        EXPECT_EQ(outcome->failure, f.model().alert()) << c.name << ": the refusal hands its own alert on";
        EXPECT_EQ(f.alertTitle(), c.title) << c.name;
        EXPECT_EQ(f.alertMessage(), c.message) << c.name;
        // No copy may be added and the entry has to stay wanted, since a refusal that did half the
        // work would lose or double the release.
        EXPECT_TRUE(f.model().records().isEmpty()) << c.name;
        EXPECT_EQ(f.model().wantlist().size(), 1) << c.name;
    }
}

TEST(WantlistActions, RemovingSelectsTheFirstRemainingInStoredOrder)
{
    // Titles and artists are chosen so that stored order differs from sorted order. With entry 2
    // gone, the first by artist (Moe) or by title (A) would be entry 3, while stored order gives
    // entry 1.
    WantlistFixture f({ wanted(1, u"C"_s, u"Zed"_s), wanted(2, u"B"_s, u"Abe"_s), wanted(3, u"A"_s, u"Moe"_s) });
    ASSERT_TRUE(f.ok);
    f.model().setSelectedWantedID(samples::uuid(2));
    f.run([&](auto done) { f.actions().removeWanted(samples::uuid(2), done); });
    EXPECT_EQ(f.model().undoManager().undoActionName(), u"Remove from Wantlist"_s);
    EXPECT_EQ(ids(f.model().wantlist()), QList<QUuid>({ samples::uuid(1), samples::uuid(3) }));
    EXPECT_EQ(f.model().selectedWantedID(), samples::uuid(1));
    f.run([&](auto done) { f.actions().removeWanted(samples::uuid(1), done); });
    f.run([&](auto done) { f.actions().removeWanted(samples::uuid(3), done); });
    // With the last entry removed there is nothing left to select, and the old id must not stay
    // behind.
    EXPECT_FALSE(f.model().selectedWantedID());
}

TEST(WantlistActions, ShownEntriesAreSearchedAndSorted)
{
    WantedRelease byNotes = wanted(3, u"Alpha"_s, u"Coltrane"_s);
    // The search text is in the notes alone, so finding this entry shows that notes are searched.
    // CAFE matches the accented word, so neither case nor accents count.
    byNotes.notes = u"Caf\u00E9 find"_s;
    WantlistFixture f({ wanted(1, u"Blue"_s, u"Zed"_s), wanted(2, u"Green"_s, u"Abe"_s), byNotes });
    ASSERT_TRUE(f.ok);
    const QList<WantedSortComparator> byArtist { { CollectionSort::artist, RecordSortComparator::Order::forward } };
    // An empty search shows every entry. By artist that is Abe, Coltrane, Zed, so ids 2, 3, 1.
    EXPECT_EQ(ids(f.actions().shownWantedReleases({}, byArtist)),
        QList<QUuid>({ samples::uuid(2), samples::uuid(3), samples::uuid(1) }));
    EXPECT_EQ(ids(f.actions().shownWantedReleases(u"CAFE"_s, byArtist)), QList<QUuid>({ samples::uuid(3) }));
    const QList<WantedSortComparator> byTitleReversed { { CollectionSort::title, RecordSortComparator::Order::reverse } };
    // Reversed titles run Green, Blue, Alpha, so ids 2, 1, 3.
    EXPECT_EQ(ids(f.actions().shownWantedReleases({}, byTitleReversed)),
        QList<QUuid>({ samples::uuid(2), samples::uuid(1), samples::uuid(3) }));
}

// A long wantlist's first sort makes its keys in pieces: each entry still
// lands where its artist, then its title, puts it, and a sort after one edit
// (keys kept for the others) agrees.
TEST(WantlistActions, ALongWantlistSortsByEveryKeyInTurn)
{
    // 17 titles and 23 artists share no factor and 17 * 23 is 391, so no two of the 300 entries
    // have the same pair. Artists repeat often, though, so the second key decides many places.
    QList<WantedRelease> entries;
    for (int n = 1; n <= 300; ++n)
        entries.append(wanted(n, u"Title "_s + QString::number(n % 17), u"Artist "_s + QChar(u'A' + n % 23)));
    WantlistFixture f(entries);
    ASSERT_TRUE(f.ok);
    const QList<WantedSortComparator> order { { CollectionSort::artist, RecordSortComparator::Order::forward },
        { CollectionSort::title, RecordSortComparator::Order::reverse } };
    // Each entry keyed alone, by the record keys the collection's sort uses.
    const auto sortedByHand = [&](QList<WantedRelease> list) {
        const auto key = [](const WantedRelease &entry, const WantedSortComparator &comparator) {
            // The direction goes into the key's bytes, so forward and reverse keys are compared in
            // the same way afterwards.
            return RecordSortKey::make(entry.release, comparator.field())
                .bytes(comparator.order() == RecordSortComparator::Order::forward);
        };
        // Keys are made anew for each comparison. That is slow, but nothing is kept between calls,
        // so this order can't share a mistake with keys the actions have kept. Being stable, it
        // leaves entries with equal keys in stored order.
        std::stable_sort(list.begin(), list.end(), [&](const WantedRelease &a, const WantedRelease &b) {
            for (const WantedSortComparator &comparator : order) {
                const std::weak_ordering by = compareSortKeys(key(a, comparator), key(b, comparator));
                // The first key that differs decides; later ones are looked at only on a tie.
                if (by != 0)
                    return by < 0;
            }
            return false;
        });
        return ids(list);
    };
    EXPECT_EQ(ids(f.actions().shownWantedReleases({}, order)), sortedByHand(f.model().wantlist()));
    // This is entry 41, with Title 7. As Artist A it has the same title and artist as entry 92 (92
    // % 17 is 7, 92 % 23 is 0), so the edit also brings in a pair that the first list didn't have.
    WantedRelease edited = f.model().wantlist().at(40);
    edited.release.setArtist(u"Artist A"_s);
    ASSERT_TRUE(f.run([&](auto done) { f.actions().saveWanted(edited, f.model().wantlist().at(40), done); }));
    EXPECT_EQ(ids(f.actions().shownWantedReleases({}, order)), sortedByHand(f.model().wantlist()));
}

// A long wantlist's first sort runs on a worker: asking again while it sorts
// starts nothing more, an edit while it sorts gives the edited list's order,
// and after an edit of one entry (the others' keys kept) the answer is at hand.
TEST(WantlistActions, ALongWantlistIsFirstSortedOnAWorker)
{
    QList<WantedRelease> entries;
    for (int n = 1; n <= 300; ++n)
        entries.append(wanted(n, u"Title "_s + QString::number(n % 17), u"Artist "_s + QChar(u'A' + n % 23)));
    WantlistFixture f(entries);
    // Gets the same entries and the same edits, but is asked through the call that returns its
    // list directly. Its answers are what the worker's answers are compared with.
    WantlistFixture reference(entries);
    ASSERT_TRUE(f.ok && reference.ok);
    const QList<WantedSortComparator> byArtist { { CollectionSort::artist, RecordSortComparator::Order::forward } };
    // Passes the entry now stored at the position as the one to replace, so the save isn't refused
    // as stale. Both fixtures have to be edited alike, or their orders could no longer be
    // compared.
    const auto edit = [&](WantlistFixture &fixture, qsizetype at, const QString &artist) {
        WantedRelease edited = fixture.model().wantlist().at(at);
        edited.release.setArtist(artist);
        return fixture.run(
            [&](auto done) { fixture.actions().saveWanted(edited, fixture.model().wantlist().at(at), done); });
    };
    int landed = 0;
    QObject::connect(&f.actions(), &WantlistActions::shownReady, [&] { ++landed; });

    // The first call finds no order ready and starts the sort. The second has another search text
    // but the same order, so it must wait for that sort and not start its own; the single signal
    // counted below shows it.
    EXPECT_FALSE(f.actions().shownWantedReleasesIfReady({}, byArtist));
    EXPECT_FALSE(f.actions().shownWantedReleasesIfReady(u"title 3"_s, byArtist));
    ASSERT_TRUE(spinUntil([&] { return landed > 0; }));
    EXPECT_EQ(landed, 1);
    // The search is applied to the order that is now ready, so a text that was not part of the
    // first request is answered without another wait.
    std::optional<QList<WantedRelease>> shown = f.actions().shownWantedReleasesIfReady(u"title 3"_s, byArtist);
    ASSERT_TRUE(shown);
    EXPECT_EQ(ids(*shown), ids(reference.actions().shownWantedReleases(u"title 3"_s, byArtist)));

    // A new order sorts on the worker again; the wantlist changes meanwhile.
    const QList<WantedSortComparator> byTitle { { CollectionSort::title, RecordSortComparator::Order::reverse } };
    EXPECT_FALSE(f.actions().shownWantedReleasesIfReady({}, byTitle));
    // Saved without waiting for the sort by title, which began with the old artist at this
    // position. What is shown in the end must be the edited list.
    ASSERT_TRUE(edit(f, 7, u"Aaron"_s));
    ASSERT_TRUE(edit(reference, 7, u"Aaron"_s));
    ASSERT_TRUE(spinUntil([&] { return f.actions().shownWantedReleasesIfReady({}, byTitle).has_value(); }));
    EXPECT_EQ(ids(*f.actions().shownWantedReleasesIfReady({}, byTitle)),
        ids(reference.actions().shownWantedReleases({}, byTitle)));

    ASSERT_TRUE(edit(f, 40, u"Artist A"_s));
    ASSERT_TRUE(edit(reference, 40, u"Artist A"_s));
    // No waiting here: the call right after the edit must already have the answer.
    shown = f.actions().shownWantedReleasesIfReady({}, byTitle);
    ASSERT_TRUE(shown) << "one entry's keys are made at once";
    EXPECT_EQ(ids(*shown), ids(reference.actions().shownWantedReleases({}, byTitle)));
}

TEST(WantlistActions, OwnedMatchesFollowTheCopiesAsTheyChange)
{
    WantedRelease entry = wanted(1, u"Kind of Blue"_s);
    entry.release.setDiscogsReleaseID(99);
    // Matches by release number although title and artist differ. The third copy matches by artist
    // and title in spite of its leading space and capitals, and Milestones matches neither way, so
    // two are expected.
    RecordItem sameRelease = makeRecord(10, u"Other title"_s, u"Other"_s);
    sameRelease.setDiscogsReleaseID(99);
    WantlistFixture f({ entry }, { makeRecord(11, u"Milestones"_s), sameRelease, makeRecord(12, u" KIND OF BLUE"_s) });
    ASSERT_TRUE(f.ok);
    QList<RecordItem> matches = f.actions().ownedMatches(entry);
    EXPECT_EQ(matches, entry.ownedMatches(f.model().records()));
    EXPECT_EQ(matches.size(), 2);

    // Replaces all the copies with one that doesn't match. Matches remembered from the old copies
    // would still show up here.
    ASSERT_TRUE(seed(f.h, { makeRecord(11, u"Milestones"_s) }));
    EXPECT_TRUE(f.actions().ownedMatches(entry).isEmpty());
}

TEST(WantlistActions, OwnedMatchesAgreeWithAPassOverTheCopiesAfterEachChange)
{
    WantedRelease byDiscogs = wanted(1, u"Kind of Blue"_s);
    byDiscogs.release.setDiscogsReleaseID(99);
    WantedRelease byMusicBrainz = wanted(2, u"Nefertiti"_s);
    byMusicBrainz.release.setMusicBrainzReleaseID(u"abc-1"_s);
    const WantedRelease byAlbum = wanted(3, u"Milestones"_s);
    WantedRelease otherFormat = wanted(4, u"Sketches of Spain"_s);
    // The stored Sketches of Spain isn't a CD at first, so this entry gets its match only from the
    // last change below.
    otherFormat.release.setFormat(MediaFormat::cd);
    // Shares its title with real copies but has a blank artist, and a title alone must not make a
    // match.
    const WantedRelease blankArtist = wanted(5, u"Milestones"_s, u"  "_s);
    const QList<WantedRelease> entries { byDiscogs, byMusicBrainz, byAlbum, otherFormat, blankArtist };

    QList<RecordItem> copies;
    for (int n = 0; n < 40; ++n)
        copies.append(makeRecord(100 + n, u"Filler "_s + QString::number(n), u"Artist "_s + QString::number(n % 7)));
    RecordItem release = makeRecord(10, u"Other title"_s, u"Other"_s);
    release.setDiscogsReleaseID(99);
    RecordItem sameId = makeRecord(11, u"Another"_s, u"Other"_s);
    sameId.setMusicBrainzReleaseID(u"abc-1"_s);
    // Differs from the wanted identifier in case alone and must not match, so one match is
    // expected for it at the end.
    RecordItem otherCase = makeRecord(12, u"Another"_s, u"Other"_s);
    otherCase.setMusicBrainzReleaseID(u"ABC-1"_s);
    RecordItem album = makeRecord(13, u"  MILESTONES "_s, u"miles davis"_s);
    RecordItem spain = makeRecord(14, u"Sketches of Spain"_s);
    // Inserted from front to back, so each copy stays at the index given here. The change that
    // uses index 25 relies on this to reach the Milestones copy.
    copies.insert(5, release);
    copies.insert(15, sameId);
    copies.insert(20, otherCase);
    copies.insert(25, album);
    copies.insert(30, spain);
    WantlistFixture f(entries, copies);
    ASSERT_TRUE(f.ok);

    struct Change {
        const char *name;
        std::function<void(QList<RecordItem> &)> apply;
    };
    // The changes build on one another, since each starts from the records the last one left. The
    // first changes nothing, so it also covers loading an equal list again.
    const Change changes[] = {
        { "none", [](QList<RecordItem> &) {} },
        { "one copy in the middle retitled to match",
            [](QList<RecordItem> &list) { list[22].setTitle(u"Milestones"_s); } },
        { "the matching copy retitled away", [](QList<RecordItem> &list) { list[25].setTitle(u"Round About"_s); } },
        { "a matching copy added in front",
            [](QList<RecordItem> &list) {
                RecordItem copy = makeRecord(15, u"Milestones"_s);
                copy.setDiscogsReleaseID(99);
                // Moves every other copy one place on, so positions remembered from before would
                // point at the wrong copies. The list has 46 copies now; cutting ten leaves 36 and
                // keeps Sketches of Spain, at index 31, for the last change.
                list.prepend(copy);
            } },
        { "the last copies removed", [](QList<RecordItem> &list) { list.resize(list.size() - 10); } },
        { "a copy's format changed to the wanted one",
            [](QList<RecordItem> &list) {
                for (RecordItem &copy : list) {
                    if (copy.title() == u"Sketches of Spain"_s)
                        copy.setFormat(MediaFormat::cd);
                }
            } },
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        QList<RecordItem> changed = f.model().records();
        change.apply(changed);
        ASSERT_TRUE(seed(f.h, changed));
        for (const WantedRelease &entry : entries) {
            SCOPED_TRACE(entry.release.title().toStdString());
            EXPECT_EQ(f.actions().ownedMatches(entry), entry.ownedMatches(f.model().records()));
        }
    }
    // Fixed counts as well, since both sides of the comparison above could agree on a wrong
    // answer. The two here are the copy stored from the start and the one added in front.
    EXPECT_EQ(f.actions().ownedMatches(byDiscogs).size(), 2);
    EXPECT_EQ(f.actions().ownedMatches(byMusicBrainz).size(), 1);
    EXPECT_EQ(f.actions().ownedMatches(otherFormat).size(), 1);
    EXPECT_TRUE(f.actions().ownedMatches(blankArtist).isEmpty());
}

// The index of the owned copies keeps a few numbers per copy, no text or
// block of its own per copy (the copies' data is the model's).
TEST(WantlistActions, TheOwnedIndexKeepsFewBytesPerCopy)
{
    constexpr int copies = 20000;
    QList<RecordItem> records;
    records.reserve(copies);
    for (int n = 0; n < copies; ++n) {
        RecordItem copy = makeRecord(1000 + n, u"Title number "_s + QString::number(n), u"Artist "_s + QString::number(n));
        copy.setDiscogsReleaseID(n + 1);
        records.append(copy);
    }
    // Copy 7 has release number 8, so number and title point at the same copy and it must be
    // listed once. The other identifier is set so that this way of matching is tried too, and
    // finds nothing.
    WantedRelease entry = wanted(1, u"Title number 7"_s, u"Artist 7"_s);
    entry.release.setDiscogsReleaseID(8);
    entry.release.setMusicBrainzReleaseID(u"none of them"_s);
    WantlistFixture f({ entry }, records);
    ASSERT_TRUE(f.ok);
    const auto heapInUse = [] {
        // Large blocks are mapped apart from the heap and counted in hblkhd, so uordblks alone
        // could miss a big array.
        const struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
    };
    // The pass reads what the index reads of every copy first, and the
    // model's own work after the load is done.
    ASSERT_EQ(entry.ownedMatches(f.model().records()).size(), 1);
    // Waits twice because work that has finished may have posted events, and handling those may
    // start more. Memory taken or freed by it would blur the measurement.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    const size_t before = heapInUse();
    EXPECT_EQ(f.actions().ownedMatches(entry).size(), 1);
    const size_t after = heapInUse();
    // Made signed before subtracting, as the heap may also have shrunk and an unsigned difference
    // would wrap round. For 20000 copies the limit allows 1.6 million bytes.
    EXPECT_LT(double(qint64(after) - qint64(before)) / copies, 80.0);
}

TEST(WantlistActions, ExportsWriteTheFileAndAnEmptyListOpensNoPanel)
{
    WantedRelease entry = wanted(1, u"Kind of Blue"_s);
    entry.targetPrice = Decimal::fromString(u"12.5");
    WantlistFixture f({ entry });
    ASSERT_TRUE(f.ok);
    QTemporaryDir dir;
    QStringList suggested;
    // Stands in for the file dialog: it notes the suggested name and answers with a path in the
    // temporary directory.
    f.actions().setSavePanel([&](const QString &name, bool) -> std::optional<QString> {
        suggested.append(name);
        return dir.filePath(name);
    });
    // An empty list must stop before the panel, so no name has been noted.
    f.actions().exportWantlist({}, false);
    EXPECT_TRUE(suggested.isEmpty());

    f.actions().exportWantlist(f.model().wantlist(), false);
    EXPECT_EQ(f.model().statusMessage(), u"Exported 1 records as CSV."_s);
    const QByteArray csv = readFile(dir.filePath(u"Sleevebox Wantlist.csv"_s));
    // Every field is quoted, even an empty one, and lines end in CR LF. The comparison covers the
    // whole file, so a new or moved column has to be changed here too.
    EXPECT_EQ(csv.toStdString(),
        std::string("\"Artist\",\"Artist Sort Name\",\"Title\",\"Format\",\"Catalog Number\",\"Preferred Pressing\","
                   "\"Target Price\",\"Currency\",\"Notes\",\"Source\"\r\n"
                   "\"Miles Davis\",\"Miles Davis\",\"Kind of Blue\",\"Vinyl\",\"CL 1355\",\"First press\",\"12.5\",\"EUR\","
                   "\"Ask at the fair\",\"\"\r\n"));

    f.actions().exportWantlist(f.model().wantlist(), true);
    EXPECT_EQ(f.model().statusMessage(), u"Exported 1 records as Markdown."_s);
    const QByteArray markdown = readFile(dir.filePath(u"Sleevebox Wantlist.md"_s));
    // The same columns as in the CSV, but lines end in LF alone and an empty field leaves two
    // spaces between its bars.
    EXPECT_EQ(markdown.toStdString(),
        std::string("# Sleevebox Wantlist\n\n"
                   "| Artist | Artist Sort Name | Title | Format | Catalog Number | Preferred Pressing | Target Price "
                   "| Currency | Notes | Source |\n"
                   "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n"
                   "| Miles Davis | Miles Davis | Kind of Blue | Vinyl | CL 1355 | First press | 12.5 | EUR | Ask at the fair "
                   "|  |\n"));
    EXPECT_EQ(suggested, QStringList({ u"Sleevebox Wantlist.csv"_s, u"Sleevebox Wantlist.md"_s }));

    // A failed write is the alert.
    f.actions().setSavePanel([](const QString &, bool) { return std::optional<QString>(u"/proc/none/x.csv"_s); });
    f.actions().exportWantlist(f.model().wantlist(), false);
    EXPECT_EQ(f.alertTitle(), u"Export failed"_s);
}
