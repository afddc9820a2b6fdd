/*
 * Drives a ReleaseSearchSession through searching, selecting and adding without a network or a
 * real save. ScriptedSearch and FakeAdder store the callbacks they are given, and a test calls
 * them when it wants the answer to arrive. This makes the states in between visible, such as a
 * running search, a pending save or an answer that comes too late. The usual path is setQuery(),
 * search(), the stored answer, then addSelected() and the stored completion.
 */
#include "core/capture/release_search_session.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

using namespace sleevebox;
using namespace Qt::StringLiterals;

namespace {

LookupCandidate candidate(const QString &id)
{
    LookupCandidate c;
    c.id = id;
    c.title = u"Title "_s + id;
    return c;
}

// A search function whose answers the test releases one by one.
struct ScriptedSearch {
    // The kept Cancellation shares its state with the session's, so a test can see here whether
    // the session gave the search up.
    struct Call {
        ReleaseSearch terms;
        Cancellation cancel;
        std::function<void(RemoteResult<ReleaseSearchAnswer>)> done;
    };
    std::vector<Call> calls;

    // The returned function captures this object by pointer, so the ScriptedSearch must outlive
    // its use. It returns without answering, which leaves the session searching until the test
    // calls done.
    ReleaseSearchSession::SearchFunction function()
    {
        return [this](const ReleaseSearch &terms, const Cancellation &cancel, auto done) {
            calls.push_back({ terms, cancel, std::move(done) });
        };
    }
};

// A save stays pending until the test calls the stored completion with true or false. The two
// vectors grow together, so the same index in both belongs to one call.
struct FakeAdder final : CandidateAdder {
    std::vector<std::pair<LookupCandidate, std::function<void(bool)>>> calls;
    std::optional<QString> alert;
    std::vector<bool> fromScan;

    void addCandidate(const LookupCandidate &c, bool scan, std::function<void(bool)> completion) override
    {
        calls.emplace_back(c, std::move(completion));
        fromScan.push_back(scan);
    }
    std::optional<QString> alertMessage() const override { return alert; }
};

// The title is the same throughout, so two queries differ just by the artist and format given
// here.
ReleaseSearch terms(const QString &artist, std::optional<MediaFormat> format = std::nullopt)
{
    return ReleaseSearch(artist, u"Blue"_s, QString(), QString(), format);
}

} // namespace

class ReleaseSearchSessionTest : public ::testing::Test {
protected:
    // Runs a search that answers A, B.
    void searchAB()
    {
        session.setQuery(terms(u"Joni"_s));
        session.search(search.function());
        // The answer is handled inside this call, so results and selection are in place when
        // searchAB() returns. The warning lets later tests see whether it is kept, replaced or
        // cleared.
        search.calls.back().done(
            ReleaseSearchAnswer { { candidate(u"A"_s), candidate(u"B"_s) }, { u"Discogs failed."_s } });
    }

    // Members are destroyed in reverse order, so the stored callbacks go before the session does.
    ReleaseSearchSession session;
    ScriptedSearch search;
    FakeAdder adder;
};

// A format narrows a search but is not enough to start one, so the search function is not called
// at all.
TEST_F(ReleaseSearchSessionTest, FormatAloneIsNoSearch)
{
    ReleaseSearch formatOnly;
    formatOnly.format = MediaFormat::vinyl;
    session.setQuery(formatOnly);
    session.search(search.function());
    EXPECT_TRUE(search.calls.empty());
    EXPECT_FALSE(session.searching());
}

// The blanks are gone by the time the terms reach the search function. Adding becomes possible
// only when the answer arrives, because that is what selects the first result.
TEST_F(ReleaseSearchSessionTest, ResultsSelectTheFirstAndTermsAreTrimmed)
{
    session.setQuery(ReleaseSearch {});
    ReleaseSearch padded;
    padded.artist = u"  Joni "_s;
    session.setQuery(padded);
    session.search(search.function());
    ASSERT_EQ(search.calls.size(), 1u);
    EXPECT_EQ(search.calls[0].terms.artist, u"Joni"_s);
    EXPECT_TRUE(session.searching());
    EXPECT_FALSE(session.canAdd());
    search.calls[0].done(ReleaseSearchAnswer { { candidate(u"A"_s), candidate(u"B"_s) }, { u"w"_s } });
    EXPECT_FALSE(session.searching());
    EXPECT_TRUE(session.searched());
    EXPECT_EQ(session.selectedID(), u"A"_s);
    EXPECT_EQ(session.warnings(), QStringList { u"w"_s });
    EXPECT_TRUE(session.canAdd());
    session.setSelectedID(u"B"_s);
    EXPECT_EQ(session.selected()->id, u"B"_s);
}

