/*
 * Checks how SearchCollection keeps a search index in step with the model's list, using a manual
 * clock and a client that records its calls. A pass starts once the list has been quiet for
 * settleDelay, or without that wait when the setting is switched or a rebuild is asked for, and a
 * pass without failures ends in a commit. Tests edit the model, advance the clock, spin the event
 * loop until the indexer is idle, and then compare the calls and the status text. Holding the
 * client's answers keeps a pass open, so that changes can arrive in the middle of it.
 */
#include "app/desktop/search_collection.h"

#include "app/model/app_model_edits_support.h"
#include "core/remote/manual_scheduler.h"
#include "core/values/text.h"
#include "platform/fake_search_index_client.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;
using Kind = RecordingSearchIndexClient::Call::Kind;

namespace {

// Ids count from 1 and list positions from 0, so records[3] is copy 4.
QList<RecordItem> indexerCopies(int count)
{
    QList<RecordItem> records;
    for (int n = 1; n <= count; ++n)
        records.append(makeRecord(n, u"Album %1"_s.arg(n), u"Artist %1"_s.arg(n)));
    return records;
}

// The indexer over a model on a manual clock, calling a recording client.
struct IndexerFixture {
    // The order of the members matters: the scheduler refers to the clock, and the indexer, built
    // on the settings, the client and the scheduler, comes last so that it is destroyed before
    // them.
    ManualClock clock;
    ManualScheduler scheduler { clock };
    ModelHarness h;
    RecordingSearchIndexClient client;
    std::unique_ptr<SearchCollection> search;

