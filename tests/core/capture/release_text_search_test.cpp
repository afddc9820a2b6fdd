/*
 * Runs releaseTextSearch() with real MusicBrainz and Discogs clients against the harness's server,
 * which gives canned replies. The tests check how the two sources are joined: a source that fails
 * becomes a warning, while cancellation fails the whole search. The requests the server recorded
 * show which sources were asked and in what order.
 */
#include "core/capture/release_text_search.h"

#include "core/remote/remote_harness.h"

#include <gtest/gtest.h>

using namespace sleevebox;
using namespace sleevebox::test;
using namespace Qt::StringLiterals;

namespace {

const QString userAgent = u"ZQ8 Sleevebox/2.0.1 (https://sleevebox.example)"_s;

struct TextSearch : ::testing::Test {
    RemoteHarness h;

    // Both clients are built from the harness's transport, limiters and endpoints, so their
    // requests reach the same server and are recorded in one list.
    MusicBrainzClient musicBrainz()
    {
        return MusicBrainzClient(h.transport, userAgent, h.musicBrainzLimiter, h.endpoints);
    }
    DiscogsClient discogs(std::optional<QString> token)
    {
        return DiscogsClient(h.transport, userAgent, token, h.discogsLimiter, h.endpoints);
    }
    // Turns the callback style of the search into a returned result, with the same terms for every
    // test. The default Cancellation is one that nobody cancels.
    RemoteResult<ReleaseSearchAnswer> run(
        const ReleaseSearchSession::SearchFunction &search, const Cancellation &cancel = {})
    {
        const ReleaseSearch terms(u"Example"_s, u"Album"_s, QString(), QString(), std::nullopt);
        return h.run<ReleaseSearchAnswer>([&](auto done) { search(terms, cancel, done); });
    }
    QStringList paths() const
    {
        QStringList out;
        for (const RecordedRequest &request : h.server.requests())
            out.append(request.path);
        return out;
    }
};

} // namespace

// Without a token Discogs is left out silently: there is no request to it and no warning. The
// query items show that the first page of 50 releases is asked for.
TEST_F(TextSearch, MusicBrainzAloneWithoutAToken)
{
    h.server.addReply(u"/ws/2/release"_s, CannedReply::jsonFile(h.dataFile(u"musicbrainz/release_search.json"_s)));
    const auto result = run(releaseTextSearch(musicBrainz(), discogs(std::nullopt), u"GB"_s));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().results.size(), 3);
    EXPECT_TRUE(result.value().warnings.isEmpty());
    EXPECT_EQ(paths(), QStringList { u"/ws/2/release"_s });
    const auto &query = h.server.requests().first().queryItems;
    EXPECT_TRUE(query.contains({ u"limit"_s, u"50"_s }));
    EXPECT_TRUE(query.contains({ u"offset"_s, u"0"_s }));
}

// Both sources failing is still a successful search with no results. The warnings follow the order
// of the requests, MusicBrainz before Discogs.
TEST_F(TextSearch, FailingSourcesBecomeWarningsInOrder)
{
    h.server.addReply(u"/ws/2/release"_s, CannedReply::withStatus(404));
    h.server.addReply(u"/database/search"_s, CannedReply::withStatus(404));
    const auto result = run(releaseTextSearch(musicBrainz(), discogs(u"token"_s), u"GB"_s));
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result.value().results.isEmpty());
    ASSERT_EQ(result.value().warnings.size(), 2);
    EXPECT_TRUE(result.value().warnings[0].contains(u"MusicBrainz"_s)) << result.value().warnings[0].toStdString();
    EXPECT_TRUE(result.value().warnings[1].contains(u"Discogs"_s)) << result.value().warnings[1].toStdString();
    // The extra parentheses keep the macro from taking the comma inside the braces as the start of
    // another argument.
    EXPECT_EQ(paths(), (QStringList { u"/ws/2/release"_s, u"/database/search"_s }));
}

// The three results come from the same reply file as in the test without a token, so the failing
// source takes nothing away.
TEST_F(TextSearch, OneSourceFailingKeepsTheOthersResults)
{
    h.server.addReply(u"/ws/2/release"_s, CannedReply::jsonFile(h.dataFile(u"musicbrainz/release_search.json"_s)));
    h.server.addReply(u"/database/search"_s, CannedReply::withStatus(404));
    const auto result = run(releaseTextSearch(musicBrainz(), discogs(u"token"_s), u"GB"_s));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().results.size(), 3);
    EXPECT_EQ(result.value().warnings.size(), 1);
}

TEST_F(TextSearch, CancellationFailsTheSearch)
{
    // A good reply is ready, so a failure here comes from the cancellation and not from the
    // source. Cancelling before the start must give an error, not a warning.
    h.server.addReply(u"/ws/2/release"_s, CannedReply::jsonFile(h.dataFile(u"musicbrainz/release_search.json"_s)));
    const Cancellation cancel;
    cancel.cancel();
    const auto result = run(releaseTextSearch(musicBrainz(), discogs(u"token"_s), u"GB"_s), cancel);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().isCancelled());
}