// An empty answer still marks the session as searched, which tells nothing found apart from not
// yet asked. With no result there is no selection, and so nothing to add.
TEST_F(ReleaseSearchSessionTest, NoResults)
{
    session.setQuery(terms(u"Nobody"_s));
    session.search(search.function());
    search.calls[0].done(ReleaseSearchAnswer {});
    EXPECT_TRUE(session.results().isEmpty());
    EXPECT_FALSE(session.selectedID());
    EXPECT_TRUE(session.searched());
    EXPECT_FALSE(session.canAdd());
}

// The second call neither queues a search nor replaces the first, whose answer is still taken.
TEST_F(ReleaseSearchSessionTest, SecondSearchWhileRunningIsIgnored)
{
    session.setQuery(terms(u"Joni"_s));
    session.search(search.function());
    session.search(search.function());
    ASSERT_EQ(search.calls.size(), 1u);
    search.calls[0].done(ReleaseSearchAnswer { { candidate(u"A"_s) }, {} });
    EXPECT_EQ(session.results().size(), 1);
}

TEST_F(ReleaseSearchSessionTest, NewTermsAbandonTheRunningSearch)
{
    session.setQuery(terms(u"Joni"_s));
    session.search(search.function());
    session.setQuery(terms(u"Joan"_s));
    EXPECT_FALSE(session.searching());
    EXPECT_TRUE(search.calls[0].cancel.isCancelled());
    // Cancelling does not stop a search function from answering, so the session must drop the late
    // answer itself. Otherwise results for Joni would appear under the query Joan.
    search.calls[0].done(ReleaseSearchAnswer { { candidate(u"A"_s) }, {} });
    EXPECT_TRUE(session.results().isEmpty());
    EXPECT_FALSE(session.searched());
    EXPECT_TRUE(session.warnings().isEmpty());
}

// Setting equal terms is no change and keeps the results. A different format alone is a change,
// since the old results were found without it.
TEST_F(ReleaseSearchSessionTest, EqualTermsKeepResults)
{
    searchAB();
    session.setQuery(terms(u"Joni"_s));
    EXPECT_EQ(session.results().size(), 2);
    session.setQuery(terms(u"Joni"_s, MediaFormat::cd));
    EXPECT_TRUE(session.results().isEmpty());
}

// The search ran and failed, so it counts as searched, with the error's message in place of any
// warnings from the sources.
TEST_F(ReleaseSearchSessionTest, FailureBecomesTheOnlyWarning)
{
    session.setQuery(terms(u"Joni"_s));
    session.search(search.function());
    const RemoteError error = RemoteServiceError::unavailable(u"MusicBrainz"_s);
    search.calls[0].done(error);
    EXPECT_EQ(session.warnings(), QStringList { error.message() });
    EXPECT_TRUE(session.searched());
    EXPECT_FALSE(session.searching());
    EXPECT_TRUE(session.results().isEmpty());
}

// Unlike a failure, a cancelled search leaves no warning and does not count as searched.
TEST_F(ReleaseSearchSessionTest, CancellationOfACurrentSearchOnlyEndsSearching)
{
    session.setQuery(terms(u"Joni"_s));
    session.search(search.function());
    search.calls[0].done(RemoteError::cancelled());
    EXPECT_FALSE(session.searching());
    EXPECT_FALSE(session.searched());
    EXPECT_TRUE(session.warnings().isEmpty());
}

// The session lives on the heap so that it can be destroyed while the search function still holds
// its callback. That callback must notice that the session is gone, and destruction also cancels
// the search.
TEST_F(ReleaseSearchSessionTest, AnswerAfterTheSessionIsGoneIsDropped)
{
    auto owned = std::make_unique<ReleaseSearchSession>();
    owned->setQuery(terms(u"Joni"_s));
    owned->search(search.function());
    owned.reset();
    search.calls[0].done(ReleaseSearchAnswer { { candidate(u"A"_s) }, {} }); // must not touch freed memory
    EXPECT_TRUE(search.calls[0].cancel.isCancelled());
}