    IndexerFixture(const QList<RecordItem> &records, std::optional<bool> stored)
    {
        h.clock = &clock;
        h.scheduler = &scheduler;
        h.start();
        // An empty optional leaves the setting absent, which is a different case from a stored
        // false. It is written before the indexer is built and started, so that the first pass
        // already goes by it.
        if (stored)
            h.settings.setValue(SearchCollection::enabledSettingKey, *stored);
        EXPECT_TRUE(seed(h, records));
        search = std::make_unique<SearchCollection>(h.settings, client, scheduler);
        search->start(*h.model);
    }
    // Lets the list settle and waits for the passes to end.
    void settle()
    {
        // A pass that is waiting for a quiet list falls due here. When none is waiting, finish()
        // returns at once, which lets a test also show that an edit caused no pass.
        scheduler.advance(SearchCollection::settleDelay);
        finish();
    }
    void finish()
    {
        // A failed ASSERT leaves only this helper, so after a timeout the calling test still runs
        // on to its own checks.
        ASSERT_TRUE(spinUntil([this] { return !search->isRunning(); }));
    }
    // Forgets the calls so far.
    void forget() { client.calls.clear(); }
    // Hands the list to the change and commits the result as one document, so several edits made
    // in it reach the indexer as a single change of the model.
    void edit(const std::function<void(QList<RecordItem> &)> &change)
    {
        LibraryDocument document = h.model->libraryDocument();
        QList<RecordItem> records = document.records();
        change(records);
        document.setRecords(records);
        ASSERT_TRUE(commit(h, document));
    }
    // Worked out from the model at the time of the call, so after an edit it gives the summaries
    // the index should now hold.
    QList<SystemRecord> summaries() const { return SystemRecord::fromRecords(h.model->records()); }
};

QList<qsizetype> addedSliceSizes(const QList<RecordingSearchIndexClient::Call> &calls)
{
    QList<qsizetype> sizes;
    for (const auto &call : calls) {
        if (call.kind == Kind::add)
            sizes.append(call.records.size());
    }
    return sizes;
}

QList<Kind> callKinds(const QList<RecordingSearchIndexClient::Call> &calls)
{
    QList<Kind> list;
    for (const auto &call : calls)
        list.append(call.kind);
    return list;
}

// Joins the records in call order across slices. The kind is not looked at, as calls without
// records add nothing.
QList<SystemRecord> allAdded(const QList<RecordingSearchIndexClient::Call> &calls)
{
    QList<SystemRecord> all;
    for (const auto &call : calls)
        all.append(call.records);
    return all;
}

TEST(SearchCollection, FirstPassClearsThenAddsInSlicesOfAHundred)
{
    IndexerFixture f(indexerCopies(250), true);
    EXPECT_TRUE(f.search->enabled());
    // One millisecond short of the delay. Processing events then gives a pass that started too
    // early the chance to show its calls.
    f.scheduler.advance(SearchCollection::settleDelay - std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.client.calls.isEmpty()) << "no pass before the list was quiet for a second";
    EXPECT_TRUE(f.search->status().isEmpty());
    f.settle();
    EXPECT_EQ(callKinds(f.client.calls), (QList<Kind> { Kind::clear, Kind::add, Kind::add, Kind::add, Kind::commit }));
    // 250 copies make two full slices and a rest of 50. They belong to one pass, hence the single
    // clear before them and the single commit after.
    EXPECT_EQ(addedSliceSizes(f.client.calls), (QList<qsizetype> { 100, 100, 50 }));
    EXPECT_EQ(allAdded(f.client.calls), f.summaries()) << "additions keep collection order";
    EXPECT_EQ(f.search->status(), u"250 records indexed"_s);
}

// Off when the setting is absent; the first pass still clears what an
// earlier run may have left.
TEST(SearchCollection, FirstPassWhileOffOnlyClears)
{
    IndexerFixture f(indexerCopies(3), std::nullopt);
    EXPECT_FALSE(f.search->enabled());
    f.settle();
    EXPECT_EQ(callKinds(f.client.calls), (QList<Kind> { Kind::clear, Kind::commit }));
    EXPECT_TRUE(f.search->status().isEmpty()) << "nothing was removed that had been on";

    // Every further change of the summaries clears again.
    f.forget();
    f.edit([](QList<RecordItem> &records) { records[0].setTitle(u"Renamed"_s); });
    f.settle();
    EXPECT_EQ(callKinds(f.client.calls), (QList<Kind> { Kind::clear, Kind::commit }));
    EXPECT_TRUE(f.search->status().isEmpty());
}

TEST(SearchCollection, SendsOnlyTheDifferences)
{
    IndexerFixture f(indexerCopies(5), true);
    f.settle();
    const QString count = u"5 records indexed"_s;

    // Notes and prices never leave the app: no pass at all.
    f.forget();
    f.edit([](QList<RecordItem> &records) {
        records[1].setNotes(u"signed"_s);
        records[2].setPurchasePrice(samples::decimal(u"12.50"));
    });
    f.settle();
    EXPECT_TRUE(f.client.calls.isEmpty());

    // A changed title: one add of that summary, nothing removed.
    f.edit([](QList<RecordItem> &records) { records[3].setTitle(u"Renamed"_s); });
    f.settle();
    // No forget() was needed before this edit, because the notes and prices caused no calls;
    // calls[0] is therefore this pass's add.
    ASSERT_EQ(callKinds(f.client.calls), (QList<Kind> { Kind::add, Kind::commit }));
    EXPECT_EQ(f.client.calls[0].records, QList<SystemRecord> { f.summaries().at(3) });
    EXPECT_EQ(f.search->status(), count);

    // Three deleted: one remove with their ids.
    f.forget();
    f.edit([](QList<RecordItem> &records) { records.remove(0, 3); });
    f.settle();
    ASSERT_EQ(callKinds(f.client.calls), (QList<Kind> { Kind::remove, Kind::commit }));
    QStringList removed = f.client.calls[0].ids;
    // Sorted so that the test does not depend on the order in which the removal lists the ids.
    removed.sort();
    EXPECT_EQ(removed,
        (QStringList { Text::uuidString(samples::uuid(1)), Text::uuidString(samples::uuid(2)),
            Text::uuidString(samples::uuid(3)) }));
    EXPECT_EQ(f.search->status(), u"2 records indexed"_s);

    // Emptied: the rest removed, no add.
    f.forget();
    f.edit([](QList<RecordItem> &records) { records.clear(); });
    f.settle();
    ASSERT_EQ(callKinds(f.client.calls), (QList<Kind> { Kind::remove, Kind::commit }));
    EXPECT_EQ(f.client.calls[0].ids.size(), 2);
    EXPECT_EQ(f.search->status(), u"0 records indexed"_s);
}

// What the index holds after the calls so far, by id.
QHash<QUuid, SystemRecord> heldIndex(const QList<RecordingSearchIndexClient::Call> &calls)
{
    // Replays the calls from the first one on, so the list must not have been cut by forget()
    // since the index was last empty. Within a call ids are removed before records are inserted,
    // and inserting a known id replaces its summary. Whether a call failed or was committed plays
    // no part.
    QHash<QUuid, SystemRecord> held;
    for (const auto &call : calls) {
        if (call.kind == Kind::clear)
            held.clear();
        for (const QString &id : call.ids)
            held.remove(QUuid::fromString(id));
        for (const SystemRecord &record : call.records)
            held.insert(record.id, record);
    }
    return held;
}

// Changes anywhere in the list, of its length or not, leave the index holding
// exactly the summaries of the copies as they now are.
TEST(SearchCollection, FollowsChangesAnywhereInTheList)
{
    struct Case {
        const char *name;
        std::function<void(QList<RecordItem> &)> change;
    };
    // The cases build on each other in one fixture: 8 copies become 9 with the insertion and 10
    // with the appended one, and the third case takes that last one away again. Reordering them
    // changes which copies the positions mean.
    const QList<Case> cases {
        { "inserted in the middle", [](QList<RecordItem> &r) { r.insert(3, makeRecord(90, u"New"_s, u"Band"_s)); } },
        { "appended", [](QList<RecordItem> &r) { r.append(makeRecord(91, u"Last"_s, u"Band"_s)); } },
        { "edited in the middle, the last removed",
            [](QList<RecordItem> &r) {
                r[4].setArtist(u"Other"_s);
                r.removeLast();
            } },
        { "two swapped, one renamed",
            [](QList<RecordItem> &r) {
                r.swapItemsAt(1, 5);
                r[2].setTitle(u"Renamed"_s);
            } },
        { "a format changed at the front", [](QList<RecordItem> &r) { r[0].setFormat(MediaFormat::cassette); } },
    };
    IndexerFixture f(indexerCopies(8), true);
    f.settle();
    for (const Case &c : cases) {
        f.edit(c.change);
        f.settle();
        QHash<QUuid, SystemRecord> expected;
        for (const SystemRecord &summary : f.summaries())
            expected.insert(summary.id, summary);
        // Compared by id, so the order of the list plays no part: in the swap case only the
        // renamed copy changes what is expected.
        EXPECT_EQ(heldIndex(f.client.calls), expected) << c.name;
    }
}

// A library opened or replaced whole (a restore, an import) is summarised on
// a worker; a change that comes meanwhile makes those summaries stale, and the
// index ends holding every copy's summary as it now is.
TEST(SearchCollection, ALargeChangeIsSummarisedOffTheMainThreadAndFollowed)
{
    IndexerFixture f(indexerCopies(2500), true);
    // Fixes the expected summaries once, then advances the clock on each turn of the wait, because
    // a pass may be scheduled only after the worker is done. Being idle is not enough to stop on,
    // as the indexer may be idle while the index still holds the earlier list.
    const auto indexedAsNow = [&] {
        QHash<QUuid, SystemRecord> expected;
        for (const SystemRecord &summary : f.summaries())
            expected.insert(summary.id, summary);
        return spinUntil([&] {
            f.scheduler.advance(SearchCollection::settleDelay);
            return !f.search->isRunning() && heldIndex(f.client.calls) == expected;
        });
    };
    EXPECT_TRUE(indexedAsNow());
    f.edit([](QList<RecordItem> &records) {
        for (RecordItem &record : records)
            record.setTitle(record.title() + u" (Remastered)"_s);
    });
    // Follows the change of all titles without settling in between, so summaries begun for that
    // change may lack this artist.
    f.edit([](QList<RecordItem> &records) { records[7].setArtist(u"Someone Else"_s); });
    EXPECT_TRUE(indexedAsNow());
    EXPECT_EQ(f.search->status(), u"2500 records indexed"_s);
}

TEST(SearchCollection, SwitchingOffAndOnAddsEveryCopyAgain)
{
    IndexerFixture f(indexerCopies(4), true);
    f.settle();
    f.forget();
    f.search->setEnabled(false);
    // setEnabled stores the choice itself, so a later run finds it.
    EXPECT_EQ(f.h.settings.value(SearchCollection::enabledSettingKey), QVariant(false));
    f.finish(); // no wait for a quiet list
    EXPECT_EQ(callKinds(f.client.calls), (QList<Kind> { Kind::clear, Kind::commit }));
    EXPECT_EQ(f.search->status(), u"Collection removed from desktop search"_s);

    f.forget();
    f.search->setEnabled(true);
    f.finish();
    // No clear comes first: the pass made on switching off has left the index empty, so adding all
    // four copies is enough.
    EXPECT_EQ(callKinds(f.client.calls), (QList<Kind> { Kind::add, Kind::commit }));
    EXPECT_EQ(allAdded(f.client.calls), f.summaries());
    EXPECT_EQ(f.search->status(), u"4 records indexed"_s);
}

TEST(SearchCollection, AFailedAddLeavesTheStatusAndStartsTheNextPassAfresh)
{
    IndexerFixture f(indexerCopies(150), true);
    // The keys count calls from zero: 0 is the clear, 1 the slice of 100 and 2 the slice of 50,
    // which fails here. The failed call is recorded as well, so both sizes appear below.
    f.client.failures.insert(2, u"The disk is full."_s); // the second slice
    f.settle();
    EXPECT_EQ(addedSliceSizes(f.client.calls), (QList<qsizetype> { 100, 50 }));
    EXPECT_EQ(f.search->status(), u"Desktop search could not update: The disk is full."_s);

    // A change to one copy: the next pass clears and adds every copy again.
    f.forget();
    f.client.failures.clear();
    f.edit([](QList<RecordItem> &records) { records[0].setTitle(u"Renamed"_s); });
    f.settle();
    // One title changed, yet all 150 copies are sent again in two slices, since after a failure
    // the differences to the last list no longer tell what the index holds.
    EXPECT_EQ(callKinds(f.client.calls), (QList<Kind> { Kind::clear, Kind::add, Kind::add, Kind::commit }));
    EXPECT_EQ(allAdded(f.client.calls), f.summaries());
    EXPECT_EQ(f.search->status(), u"150 records indexed"_s);
}

TEST(SearchCollection, AFailedClearIsTriedAgain)
{
    IndexerFixture f(indexerCopies(2), true);
    f.client.failures.insert(0, u"No room."_s);
    f.settle();
    // Nothing follows a failed clear: adding to an index that was not emptied could leave old
    // entries among the new ones.
    EXPECT_EQ(callKinds(f.client.calls), QList<Kind> { Kind::clear });
    EXPECT_EQ(f.search->status(), u"Desktop search could not update: No room."_s);
    f.forget();
    f.client.failures.clear();
    // A rebuild does not wait for a quiet list, so finish() is enough and the clock stays where it
    // is.
    f.search->rebuild();
    f.finish();
    EXPECT_EQ(callKinds(f.client.calls), (QList<Kind> { Kind::clear, Kind::add, Kind::commit }));
}

// Changes during a pass never cancel it: exactly one more pass follows, with
// the newest list, however many arrived.
TEST(SearchCollection, ChangesDuringAPassMakeOneMorePass)
{
    IndexerFixture f(indexerCopies(3), true);
    // With answers held back the pass stops after each call until completeNext() lets it go on.
    f.client.hold = true;
    f.scheduler.advance(SearchCollection::settleDelay);
    ASSERT_TRUE(spinUntil([&] { return f.client.waiting() == 1; })); // the clear
    f.client.completeNext();
    ASSERT_TRUE(spinUntil([&] { return f.client.waiting() == 1; })); // the add
    QList<SystemRecord> newest = f.summaries();
    for (int round = 1; round <= 3; ++round) {
        newest[0].title = u"Round %1"_s.arg(round);
        // Passed straight to the indexer while the add is still unanswered, leaving the model as
        // it was. Each round replaces the title of the one before.
        f.search->update(newest);
    }
    // completeNext() returns false when no call is waiting, and events are then processed so that
    // the pass can make its next one. The clock is not advanced, so the second pass has to start
    // by itself when the first ends.
    while (f.search->isRunning()) {
        if (!f.client.completeNext())
            QCoreApplication::processEvents();
    }
    EXPECT_EQ(callKinds(f.client.calls),
        (QList<Kind> { Kind::clear, Kind::add, Kind::commit, Kind::add, Kind::commit }));
    EXPECT_EQ(f.client.calls[1].records.size(), 3) << "the first pass works on the list it began with";
    // Only copy 1 differs from what the first pass sent, and it goes out as "Round 3"; the titles
    // of rounds 1 and 2 never reach the client.
    EXPECT_EQ(f.client.calls[3].records, QList<SystemRecord> { newest[0] });
    EXPECT_EQ(f.search->status(), u"3 records indexed"_s);
}

TEST(SearchCollection, RebuildClearsFirst)
{
    struct Case {
        bool enabled;
        QList<Kind> calls;
    };
    for (const Case &c : { Case { true, { Kind::clear, Kind::add, Kind::commit } }, Case { false, { Kind::clear, Kind::commit } } }) {
        IndexerFixture f(indexerCopies(3), c.enabled);
        f.settle();
        f.forget();
        // Pressed twice while a pass runs: one further pass, which clears.
        f.client.hold = true;
        f.search->rebuild();
        // Waiting for the held clear makes sure that the first rebuild is under way before the
        // next two are asked for.
        ASSERT_TRUE(spinUntil([&] { return f.client.waiting() == 1; }));
        f.search->rebuild();
        f.search->rebuild();
        while (f.search->isRunning()) {
            if (!f.client.completeNext())
                QCoreApplication::processEvents();
        }
        // Three requests make two passes: the one that was running and one for both later presses.
        // Switched on, that reads clear, add, commit, clear, add, commit.
        QList<Kind> twice = c.calls;
        twice.append(c.calls);
        EXPECT_EQ(callKinds(f.client.calls), twice) << c.enabled;
    }
}

TEST(SearchCollection, StartingTwiceChangesNothing)
{
    IndexerFixture f(indexerCopies(2), true);
    // The fixture has already started the indexer. If this call set up a second pass, its calls
    // would appear below as well.
    f.search->start(*f.h.model);
    f.settle();
    EXPECT_EQ(callKinds(f.client.calls), (QList<Kind> { Kind::clear, Kind::add, Kind::commit }));
}

} // namespace