// While a save is pending, a second add is dropped together with its completion, so one save ends
// in exactly one completion call.
TEST_F(ReleaseSearchSessionTest, AddWhileSavingDoesNothing)
{
    searchAB();
    int completions = 0;
    session.addSelected(adder, false, [&](bool) { ++completions; });
    EXPECT_TRUE(session.saving());
    EXPECT_FALSE(session.canAdd());
    session.addSelected(adder, false, [&](bool) { ++completions; });
    EXPECT_EQ(adder.calls.size(), 1u);
    EXPECT_EQ(adder.fromScan, std::vector<bool> { false });
    session.search(search.function());
    EXPECT_EQ(search.calls.size(), 1u); // no search during a save
    adder.calls[0].second(true);
    EXPECT_EQ(completions, 1);
}

// The second argument asks to continue with the next record. A successful save then clears the
// terms, results and warnings but keeps the format. As a format alone starts no search, new terms
// are needed first.
TEST_F(ReleaseSearchSessionTest, AddAndContinueKeepsTheFormat)
{
    session.setQuery(terms(u"Joni"_s, MediaFormat::vinyl));
    session.search(search.function());
    search.calls[0].done(ReleaseSearchAnswer { { candidate(u"A"_s) }, { u"w"_s } });
    std::optional<bool> result;
    session.addSelected(adder, true, [&](bool saved) { result = saved; });
    EXPECT_EQ(adder.calls[0].first.id, u"A"_s);
    adder.calls[0].second(true);
    EXPECT_EQ(result, true);
    EXPECT_EQ(session.addedCount(), 1);
    EXPECT_TRUE(session.query().artist.isEmpty());
    EXPECT_TRUE(session.query().title.isEmpty());
    EXPECT_EQ(session.query().format, MediaFormat::vinyl);
    EXPECT_TRUE(session.results().isEmpty());
    EXPECT_TRUE(session.warnings().isEmpty());
    EXPECT_FALSE(session.searched());
    EXPECT_FALSE(session.saving());
}

TEST_F(ReleaseSearchSessionTest, AddWithoutContinuingKeepsEverything)
{
    searchAB();
    session.setSelectedID(u"B"_s);
    // The completion is an empty function here, so the session has to check it before calling it
    // when the save ends.
    session.addSelected(adder, false, {});
    adder.calls[0].second(true);
    EXPECT_EQ(session.addedCount(), 1);
    EXPECT_EQ(session.query().artist, u"Joni"_s);
    EXPECT_EQ(session.results().size(), 2);
    EXPECT_EQ(session.selectedID(), u"B"_s);
}

// The results stay after a failed save, so the same candidate can be tried again. The message
// replaces the earlier warnings: first the fallback, because the adder has no alert, then the
// adder's own text.
TEST_F(ReleaseSearchSessionTest, FailedAddShowsTheAlertOrAFallback)
{
    searchAB();
    session.addSelected(adder, false, {});
    adder.calls[0].second(false);
    EXPECT_EQ(session.warnings(), QStringList { u"The record was not saved. Try again."_s });
    EXPECT_EQ(session.addedCount(), 0);
    EXPECT_EQ(session.results().size(), 2);

    adder.alert = u"Wait for the current save to finish, then try again."_s;
    session.addSelected(adder, false, {});
    adder.calls[1].second(false);
    EXPECT_EQ(session.warnings(), QStringList { *adder.alert });
}

// The spy is attached before the search, since it records only signals sent after that. The
// members are checked for presence, so their order and any repeats do not matter.
TEST_F(ReleaseSearchSessionTest, ChangesAreSignalled)
{
    QSignalSpy spy(&session, &ReleaseSearchSession::changed);
    searchAB();
    QList<ReleaseSearchSession::Member> members;
    for (const QList<QVariant> &args : spy)
        members.append(args.at(0).value<ReleaseSearchSession::Member>());
    EXPECT_TRUE(members.contains(ReleaseSearchSession::Member::query));
    EXPECT_TRUE(members.contains(ReleaseSearchSession::Member::results));
    EXPECT_TRUE(members.contains(ReleaseSearchSession::Member::searched));
}
